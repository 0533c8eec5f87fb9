#include "support/media_clips.h"
#include "support/run_task.h"
#include "video/caption_parsers.h"
#include "video/video_controller.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace orvik::video;
using namespace std::chrono_literals;

// A parsed SubRip file on real libmpv: the caption line appears while the clip plays
// through its cue and goes once the cue ends.
TEST(CaptionPlayback, ASubRipCueShowsWhilePlayingThroughIt)
{
    VideoController::setNullOutputs(true);
    const MediaClips& clips = MediaClips::get();
    ASSERT_FALSE(clips.mp4.isEmpty());
    auto controller = VideoController::forFile(clips.mp4);
    runTask(controller->initialize());
    controller->setCaptionTrack(parseSubRip(u"1\r\n00:00:01,000 --> 00:00:02,500\r\nOlá, mundo\r\n"_qs));
    QStringList seen;
    QObject::connect(controller.get(), &VideoController::captionChanged,
                     [&] { seen.append(controller->value().caption); });
    runTask(controller->play());
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->value().position >= 3000ms || controller->value().completed; },
                                30000));
    EXPECT_EQ(seen, (QStringList{u"Olá, mundo"_qs, QString()}));
    runTask(controller->dispose());
}

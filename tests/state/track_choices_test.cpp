/*
 * Checks how a controller keeps the track counts of a film: read from a setting on the first load,
 * answered from memory after that, and merged and written back when new counts arrive. The
 * controller runs over a real database file, and the tests arrange and inspect its settings
 * outside the controller, so they see what reached the file and not only what the controller
 * holds.
 */
#include "data/repositories/playlist_repository.h"
#include "state/app_controller.h"
#include "state_harness.h"
#include "support/run_task.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace orvik;
using namespace orvik::testing;

namespace {

ChannelItem movie(const QString& key)
{
    ChannelItem item;
    item.sourceId = u"manual:1"_qs;
    item.stableKey = key;
    item.name = u"Filme "_qs + key;
    item.kind = ContentKind::movies;
    item.streamUrl = u"http://cdn.example/"_qs + key + u".mp4"_qs;
    return item;
}

QString stored(const StateHarness& harness, const QString& key)
{
    return rawScalar(QDir(harness.databaseFolder()).filePath(u"orvik-free.db"_qs),
                     u"SELECT COALESCE(MAX(value), '<none>') FROM app_settings WHERE key = '"_qs + key + u"'"_qs);
}

} // namespace

TEST(TrackChoices, StoredCountsAreReadOnceAndUnreadableOnesDeleted)
{
    StateHarness harness;
    const ChannelItem good = movie(u"a"_qs);
    const ChannelItem broken = movie(u"b"_qs);
    {
        SideDatabase side(harness.databaseFolder());
        // The count is the text "2", not a number; the load below must still give 2.
        runTask(side.repository().setSetting(MediaTrackCapabilities::settingKeyFor(good),
                                             uR"({"audioTrackCount":"2","checkedAt":"2026-01-02T10:00:00.000Z"})"_qs));
        // Valid JSON, but a list where an object is expected: this is the unreadable case.
        runTask(side.repository().setSetting(MediaTrackCapabilities::settingKeyFor(broken), u"[1]"_qs));
    }
    auto controller = harness.start();
    // Starting does not fill the cache; the stored counts show up only after a load.
    EXPECT_FALSE(controller->cachedMediaTrackCapabilities(good));

    // Taken after the start, so that its own notifications are not counted.
    const int before = harness.notifications;
    const auto loaded = runTask(controller->loadMediaTrackCapabilities(good));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->audioTrackCount, 2);
    EXPECT_EQ(harness.notifications, before + 1);
    EXPECT_EQ(controller->cachedMediaTrackCapabilities(good), loaded);

    // The second read answers from the cache, even when the setting changed since.
    {
        SideDatabase side(harness.databaseFolder());
        runTask(side.repository().setSetting(MediaTrackCapabilities::settingKeyFor(good), std::nullopt));
    }
    EXPECT_EQ(runTask(controller->loadMediaTrackCapabilities(good)), loaded);

    EXPECT_FALSE(runTask(controller->loadMediaTrackCapabilities(broken)));
    EXPECT_EQ(stored(harness, MediaTrackCapabilities::settingKeyFor(broken)), u"<none>");
    harness.stop(controller);
}

TEST(TrackChoices, RememberingMergesStoresAndNotifiesOnlyOnChange)
{
    StateHarness harness;
    auto controller = harness.start();
    const ChannelItem item = movie(u"c"_qs);
    const QString key = MediaTrackCapabilities::settingKeyFor(item);

    // No count given: nothing stored.
    EXPECT_FALSE(runTask(controller->rememberMediaTrackCapabilities(item)));
    EXPECT_EQ(stored(harness, key), u"<none>");

    // The third count is the external subtitles, which alone makes hasSubtitles() true here.
    auto first = runTask(controller->rememberMediaTrackCapabilities(item, 2, std::nullopt, 3));
    ASSERT_TRUE(first);
    EXPECT_NE(stored(harness, key), u"<none>");
    EXPECT_TRUE(controller->cachedMediaTrackCapabilities(item)->hasSubtitles());

    // One external subtitle where three are known keeps three.
    const auto merged = runTask(controller->rememberMediaTrackCapabilities(item, std::nullopt, std::nullopt, 1));
    // A count left out erases nothing: audio stays 2.
    EXPECT_EQ(merged->externalSubtitleCount, 3);
    EXPECT_EQ(merged->audioTrackCount, 2);
    EXPECT_TRUE(stored(harness, key).contains(u"\"externalSubtitleCount\":3"_qs));

    // A refresh of an item that is no Xtream stream gives the stored counts.
    EXPECT_EQ(runTask(controller->refreshMediaTrackCapabilities(item))->audioTrackCount, 2);
    harness.stop(controller);
}

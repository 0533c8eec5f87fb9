/*
 * Runs attach, offset, enable, remove, track-choice and server-offer calls for external subtitles
 * through a real AppController, then checks the returned value, the controller's caches, the
 * notification count and the settings row. The fixture keeps one StateHarness for the whole test,
 * so the database and the subtitle folder survive restart(), while the controller and its caches
 * are rebuilt. Rows are read back with raw SQL and planted through a second connection, which the
 * running controller is not told about. A test that plants or breaks a stored attachment therefore
 * restarts before it asks the controller for it.
 */
#include "data/models/item_keys.h"
#include "data/repositories/playlist_repository.h"
#include "services/subtitles/external_subtitle_service.h"
#include "state/app_controller.h"
#include "state_harness.h"
#include "services/xtream/xtream_identifiers.h"
#include "support/fake_xtream_panel.h"
#include "support/run_task.h"
#include "support/temp_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// CRLF line ends and a non-ASCII letter, so the bytes must pass through untouched. The letter is
// written as its two UTF-8 bytes, and the comma after them ends the hex escape; a hex digit in
// that place would be swallowed by it.
const QByteArray srtFile = "1\r\n00:00:01,000 --> 00:00:02,500\r\nOl\xc3\xa1, mundo\r\n";

// The key varies the name, the stable key and the address, while the series key, season and
// episode number stay fixed. Two calls thus give items of one series; a test that needs different
// episode numbers sets them itself, as the track-choice test does.
ChannelItem episode(const QString& key)
{
    ChannelItem item;
    item.sourceId = u"manual:1"_qs;
    item.stableKey = key;
    item.name = u"Série S01E0"_qs + key;
    item.kind = ContentKind::series;
    item.seriesTitle = u"Série"_qs;
    item.seriesKey = u"serie"_qs;
    item.season = 1;
    item.episode = 1;
    item.streamUrl = u"http://cdn.example/"_qs + key + u".mkv"_qs;
    return item;
}

// Uses the same source id as episode(), so items made by the two helpers differ by key and kind,
// not by source.
ChannelItem film(const QString& key)
{
    return movie(u"manual:1"_qs, key, u"Filme "_qs + key);
}

class ExternalSubtitleState : public ::testing::Test {
protected:
    // Also called by restart(), so it must build everything from the harness folder and leave
    // nothing behind that a second call would trip over.
    void SetUp() override
    {
        AppServices services = harness.services();
        // Copied into the lambda below by value, so the service does not reach back into the
        // fixture for its folder.
        const QString folder = subtitleFolder();
        services.externalSubtitleService =
            std::make_unique<ExternalSubtitleService>(ExternalSubtitleService::ClientMaker{}, [folder] { return folder; });
        controller = harness.start(harness.options(), std::move(services));
    }
    void TearDown() override { harness.stop(controller); }

    QString subtitleFolder() const { return harness.folder() + u"/external_subtitles"_qs; }
    QString stored(const QString& key)
    {
        return rawScalar(QDir(harness.databaseFolder()).filePath(u"orvik-free.db"_qs),
                         u"SELECT COALESCE(MAX(value), '<none>') FROM app_settings WHERE key = '"_qs + key + u"'"_qs);
    }
    // Writes through a second connection, so the running controller keeps whatever it has cached
    // for this key until restart().
    void storeRaw(const QString& key, std::optional<QString> value)
    {
        SideDatabase side(harness.databaseFolder());
        runTask(side.repository().setSetting(key, std::move(value)));
    }
    // A fresh controller over the same database, as on the next run.
    void restart()
    {
        // The old controller is stopped before SetUp() replaces it, so two controllers never have
        // the same database open together.
        harness.stop(controller);
        SetUp();
    }

    // Declared before the controller, so it is destroyed after it: the controller's folder and
    // database outlive the controller.
    StateHarness harness;
    std::unique_ptr<AppController> controller;
};

} // namespace

TEST_F(ExternalSubtitleState, AttachedFileIsStoredCountedAndReadOnTheNextRun)
{
    const ChannelItem item = film(u"a"_qs);
    // A count of 3 is known before anything is attached. Attaching one file must leave it at 3,
    // not reset it to 1.
    runTask(controller->rememberMediaTrackCapabilities(item, std::nullopt, std::nullopt, 3));
    const int before = harness.notifications;
    const ExternalSubtitleAttachment attached =
        runTask(controller->attachExternalSubtitleBytes(item, srtFile, u"Legendas.PT.srt"_qs));
    EXPECT_GT(harness.notifications, before);
    // Only the last suffix is cut from the file name: "Legendas.PT.srt" becomes "Legendas.PT",
    // keeping the language part.
    EXPECT_EQ(attached.label, u"Legendas.PT");
    EXPECT_EQ(controller->cachedExternalSubtitleAttachment(item), attached);
    EXPECT_EQ(controller->cachedMediaTrackCapabilities(item)->externalSubtitleCount, 3);

    restart();
    // The film is not a download, so the start does not warm its entry and the cache stays empty
    // until someone asks for it.
    EXPECT_FALSE(controller->cachedExternalSubtitleAttachment(item));
    // Two reads at once: the second, made while the first waits, gets the attachment too.
    auto first = controller->externalSubtitleAttachmentFor(item);
    auto second = controller->externalSubtitleAttachmentFor(item);
    // The second read is finished first on purpose. If it took the first read's unfinished state
    // for "no attachment", it would return none here.
    EXPECT_EQ(runTask(std::move(second)), attached);
    EXPECT_EQ(runTask(std::move(first)), attached);
}

// The downloads screen reads its badges from the caches only: the start fills them for
// every download, in the list's order, without anyone asking.
TEST_F(ExternalSubtitleState, StartUpWarmsTheCachesOfEveryDownload)
{
    const ChannelItem first = film(u"a"_qs);
    const ChannelItem second = episode(u"2"_qs);
    const ChannelItem notDownloaded = film(u"c"_qs);
    // All three items get the same stored data, so whether an item is in the downloads list is the
    // only thing that can decide what gets warmed.
    for (const ChannelItem& item : {first, second, notDownloaded}) {
        runTask(controller->rememberMediaTrackCapabilities(item, 2));
        runTask(controller->attachExternalSubtitleBytes(item, srtFile, u"pt.srt"_qs));
    }
    {
        // The downloads are saved behind the running controller, and the side connection closes
        // with this block, before the restart reads them.
        SideDatabase side(harness.databaseFolder());
        for (const ChannelItem& item : {first, second}) {
            OfflineDownload download;
            download.downloadKey = itemKey(item);
            download.item = item;
            download.status = OfflineDownloadStatus::paused;
            download.createdAt = Instant::now();
            download.updatedAt = Instant::now();
            runTask(side.offline().save(download));
        }
    }
    restart();
    // Warming goes on after the start returns, so the test has to poll. It waits for the second
    // item's attachment and treats that as the last entry filled: the checks below do not wait
    // again.
    ASSERT_TRUE(waitUntil([&] { return controller->cachedExternalSubtitleAttachment(second).has_value(); }));
    for (const ChannelItem& item : {first, second}) {
        ASSERT_TRUE(controller->cachedMediaTrackCapabilities(item)) << item.name.toStdString();
        EXPECT_EQ(controller->cachedMediaTrackCapabilities(item)->audioTrackCount, 2);
        EXPECT_TRUE(controller->cachedExternalSubtitleAttachment(item));
    }
    EXPECT_FALSE(controller->cachedMediaTrackCapabilities(notDownloaded)) << "only the downloads' items";
}

TEST_F(ExternalSubtitleState, RefusedFileStoresNothingAndKeepsTheEarlierOne)
{
    const ChannelItem item = film(u"b"_qs);
    const auto attached = runTask(controller->attachExternalSubtitleBytes(item, srtFile, u"a.srt"_qs));
    // Both the name and the content are wrong for a subtitle. taskError hands back the FormatError
    // the task ended with, and is empty when there was none, which the assertion below catches.
    const auto error = taskError<FormatError>(controller->attachExternalSubtitleBytes(item, "texto", u"a.txt"_qs));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), u"Escolha uma legenda SRT ou WebVTT.");
    // The refusal must come before anything is replaced, so both the controller's answer and the
    // stored row are compared with the first attachment.
    EXPECT_EQ(runTask(controller->externalSubtitleAttachmentFor(item)), attached);
    EXPECT_EQ(stored(ExternalSubtitleAttachment::settingKeyFor(item)), attached.encode());
}

TEST_F(ExternalSubtitleState, OffsetsAreWholeMillisecondsWithinThirtySeconds)
{
    const ChannelItem item = film(u"c"_qs);
    // With nothing attached there is nothing to shift: the call answers none instead of creating
    // an attachment.
    EXPECT_FALSE(runTask(controller->setExternalSubtitleOffset(item, 1s)));
    runTask(controller->attachExternalSubtitleBytes(item, srtFile, u"a.srt"_qs));
    // Values are clamped to 30 seconds either way, so 45 s gives 30000 and -45 s gives -30000.
    // Fractions of a millisecond are cut towards zero: 1999900 µs gives 1999, and -1999900 µs
    // gives -1999, where rounding down would give -2000.
    const QList<std::pair<std::chrono::microseconds, qint64>> cases = {
        {45s, 30000}, {-45s, -30000}, {1999900us, 1999}, {-1999900us, -1999}, {-500ms, -500}};
    for (const auto& [offset, expected] : cases) {
        SCOPED_TRACE(offset.count());
        EXPECT_EQ(runTask(controller->setExternalSubtitleOffset(item, offset))->offsetMilliseconds, expected);
        // Looks for the number in the stored JSON text, which is compact: no space follows the
        // colon. This shows that the clamped value was saved, not just returned.
        EXPECT_TRUE(stored(ExternalSubtitleAttachment::settingKeyFor(item))
                        .contains(u"\"offsetMilliseconds\":"_qs + QString::number(expected)));
    }
}

TEST_F(ExternalSubtitleState, EnablingChangesOnlyWhatDiffers)
{
    const ChannelItem item = film(u"d"_qs);
    runTask(controller->attachExternalSubtitleBytes(item, srtFile, u"a.srt"_qs));
    int before = harness.notifications;
    // A new attachment starts enabled, so this call changes nothing and must not notify. The next
    // one flips the flag and must notify exactly once.
    EXPECT_TRUE(runTask(controller->setExternalSubtitleEnabled(item, true))->enabled);
    EXPECT_EQ(harness.notifications, before);
    EXPECT_FALSE(runTask(controller->setExternalSubtitleEnabled(item, false))->enabled);
    EXPECT_EQ(harness.notifications, before + 1);
    // Decoded from the row itself, so a change that reached only the cache would fail here.
    EXPECT_FALSE(ExternalSubtitleAttachment::decode(stored(ExternalSubtitleAttachment::settingKeyFor(item))).enabled);
}

// Three ways for a stored attachment to be unusable: its file is gone, its path lies outside the
// subtitle folder, or its JSON is cut short. Each must read as none and also lose its row, so the
// next run does not meet it again.
TEST_F(ExternalSubtitleState, MissingForeignOrBrokenAttachmentsReadAsNoneAndAreDeleted)
{
    const ChannelItem gone = film(u"e"_qs);
    const ChannelItem foreign = film(u"f"_qs);
    const ChannelItem broken = film(u"g"_qs);
    const auto attached = runTask(controller->attachExternalSubtitleBytes(gone, srtFile, u"a.srt"_qs));
    // A real file with valid subtitle content, so nothing but its location can be the reason for
    // refusing it.
    QFile outside(harness.folder() + u"/documento.srt"_qs);
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(srtFile);
    outside.close();
    // A copy of a good attachment with just the path changed, which keeps the other fields valid.
    ExternalSubtitleAttachment elsewhere = attached;
    elsewhere.filePath = outside.fileName();
    storeRaw(ExternalSubtitleAttachment::settingKeyFor(foreign), elsewhere.encode());
    storeRaw(ExternalSubtitleAttachment::settingKeyFor(broken), u"{\"filePath\":"_qs);
    restart();
    // Removed after the restart, when the new controller has no cached entry for the item, so the
    // read below has to find out that the file is missing.
    ASSERT_TRUE(QFile::remove(attached.filePath));

    for (const ChannelItem& item : {gone, foreign, broken}) {
        SCOPED_TRACE(item.stableKey.toStdString());
        EXPECT_FALSE(runTask(controller->externalSubtitleAttachmentFor(item)));
        EXPECT_EQ(stored(ExternalSubtitleAttachment::settingKeyFor(item)), u"<none>");
    }
    // Removing what points outside our folder never touches that file.
    storeRaw(ExternalSubtitleAttachment::settingKeyFor(foreign), elsewhere.encode());
    restart();
    runTask(controller->removeExternalSubtitle(foreign));
    EXPECT_TRUE(QFileInfo::exists(outside.fileName()));
}

TEST_F(ExternalSubtitleState, RemovingDeletesFileAndSettingAndStaysAbsent)
{
    const ChannelItem item = film(u"h"_qs);
    const auto attached = runTask(controller->attachExternalSubtitleBytes(item, srtFile, u"a.srt"_qs));
    // Taken after attaching, so the difference counted below belongs to the removal alone.
    int before = harness.notifications;
    runTask(controller->removeExternalSubtitle(item));
    EXPECT_FALSE(QFileInfo::exists(attached.filePath));
    EXPECT_EQ(stored(ExternalSubtitleAttachment::settingKeyFor(item)), u"<none>");
    // Asking again must not bring the attachment back from a cache or a leftover row.
    EXPECT_FALSE(runTask(controller->externalSubtitleAttachmentFor(item)));
    EXPECT_EQ(harness.notifications, before + 1);
    // An item without one still notifies.
    runTask(controller->removeExternalSubtitle(film(u"none"_qs)));
    EXPECT_EQ(harness.notifications, before + 2);
}

// Follows one series' stored choice through subtitle off, external subtitle on and a broken row,
// then checks that a live channel stores nothing.
TEST_F(ExternalSubtitleState, TrackChoicesKeepTheSeriesAudioAndSkipLiveChannels)
{
    const ChannelItem first = episode(u"1"_qs);
    ChannelItem second = episode(u"2"_qs);
    second.episode = 2;
    const QString key = *PlaybackTrackPreference::settingKeyFor(first);
    // Both episodes must map to one key, since the steps below write through one episode and read
    // through the other.
    ASSERT_EQ(PlaybackTrackPreference::settingKeyFor(second), key);
    // Starts with an audio choice and a subtitle choice, so the next step can show that turning
    // subtitles off drops the subtitle and leaves the audio.
    storeRaw(key, uR"({"audio":{"id":"2","language":"por"},"subtitle":{"id":"3"}})"_qs);

    // Called without a track, this means "subtitles off": the stored subtitle goes and
    // subtitleDisabled is set.
    runTask(controller->rememberPlaybackSubtitle(first));
    auto choice = runTask(controller->playbackTrackPreferenceFor(second));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->audio->language, u"por");
    EXPECT_FALSE(choice->subtitle);
    EXPECT_TRUE(choice->subtitleDisabled);

    // An external subtitle needs subtitles on, so the flag is cleared again. The audio choice is
    // still the one planted at the start.
    runTask(controller->rememberPlaybackExternalSubtitle(second));
    choice = runTask(controller->playbackTrackPreferenceFor(first));
    EXPECT_EQ(choice->audio->id, u"2");
    EXPECT_FALSE(choice->subtitleDisabled);

    // Without an audio choice, "external on" is no choice at all.
    const ChannelItem plain = film(u"i"_qs);
    runTask(controller->rememberPlaybackSubtitle(plain));
    EXPECT_TRUE(runTask(controller->playbackTrackPreferenceFor(plain))->subtitleDisabled);
    runTask(controller->rememberPlaybackExternalSubtitle(plain));
    EXPECT_EQ(stored(*PlaybackTrackPreference::settingKeyFor(plain)), u"<none>");

    // Valid JSON of the wrong shape: an array where an object is expected. No restart follows, so
    // the next read has to see the row as it is now, answer none and delete it.
    storeRaw(key, u"[1, 2]"_qs);
    EXPECT_FALSE(runTask(controller->playbackTrackPreferenceFor(first)));
    EXPECT_EQ(stored(key), u"<none>");

    ChannelItem live = film(u"j"_qs);
    live.kind = ContentKind::live;
    runTask(controller->rememberPlaybackSubtitle(live));
    EXPECT_FALSE(runTask(controller->playbackTrackPreferenceFor(live)));
    // The series row and the film's row were both deleted above, so a count of zero over the whole
    // prefix shows that the live channel wrote nothing under any key.
    EXPECT_EQ(rawScalar(QDir(harness.databaseFolder()).filePath(u"orvik-free.db"_qs),
                        u"SELECT COUNT(*) FROM app_settings WHERE key LIKE 'playback_tracks:%'"_qs),
              u"0");
}

TEST_F(ExternalSubtitleState, OffersComeFromTheItemsXtreamServerAndAreCounted)
{
    FakePanel panel;
    // The empty action is the login answer, which the import needs. The later answers are bound to
    // an action and an item id.
    panel.answer(QString(), QByteArray(R"({"user_info":{"auth":1,"status":"Active"}})"));
    panel.answer(u"get_vod_info"_qs,
                 QByteArray(R"({"info":{"name":"Filme","subtitles":[{"url":"http://subs.example/pt.srt","language":"pt"},
                                                                   {"url":"http://subs.example/en.vtt","language":"en"}]}})"),
                 u"5"_qs);
    // Item 6 gets a server error, for the case where the account is right but the request fails.
    panel.answer(u"get_vod_info"_qs, LoopbackReply::text(500, "falhou"), u"6"_qs);
    runTask(controller->importXtream({u"Conta"_qs, panel.server.urlText(u"/"_qs), u"joao"_qs, u"s3cr3t"_qs, u"ts"_qs}));
    // The source id is a seven-character prefix followed by the account id; the addresses below
    // need the account id alone.
    const QString account = controller->state().selectedSourceId->mid(7);

    ChannelItem offered = film(u"x5"_qs);
    // The address names the account, the kind, the item id and the extension. It holds no server
    // or login, so the controller has to look those up from the account.
    offered.streamUrl = xtream::privateAddress(account, ContentKind::movies, u"5"_qs, u"mp4"_qs);
    const auto offers = runTask(controller->externalSubtitleSourcesFor(offered));
    ASSERT_EQ(offers.size(), 2);
    // The second offer's address ends in .vtt, and its format follows from that.
    EXPECT_EQ(offers[1].format, ExternalSubtitleFormat::webVtt);
    EXPECT_EQ(controller->cachedMediaTrackCapabilities(offered)->externalSubtitleCount, 2);

    // Four items that must give an empty list instead of an error: a server failure, an account
    // that does not exist, a live channel, and a film whose address is left as movie() made it.
    ChannelItem failing = offered;
    // A key of its own, so nothing remembered for the first item can answer for this one.
    failing.stableKey = u"x6"_qs;
    failing.streamUrl = xtream::privateAddress(account, ContentKind::movies, u"6"_qs, u"mp4"_qs);
    ChannelItem unknownAccount = offered;
    unknownAccount.streamUrl = xtream::privateAddress(u"00000000-0000-0000-0000-000000000000"_qs, ContentKind::movies,
                                                      u"5"_qs, u"mp4"_qs);
    ChannelItem live = offered;
    live.kind = ContentKind::live;
    for (const ChannelItem& item : {failing, unknownAccount, live, film(u"plain"_qs)}) {
        SCOPED_TRACE(item.streamUrl.toStdString());
        EXPECT_TRUE(runTask(controller->externalSubtitleSourcesFor(item)).isEmpty());
    }
    // Two of the items above also carry id 5. The count stays at one, so the unknown account and
    // the live channel were turned away without asking the server.
    EXPECT_EQ(panel.calls(u"get_vod_info"_qs, u"5"_qs), 1);
}

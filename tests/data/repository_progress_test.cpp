/*
 * Checks which resume points are worth keeping, how they are listed and pruned, and how offline
 * downloads are read back. The plain tests work on values alone; the fixture tests write through
 * the repository, add broken rows with raw SQL, and then compare what a listing gives with what
 * the table holds. The two tables treat unreadable rows differently: listing resume points deletes
 * the ones it meets, while listing downloads only skips them.
 */
#include "core/base/errors.h"
#include "core/base/json.h"
#include "repository_fixtures.h"

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono;

namespace {

class RepositoryProgress : public RepositoryTest {};

// The time defaults to the moment of the call. Tests that depend on the order of the points pass
// their own, since two quick saves could share a timestamp.
PlaybackProgress progressOf(const ChannelItem& item, seconds position, seconds duration,
                            Instant at = Instant::now())
{
    return PlaybackProgress::of(item, position, duration, at);
}

ChannelItem movie(const QString& key, const QString& source = "src")
{
    return makeItem(key, "Filme " + key, ContentKind::movies, "Filmes", source);
}

} // namespace

TEST(PlaybackProgressRules, CompletionAndPersistence)
{
    struct Case {
        ContentKind kind;
        milliseconds position;
        milliseconds duration;
        bool complete;
        bool persist;
    };
    // The first two rows show that time left alone does not decide: 80 s left of 20 min (0.933) is
    // complete, while 60 s left of 8 min (0.875) is not. A complete item is not kept, and neither
    // is a live one or one without a known duration.
    const Case cases[] = {
        {ContentKind::series, minutes(18) + seconds(40), minutes(20), true, false}, // 80 s left of 20 min
        {ContentKind::movies, minutes(7), minutes(8), false, true},                // 0.875 of a short clip
        {ContentKind::movies, minutes(7) + seconds(40), minutes(8), true, false},  // 0.958
        {ContentKind::movies, milliseconds(14900), minutes(8), false, false},      // under 15 s
        {ContentKind::movies, minutes(9), minutes(8), true, false},                // past the end
        {ContentKind::live, minutes(1), minutes(8), false, false},
        {ContentKind::movies, minutes(1), milliseconds(0), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position.count());
        ChannelItem item = makeItem("k", "n", c.kind);
        const PlaybackProgress progress = PlaybackProgress::of(item, c.position, c.duration, Instant::now());
        EXPECT_EQ(progress.isComplete(), c.complete);
        EXPECT_EQ(progress.shouldPersist(), c.persist);
    }
    // The key is a JSON array of source and stable key, so the quoting keeps the two parts apart
    // whatever characters they contain. The same stable key in two sources gives two separate
    // resume points.
    EXPECT_EQ(PlaybackProgress::keyFor(makeItem("k", "n")), "[\"src\",\"k\"]");
    EXPECT_NE(PlaybackProgress::keyFor(makeItem("k", "n", ContentKind::live, "G", "a")),
              PlaybackProgress::keyFor(makeItem("k", "n", ContentKind::live, "G", "b")));
    // The payload is valid JSON but a list instead of an object, and the time is no time: such a
    // row must raise FormatError.
    EXPECT_THROW(PlaybackProgress::fromDatabaseMap({{"item_payload", QString("[]")}, {"updated_at", QString("x")}}),
                 FormatError);
}

TEST_F(RepositoryProgress, SaveClearAndListing)
{
    const ChannelItem item = movie("m");
    runTask(repository.savePlaybackProgress(progressOf(item, seconds(120), minutes(90))));
    auto listed = runTask(repository.playbackProgress());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].position, seconds(120));
    EXPECT_EQ(listed[0].item.stableKey, item.stableKey);
    EXPECT_EQ(listed[0].item.name, item.name);
    // A position too short to keep removes the resume point.
    runTask(repository.savePlaybackProgress(progressOf(item, seconds(14), minutes(90))));
    EXPECT_TRUE(runTask(repository.playbackProgress()).isEmpty());
    runTask(repository.savePlaybackProgress(progressOf(item, seconds(120), minutes(90))));
    runTask(repository.clearPlaybackProgress(item));
    EXPECT_TRUE(runTask(repository.playbackProgress()).isEmpty());
}

TEST_F(RepositoryProgress, SixtyNewestAreReadBadRowsDeletedAndOldOnesPruned)
{
    // An hour back, so that all 70 times, one second apart, lie in the past.
    const Instant base = Instant::now().plusSeconds(-3600);
    for (int i = 0; i < 70; ++i)
        runTask(repository.savePlaybackProgress(
            progressOf(movie(QString::number(i)), seconds(100), minutes(90), base.plusSeconds(i))));
    sql([](SqlConnection& c) {
        // The far future dates put both bad rows at the top of the newest 60, where the listing
        // has to meet them: one is not JSON, the other is JSON without an item. The 'old' row is
        // just as unreadable but sorts last, out of the listing's reach.
        c.execute("INSERT INTO playback_progress VALUES ('bad1', 'not json', 1, 1, '2999-01-01T00:00:00.000Z')");
        c.execute("INSERT INTO playback_progress VALUES ('bad2', '{}', 1, 1, '2999-01-01T00:00:00.000Z')");
        c.execute("INSERT INTO playback_progress VALUES ('old', '{}', 1, 1, '2000-01-01T00:00:00.000Z')");
    });
    const auto listed = runTask(repository.playbackProgress());
    // The 60 newest rows are the two bad ones and items 69 down to 12; dropping the bad ones
    // leaves 58, and the gap is not filled with older points.
    ASSERT_EQ(listed.size(), 58);
    EXPECT_EQ(listed.first().item.stableKey, "69");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playback_progress WHERE playback_key LIKE 'bad%'"), 0);
    // 70 saved plus 3 inserted, less the 2 deleted by the listing, which makes reading a step that
    // changes the table.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playback_progress"), 71);
    runTask(repository.prunePlaybackProgress());
    // Pruning goes by age and does not need to read the payload: 'old' and items 0 to 9 go, 11
    // rows out of 71.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playback_progress"), 60);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM playback_progress WHERE playback_key = 'old'"), 0);
}

TEST(OfflineDownloadRecord, ReadRulesAndCopies)
{
    const ChannelItem item = makeItem("k", "Filme", ContentKind::movies);
    // A row with awkward values: the status text is read as failed, the fractional byte count
    // loses its fraction, and the missing total becomes -1, which leaves the progress without a
    // value.
    ValueMap row{{"download_key", QString("key")},
                 {"item_payload", json::encode(Value(item.toMap()))},
                 {"status", QString("cancelled")},
                 {"file_path", Value()},
                 {"temp_path", Value()},
                 {"bytes_received", 10.7},
                 {"total_bytes", Value()},
                 {"error_message", Value()},
                 {"created_at", QString("2024-05-01T10:00:00.000Z")},
                 {"updated_at", QString("2024-05-01T10:00:00.000Z")}};
    const OfflineDownload download = OfflineDownload::fromMap(row);
    EXPECT_EQ(download.status, OfflineDownloadStatus::failed);
    EXPECT_EQ(download.totalBytes, -1);
    EXPECT_EQ(download.bytesReceived, 10);
    EXPECT_EQ(download.progress(), std::nullopt);
    // The last argument clears the error and wins over the text passed just before it.
    const OfflineDownload copy = download.copyWith(OfflineDownloadStatus::paused, Instant::now(), 50, 100,
                                                   std::nullopt, QString("erro"), true);
    EXPECT_EQ(copy.errorMessage, std::nullopt);
    EXPECT_EQ(copy.progress(), std::optional<double>(0.5));
    // Writing the copy out and reading it back must lose no field.
    EXPECT_EQ(OfflineDownload::fromMap(copy.toMap()), copy);
}

TEST_F(RepositoryProgress, OfflineDownloadsSkipUnreadableRowsAndPauseInterrupted)
{
    const Instant created = Instant::fromMillis(1714557600000);
    // All share one creation time and differ in the update time, which decides the order of the
    // listing.
    auto make = [&](const QString& key, OfflineDownloadStatus status, qint64 minutesLater) {
        return OfflineDownload{key,     movie(key), status, "", "", 0, -1, std::nullopt, created,
                               created.plusSeconds(minutesLater * 60)};
    };
    runTask(downloads.save(make("a", OfflineDownloadStatus::downloading, 1)));
    runTask(downloads.save(make("b", OfflineDownloadStatus::completed, 2)));
    runTask(downloads.save(make("c", OfflineDownloadStatus::queued, 3)));
    sql([](SqlConnection& c) {
        c.execute("INSERT INTO offline_downloads (download_key, item_payload, status, created_at, updated_at) "
                  "VALUES ('bad', 'not json', 'queued', 'x', 'y')");
    });
    // Pausing also renews the update time of "a" and "c", which moves them ahead of "b". Their
    // order between themselves is not checked.
    runTask(downloads.pauseInterruptedDownloads());
    const auto listed = runTask(downloads.all());
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[2].downloadKey, "b"); // untouched, so now the oldest
    EXPECT_EQ(listed[0].status, OfflineDownloadStatus::paused);
    EXPECT_EQ(listed[1].status, OfflineDownloadStatus::paused);
    // The unreadable row is still stored although the listing left it out.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM offline_downloads"), 4);
    // Removal goes by key, so it works on a row whose payload cannot be read.
    runTask(downloads.remove("bad"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM offline_downloads"), 3);
}

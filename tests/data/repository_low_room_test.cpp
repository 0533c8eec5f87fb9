/*
 * Checks that a library stays whole when deletions and imports run out of disk or lose their
 * process midway. The tests fill a temporary database with a "kept" source, which must survive
 * untouched, then delete or import a second one under pressure. Results are judged twice: through
 * the repository, as a screen would see them, and through raw SQL counts, which also see rows the
 * repository hides. The two DISABLED tests are bodies for a child process: a parent test starts
 * this same binary, waits for a line on its output, kills it and reopens the folder. Each parent
 * closes its own database before the child opens the files.
 */
#include "core/base/disk_space.h"
#include "repository_fixtures.h"
#include "support/small_disk.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// A query that gives no row counts as 0, so a check against 0 also passes when nothing came back.
// The SQL is copied into the lambda because it runs inside the task.
qint64 countIn(AppDatabase& database, const QString& sql)
{
    return runTask(database.run([sql](SqlConnection& c) { return c.scalar(sql).value_or(Value(0)).toInt(); }));
}

// What a library must look like after a deletion of "big", finished or not: whole,
// with "kept" as it was and nothing of "big" on any screen.
void expectDeletionHidden(AppDatabase& database, PlaylistRepository& repository, int keptRows)
{
    // SQLite answers a sound file with the single text "ok"; otherwise the first row describes a
    // problem, and the failed comparison prints it.
    EXPECT_EQ(runTask(database.run([](SqlConnection& c) { return c.scalar("PRAGMA integrity_check")->toString(); })),
              "ok");
    const QList<PlaylistSource> sources = runTask(repository.sources());
    // An ASSERT in a void helper leaves only the helper: the calling test goes on. It is needed
    // here because first() must not be called on an empty list.
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources.first().id, "kept");
    EXPECT_EQ(sources.first().channelCount, keptRows);
    EXPECT_EQ(runTask(repository.channelCount({.kind = ContentKind::live})), keptRows);
    // The limit has to stay above every keptRows passed in (500 and 1,000 here), or the page would
    // be cut and the sizes would differ for the wrong reason.
    EXPECT_EQ(runTask(repository.channels(2025, {.kind = ContentKind::live, .limit = 5000})).size(), keptRows);
    // Summing over all groups catches leftovers of the deleted source even if they share a group
    // name with "kept".
    const GroupCounts groups = runTask(repository.groupCounts(ContentKind::live, std::nullopt));
    qint64 grouped = 0;
    for (const auto& [name, count] : groups)
        grouped += count;
    EXPECT_EQ(grouped, keptRows);
}

// Takes the progress by value because the coroutine can be suspended long after the caller's
// temporary is gone. The repository and the flag are references, so both must outlive the returned
// task. The flag turns true only once the save has really finished.
QCoro::Task<> saveAndNote(PlaylistRepository& repository, PlaybackProgress progress, bool& saved)
{
    auto save = repository.savePlaybackProgress(progress);
    co_await std::move(save);
    saved = true;
}

} // namespace

TEST(RepositoryLowRoom, DeletingALargeSourceOnANearlyFullDiskFreesRoomInsteadOfNeedingIt)
{
    TempDatabase temp;
    // Declared after the temporary folder so that it is destroyed before it: the mount has to go
    // while the folder still exists.
    SmallDisk disk(temp.folder(), 80);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs privileges this run lacks";
    PlaylistRepository repository(temp.database());
    runTask(repository.replaceSource(makeSource("kept"), liveCatalog("kept", 1000, true)));
    runTask(repository.replaceSource(makeSource("big"), liveCatalog("big", 46000, true)));
    // Closing makes SQLite fold its log into the main file, so the size measured next covers all
    // the rows. The repository stays usable: its next call works on the database again.
    runTask(temp.database().close());
    // What is left of the disk is far less than what the deletion frees.
    const qint64 fileBefore = QFileInfo(temp.path()).size();
    // Guards the premise of the test: with about 6 MiB left free, a file above 20 MiB makes the
    // deletion free several times what it may use.
    ASSERT_GT(fileBefore, 20 * 1024 * 1024);
    const QString filler = temp.folder() + "/filler";
    {
        // The inner scope closes the filler, which flushes it, before the free room is measured.
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1024 * 1024, 'f');
        // Fills in steps of 1 MiB and stops at the first reading of 6 MiB or less. With 6.4 MiB
        // free one more block is written and about 5.4 MiB remain, which is why the bounds below
        // are 5 and 7. A short write also ends the loop.
        while (disk.freeBytes() > 6 * 1024 * 1024 && file.write(block) == block.size()) {
        }
    }
    const qint64 freeBefore = disk.freeBytes();
    ASSERT_LT(freeBefore, 7 * 1024 * 1024);
    ASSERT_GT(freeBefore, 5 * 1024 * 1024);

    runTask(repository.deleteSource("big"));
    expectDeletionHidden(temp.database(), repository, 1000);
    // Asked of the table itself, since the repository would report none of these rows even if they
    // were only hidden.
    EXPECT_EQ(countIn(temp.database(), "SELECT COUNT(*) FROM channels WHERE source_id = 'big'"), 0);
    // Deleted rows first leave free pages inside the file. Zero here means that the file was also
    // shrunk, not just emptied.
    EXPECT_EQ(countIn(temp.database(), "PRAGMA freelist_count"), 0);
    // The freed pages went back to the disk, and the log holds none of it.
    EXPECT_LT(QFileInfo(temp.path()).size() * 4, fileBefore);
    // The gain is measured against the old file size: for a file of 24 MiB the file must end below
    // 6 MiB and the free room must grow by more than 12 MiB. The 1,000 rows kept out of 47,000
    // leave a wide margin for both.
    EXPECT_GT(disk.freeBytes(), freeBefore + fileBefore / 2);
    // Any other write goes through at once.
    runTask(repository.setSetting("depois", QStringLiteral("sim")));
}

// The guide of the source that is deleted: its programmes go in steps before its items.
QList<EpgProgram> guideOf(const QString& sourceId, int count)
{
    const Instant start = Instant::fromMillis(1735725600000);
    QList<EpgProgram> programs;
    for (int i = 0; i < count; ++i) {
        EpgProgram p;
        p.sourceId = sourceId;
        // Deals the programmes round 200 channels, one half-hour slot at a time: 0 to 199 fill the
        // first slot, and 200 is "canal0" again, 30 minutes later. A count of 20,000 gives each
        // channel 100 slots back to back, with no overlap.
        p.channelId = QStringLiteral("canal%1").arg(i % 200);
        p.title = QStringLiteral("Programa %1").arg(i);
        p.startsAt = start.plusSeconds(qint64(i / 200) * 1800);
        p.endsAt = p.startsAt.plusSeconds(1800);
        programs.append(p);
    }
    return programs;
}

// Run only as the child of the test below, which kills it at a random moment. With
// ORVIK_KILLED_DELETE_SHORT set, the disk is taken to be short of room, so the
// deletion goes in many small steps; otherwise in the few large ones a roomy disk gets.
TEST(RepositoryLowRoom, DISABLED_ChildDeletesUntilKilled)
{
    const QString folder = qEnvironmentVariable("ORVIK_KILLED_DELETE_FOLDER");
    // Without the variable the child has no database to work on, so running the disabled tests by
    // hand stops here.
    ASSERT_FALSE(folder.isEmpty());
    AppDatabase database(folder);
    // Replaces the measured free room with a fixed answer, so the small-step path runs on a
    // machine with plenty of disk.
    if (qEnvironmentVariableIsSet("ORVIK_KILLED_DELETE_SHORT"))
        database.setRoomProbe([](const QString&) { return DatabaseUpkeep::kRoomMargin + 24 * 1024 * 1024; });
    PlaylistRepository repository(database);
    // Awaited before "staged" is printed and the timer starts, so that neither the measured length
    // nor the parent's delay includes this preparation.
    runTask(database.instance());
    std::fputs("staged\n", stdout);
    // Output to a pipe is buffered in full, so without the flush the parent would wait for a line
    // that is still inside this process.
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    runTask(repository.deleteSource("big"));
    std::printf("deleted in %lld ms\n", timer.elapsed());
    std::fflush(stdout);
    // Keeps the process alive until the parent kills it, so that no destructor gets to close the
    // database in an orderly way. The limit lets a child whose parent died end by itself.
    QThread::sleep(60);
}

TEST(RepositoryLowRoom, AKillAtAnyPointOfADeletionLeavesItHiddenAndTheNextStartFinishesIt)
{
    TempDatabase temp;
    const quint32 seed = QRandomGenerator::global()->generate();
    // Printed with any failure, so the sequence of delays can be repeated. The exact point of the
    // kill still depends on the machine's speed.
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    // How long an uninterrupted deletion takes, in large steps and in small ones: the
    // first trial of each runs to its end, and the kills of the later ones fall
    // anywhere from its first step to the end of the reclaim after its last.
    qint64 lengthMs[2] = {0, 0};
    // Even trials delete in large steps and odd ones in small steps. Trials 0 and 1 measure their
    // mode, which leaves four timed kills for each.
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        const int shortOfRoom = trial % 2;
        {
            AppDatabase database(temp.folder());
            PlaylistRepository repository(database);
            // Imported once and carried through all the trials in the same folder, so damage done
            // to it by any kill shows in the later ones. "big" is gone at the end of a trial and
            // has to be built again.
            if (trial == 0)
                runTask(repository.replaceSource(makeSource("kept"), liveCatalog("kept", 500, true)));
            runTask(repository.replaceSource(makeSource("big"), liveCatalog("big", 30000, true)));
            runTask(repository.replaceGuide("big", guideOf("big", 20000), Instant::now(), std::nullopt));
            // The child must be the only process with the database open, and everything imported
            // must be on disk before it starts.
            runTask(database.close());
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVIK_KILLED_DELETE_FOLDER", temp.folder());
        if (shortOfRoom)
            environment.insert("ORVIK_KILLED_DELETE_SHORT", "1");
        child.setProcessEnvironment(environment);
        // Errors of the child appear in the test's own output, while its standard output stays
        // readable here for the awaited lines.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The filter names a single test; the flag alone would start the other disabled tests as
        // well.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=RepositoryLowRoom.DISABLED_ChildDeletesUntilKilled"});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        // An unmeasured mode waits for the line with the duration, printed after the deletion; a
        // measured one only for "staged", printed just before it.
        const QByteArray awaited = lengthMs[shortOfRoom] == 0 ? "ms\n" : "staged\n";
        // A line can arrive in pieces, so the output is gathered until the awaited text is
        // complete. The time limit applies to each wait, not to the whole loop.
        while (!output.contains(awaited) && child.waitForReadyRead(120000))
            output += child.readAllStandardOutput();
        ASSERT_TRUE(output.contains(awaited)) << output.toStdString();
        if (lengthMs[shortOfRoom] == 0) {
            // Skips the 11 characters of "deleted in " and reads up to the next space: "deleted in
            // 840 ms" gives 840. At least 1 is stored, because 0 means "not measured yet" and
            // would make the next trial of this mode run to its end again.
            const QByteArray line = output.mid(output.indexOf("deleted in ") + 11);
            lengthMs[shortOfRoom] = std::max(1LL, line.left(line.indexOf(' ')).toLongLong());
        } else {
            // The upper bound is exclusive, hence the 1 added: a length of 840 gives delays from 0
            // to 840 ms, the last one falling at about the end of the deletion.
            QThread::msleep(random.bounded(quint32(lengthMs[shortOfRoom] + 1)));
        }
        child.kill();
        // The child's file handles and locks are gone only once it has ended, so the database must
        // not be reopened before this returns.
        child.waitForFinished();

        AppDatabase reopened(temp.folder());
        PlaylistRepository repository(reopened);
        // Comes before any listing, because a half-deleted source has to be out of view first. The
        // ids it returns are handed to finishInterruptedDeletes further down.
        const QStringList interrupted = runTask(repository.hideInterruptedDeletes());
        // The raw row tells whether the deletion had begun: one that still has its 'file' origin
        // was not touched. Deleting it here in the normal way brings both cases to the same state
        // for the checks below.
        if (countIn(reopened, "SELECT COUNT(*) FROM sources WHERE id = 'big' AND origin_type = 'file'") == 1) {
            // Killed before the deletion began: the source is whole and still listed.
            EXPECT_TRUE(interrupted.isEmpty());
            EXPECT_EQ(countIn(reopened, "SELECT COUNT(*) FROM channels WHERE source_id = 'big'"), 30000);
            EXPECT_EQ(countIn(reopened, "SELECT COUNT(*) FROM epg_programs WHERE source_id = 'big'"), 20000);
            runTask(repository.deleteSource("big"));
        }
        // Checked before and after the finishing step: the first proves that hiding does not wait
        // for the rows to go, the second that removing them disturbs nothing else.
        expectDeletionHidden(reopened, repository, 500);
        runTask(repository.finishInterruptedDeletes(interrupted));
        expectDeletionHidden(reopened, repository, 500);
        EXPECT_EQ(countIn(reopened, "SELECT COUNT(*) FROM channels WHERE source_id = 'big'"), 0);
        // Counts the whole guide table, which works because "kept" was never given a guide.
        EXPECT_EQ(countIn(reopened, "SELECT COUNT(*) FROM epg_programs"), 0);
        EXPECT_EQ(countIn(reopened, "SELECT COUNT(*) FROM sources"), 1);
        EXPECT_EQ(countIn(reopened, "PRAGMA freelist_count"), 0) << "pages a killed reclaim left stay free";
        runTask(reopened.close());
    }
}

TEST(RepositoryLowRoom, SettingsAreReadBesideAHeldImportAndAResumeSaveWaitsBehindIt)
{
    TempDatabase temp;
    PlaylistRepository repository(temp.database());
    runTask(repository.replaceSource(makeSource("kept"), liveCatalog("kept", 10, true)));
    runTask(repository.setSetting("faixa", QStringLiteral("pt-BR")));
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource("novo")));
    runTask(repository.appendSourceImport(staged, liveCatalog("novo", 3000, true)));
    // The import's rows are held in its open write: a reader does not see them until
    // something settles it.
    auto heldRows = [&] {
        // Uses read and not run, as countIn does, because the count must come from a connection
        // that sees committed rows only.
        return runTask(temp.database().read(
            [](SqlConnection& c) { return c.scalar("SELECT COUNT(*) FROM channels WHERE source_id = 'novo'")->toInt(); }));
    };
    // If the rows were already visible, the same check after the read and after the save would
    // prove nothing.
    ASSERT_EQ(heldRows(), 0);

    // Had this read made the import commit, the count that follows would be 3,000 and not 0.
    EXPECT_EQ(runTask(repository.setting("faixa")), std::optional<QString>("pt-BR"));
    EXPECT_EQ(heldRows(), 0) << "a settings read ended the import's held write";

    const ChannelItem film = makeItem("filme", "Filme", ContentKind::movies, "Filmes", "kept");
    bool saved = false;
    // The task starts at once and is kept without being waited for: it can finish only after the
    // import commits, which happens further down in this same test. Waiting here would block
    // forever.
    auto saving = saveAndNote(repository, PlaybackProgress::of(film, 600s, 5400s, Instant::now()), saved);
    EXPECT_EQ(heldRows(), 0) << "a resume save ended the import's held write";
    EXPECT_TRUE(QFileInfo::exists(temp.path() + "-resume")) << "the waiting save is kept beside the database";

    // The import goes on and commits; the save is written with it.
    runTask(repository.appendSourceImport(staged, liveCatalog("novo", 10, true)));
    runTask(repository.commitSourceImport(staged, makeSource("novo")));
    // Waited for only now that the commit has let the save go ahead. The file beside the database
    // must be gone afterwards, since the resume point is in the table.
    runTask(std::move(saving));
    EXPECT_TRUE(saved);
    EXPECT_EQ(runTask(repository.playbackProgress()).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(temp.path() + "-resume"));
}

// Run only as the child of the test below, which kills it.
TEST(RepositoryLowRoom, DISABLED_ChildSavesBehindAHeldImportUntilKilled)
{
    const QString folder = qEnvironmentVariable("ORVIK_KILLED_RESUME_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    AppDatabase database(folder);
    PlaylistRepository repository(database);
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource("novo")));
    runTask(repository.appendSourceImport(staged, liveCatalog("novo", 3000, true)));
    const ChannelItem film = makeItem("filme", "Filme", ContentKind::movies, "Filmes", "kept");
    // Held in a variable and not awaited, because nothing in this process will ever commit the
    // import that the save waits for.
    auto saving = repository.savePlaybackProgress(PlaybackProgress::of(film, 600s, 5400s, Instant::now()));
    // Printed after the save call has returned, so the kill tests exactly what that call had put
    // on disk by then.
    std::fputs("staged\n", stdout);
    std::fflush(stdout);
    QThread::sleep(60);
}

TEST(RepositoryLowRoom, AResumeSaveWaitingBehindAHeldImportOutlivesAKill)
{
    TempDatabase temp;
    {
        PlaylistRepository repository(temp.database());
        runTask(repository.replaceSource(makeSource("kept"), liveCatalog("kept", 10, true)));
        // Closed so that the child is alone on the files; the parent opens a second database
        // object after the kill.
        runTask(temp.database().close());
    }
    const KilledChild child = killChildOnceStaged("ORVIK_KILLED_RESUME_FOLDER", temp.folder(),
                                                  "RepositoryLowRoom.DISABLED_ChildSavesBehindAHeldImportUntilKilled");
    ASSERT_TRUE(child.output.contains("staged\n")) << child.output.constData();
    EXPECT_TRUE(child.killed);

    AppDatabase reopened(temp.folder());
    PlaylistRepository repository(reopened);
    // The interrupted import was never committed, so the point can only come from what was kept
    // beside the database. Once it is read, that file must be gone too.
    const QList<PlaybackProgress> points = runTask(repository.playbackProgress());
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points.first().item.stableKey, "filme");
    EXPECT_EQ(points.first().position, 600s);
    EXPECT_FALSE(QFileInfo::exists(temp.path() + "-resume"));
}

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The ways a long import ends without its commit: its rows come in batches (and are
// committed in pieces of 50,000 as they come), then its indexes are built, then it
// is swapped in.
enum class ImportEnd { cutDuringBatches, fullDuringBatches, fullWhileIndexesBuild, fullAtTheSwap };

// The file cannot grow past the pages it has now: SQLite's "database or disk is full".
void stopGrowing(AppDatabase& database)
{
    // Pages already free inside the file can still be filled, so writes do not fail at once but
    // only when the next one needs a new page. The limit is set on the connection that run hands
    // out, and growFreely lifts it in the same way.
    runTask(database.run([](SqlConnection& c) {
        const qint64 pages = c.scalar(QStringLiteral("PRAGMA page_count"))->toInt();
        c.scalar(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    }));
}

void growFreely(AppDatabase& database)
{
    runTask(database.run([](SqlConnection& c) { c.scalar(QStringLiteral("PRAGMA max_page_count = 1073741823")); }));
}

// Imports `count` rows of `source` in batches of 1,000, as the playlist's parse hands
// them over, then commits; `beforeBatch` may stop it. Gives how the import failed.
QString importInBatches(AppDatabase& database, PlaylistRepository& repository, const PlaylistSource& source, int count,
                        const std::function<bool(int written)>& beforeBatch, bool commit = true)
{
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(source));
    const QList<ChannelItem> items = liveCatalog(source.id, count, true);
    // Kept outside the handlers so that every failing path reaches the discard below before the
    // reason is returned. A success returns from inside the try and discards nothing.
    QString failure;
    try {
        for (int start = 0; start < count; start += 1000) {
            // An empty function means that no batch is stopped. A refusal is turned into the error
            // a broken download would raise, so it takes the same way out as a real one.
            if (beforeBatch && !beforeBatch(start))
                throw FormatError(QStringLiteral("O download da lista foi interrompido."));
            runTask(repository.appendSourceImport(staged, items.mid(start, 1000), count));
        }
        if (commit)
            runTask(repository.commitSourceImport(staged, source));
        else
            throw FormatError(QStringLiteral("O download da lista foi interrompido."));
        return QStringLiteral("ok");
    } catch (const DatabaseError& error) {
        // A full disk gets a fixed text that tests can compare with; other database errors keep
        // their own message.
        failure = error.isDiskFull() ? QStringLiteral("no room") : error.message();
    } catch (const OrvikError& error) {
        failure = error.message();
    }
    Q_UNUSED(database)
    runTask(repository.discardSourceImport(staged));
    return failure;
}

} // namespace

TEST(RepositoryLowRoom, AnImportThatFailsAtAnyStepOfItsLongJobLeavesNoneOfItsRows)
{
    struct Case {
        const char* name;
        ImportEnd end;
    };
    const Case cases[] = {
        {"a cut download after a committed piece", ImportEnd::cutDuringBatches},
        {"a full disk after a committed piece", ImportEnd::fullDuringBatches},
        {"a full disk while the indexes are built", ImportEnd::fullWhileIndexesBuild},
        {"a full disk at the swap of a re-import", ImportEnd::fullAtTheSwap},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempDatabase temp;
        AppDatabase& database = temp.database();
        PlaylistRepository repository(database);
        runTask(repository.replaceSource(makeSource("kept"), liveCatalog("kept", 2000, true)));
        // Only this case has an older "big" list to lose: a failed swap must leave its 3,000 rows
        // as they were.
        const bool reimport = test.end == ImportEnd::fullAtTheSwap;
        if (reimport)
            runTask(repository.replaceSource(makeSource("big"), liveCatalog("big", 3000)));
        // Read in id order, so the comparison at the end notices lost, added, renamed and
        // reordered rows alike.
        const QStringList before = runTask(database.run([](SqlConnection& c) {
            QStringList rows;
            for (const ValueMap& row : c.query("SELECT source_id, stable_key, name FROM channels ORDER BY id"))
                rows.append(row.value(u"source_id").toString() + '/' + row.value(u"stable_key").toString() + '/' +
                            row.value(u"name").toString());
            return rows;
        }));

        // One piece of 50,000 rows is committed on the way and 6,000 follow it, so a failure has
        // committed rows to take back as well as open ones.
        const int rows = 56000;
        // Called with the rows already handed over: 0, 1000 and so on up to 55000, which is the
        // last of the 56 batches and lies past the committed piece.
        const auto beforeBatch = [&](int written) {
            if (written == 55000 && test.end == ImportEnd::cutDuringBatches)
                return false;
            if (written == 55000 && test.end == ImportEnd::fullDuringBatches)
                stopGrowing(database);
            return true;
        };
        const auto whole = [&](int written) {
            if (written == rows - 1000 && (test.end == ImportEnd::fullWhileIndexesBuild || reimport))
                stopGrowing(database);
            return beforeBatch(written);
        };
        // The last batch still fits in the file's free pages: the index builds (or the
        // swap's rewrite) are what needs it to grow.
        const QString failure = importInBatches(database, repository, makeSource("big"), rows, whole);
        EXPECT_NE(failure, "ok");
        // Asked before the limit is lifted: the discard had to remove its rows without the file
        // growing.
        EXPECT_FALSE(repository.cleanUpWaitsForRoom());
        growFreely(database);

        EXPECT_EQ(runTask(database.run([](SqlConnection& c) { return c.scalar("PRAGMA integrity_check")->toString(); })),
                  "ok");
        const QStringList after = runTask(database.run([](SqlConnection& c) {
            QStringList rows;
            for (const ValueMap& row : c.query("SELECT source_id, stable_key, name FROM channels ORDER BY id"))
                rows.append(row.value(u"source_id").toString() + '/' + row.value(u"stable_key").toString() + '/' +
                            row.value(u"name").toString());
            return rows;
        }));
        EXPECT_EQ(after, before);
        EXPECT_EQ(countIn(database, "SELECT COUNT(*) FROM sources"), reimport ? 2 : 1);
        EXPECT_EQ(countIn(database, "PRAGMA freelist_count"), 0);
        // The repository's own count has to agree with the table, so an old list that survived but
        // stayed hidden would fail here.
        EXPECT_EQ(runTask(repository.channelCount({.kind = ContentKind::live})), before.size());
    }
}

namespace {

// Folds the log in and truncates it, so the disk's free room is what the test left.
void foldLog(AppDatabase& database)
{
    runTask(database.run([](SqlConnection& c) { c.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); }));
}

} // namespace

TEST(RepositoryLowRoom, DeletingALargeListWithLittleOrNoRoomHidesItAtOnceAndGivesItsRoomBack)
{
    // Writing zero as a product gives all four values the same type, which the braced list needs.
    for (const qint64 room : {0 * kMiB, 1 * kMiB, 4 * kMiB, 8 * kMiB}) {
        SCOPED_TRACE(::testing::Message() << room / kMiB << " MiB free");
        TempDatabase temp;
        NearlyFullDisk disk(temp.folder(), 1, 200);
        if (!disk.mounted())
            GTEST_SKIP() << "mounting a loop file system needs privileges (and mkfs.ext4) this run lacks";
        PlaylistRepository repository(temp.database());
        runTask(repository.replaceSource(makeSource("kept"), liveCatalog("kept", 1000, true)));
        runTask(repository.replaceSource(makeSource("big"), liveCatalog("big", 40000, true)));
        // Folding the log first makes the file size complete and keeps a later fold from changing
        // the free room that is about to be set.
        foldLog(temp.database());
        const qint64 fileBefore = QFileInfo(temp.path()).size();
        ASSERT_GT(fileBefore, 16 * kMiB);
        disk.leaveFree(room);
        ASSERT_LE(disk.freeBytes(), room);
        // For a room of 0 the bound is below zero and passes by itself; the comparison works
        // because the sizes are signed.
        ASSERT_GT(disk.freeBytes(), room - kMiB / 4);

        // The lambda runs at once: it deletes, checks that nothing is in view, and returns the
        // clean-up as a task that has not been waited for. That leaves time to look at the waiting
        // state and to make room.
        auto waiting = [&] {
            runTask(repository.deleteSource("big"));
            // Out of view at once, whatever the room.
            expectDeletionHidden(temp.database(), repository, 1000);
            return repository.finishCleanUpWhenRoom();
        }();
        if (room == 0) {
            // Not one step fits: the rows wait, hidden, until room appears.
            EXPECT_TRUE(repository.cleanUpWaitsForRoom());
            // All 40,000 rows are still in the table although the check above found none in view:
            // hiding needs no room, removing does.
            EXPECT_EQ(countIn(temp.database(), "SELECT COUNT(*) FROM channels WHERE source_id = 'big'"), 40000);
            // Without this the task could not end, and waiting for it below would hang.
            disk.leaveFree(8 * kMiB);
        }
        runTask(std::move(waiting));
        EXPECT_FALSE(repository.cleanUpWaitsForRoom());
        expectDeletionHidden(temp.database(), repository, 1000);
        EXPECT_EQ(countIn(temp.database(), "SELECT COUNT(*) FROM channels WHERE source_id = 'big'"), 0);
        EXPECT_EQ(countIn(temp.database(), "SELECT COUNT(*) FROM sources"), 1);
        EXPECT_EQ(countIn(temp.database(), "PRAGMA freelist_count"), 0);
        EXPECT_LT(QFileInfo(temp.path()).size() * 4, fileBefore);
        // The starting point is the room given, or the 8 MiB set later when it was 0. With a file
        // of 20 MiB, more than 18 MiB must be free in the zero case and more than 14 MiB in the 4
        // MiB case.
        EXPECT_GT(disk.freeBytes(), std::max<qint64>(room, 8 * kMiB * (room == 0)) + fileBefore / 2);
        runTask(repository.setSetting("depois", QStringLiteral("sim")));
    }
}

TEST(RepositoryLowRoom, AnImportThatFillsASmallDiskLeavesNoneOfItsRowsAndTheRoomAsItWas)
{
    TempDatabase temp;
    NearlyFullDisk disk(temp.folder(), 1, 200);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a loop file system needs privileges (and mkfs.ext4) this run lacks";
    AppDatabase& database = temp.database();
    PlaylistRepository repository(database);
    runTask(repository.replaceSource(makeSource("kept"), liveCatalog("kept", 2000, true)));
    foldLog(database);
    // Room for the first pieces of 50,000 rows and their log, not for the whole list.
    disk.leaveFree(36 * kMiB);
    const qint64 freeBefore = disk.freeBytes();
    const qint64 fileBefore = QFileInfo(temp.path()).size();

    // No batch is stopped on purpose: the disk itself must run out somewhere in the four pieces of
    // 50,000 rows, and the import must report it as such.
    EXPECT_EQ(importInBatches(database, repository, makeSource("big"), 200000, {}), "no room");
    // Waits for whatever the discard could not remove for lack of room; the counts below hold only
    // after that.
    runTask(repository.finishCleanUpWhenRoom());
    EXPECT_FALSE(repository.cleanUpWaitsForRoom());
    EXPECT_EQ(runTask(database.run([](SqlConnection& c) { return c.scalar("PRAGMA integrity_check")->toString(); })),
              "ok");
    EXPECT_EQ(countIn(database, "SELECT COUNT(*) FROM channels WHERE source_id <> 'kept'"), 0);
    EXPECT_EQ(countIn(database, "SELECT COUNT(*) FROM channels"), 2000);
    EXPECT_EQ(countIn(database, "SELECT COUNT(*) FROM sources"), 1);
    EXPECT_EQ(countIn(database, "PRAGMA freelist_count"), 0);
    // The log takes disk space too, so it is folded before sizes are compared. Up to 1 MiB of
    // difference is allowed on both the file and the free room.
    foldLog(database);
    EXPECT_LE(QFileInfo(temp.path()).size(), fileBefore + kMiB);
    EXPECT_GE(disk.freeBytes(), freeBefore - kMiB);
    // Small writes go through, as the start will find.
    EXPECT_TRUE(runTask(repository.writesGoThrough()));
}

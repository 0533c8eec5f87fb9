// A staged import keeps one write transaction open across its batches: what other
// writers, readers and a killed process see meanwhile.
#include "data/database/database_error.h"
#include "repository_fixtures.h"

#include <QThread>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono;

namespace {

class RepositoryImportWrites : public RepositoryTest {
protected:
    // The library before the import: three channels of "src".
    void SetUp() override
    {
        store({makeItem("a", "Canal A"), makeItem("b", "Canal B"), makeItem("c", "Canal C", ContentKind::movies)});
    }
    QList<ChannelItem> batch(int from, int count, const QString& prefix = QStringLiteral("novo"))
    {
        QList<ChannelItem> items;
        for (int i = from; i < from + count; ++i)
            items.append(makeItem(prefix + QString::number(i), QStringLiteral("Novo %1").arg(i)));
        return items;
    }
    // Read by a connection of its own, so only what is committed counts.
    qint64 committed(const QString& sql) { return rawScalar(temp.path(), sql).toLongLong(); }
};

ChannelItem stored(PlaylistRepository& repository, const QString& name)
{
    return runTask(repository.channels(2025, {.sourceId = "src", .search = name})).value(0);
}

} // namespace

TEST_F(RepositoryImportWrites, WritesDuringAnImportAreCommittedAndSurviveItsDiscard)
{
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource()));
    runTask(repository.appendSourceImport(staged, batch(0, 50)));

    runTask(repository.setFavorite(stored(repository, "Canal B"), true));
    runTask(repository.savePlaybackProgress(
        PlaybackProgress::of(stored(repository, "Canal C"), seconds(120), minutes(90), Instant::now())));
    runTask(repository.setSetting("open_last_section", "true"));
    // Committed at once, not left inside the import's transaction.
    EXPECT_EQ(committed("SELECT is_favorite FROM channels WHERE source_id = 'src' AND stable_key = 'b'"), 1);
    EXPECT_EQ(committed("SELECT COUNT(*) FROM playback_progress"), 1);
    EXPECT_EQ(committed("SELECT COUNT(*) FROM app_settings WHERE key = 'open_last_section'"), 1);

    runTask(repository.appendSourceImport(staged, batch(50, 50)));
    runTask(repository.discardSourceImport(staged));

    for (const QString& sql : {QStringLiteral("SELECT COUNT(*) FROM channels WHERE is_favorite = 1"),
                               QStringLiteral("SELECT COUNT(*) FROM playback_progress"),
                               QStringLiteral("SELECT COUNT(*) FROM app_settings WHERE key = 'open_last_section'")}) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_EQ(committed(sql), 1);
    }
    EXPECT_EQ(committed("SELECT COUNT(*) FROM channels"), 3);
    EXPECT_EQ(committed("SELECT COUNT(*) FROM sources"), 1);
}

TEST_F(RepositoryImportWrites, ReadersSeeTheLastCommittedLibraryUntilTheImportCommits)
{
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource()));
    for (int appended = 1; appended <= 3; ++appended) {
        SCOPED_TRACE(appended);
        runTask(repository.appendSourceImport(staged, batch((appended - 1) * 40, 40)));
        // The batches wait in the import's open transaction: readers see the old library.
        EXPECT_EQ(all().size(), 3);
        EXPECT_EQ(runTask(repository.channelCount({})), 3);
        const auto sources = runTask(repository.sources());
        ASSERT_EQ(sources.size(), 1);
        EXPECT_EQ(sources[0].channelCount, 3);
    }
    // Another write commits the batches so far; they stay out of every read, as the
    // import's source stays out of the listing, until the import commits.
    runTask(repository.setSetting("open_last_section", "true"));
    EXPECT_EQ(committed("SELECT COUNT(*) FROM channels"), 3 + 120);
    EXPECT_EQ(all().size(), 3);
    EXPECT_EQ(runTask(repository.channelCount({})), 3);
    EXPECT_EQ(all({.sourceId = "src"}).size(), 3);
    runTask(repository.commitSourceImport(staged, makeSource()));
    EXPECT_EQ(all({.sourceId = "src"}).size(), 120);
    EXPECT_EQ(committed("SELECT COUNT(*) FROM channels"), 120);
}

// Every read over all sources, for a new source's import and for a re-import whose
// rows go into the catalog under the staging id: once another write has committed
// the batches so far, the reads still give the library as it was, and the rows come
// with the commit.
TEST_F(RepositoryImportWrites, ReadsOverEverySourceLeaveARunningImportOutUntilItsCommit)
{
    const auto library = [this] {
        QStringList figures;
        figures << namesOf(all()).join(u',');
        figures << namesOf(all({.kind = ContentKind::live, .limit = 120, .offset = 1})).join(u',');
        figures << namesOf(all({.search = QStringLiteral("Novo")})).join(u',');
        figures << namesOf(all({.favoritesOnly = true})).join(u',');
        figures << QString::number(runTask(repository.channelCount({})));
        for (const auto& [group, count] : runTask(repository.groupCounts(ContentKind::series, std::nullopt)))
            figures << group + u'=' + QString::number(count);
        figures << QString::number(runTask(repository.seriesCollectionCount(false, std::nullopt, {}, std::nullopt)));
        figures << QString::number(runTask(repository.seriesCollections({})).size());
        figures << QString::number(runTask(repository.seriesEpisodes(QStringLiteral("Nova"), std::nullopt)).size());
        return figures;
    };
    runTask(repository.setFavorite(all({.search = QStringLiteral("Canal A")}).value(0), true));
    for (const QString& source : {QStringLiteral("nova"), QStringLiteral("src")}) {
        SCOPED_TRACE(source.toStdString());
        const QStringList before = library();
        const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource(source)));
        QList<ChannelItem> items = batch(0, 30);
        items.append(makeEpisode(QStringLiteral("e1"), QStringLiteral("Nova"), 1, 1, QStringLiteral("Novas")));
        items.append(makeItem(QStringLiteral("a"), QStringLiteral("Novo A"))); // a stored key, a favourite in "src"
        for (ChannelItem& item : items)
            item.sourceId = source;
        runTask(repository.appendSourceImport(staged, items));
        runTask(repository.setSetting("open_last_section", source));
        ASSERT_GE(committed("SELECT COUNT(*) FROM channels"), 3 + 30);
        EXPECT_EQ(library(), before);
        runTask(repository.commitSourceImport(staged, makeSource(source)));
        const QStringList after = library();
        EXPECT_NE(after, before);
        EXPECT_EQ(after.last().toInt(), before.last().toInt() + 1); // the import's episode
    }
}

// A download's progress saved while an import holds its write waits behind it instead
// of committing the import's batches half-way (which would cost a large import its
// set-aside indexes); it is written however the import's write ends, and before any
// job that comes after it.
TEST_F(RepositoryImportWrites, ADownloadsProgressSavedDuringAnImportWaitsForTheImportsWriteToEnd)
{
    const struct {
        const char* ending;
        std::function<void(const PlaylistImportSession&)> end;
    } cases[] = {
        {"commit",
         [this](const PlaylistImportSession& staged) { runTask(repository.commitSourceImport(staged, makeSource())); }},
        {"discard", [this](const PlaylistImportSession& staged) { runTask(repository.discardSourceImport(staged)); }},
        {"a later job",
         [this](const PlaylistImportSession& staged) {
             // It settles the import's write, and finds the waiting record written.
             EXPECT_EQ(runTask(downloads.all()).size(), 1);
             runTask(repository.discardSourceImport(staged));
         }},
        // An import that stops half-way without a word holds the record only a while.
        {"no further step", nullptr},
    };
    for (const auto& [ending, end] : cases) {
        SCOPED_TRACE(ending);
        runTask(downloads.remove("item|src|a"));
        const qint64 library = committed("SELECT COUNT(*) FROM channels");
        const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource()));
        runTask(repository.appendSourceImport(staged, batch(0, 50)));
        const Instant now = Instant::now();
        QCoro::Task<> saving = downloads.saveProgress(OfflineDownload{"item|src|a", makeItem("a", "Canal A"),
                                                              OfflineDownloadStatus::downloading, "", "", 4096, -1,
                                                              std::nullopt, now, now});
        runTask(repository.appendSourceImport(staged, batch(50, 50)));

        // The record came before the second batch and left the import's write open.
        EXPECT_FALSE(saving.isReady());
        EXPECT_EQ(committed("SELECT COUNT(*) FROM channels"), library);
        EXPECT_EQ(committed("SELECT COUNT(*) FROM offline_downloads"), 0);

        if (end)
            end(staged);
        runTask(std::move(saving));
        EXPECT_EQ(committed("SELECT bytes_received FROM offline_downloads WHERE download_key = 'item|src|a'"), 4096);
        if (!end)
            runTask(repository.discardSourceImport(staged));
    }
    // The committed import stayed whole; the discarded ones left it as it was.
    EXPECT_EQ(committed("SELECT COUNT(*) FROM channels WHERE source_id = 'src'"), 100);
}

TEST_F(RepositoryImportWrites, ABatchThatFailsHalfWayFailsTheCommitInsteadOfLosingRows)
{
    // A trigger refuses one row in the middle of the second batch.
    sql([](SqlConnection& c) {
        c.execScript("CREATE TEMP TRIGGER refuse BEFORE INSERT ON channels WHEN NEW.name = 'Novo 55' "
                     "BEGIN SELECT RAISE(ABORT, 'linha recusada'); END;");
    });
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource()));
    runTask(repository.appendSourceImport(staged, batch(0, 50)));
    EXPECT_THROW(runTask(repository.appendSourceImport(staged, batch(50, 50))), DatabaseError);
    // Nothing of the import is left half-written for a reader, and it cannot go on.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels"), 3);
    EXPECT_THROW(runTask(repository.appendSourceImport(staged, batch(100, 10))), DatabaseError);
    EXPECT_THROW(runTask(repository.commitSourceImport(staged, makeSource())), DatabaseError);
    EXPECT_EQ(namesOf(all({.sourceId = "src"})), (QStringList{"Canal A", "Canal B", "Canal C"}));

    // Discarding ends it; the next import works as usual.
    runTask(repository.discardSourceImport(staged));
    sql([](SqlConnection& c) { c.execScript("DROP TRIGGER refuse;"); });
    const PlaylistImportSession next = runTask(repository.beginSourceImport(makeSource()));
    runTask(repository.appendSourceImport(next, batch(0, 10)));
    runTask(repository.commitSourceImport(next, makeSource()));
    EXPECT_EQ(all({.sourceId = "src"}).size(), 10);
}

// Run only as the child of the test below, which kills it.
TEST(RepositoryKilledImport, DISABLED_ChildImportsUntilKilled)
{
    const QString folder = qEnvironmentVariable("ORVIK_KILLED_IMPORT_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    AppDatabase database(folder);
    PlaylistRepository repository(database);
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource()));
    QList<ChannelItem> items;
    for (int i = 0; i < 500; ++i)
        items.append(makeItem(QStringLiteral("novo%1").arg(i), QStringLiteral("Novo %1").arg(i)));
    runTask(repository.appendSourceImport(staged, items.mid(0, 250)));
    // A favourite toggled mid-import commits the batches so far with it; the later
    // batches stay in the import's open transaction.
    runTask(repository.setFavorite(stored(repository, "Canal A"), true));
    runTask(repository.appendSourceImport(staged, items.mid(250)));
    std::fputs("staged\n", stdout);
    std::fflush(stdout);
    // The parent kills this process now; should it not, end after a minute.
    QThread::sleep(60);
}

TEST(RepositoryKilledImport, KillDuringAnImportLeavesTheLibraryAndNoStagedRowsAfterRestart)
{
    TempDatabase temp;
    {
        PlaylistRepository repository(temp.database());
        runTask(repository.replaceSource(makeSource(), {makeItem("a", "Canal A"), makeItem("b", "Canal B")}));
        runTask(temp.database().close());
    }
    const KilledChild child = killChildOnceStaged("ORVIK_KILLED_IMPORT_FOLDER", temp.folder(),
                                                  "RepositoryKilledImport.DISABLED_ChildImportsUntilKilled");
    ASSERT_TRUE(child.output.contains("staged\n")) << child.output.constData();
    EXPECT_TRUE(child.killed);

    // Restart: the start-up clean-up drops what the import left.
    AppDatabase reopened(temp.folder());
    PlaylistRepository repository(reopened);
    runTask(repository.cleanupStagedImports());
    auto read = [&](const QString& sql) {
        return runTask(reopened.run([sql](SqlConnection& c) { return c.scalar(sql).value_or(Value()); }));
    };
    EXPECT_EQ(read("PRAGMA integrity_check").toString(), "ok");
    EXPECT_EQ(read("SELECT COUNT(*) FROM sources").toInt(), 1);
    EXPECT_EQ(read("SELECT COUNT(*) FROM channels WHERE source_id <> 'src'").toInt(), 0);
    EXPECT_EQ(namesOf(runTask(repository.channels(2025, {.sourceId = "src"}))), (QStringList{"Canal A", "Canal B"}));
    EXPECT_EQ(namesOf(runTask(repository.channels(2025, {.favoritesOnly = true}))), QStringList{"Canal A"});
}

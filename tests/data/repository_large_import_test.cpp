// An import large enough to write its rows with the catalog's indexes set aside
// leaves the same rows and the same schema as one written row by row, nobody
// meanwhile (a reader, another write, a discard, a kill) sees the catalog without its
// indexes, and a reader does not wait for it.
#include "repository_fixtures.h"

#include "data/database/source_indexes.h"
#include "data/repositories/catalog_rows.h"

#include <QThread>
#include <chrono>
#include <future>

using namespace orvik;
using namespace orvik::testing;

namespace {

// Past the size at which an import sets the indexes aside.
constexpr int kLarge = 22000;

// The channels indexes of a library in which `owners` sources have indexes of their
// own: the key's, the three of the favourites and the one of rows without keys over
// the table, the fourteen the small sources share, and seven of each owner's own.
constexpr int indexesOf(int owners)
{
    return 5 + 14 + 7 * owners;
}

QString indexCount(const QString& path)
{
    return rawScalar(path, "SELECT COUNT(*) FROM pragma_index_list('channels')");
}

QList<ChannelItem> catalog(int count, const QString& keyPrefix = QStringLiteral("k"))
{
    QList<ChannelItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Names, groups and series that sort nothing like the playlist's order.
        const int scrambled = int((qint64(i) * 7919) % count);
        if (i % 3 == 0) {
            items.append(makeEpisode(keyPrefix + QString::number(i), QStringLiteral("Série %1").arg(scrambled % 97),
                                     1 + i % 4, 1 + i % 20, QStringLiteral("Séries %1").arg(i % 5)));
        } else {
            ChannelItem item = makeItem(keyPrefix + QString::number(i), QStringLiteral("Título %1").arg(scrambled),
                                        i % 3 == 1 ? ContentKind::movies : ContentKind::live,
                                        QStringLiteral("Grupo %1").arg(scrambled % 13));
            if (item.kind == ContentKind::movies)
                item.year = 1980 + scrambled % 45;
            items.append(item);
        }
    }
    return items;
}

// The same items with " HD" after every name: the same keys, every row changed.
QList<ChannelItem> renamed(QList<ChannelItem> items)
{
    for (ChannelItem& item : items)
        item.name += QStringLiteral(" HD");
    return items;
}

// Items of the other source that sits beside the imported one.
QList<ChannelItem> otherSourceItems(int count)
{
    QList<ChannelItem> items = catalog(count, QStringLiteral("o"));
    for (ChannelItem& item : items)
        item.sourceId = QStringLiteral("outra");
    return items;
}

void importInBatches(PlaylistRepository& repository, const QList<ChannelItem>& items,
                     const PlaylistSource& source = makeSource())
{
    const PlaylistImportSession session = runTask(repository.beginSourceImport(source));
    for (qsizetype start = 0; start < items.size(); start += 1000)
        runTask(repository.appendSourceImport(session, items.mid(start, 1000)));
    runTask(repository.commitSourceImport(session, source));
}

// The channels table's indexes as the schema lists them, in the table's own order.
QStringList channelIndexes(const QString& path)
{
    QStringList out;
    const QStringList names = rawScalar(path, "SELECT group_concat(name, ',') FROM pragma_index_list('channels')")
                                  .split(QLatin1Char(','));
    for (const QString& name : names)
        out.append(name + QLatin1Char('=') +
                   rawScalar(path, QStringLiteral("SELECT COALESCE(sql, 'auto') FROM sqlite_master WHERE name = '%1'")
                                       .arg(name)));
    return out;
}

QString storedRows(const QString& path)
{
    return rawScalar(path, "SELECT group_concat(id || ':' || source_id || ':' || stable_key || ':' || name || ':' || "
                           "group_name || ':' || kind || ':' || COALESCE(year, '') || ':' || series_key || ':' || "
                           "is_favorite, '|') FROM (SELECT * FROM channels ORDER BY id)");
}

struct Case {
    const char* name;
    QList<ChannelItem> before; // the source's items before the import, if any
    QList<ChannelItem> other;  // another source's items beside it
    QList<ChannelItem> items;
};

// Lays down what a case starts from: the other source, and the source's own rows with
// a favourite series that the import must carry over.
void seed(TempDatabase& temp, const Case& c)
{
    PlaylistRepository repository(temp.database());
    if (!c.other.isEmpty())
        runTask(repository.replaceSource(makeSource(QStringLiteral("outra")), c.other));
    if (!c.before.isEmpty()) {
        runTask(repository.replaceSource(makeSource(), c.before));
        runTask(repository.setSeriesFavorite("série 5", true, std::nullopt));
    }
}


// The closed file `actual` holds what `expected` holds: a sound file, the same
// indexes, the same sources (as `sources` reads them), rows and search results.
void expectSameCatalog(TempDatabase& actual, TempDatabase& expected, const char* sources)
{
    EXPECT_EQ(rawScalar(actual.path(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(channelIndexes(actual.path()), channelIndexes(expected.path()));
    EXPECT_EQ(channelIndexes(actual.path()).size(),
              indexesOf(rawScalar(actual.path(), "SELECT COUNT(*) FROM sources WHERE own_indexes = 1").toInt()));
    EXPECT_EQ(rawScalar(actual.path(), sources), rawScalar(expected.path(), sources));
    EXPECT_EQ(storedRows(actual.path()), storedRows(expected.path()));
    EXPECT_EQ(runTask(PlaylistRepository(actual.database()).channelCount({.search = "Título 77"})),
              runTask(PlaylistRepository(expected.database()).channelCount({.search = "Título 77"})));
}
} // namespace

TEST(RepositoryLargeImport, LeavesTheRowsAndSchemaOfARowByRowImport)
{
    const QList<ChannelItem> large = catalog(kLarge);
    QList<ChannelItem> halfNew = large;
    for (qsizetype i = kLarge / 2; i < halfNew.size(); ++i)
        halfNew[i].stableKey += QStringLiteral("n");
    const QList<ChannelItem> besides = otherSourceItems(3000);
    const std::vector<Case> cases{
        {"a new source", {}, {}, large},
        {"every key new in a re-import", catalog(kLarge, QStringLiteral("velho")), {}, large},
        {"every row changed in a re-import", large, {}, renamed(large)},
        {"half the keys new in a re-import", large, besides, halfNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDatabase expected;
        TempDatabase imported;
        for (TempDatabase* temp : {&expected, &imported})
            seed(*temp, c);
        // A whole replacement, itself checked against a row-by-row write below.
        PlaylistRepository whole(expected.database());
        runTask(whole.replaceSource(makeSource(), c.items));
        PlaylistRepository repository(imported.database());
        importInBatches(repository, c.items);
        runTask(imported.database().close());
        runTask(expected.database().close());

        expectSameCatalog(imported, expected, "SELECT COUNT(*) FROM sources");
    }
}

namespace {

// The channels indexes that the import's own open transaction sees.
qint64 indexesInsideTheImport(TempDatabase& temp, const PlaylistImportSession& session)
{
    return runTask(temp.database().runHeld(QStringLiteral("import:") + session.sourceId, [](SqlConnection& c) {
        return c.scalar("SELECT COUNT(*) FROM pragma_index_list('channels')").value_or(Value(0)).toInt();
    }));
}

} // namespace

TEST(RepositoryLargeImport, AReadInTheMiddleIsAnsweredWhileTheImportHoldsTheWriter)
{
    TempDatabase temp;
    PlaylistRepository repository(temp.database());
    runTask(repository.replaceSource(makeSource(QStringLiteral("outra")), otherSourceItems(100)));
    const QList<ChannelItem> items = catalog(kLarge);
    const PlaylistImportSession session = runTask(repository.beginSourceImport(makeSource()));
    // Past the rows at which the import sets the catalog's indexes aside.
    constexpr int kHalfWay = kLarge - 2000;
    for (qsizetype start = 0; start < kHalfWay; start += 1000)
        runTask(repository.appendSourceImport(session, items.mid(start, 1000)));
    ASSERT_EQ(indexesInsideTheImport(temp, session), indexesOf(0)); // the shared ones

    // A job of the import keeps the database thread busy until the reads are answered.
    std::promise<void> answered;
    auto importBusy = temp.database().runHeld(QStringLiteral("import:") + session.sourceId,
                                              [done = answered.get_future().share()](SqlConnection&) {
                                                  return done.wait_for(std::chrono::minutes(2)) ==
                                                         std::future_status::ready;
                                              });
    const QList<PlaylistSource> sources = runTask(repository.sources());
    const qint64 count = runTask(repository.channelCount({}));
    const QList<ChannelItem> page = runTask(repository.channels(2025, {.kind = ContentKind::movies, .limit = 120}));
    answered.set_value();
    EXPECT_TRUE(runTask(std::move(importBusy))) << "the reads waited for the import";

    // They read the library as last committed: the other source alone.
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].id, "outra");
    EXPECT_EQ(count, 100);
    EXPECT_EQ(page.size(), 33);
    // And the import goes on with its indexes still set aside.
    EXPECT_EQ(indexesInsideTheImport(temp, session), indexesOf(0));
    for (qsizetype start = kHalfWay; start < kLarge; start += 1000)
        runTask(repository.appendSourceImport(session, items.mid(start, 1000)));
    runTask(repository.commitSourceImport(session, makeSource()));
    EXPECT_EQ(runTask(repository.channelCount({})), kLarge + 100);
    runTask(temp.database().close());
    EXPECT_EQ(indexCount(temp.path()), QString::number(indexesOf(1)));
    EXPECT_EQ(rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
}

TEST(RepositoryLargeImport, AnotherWriteAndADiscardNeverLeaveAShownSourceWithoutItsIndexes)
{
    const QList<ChannelItem> items = catalog(kLarge);
    {
        SCOPED_TRACE("a write mid-import");
        TempDatabase temp;
        PlaylistRepository repository(temp.database());
        const PlaylistImportSession session = runTask(repository.beginSourceImport(makeSource()));
        for (qsizetype start = 0; start < kLarge - 2000; start += 1000)
            runTask(repository.appendSourceImport(session, items.mid(start, 1000)));
        EXPECT_EQ(indexesInsideTheImport(temp, session), indexesOf(0)); // none of the source's own
        // The write settles the import's rows; the new source's indexes wait for its
        // commit, and its rows are shown with them, never before.
        runTask(repository.setSetting(QStringLiteral("open_last_section"), QStringLiteral("true")));
        EXPECT_EQ(indexCount(temp.path()), QString::number(indexesOf(0)));
        EXPECT_EQ(rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels"), QString::number(kLarge - 2000));
        EXPECT_EQ(runTask(repository.channelCount({})), 0);
        for (qsizetype start = kLarge - 2000; start < kLarge; start += 1000)
            runTask(repository.appendSourceImport(session, items.mid(start, 1000)));
        runTask(repository.commitSourceImport(session, makeSource()));
        runTask(temp.database().close());
        EXPECT_EQ(indexCount(temp.path()), QString::number(indexesOf(1)));
        EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels"), QString::number(kLarge));
        EXPECT_EQ(rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
    }
    {
        SCOPED_TRACE("a discard");
        TempDatabase temp;
        PlaylistRepository repository(temp.database());
        runTask(repository.replaceSource(makeSource(), catalog(100, QStringLiteral("velho"))));
        const PlaylistImportSession session = runTask(repository.beginSourceImport(makeSource()));
        for (qsizetype start = 0; start < kLarge; start += 1000)
            runTask(repository.appendSourceImport(session, items.mid(start, 1000)));
        // The rows go under the staging id: the stored source keeps its indexes.
        EXPECT_EQ(indexesInsideTheImport(temp, session), indexesOf(0));
        runTask(repository.discardSourceImport(session));
        runTask(temp.database().close());
        EXPECT_EQ(indexCount(temp.path()), QString::number(indexesOf(0)));
        EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels"), "100");
        EXPECT_EQ(rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
    }
}

TEST(RepositoryLargeImport, AnImportExpectedToOutgrowTheLibrarySetsTheIndexesAsideFromItsFirstBatch)
{
    const QList<ChannelItem> items = catalog(kLarge);
    const QList<ChannelItem> besides = otherSourceItems(3000);
    // Told nothing of its size, an import keeps the indexes up until it is large.
    {
        TempDatabase temp;
        PlaylistRepository repository(temp.database());
        runTask(repository.replaceSource(makeSource(QStringLiteral("outra")), besides));
        const PlaylistImportSession session = runTask(repository.beginSourceImport(makeSource()));
        runTask(repository.appendSourceImport(session, items.mid(0, 1000)));
        EXPECT_EQ(indexesInsideTheImport(temp, session), indexesOf(1));
        runTask(repository.discardSourceImport(session));
    }
    TempDatabase expected;
    TempDatabase imported;
    for (TempDatabase* temp : {&expected, &imported})
        runTask(PlaylistRepository(temp->database()).replaceSource(makeSource(QStringLiteral("outra")), besides));
    runTask(PlaylistRepository(expected.database()).replaceSource(makeSource(), items));

    PlaylistRepository repository(imported.database());
    const PlaylistImportSession session = runTask(repository.beginSourceImport(makeSource()));
    runTask(repository.appendSourceImport(session, items.mid(0, 1000), kLarge));
    EXPECT_EQ(indexesInsideTheImport(imported, session), indexesOf(0)); // the shared ones
    for (qsizetype start = 1000; start < items.size(); start += 1000)
        runTask(repository.appendSourceImport(session, items.mid(start, 1000), kLarge));
    // The end builds the source's seven indexes one step at a time and tells each step.
    QList<std::pair<int, int>> steps;
    runTask(repository.commitSourceImport(session, makeSource(),
                                          [&steps](int done, int total) { steps.append({done, total}); }));
    QList<std::pair<int, int>> expectedSteps;
    for (int done = 0; done <= 7; ++done)
        expectedSteps.append({done, 7});
    EXPECT_EQ(steps, expectedSteps);
    runTask(imported.database().close());
    runTask(expected.database().close());
    expectSameCatalog(imported, expected, "SELECT COUNT(*) FROM sources");
}

TEST(RepositoryLargeImport, AWriteBetweenTheStepsOfTheEndSettlesItWithEveryIndex)
{
    TempDatabase temp;
    PlaylistRepository repository(temp.database());
    const QList<ChannelItem> items = catalog(kLarge);
    const PlaylistImportSession session = runTask(repository.beginSourceImport(makeSource()));
    for (qsizetype start = 0; start < items.size(); start += 1000)
        runTask(repository.appendSourceImport(session, items.mid(start, 1000)));
    std::optional<QCoro::Task<>> write;
    int steps = 0;
    runTask(repository.commitSourceImport(session, makeSource(), [&](int done, int) {
        ++steps;
        if (done == 3)
            write.emplace(repository.setSetting(QStringLiteral("open_last_section"), QStringLiteral("true")));
    }));
    ASSERT_TRUE(write.has_value());
    runTask(std::move(*write));
    EXPECT_GE(steps, 4);
    EXPECT_EQ(runTask(repository.setting(QStringLiteral("open_last_section"))), QStringLiteral("true"));
    EXPECT_EQ(runTask(repository.channelCount({})), kLarge);
    runTask(temp.database().close());
    EXPECT_EQ(indexCount(temp.path()), QString::number(indexesOf(1)));
    EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM sources WHERE origin_type = 'staging'"), "0");
    EXPECT_EQ(rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
}

namespace {

// A whole replacement as it is written without setting anything aside: the old rows
// out and the new ones in, every index kept up row by row.
void replaceRowByRow(TempDatabase& temp, const PlaylistSource& source, const QList<ChannelItem>& items)
{
    runTask(PlaylistRepository(temp.database()).upsertSourceMetadata(source));
    runTask(temp.database().run([&source, &items](SqlConnection& c) {
        SqlTransaction transaction(c);
        const PlaylistImportSession favorites = catalogRows::favoritesOf(c, source.id);
        sourceIndexes::create(c, source.id);
        c.execute(QStringLiteral("DELETE FROM channels WHERE source_id = ?1"), {source.id});
        catalogRows::insertImportRows(c, items, favorites, std::nullopt);
        sourceIndexes::place(c, source.id);
        transaction.commit();
    }));
}

} // namespace

TEST(RepositoryLargeImport, AWholeReplacementLeavesTheRowsAndSchemaOfARowByRowWrite)
{
    const QList<ChannelItem> large = catalog(kLarge);
    const QList<ChannelItem> besides = otherSourceItems(3000);
    const std::vector<Case> cases{
        {"a new source", {}, {}, large},
        {"over fewer rows of the same keys, beside another source", catalog(5000), besides, large},
        {"every row changed", large, {}, renamed(large)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDatabase expected;
        TempDatabase replaced;
        for (TempDatabase* temp : {&expected, &replaced})
            seed(*temp, c);
        replaceRowByRow(expected, makeSource(), c.items);
        runTask(PlaylistRepository(replaced.database()).replaceSource(makeSource(), c.items));
        runTask(replaced.database().close());
        runTask(expected.database().close());

        expectSameCatalog(replaced, expected, "SELECT group_concat(id || ':' || name, '|') FROM sources");
    }
}

TEST(RepositoryLargeImport, AWholeReplacementThatFailsHalfWayLeavesTheIndexesAndTheOldRows)
{
    TempDatabase temp;
    PlaylistRepository repository(temp.database());
    runTask(repository.replaceSource(makeSource(), catalog(100, QStringLiteral("velho"))));
    // A row late in the playlist fails, long after the indexes went aside.
    runTask(temp.database().run([](SqlConnection& c) {
        c.execScript(QStringLiteral("CREATE TEMP TRIGGER fail_late BEFORE INSERT ON main.channels "
                                    "WHEN NEW.stable_key = 'k21000' BEGIN SELECT RAISE(ABORT, 'falha'); END"));
    }));
    const QList<ChannelItem> items = catalog(kLarge);
    EXPECT_THROW(runTask(repository.replaceSource(makeSource(), items)), DatabaseError);
    EXPECT_EQ(indexCount(temp.path()), QString::number(indexesOf(0)));
    EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels WHERE stable_key LIKE 'velho%'"), "100");
    EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels"), "100");

    // Nothing of the failed replacement is left to trip the next one.
    runTask(temp.database().run(
        [](SqlConnection& c) { c.execScript(QStringLiteral("DROP TRIGGER temp.fail_late")); }));
    runTask(repository.replaceSource(makeSource(), items));
    runTask(temp.database().close());
    EXPECT_EQ(rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(indexCount(temp.path()), QString::number(indexesOf(1)));
    EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels"), QString::number(kLarge));
}

// Run only as the child of the test below, which kills it.
TEST(RepositoryLargeImport, DISABLED_ChildImportsUntilKilled)
{
    const QString folder = qEnvironmentVariable("ORVIK_KILLED_LARGE_IMPORT_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    AppDatabase database(folder);
    PlaylistRepository repository(database);
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource()));
    const QList<ChannelItem> items = catalog(kLarge);
    for (qsizetype start = 0; start < kLarge; start += 1000)
        runTask(repository.appendSourceImport(staged, items.mid(start, 1000)));
    const auto killedHere = [] {
        std::fputs("staged\n", stdout);
        std::fflush(stdout);
        // The parent kills this process now; should it not, end after a minute.
        QThread::sleep(60);
    };
    if (qEnvironmentVariable("ORVIK_KILLED_LARGE_IMPORT_WHEN") != QStringLiteral("end")) {
        killedHere();
        return;
    }
    // Killed at the end, with some of the indexes built again.
    runTask(repository.commitSourceImport(staged, makeSource(), [&](int done, int) {
        if (done == 2)
            killedHere();
    }));
}

// Run only as the child of the test below, which kills it.
TEST(RepositoryLargeImport, DISABLED_ChildImportsASecondListUntilKilled)
{
    const QString folder = qEnvironmentVariable("ORVIK_KILLED_SECOND_LIST_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    AppDatabase database(folder);
    PlaylistRepository repository(database);
    const PlaylistSource second = makeSource(QStringLiteral("segunda"));
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(second));
    // Past two of the points at which a large import commits what it wrote so far.
    const QList<ChannelItem> items = catalog(110000, QStringLiteral("s"));
    for (qsizetype start = 0; start < items.size(); start += 1000)
        runTask(repository.appendSourceImport(staged, items.mid(start, 1000), items.size()));
    const auto killedHere = [] {
        std::fputs("staged\n", stdout);
        std::fflush(stdout);
        QThread::sleep(60);
    };
    if (qEnvironmentVariable("ORVIK_KILLED_SECOND_LIST_WHEN") != QStringLiteral("end")) {
        killedHere();
        return;
    }
    // Killed with some of the new source's indexes built and committed.
    runTask(repository.commitSourceImport(staged, second, [&](int done, int) {
        if (done == 3)
            killedHere();
    }));
}

// A second large list goes into the library in pieces, each committed; killed in the
// middle of its rows or of its indexes, the next start leaves the library as it was.
TEST(RepositoryLargeImport, KillDuringASecondLargeListLeavesTheLibraryAsItWas)
{
    for (const char* when : {"writes", "end"}) {
        SCOPED_TRACE(when);
        TempDatabase temp;
        {
            PlaylistRepository repository(temp.database());
            runTask(repository.replaceSource(makeSource(), catalog(kLarge)));
            runTask(temp.database().close());
        }
        const QString before = storedRows(temp.path());
        qputenv("ORVIK_KILLED_SECOND_LIST_WHEN", when);
        const KilledChild child = killChildOnceStaged("ORVIK_KILLED_SECOND_LIST_FOLDER", temp.folder(),
                                                      "RepositoryLargeImport.DISABLED_ChildImportsASecondListUntilKilled");
        qunsetenv("ORVIK_KILLED_SECOND_LIST_WHEN");
        ASSERT_TRUE(child.output.contains("staged\n")) << child.output.constData();
        EXPECT_TRUE(child.killed);
        // What the import committed before the kill is there, hidden, until the start.
        EXPECT_GT(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels WHERE source_id = 'segunda'").toInt(), 0);

        PlaylistRepository repository(temp.database());
        runTask(repository.cleanupStagedImports());
        runTask(temp.database().close());
        EXPECT_EQ(rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(storedRows(temp.path()), before);
        EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM sources"), "1");
        EXPECT_EQ(indexCount(temp.path()), QString::number(indexesOf(1)));
    }
}

TEST(RepositoryLargeImport, KillWhileTheIndexesAreAsideLeavesThemAndTheOldRows)
{
    for (const char* when : {"writes", "end"}) {
        SCOPED_TRACE(when);
        TempDatabase temp;
        {
            PlaylistRepository repository(temp.database());
            runTask(repository.replaceSource(makeSource(), catalog(100, QStringLiteral("velho"))));
            runTask(temp.database().close());
        }
        qputenv("ORVIK_KILLED_LARGE_IMPORT_WHEN", when);
        const KilledChild child = killChildOnceStaged("ORVIK_KILLED_LARGE_IMPORT_FOLDER", temp.folder(),
                                                      "RepositoryLargeImport.DISABLED_ChildImportsUntilKilled");
        qunsetenv("ORVIK_KILLED_LARGE_IMPORT_WHEN");
        ASSERT_TRUE(child.output.contains("staged\n")) << child.output.constData();

        PlaylistRepository repository(temp.database());
        runTask(repository.cleanupStagedImports());
        runTask(temp.database().close());
        EXPECT_EQ(rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(indexCount(temp.path()), QString::number(indexesOf(0)));
        EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels"), "100");
        EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM sources"), "1");
    }
}

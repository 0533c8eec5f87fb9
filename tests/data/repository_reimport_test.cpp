// A staged re-import of a stored source leaves the library a whole replacement with
// the same items leaves, whichever way its commit writes the rows, and readers see
// the old rows meanwhile.
#include "repository_fixtures.h"

#include <QThread>

using namespace orvik;
using namespace orvik::testing;

namespace {

// Every stored column of the source's rows but the id, in the order of the ids.
QStringList storedRows(TempDatabase& temp, const QString& sourceId = QStringLiteral("src"))
{
    const QList<ValueMap> rows = runTask(temp.database().run([sourceId](SqlConnection& c) {
        return c.query(QStringLiteral("SELECT stable_key, name, group_name, stream_url, kind, logo_url, tvg_id, "
                                      "description, genre, year, rating, backdrop_url, duration, season, episode, "
                                      "series_title, series_key, is_favorite FROM channels WHERE source_id = ?1 "
                                      "ORDER BY id"),
                       {sourceId});
    }));
    QStringList out;
    for (const ValueMap& row : rows) {
        QStringList values;
        for (const auto& [column, value] : row)
            values.append(column + QLatin1Char('=') + value.toString());
        out.append(values.join(QLatin1Char('|')));
    }
    return out;
}

// Gives count channels with the keys k0, k1 and so on, followed by two episodes of one series, so
// numbered(20) holds 22 items. The suffix goes on the channel names alone; keys and episodes stay
// the same, so a list with a suffix still matches the stored rows by key.
QList<ChannelItem> numbered(int count, const QString& suffix = QString())
{
    QList<ChannelItem> items;
    for (int i = 0; i < count; ++i)
        items.append(makeItem(QStringLiteral("k%1").arg(i), QStringLiteral("Canal %1").arg(i) + suffix));
    items.append(makeEpisode("e1", "Dark", 1, 1));
    items.append(makeEpisode("e2", "Dark", 1, 2));
    return items;
}

struct Case {
    const char* name;
    QList<ChannelItem> items;
};

} // namespace

// Runs each case in two databases seeded alike: one takes the new list through replaceSource, the
// other through begin, append and commit. The first is the reference, so no case needs its
// resulting rows written out by hand.
TEST(RepositoryReimport, LeavesWhatAWholeReplacementLeaves)
{
    const QList<ChannelItem> old = numbered(20);
    QList<ChannelItem> oneChanged = old;
    oneChanged[3].streamUrl += "?novo";
    QList<ChannelItem> vanished = old;
    vanished.removeAt(5);
    // Only k2 and k7 trade places and no value changes, so this case rests on the row order that
    // storedRows keeps through ORDER BY id.
    QList<ChannelItem> swapped = old;
    swapped.swapItemsAt(2, 7);
    // The key k9 stands at index 9 and again at index 22 under another name. With batches of 8
    // these fall in the second and the third batch, so the duplicate is met across two appends and
    // not inside one.
    QList<ChannelItem> twice = old;
    twice[9].name = "Repetido";
    twice.append(twice[9]);
    twice.last().name = "Repetido depois";
    QList<ChannelItem> appended = old;
    appended.append(makeItem("novo", "Novo no fim"));
    QList<ChannelItem> inserted = old;
    inserted.insert(4, makeItem("novo", "Novo no meio"));
    QList<ChannelItem> shorter = old.mid(0, 6);
    const std::vector<Case> cases{
        {"nothing changed", old},
        {"one row changed", oneChanged},
        {"one key vanished", vanished},
        {"two rows swapped", swapped},
        {"a key twice", twice},
        {"a new key at the end", appended},
        {"a new key in the middle", inserted},
        {"most keys vanished", shorter},
        {"every row changed", numbered(20, " HD")},
        {"nothing left", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDatabase expected;
        TempDatabase staged;
        for (TempDatabase* temp : {&expected, &staged}) {
            PlaylistRepository repository(temp->database());
            runTask(repository.replaceSource(makeSource(), old));
            // Favourites to carry over: one channel by key, one series by name.
            runTask(repository.setFavorite(runTask(repository.channels(2025, {.search = "Canal 9"})).value(0), true));
            runTask(repository.setSeriesFavorite("dark", true, std::nullopt));
        }
        PlaylistRepository whole(expected.database());
        runTask(whole.replaceSource(makeSource(), c.items));

        PlaylistRepository repository(staged.database());
        const PlaylistImportSession session = runTask(repository.beginSourceImport(makeSource()));
        // The 22 items of the old list would go in as batches of 8, 8 and 6. For the empty list
        // the loop does not run, so the commit follows the begin directly and has to leave the
        // source without rows.
        for (qsizetype start = 0; start < c.items.size(); start += 8)
            runTask(repository.appendSourceImport(session, c.items.mid(start, 8)));
        runTask(repository.commitSourceImport(session, makeSource()));

        EXPECT_EQ(storedRows(staged), storedRows(expected));
        // storedRows looks at the source src alone. Counting the whole table also finds rows left
        // behind under a staging id, and the next line does the same for the sources table.
        EXPECT_EQ(rawScalar(staged.path(), "SELECT COUNT(*) FROM channels"), QString::number(storedRows(expected).size()));
        EXPECT_EQ(rawScalar(staged.path(), "SELECT COUNT(*) FROM sources"), "1");
    }
}

TEST(RepositoryReimport, ReadersSeeTheOldRowsUntilTheCommit)
{
    TempDatabase temp;
    PlaylistRepository repository(temp.database());
    const QList<ChannelItem> old = numbered(30);
    runTask(repository.replaceSource(makeSource(), old));
    QList<ChannelItem> next = old;
    // The renamed item is in the first batch, so if staged rows were visible before the commit,
    // the search below would already find it.
    next[0].name = "Renomeado";

    const PlaylistImportSession session = runTask(repository.beginSourceImport(makeSource()));
    runTask(repository.appendSourceImport(session, next.mid(0, 10)));
    // The acknowledged batch waits in the import's open transaction.
    EXPECT_EQ(runTask(repository.channelCount({})), old.size());
    EXPECT_EQ(runTask(repository.channelCount({.sourceId = "src"})), old.size());
    EXPECT_EQ(runTask(repository.channels(2025, {.sourceId = "src", .search = "Renomeado"})).size(), 0);
    runTask(repository.appendSourceImport(session, next.mid(10)));
    runTask(repository.commitSourceImport(session, makeSource()));
    EXPECT_EQ(runTask(repository.channelCount({})), old.size());
    EXPECT_EQ(namesOf(runTask(repository.channels(2025, {.sourceId = "src", .search = "Renomeado"}))),
              QStringList{"Renomeado"});
}

TEST(RepositoryReimport, DiscardLeavesTheSourceAsItWas)
{
    TempDatabase temp;
    PlaylistRepository repository(temp.database());
    const QList<ChannelItem> old = numbered(12);
    runTask(repository.replaceSource(makeSource(), old));
    const QStringList before = storedRows(temp);
    const PlaylistImportSession session = runTask(repository.beginSourceImport(makeSource()));
    // The batch uses the keys of the stored rows with new names, so a discard that let its channel
    // rows replace the old ones would change what storedRows returns.
    runTask(repository.appendSourceImport(session, numbered(12, " novo")));
    runTask(repository.discardSourceImport(session));
    EXPECT_EQ(storedRows(temp), before);
    EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels"), QString::number(before.size()));
    // And the next import of it works.
    const PlaylistImportSession next = runTask(repository.beginSourceImport(makeSource()));
    runTask(repository.appendSourceImport(next, old.mid(0, 3)));
    runTask(repository.commitSourceImport(next, makeSource()));
    EXPECT_EQ(storedRows(temp).size(), 3);
}

// Run only as the child of the test below, which kills it.
TEST(RepositoryReimport, DISABLED_ChildReimportsUntilKilled)
{
    // The parent hands over its database folder through this variable. Without it, as when
    // disabled tests are run by hand, the assertion ends the test before a database is opened.
    const QString folder = qEnvironmentVariable("ORVIK_KILLED_REIMPORT_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    AppDatabase database(folder);
    PlaylistRepository repository(database);
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource()));
    runTask(repository.appendSourceImport(staged, numbered(40, " novo")));
    std::fputs("staged\n", stdout);
    // Output to a pipe is buffered and a killed process does not flush it, so without this call
    // the line could be lost and the parent would not find it.
    std::fflush(stdout);
    // The parent kills this process now; should it not, end after a minute.
    QThread::sleep(60);
}

TEST(RepositoryReimport, KillDuringAReimportLeavesTheOldRowsAndNothingStaged)
{
    TempDatabase temp;
    QStringList before;
    {
        PlaylistRepository repository(temp.database());
        runTask(repository.replaceSource(makeSource(), numbered(40)));
        before = storedRows(temp);
        // The child opens the same folder from another process, so this one closes its database
        // first. It is used again once the child has ended.
        runTask(temp.database().close());
    }
    const KilledChild child = killChildOnceStaged("ORVIK_KILLED_REIMPORT_FOLDER", temp.folder(),
                                                  "RepositoryReimport.DISABLED_ChildReimportsUntilKilled");
    // Both conditions must hold for the rest to mean anything: the child had appended its batch,
    // and it was ended by the kill and not on its own.
    ASSERT_TRUE(child.output.contains("staged\n")) << child.output.constData();
    ASSERT_TRUE(child.killed);

    PlaylistRepository repository(temp.database());
    // The clean-up runs before the checks, so they describe the library as it stands afterwards:
    // 42 old rows, one source and an intact file.
    runTask(repository.cleanupStagedImports());
    EXPECT_EQ(rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(storedRows(temp), before);
    EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels"), QString::number(before.size()));
    EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM sources"), "1");
}

/*
 * Checks how sources and their channels are written and read back: staged imports, whole
 * replacement, deletion, the source list with its counts, and settings. A staged import starts
 * with begin, whose session is passed to the appends and then to either commit or discard. A new
 * source is staged under its final id and a stored one under a staging id, and readers get the new
 * rows only after the commit. Favourites are carried from the old rows to the new ones by key or
 * by series.
 */
#include "data/database/database_error.h"
#include "repository_fixtures.h"

using namespace orvik;
using namespace orvik::testing;

namespace {

class RepositorySources : public RepositoryTest {};

} // namespace

TEST_F(RepositorySources, NewSourceImportIsStagedUnderItsOwnIdAndHiddenUntilCommit)
{
    const PlaylistSource source = makeSource("manual:1");
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(source));
    EXPECT_TRUE(staged.isNew);
    EXPECT_EQ(staged.sourceId, "manual:1");
    // The item names another source, yet the count below finds its row under manual:1: the session
    // decides the source id, not the item.
    runTask(repository.appendSourceImport(staged, {makeItem("a", "Canal A", ContentKind::live, "G", "other")}));
    EXPECT_TRUE(runTask(repository.sources()).isEmpty());
    // Readers see nothing of it before the commit; the staged row carries the final id.
    EXPECT_TRUE(all().isEmpty());
    // This counts in the table itself, so it finds the staged row that the repository's own reads
    // leave out.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels WHERE source_id = 'manual:1'"), 1);

    runTask(repository.commitSourceImport(staged, source));
    const auto sources = runTask(repository.sources());
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].originType, "file");
    EXPECT_EQ(sources[0].channelCount, 1);

    const PlaylistImportSession discarded = runTask(repository.beginSourceImport(makeSource("manual:2")));
    runTask(repository.appendSourceImport(discarded, {makeItem("b", "Canal B")}));
    runTask(repository.discardSourceImport(discarded));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources"), 1);
}

TEST_F(RepositorySources, ReimportCarriesFavouritesAndKeepsTheGuide)
{
    ChannelItem live = makeItem("live-1", "Canal Um");
    ChannelItem moved = makeItem("live-2", "Canal Dois");
    ChannelItem dark = makeEpisode("d1", "Dark", 1, 1);
    store({live, moved, dark, makeEpisode("x1", "Outra", 1, 1)});
    runTask(repository.setFavorite(all({.search = "Canal Um"})[0], true));
    runTask(repository.setFavorite(all({.search = "Canal Dois"})[0], true));
    runTask(repository.setFavorite(all({.search = "Dark d1"})[0], true));
    EpgProgram program;
    program.channelId = "canal um";
    program.title = "Jornal";
    program.startsAt = Instant::fromMillis(0);
    program.endsAt = Instant::fromMillis(1000);
    runTask(repository.replaceGuide("src", {program}, Instant::now(), std::nullopt));

    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource()));
    EXPECT_FALSE(staged.isNew);
    // A stored source is staged under an id of its own, so old and new rows can stand side by side
    // until the commit: 4 old and 6 new make the 10 counted below.
    EXPECT_TRUE(staged.sourceId.startsWith("__import__:src:"));
    EXPECT_EQ(staged.favoriteSeriesKeys, QSet<QString>{"dark"});
    // These items meet the old favourites in different ways. darkUpper has a new key, but its
    // series matches without regard to case, so it becomes a favourite. renamed has the name of a
    // favourite channel but a new key, so it does not. live keeps its key and stays one.
    ChannelItem darkUpper = makeEpisode("d2", "DARK", 1, 2);
    ChannelItem renamed = makeItem("live-2b", "Canal Dois");
    ChannelItem flagged = makeItem("new", "Novo"); // arrives flagged, but was no favourite
    flagged.isFavorite = true;
    runTask(repository.appendSourceImport(staged, {live, renamed, dark, darkUpper, flagged,
                                                   makeEpisode("x1", "Outra", 1, 1)}));
    // Until the commit the old rows and the staged rows both exist.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels"), 10);
    runTask(repository.commitSourceImport(staged, makeSource()));

    QStringList favourites;
    for (const ChannelItem& item : all({.favoritesOnly = true}))
        favourites.append(item.stableKey);
    favourites.sort();
    EXPECT_EQ(favourites, (QStringList{"d1", "d2", "live-1"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels"), 6);
    // The same 6 as in the whole table: the staged rows now carry the id src and none is left
    // under the staging id.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels WHERE source_id = 'src'"), 6);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sources"), 1);
    // The guide is stored by source id and is not part of the import, so replacing the channels
    // must not take it along.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs WHERE source_id = 'src'"), 1);
}

// Runs once without and once with a stored source, since a lost staging row must lead to the same
// error in both, and must neither bring in the new rows nor touch the old ones.
TEST_F(RepositorySources, CommitWithoutItsStagingRowFailsAndChangesNothing)
{
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        orvik::testing::TempDatabase fresh;
        PlaylistRepository repo(fresh.database());
        if (existing)
            runTask(repo.replaceSource(makeSource(), {makeItem("a", "Antigo")}));
        const PlaylistImportSession first = runTask(repo.beginSourceImport(makeSource()));
        runTask(repo.appendSourceImport(first, {makeItem("b", "Novo")}));
        // A second import's clean-up removes the first one's staging row and rows.
        const PlaylistImportSession second = runTask(repo.beginSourceImport(makeSource("other")));
        // The message is checked as well as the type, hence the catch instead of EXPECT_THROW.
        // ADD_FAILURE reports a commit that returns normally, which would otherwise pass
        // unnoticed.
        try {
            runTask(repo.commitSourceImport(first, makeSource()));
            ADD_FAILURE() << "commit succeeded";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.message(), "A importação temporária não foi encontrada.");
        }
        const auto names = namesOf(runTask(repo.channels(2025, {.sourceId = "src"})));
        EXPECT_EQ(names, existing ? QStringList{"Antigo"} : QStringList{});
        // And an append to it fails on the missing source.
        EXPECT_THROW(runTask(repo.appendSourceImport(first, {makeItem("c", "Outro")})), DatabaseError);
        runTask(repo.discardSourceImport(second));
    }
}

TEST_F(RepositorySources, DuplicateStableKeyKeepsTheLaterItem)
{
    // The rule is checked on two ways in: the source src takes its pair through a staged import,
    // the source b through store. In both, the two items arrive in one list.
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource()));
    runTask(repository.appendSourceImport(staged, {makeItem("same", "Primeiro"), makeItem("same", "Segundo")}));
    runTask(repository.commitSourceImport(staged, makeSource()));
    store({makeItem("k", "Um", ContentKind::live, "G", "b"), makeItem("k", "Dois", ContentKind::live, "G", "b")},
          makeSource("b"));
    EXPECT_EQ(namesOf(all({.sourceId = "src"})), QStringList{"Segundo"});
    EXPECT_EQ(namesOf(all({.sourceId = "b"})), QStringList{"Dois"});
}

TEST_F(RepositorySources, DuplicateInALaterBatchReplacesTheRowWithANewId)
{
    const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource()));
    runTask(repository.appendSourceImport(staged, {makeItem("same", "Primeiro"), makeItem("other", "Outro")}));
    runTask(repository.appendSourceImport(staged, {makeItem("same", "Segundo")}));
    runTask(repository.commitSourceImport(staged, makeSource()));
    // Playlist order follows the row ids. Had the second item updated the first row in place,
    // Segundo would come first; it comes last because its row was replaced by one with a new id.
    EXPECT_EQ(namesOf(all({.mode = CatalogSortMode::playlistOrder})), (QStringList{"Outro", "Segundo"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels WHERE stable_key = 'same'"), 1);
}

TEST_F(RepositorySources, ReplaceSourceCarriesFavouritesAndDeleteCascades)
{
    store({makeItem("a", "A"), makeEpisode("e1", "Lost", 1, 1)});
    runTask(repository.setSeriesFavorite("lost", true, std::nullopt));
    // The new list has another key and the title in capitals, so the favourite can only be carried
    // over through the series.
    store({makeItem("a", "A"), makeEpisode("e2", "LOST", 1, 2)});
    EXPECT_EQ(namesOf(all({.favoritesOnly = true})), QStringList{"LOST e2"});
    runTask(repository.setRemoteFavorite(makeItem("r", "Remoto"), true));
    runTask(repository.deleteSource("src"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels"), 0);
    // A remote favourite is kept in catalog_favorites and not among the source's channels, so it
    // outlives the source.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM catalog_favorites"), 1);
}

TEST_F(RepositorySources, SourcesListAndMetadata)
{
    EXPECT_TRUE(runTask(repository.sources()).isEmpty());
    PlaylistSource older = makeSource("a", "Antiga");
    PlaylistSource newer = makeSource("b", "Nova");
    newer.updatedAt = older.updatedAt.plusSeconds(60);
    runTask(repository.upsertSourceMetadata(older));
    runTask(repository.upsertSourceMetadata(newer));
    // The new name is stored under the same id, so the list still has two entries. updatedAt stays
    // as it was, which keeps this source second, behind b with its 60 seconds more.
    older.name = "Renomeada";
    older.epgUrl = "http://guia.test/epg.xml";
    runTask(repository.upsertSourceMetadata(older));
    const auto sources = runTask(repository.sources());
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0].id, "b");
    EXPECT_EQ(sources[1].name, "Renomeada");
    EXPECT_EQ(sources[1].epgUrl, std::optional<QString>("http://guia.test/epg.xml"));
    EXPECT_EQ(sources[1].channelCount, 0);
}

TEST_F(RepositorySources, Settings)
{
    EXPECT_EQ(runTask(repository.setting("missing")), std::nullopt);
    // Clearing a key that was not set before has to pass without an error.
    runTask(repository.setSetting("missing", std::nullopt));
    runTask(repository.setSelectedSourceId(QString("src")));
    runTask(repository.setSelectedSourceId(QString("other")));
    EXPECT_EQ(runTask(repository.selectedSourceId()), std::optional<QString>("other"));
    runTask(repository.setSelectedSourceId(std::nullopt));
    EXPECT_EQ(runTask(repository.selectedSourceId()), std::nullopt);
    // Values are bound, so quotes in keys or values are plain text.
    runTask(repository.setSetting("k'); DROP TABLE sources; --", QString("v'")));
    EXPECT_EQ(runTask(repository.setting("k'); DROP TABLE sources; --")), std::optional<QString>("v'"));
}

// The sources list keeps each source's count from the writes that changed its rows
// and from its own reads: every way a source's rows change, one after another, and a
// file changed while it was closed, which is counted again once reopened.
TEST_F(RepositorySources, TheListsCountsFollowEveryChangeOfTheSourcesRows)
{
    const auto counts = [this] {
        QStringList figures;
        for (const PlaylistSource& source : runTask(repository.sources()))
            figures << source.id + u'=' + QString::number(source.channelCount);
        // Sorted here because the list's own order follows updatedAt, while these steps are about
        // the counts alone.
        figures.sort();
        return figures;
    };
    const auto items = [](int count, const QString& sourceId, const QString& prefix = QStringLiteral("k")) {
        QList<ChannelItem> list;
        for (int i = 0; i < count; ++i)
            list.append(makeItem(prefix + QString::number(i), QStringLiteral("Canal %1").arg(i), ContentKind::live,
                                 QStringLiteral("G"), sourceId));
        return list;
    };
    const auto import = [this](const QString& id, const QList<ChannelItem>& list) {
        const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource(id)));
        runTask(repository.appendSourceImport(staged, list));
        runTask(repository.commitSourceImport(staged, makeSource(id)));
    };
    // The steps run in order on one database and build on each other, so each expected list
    // includes the earlier changes. A step added or moved alters what the later ones must expect:
    // the deletion, for example, needs nova to have been imported.
    const struct {
        const char* change;
        std::function<void()> run;
        QStringList expected;
    } steps[] = {
        {"a replacement", [&] { store(items(3, "src")); }, {"src=3"}},
        {"nothing", [] {}, {"src=3"}},
        {"a re-import with fewer rows", [&] { import("src", items(2, "src")); }, {"src=2"}},
        {"a re-import with new keys", [&] { import("src", items(4, "src", "n")); }, {"src=4"}},
        {"a new source", [&] { import("nova", items(5, "nova")); }, {"nova=5", "src=4"}},
        {"an import discarded",
         [&] {
             const PlaylistImportSession staged = runTask(repository.beginSourceImport(makeSource("src")));
             runTask(repository.appendSourceImport(staged, items(1, "src", "x")));
             runTask(repository.discardSourceImport(staged));
         },
         {"nova=5", "src=4"}},
        {"a deletion", [&] { runTask(repository.deleteSource("nova")); }, {"src=4"}},
        {"a replacement after it", [&] { store(items(6, "nova"), makeSource("nova")); }, {"nova=6", "src=4"}},
        {"rows deleted while the file was closed",
         [&] {
             // The file is edited without the repository, so the database is closed first. Of the
             // 6 rows of nova only k0 stays, and the next read must show 1 and not a kept 6.
             runTask(temp.database().close());
             writeRawSql(temp.path(), "DELETE FROM channels WHERE source_id = 'nova' AND stable_key <> 'k0'");
         },
         {"nova=1", "src=4"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.run();
        EXPECT_EQ(counts(), step.expected);
        EXPECT_EQ(counts(), step.expected); // read again, from what the first read kept
    }
}

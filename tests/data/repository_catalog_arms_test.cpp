// Reads over the whole library go one source at a time and join the sources' answers;
// what they give must be what one source holding every row gives.
#include "repository_fixtures.h"

#include <memory>

using namespace orvik;
using namespace orvik::testing;

namespace {

constexpr int kYear = 2025;

ChannelItem item(const QString& key, const QString& name, ContentKind kind, const QString& group,
                 std::optional<qint64> year = std::nullopt)
{
    ChannelItem made = makeItem(key, name, kind, group);
    made.year = year;
    return made;
}

ChannelItem episode(const QString& key, const QString& series, qint64 season, qint64 number, const QString& group,
                    std::optional<qint64> year = std::nullopt)
{
    ChannelItem made = makeEpisode(key, series, season, number, group);
    made.year = year;
    return made;
}

// Three sources' rows: names and sort keys shared across sources, groups differing
// in ASCII case, the same series in two sources under keys differing in ASCII case
// ('Dark', 'DARK'), or beyond it ('ÉPICO', 'épico': two folders of one sort key).
const QList<QList<ChannelItem>>& sourceRows()
{
    static const QList<QList<ChannelItem>> rows{
        {item("a1", "Canal 5", ContentKind::live, "Abertos"), item("a2", "Ágora", ContentKind::live, "Notícias"),
         item("a3", "canal 10", ContentKind::live, "Esportes"), item("a4", "Zebra", ContentKind::live, "Abertos"),
         item("a5", "Ética", ContentKind::movies, "Filmes", 2025), item("a6", "Antigo", ContentKind::movies, "Filmes", 1999),
         item("a7", "Bravo", ContentKind::movies, "Drama", 2024), item("a8", "Delta", ContentKind::movies, "Filmes"),
         episode("a9", "Dark", 1, 1, "Séries", 2017), episode("a10", "Dark", 1, 2, "Séries"),
         episode("a11", "ÉPICO", 1, 1, "Aventura"), episode("a12", "Lost", 1, 1, "Séries", 2004),
         item("a13", "Canal 5", ContentKind::live, "Notícias"), item("a14", "Sem grupo", ContentKind::live, "")},
        {item("b1", "canal 5", ContentKind::live, "Abertos"), item("b2", "Amor", ContentKind::live, "esportes"),
         item("b3", "Canal 2", ContentKind::live, "Notícias"), item("b4", "Eco", ContentKind::movies, "Filmes", 2025),
         item("b5", "Charlie", ContentKind::movies, "Drama", 2024), item("b6", "Foxtrot", ContentKind::movies, "Filmes", 2010),
         item("b7", "ação", ContentKind::movies, "Filmes"), episode("b8", "DARK", 2, 1, "Séries", 2019),
         episode("b9", "Lost", 2, 1, "Drama"), episode("b10", "Zeta", 1, 1, "Séries", 2025),
         item("b11", "Bravo", ContentKind::movies, "Drama", 2024)},
        {item("c1", "Ágora", ContentKind::live, "Abertos"), item("c2", "Óculos", ContentKind::live, "Notícias"),
         item("c3", "10 Coisas", ContentKind::movies, "Filmes", 2024), item("c4", "amor", ContentKind::movies, "Drama"),
         episode("c5", "épico", 1, 1, "Aventura", 2020), episode("c6", "Lost", 3, 1, "Séries"),
         episode("c7", "Alfa", 1, 1, "Aventura"), item("c8", "Canal 2", ContentKind::live, "esportes")},
    };
    return rows;
}

// The rows flagged favourite in every library, by stable key.
const QStringList kFavorites{"a2", "a13", "b3", "c1", "a5", "b5", "b8", "c6", "a11"};

// A library in a file of its own: the rows of the given sources stored as those
// sources, or all of them, in the same order, in one.
struct Library {
    TempDatabase temp;
    PlaylistRepository repository{temp.database()};

    Library(const QList<int>& sources, bool asOne)
    {
        QList<ChannelItem> whole;
        for (int s : sources) {
            const QString id = QStringLiteral("s%1").arg(s);
            QList<ChannelItem> rows = sourceRows()[s];
            for (ChannelItem& row : rows)
                row.sourceId = asOne ? QStringLiteral("one") : id;
            if (asOne)
                whole += rows;
            else
                runTask(repository.replaceSource(makeSource(id, id), rows));
        }
        if (asOne)
            runTask(repository.replaceSource(makeSource("one", "one"), whole));
        runTask(temp.database().run([](SqlConnection& c) {
            QStringList marks;
            ValueList keys;
            for (const QString& key : kFavorites) {
                marks.append("?");
                keys.append(key);
            }
            return c.execute("UPDATE channels SET is_favorite = 1 WHERE stable_key IN (" + marks.join(',') + ")", keys);
        }));
    }

    QStringList keys(const CatalogItemQuery& query)
    {
        QStringList keys;
        for (const ChannelItem& read : runTask(repository.channels(kYear, query)))
            keys.append(read.stableKey + (read.isFavorite ? "*" : ""));
        return keys;
    }
    // Every page of `size`, read one after the other.
    QStringList pagedKeys(CatalogItemQuery query, int size)
    {
        QStringList keys;
        query.limit = size;
        for (query.offset = 0;; query.offset += size) {
            const QStringList page = this->keys(query);
            keys += page;
            if (page.size() < size)
                return keys;
        }
    }
    // Folders compared ignoring the ASCII case of their titles, which episodes of one
    // folder may spell either way.
    QStringList folders(const SeriesFolderQuery& query)
    {
        QStringList listed;
        for (const SeriesCollection& folder : runTask(repository.seriesCollections(query)))
            listed.append(QStringLiteral("%1 %2/%3 %4 %5 %6 %7")
                              .arg(folder.title.toLower(), folder.groupName)
                              .arg(folder.episodeCount)
                              .arg(folder.seasonCount)
                              .arg(folder.year ? QString::number(*folder.year) : "-")
                              .arg(folder.isFavorite ? "*" : "")
                              .arg(folder.logoUrl.value_or("")));
        return listed;
    }
    QStringList episodes(const QString& series)
    {
        QStringList keys;
        for (const ChannelItem& read : runTask(repository.seriesEpisodes(series, std::nullopt)))
            keys.append(read.stableKey);
        return keys;
    }
};

const ContentKind kKinds[] = {ContentKind::live, ContentKind::movies, ContentKind::series};
const CatalogSortMode kModes[] = {CatalogSortMode::alphabeticalAscending, CatalogSortMode::alphabeticalDescending,
                                  CatalogSortMode::playlistOrder, CatalogSortMode::newestFirst,
                                  CatalogSortMode::recentMoviesThenAlphabetical};

class CatalogOverSources : public ::testing::TestWithParam<QList<int>> {};

} // namespace

// With two and three sources and none selected, pages in every order (also cut
// across page ends), counts, group counts, searches, favourites and series folders
// are those of one source holding the same rows in the same order.
TEST_P(CatalogOverSources, ReadsOverSeveralSourcesAreThoseOfOneSourceWithTheirRows)
{
    Library spread(GetParam(), false);
    Library one(GetParam(), true);
    ASSERT_EQ(runTask(spread.repository.sources()).size(), GetParam().size());

    const QString searches[] = {"", "canal", "not", "ÁGORA", "dar", "zz"};
    for (std::optional<ContentKind> kind : {std::optional<ContentKind>(), std::optional(ContentKind::live),
                                            std::optional(ContentKind::movies), std::optional(ContentKind::series)}) {
        for (CatalogSortMode mode : kModes) {
            SCOPED_TRACE(QStringLiteral("kind %1 mode %2").arg(kind ? contentKindLabel(*kind) : "-").arg(int(mode)).toStdString());
            const CatalogItemQuery whole{.kind = kind, .mode = mode};
            const QStringList expected = one.keys(whole);
            ASSERT_FALSE(expected.isEmpty());
            EXPECT_EQ(spread.keys(whole), expected);
            EXPECT_EQ(spread.pagedKeys(whole, 2), expected);
            EXPECT_EQ(spread.pagedKeys(whole, 3), expected);
            for (const QString& search : searches) {
                for (bool favorites : {false, true}) {
                    for (std::optional<QString> group : {std::optional<QString>(), std::optional<QString>("Abertos")}) {
                        SCOPED_TRACE(QStringLiteral("search '%1' favourites %2 group %3")
                                         .arg(search)
                                         .arg(favorites)
                                         .arg(group.value_or("-"))
                                         .toStdString());
                        const CatalogItemQuery query{
                            .kind = kind, .mode = mode, .favoritesOnly = favorites, .group = group, .search = search};
                        EXPECT_EQ(spread.keys(query), one.keys(query));
                        if (mode != CatalogSortMode::alphabeticalAscending)
                            continue;
                        const CatalogCountQuery count{
                            .group = group, .kind = kind, .search = search, .favoritesOnly = favorites};
                        EXPECT_EQ(runTask(spread.repository.channelCount(count)),
                                  runTask(one.repository.channelCount(count)));
                    }
                }
            }
        }
        const CatalogCountQuery years{.kind = kind, .yearFrom = 2010, .yearTo = 2024};
        EXPECT_EQ(runTask(spread.repository.channelCount(years)), runTask(one.repository.channelCount(years)));
    }

    for (ContentKind kind : kKinds) {
        SCOPED_TRACE(contentKindLabel(kind).toStdString());
        const GroupCounts expected = runTask(one.repository.groupCounts(kind, std::nullopt));
        EXPECT_EQ(runTask(spread.repository.groupCounts(kind, std::nullopt)), expected);
        const OrderedGroups ordered = runTask(spread.repository.orderedGroupCounts(kind, std::nullopt));
        const OrderedGroups orderedOne = runTask(one.repository.orderedGroupCounts(kind, std::nullopt));
        EXPECT_EQ(ordered.names, orderedOne.names);
        EXPECT_EQ(ordered.counts, orderedOne.counts);
    }

    for (CatalogSortMode mode : kModes) {
        for (const QString& search : searches) {
            for (bool favorites : {false, true}) {
                for (std::optional<QString> group : {std::optional<QString>(), std::optional<QString>("Séries")}) {
                    SCOPED_TRACE(QStringLiteral("folders mode %1 search '%2' favourites %3 group %4")
                                     .arg(int(mode))
                                     .arg(search)
                                     .arg(favorites)
                                     .arg(group.value_or("-"))
                                     .toStdString());
                    const QStringList expected =
                        one.folders({.favoritesOnly = favorites, .group = group, .search = search, .mode = mode});
                    EXPECT_EQ(spread.folders({.favoritesOnly = favorites, .group = group, .search = search, .mode = mode}),
                              expected);
                    EXPECT_EQ(runTask(spread.repository.seriesCollectionCount(favorites, group, search, std::nullopt)),
                              runTask(one.repository.seriesCollectionCount(favorites, group, search, std::nullopt)));
                    for (int offset = 1; offset < expected.size(); ++offset)
                        EXPECT_EQ(spread.folders({.favoritesOnly = favorites, .group = group, .search = search,
                                                  .mode = mode, .offset = offset}),
                                  expected.mid(offset));
                }
            }
        }
    }
    for (const QString series : {"dark", "LOST", "épico", "Nada"})
        EXPECT_EQ(spread.episodes(series), one.episodes(series)) << series.toStdString();

    // Flagging a series without a source flags its episodes in every source.
    for (Library* library : {&spread, &one}) {
        runTask(library->repository.setSeriesFavorite("lost", true, std::nullopt));
        runTask(library->repository.setSeriesFavorite("dark", false, std::nullopt));
    }
    EXPECT_EQ(spread.keys({.kind = ContentKind::series, .favoritesOnly = true}),
              one.keys({.kind = ContentKind::series, .favoritesOnly = true}));
    EXPECT_EQ(spread.folders({.favoritesOnly = true}), one.folders({.favoritesOnly = true}));
}

INSTANTIATE_TEST_SUITE_P(TwoAndThree, CatalogOverSources, ::testing::Values(QList<int>{0, 1}, QList<int>{0, 1, 2}));

// A series in two sources is one folder and counts once in its group; a source being
// deleted is left out of every read, and a read of it as the selected source is empty.
TEST(CatalogOverSourcesLibrary, TheSameSeriesInTwoSourcesAndAHiddenSource)
{
    Library library({0, 1, 2}, false);
    PlaylistRepository& repository = library.repository;
    EXPECT_EQ(runTask(repository.groupCounts(ContentKind::series, std::nullopt)),
              (GroupCounts{{"Aventura", 3}, {"Drama", 1}, {"Séries", 4}}));
    EXPECT_EQ(runTask(repository.seriesCollectionCount(false, std::nullopt, "", std::nullopt)), 6);
    const QStringList folders = library.folders({});
    ASSERT_EQ(folders.size(), 6);
    EXPECT_TRUE(folders[1].startsWith("dark Séries/3 2 2019 *")) << folders[1].toStdString();
    EXPECT_TRUE(folders[4].startsWith("lost Drama/3 3 2004 *")) << folders[4].toStdString();
    EXPECT_EQ(library.episodes("DaRk"), (QStringList{"a9", "a10", "b8"}));

    // The second source is being deleted, as a killed deletion leaves it.
    runTask(library.temp.database().run(
        [](SqlConnection& c) { return c.execute("UPDATE sources SET origin_type = 'deleting' WHERE id = 's1'"); }));
    EXPECT_EQ(runTask(repository.hideInterruptedDeletes()), QStringList{"s1"});
    Library rest({0, 2}, false);
    for (CatalogSortMode mode : kModes) {
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(library.keys({.mode = mode}), rest.keys({.mode = mode}));
        EXPECT_EQ(library.pagedKeys({.mode = mode}, 4), rest.keys({.mode = mode}));
        EXPECT_EQ(library.folders({.mode = mode}), rest.folders({.mode = mode}));
    }
    EXPECT_EQ(runTask(repository.channelCount({})), runTask(rest.repository.channelCount({})));
    for (ContentKind kind : kKinds)
        EXPECT_EQ(runTask(repository.groupCounts(kind, std::nullopt)), runTask(rest.repository.groupCounts(kind, std::nullopt)));
    EXPECT_EQ(library.episodes("dark"), (QStringList{"a9", "a10"}));

    const CatalogItemQuery hidden{.sourceId = "s1"};
    EXPECT_TRUE(library.keys(hidden).isEmpty());
    EXPECT_EQ(runTask(repository.channelCount({.sourceId = "s1"})), 0);
    EXPECT_TRUE(runTask(repository.groupCounts(ContentKind::live, QString("s1"))).isEmpty());
    EXPECT_TRUE(runTask(repository.seriesCollections({.sourceId = "s1"})).isEmpty());
    EXPECT_EQ(runTask(repository.seriesCollectionCount(false, std::nullopt, "", QString("s1"))), 0);
    EXPECT_TRUE(runTask(repository.seriesEpisodes("dark", QString("s1"))).isEmpty());
}

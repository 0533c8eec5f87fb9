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

// How a library's rows are stored: each list of sourceRows() as a source, every row
// as a source of its own, or all of them in one source.
enum class Layout { perList, perRow, asOne };

// One-row lists stored after the given ones (in one source, after its rows), so that
// a library has hundreds of small sources.
QList<ChannelItem> paddingRows(int count)
{
    QList<ChannelItem> rows;
    for (int i = 0; i < count; ++i)
        rows.append(item(QStringLiteral("x%1").arg(i), QStringLiteral("Extra %1").arg(i), ContentKind::live, "Extras"));
    return rows;
}

// A library in a file of its own: the rows of the given sources and `padding` more,
// stored as `layout` says, always in the same order.
struct Library {
    TempDatabase temp;
    PlaylistRepository repository{temp.database()};

    Library(const QList<int>& sources, bool asOne, int padding = 0)
        : Library(sources, asOne ? Layout::asOne : Layout::perList, padding)
    {
    }
    Library(const QList<int>& sources, Layout layout, int padding = 0)
    {
        QList<QList<ChannelItem>> lists;
        for (int s : sources)
            lists.append(sourceRows()[s]);
        for (const ChannelItem& row : paddingRows(padding))
            lists.append({row});
        if (layout == Layout::perRow) {
            QList<QList<ChannelItem>> rows;
            for (const QList<ChannelItem>& list : lists)
                for (const ChannelItem& row : list)
                    rows.append({row});
            lists = rows;
        }
        QList<ChannelItem> whole;
        for (qsizetype s = 0; s < lists.size(); ++s) {
            const QString id = layout == Layout::perRow   ? QStringLiteral("r%1").arg(s, 4, 10, QLatin1Char('0'))
                               : s < sources.size()         ? QStringLiteral("s%1").arg(sources[s])
                                                            : QStringLiteral("p%1").arg(s, 4, 10, QLatin1Char('0'));
            QList<ChannelItem> rows = lists[s];
            for (ChannelItem& row : rows)
                row.sourceId = layout == Layout::asOne ? QStringLiteral("one") : id;
            if (layout == Layout::asOne)
                whole += rows;
            else
                runTask(repository.replaceSource(makeSource(id, id), rows));
        }
        if (layout == Layout::asOne)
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

struct Spread {
    QList<int> lists;
    Layout layout = Layout::perList;
    int padding = 0;
};

void PrintTo(const Spread& spread, std::ostream* out)
{
    *out << spread.lists.size() << " lists" << (spread.layout == Layout::perRow ? ", a source per row" : "") << ", "
         << spread.padding << " more sources";
}

class CatalogOverSources : public ::testing::TestWithParam<Spread> {};

} // namespace

// With two and three sources and none selected, pages in every order (also cut
// across page ends), counts, group counts, searches, favourites and series folders
// are those of one source holding the same rows in the same order.
TEST_P(CatalogOverSources, ReadsOverSeveralSourcesAreThoseOfOneSourceWithTheirRows)
{
    const Spread& param = GetParam();
    Library spread(param.lists, param.layout, param.padding);
    Library one(param.lists, Layout::asOne, param.padding);
    qsizetype rows = 0;
    for (int list : param.lists)
        rows += sourceRows()[list].size();
    ASSERT_EQ(runTask(spread.repository.sources()).size(),
              (param.layout == Layout::perRow ? rows : param.lists.size()) + param.padding);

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

// Past 500 sources, more than SQLite joins in one compound statement.
INSTANTIATE_TEST_SUITE_P(TwoThreeAndHundreds, CatalogOverSources,
                         ::testing::Values(Spread{{0, 1}}, Spread{{0, 1, 2}}, Spread{{0, 1, 2}, Layout::perRow, 520}));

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

namespace {

// `count` items of `sourceId` with names found nowhere else, so that their A-Z order
// does not depend on the order they were stored in: live channels, movies and
// episodes of ten-episode series, in 40 groups.
QList<ChannelItem> namedRows(const QString& sourceId, int count)
{
    QList<ChannelItem> rows;
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("%1-%2").arg(sourceId).arg(i);
        const QString group = QStringLiteral("Grupo %1").arg(i % 40);
        ChannelItem row = i % 3 == 2 ? episode(key, QStringLiteral("Série %1 %2").arg(sourceId).arg(i / 30), 1, i % 10, group)
                                     : item(key, QStringLiteral("Canal %1 %2").arg(i).arg(sourceId),
                                            i % 3 == 0 ? ContentKind::live : ContentKind::movies, group,
                                            1990 + i % 36);
        row.name = QStringLiteral("%1 %2").arg(row.name, key);
        row.sourceId = sourceId;
        rows.append(row);
    }
    return rows;
}

// Reads whose answers do not depend on the order the rows were stored in.
QStringList orderFreeAnswers(PlaylistRepository& repository)
{
    QStringList answers;
    auto keys = [](const QList<ChannelItem>& items) {
        QStringList keys;
        for (const ChannelItem& read : items)
            keys.append(read.stableKey);
        return keys.join(',');
    };
    for (std::optional<ContentKind> kind :
         {std::optional<ContentKind>(), std::optional(ContentKind::live), std::optional(ContentKind::movies)}) {
        for (CatalogSortMode mode : {CatalogSortMode::alphabeticalAscending, CatalogSortMode::alphabeticalDescending,
                                     CatalogSortMode::newestFirst}) {
            answers << keys(runTask(repository.channels(kYear, {.kind = kind, .mode = mode, .limit = 60})));
            answers << keys(runTask(repository.channels(kYear, {.kind = kind, .mode = mode, .limit = 60, .offset = 5000})));
        }
        answers << QString::number(runTask(repository.channelCount({.kind = kind})));
        answers << keys(runTask(repository.channels(kYear, {.kind = kind, .limit = 60, .search = "canal 12"})));
        answers << QString::number(runTask(repository.channelCount({.kind = kind, .search = "grupo 3"})));
    }
    for (ContentKind kind : kKinds) {
        for (const auto& [name, total] : runTask(repository.groupCounts(kind, std::nullopt)))
            answers << QStringLiteral("%1=%2").arg(name).arg(total);
    }
    for (const SeriesFolderQuery& query : {SeriesFolderQuery{}, SeriesFolderQuery{.offset = 100},
                                           SeriesFolderQuery{.search = "série p0"}}) {
        for (const SeriesCollection& folder : runTask(repository.seriesCollections(query)))
            answers << QStringLiteral("%1/%2").arg(folder.title).arg(folder.episodeCount);
    }
    answers << QString::number(runTask(repository.seriesCollectionCount(false, std::nullopt, "", std::nullopt)));
    return answers;
}

// Which sources read through indexes of their own, and the sources with a row in the
// wrong place: an owner's row flagged for the shared indexes, or another's not.
QString placement(TempDatabase& temp)
{
    return runTask(temp.database().run([](SqlConnection& c) {
        QStringList owners;
        for (const ValueMap& row : c.query("SELECT id FROM sources WHERE own_indexes = 1 ORDER BY id"))
            owners << row.value(u"id").toString();
        for (const ValueMap& row : c.query("SELECT DISTINCT c.source_id FROM channels c JOIN sources s ON "
                                           "s.id = c.source_id WHERE c.shared_index <> 1 - s.own_indexes"))
            owners << "misplaced " + row.value(u"source_id").toString();
        return owners.join(',');
    }));
}

} // namespace

// A large source, read through indexes of its own, beside hundreds of small ones that
// share theirs: reads over all of them are those of one source holding every row. A
// source that shrinks below the size for indexes of its own, or grows past it through
// an import, moves from one kind to the other and the reads stay the same.
TEST(CatalogOverSourcesLibrary, ALargeSourceBesideHundredsOfSmallOnes)
{
    constexpr int kLarge = 20500;
    constexpr int kSmall = 300;
    QMap<QString, QList<ChannelItem>> stored;
    stored.insert("grande", namedRows("grande", kLarge));
    for (int s = 0; s < kSmall; ++s) {
        const QString id = QStringLiteral("p%1").arg(s, 3, 10, QLatin1Char('0'));
        stored.insert(id, namedRows(id, 3));
    }
    TempDatabase temp;
    PlaylistRepository repository(temp.database());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        runTask(repository.replaceSource(makeSource(it.key(), it.key()), it.value()));
    // What one source holding the same rows answers.
    auto alone = [&stored] {
        QList<ChannelItem> whole;
        for (const QList<ChannelItem>& rows : stored)
            whole += rows;
        for (ChannelItem& row : whole)
            row.sourceId = "one";
        TempDatabase single;
        PlaylistRepository one(single.database());
        runTask(one.replaceSource(makeSource("one", "one"), whole));
        return orderFreeAnswers(one);
    };
    EXPECT_EQ(placement(temp), "grande");
    EXPECT_TRUE(orderFreeAnswers(repository) == alone());

    // Shrunk by a whole replacement, it shares the indexes of the others.
    stored["grande"] = namedRows("grande", 50);
    runTask(repository.replaceSource(makeSource("grande", "grande"), stored["grande"]));
    EXPECT_EQ(placement(temp), "");
    EXPECT_TRUE(orderFreeAnswers(repository) == alone());

    // A small source grown by an import has its own, and so has a new large one.
    for (const QString id : {"p007", "nova"}) {
        SCOPED_TRACE(id.toStdString());
        stored[id] = namedRows(id, kLarge);
        const PlaylistImportSession session = runTask(repository.beginSourceImport(makeSource(id, id)));
        for (qsizetype start = 0; start < kLarge; start += 1000)
            runTask(repository.appendSourceImport(session, stored[id].mid(start, 1000)));
        runTask(repository.commitSourceImport(session, makeSource(id, id)));
    }
    EXPECT_EQ(placement(temp), "nova,p007");
    EXPECT_TRUE(orderFreeAnswers(repository) == alone());
    runTask(temp.database().close());
    EXPECT_EQ(rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
}

#include "repository_fixtures.h"

#include "data/catalog_ordering.h"
#include "data/repositories/catalog_rows.h"
#include "core/base/errors.h"
#include "services/ingestion/m3u_parser.h"

#include <QFile>

#include <sqlite3.h>
#include <algorithm>

using namespace orvik;
using namespace orvik::testing;

namespace {

class RepositoryCatalog : public RepositoryTest {
protected:
    ChannelItem movie(const QString& key, const QString& name, std::optional<qint64> year)
    {
        ChannelItem item = makeItem(key, name, ContentKind::movies, "Filmes");
        item.year = year;
        return item;
    }
    void storeMany(int count)
    {
        QList<ChannelItem> items;
        for (int i = 0; i < count; ++i)
            items.append(makeItem(QString::number(i), QStringLiteral("Canal %1").arg(i, 5, 10, QChar('0'))));
        store(items);
    }
};

} // namespace

TEST_F(RepositoryCatalog, LimitAndOffsetAreClampedAndUnpagedReadsGetEverything)
{
    storeMany(10000);
    struct Case {
        std::optional<int> limit;
        int offset;
        qsizetype expectedCount;
        QString expectedFirst;
    };
    const Case cases[] = {
        {0, 0, 1, "Canal 00000"},
        {9000, 0, 5000, "Canal 00000"},
        {3, -5, 3, "Canal 00000"},
        {3, 9998, 2, "Canal 09998"},
        {std::nullopt, 0, 10000, "Canal 00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedCount);
        const auto items = all({.limit = c.limit, .offset = c.offset});
        ASSERT_EQ(items.size(), c.expectedCount);
        EXPECT_EQ(items[0].name, c.expectedFirst);
    }
    EXPECT_EQ(all({.limit = std::nullopt}).last().name, "Canal 09999");
}

// Pages read their items straight from the rows; each field comes out as the row's map
// form gives it, nulls and all, whatever order the columns stand in.
TEST_F(RepositoryCatalog, ItemsReadFromTheirRowsAreTheOnesTheirMapsGive)
{
    ChannelItem full = makeEpisode("e1", "Dark", 1, 2);
    full.logoUrl = "http://example.test/logo.png";
    full.tvgId = "dark.de";
    full.description = "Uma cidade, três tempos.";
    full.genre = "Ficção";
    full.year = 2017;
    full.rating = "8.7";
    full.backdropUrl = "http://example.test/fundo.jpg";
    full.duration = 3120;
    store({full, makeItem("c1", "Canal Sem Nada")});
    sql([](SqlConnection& c) { c.execute(QStringLiteral("UPDATE channels SET is_favorite = 1 WHERE stable_key = 'c1'")); });

    const auto fromMaps = sql([](SqlConnection& c) {
        QList<ChannelItem> items;
        for (const ValueMap& row : c.query(catalogRows::selectItems() + QStringLiteral(" ORDER BY id")))
            items.append(ChannelItem::fromMap(row));
        return items;
    });
    ASSERT_EQ(fromMaps.size(), 2);
    EXPECT_TRUE(fromMaps[1].isFavorite);
    EXPECT_EQ(all({.mode = CatalogSortMode::playlistOrder}), fromMaps);

    // Columns asked out of their order, and one the query does not have.
    const auto reordered = sql([](SqlConnection& c) {
        return catalogRows::queryItems(c, QStringLiteral("SELECT is_favorite, name, kind, id, stream_url, group_name, "
                                                         "stable_key, source_id, year FROM channels ORDER BY id"),
                                       {});
    });
    ASSERT_EQ(reordered.size(), 2);
    EXPECT_EQ(reordered[0].name, fromMaps[0].name);
    EXPECT_EQ(reordered[0].year, 2017);
    EXPECT_FALSE(reordered[0].isFavorite);
    EXPECT_FALSE(reordered[0].logoUrl.has_value());
    EXPECT_EQ(reordered[1].kind, ContentKind::live);
    EXPECT_TRUE(reordered[1].isFavorite);
    EXPECT_THROW(sql([](SqlConnection& c) {
                     return catalogRows::queryItems(c, QStringLiteral("SELECT id, source_id FROM channels"), {});
                 }),
                 TypeError);
}

// One A-Z order for every section, by sort key (accents and case folded, digits
// before letters, ties by row id in both directions), both cutting the pages and
// ordering within them, so pages read one after another give the whole list.
TEST_F(RepositoryCatalog, PagesReadOneAfterAnotherFormOneOrder)
{
    // In the playlist's order: 'amor' comes before 'Amor', with the same key.
    const QStringList playlist{"Ovo",   "Óculos", "abc",       "Zebra",   "Árvore da Vida (1999)", "amor", "Amor",
                               "Ética", "ÉDEN",   "Último Voo", "Água Viva", "10 Coisas", "2 Filhos", "ação",
                               "Acre"};
    const QStringList ascending{"10 Coisas", "2 Filhos", "abc",  "ação", "Acre",  "Água Viva",  "amor", "Amor",
                                "Árvore da Vida (1999)", "ÉDEN", "Ética", "Óculos", "Ovo", "Último Voo", "Zebra"};
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    // Equal keys keep the playlist's order in Z-A too.
    std::swap(descending[descending.indexOf("Amor")], descending[descending.indexOf("amor")]);
    QList<ChannelItem> items;
    for (ContentKind kind : {ContentKind::live, ContentKind::movies, ContentKind::series}) {
        for (const QString& name : playlist) {
            ChannelItem item = makeItem(contentKindLabel(kind) + name, name, kind);
            if (kind == ContentKind::series)
                item.seriesTitle = name;
            items.append(item);
        }
    }
    store(items);

    struct Case {
        ContentKind kind;
        CatalogSortMode mode;
        QStringList expected;
    };
    const Case cases[] = {
        {ContentKind::live, CatalogSortMode::alphabeticalAscending, ascending},
        {ContentKind::live, CatalogSortMode::alphabeticalDescending, descending},
        {ContentKind::movies, CatalogSortMode::alphabeticalAscending, ascending},
        {ContentKind::movies, CatalogSortMode::alphabeticalDescending, descending},
        // Without years, the year modes are alphabetical.
        {ContentKind::movies, CatalogSortMode::newestFirst, ascending},
        {ContentKind::movies, CatalogSortMode::recentMoviesThenAlphabetical, ascending},
        {ContentKind::series, CatalogSortMode::alphabeticalAscending, ascending},
        {ContentKind::series, CatalogSortMode::alphabeticalDescending, descending},
        {ContentKind::live, CatalogSortMode::playlistOrder, playlist},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(contentKindLabel(c.kind)).arg(int(c.mode)).toStdString());
        EXPECT_EQ(namesOf(all({.kind = c.kind, .mode = c.mode})), c.expected);
        QStringList paged;
        for (int offset = 0; offset < c.expected.size(); offset += 4)
            paged += namesOf(all({.kind = c.kind, .mode = c.mode, .limit = 4, .offset = offset}));
        EXPECT_EQ(paged, c.expected);
    }

    // Series folders follow the same order; 'amor' and 'Amor' are one folder.
    QStringList folderKeys;
    for (const QString& name : ascending) {
        if (name != "Amor")
            folderKeys.append(CatalogOrdering::sortKey(name));
    }
    QStringList reversedKeys = folderKeys;
    std::reverse(reversedKeys.begin(), reversedKeys.end());
    for (const auto& [mode, expected] : {std::pair{CatalogSortMode::alphabeticalAscending, folderKeys},
                                         std::pair{CatalogSortMode::alphabeticalDescending, reversedKeys}}) {
        SCOPED_TRACE(int(mode));
        QStringList keys;
        for (const SeriesCollection& folder : runTask(repository.seriesCollections({.mode = mode})))
            keys.append(CatalogOrdering::sortKey(folder.title));
        EXPECT_EQ(keys, expected);
        // Each page starts where the whole list has it.
        for (int offset : {1, 5, 9, 13}) {
            const auto page = runTask(repository.seriesCollections({.mode = mode, .offset = offset}));
            ASSERT_FALSE(page.isEmpty());
            EXPECT_EQ(CatalogOrdering::sortKey(page[0].title), expected[offset]);
        }
    }
}

TEST_F(RepositoryCatalog, YearModesPageConsistently)
{
    ChannelItem live = makeItem("l", "Canal 2024");
    live.year = 2024;
    store({movie("a", "Antigo", 1999), movie("b", "Bravo", 2025), movie("c", "Charlie", 2024), movie("d", "Delta", {}),
           movie("e", "Eco", 2025), movie("f", "Foxtrot", 2010), live});
    // The last two years come first for every kind, newest first, then by name.
    EXPECT_EQ(namesOf(all({.mode = CatalogSortMode::recentMoviesThenAlphabetical})),
              (QStringList{"Bravo", "Eco", "Canal 2024", "Charlie", "Antigo", "Delta", "Foxtrot"}));
    QStringList paged;
    for (int offset = 0; offset < 7; offset += 2) {
        for (const ChannelItem& item :
             all({.kind = ContentKind::movies, .mode = CatalogSortMode::recentMoviesThenAlphabetical, .limit = 2,
                  .offset = offset}))
            paged.append(item.name);
    }
    EXPECT_EQ(paged, (QStringList{"Bravo", "Eco", "Charlie", "Antigo", "Delta", "Foxtrot"}));
    EXPECT_EQ(namesOf(all({.kind = ContentKind::movies, .mode = CatalogSortMode::newestFirst, .limit = 120})),
              (QStringList{"Bravo", "Eco", "Charlie", "Foxtrot", "Antigo", "Delta"}));
    EXPECT_EQ(namesOf(all({.kind = ContentKind::movies, .mode = CatalogSortMode::newestFirst, .limit = 1,
                           .offset = 5})),
              QStringList{"Delta"});
}

TEST_F(RepositoryCatalog, FiltersAndCounts)
{
    store({makeItem("1", "Canal 50 HD", ContentKind::live, "Abertos"), makeItem("2", "Canal 5 HD"),
           makeItem("3", "Ação", ContentKind::live, "NOTÍCIAS"), movie("m1", "Filme", 2020), movie("m2", "Outro", 2003)});
    struct Case {
        CatalogCountQuery query;
        qint64 expected;
    };
    const Case cases[] = {
        {{}, 5},
        {{.kind = ContentKind::live}, 3},
        {{.search = "50%"}, 1},        // '%' is a LIKE wildcard: "50" then anything
        {{.search = "  abertos "}, 1}, // matches the group
        {{.search = "ação"}, 1},       // both sides are lowered beyond ASCII
        {{.search = "AÇÃO"}, 1},
        {{.search = "acao"}, 1},       // and their accents folded
        // With a kind, the group half of the search goes through the matching groups.
        {{.kind = ContentKind::live, .search = "ABERTOS"}, 1},
        {{.kind = ContentKind::live, .search = "notícias"}, 1}, // the group 'NOTÍCIAS'
        {{.search = "NOTÍCIAS"}, 1},
        {{.kind = ContentKind::live, .search = "NOT", .sourceId = "src"}, 1},
        {{.kind = ContentKind::live, .search = "canal"}, 2},
        {{.kind = ContentKind::movies, .search = "abertos"}, 0},
        {{.group = "Abertos"}, 1},
        {{.group = ""}, 5},
        {{.sourceId = "none"}, 0},
        {{.yearFrom = 2010}, 1},
        {{.yearFrom = 2000, .yearTo = 2010}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.search.toStdString());
        EXPECT_EQ(runTask(repository.channelCount(c.query)), c.expected);
    }
    // A text that would break out of the LIKE literal is only a value.
    EXPECT_EQ(runTask(repository.channelCount({.search = "') OR 1=1 --"})), 0);
}

// A search finds every name that holds the typed text, whatever the case of its
// accented letters, in items, counts and series folders alike.
TEST_F(RepositoryCatalog, SearchFoldsAccentedCapitals)
{
    QList<ChannelItem> items;
    for (int i = 0; i < 3; ++i)
        items.append(makeItem(QStringLiteral("l%1").arg(i), QStringLiteral("Éxitos Latinos %1").arg(i),
                              ContentKind::live, "Música"));
    items.append(makeItem("x", "Exitos sem acento", ContentKind::live, "Variedades"));
    items.append(movie("m", "ÉXITOS DO CINEMA", 2001));
    items.append(makeEpisode("e1", "ÉPICO", 1, 1, "Aventura"));
    items.append(makeEpisode("e2", "épico", 1, 2, "Aventura"));
    store(items);
    struct Case {
        QString search;
        std::optional<ContentKind> kind;
        qint64 expected;
    };
    const Case cases[] = {
        // 'Exitos sem acento' is found as well: accents fold on both sides.
        {"Éxitos", ContentKind::live, 4}, {"éxitos", ContentKind::live, 4}, {"ÉXITOS", std::nullopt, 5},
        {"exitos", std::nullopt, 5},      {"MÚSICA", ContentKind::live, 3}, {"música", std::nullopt, 3},
        {"épico", std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        EXPECT_EQ(runTask(repository.channelCount({.kind = c.kind, .search = c.search})), c.expected);
        EXPECT_EQ(all({.kind = c.kind, .search = c.search}).size(), c.expected);
    }
    EXPECT_EQ(runTask(repository.seriesCollectionCount(false, std::nullopt, "épico", std::nullopt)), 2);
    EXPECT_EQ(runTask(repository.seriesCollections({.search = "ÉPICO"})).size(), 2);
}

// A search folds accents and case on both sides, as the order does, in names and
// group names alike, in every section and in series folders.
TEST_F(RepositoryCatalog, SearchFoldsAccentsOnBothSides)
{
    store({makeItem("l1", "São Paulo Notícias", ContentKind::live, "Jornalismo"),
           makeItem("l2", "Canal Ação", ContentKind::live, "Esportes"),
           makeItem("l3", "Rede Vida", ContentKind::live, "SÃO PAULO"),
           makeItem("l4", "Homem-Aranha 24h", ContentKind::live, "Desenhos"),
           makeItem("m1", "Ação Mortal", ContentKind::movies, "Filmes de Ação"),
           makeItem("m2", "Outro Filme", ContentKind::movies, "Ação e Aventura"),
           makeEpisode("a1", "Ação Total", 1, 1, "Séries"), makeEpisode("v1", "Vidas", 1, 1, "São João")});
    struct Case {
        QString search;
        std::optional<ContentKind> kind;
        qint64 expected;
    };
    const Case cases[] = {
        {"sao", ContentKind::live, 2}, // by name, and by the group 'SÃO PAULO'
        {"São", ContentKind::live, 2},
        {"SÃO", ContentKind::live, 2},
        {"sao", std::nullopt, 3},      // and the episode in the group 'São João'
        {"acao", ContentKind::movies, 2},
        {"Ação", ContentKind::movies, 2},
        {"AÇÃO", std::nullopt, 4},
        {"acao", ContentKind::live, 1},
        {"acao", ContentKind::series, 1},
        {"ACAO E AVENTURA", ContentKind::movies, 1},
        {"homem aranha", ContentKind::live, 1}, // punctuation folds like the order's
        {"noticias", std::nullopt, 1},
        {"são joão", ContentKind::series, 1},
        {"sao", ContentKind::movies, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        EXPECT_EQ(runTask(repository.channelCount({.kind = c.kind, .search = c.search, .sourceId = "src"})),
                  c.expected);
        EXPECT_EQ(all({.kind = c.kind, .limit = 120, .search = c.search}).size(), c.expected);
    }
    struct FolderCase {
        QString search;
        QStringList titles;
    };
    const FolderCase folderCases[] = {
        {"acao", {"Ação Total"}}, {"AÇÃO TOTAL", {"Ação Total"}}, {"sao", {"Vidas"}}, {"series", {"Ação Total"}},
    };
    for (const FolderCase& c : folderCases) {
        SCOPED_TRACE(c.search.toStdString());
        QStringList titles;
        for (const SeriesCollection& folder : runTask(repository.seriesCollections({.search = c.search})))
            titles.append(folder.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(runTask(repository.seriesCollectionCount(false, std::nullopt, c.search, std::nullopt)),
                  c.titles.size());
    }
}

// Names in other scripts are found and ordered by their own letters; a search with
// no letters or digits at all finds the names that hold what was typed, never every
// row, in items and series folders alike.
TEST_F(RepositoryCatalog, NamesInEveryScriptAreFoundAndOrderedByTheirLetters)
{
    QFile file(QStringLiteral(ORVIK_TESTDATA_DIR "/../encodings/lista-varios-alfabetos.m3u"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const M3uParseResult parsed = runTask(M3uParser().parseBytesAsync(file.readAll(), std::nullopt, "src"));
    ASSERT_EQ(parsed.items.size(), 9);
    store(parsed.items);
    struct Case {
        QString search;
        std::optional<ContentKind> kind;
        QStringList names;
    };
    const Case cases[] = {
        {"الجزيرة", ContentKind::live, {"الجزيرة"}},
        {"РОССИЯ 1", ContentKind::live, {"Россия 1"}},
        {"россия", ContentKind::live, {"Первый канал", "Россия 1"}}, // by name, and by the group
        {"канал", ContentKind::live, {"Первый канал"}},
        {"ελλαδα", ContentKind::live, {"ΕΡΤ Ελλάδα"}},
        {"Ελλάδα", ContentKind::live, {"ΕΡΤ Ελλάδα"}},
        {"日本", ContentKind::live, {"日本テレビ"}},
        {"テレビ", std::nullopt, {"日本テレビ"}},
        {"★", ContentKind::live, {"★★★", "★★★ 24h"}},
        {"★★★ 24", ContentKind::live, {"★★★ 24h"}},
        {"-", ContentKind::live, {}},
        {"%", std::nullopt, {}},
        {"тайны", std::nullopt, {"Тайны следствия S01E01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        QStringList names;
        for (const ChannelItem& item : all({.kind = c.kind, .limit = 120, .search = c.search}))
            names.append(item.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(runTask(repository.channelCount({.kind = c.kind, .search = c.search})), c.names.size());
    }
    // Latin keys first, then each script by its letters; symbols alone have no key.
    const QStringList ascending{"★★★",          "★★★ 24h",  "Canal Um", "ΕΡΤ Ελλάδα",
                                "Первый канал", "Россия 1", "الجزيرة",  "日本テレビ"};
    QStringList names;
    for (const ChannelItem& item : all({.kind = ContentKind::live, .limit = 120}))
        names.append(item.name);
    EXPECT_EQ(names, ascending);
    names.clear();
    for (const ChannelItem& item :
         all({.kind = ContentKind::live, .mode = CatalogSortMode::alphabeticalDescending, .limit = 120}))
        names.prepend(item.name);
    EXPECT_EQ(names, ascending);

    for (const QString& search : {QStringLiteral("тайны следствия"), QStringLiteral("СЕРИАЛЫ")}) {
        SCOPED_TRACE(search.toStdString());
        QStringList titles;
        for (const SeriesCollection& folder : runTask(repository.seriesCollections({.search = search})))
            titles.append(folder.title);
        EXPECT_EQ(titles, QStringList{"Тайны следствия"});
        EXPECT_EQ(runTask(repository.seriesCollectionCount(false, std::nullopt, search, std::nullopt)), 1);
    }
    EXPECT_TRUE(runTask(repository.seriesCollections({.search = "★"})).isEmpty());
}

// Names in Latin letters beyond Portuguese are found by their base letters, typed
// with their marks or without, and never by the pieces those letters once cut them
// into; they stand in the order beside the Portuguese names of their letters.
TEST_F(RepositoryCatalog, LatinLettersBeyondPortugueseAreFoundAndOrderedByTheirBaseLetters)
{
    store({makeItem("l1", "Łódź TV"), makeItem("l2", "España Directo"), makeItem("l3", "VTV Việt Nam"),
           makeItem("l4", "Modo Rodeo"), makeItem("l5", "Espa Arte"), makeItem("l6", "Vi TV"),
           makeItem("l7", "Kırmızı Işık"), makeItem("l8", "Știri Țară"), makeItem("l9", "Győr Plusz"),
           makeItem("l10", "Straße Kanal"), makeItem("l11", "Søndag Åland"), makeItem("l12", "Elétrica"),
           makeEpisode("s1", "Dziennik Łódzki", 1, 1)});
    struct Case {
        QString search;
        QStringList names;
    };
    const Case cases[] = {
        {"łódź", {"Dziennik Łódzki s1", "Łódź TV"}},
        {"lodz", {"Dziennik Łódzki s1", "Łódź TV"}},
        {"LÓDŹ", {"Dziennik Łódzki s1", "Łódź TV"}},
        {"españa", {"España Directo"}},
        {"espana", {"España Directo"}},
        {"việt", {"VTV Việt Nam"}},
        {"viet nam", {"VTV Việt Nam"}},
        {"kirmizi isik", {"Kırmızı Işık"}},
        {"KIRMIZI", {"Kırmızı Işık"}},
        {"stiri tara", {"Știri Țară"}},
        {"gyor", {"Győr Plusz"}},
        {"strasse", {"Straße Kanal"}},
        {"straße", {"Straße Kanal"}},
        {"sondag aland", {"Søndag Åland"}},
        {"eletrica", {"Elétrica"}},
        {"dziennik lodzki", {"Dziennik Łódzki s1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        QStringList names;
        for (const ChannelItem& item : all({.limit = 120, .search = c.search}))
            names.append(item.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(runTask(repository.channelCount({.search = c.search})), c.names.size());
    }
    QStringList titles;
    for (const SeriesCollection& folder : runTask(repository.seriesCollections({.search = "lodzki"})))
        titles.append(folder.title);
    EXPECT_EQ(titles, QStringList{"Dziennik Łódzki"});
    QStringList names;
    for (const ChannelItem& item : all({.kind = ContentKind::live, .limit = 120}))
        names.append(item.name);
    EXPECT_EQ(names, (QStringList{"Elétrica", "Espa Arte", "España Directo", "Győr Plusz", "Kırmızı Işık", "Łódź TV",
                                  "Modo Rodeo", "Søndag Åland", "Știri Țară", "Straße Kanal", "Vi TV",
                                  "VTV Việt Nam"}));
}

// A pasted page of text in the search field reads as its first few hundred
// characters: SQLite refuses LIKE patterns past 50,000 bytes.
TEST_F(RepositoryCatalog, AVeryLongSearchIsCutAndReadsLikeItsStart)
{
    store({makeItem("l1", "Canal Um"), makeEpisode("s1", "Dark", 1, 1)});
    const QString longSearch = QStringLiteral("canal um") + QString(60000, u'x');
    EXPECT_TRUE(all({.limit = 120, .search = longSearch}).isEmpty());
    EXPECT_EQ(runTask(repository.channelCount({.search = longSearch})), 0);
    EXPECT_TRUE(runTask(repository.seriesCollections({.search = longSearch})).isEmpty());
    EXPECT_EQ(runTask(repository.seriesCollectionCount(false, std::nullopt, longSearch, std::nullopt)), 0);
    const QString symbols = QStringLiteral("★") + QString(60000, u'-');
    EXPECT_TRUE(all({.limit = 120, .search = symbols}).isEmpty());
    EXPECT_EQ(all({.limit = 120, .search = QStringLiteral("Canal Um ") + QString(60000, u' ')}).size(), 1);
}

// A playlist may hold a group per item, past the number of values SQLite lets one
// statement bind: a search in a section still tests every group.
TEST_F(RepositoryCatalog, SearchInASectionOverMoreGroupsThanBoundValues)
{
    sqlite3* probe = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &probe), SQLITE_OK);
    const int limit = sqlite3_limit(probe, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    sqlite3_close(probe);
    // Written in one statement by a writer that leaves the sort keys to the next open.
    store({});
    sql([limit](SqlConnection& c) {
        c.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                                 "INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind, "
                                 "series_key) SELECT 'src', i, 'Canal ' || i, 'Região ' || i, 'u', 'live', '' FROM n"),
                  {qint64(limit)});
    });
    runTask(temp.database().close());
    EXPECT_EQ(runTask(repository.channelCount({.kind = ContentKind::live, .search = "regiao"})), limit + 1);
    const auto page = all({.kind = ContentKind::live, .limit = 120, .search = "REGIÃO"});
    ASSERT_EQ(page.size(), 120);
    EXPECT_EQ(page[0].name, "Canal 0");
    EXPECT_EQ(runTask(repository.seriesCollectionCount(false, std::nullopt, "regiao", std::nullopt)), 0);
}

// The rail's groups come ordered from the database job: by sort key, with the
// collections of movies last, each with its count, the unnamed group left out.
TEST_F(RepositoryCatalog, OrderedGroupCountsFollowTheRailsOrder)
{
    QList<ChannelItem> items;
    int key = 0;
    for (const auto& [group, count] : QList<std::pair<QString, int>>{
             {"Zumbis", 1}, {"Coleção Marvel", 2}, {"Ação", 3}, {"bom", 1}, {"", 2}}) {
        for (int i = 0; i < count; ++i) {
            items.append(makeItem(QString::number(key), QStringLiteral("Filme %1").arg(key), ContentKind::movies, group));
            items.append(makeItem(QStringLiteral("c") + QString::number(key), QStringLiteral("Canal %1").arg(key),
                                  ContentKind::live, group));
            ++key;
        }
    }
    store(items);
    const QHash<QString, qint64> counts{{"Zumbis", 1}, {"Coleção Marvel", 2}, {"Ação", 3}, {"bom", 1}};
    const OrderedGroups movies = runTask(repository.orderedGroupCounts(ContentKind::movies, std::nullopt));
    EXPECT_EQ(movies.names, (QStringList{"Ação", "bom", "Zumbis", "Coleção Marvel"}));
    EXPECT_EQ(movies.counts, counts);
    const OrderedGroups live = runTask(repository.orderedGroupCounts(ContentKind::live, QStringLiteral("src")));
    EXPECT_EQ(live.names, (QStringList{"Ação", "bom", "Coleção Marvel", "Zumbis"}));
    EXPECT_EQ(live.counts, counts);
    EXPECT_TRUE(runTask(repository.orderedGroupCounts(ContentKind::live, QStringLiteral("other"))).names.isEmpty());
}

// A section's group counts read again are the same answer until the catalog changes:
// then they follow every write, by this program or by another one.
TEST_F(RepositoryCatalog, OrderedGroupCountsFollowEveryWrite)
{
    auto groups = [this](const std::optional<QString>& sourceId = std::nullopt) {
        QStringList list;
        const OrderedGroups read = runTask(repository.orderedGroupCounts(ContentKind::live, sourceId));
        for (const QString& name : read.names)
            list.append(name + "=" + QString::number(read.counts.value(name)));
        return list;
    };
    store({makeItem("a", "Canal A", ContentKind::live, "Abertos"), makeItem("b", "Canal B", ContentKind::live, "Abertos")});
    EXPECT_EQ(groups(), QStringList{"Abertos=2"});
    EXPECT_EQ(groups(), QStringList{"Abertos=2"});
    EXPECT_EQ(groups(QString("src")), QStringList{"Abertos=2"});

    store({makeItem("a", "Canal A", ContentKind::live, "Abertos"), makeItem("b", "Canal B", ContentKind::live, "Notícias")});
    EXPECT_EQ(groups(), (QStringList{"Abertos=1", "Notícias=1"}));
    sql([](SqlConnection& c) { return c.execute("UPDATE channels SET group_name = 'Esportes' WHERE stable_key = 'a'"); });
    EXPECT_EQ(groups(), (QStringList{"Esportes=1", "Notícias=1"}));
    EXPECT_EQ(groups(QString("src")), (QStringList{"Esportes=1", "Notícias=1"}));

    // Another program's write to the file, beside the open connections.
    writeRawSql(temp.path(), "DELETE FROM channels WHERE stable_key = 'b';");
    EXPECT_EQ(groups(), QStringList{"Esportes=1"});
}

// Episodes without a series key (written by an older reader) count by their names,
// lower-cased, beside the keys of the others.
TEST_F(RepositoryCatalog, SeriesGroupCountsOfEpisodesWithoutKeys)
{
    store({makeEpisode("k1", "Show A", 1, 1, "Drama"), makeEpisode("k2", "Show A", 1, 2, "Drama"),
           makeEpisode("n1", "Outra", 1, 1, "Drama"), makeEpisode("n2", "Outra", 1, 2, "Drama"),
           makeEpisode("c1", "Comédia", 1, 1, "Humor")});
    const GroupCounts keyed{{"Drama", 2}, {"Humor", 1}};
    EXPECT_EQ(runTask(repository.groupCounts(ContentKind::series, std::nullopt)), keyed);
    // Named 'Show B' and 'show b' without keys: one series by name.
    sql([](SqlConnection& c) {
        return c.execute("UPDATE channels SET series_key = '', series_sort_key = '', name = CASE stable_key "
                         "WHEN 'n1' THEN 'Show B' ELSE 'show b' END WHERE stable_key IN ('n1', 'n2')");
    });
    const GroupCounts keyless{{"Drama", 2}, {"Humor", 1}};
    EXPECT_EQ(runTask(repository.groupCounts(ContentKind::series, std::nullopt)), keyless);
    sql([](SqlConnection& c) { return c.execute("UPDATE channels SET name = 'Outra' WHERE stable_key = 'n2'"); });
    const GroupCounts named{{"Drama", 3}, {"Humor", 1}};
    EXPECT_EQ(runTask(repository.groupCounts(ContentKind::series, QString("src"))), named);
}

TEST_F(RepositoryCatalog, GroupCountsAndSeriesFolders)
{
    ChannelItem darkUpper = makeEpisode("d1", "Dark", 1, 1, "Drama");
    ChannelItem darkLower = makeEpisode("d2", "dark", 2, 1, "Drama");
    darkLower.logoUrl = "http://logo";
    darkLower.year = 2017;
    ChannelItem epicUpper = makeEpisode("e1", "ÉPICO", 1, 1, "Aventura");
    ChannelItem epicLower = makeEpisode("e2", "épico", 1, 1, "Aventura");
    ChannelItem lost = makeEpisode("l1", "Lost", std::nullopt, std::nullopt, "Drama");
    store({lost, darkUpper, darkLower, epicUpper, epicLower, makeItem("x", "Canal", ContentKind::live, "")});

    const GroupCounts series = runTask(repository.groupCounts(ContentKind::series, std::nullopt));
    EXPECT_EQ(series, (GroupCounts{{"Aventura", 2}, {"Drama", 3}}));
    EXPECT_TRUE(runTask(repository.groupCounts(ContentKind::live, std::nullopt)).isEmpty()); // empty group left out
    EXPECT_EQ(runTask(repository.seriesCollectionCount(false, std::nullopt, "", std::nullopt)), 4);

    auto titles = [this](CatalogSortMode mode) {
        QStringList list;
        for (const SeriesCollection& folder : runTask(repository.seriesCollections({.mode = mode})))
            list.append(folder.title.toLower() + "/" + QString::number(folder.episodeCount));
        return list;
    };
    // 'ÉPICO' and 'épico' differ beyond ASCII, so they stay two folders, both
    // sorted as 'epico'.
    EXPECT_EQ(titles(CatalogSortMode::alphabeticalAscending),
              (QStringList{"dark/2", "épico/1", "épico/1", "lost/1"}));
    EXPECT_EQ(titles(CatalogSortMode::alphabeticalDescending),
              (QStringList{"lost/1", "épico/1", "épico/1", "dark/2"}));
    EXPECT_EQ(titles(CatalogSortMode::playlistOrder), (QStringList{"lost/1", "dark/2", "épico/1", "épico/1"}));
    const auto fromSecond = runTask(repository.seriesCollections({.mode = CatalogSortMode::playlistOrder, .offset = 1}));
    ASSERT_EQ(fromSecond.size(), 3);
    EXPECT_EQ(fromSecond[0].episodeCount, 2); // both cases of 'dark' in one folder, counted once
    EXPECT_EQ(fromSecond[1].title, "ÉPICO");
    EXPECT_EQ(titles(CatalogSortMode::newestFirst).first(), "dark/2");

    const auto folders = runTask(repository.seriesCollections({.search = "dark"}));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0].seasonCount, 2);
    EXPECT_EQ(folders[0].logoUrl, std::optional<QString>("http://logo"));
    EXPECT_EQ(folders[0].year, std::optional<qint64>(2017));
    EXPECT_EQ(runTask(repository.seriesCollections({.offset = 4})).size(), 0);
    EXPECT_EQ(runTask(repository.seriesCollections({.mode = CatalogSortMode::playlistOrder}))[0].seasonCount, 1);

    runTask(repository.setSeriesFavorite("DARK", true, QString("src")));
    EXPECT_EQ(runTask(repository.seriesCollectionCount(true, std::nullopt, "", QString("src"))), 1);
    EXPECT_TRUE(runTask(repository.seriesCollections({.favoritesOnly = true}))[0].isFavorite);
}

// The favourites views read the flagged rows first; what they list must be what the
// flags say. A folder is a favourite when any of its episodes (of the source, when one
// is chosen) is flagged; 'ÉPICO' and 'épico' share a sort key but are two folders.
TEST_F(RepositoryCatalog, FavouriteViewsListWhatTheFlagsSay)
{
    store({makeItem("a", "Canal A", ContentKind::live, "Abertos"), makeItem("b", "canal b", ContentKind::live, "Abertos"),
           makeItem("c", "Ágora", ContentKind::live, "Notícias"), movie("m", "Filme", 2020),
           makeEpisode("d1", "Dark", 1, 1, "Drama"), makeEpisode("d2", "dark", 1, 2, "Drama"),
           makeEpisode("e1", "ÉPICO", 1, 1, "Aventura"), makeEpisode("e2", "épico", 1, 1, "Aventura"),
           makeEpisode("l1", "Lost", 1, 1, "Drama")});
    ChannelItem otherLost = makeEpisode("o1", "Lost", 2, 1, "Drama");
    otherLost.sourceId = "other";
    store({otherLost, makeItem("oa", "Canal Outro", ContentKind::live, "Abertos", "other")}, makeSource("other", "Outra"));
    // One episode of 'dark' (not 'Dark'), 'ÉPICO' alone, the other source's 'Lost',
    // two channels of the first source and one of the other.
    sql([](SqlConnection& c) {
        c.execute("UPDATE channels SET is_favorite = 1 WHERE stable_key IN ('d2', 'e1', 'o1', 'c', 'a', 'oa')");
        return 0;
    });

    struct Case {
        const char* what;
        std::optional<QString> sourceId;
        QString search;
        QStringList folders; // alphabetical
        QStringList channels;
    };
    const Case cases[] = {
        {"every source", std::nullopt, "", {"dark/2", "ÉPICO/1", "Lost/2"}, {"Ágora", "Canal A", "Canal Outro"}},
        {"the first source", QString("src"), "", {"dark/2", "ÉPICO/1"}, {"Ágora", "Canal A"}},
        {"the other source", QString("other"), "", {"Lost/1"}, {"Canal Outro"}},
        {"a search", std::nullopt, "dar", {"dark/2"}, {}},
        {"a search of a group", std::nullopt, "abertos", {}, {"Canal A", "Canal Outro"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto folders = [&](CatalogSortMode mode) {
            QStringList list;
            for (const SeriesCollection& folder : runTask(repository.seriesCollections(
                     {.favoritesOnly = true, .search = c.search, .mode = mode, .sourceId = c.sourceId}))) {
                EXPECT_TRUE(folder.isFavorite);
                // 'Dark' and 'dark' are one folder, titled by either of them.
                const QString title = folder.title.compare("dark", Qt::CaseInsensitive) == 0 ? "dark" : folder.title;
                list.append(title + "/" + QString::number(folder.episodeCount));
            }
            return list;
        };
        EXPECT_EQ(folders(CatalogSortMode::alphabeticalAscending), c.folders);
        QStringList reversed(c.folders.rbegin(), c.folders.rend());
        EXPECT_EQ(folders(CatalogSortMode::alphabeticalDescending), reversed);
        QStringList byFirstEpisode = c.folders;
        std::sort(byFirstEpisode.begin(), byFirstEpisode.end(), [](const QString& a, const QString& b) {
            static const QStringList order{"dark/2", "ÉPICO/1", "Lost/2", "Lost/1"};
            return order.indexOf(a) < order.indexOf(b);
        });
        EXPECT_EQ(folders(CatalogSortMode::playlistOrder), byFirstEpisode);
        EXPECT_EQ(runTask(repository.seriesCollectionCount(true, std::nullopt, c.search, c.sourceId)), c.folders.size());

        const CatalogItemQuery live{.kind = ContentKind::live, .sourceId = c.sourceId, .favoritesOnly = true,
                                    .limit = 120, .search = c.search};
        EXPECT_EQ(namesOf(all(live)), c.channels);
        EXPECT_EQ(runTask(repository.channelCount(
                      {.kind = ContentKind::live, .search = c.search, .sourceId = c.sourceId, .favoritesOnly = true})),
                  c.channels.size());
    }
    EXPECT_TRUE(all({.kind = ContentKind::movies, .favoritesOnly = true, .limit = 120}).isEmpty());
}

TEST_F(RepositoryCatalog, SeriesEpisodesInSeasonAndEpisodeOrder)
{
    store({makeEpisode("n", "Show", std::nullopt, std::nullopt), makeEpisode("s2e1", "Show", 2, 1),
           makeEpisode("s1x", "Show", 1, std::nullopt), makeEpisode("s1e2", "Show", 1, 2),
           makeEpisode("s1e1", "SHOW", 1, 1), makeEpisode("o", "Outra", 1, 1)});
    QStringList keys;
    for (const ChannelItem& item : runTask(repository.seriesEpisodes("show", std::nullopt)))
        keys.append(item.stableKey);
    EXPECT_EQ(keys, (QStringList{"s1e1", "s1e2", "s1x", "s2e1", "n"}));
}

// The answers a repository keeps for the screens (pages, counts, folders, group
// counts) are those a repository that kept nothing gives, after every kind of write
// to the file: a favourite, a series favourite, a setting stored again or changed, a
// source replaced, added or deleted, and a write of the connection's own.
TEST_F(RepositoryCatalog, KeptAnswersFollowEveryWrite)
{
    QList<ChannelItem> items{makeItem("c1", "Canal Um", ContentKind::live, "Abertos"), makeItem("c2", "Canal Dois"),
                             movie("m1", "Filme Um", 2020), movie("m2", "Filme Dois", 2001),
                             makeEpisode("e1", "Dark", 1, 1), makeEpisode("e2", "Dark", 1, 2),
                             makeEpisode("e3", "Lost", 1, 1, "Drama")};
    store(items);
    const auto sameAsFresh = [this](const char* step) {
        SCOPED_TRACE(step);
        PlaylistRepository fresh(temp.database());
        const CatalogItemQuery pages[] = {{.kind = ContentKind::live, .limit = 120},
                                          {.kind = ContentKind::movies, .favoritesOnly = true, .limit = 120},
                                          {.limit = 1, .offset = 1, .search = "um"}};
        for (const CatalogItemQuery& page : pages) {
            EXPECT_EQ(all(page), runTask(fresh.channels(2025, page)));
            const CatalogCountQuery count{.kind = page.kind, .search = page.search, .favoritesOnly = page.favoritesOnly};
            EXPECT_EQ(runTask(repository.channelCount(count)), runTask(fresh.channelCount(count)));
        }
        for (const bool favourites : {false, true}) {
            const SeriesFolderQuery folders{.favoritesOnly = favourites};
            EXPECT_EQ(runTask(repository.seriesCollections(folders)), runTask(fresh.seriesCollections(folders)));
            EXPECT_EQ(runTask(repository.seriesCollectionCount(favourites, std::nullopt, QString(), std::nullopt)),
                      runTask(fresh.seriesCollectionCount(favourites, std::nullopt, QString(), std::nullopt)));
        }
        for (const ContentKind kind : {ContentKind::live, ContentKind::series}) {
            const OrderedGroups kept = runTask(repository.orderedGroupCounts(kind, std::nullopt));
            const OrderedGroups read = runTask(fresh.orderedGroupCounts(kind, std::nullopt));
            EXPECT_EQ(kept.names, read.names);
            EXPECT_EQ(kept.counts, read.counts);
        }
    };
    struct Step {
        const char* name;
        std::function<void()> write;
    };
    const Step steps[] = {
        {"nothing written", [] {}},
        {"a movie made a favourite",
         [&] { runTask(repository.setFavorite(all({.kind = ContentKind::movies}).first(), true)); }},
        {"a series made a favourite", [&] { runTask(repository.setSeriesFavorite("Dark", true, std::nullopt)); }},
        {"a setting changed", [&] { runTask(repository.setSetting("last_content_kind", QStringLiteral("series"))); }},
        {"the same setting stored again",
         [&] { runTask(repository.setSetting("last_content_kind", QStringLiteral("series"))); }},
        {"a setting removed", [&] { runTask(repository.setSetting("last_content_kind", std::nullopt)); }},
        {"the source replaced",
         [&] {
             store({makeItem("c3", "Canal Três", ContentKind::live, "Abertos"), makeEpisode("e4", "Lost", 2, 1),
                    movie("m3", "Filme Três", 2024)});
         }},
        {"a second source", [&] { store(items, makeSource("b", "Outra")); }},
        {"the second source deleted", [&] { runTask(repository.deleteSource("b")); }},
        {"a row renamed by the writing connection",
         [&] { sql([](SqlConnection& c) { c.execute(QStringLiteral("UPDATE channels SET group_name = 'Novos'")); }); }},
    };
    for (const Step& step : steps) {
        sameAsFresh(step.name); // the answers before the write are kept
        step.write();
        sameAsFresh(step.name);
    }
}

// A page of one group holds the rows that the whole section's list, in the same
// order, holds of that group, whether the group is read from its own index (a small
// one) or found walking the section (a large one), in every order and at any offset.
TEST_F(RepositoryCatalog, PagesOfALargeAndASmallGroupAreThoseOfTheWholeSection)
{
    QList<ChannelItem> items;
    for (int i = 0; i < 3000; ++i) {
        const QString group = i % 100 == 7 ? QStringLiteral("Pequeno") : i % 6 ? QStringLiteral("Grande") : QStringLiteral("Outros");
        std::optional<qint64> year = i % 7 == 0 ? std::optional<qint64>(2024 + i % 3) : std::optional<qint64>(1990 + i % 30);
        if (i % 11 == 0)
            year.reset();
        ChannelItem item = makeItem(QStringLiteral("m%1").arg(i), QStringLiteral("Filme %1").arg((i * 7919) % 3000),
                                    ContentKind::movies, group);
        item.year = year;
        items.append(item);
    }
    store(items);
    const CatalogSortMode modes[] = {CatalogSortMode::alphabeticalAscending, CatalogSortMode::alphabeticalDescending,
                                     CatalogSortMode::recentMoviesThenAlphabetical, CatalogSortMode::newestFirst,
                                     CatalogSortMode::playlistOrder};
    for (const CatalogSortMode mode : modes) {
        const QList<ChannelItem> section = all({.kind = ContentKind::movies, .mode = mode, .limit = std::nullopt}, 2026);
        for (const QString group : {QStringLiteral("Grande"), QStringLiteral("Pequeno")}) {
            QList<ChannelItem> ofGroup;
            for (const ChannelItem& item : section)
                if (item.groupName == group)
                    ofGroup.append(item);
            for (const int offset : {0, 120, 2400}) {
                SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(int(mode)).arg(group).arg(offset).toStdString());
                EXPECT_EQ(all({.kind = ContentKind::movies, .mode = mode, .group = group, .limit = 120, .offset = offset},
                              2026),
                          ofGroup.mid(offset, 120));
            }
        }
    }
}

#include "repository_fixtures.h"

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

// The order that cuts the pages (SQLite's NOCASE, which puts 'Á' and 'Ó' after 'Z')
// is the order within them, so pages read one after another give the whole list.
TEST_F(RepositoryCatalog, PagesReadOneAfterAnotherFormOneOrder)
{
    store({makeItem("1", "Ovo"), makeItem("2", "Óculos"), makeItem("3", "abc"), makeItem("4", "Zebra"),
           makeItem("5", "Árvore da Vida (1999)"), makeItem("6", "amor"), makeItem("7", "Amor")});
    const QStringList ascending{"abc", "amor", "Amor", "Ovo", "Zebra", "Árvore da Vida (1999)", "Óculos"};
    const QStringList descending{"Óculos", "Árvore da Vida (1999)", "Zebra", "Ovo", "amor", "Amor", "abc"};
    for (const auto& [mode, expected] : {std::pair{CatalogSortMode::alphabeticalAscending, ascending},
                                         std::pair{CatalogSortMode::alphabeticalDescending, descending}}) {
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(namesOf(all({.mode = mode})), expected);
        QStringList paged;
        for (int offset = 0; offset < 7; offset += 3)
            paged += namesOf(all({.mode = mode, .limit = 3, .offset = offset}));
        EXPECT_EQ(paged, expected);
    }
    EXPECT_EQ(namesOf(all({.mode = CatalogSortMode::playlistOrder, .limit = 2, .offset = 1})),
              (QStringList{"Óculos", "abc"}));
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
        {{.search = "acao"}, 0},       // accents stay significant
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
        {"Éxitos", ContentKind::live, 3}, {"éxitos", ContentKind::live, 3}, {"ÉXITOS", std::nullopt, 4},
        {"exitos", std::nullopt, 1},      {"MÚSICA", ContentKind::live, 3}, {"música", std::nullopt, 3},
        {"épico", std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        EXPECT_EQ(runTask(repository.channelCount({.kind = c.kind, .search = c.search})), c.expected);
        EXPECT_EQ(all({.kind = c.kind, .search = c.search}).size(), c.expected);
    }
    EXPECT_EQ(runTask(repository.seriesCollectionCount(false, std::nullopt, "épico", std::nullopt)), 2);
    EXPECT_EQ(runTask(repository.seriesCollections({.search = "ÉPICO"})).size(), 2);
    EXPECT_EQ(sql([](SqlConnection& c) { return c.scalar("SELECT unicode_like('%a%', NULL) IS NULL")->toInt(); }), 1);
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
    // 'ÉPICO' and 'épico' differ beyond ASCII, so they stay two folders.
    EXPECT_EQ(titles(CatalogSortMode::alphabeticalAscending),
              (QStringList{"dark/2", "lost/1", "épico/1", "épico/1"}));
    EXPECT_EQ(titles(CatalogSortMode::alphabeticalDescending),
              (QStringList{"épico/1", "épico/1", "lost/1", "dark/2"}));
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

/*
 * Tests how favourites are kept in two places: copies of remote items and series folders as rows
 * of catalog_favorites, and an is_favorite flag on locally stored channels. The tests write
 * through the repository, then read back through its listing and overlay calls or count the raw
 * rows by SQL. Each test gets its own fixture object and so its own temporary database, which
 * means that counts start from nothing. Within a test the steps build on each other, so their
 * order matters.
 */
#include "repository_fixtures.h"

using namespace orvik;
using namespace orvik::testing;

namespace {

class RepositoryFavorites : public RepositoryTest {};

// Builds a series folder as the repository would be handed it. A null key makes the repository
// identify the folder by its lower-cased title instead, and the count of 3 is checked again after
// a round trip through the stored copy.
SeriesCollection folder(const QString& title, std::optional<QString> key)
{
    SeriesCollection f;
    f.title = title;
    f.groupName = "Séries";
    f.seriesKey = std::move(key);
    f.episodeCount = 3;
    return f;
}

} // namespace

TEST_F(RepositoryFavorites, RemoteItemsAreStoredOnceListedAndOverlaid)
{
    ChannelItem action = makeItem("10", "AÇÃO 24H", ContentKind::live, "Esportes", "remote:x");
    ChannelItem other = makeItem("11", "Notícias", ContentKind::live, "Jornal", "remote:x");
    // The same item is stored twice on purpose: its key is made of source and stable key, so the
    // second call must not add a row and the count stays at 2 with the other item.
    runTask(repository.setRemoteFavorite(action, true));
    runTask(repository.setRemoteFavorite(action, true));
    runTask(repository.setRemoteFavorite(other, true));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM catalog_favorites"), 2);

    // The search text is trimmed and compared without regard to case, accented letters included,
    // so " ação " finds "AÇÃO 24H".
    const auto found = runTask(repository.remoteFavoriteItems(2025, std::nullopt, ContentKind::live, " ação ",
                                                              CatalogSortMode::alphabeticalAscending, std::nullopt));
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].isFavorite);
    EXPECT_EQ(found[0].stableKey, "10");
    // Here only the group and the source narrow the list; the absent kind and the empty search
    // must filter nothing.
    EXPECT_EQ(runTask(repository.remoteFavoriteItems(2025, QString("Jornal"), std::nullopt, "",
                                                     CatalogSortMode::alphabeticalAscending, QString("remote:x")))
                  .size(),
              1);

    // This item is never stored, so the overlay has to leave it unmarked while marking the stored
    // one, with the results in the order given.
    ChannelItem unmarked = makeItem("12", "Outro", ContentKind::live, "Jornal", "remote:x");
    const auto overlaid = runTask(repository.withRemoteFavoriteState({action, unmarked}));
    EXPECT_TRUE(overlaid[0].isFavorite);
    EXPECT_FALSE(overlaid[1].isFavorite);

    // Replacing moves the favourite to the new stable key: "item|remote:x|11" must be gone and
    // "item|remote:x|11b" there, still two rows in all.
    ChannelItem renamed = other;
    renamed.stableKey = "11b";
    runTask(repository.replaceRemoteFavorite(other, renamed));
    EXPECT_EQ(runTask(repository.remoteFavoriteItemKeys(ContentKind::live)),
              (QSet<QString>{"item|remote:x|10", "item|remote:x|11b"}));
    runTask(repository.setRemoteFavorite(action, false));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM catalog_favorites"), 1);
}

TEST_F(RepositoryFavorites, RemoteSeriesKeysAndOrder)
{
    // One folder has a key and one has none, which gives the two forms of identifier: "series|"
    // with the key as it is, or with the title in lower case.
    runTask(repository.setRemoteSeriesFavorite(folder("Bravo", QString("xtream:abc:12")), true));
    runTask(repository.setRemoteSeriesFavorite(folder("Alfa Sem Chave", std::nullopt), true));
    EXPECT_EQ(runTask(repository.remoteFavoriteSeriesKeys()),
              (QSet<QString>{"series|xtream:abc:12", "series|alfa sem chave"}));
    const auto listed = runTask(repository.remoteFavoriteSeries(std::nullopt, "", CatalogSortMode::alphabeticalDescending));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].title, "Bravo");
    // The title stands in for the key only in the identifier; the folder itself comes back with
    // its key still absent.
    EXPECT_EQ(listed[1].seriesKey, std::nullopt);
    EXPECT_TRUE(listed[1].isFavorite);
    EXPECT_EQ(listed[1].episodeCount, 3);
    // This is the folder without a key, so the overlay has to recognise it by its title.
    const auto overlaid = runTask(repository.withRemoteSeriesFavoriteState({listed[1].copyWith(false)}));
    EXPECT_TRUE(overlaid[0].isFavorite);
    runTask(repository.setRemoteSeriesFavorite(listed[1], false));
    // With the other folder removed, "bra" still finds "Bravo": part of a title is enough, in any
    // case.
    EXPECT_EQ(runTask(repository.remoteFavoriteSeries(std::nullopt, "bra", CatalogSortMode::playlistOrder)).size(), 1);
}

// The stored copies of Xtream favourites are searched and ordered as the catalog is:
// accents folded ("Óculos" with the O's), names in any script found by their letters,
// and a search of symbols alone finds only the names that hold them.
TEST_F(RepositoryFavorites, RemoteFavoritesSearchAndOrderAsTheCatalog)
{
    // The titles are stored in an order unlike either of the sorted ones expected below, so a
    // listing that merely kept the order of storing would fail.
    for (const QString& title : {QStringLiteral("Zebra"), QStringLiteral("Óculos"), QStringLiteral("Ovo"),
                                 QStringLiteral("Тайны следствия"), QStringLiteral("★ Estrelas")})
        runTask(repository.setRemoteSeriesFavorite(folder(title, std::nullopt), true));
    for (const char* name : {"Zebra TV", "Óculos TV", "Россия 1", "الجزيرة", "★★★"})
        runTask(repository.setRemoteFavorite(makeItem(name, name, ContentKind::live, "Abertos", "remote:x"), true));
    auto seriesTitles = [this](const QString& search, CatalogSortMode mode) {
        QStringList titles;
        for (const SeriesCollection& f : runTask(repository.remoteFavoriteSeries(std::nullopt, search, mode)))
            titles.append(f.title);
        return titles;
    };
    // "Óculos" comes before "Ovo" because Ó sorts as O and c precedes v; by plain code points it
    // would land after "Zebra".
    EXPECT_EQ(seriesTitles("", CatalogSortMode::alphabeticalAscending),
              (QStringList{"★ Estrelas", "Óculos", "Ovo", "Zebra", "Тайны следствия"}));
    EXPECT_EQ(seriesTitles("", CatalogSortMode::alphabeticalDescending),
              (QStringList{"Тайны следствия", "Zebra", "Ovo", "Óculos", "★ Estrelas"}));
    // Upper-case Cyrillic must find the mixed-case title, which SQLite's built-in ASCII-only case
    // folding would not manage.
    EXPECT_EQ(seriesTitles("ТАЙНЫ", CatalogSortMode::playlistOrder), QStringList{"Тайны следствия"});
    EXPECT_EQ(seriesTitles("★", CatalogSortMode::playlistOrder), QStringList{"★ Estrelas"});
    // No title holds a hyphen, so nothing may be found. If the symbol were dropped from the
    // search, the text would be empty and list all five folders.
    EXPECT_EQ(seriesTitles("-", CatalogSortMode::playlistOrder), QStringList{});

    auto itemNames = [this](const QString& search) {
        return namesOf(runTask(repository.remoteFavoriteItems(2025, std::nullopt, ContentKind::live, search,
                                                              CatalogSortMode::alphabeticalAscending, std::nullopt)));
    };
    EXPECT_EQ(itemNames(""), (QStringList{"★★★", "Óculos TV", "Zebra TV", "Россия 1", "الجزيرة"}));
    EXPECT_EQ(itemNames("россия"), QStringList{"Россия 1"});
    EXPECT_EQ(itemNames("الجزيرة"), QStringList{"الجزيرة"});
    EXPECT_EQ(itemNames("★"), QStringList{"★★★"});
    // The percent sign is a wildcard in SQL LIKE; it has to be taken literally here and so matches
    // none of the names.
    EXPECT_EQ(itemNames("%"), QStringList{});
}

TEST_F(RepositoryFavorites, UnreadablePayloadsAreSkippedAndKept)
{
    runTask(repository.setRemoteFavorite(makeItem("1", "Bom"), true));
    runTask(repository.setRemoteSeriesFavorite(folder("Série Boa", std::nullopt), true));
    // Written by SQL because the repository would not produce such payloads: text that is not
    // JSON, an array where an object belongs, and an object without any fields.
    sql([](SqlConnection& c) {
        c.execute("INSERT INTO catalog_favorites VALUES ('item|x|1', 'item', 'live', 'x', 'G', 'not json', 't')");
        c.execute("INSERT INTO catalog_favorites VALUES ('item|x|2', 'item', 'live', 'x', 'G', '[1]', 't')");
        c.execute("INSERT INTO catalog_favorites VALUES ('series|y', 'series', 'series', NULL, 'G', '{}', 't')");
    });
    EXPECT_EQ(namesOf(runTask(repository.remoteFavoriteItems(2025, std::nullopt, std::nullopt, "",
                                                             CatalogSortMode::alphabeticalAscending, std::nullopt))),
              QStringList{"Bom"});
    EXPECT_EQ(runTask(repository.remoteFavoriteSeries(std::nullopt, "", CatalogSortMode::alphabeticalAscending)).size(),
              1);
    // Two good rows and three unreadable ones: listing skips the latter but must not delete them.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM catalog_favorites"), 5);
}

TEST_F(RepositoryFavorites, LocalFlags)
{
    store({makeItem("a", "A"), makeEpisode("d", "Dark", 1, 1)});
    runTask(repository.setFavorite(makeItem("a", "A"), true)); // no row id: nothing
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels WHERE is_favorite = 1"), 0);
    // The series is matched without regard to case, "dark" against the stored key "Dark", and no
    // source is given to narrow it.
    runTask(repository.setSeriesFavorite("dark", true, std::nullopt));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels WHERE is_favorite = 1 AND series_key = 'Dark'"), 1);
    // The stored episode belongs to "src", so clearing the flag for another source must leave it
    // set.
    runTask(repository.setSeriesFavorite("dark", false, QString("elsewhere")));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels WHERE is_favorite = 1"), 1);
}

/*
 * Pins the text rules of the catalog: drawing series titles and episode numbers out of names,
 * folding names into sort keys, ordering items and groups, and spotting restricted groups by whole
 * words. The last test covers the four-digit PIN and its salted hash. Many checks run over tables
 * of inputs and expected results, so a new spelling is added as a row, and a failing row usually
 * prints its input.
 */
#include "core/base/errors.h"
#include "data/catalog_classification.h"
#include "data/catalog_ordering.h"
#include "data/parental_control.h"
#include "data/series_naming.h"

#include <gtest/gtest.h>

using namespace orvik;

namespace {
std::string s(QStringView text) { return text.toString().toStdString(); }
} // namespace

TEST(SeriesNaming, TitleFromNameOrExplicitTitle)
{
    // A null explicitTitle means that none is passed. Rows named "x" show that a given title is
    // used in place of the name.
    struct Case {
        const char16_t* name;
        const char16_t* explicitTitle;
        const char16_t* expected;
    };
    // A bare "Temporada 2" stays in the title, but goes when an episode follows it, and "T2" goes
    // by itself. A marker at the start leaves the text after it. Balanced brackets are kept, as in
    // "(Dark)", while the unclosed ones of "((Dark" are removed.
    const Case cases[] = {
        {u"Breaking Bad S01E02", nullptr, u"Breaking Bad"},
        {u"S01E02 - Piloto", nullptr, u"Piloto"},
        {u"The Office T02", nullptr, u"The Office"},
        {u"Dark 1x03", nullptr, u"Dark"},
        {u"  ---  ", nullptr, u"Série sem nome"},
        {u"x", u"Lost T2", u"Lost"},
        {u"x", u"Lost Temporada 2", u"Lost Temporada 2"},
        {u"La Casa de Papel Temporada 2 Episódio 5", nullptr, u"La Casa de Papel"},
        {u"“Grey's Anatomy” – S10 EP 4", nullptr, u"Grey's Anatomy"},
        {u"Show Name S01 E02", u"   ", u"Show Name"},
        {u"Dark (2017) S01E01", nullptr, u"Dark (2017)"},
        {u"[4K] Dark - S01E01", nullptr, u"[4K] Dark"},
        {u"Dark S01E01 (Dublado)", nullptr, u"Dark"},
        {u"x", u"(Dark)", u"(Dark)"},
        {u"x", u"((Dark", u"Dark"},
    };
    for (const Case& c : cases) {
        // A null pointer has to become an empty optional, so that "no title" stays distinct from
        // the row whose title is only spaces.
        const auto explicitTitle = c.explicitTitle ? std::optional<QStringView>(c.explicitTitle) : std::nullopt;
        EXPECT_EQ(SeriesNaming::titleFrom(c.name, explicitTitle), QString::fromUtf16(c.expected)) << s(c.name);
    }
}

TEST(SeriesNaming, EpisodeParts)
{
    struct Case {
        const char16_t* text;
        std::optional<qint64> season;
        std::optional<qint64> episode;
    };
    // "Dark T3" gives a season without an episode. The 24 of "Canal 24 Horas" has no marker beside
    // it, so it yields neither.
    const Case cases[] = {
        {u"Dark S02E05", 2, 5},           {u"Dark T3", 3, std::nullopt},  {u"Dark 2 x 10", 2, 10},
        {u"Dark", std::nullopt, std::nullopt}, {u"Dark s1 cap. 7", 1, 7}, {u"Season 4 Episode 12", 4, 12},
        {u"Canal 24 Horas", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SeriesNaming::episodeParts(c.text), (EpisodeParts{c.season, c.episode})) << s(c.text);
}

TEST(SeriesNaming, EpisodeLabel)
{
    // The label falls back step by step: the text after the marker, then the episode number, then
    // the season, then the bare word. In the last case the name differs from the series title only
    // in case and so adds nothing.
    EXPECT_EQ(SeriesNaming::episodeLabel(3, u"Dark S01E03 - O Passado", 1, u"Dark"), u"O Passado");
    EXPECT_EQ(SeriesNaming::episodeLabel(3, u"Dark S01E03", 1, u"Dark"), u"Episódio 3");
    EXPECT_EQ(SeriesNaming::episodeLabel(std::nullopt, u"Dark S02", 2, u"Dark"), u"Temporada 2");
    EXPECT_EQ(SeriesNaming::episodeLabel(std::nullopt, u"dark", std::nullopt, u"Dark"), u"Episódio");
}

TEST(CatalogOrdering, SortKeysAndGroups)
{
    // Accents and case are folded, and the ampersand with the spaces around it leaves a single
    // space.
    EXPECT_EQ(CatalogOrdering::sortKey(u"Ação & Aventura"), u"acao aventura");
    // The word has to match whole: "Colecionadores" begins much like it but is no collection.
    EXPECT_TRUE(CatalogOrdering::isCollectionGroup(u"Coleção Marvel"));
    EXPECT_FALSE(CatalogOrdering::isCollectionGroup(u"Colecionadores"));
    // The repeated group comes out once. Collections go to the end for movies, but take their
    // alphabetical place for live channels.
    const QStringList groups{u"Zumbis"_qs, u"Coleção Marvel"_qs, u"ação"_qs, u"Drama"_qs, u"Zumbis"_qs};
    EXPECT_EQ(CatalogOrdering::sortedGroups(groups, ContentKind::movies),
              (QStringList{u"ação"_qs, u"Drama"_qs, u"Zumbis"_qs, u"Coleção Marvel"_qs}));
    EXPECT_EQ(CatalogOrdering::sortedGroups(groups, ContentKind::live),
              (QStringList{u"ação"_qs, u"Coleção Marvel"_qs, u"Drama"_qs, u"Zumbis"_qs}));
}

namespace {
// Source and group are the same in each item, and the stable key repeats the id, so items with
// equal names can differ only by id.
ChannelItem item(const char16_t* name, ContentKind kind, std::optional<qint64> year, qint64 id = 0)
{
    ChannelItem out;
    out.id = id;
    out.sourceId = u"s"_qs;
    out.stableKey = QString::number(id);
    out.name = QString::fromUtf16(name);
    out.groupName = u"g"_qs;
    out.kind = kind;
    out.year = year;
    return out;
}

QStringList names(const QList<ChannelItem>& items)
{
    QStringList out;
    for (const auto& i : items)
        out.append(i.name);
    return out;
}
} // namespace

TEST(CatalogOrdering, SortModes)
{
    // The list mixes kinds, years, an accent and a lower-case name, so each mode gives a different
    // order. The accent and the case must not matter: "Ágata" comes before "Alfa", and "beta"
    // between "Alfa" and "Canal".
    const QList<ChannelItem> items{
        item(u"Zeta", ContentKind::movies, 2024, 1),  item(u"Ágata", ContentKind::movies, 2010, 2),
        item(u"beta", ContentKind::movies, 2025, 3),  item(u"Canal", ContentKind::live, 2025, 4),
        item(u"Dark S01E01", ContentKind::series, std::nullopt, 5), item(u"Alfa", ContentKind::movies, 2024, 6),
    };
    using M = CatalogSortMode;
    EXPECT_EQ(names(CatalogOrdering::sorted(items, 2025, M::playlistOrder)), names(items));
    EXPECT_EQ(names(CatalogOrdering::sorted(items, 2025, M::alphabeticalAscending)),
              (QStringList{u"Ágata"_qs, u"Alfa"_qs, u"beta"_qs, u"Canal"_qs, u"Dark S01E01"_qs, u"Zeta"_qs}));
    EXPECT_EQ(names(CatalogOrdering::sorted(items, 2025, M::alphabeticalDescending)),
              (QStringList{u"Zeta"_qs, u"Dark S01E01"_qs, u"Canal"_qs, u"beta"_qs, u"Alfa"_qs, u"Ágata"_qs}));
    // With 2025 as the current year, the movies of 2025 and 2024 lead, newest first: beta, then
    // Alfa and Zeta by name. The rest is alphabetical, including Canal, which is from 2025 but is
    // not a movie.
    EXPECT_EQ(names(CatalogOrdering::sorted(items, 2025, M::recentMoviesThenAlphabetical)),
              (QStringList{u"beta"_qs, u"Alfa"_qs, u"Zeta"_qs, u"Ágata"_qs, u"Canal"_qs, u"Dark S01E01"_qs}));
    // Here the year counts for every kind, so Canal follows beta within 2025, and the episode
    // without a year goes last.
    EXPECT_EQ(names(CatalogOrdering::sorted(items, 2025, M::newestFirst)),
              (QStringList{u"beta"_qs, u"Canal"_qs, u"Alfa"_qs, u"Zeta"_qs, u"Ágata"_qs, u"Dark S01E01"_qs}));

    // Ties on the name fall back to group, source, row id and stable key; the
    // descending order reverses the tie-breakers too.
    const QList<ChannelItem> twins{item(u"Mesmo", ContentKind::live, std::nullopt, 2),
                                   item(u"mesmo", ContentKind::live, std::nullopt, 1)};
    EXPECT_EQ(CatalogOrdering::sorted(twins, 2025, M::alphabeticalAscending).first().id, 1);
    EXPECT_EQ(CatalogOrdering::sorted(twins, 2025, M::alphabeticalDescending).first().id, 2);
}

TEST(CatalogOrdering, PreferenceFromStoredValue)
{
    // The stored text must match exactly; a different capital or a missing value gives the
    // automatic order.
    EXPECT_EQ(CatalogOrdering::preferenceFromValue(u"newestFirst"), CatalogSortPreference::newestFirst);
    EXPECT_EQ(CatalogOrdering::preferenceFromValue(u"NewestFirst"), CatalogSortPreference::automatic);
    EXPECT_EQ(CatalogOrdering::preferenceFromValue(std::nullopt), CatalogSortPreference::automatic);
}

TEST(LiveGroupRule, FilmsAndSeriesChannelGroups)
{
    // Films must be named before series; singular, plural, case and accents make no difference.
    EXPECT_TRUE(isLiveMoviesAndSeriesGroup(u"Canais | Filmes e Séries 24h"));
    EXPECT_TRUE(isLiveMoviesAndSeriesGroup(u"FILME E SERIE"));
    EXPECT_FALSE(isLiveMoviesAndSeriesGroup(u"Filmes"));
    EXPECT_FALSE(isLiveMoviesAndSeriesGroup(u"Séries e Filmes"));
}

TEST(ParentalRules, MarkersNeedWholeWords)
{
    // The 18 needs its plus sign on either side, and markers match whatever their case or accents.
    for (const char16_t* restricted : {u"Adultos", u"XXX Gold", u"Filmes +18", u"Eróticos HD", u"canais pornô", u"18+",
                                       u"ADULT", u"Pornografia"})
        EXPECT_TRUE(isRestrictedParentalGroup(QStringView(restricted))) << s(restricted);
    // "Adult Swim" is let through although it contains a marker word, and "Adultério" and
    // "xxxtentacion" only begin like one.
    for (const char16_t* open : {u"Adult Swim", u"Cartoon / Adult Swim BR", u"Sexta-feira", u"Adultério", u"", u"   ",
                                 u"Filmes 18", u"xxxtentacion"})
        EXPECT_FALSE(isRestrictedParentalGroup(QStringView(open))) << s(open);
    EXPECT_FALSE(isRestrictedParentalGroup(std::nullopt));

    // An item can be restricted by its name alone, even when its group is an open one.
    ChannelItem show;
    show.groupName = u"Variedades"_qs;
    show.name = u"XXX Show"_qs;
    EXPECT_TRUE(isRestrictedParentalItem(show));
    show.name = u"Show"_qs;
    EXPECT_FALSE(isRestrictedParentalItem(show));
}

TEST(ParentalPin, ValidityAndSaltedVerification)
{
    for (const char16_t* pin : {u"1234", u"0000"})
        EXPECT_TRUE(ParentalPinCredential::isValidPin(pin));
    // Only four plain digits pass: full-width digits, a trailing line break and a leading space
    // are all refused.
    for (const char16_t* pin : {u"123", u"12345", u"12a4", u"１２３４", u"1234\n", u" 1234"})
        EXPECT_FALSE(ParentalPinCredential::isValidPin(pin)) << s(pin);

    // The same PIN gives two salts and so two hashes, which means that stored hashes cannot be
    // compared with each other; verify has to use the salt of its own credential.
    const auto first = ParentalPinCredential::create(u"2580");
    const auto second = ParentalPinCredential::create(u"2580");
    EXPECT_EQ(first.salt().size(), 24);
    EXPECT_EQ(first.pinHash().size(), 64);
    EXPECT_NE(first.salt(), second.salt());
    EXPECT_NE(first.pinHash(), second.pinHash());
    EXPECT_TRUE(first.verify(u"2580"));
    EXPECT_TRUE(second.verify(u"2580"));
    EXPECT_FALSE(first.verify(u"2581"));
    EXPECT_FALSE(first.verify(u"258"));
    // A credential read back from its two settings verifies the same way.
    EXPECT_TRUE(ParentalPinCredential(first.salt(), first.pinHash()).verify(u"2580"));
    // A hash short of its last character must fail even for the right PIN, so a partial match is
    // not enough.
    EXPECT_FALSE(ParentalPinCredential(first.salt(), first.pinHash().left(63)).verify(u"2580"));

    // Checks the exact text of the message as well as the type, which EXPECT_THROW alone would not
    // do. FAIL is reached only when create accepts the PIN.
    try {
        ParentalPinCredential::create(u"12a4");
        FAIL();
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), u"O PIN deve ter exatamente quatro números.");
    }
}

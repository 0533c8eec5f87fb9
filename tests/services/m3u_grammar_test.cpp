// The item building is tuned by hand (attribute slots, one-pass word search, a folded
// text per group, a hand-matched year); these tests hold it to the rules written out
// plainly, on tricky and random playlists.
#include "core/base/hashing.h"
#include "core/base/json.h"
#include "core/base/regex.h"
#include "core/base/text.h"
#include "data/series_naming.h"
#include "services/ingestion/m3u_grammar.h"
#include "services/ingestion/m3u_parser.h"
#include "support/random_playlist.h"

#include <QHash>
#include <QSet>
#include <gtest/gtest.h>
#include <random>

using namespace orvik;

namespace {

// The rule that m3u::parseYear is held to: the first four digits from 1900 to 2099 that stand as a
// word of their own. "12000 1950" gives 1950, because the 2000 inside 12000 has a digit before it.
std::optional<qint64> yearByPattern(QStringView text)
{
    // Static, so the pattern is built once; the random rounds below call this 20000 times.
    static const Regex pattern(u"\\b(?:19|20)\\d{2}\\b");
    const auto match = pattern.firstMatch(text);
    return match.hasMatch() ? std::optional<qint64>(match.capturedView(0).toLongLong()) : std::nullopt;
}

// The item table with every rule applied as written: attributes looked up by name,
// the kind through inferKind, the key set as a set of texts.
class PlainItems {
public:
    // Builds one item and records its key. One object must serve one playlist from start to end,
    // in order, because a repeated key is told apart by the keys already handed out.
    ChannelItem build(const m3u::PendingEntry& entry, const QString& address)
    {
        // insert replaces an earlier value, so the last of several equal names wins; lower-casing
        // first makes TVG-ID and tvg-id equal.
        QHash<QString, QString> attributes;
        for (qsizetype i = 0; i < entry.attributes().size(); ++i)
            attributes.insert(entry.attributes().nameAt(i).toString().toLower(), entry.attributes().valueAt(i).toString());
        // Gives the trimmed value of the first name that holds more than white space. A blank
        // value counts as absent, so a blank description falls through to tvg-description.
        auto first = [&](std::initializer_list<const char16_t*> names) -> std::optional<QString> {
            for (const char16_t* name : names) {
                const QString value = text::trim(attributes.value(QString::fromUtf16(name)));
                if (!value.isEmpty())
                    return value;
            }
            return std::nullopt;
        };
        // Text that is no whole number, such as x, leaves ok false and gives nothing, as does an
        // absent value; the caller then keeps the number read from the names.
        auto integer = [](const std::optional<QString>& value) -> std::optional<qint64> {
            bool ok = false;
            const qint64 number = value ? value->toLongLong(&ok) : 0;
            return ok ? std::optional<qint64>(number) : std::nullopt;
        };

        ChannelItem item;
        item.sourceId = u"manual:1"_qs;
        item.name = text::trim(entry.title());
        if (item.name.isEmpty())
            item.name = u"Sem nome"_qs;
        const QString group = first({u"group-title"}).value_or(QString());
        item.groupName = group.isEmpty() ? u"Outros"_qs : group;
        item.streamUrl = address;
        // Takes the group as given, perhaps empty, and not the Outros put in groupName, so the
        // fallback has no say in the kind.
        item.kind = m3u::inferKind(group, item.name, address);
        item.logoUrl = first({u"tvg-logo"});
        item.tvgId = first({u"tvg-id"});
        item.description = first({u"description", u"tvg-description", u"plot", u"tvg-plot"});
        item.genre = first({u"genre", u"tvg-genre"});
        // A year attribute that is not blank takes the place of the name even when it holds no
        // year: year="x" with the name Filme (2019) gives none.
        item.year = yearByPattern(first({u"year", u"tvg-year"}).value_or(item.name));
        item.rating = first({u"rating", u"tvg-rating"});
        item.backdropUrl = first({u"backdrop", u"backdrop-url", u"tvg-backdrop", u"poster"});
        item.duration = entry.duration();
        // Group, name and explicit title are searched as one text, so the end of one meets the
        // start of the next: the group Show S and the name 01 Nome read as Show S 01 Nome.
        const auto explicitTitle = first({u"series-title", u"series-name", u"show-title", u"tvg-series"});
        EpisodeParts parts =
            SeriesNaming::episodeParts(group + u' ' + item.name + u' ' + explicitTitle.value_or(QString()));
        // An attribute overrides the number from the text only when it parses; season and episode
        // are decided apart from each other.
        if (const auto season = integer(first({u"season", u"season-number", u"tvg-season"})))
            parts.season = season;
        if (const auto episode = integer(first({u"episode", u"episode-number", u"tvg-episode"})))
            parts.episode = episode;
        item.season = parts.season;
        item.episode = parts.episode;
        if (item.kind == ContentKind::series)
            item.seriesTitle = SeriesNaming::titleFrom(
                item.name, explicitTitle ? std::optional<QStringView>(*explicitTitle) : std::nullopt);

        // stableKey is handed the id as written, white space included, while item.tvgId holds it
        // trimmed.
        const QString rawTvgId = attributes.value(u"tvg-id"_qs);
        const QString key = m3u::stableKey(rawTvgId, item.name, address);
        item.stableKey = key;
        // Three equal entries get K, K-S and K-S-2, where S is the key made from the id, the name,
        // the word duplicado and the address. The counter runs on until a key is free.
        if (m_keys.contains(key)) {
            const QString second = m3u::stableKey(QString(), rawTvgId + u'|' + item.name + u"|duplicado"_qs, address);
            item.stableKey = key + u'-' + second;
            for (int counter = 2; m_keys.contains(item.stableKey); ++counter)
                item.stableKey = key + u'-' + second + u'-' + QString::number(counter);
        }
        // The key as finally suffixed is recorded, so later entries find it taken too.
        m_keys.insert(item.stableKey);
        return item;
    }

private:
    QSet<QString> m_keys;
};

// The in-memory line rules, with the plain item building.
QList<ChannelItem> plainParse(QStringView text, const std::optional<Url>& base)
{
    // Takes out the first mark in the text; with none, remove(-1, 0) changes nothing.
    QString withoutMark = text.toString();
    withoutMark.remove(withoutMark.indexOf(QChar(0xFEFF)), withoutMark.contains(QChar(0xFEFF)) ? 1 : 0);
    PlainItems builder;
    QList<ChannelItem> items;
    // Declared outside the loop so that the text the pending entry was parsed from lives on until
    // its address line arrives; line itself ends with each turn.
    QString pendingLine;
    std::optional<m3u::PendingEntry> pending;
    for (QStringView raw : QStringView(withoutMark).split(u'\n')) {
        const QString line = text::trim(raw);
        if (line.isEmpty())
            continue;
        // A second #EXTINF line replaces an entry still waiting for its address; other lines that
        // start with # leave it waiting.
        if (line.startsWith(u"#EXTINF:")) {
            pendingLine = line;
            pending = m3u::parseExtInf(pendingLine);
        } else if (!line.startsWith(u'#') && pending) {
            // An address that does not resolve drops the entry. The reset comes either way, so one
            // entry cannot serve two address lines.
            if (const auto address = m3u::resolveUrl(line, base))
                items.append(builder.build(*pending, *address));
            pending.reset();
        }
    }
    return items;
}

// Turns an item into JSON text, so one comparison covers what toMap holds and a mismatch prints
// both items readably.
std::string show(const ChannelItem& item)
{
    return json::encode(Value(item.toMap())).toStdString();
}

} // namespace

TEST(M3uGrammar, HandMatchedYearAgreesWithThePattern)
{
    // Edges of the rule: a digit, letter or underscore touching the number, centuries just outside
    // the range, two years in one text, and too few digits.
    for (const char16_t* text : {u"1999", u"Filme (2019)", u"20245", u"x2019", u"2019x", u"_1999", u"é1999", u"1999é",
                                 u"18999", u"2100", u"1899", u"1999 2005", u"201", u"", u"ano 2000.", u"12000 1950"})
        EXPECT_EQ(m3u::parseYear(text), yearByPattern(text)) << QString::fromUtf16(text).toStdString();
    // Few characters, weighted to the digits that years begin with, make near misses frequent. The
    // size less one in the loop leaves out the closing null, and the fixed seed repeats the same
    // texts on each run.
    const char16_t alphabet[] = u"0129 _aé-";
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int i = static_cast<int>(random() % 10); i > 0; --i)
            text += QChar(alphabet[random() % (std::size(alphabet) - 1)]);
        ASSERT_EQ(m3u::parseYear(text), yearByPattern(text)) << text.toStdString();
    }
}

TEST(M3uGrammar, AttributeSlotsHoldTheLastValueOfEachName)
{
    // The two spellings of tvg-id share one slot, where the later b wins; the bare x,y stops at
    // its comma; tvg-idx must not pass for tvg-id.
    const QString line = uR"(#EXTINF:-1 TVG-ID="a" tvg-id='b' Group-Title=x,y tvg-logo = "l" tvg-idx="no" x-foo=1)"_qs;
    const auto attributes = m3u::parseAttributes(line);
    EXPECT_EQ(attributes.raw(m3u::Attribute::tvgId), u"b");
    EXPECT_EQ(attributes.raw(u"tvg-id"), u"b");
    EXPECT_EQ(attributes.raw(m3u::Attribute::groupTitle), u"x");
    EXPECT_EQ(attributes.raw(m3u::Attribute::tvgLogo), u"l");
    EXPECT_EQ(attributes.raw(u"x-foo"), u"1");
    EXPECT_FALSE(attributes.raw(m3u::Attribute::tvgName));
    EXPECT_EQ(m3u::attributeNamed(u"TVG-DESCRIPTION"), m3u::Attribute::tvgDescription);
    EXPECT_FALSE(m3u::attributeNamed(u"tvg-idx"));
}

// A stray quote ends the head early (the comma after it counts); an attribute is read
// from the head alone, so a quote it opens there and closes only in the title leaves
// the value unquoted instead of reaching into the title.
TEST(M3uGrammar, AttributesStayInsideTheHead)
{
    // The quote after x pairs with the one that should open the id, so the comma after id lies
    // outside quotes and ends the head there.
    const QString line = uR"(#EXTINF:-1 x"y tvg-id="id, Canal" group-title="G")"_qs;
    const m3u::PendingEntry entry = m3u::parseExtInf(line);
    EXPECT_EQ(entry.attributes().raw(m3u::Attribute::tvgId), u"\"id");
    EXPECT_FALSE(entry.attributes().raw(m3u::Attribute::groupTitle));
    EXPECT_EQ(entry.title(), uR"( Canal" group-title="G")");
    // The first six characters are a="b c, so the closing quote is out of reach: a becomes a bare
    // value that keeps its quote and stops at the space, and c has no equals sign left.
    const auto limited = m3u::parseAttributes(uR"(a="b c="d")"_qs, 6);
    ASSERT_EQ(limited.size(), 1);
    EXPECT_EQ(limited.valueAt(0), u"\"b");
}

TEST(M3uGrammar, ItemsMatchThePlainRulesOnTrickyEntries)
{
    // Each entry aims at a place where a shortcut could differ: words split between group and
    // name, İ, whose full lower case is longer than itself, 12x3 inside an address, an id with
    // spaces, exact repeats, and an em space in a series title.
    const QString text =
        u"#EXTINF:-1 group-title=\"VOD\",vod Algo\nhttp://h/1.ts\n"
        u"#EXTINF:-1 group-title=\"Algo vod\",Nome\nhttp://h/2.ts\n"
        u"#EXTINF:-1 group-title=\"Show S\",01 Nome\nhttp://h/3.ts\n"
        u"#EXTINF:-1 group-title=\"Extras\" series-title=\"T\",3 Nome\nhttp://h/4.ts\n"
        u"#EXTINF:-1 group-title=\"İstanbul\",Şehir 2x05\nhttp://h/5.ts\n"
        u"#EXTINF:-1 group-title=\"Canais\",Nome\nhttp://h/x/12x3/a.ts\n"
        u"#EXTINF:-1 group-title=\"Canais\",FILMÃO\nhttp://h/6.ts\n"
        u"#EXTINF:-1 tvg-id=\" id \" group-title=\"Séries\",Dark  S01E02\nhttp://h/7.mp4\n"
        u"#EXTINF:-1 tvg-id=\"id\" group-title=\"Séries\",Dark S01E02\nhttp://h/7.mp4\n"
        u"#EXTINF:-1 tvg-id=\"id\" group-title=\"Séries\",Dark S01E02\nhttp://h/7.mp4\n"
        u"#EXTINF:-1 group-title=\"Séries\" series-title=\"  [4K] Dark\u2003S02 \",Ep\nhttp://h/8.mp4\n"_qs;
    const auto fast = M3uParser().parse(text, std::nullopt, std::nullopt, u"manual:1"_qs).items;
    const auto plain = plainParse(text, std::nullopt);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(fast.size(), plain.size());
    for (qsizetype i = 0; i < fast.size(); ++i)
        EXPECT_EQ(show(fast[i]), show(plain[i]));
}

TEST(M3uGrammar, ItemsMatchThePlainRulesOnRandomPlaylists)
{
    const std::optional<Url> base = Url::parse(u"http://base.test/dir/list.m3u?u=1");
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const QString text = orvik::testing::randomPlaylist(seed, 1200);
        // Without a base, relative addresses fail to resolve and their entries drop out; with it
        // they become items, so both outcomes are compared for each seed.
        for (const auto& baseUri : {std::optional<Url>(), base}) {
            const auto fast = M3uParser().parse(text, baseUri, std::nullopt, u"manual:1"_qs).items;
            const auto plain = plainParse(text, baseUri);
            ASSERT_EQ(fast.size(), plain.size()) << "seed " << seed;
            for (qsizetype i = 0; i < fast.size(); ++i)
                ASSERT_EQ(show(fast[i]), show(plain[i])) << "seed " << seed << " item " << i;
        }
    }
}

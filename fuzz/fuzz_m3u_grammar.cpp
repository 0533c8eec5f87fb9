// The extended-M3U line grammar: the hand-written attribute scan finds what its
// regular expression finds, lookups give the last attribute of a name, item building
// gives the kinds and keys of the plain rules, and every address it keeps is an
// http(s) address in normal form.
#include "fuzz_support.h"

#include "services/ingestion/m3u_grammar.h"

#include <QRegularExpression>

using namespace orvik;
using orvik::fuzz::show;

namespace {

struct Found {
    QString name;
    QString value;
    friend bool operator==(const Found&, const Found&) = default;
};

// ([\w-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s,]+)) with ASCII word characters and
// the white space of the text rules, over `text`, left to right.
QList<Found> byExpression(QStringView text)
{
    static const QString space = QStringLiteral(
        "\\x{09}-\\x{0D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
        "\\x{FEFF}");
    static const QRegularExpression pattern(QStringLiteral("([A-Za-z0-9_-]+)[%1]*=[%1]*(?:\"([^\"]*)\"|'([^']*)'|([^%1,]+))")
                                                .arg(space));
    QList<Found> found;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString value;
        for (int group = 2; group <= 4; ++group)
            if (match.capturedStart(group) >= 0)
                value = match.captured(group);
        found.append({match.captured(1), value});
    }
    return found;
}

QList<Found> byScan(const m3u::Attributes& attributes)
{
    QList<Found> found;
    for (qsizetype i = 0; i < attributes.size(); ++i)
        found.append({attributes.nameAt(i).toString(), attributes.valueAt(i).toString()});
    return found;
}

std::string describe(const QList<Found>& found)
{
    std::string out;
    for (const Found& f : found)
        out += "\n  " + show(f.name) + " = " + show(f.value);
    return out;
}

// The text before the first comma outside quotes.
QStringView headOf(QStringView line)
{
    QChar open;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (open.isNull() && (c == u'"' || c == u'\''))
            open = c;
        else if (open.isNull() && c == u',')
            return line.first(i);
        else if (c == open)
            open = QChar();
    }
    return line;
}

void checkLookups(const m3u::Attributes& attributes)
{
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        const QString name = attributes.nameAt(i).toString().toLower();
        std::optional<QStringView> last;
        for (qsizetype j = 0; j < attributes.size(); ++j)
            if (attributes.nameAt(j).compare(name, Qt::CaseInsensitive) == 0)
                last = attributes.valueAt(j);
        const std::optional<QStringView> byName = attributes.raw(name);
        FUZZ_CHECK(byName && last && *byName == *last, "lookup of " + show(name));
        if (const std::optional<m3u::Attribute> slot = m3u::attributeNamed(name)) {
            const std::optional<QStringView> bySlot = attributes.raw(*slot);
            FUZZ_CHECK(bySlot && *bySlot == *last, "slot lookup of " + show(name));
        }
    }
}

void checkAddress(const std::optional<QString>& address, const QString& from)
{
    if (!address)
        return;
    const std::optional<Url> parsed = Url::parse(*address);
    FUZZ_CHECK(parsed && parsed->isHttp(), show(*address) + " from " + show(from));
    FUZZ_CHECK(parsed->toString() == *address, show(*address) + " is not in normal form");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::optional<Url> base = Url::parse(u"http://cdn.example/listas/principal.m3u?k=1");
    fuzz::InputReader input(data, size);
    const QString head = fuzz::utf8Text(input.part());
    const QString addressLine = fuzz::utf8Text(input.part());

    // An entry line.
    const QString line = QStringLiteral("#EXTINF:") + head;
    const m3u::PendingEntry entry = m3u::parseExtInf(line);
    const QList<Found> scanned = byScan(entry.attributes());
    const QList<Found> expected = byExpression(headOf(line));
    FUZZ_CHECK(scanned == expected, "in " + show(line) + "\nthe scan finds" + describe(scanned)
                                        + "\nthe expression" + describe(expected));
    checkLookups(entry.attributes());
    // Both parse paths keep the latest entry line as the pending one, assigning over
    // the last (an entry without its address line).
    std::optional<m3u::PendingEntry> pending = m3u::parseExtInf(line);
    pending = m3u::parseExtInf(line);
    FUZZ_CHECK(byScan(pending->attributes()) == scanned, show(line));
    const m3u::Attributes whole = m3u::parseAttributes(line);
    FUZZ_CHECK(byScan(whole) == byExpression(line), "whole line " + show(line));
    checkLookups(whole);

    // A header line and an address line.
    for (const QString& guide : m3u::headerEpgUrls(QStringLiteral("#EXTM3U ") + head, base))
        checkAddress(guide, head);
    const std::optional<QString> address = m3u::resolveUrl(addressLine, base);
    checkAddress(address, addressLine);
    checkAddress(m3u::resolveUrl(addressLine, std::nullopt), addressLine);

    // The item built from both, against the plain rules.
    const QString streamUrl = address.value_or(QStringLiteral("http://cdn.example/canal/1.ts"));
    m3u::ItemBuilder builder(QStringLiteral("manual:1"));
    m3u::StableKeySet keys;
    const ChannelItem item = builder.build(entry, streamUrl, keys);
    const QStringView group = entry.attributes().firstView({m3u::Attribute::groupTitle}).value_or(QStringView());
    const ContentKind plain = m3u::inferKind(group, item.name, item.streamUrl);
    FUZZ_CHECK(item.kind == plain, "kind " + show(contentKindLabel(item.kind)) + " against the rules' "
                                       + show(contentKindLabel(plain)) + " for " + show(line) + " " + show(streamUrl));
    const QStringView rawTvgId = entry.attributes().raw(m3u::Attribute::tvgId).value_or(QStringView());
    FUZZ_CHECK(item.stableKey == m3u::stableKey(rawTvgId, item.name, item.streamUrl), show(line));

    // A clash gets a longer key, and keys stay unique.
    const ChannelItem again = builder.build(entry, streamUrl, keys);
    const ChannelItem third = builder.build(entry, streamUrl, keys);
    FUZZ_CHECK(again.stableKey != item.stableKey && third.stableKey != again.stableKey
                   && third.stableKey != item.stableKey && keys.size() == 3,
               "keys clash for " + show(line));

    // The year rule, against its expression.
    static const QRegularExpression year(QStringLiteral("(?<![A-Za-z0-9_])(?:19|20)[0-9]{2}(?![A-Za-z0-9_])"));
    const QRegularExpressionMatch match = year.match(head);
    const std::optional<qint64> parsedYear = m3u::parseYear(head);
    FUZZ_CHECK(parsedYear.has_value() == match.hasMatch() && (!parsedYear || *parsedYear == match.captured(0).toLongLong()),
               "year of " + show(head));
    return 0;
}

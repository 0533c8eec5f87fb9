// Panel answers: any JSON, read by every reader of rows and per-title info. The compact
// reader of row lists accepts what the tree reader accepts and finds the same rows,
// whose members it finds by the names the tree reader gives them.
// What they make is bounded, stores and reads back as itself, names its stream by a private
// address that reads back, and never holds the account's user name or password.
#include "fuzz_support.h"

#include "core/base/errors.h"
#include "core/base/json.h"
#include "services/xtream/xtream_answer_rows.h"
#include "services/xtream/xtream_identifiers.h"
#include "services/xtream/xtream_metadata.h"
#include "services/xtream/xtream_rows.h"
#include "services/xtream/xtream_values.h"

#include <vector>

using namespace orvik;
using namespace orvik::xtream;
using orvik::fuzz::show;

namespace {

// Handed to each reader that builds an item or folder, and expected back inside the private
// addresses and keys they make.
const QString sourceKey = QStringLiteral("3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b");

const XtreamDirectCredentials& credentials()
{
    // Built once and shared by all inputs. The password holds an at sign and a space, so its
    // escaped spellings differ from the plain one that checkArtwork searches for.
    static const XtreamDirectCredentials account = XtreamDirectCredentials::normalized(
        u"http://painel.example:8080/", u"cliente7", u"S3nh@ 9", u"ts");
    return account;
}

// An absent value passes, but a present one may not be empty: the readers have to report a blank
// field as missing. The cap counts UTF-16 units, as QString::size does.
void checkText(const std::optional<QString>& value, int cap, const char* field)
{
    if (value)
        FUZZ_CHECK(!value->isEmpty() && value->size() <= cap, std::string(field) + " " + show(*value));
}

// Neither the plain secret nor any escaped spelling of it.
void checkArtwork(const std::optional<QString>& address)
{
    if (!address)
        return;
    // Decoding and lowering the case first brings the spellings together: "A%20b", "A+b" and "a b"
    // all become "a b", so one search per secret covers them.
    const QString decoded = url::decodeComponent(*address, true).toLower();
    for (const QString& secret : {credentials().username, credentials().password})
        FUZZ_CHECK(!decoded.contains(secret.toLower()), "artwork keeps a secret: " + show(*address));
    const std::optional<Url> parsed = Url::parse(*address);
    FUZZ_CHECK(parsed && parsed->isHttp() && !parsed->host().isEmpty(), show(*address));
}

// Used for stream rows and for series episodes alike; kind is what the caller asked the reader to
// make, not something read from the item.
void checkItem(const ChannelItem& item, ContentKind kind)
{
    FUZZ_CHECK(item.kind == kind, show(item.name));
    checkText(item.name, kNameCap, "name");
    checkText(item.description, kLongTextCap, "description");
    checkText(item.genre, kTextCap, "genre");
    checkText(item.rating, kRatingCap, "rating");
    checkText(item.tvgId, kTextCap, "tvg-id");
    checkArtwork(item.logoUrl);
    checkArtwork(item.backdropUrl);
    const std::optional<PrivateAddress> address = parsePrivateAddress(item.streamUrl);
    FUZZ_CHECK(address.has_value(), show(item.streamUrl));
    FUZZ_CHECK(address->sourceKey == sourceKey && address->kindWord == contentKindLabel(kind), show(item.streamUrl));
    // The key is computed again from the stream id found in the address, so an item whose key and
    // address point at different streams fails even if each is well formed.
    FUZZ_CHECK(item.stableKey == stableKey(sourceKey, kind, address->streamId),
               "the address " + show(item.streamUrl) + " does not name the item's stream");
    // The stored form (resolved series fields included) reads back to itself.
    const ValueMap stored = item.toMap();
    // The comparison is between maps, not items, so it covers just the fields toMap writes; a
    // field left out of toMap would go unnoticed here.
    FUZZ_CHECK(ChannelItem::fromMap(stored).toMap() == stored, "stored item reads back otherwise: " + show(item.name));
}

// Each row is offered to the live, movie and series readers whatever it looks like. A reader may
// decline it by returning nothing; only what it does return is checked.
void checkRows(const Value& answer)
{
    const QList<ValueMap> rows = rowsFromValue(answer);
    QList<ChannelItem> items;
    for (const ValueMap& row : rows) {
        for (ContentKind kind : {ContentKind::live, ContentKind::movies}) {
            if (const std::optional<ChannelItem> item = streamItem(row, sourceKey, kind, QStringLiteral("Categoria"), credentials())) {
                checkItem(*item, kind);
                items.append(*item);
            }
        }
        if (const std::optional<SeriesCollection> folder = seriesFolder(row, sourceKey, QStringLiteral("Séries"), credentials())) {
            checkText(folder->title, kNameCap, "series title");
            checkText(folder->description, kLongTextCap, "series plot");
            checkArtwork(folder->logoUrl);
            checkArtwork(folder->backdropUrl);
            // Any text id makes a folder; only a numeric one makes a key that
            // parseSeriesKey reads back.
            FUZZ_CHECK(folder->seriesKey && folder->seriesKey->startsWith(seriesKey(sourceKey, QString())),
                       show(folder->seriesKey.value_or(QString())));
        }
        // These two results, like that of findCategory below, are not compared with anything; the
        // calls exercise the functions on rows of arbitrary shape.
        categoryItemCount(row);
        belongsToCategory(row, QStringLiteral("7"), QStringLiteral("Esportes"));
    }
    findCategory(rows, QStringLiteral("Esportes"));
    // With an empty search text no sort order may drop or repeat an item. Only the count is
    // compared, not the resulting order.
    for (const char* sort : {"alpha_asc", "alpha_desc", "recent", "playlist"})
        FUZZ_CHECK(filterAndSortItems(items, QString(), QString::fromLatin1(sort)).size() == items.size(), sort);
    // A search text may legitimately remove items, so no count is asserted for this call.
    filterAndSortItems(items, QStringLiteral("a"), QStringLiteral("alpha_asc"));
}

void checkSeriesInfo(const Value& answer)
{
    const QList<ChannelItem> episodes = episodesFromSeriesInfo(answer, sourceKey, seriesKey(sourceKey, QStringLiteral("9")), credentials());
    for (qsizetype i = 0; i < episodes.size(); ++i) {
        checkItem(episodes[i], ContentKind::series);
        if (i > 0) {
            // Pairs compare by season first and then by episode, so (1, 9) comes before (2, 1). A
            // missing number counts as 0, and equal pairs are allowed.
            const auto order = [](const ChannelItem& e) { return std::pair(e.season.value_or(0), e.episode.value_or(0)); };
            FUZZ_CHECK(order(episodes[i - 1]) <= order(episodes[i]), "episodes out of order");
        }
        // The address can be dereferenced without a test because checkItem has just required the
        // same streamUrl to parse.
        if (const std::optional<Value> metadata = episodeMetadata(answer, parsePrivateAddress(episodes[i].streamUrl)->streamId))
            FUZZ_CHECK(metadata->isMap(), "episode info that is no object");
    }
}

// Subtitle addresses have to be in normal form as well as unique. Without the first rule, two
// spellings of one address would count as different and slip past the set.
void checkMetadata(const Value& metadata)
{
    QSet<QString> seen;
    for (const ExternalSubtitleSource& source : externalSubtitleSourcesFromMetadata(metadata)) {
        FUZZ_CHECK(!seen.contains(source.uri), "a subtitle offered twice: " + show(source.uri));
        seen.insert(source.uri);
        const std::optional<Url> parsed = Url::parse(source.uri);
        FUZZ_CHECK(parsed && parsed->isHttp() && !parsed->host().isEmpty() && parsed->toString() == source.uri,
                   show(source.uri));
    }
    // A fixed instant rather than the clock keeps the outcome dependent on the input bytes alone,
    // so a failing input fails again when replayed.
    static const Instant checkedAt = *Instant::parseIso(u"2024-05-01T10:00:00Z");
    if (const std::optional<MediaTrackCapabilities> capabilities = capabilitiesFromMetadata(metadata, checkedAt)) {
        FUZZ_CHECK(MediaTrackCapabilities::decode(capabilities->encode()) == *capabilities,
                   "stored track counts read back otherwise: " + show(capabilities->encode()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzz::bytesOf(data, size);
    std::optional<XtreamAnswerRows> compact;
    try {
        // A refusal is only swallowed here, since whether it was right is not known until the tree
        // reader has read the same bytes. Both calls pass the same second argument; different
        // values could make the readers disagree on one body.
        compact = XtreamAnswerRows::read(body, 64);
    } catch (const FormatError&) {
    }
    Value answer;
    try {
        answer = json::decodeUtf8(body, 64);
    } catch (const FormatError&) {
        // When both readers refuse the body the run ends quietly, as there is no value left to
        // check.
        FUZZ_CHECK(!compact, "the compact reader accepts what the tree reader refuses");
        return 0;
    }
    FUZZ_CHECK(compact.has_value(), "the compact reader refuses what the tree reader accepts");
    const QList<ValueMap> rows = rowsFromValue(answer);
    // Null is compared beside the count, because a null answer and an empty list can both amount
    // to no rows.
    FUZZ_CHECK(compact->size() == rows.size() && compact->isNull() == answer.isNull(),
               "the compact reader finds " + std::to_string(compact->size()) + " rows, the tree reader "
                   + std::to_string(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(compact->row(i) == rows[i], "row " + std::to_string(i) + " reads otherwise");
        // Its members asked for by their decoded names are the whole row.
        std::vector<QStringView> names;
        // The views borrow the names stored in rows[i], which stays alive and unchanged until
        // fields has returned.
        for (const auto& [name, value] : rows[i])
            names.push_back(name);
        FUZZ_CHECK(compact->fields(i, names) == rows[i], "row " + std::to_string(i) + " found by its names reads otherwise");
    }
    // Whatever is read writes back as text that reads as the same value.
    const QString written = json::encode(answer);
    // Values are compared rather than texts, so the body's own spacing and escapes need not
    // survive; a number or string that changed in writing would fail.
    FUZZ_CHECK(json::decode(written, 64) == answer, show(written));

    // All three checks get the same answer, whatever it was meant to be, so each reader also meets
    // shapes intended for the others.
    checkRows(answer);
    checkSeriesInfo(answer);
    checkMetadata(answer);
    return 0;
}

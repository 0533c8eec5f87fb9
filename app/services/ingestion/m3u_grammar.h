#pragma once

#include "core/base/url.h"
#include "data/models/channel_item.h"
#include "data/series_naming.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// The extended-M3U line grammar and item building, shared by the in-memory parse and
// the streaming parse of downloaded playlists, so both give the same items and keys.
namespace orvik::m3u {

// The attribute names that item building and header reading look up. Each has a slot,
// filled while the line is scanned, so a lookup costs no name comparisons.
enum class Attribute : quint8 {
    tvgName, groupTitle, tvgLogo, tvgId,
    description, tvgDescription, plot, tvgPlot,
    genre, tvgGenre, year, tvgYear, rating, tvgRating,
    backdrop, backdropUrl, tvgBackdrop, poster,
    seriesTitle, seriesName, showTitle, tvgSeries,
    season, seasonNumber, tvgSeason, episode, episodeNumber, tvgEpisode,
    urlTvg, xTvgUrl, epgUrl,
};
constexpr int kAttributeCount = static_cast<int>(Attribute::epgUrl) + 1;
// The slot of a name, ignoring ASCII case; none for any other name.
std::optional<Attribute> attributeNamed(QStringView name);

// The attributes of one line, kept as ranges of the line itself so reading a long
// attribute list costs no copies. Names match ignoring ASCII case; a later attribute
// of the same name replaces an earlier one. Values stay untrimmed; readers trim them.
class Attributes {
public:
    Attributes() { m_slots.fill(-1); }
    // Views `text`, which must outlive these attributes.
    explicit Attributes(QStringView text) : m_text(text) { m_slots.fill(-1); }
    // Keeps `text` itself (copies share its characters, so the ranges stay valid).
    explicit Attributes(QString text) : m_owned(std::move(text)), m_text(m_owned) { m_slots.fill(-1); }

    void add(qsizetype nameStart, qsizetype nameLength, qsizetype valueStart, qsizetype valueLength);
    // The raw value, or none. The view lives as long as these attributes' text.
    std::optional<QStringView> raw(QStringView lowerCaseName) const;
    std::optional<QStringView> raw(Attribute name) const
    {
        const qint32 value = m_slots[static_cast<int>(name)];
        if (value < 0)
            return std::nullopt;
        const Range& range = m_ranges[value];
        return m_text.sliced(range.valueStart, range.valueLength);
    }
    // The first of the names whose trimmed value is not empty, trimmed.
    std::optional<QStringView> firstView(std::initializer_list<Attribute> names) const;
    std::optional<QString> first(std::initializer_list<Attribute> names) const;
    // The trimmed value when not empty.
    std::optional<QString> optional(Attribute name) const { return first({name}); }
    qsizetype size() const { return m_ranges.size(); }
    // The attributes in line order, repeated names included.
    QStringView nameAt(qsizetype i) const
    {
        const Range& range = m_ranges[i];
        return m_text.sliced(range.nameStart, range.nameLength);
    }
    QStringView valueAt(qsizetype i) const
    {
        const Range& range = m_ranges[i];
        return m_text.sliced(range.valueStart, range.valueLength);
    }
    QStringView text() const { return m_text; }

private:
    struct Range {
        qsizetype nameStart;
        qsizetype nameLength;
        qsizetype valueStart;
        qsizetype valueLength;
    };
    // The ranges in line order. Entries rarely carry more than ten attributes, so the
    // first ten cost no allocation; the rest go to a vector. (Qt 6.4's QVarLengthArray
    // loses the heap buffer it replaces on move assignment, and entries are
    // move-assigned once per line.)
    class Ranges {
    public:
        void append(const Range& range)
        {
            if (m_count < kInline)
                m_inline[m_count] = range;
            else
                m_spilled.push_back(range);
            ++m_count;
        }
        qsizetype size() const { return m_count; }
        const Range& operator[](qsizetype i) const { return i < kInline ? m_inline[i] : m_spilled[i - kInline]; }

    private:
        static constexpr qsizetype kInline = 10;
        std::array<Range, kInline> m_inline{};
        std::vector<Range> m_spilled;
        qsizetype m_count = 0;
    };
    QString m_owned;
    QStringView m_text;
    Ranges m_ranges;
    // Index into m_ranges of the last attribute of each known name, or -1.
    std::array<qint32, kAttributeCount> m_slots;
};

// An #EXTINF line not yet matched with an address line. It views its line, which the
// caller keeps alive (and unchanged) as long as the entry.
class PendingEntry {
public:
    PendingEntry() = default;
    PendingEntry(Attributes attributes, qsizetype titleStart, qsizetype titleLength, qint64 duration)
        : m_attributes(std::move(attributes)), m_titleStart(titleStart), m_titleLength(titleLength), m_duration(duration)
    {
    }
    // After the first comma outside quotes (or the tvg-name), untrimmed.
    QStringView title() const { return m_attributes.text().sliced(m_titleStart, m_titleLength); }
    const Attributes& attributes() const { return m_attributes; }
    qint64 duration() const { return m_duration; }

private:
    Attributes m_attributes;
    qsizetype m_titleStart = 0;
    qsizetype m_titleLength = 0;
    qint64 m_duration = -1;
};

// Requires a line that starts with "#EXTINF:". The entry views the line.
PendingEntry parseExtInf(QStringView line);
// The attributes found in the first `scanLength` characters of the text (all of it by
// default); the text is kept, not copied again.
Attributes parseAttributes(QString text, qsizetype scanLength = -1);
// Absolute http(s) addresses are taken as they are; others only when they resolve
// against the base to http(s). The result is the address's normalised text.
std::optional<QString> resolveUrl(QStringView line, const std::optional<Url>& base);
// The guide addresses named by a header line ("#EXTM3U url-tvg=..."), resolved,
// without duplicates, in order.
QStringList headerEpgUrls(QStringView headerLine, const std::optional<Url>& base);

// The kind rules, applied one after the other as written; item building gives the
// same answers faster.
ContentKind inferKind(QStringView group, QStringView name, QStringView address);
QString stableKey(QStringView tvgId, QStringView name, QStringView address);
quint32 stableHash(QStringView tvgId, QStringView name, QStringView address);
// The second hash of a key that clashed: of "<raw tvg-id>|<name>|duplicado|<address>".
quint32 duplicateHash(QStringView rawTvgId, QStringView name, QStringView address);
// The first four-digit year from 1900 to 2099 standing as a word of its own.
std::optional<qint64> parseYear(QStringView text);

// The stable keys handed out so far in one import; a clash gets a second hash and,
// if needed, a counter, so keys stay unique within the import.
class StableKeySet {
public:
    // The key for the plain key that `hash` spells; on a clash, `duplicateHash()` gives
    // the second hash (see m3u::duplicateHash).
    template <typename DuplicateHash>
    QString unique(quint32 hash, DuplicateHash&& duplicateHash)
    {
        if (insertPlain(hash))
            return hashKey(hash);
        return suffixed(hashKey(hash), duplicateHash());
    }
    qsizetype size() const { return m_plainCount + m_suffixedKeys.size(); }
    // Room for about this many keys before the table grows.
    void reserve(qsizetype count);
    // Starts loading the table slot of a hash that is about to be looked up.
    void prefetch(quint32 hash) const;

private:
    // Plain keys are eight hex digits, so they are kept as the hash they spell, in an
    // open-addressed table (0 marks a free slot; the hash 0 has its own flag).
    // Suffixed keys are longer and can never equal a plain one.
    size_t slotOf(quint32 hash) const;
    bool insertPlain(quint32 hash);
    void rehash(const std::vector<quint32>& old);
    static QString hashKey(quint32 hash);
    QString suffixed(const QString& key, quint32 second);

    std::vector<quint32> m_table;
    qsizetype m_plainCount = 0;
    bool m_hasZero = false;
    QSet<QString> m_suffixedKeys;
};

// An item whose stable key is still to be made unique, with the two hashes it needs.
struct UnkeyedItem {
    ChannelItem item;
    quint32 keyHash = 0;
    quint32 duplicateHash = 0;
};

// Builds the items of one import: remembers what the kind rules found out about each
// group name (it repeats on thousands of lines) and shares the text of series titles
// that repeat from one episode to the next. The key set stays with the caller, as keys
// are made unique in playlist order while items may be built ahead on other threads.
class ItemBuilder {
public:
    explicit ItemBuilder(QString sourceId) : m_sourceId(std::move(sourceId))
    {
        m_joined.reserve(256);
        m_folded.reserve(512);
    }
    ChannelItem build(const PendingEntry& entry, QString address, StableKeySet& keys);
    // The same, into a default item (such as one just placed at the end of a list).
    void buildInto(ChannelItem& item, const PendingEntry& entry, QString address, StableKeySet& keys);
    UnkeyedItem buildUnkeyed(const PendingEntry& entry, QString address);

private:
    struct GroupTraits {
        QString name;                    // shared by every item of the group
        QString groupName;               // the item field: the name, or "Outros"
        QString folded;                  // lower-cased, accents folded
        std::optional<ContentKind> kind; // decided by the group alone
    };
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(QStringView text) const noexcept { return qHash(text); }
    };
    struct ViewEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
    };

    // Consecutive entries mostly share their group, so the last one is kept at hand.
    const GroupTraits& traitsOf(QStringView group);
    // Kind rules 4 to 9, for groups that decide nothing by themselves.
    ContentKind kindFromEntry(const GroupTraits& traits, bool groupAndNameHasSeason, QStringView name,
                              QStringView address);
    QString sharedTitle(QStringView title);
    // Every field but the stable key, into a default item.
    void fill(ChannelItem& item, const PendingEntry& entry, QString address);

    QString m_sourceId;
    std::unordered_map<QString, GroupTraits, ViewHash, ViewEqual> m_groups;
    const GroupTraits* m_lastGroup = nullptr;
    // Bounded: titles are shared to save copies, not to be kept for the whole file.
    std::unordered_set<QString, ViewHash, ViewEqual> m_titles;
    QString m_lastTitle;
    // Reused for every entry, so the joined and folded texts cost no allocations.
    QString m_joined;
    QString m_folded;
    SeriesNaming::TitleScratch m_titleScratch;
};

} // namespace orvik::m3u

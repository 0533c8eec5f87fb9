#pragma once

#include "core/base/url.h"
#include "data/models/channel_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <utility>

// The extended-M3U line grammar and item building, shared by the in-memory parse and
// the streaming parse of downloaded playlists, so both give the same items and keys.
namespace orvik::m3u {

// The attributes of one line, kept as ranges of the line itself so reading a long
// attribute list costs no copies. Names match ignoring ASCII case; a later attribute
// of the same name replaces an earlier one. Values stay untrimmed; readers trim them.
class Attributes {
public:
    Attributes() = default;
    explicit Attributes(QString source) : m_source(std::move(source)) {}

    void add(qsizetype nameStart, qsizetype nameLength, qsizetype valueStart, qsizetype valueLength);
    // The raw value, or none. The view lives as long as these attributes.
    std::optional<QStringView> raw(QStringView lowerCaseName) const;
    // The first of the names whose trimmed value is not empty, trimmed.
    std::optional<QStringView> firstView(std::initializer_list<QStringView> names) const;
    std::optional<QString> first(std::initializer_list<QStringView> names) const;
    // The trimmed value when not empty.
    std::optional<QString> optional(QStringView name) const { return first({name}); }
    qsizetype size() const { return m_ranges.size(); }
    const QString& source() const { return m_source; }

private:
    struct Range {
        qsizetype nameStart;
        qsizetype nameLength;
        qsizetype valueStart;
        qsizetype valueLength;
    };
    QString m_source;
    QList<Range> m_ranges;
};

// An #EXTINF line not yet matched with an address line. It owns a copy of its line.
class PendingEntry {
public:
    PendingEntry() = default;
    PendingEntry(Attributes attributes, qsizetype titleStart, qsizetype titleLength, qint64 duration)
        : m_attributes(std::move(attributes)), m_titleStart(titleStart), m_titleLength(titleLength), m_duration(duration)
    {
    }
    // After the first comma outside quotes (or the tvg-name), untrimmed.
    QStringView title() const { return QStringView(m_attributes.source()).sliced(m_titleStart, m_titleLength); }
    const Attributes& attributes() const { return m_attributes; }
    qint64 duration() const { return m_duration; }

private:
    Attributes m_attributes;
    qsizetype m_titleStart = 0;
    qsizetype m_titleLength = 0;
    qint64 m_duration = -1;
};

// Requires a line that starts with "#EXTINF:".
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

ContentKind inferKind(QStringView group, QStringView name, QStringView address);
QString stableKey(QStringView tvgId, QStringView name, QStringView address);

// The stable keys handed out so far in one import; a clash gets a second hash and,
// if needed, a counter, so keys stay unique within the import.
class StableKeySet {
public:
    QString unique(const QString& key, QStringView name, QStringView rawTvgId, QStringView address);
    qsizetype size() const { return m_plainKeys.size() + m_suffixedKeys.size(); }

private:
    // Plain keys are eight hex digits, so they are kept as the hash they spell;
    // suffixed keys are longer and can never equal a plain one.
    QSet<quint32> m_plainKeys;
    QSet<QString> m_suffixedKeys;
};

// Builds the items of one import: holds the import's key set and remembers what the
// kind rules found out about each group name, which repeats on thousands of lines.
class ItemBuilder {
public:
    explicit ItemBuilder(QString sourceId) : m_sourceId(std::move(sourceId)) {}
    ChannelItem build(const PendingEntry& entry, const QString& address);

private:
    struct GroupTraits {
        QString name;                    // shared by every item of the group
        std::optional<ContentKind> kind; // decided by the group alone
    };
    // Consecutive entries mostly share their group, so the last one is kept at hand.
    const GroupTraits& traitsOf(QStringView group);

    QString m_sourceId;
    StableKeySet m_keys;
    QHash<QString, GroupTraits> m_groups;
    std::optional<GroupTraits> m_lastGroup;
};

} // namespace orvik::m3u

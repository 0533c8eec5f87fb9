#pragma once

#include "core/base/url.h"
#include "data/models/channel_item.h"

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

// Attribute names are lower-cased; a later attribute of the same name replaces an
// earlier one. Values stay untrimmed; readers trim them.
class Attributes {
public:
    void set(QString name, QString value);
    // The raw value, or none.
    std::optional<QStringView> raw(QStringView name) const;
    // The first of the names whose trimmed value is not empty, trimmed.
    std::optional<QString> first(std::initializer_list<QStringView> names) const;
    // The trimmed value when not empty.
    std::optional<QString> optional(QStringView name) const { return first({name}); }
    qsizetype size() const { return m_entries.size(); }

private:
    QList<std::pair<QString, QString>> m_entries;
};

// An #EXTINF line not yet matched with an address line.
struct PendingEntry {
    QString title; // after the first comma outside quotes, untrimmed
    Attributes attributes;
    qint64 duration = -1;
};

Attributes parseAttributes(QStringView text);
// Requires a line that starts with "#EXTINF:".
PendingEntry parseExtInf(QStringView line);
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
    qsizetype size() const { return m_keys.size(); }

private:
    QSet<QString> m_keys;
};

ChannelItem buildItem(const PendingEntry& entry, const QString& address, const QString& sourceId,
                      StableKeySet& keys);

} // namespace orvik::m3u

#pragma once

#include "core/base/url.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace orvik::offline {

// One attribute of a tag's attribute list (NAME=VALUE,NAME="quoted, value").
struct HlsAttribute {
    QString name;
    QString value;      // without the quotes
    qsizetype start = 0; // where the value (its opening quote, when quoted) starts in the list
    qsizetype length = 0; // the value's length in the list, quotes included
    bool quoted = false;
};

// The attributes of a list in order. Names are matched whole, so "BANDWIDTH" is never
// read out of "AVERAGE-BANDWIDTH".
QList<HlsAttribute> hlsAttributes(QStringView list);

struct HlsVariant {
    Url uri;
    qint64 bandwidth = 0;
};

// The variants of a master playlist in playlist order: every "#EXT-X-STREAM-INF:"
// followed by an address line (a tag line in its place yields none), resolved
// against `base`. Empty for a media playlist.
QList<HlsVariant> masterVariants(const QString& text, const Url& base);
// The variant of highest bandwidth, the first of equals.
std::optional<HlsVariant> bestVariant(const QList<HlsVariant>& variants);

struct HlsResource {
    std::optional<Url> uri; // none when the line cannot be resolved to an address
    QString fileName;
    bool segment = false; // a media segment, not a key or initialisation section
};

// One line of a media playlist as the local copy has it: the source it names, if any,
// and the text the local index holds in its place.
struct HlsCopyLine {
    std::optional<HlsResource> resource;
    QStringView original;
    QString rewritten;
    bool changed = false;
    QStringView text() const { return changed ? QStringView(rewritten) : original; }
};

// The lines of a media playlist in order, every key, initialisation section and
// segment renamed to a local file as it is reached. Lines end at "\r\n", "\r" or
// "\n"; a break at the very end is followed by one more, empty, line.
class HlsLineWalk {
public:
    // Views `text` and `base`, which outlive the walk.
    HlsLineWalk(QStringView text, const Url& base) : m_text(text), m_base(&base) {}
    // False after the last line.
    bool next(HlsCopyLine& line);

private:
    QStringView m_text;
    const Url* m_base;
    qsizetype m_at = 0;
    bool m_done = false;
    int m_assets = 0;
    int m_segments = 0;
};

// A media playlist copied to local files. Only the playlist's text is kept: the
// sources and the rewritten index are made line by line as they are walked, so a
// playlist of millions of one-character segment lines costs about its own text.
class HlsLocalCopy {
public:
    HlsLocalCopy(QString text, Url base);

    int segmentCount() const { return m_segmentCount; }

    // The sources in playlist order, one at a time. Borrows the copy.
    class Resources {
    public:
        std::optional<HlsResource> next();

    private:
        friend class HlsLocalCopy;
        explicit Resources(const HlsLocalCopy& copy) : m_lines(copy.m_text, copy.m_base) {}
        HlsLineWalk m_lines;
        HlsCopyLine m_line;
    };
    Resources resources() const { return Resources(*this); }

    // Writes the rewritten playlist, its lines joined by "\n" and ending with one
    // "\n", in pieces of 64 KiB; the bytes written, or none when a write failed.
    std::optional<qint64> writeIndex(QIODevice& device) const;

private:
    QString m_text;
    Url m_base;
    int m_segmentCount = 0;
};

} // namespace orvik::offline

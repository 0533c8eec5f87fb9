#pragma once

#include "core/base/utf8_chunk_decoder.h"
#include "data/models/channel_item.h"
#include "services/xtream/xtream_credentials.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QRegularExpression>
#include <functional>
#include <optional>

// Reading one live category out of a panel's M3U export ("get.php"). Exports of a
// whole account run to hundreds of megabytes, so the body is taken chunk by chunk
// and the reading stops at the end of the category's block.
namespace orvik::xtream {

// Splits UTF-8 chunks into lines ending at LF, CRLF or a lone CR, also when the CR
// and the LF arrive in different chunks. Malformed UTF-8 becomes U+FFFD.
class LineSplitter {
public:
    // Calls `onLine` for each complete line; stops early when it returns false and
    // then returns false itself.
    bool feed(QByteArrayView chunk, const std::function<bool(QStringView)>& onLine);
    // The last line, when the body did not end with a line end.
    bool finish(const std::function<bool(QStringView)>& onLine);
    // A line longer than this is cut, so a body without line ends cannot grow
    // without bound in memory.
    void setLineCap(qsizetype characters) { m_lineCap = characters; }

private:
    Utf8ChunkDecoder m_decoder;
    QString m_partial;
    bool m_skipLineFeed = false;
    qsizetype m_lineCap = 1 << 20;
};

// One "#EXTINF:" line of the export.
struct M3uExportEntry {
    QString name;
    QString group;
    std::optional<QString> logo;
    std::optional<QString> tvgId;
};
// None when the line has no double-quoted "group-title" or no name after its last
// comma.
std::optional<M3uExportEntry> m3uExportEntry(QStringView line);
// Whether an export group is the category: the same name, or the name as one
// segment of a group built with the separators | : > - ("BR | Esportes"). Built once
// per reading, since an export holds hundreds of thousands of groups to test.
class CategoryMatcher {
public:
    explicit CategoryMatcher(QStringView categoryName);
    bool matches(QStringView group) const;

private:
    QString m_normalizedName;
    QRegularExpression m_segment;
};

// Turns the lines of the export into the live items of one category. The stream
// addresses it reads are handed out as direct sources (playback key to address),
// never put into the items.
class M3uCategoryReader {
public:
    M3uCategoryReader(QString sourceKey, XtreamDirectCredentials credentials, QString categoryName);

    // False once the category's block is over.
    bool line(QStringView rawLine);

    const QList<ChannelItem>& items() const { return m_items; }
    // Playback key to stream address, in the order read.
    const QList<std::pair<QString, QString>>& directSources() const { return m_directSources; }

private:
    QString m_sourceKey;
    XtreamDirectCredentials m_credentials;
    QString m_categoryName;
    CategoryMatcher m_matcher;
    std::optional<M3uExportEntry> m_pending;
    QList<ChannelItem> m_items;
    QList<std::pair<QString, QString>> m_directSources;
};

} // namespace orvik::xtream

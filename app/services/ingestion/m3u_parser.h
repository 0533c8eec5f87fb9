#pragma once

#include "core/base/url.h"
#include "data/models/channel_item.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>
#include <optional>

namespace orvik {

struct M3uParseResult {
    QList<ChannelItem> items; // playlist order
    qint64 skipped = 0;
    QStringList epgUrls; // absolute http(s) guide addresses from the header, in order
};

// Turns extended M3U text into catalog items of one source. Holds no state.
class M3uParser {
public:
    // Fails with a FormatError "A playlist não contém itens reproduzíveis." when no
    // entry yields an item. `fallbackName` names a direct HLS stream in the streaming
    // parse; the in-memory parse ignores HLS tags and so does not use it.
    M3uParseResult parse(QStringView text, const std::optional<Url>& baseUri, const std::optional<QString>& fallbackName,
                         const QString& sourceId) const;

    // Decodes the bytes (PlaylistTextDecoder: UTF-8, or Windows-1252 for a line that
    // is not UTF-8) and parses them on a one-shot worker thread, so the UI loop stays free; errors reach the caller unchanged.
    // File imports pass no base address, so only absolute http(s) entries count.
    QCoro::Task<M3uParseResult> parseBytesAsync(QByteArray bytes, std::optional<QString> fallbackName,
                                                QString sourceId) const;

    static inline const QString noItemsMessage = QStringLiteral("A playlist não contém itens reproduzíveis.");
};

} // namespace orvik

#pragma once

#include "data/models/channel_item.h"
#include "data/models/track_records.h"
#include "services/network/http_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvik {

// Turns a subtitle file (picked on the device or offered by an Xtream server) into
// a stored attachment of one item, and deletes such files. Holds no state between
// calls. Every failure is a FormatError carrying the sentence the dialog shows.
class ExternalSubtitleService {
public:
    using ClientMaker = std::function<std::unique_ptr<HttpClient>()>;
    using RootFolder = std::function<QString()>;

    // A subtitle is small: anything bigger than this is not one.
    static constexpr qint64 sizeCap = 5'242'880;
    // A refused answer's body is read this far to keep the connection, then dropped.
    static constexpr qint64 discardCap = 64 * 1024;
    // Servers that answer neither head nor chunk in this time are given up on.
    static constexpr HttpLimits defaultLimits{.head = std::chrono::seconds(25), .chunk = std::chrono::seconds(25)};

    // Without arguments: plain clients (system roots, no connection limit) and the
    // "external_subtitles" folder under the per-user application-support folder.
    explicit ExternalSubtitleService(ClientMaker clientMaker = {}, RootFolder rootFolder = {},
                                     HttpLimits limits = defaultLimits);

    QCoro::Task<ExternalSubtitleAttachment> saveBytes(QByteArray bytes, QString fileName, ChannelItem item,
                                                      ExternalSubtitleOrigin origin,
                                                      std::optional<QString> label = std::nullopt,
                                                      std::optional<QString> language = std::nullopt);
    QCoro::Task<ExternalSubtitleAttachment> download(ChannelItem item, ExternalSubtitleSource source);
    // The bytes of a picked file, read on a worker and never past the cap: a file
    // bigger than a subtitle (by its length, or grown since) fails with the size
    // sentence before more than the cap is read; none when it cannot be read.
    static QCoro::Task<std::optional<QByteArray>> readPickedFile(QString path);
    // Removes the attachment's file when it is one of ours: a regular file inside the
    // root folder. A stored path pointing anywhere else is left alone.
    QCoro::Task<> remove(ExternalSubtitleAttachment attachment);

    // Whether `path` names an existing regular file inside the root folder (after
    // resolving links), so a tampered setting never makes us read or delete
    // another file.
    bool holdsFile(const QString& path) const;

    QString rootFolder() const { return m_rootFolder(); }
    static QString defaultRootFolder();

    // Strict UTF-8, else Latin-1; the first byte-order mark is dropped.
    static QString decode(const QByteArray& bytes);
    // A WebVTT header or a cue timing line of the format somewhere in the text.
    static bool looksValid(const QString& text, ExternalSubtitleFormat format);
    // The last path component, trimmed, less a final ".srt" or ".vtt".
    static QString displayName(const QString& fileName);

private:
    QCoro::Task<QByteArray> fetch(HttpClient& client, Url address);

    ClientMaker m_clientMaker;
    RootFolder m_rootFolder;
    HttpLimits m_limits;
};

} // namespace orvik

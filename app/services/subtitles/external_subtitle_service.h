#pragma once

#include "data/models/channel_item.h"
#include "data/models/track_records.h"
#include "services/network/http_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvik {

// Turns a subtitle file (picked on the device or offered by an Xtream server) into
// a stored attachment of one item, and deletes such files. Holds no state between
// calls.
//
// Saving and downloading are not in this release yet: they fail with a sentence
// that says so, and nothing is written.
class ExternalSubtitleService {
public:
    using ClientMaker = std::function<std::unique_ptr<HttpClient>()>;
    using RootFolder = std::function<QString()>;

    // Without arguments: plain clients (system roots, no connection limit) and the
    // "external_subtitles" folder under the per-user application-support folder.
    explicit ExternalSubtitleService(ClientMaker clientMaker = {}, RootFolder rootFolder = {});

    QCoro::Task<ExternalSubtitleAttachment> saveBytes(QByteArray bytes, QString fileName, ChannelItem item,
                                                      ExternalSubtitleOrigin origin,
                                                      std::optional<QString> label = std::nullopt,
                                                      std::optional<QString> language = std::nullopt);
    QCoro::Task<ExternalSubtitleAttachment> download(ChannelItem item, ExternalSubtitleSource source);
    // Removes the attachment's file when it exists.
    QCoro::Task<> remove(ExternalSubtitleAttachment attachment);

    QString rootFolder() const { return m_rootFolder(); }
    static QString defaultRootFolder();

    static inline const QString notAvailableMessage =
        QStringLiteral("As legendas externas ainda não estão disponíveis nesta versão.");

private:
    ClientMaker m_clientMaker;
    RootFolder m_rootFolder;
};

} // namespace orvik

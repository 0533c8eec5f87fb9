#include "services/subtitles/external_subtitle_service.h"

#include "core/base/errors.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace orvik {

ExternalSubtitleService::ExternalSubtitleService(ClientMaker clientMaker, RootFolder rootFolder)
    : m_clientMaker(clientMaker ? std::move(clientMaker) : ClientMaker([] { return std::make_unique<HttpClient>(); })),
      m_rootFolder(rootFolder ? std::move(rootFolder) : RootFolder(&ExternalSubtitleService::defaultRootFolder))
{
}

QString ExternalSubtitleService::defaultRootFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("external_subtitles"));
}

QCoro::Task<ExternalSubtitleAttachment> ExternalSubtitleService::saveBytes(QByteArray, QString, ChannelItem,
                                                                           ExternalSubtitleOrigin,
                                                                           std::optional<QString>,
                                                                           std::optional<QString>)
{
    throw FormatError(notAvailableMessage);
    co_return ExternalSubtitleAttachment{};
}

QCoro::Task<ExternalSubtitleAttachment> ExternalSubtitleService::download(ChannelItem, ExternalSubtitleSource)
{
    throw FormatError(notAvailableMessage);
    co_return ExternalSubtitleAttachment{};
}

QCoro::Task<> ExternalSubtitleService::remove(ExternalSubtitleAttachment attachment)
{
    if (!attachment.filePath.isEmpty() && QFile::exists(attachment.filePath))
        QFile::remove(attachment.filePath);
    co_return;
}

} // namespace orvik

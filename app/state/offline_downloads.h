#pragma once

#include "data/models/channel_item.h"
#include "data/models/offline_download.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace orvik {

class AppCore;

// The offline-download records as the application state holds them. Starting,
// pausing and deleting downloads come with the downloader itself.
class OfflineDownloads {
public:
    static inline const QString missingFileMessage =
        QStringLiteral("O arquivo baixado não foi encontrado neste aparelho.");
    static inline const QString unavailableMessage = QStringLiteral("O arquivo baixado não está disponível.");

    explicit OfflineDownloads(AppCore& core) : m_core(core) {}

    // Start-up: interrupted downloads become paused, completed ones whose file is
    // gone become failed. Nothing when downloads are off or there is no downloader.
    QCoro::Task<> loadAtStartup();

    std::optional<OfflineDownload> offlineDownloadFor(const ChannelItem& item) const;
    int completedOfflineDownloadCount() const;
    // Throws FormatError when the copy is not complete or its file is gone.
    QString offlinePlaybackPath(const OfflineDownload& download) const;

private:
    void replaceInList(const OfflineDownload& download);

    AppCore& m_core;
};

} // namespace orvik

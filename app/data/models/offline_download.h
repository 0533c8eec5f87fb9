#pragma once

#include "core/base/instant.h"
#include "core/base/value.h"
#include "data/models/channel_item.h"

#include <QString>
#include <optional>

namespace orvik {

enum class OfflineDownloadStatus { queued, downloading, paused, completed, failed };

QString offlineDownloadStatusName(OfflineDownloadStatus status);
// Any name but the five cases reads as failed.
OfflineDownloadStatus offlineDownloadStatusFromName(QStringView name);

// One downloaded or downloading copy of an item.
struct OfflineDownload {
    QString downloadKey; // itemKey of the item
    ChannelItem item;
    OfflineDownloadStatus status = OfflineDownloadStatus::queued;
    QString filePath;
    QString tempPath;
    qint64 bytesReceived = 0;
    qint64 totalBytes = -1; // -1: the size was not reported
    std::optional<QString> errorMessage;
    Instant createdAt;
    Instant updatedAt;

    ValueMap toMap() const;
    // Fails with a FormatError for a payload that is not a JSON object or a malformed
    // time, and with a TypeError for a missing key or an unreadable item.
    static OfflineDownload fromMap(const ValueMap& row);

    // Values not given are kept; clearError removes the message even when one is given.
    OfflineDownload copyWith(OfflineDownloadStatus newStatus, Instant newUpdatedAt,
                             std::optional<qint64> newBytesReceived = std::nullopt,
                             std::optional<qint64> newTotalBytes = std::nullopt,
                             std::optional<QString> newFilePath = std::nullopt,
                             std::optional<QString> newErrorMessage = std::nullopt, bool clearError = false) const;
    // Absent while the size is unknown.
    std::optional<double> progress() const;

    friend bool operator==(const OfflineDownload&, const OfflineDownload&) = default;
};

} // namespace orvik

/*
 * Stores a download as a flat row and rebuilds it from one. On the way the status becomes a name,
 * the item becomes JSON text inside a single column, and the times become ISO text. copyWith()
 * returns an altered copy and leaves the original alone, and progress() is worked out from the
 * byte counts, so the row has no column for it.
 */
#include "data/models/offline_download.h"

#include "core/base/errors.h"
#include "core/base/json.h"
#include "data/models/record_reading.h"

#include <algorithm>

namespace orvik {

namespace {

// The position in this array is the numeric value of the enum case, and both conversions below
// rely on it: paused is 2, and entry 2 is "paused". A case added or moved in the enum needs the
// same change here.
const QString kStatusNames[] = {QStringLiteral("queued"), QStringLiteral("downloading"), QStringLiteral("paused"),
                                QStringLiteral("completed"), QStringLiteral("failed")};

Instant requiredTime(const ValueMap& row, QStringView key)
{
    const std::optional<Instant> time = Instant::parseIso(records::requiredText(row, key));
    if (!time)
        throw FormatError(QStringLiteral("Data de download inválida."));
    return *time;
}

} // namespace

QString offlineDownloadStatusName(OfflineDownloadStatus status)
{
    return kStatusNames[int(status)];
}

OfflineDownloadStatus offlineDownloadStatusFromName(QStringView name)
{
    for (int i = 0; i < int(std::size(kStatusNames)); ++i) {
        if (kStatusNames[i] == name)
            return OfflineDownloadStatus(i);
    }
    // A row without a status arrives here too, because fromMap passes an empty name for it.
    return OfflineDownloadStatus::failed;
}

ValueMap OfflineDownload::toMap() const
{
    return ValueMap{
        {QStringLiteral("download_key"), downloadKey},
        {QStringLiteral("item_payload"), json::encode(Value(item.toMap()))},
        {QStringLiteral("status"), offlineDownloadStatusName(status)},
        {QStringLiteral("file_path"), filePath},
        {QStringLiteral("temp_path"), tempPath},
        {QStringLiteral("bytes_received"), bytesReceived},
        {QStringLiteral("total_bytes"), totalBytes},
        {QStringLiteral("error_message"), Value(errorMessage)},
        {QStringLiteral("created_at"), createdAt.toIsoString()},
        {QStringLiteral("updated_at"), updatedAt.toIsoString()},
    };
}

OfflineDownload OfflineDownload::fromMap(const ValueMap& row)
{
    using namespace records;
    // The payload is checked to be an object before the item is read from it, so a JSON array or
    // number gives the FormatError below.
    const Value payload = json::decode(requiredText(row, u"item_payload"));
    if (!payload.isMap())
        throw FormatError(QStringLiteral("Item de download inválido."));
    OfflineDownload download;
    download.downloadKey = requiredText(row, u"download_key");
    download.item = ChannelItem::fromMap(payload.toMap());
    download.status = offlineDownloadStatusFromName(optionalText(row, u"status").value_or(QString()));
    download.filePath = optionalText(row, u"file_path").value_or(QString());
    download.tempPath = optionalText(row, u"temp_path").value_or(QString());
    download.bytesReceived = optionalNumberTruncated(row, u"bytes_received").value_or(0);
    // A missing size falls back to -1, not 0, which keeps it marked as not reported.
    download.totalBytes = optionalNumberTruncated(row, u"total_bytes").value_or(-1);
    download.errorMessage = optionalText(row, u"error_message");
    download.createdAt = requiredTime(row, u"created_at");
    download.updatedAt = requiredTime(row, u"updated_at");
    return download;
}

OfflineDownload OfflineDownload::copyWith(OfflineDownloadStatus newStatus, Instant newUpdatedAt,
                                          std::optional<qint64> newBytesReceived,
                                          std::optional<qint64> newTotalBytes, std::optional<QString> newFilePath,
                                          std::optional<QString> newErrorMessage, bool clearError) const
{
    OfflineDownload copy = *this;
    copy.status = newStatus;
    copy.updatedAt = newUpdatedAt;
    // None means "keep the old value", so a caller can set the count to 0 but cannot unset it. The
    // same holds for the size and the path.
    if (newBytesReceived)
        copy.bytesReceived = *newBytesReceived;
    if (newTotalBytes)
        copy.totalBytes = *newTotalBytes;
    if (newFilePath)
        copy.filePath = *newFilePath;
    // Since passing no message keeps the old one, this flag is the way to remove it.
    if (clearError)
        copy.errorMessage.reset();
    else if (newErrorMessage)
        copy.errorMessage = newErrorMessage;
    return copy;
}

std::optional<double> OfflineDownload::progress() const
{
    // Catches a size of 0 as well as -1, so the division below has a positive divisor.
    if (totalBytes < 1)
        return std::nullopt;
    // 50 of 200 bytes gives 0.25; 250 of 200 is held at 1.0.
    return std::clamp(double(bytesReceived) / double(totalBytes), 0.0, 1.0);
}

} // namespace orvik

/*
 * Turns a download's status, size and progress into the Portuguese texts, icons and actions of the
 * download button and the cards. The functions keep no state, so each result follows from its
 * arguments alone. Progress without a value means the share is unknown, which drops the percentage
 * from the text. The action word from cardAction is what the downloads page compares when a card
 * is pressed.
 */
#include "download_texts.h"

#include <cmath>

namespace orvik::downloads {

QString sizeText(qint64 bytes)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    constexpr qint64 gibibyte = mebibyte * 1024;
    // The unit is picked from the exact byte count before rounding, so 1048575 bytes, one short of
    // a mebibyte, reads "1024 KB" and 1048576 reads "1.0 MB".
    if (bytes < mebibyte)
        return QString::number(double(bytes) / 1024.0, 'f', 0) + QStringLiteral(" KB");
    if (bytes < gibibyte)
        return QString::number(double(bytes) / double(mebibyte), 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / double(gibibyte), 'f', 2) + QStringLiteral(" GB");
}

int percentOf(double progress)
{
    // Progress 0.125 gives 12.5 and rounds to 13, where a plain cast would cut it to 12.
    return int(std::lround(progress * 100.0));
}

bool isRunning(OfflineDownloadStatus status)
{
    return status == OfflineDownloadStatus::queued || status == OfflineDownloadStatus::downloading;
}

QString statusText(const OfflineDownload& download)
{
    const QString size = sizeText(download.bytesReceived);
    switch (download.status) {
    case OfflineDownloadStatus::queued: return QStringLiteral("Preparando download…");
    case OfflineDownloadStatus::downloading:
        // Progress 0.42 with 5242880 bytes received gives "Baixando… 42% · 5.0 MB"; without
        // progress the size stands alone.
        if (const auto progress = download.progress())
            return QStringLiteral("Baixando… ") + QString::number(percentOf(*progress)) + QStringLiteral("% · ") + size;
        return QStringLiteral("Baixando… ") + size;
    case OfflineDownloadStatus::paused: return QStringLiteral("Pausado · ") + size + QStringLiteral(" baixados");
    case OfflineDownloadStatus::completed: return QStringLiteral("Disponível offline · ") + size;
    case OfflineDownloadStatus::failed:
        // The stored error takes the whole line; the general sentence fills in when it is missing
        // or empty.
        return download.errorMessage && !download.errorMessage->isEmpty() ? *download.errorMessage
                                                                          : QStringLiteral("O download foi interrompido.");
    }
    return QString();
}

DownloadButtonLabels downloadButtonLabels(const std::optional<OfflineDownload>& download)
{
    if (!download)
        return {QStringLiteral("Baixar"), QStringLiteral("Baixar"), QStringLiteral("download"), true};
    switch (download->status) {
    case OfflineDownloadStatus::queued:
    case OfflineDownloadStatus::downloading:
        // Both button sizes get the same text here, so progress 0.5 reads "Pausar 50%" in either.
        if (const auto progress = download->progress()) {
            const QString label = QStringLiteral("Pausar ") + QString::number(percentOf(*progress)) + u'%';
            return {label, label, QStringLiteral("pause"), true};
        }
        return {QStringLiteral("Pausar download"), QStringLiteral("Pausar"), QStringLiteral("pause"), true};
    case OfflineDownloadStatus::paused:
        return {QStringLiteral("Continuar download"), QStringLiteral("Continuar"), QStringLiteral("download"), true};
    case OfflineDownloadStatus::failed:
        return {QStringLiteral("Tentar novamente"), QStringLiteral("Tentar de novo"), QStringLiteral("download"), true};
    case OfflineDownloadStatus::completed:
        // The only state with enabled false, which makes DownloadActionButtonModel::activate
        // return without doing anything.
        return {QStringLiteral("Baixado"), QStringLiteral("Baixado"), QStringLiteral("offlinePin"), false};
    }
    return {};
}

QStringList compactButtonLabels()
{
    QStringList labels{downloadButtonLabels(std::nullopt).shortLabel};
    for (const auto status : {OfflineDownloadStatus::queued, OfflineDownloadStatus::downloading, OfflineDownloadStatus::paused,
                              OfflineDownloadStatus::completed, OfflineDownloadStatus::failed}) {
        // Each status is tried before and after the byte counts are set to 1 of 1, to cover the
        // running states with and without a percentage.
        OfflineDownload download;
        download.status = status;
        labels.append(downloadButtonLabels(download).shortLabel);
        // Whole: the percentage at its most digits.
        download.bytesReceived = download.totalBytes = 1;
        labels.append(downloadButtonLabels(download).shortLabel);
    }
    // Queued and downloading share their texts, and the other states ignore progress, so the list
    // holds repeats; the first of each is kept.
    labels.removeDuplicates();
    return labels;
}

CardAction cardAction(OfflineDownloadStatus status)
{
    switch (status) {
    case OfflineDownloadStatus::completed:
        return {QStringLiteral("Assistir"), QStringLiteral("play"), QStringLiteral("filled"), QStringLiteral("play")};
    case OfflineDownloadStatus::queued:
    case OfflineDownloadStatus::downloading:
        return {QStringLiteral("Pausar"), QStringLiteral("pause"), QStringLiteral("outlined"), QStringLiteral("pause")};
    case OfflineDownloadStatus::paused:
        return {QStringLiteral("Continuar"), QStringLiteral("download"), QStringLiteral("outlined"),
                QStringLiteral("resume")};
    // A failed copy gets the same action as a paused one; only the label differs.
    case OfflineDownloadStatus::failed:
        return {QStringLiteral("Tentar novamente"), QStringLiteral("download"), QStringLiteral("outlined"),
                QStringLiteral("resume")};
    }
    return {};
}

} // namespace orvik::downloads

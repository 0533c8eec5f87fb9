#pragma once

#include "data/models/offline_download.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orvik::downloads {

// "500 KB", "700.0 MB", "1.50 GB" ("." as the decimal mark).
QString sizeText(qint64 bytes);
// The progress as a whole percentage, halves away from zero.
int percentOf(double progress);
// The status line of a card.
QString statusText(const OfflineDownload& download);

bool isRunning(OfflineDownloadStatus status);

// What the download button of an item shows for its download (none: no record).
struct DownloadButtonLabels {
    QString longLabel;  // the full-size button's text, the compact one's tooltip
    QString shortLabel; // the compact button's text
    QString icon;
    bool enabled = true;
};
DownloadButtonLabels downloadButtonLabels(const std::optional<OfflineDownload>& download);
// Every text the compact button can show, with the longest percentage.
QStringList compactButtonLabels();

// The action button of a card.
struct CardAction {
    QString label;
    QString icon;
    QString kind;   // the button's look: "filled" or "outlined"
    QString action; // "play", "pause" or "resume"
};
CardAction cardAction(OfflineDownloadStatus status);

} // namespace orvik::downloads

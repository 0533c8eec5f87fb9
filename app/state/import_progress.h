#pragma once

#include <QString>
#include <optional>

namespace orvik {

enum class PlaylistImportStage { downloading, processing, finalizing };

// One report of a running import, as the banner and the import dialog show it.
struct PlaylistImportProgress {
    QString name;
    PlaylistImportStage stage = PlaylistImportStage::downloading;
    // Bytes downloaded or parsed so far, of the size when known. While finalizing,
    // the steps of a long end done so far, of their number (none for a short end).
    qint64 bytesRead = 0;
    std::optional<qint64> totalBytes;
    qint64 itemsParsed = 0;

    // None (an indeterminate bar) while the size is unknown.
    std::optional<double> fraction() const;
    QString message() const;
    // The download or the parse has reached the known size.
    bool isComplete() const { return totalBytes && *totalBytes >= 1 && bytesRead >= *totalBytes; }

    friend bool operator==(const PlaylistImportProgress&, const PlaylistImportProgress&) = default;
};

struct ImportSummary {
    qint64 imported = 0;
    qint64 skipped = 0;
    // The source is stored and selected, but a step after storing it failed (its
    // guide, or the library reload): the sentence to show beside the import notice.
    std::optional<QString> followUpFailure;

    friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

} // namespace orvik

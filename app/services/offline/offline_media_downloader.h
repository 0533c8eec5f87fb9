#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace orvik {

// What a finished copy hands back.
struct OfflineDownloadResult {
    QString filePath; // the file (or HLS index) to play
    qint64 bytesReceived = 0;
    qint64 totalBytes = 0;
};

// A copy ended because it was paused or the downloader was closed.
class OfflineDownloadCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "offline download cancelled"; }
};

// (bytes stored so far, expected total or -1 while unknown: a file copy expects what
// the server announced, an HLS copy what its stored segments weigh on average times
// their number)
using OfflineDownloadProgress = std::function<void(qint64 received, qint64 total)>;

// Copies one movie or episode into the per-user downloads folder. It keeps no
// records: the application state owns them and turns results and failures into
// record states. Files of a download are named after its key.
class OfflineMediaDownloader {
public:
    virtual ~OfflineMediaDownloader() = default;

    // Fails with a FormatError sentence, OfflineDownloadCancelled, or a file-system
    // failure; what was stored stays for a later resume.
    virtual QCoro::Task<OfflineDownloadResult> download(QString key, OfflineDownloadProgress onProgress,
                                                        QString uri) = 0;
    virtual bool isDownloading(const QString& key) const = 0;
    // Stops a running copy at once (its connections are closed); nothing when idle.
    virtual void pause(const QString& key) = 0;
    // Removes every file of a download; missing files are no failure.
    virtual QCoro::Task<> deleteFiles(QString filePath, QString key, QString tempPath) = 0;
    // Cancels every running copy.
    virtual void close() = 0;
};

} // namespace orvik

/*
 * Copies one stream per key into the downloads folder, as a single file or as a folder of HLS
 * pieces with a local index. download registers the key and hands over to copyDirect or copyHls;
 * copyDirect switches to copyHls when the reply turns out to be a playlist. Both send requests
 * through send, which follows redirects, and store bodies through writeBody. Data gathers in part
 * files or a part folder and gets its final name only once complete, which lets a later run
 * resume. The running copy shares an Active with pause and close, whose cancelled flag it checks
 * between steps.
 */
#include "services/offline/http_offline_downloader.h"
#include "core/base/private_files.h"

#include "core/base/disk_space.h"
#include "core/base/errors.h"
#include "services/dns/stream_dns_resolver.h"
#include "services/dns/stream_playback_policy.h"
#include "services/offline/content_range.h"
#include "services/offline/hls_playlist.h"
#include "services/offline/offline_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <functional>

#include <algorithm>

namespace orvik {

using namespace offline;

// What pause and close need to stop a running copy. It is shared between m_active and the copy's
// own coroutines, so it outlives its removal from the map.
struct HttpOfflineMediaDownloader::Active {
    std::unique_ptr<HttpClient> client;
    bool cancelled = false;
    // The part file being written, if any. A stop closes it at once: the copy itself
    // would only reach its own close on a later turn of the event loop, after a
    // deletion that follows the stop had already run into the open file (which
    // Windows refuses to delete).
    QFile* part = nullptr;

    void stop()
    {
        // The flag goes up before the client closes, so that whatever error the closed client
        // raises is read as a cancellation.
        cancelled = true;
        client->close();
        if (part && part->isOpen()) {
            part->flush();
            part->close();
        }
    }
};

// The state of one download, shared by the coroutines that carry it out.
struct HttpOfflineMediaDownloader::Job {
    std::shared_ptr<Active> active;
    QString key;
    QDir root;
    OfflineDownloadProgress onProgress;
    // An HLS copy's expected size, once a segment is stored: what the segments so far
    // weigh on average, times their number. -1 while unknown.
    qint64 expectedTotal = -1;
    // Bytes written since the device's room was last looked at; -1 before the first look.
    qint64 sinceRoomCheck = -1;

    void throwIfCancelled() const
    {
        if (active->cancelled)
            throw OfflineDownloadCancelled();
    }
    void progress(qint64 received, qint64 total) const
    {
        // A stopped download goes silent at once, even if its coroutine has not yet noticed the
        // stop.
        if (onProgress && !active->cancelled)
            onProgress(received, total);
    }
    // An HLS copy never reports more stored than expected.
    void hlsProgress(qint64 received) const
    {
        // The estimate falls short when later segments are heavier than the average so far: with
        // 1500 expected and 1600 received, 1600 of 1600 is reported.
        progress(received, expectedTotal < 0 ? -1 : std::max(expectedTotal, received));
    }
};

namespace {

// Reports a file copy's progress at most once an interval. A count held back is
// reported when its interval ends, so a copy whose server goes quiet still shows
// everything it has stored.
class ProgressPacer {
public:
    ProgressPacer(std::chrono::milliseconds interval, std::function<void(qint64, qint64)> report)
        : m_interval(interval), m_report(std::move(report))
    {
        m_late.setSingleShot(true);
        // The lambda holds this without a context object. The timer is a member, so it cannot fire
        // once the pacer is destroyed.
        QObject::connect(&m_late, &QTimer::timeout, [this] { send(); });
    }

    void update(qint64 received, qint64 total)
    {
        m_received = received;
        m_total = total;
        // The first count goes out at once. With an interval of 200 ms, a count 50 ms after a
        // report starts the timer for the remaining 150 ms, and counts arriving meanwhile only
        // replace the numbers it will send.
        if (!m_since.isValid() || m_since.elapsed() >= m_interval.count())
            send();
        else if (!m_late.isActive())
            m_late.start(std::chrono::milliseconds(m_interval.count() - m_since.elapsed()));
    }

private:
    void send()
    {
        // This report covers whatever the timer was holding back, so the timer must not repeat it.
        m_late.stop();
        m_since.start();
        m_report(m_received, m_total);
    }

    std::chrono::milliseconds m_interval;
    std::function<void(qint64, qint64)> m_report;
    QElapsedTimer m_since;
    QTimer m_late;
    qint64 m_received = 0;
    qint64 m_total = 0;
};

} // namespace

// The reply of the last hop with its body still unread.
struct HttpOfflineMediaDownloader::Sent {
    std::unique_ptr<HttpResponse> response;
    Url finalUrl; // the last hop's address under its own host name
};

// A media playlist: resolveMediaManifest has already gone through any master playlists above it.
struct HttpOfflineMediaDownloader::Manifest {
    Url base; // what the playlist's relative addresses resolve against
    QString text;
};

namespace {

// Other 3xx codes are not followed, and send reports them as refusals.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<offline::ContentRange> contentRange(const HttpResponse& response)
{
    return offline::ContentRange::parse(response.header("content-range"));
}

// Turns a failure of the network layer into the download's sentence; a paused or
// closed download always ends as cancelled, whatever its closed client reported.
[[noreturn]] void rethrowForDownload(std::exception_ptr error, bool cancelled, bool inBody)
{
    if (cancelled)
        throw OfflineDownloadCancelled();
    // Only HttpError is translated. Other exceptions, such as NoSpaceError or a FormatError raised
    // while a chunk was handled, leave the function unchanged.
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& failure) {
        switch (failure.kind()) {
        case HttpError::Kind::headTimeout:
        case HttpError::Kind::chunkTimeout:
        case HttpError::Kind::requestTimeout:
        case HttpError::Kind::bodyTooSlow: throw FormatError(HttpOfflineMediaDownloader::timeoutMessage);
        case HttpError::Kind::tls: throw FormatError(HttpOfflineMediaDownloader::tlsMessage);
        // The same kind of failure reads differently by moment: before a reply the server could
        // not be reached, within a body the copy was interrupted.
        case HttpError::Kind::connection:
            throw FormatError(inBody ? HttpOfflineMediaDownloader::interruptedMessage
                                     : HttpOfflineMediaDownloader::connectMessage);
        case HttpError::Kind::redirectRefused: throw FormatError(HttpOfflineMediaDownloader::notHttpMessage);
        case HttpError::Kind::bodyTooLarge: throw FormatError(HttpOfflineMediaDownloader::playlistTooLargeMessage);
        case HttpError::Kind::tooManyRedirects:
            throw FormatError(HttpOfflineMediaDownloader::tooManyRedirectsMessage);
        case HttpError::Kind::closed: throw FormatError(HttpOfflineMediaDownloader::interruptedMessage);
        }
        throw FormatError(HttpOfflineMediaDownloader::interruptedMessage);
    }
}

[[noreturn]] void throwFileSystem()
{
    throw FileSystemError(HttpOfflineMediaDownloader::fileSystemMessage);
}

// A write into `path` failed: for lack of room, or for another reason.
[[noreturn]] void throwWriteFailure(const QString& path, qint64 wanted)
{
    // The room is asked for after the failed write, to tell a full device from other write errors.
    if (disk::lacksRoom(path, wanted))
        throw NoSpaceError();
    throwFileSystem();
}

// Ends the writing of a part file: what was written is flushed and the file closed
// whatever happened, then the copy's failure (worded for a body cut short when it
// came while reading one) or a failed flush is thrown.
void closePart(QFile& file, std::exception_ptr error, bool inBody, bool cancelled)
{
    // A stop may have closed it already, with what it held flushed.
    const bool flushed = !file.isOpen() || file.flush();
    file.close();
    // A failed disk write comes with inBody false and is thrown as it was raised. Either kind of
    // failure goes before a failed flush.
    if (error) {
        if (inBody)
            rethrowForDownload(error, cancelled, true);
        std::rethrow_exception(error);
    }
    if (!flushed)
        throwFileSystem();
}

// A missing file counts as success; one that is there but cannot be removed throws.
void removeFileIfExists(const QString& path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throwFileSystem();
}

void removeFolderIfExists(const QString& path)
{
    QDir folder(path);
    if (folder.exists() && !folder.removeRecursively())
        throwFileSystem();
}

// QFile::rename does not overwrite, so the old target has to go first. If the rename then fails,
// the new data is still there under its part name.
void renameReplacing(const QString& from, const QString& to)
{
    removeFileIfExists(to);
    if (!QFile::rename(from, to))
        throwFileSystem();
}

// Asked of the address given, of each redirect target, of the chosen variant and of each HLS
// source before a request goes to it.
bool hasHttpAddress(const Url& uri)
{
    return uri.isHttp() && !uri.host().isEmpty();
}

// Looks at the path alone and in lower case, so /live/A.M3U8 matches. It is a shortcut: playlists
// under other names are recognised in copyDirect by their content type or first bytes.
bool isPlaylistPath(const Url& uri)
{
    const QString path = uri.path().toLower();
    return path.endsWith(QLatin1String(".m3u8")) || path.endsWith(QLatin1String(".m3u"));
}

// The Host header for a request sent to a resolved address: the name, with the port
// only when the address states one other than its scheme's default.
QByteArray authorityOf(const Url& uri)
{
    QByteArray host = uri.host().toUtf8();
    if (uri.port())
        host += ':' + QByteArray::number(*uri.port());
    return host;
}

} // namespace

QString HttpOfflineMediaDownloader::refusedMessage(int status)
{
    return QStringLiteral("O servidor recusou o download (código ") + QString::number(status) + QStringLiteral(").");
}

HttpOfflineMediaDownloader::HttpOfflineMediaDownloader(ClientFactory clientFactory,
                                                       std::function<QString()> rootDirectory,
                                                       std::unique_ptr<StreamDnsResolver> resolver,
                                                       OfflineDownloadLimits limits)
    : m_clientFactory(std::move(clientFactory)), m_rootDirectory(std::move(rootDirectory)),
      m_resolver(std::move(resolver)), m_limits(limits)
{
    // The resolver gets a client of its own, so stopping a download, which closes that download's
    // client, does not end lookups made for others. The member is used because the parameter has
    // been moved from.
    if (!m_resolver)
        m_resolver = std::make_unique<StreamDnsResolver>(m_clientFactory());
}

HttpOfflineMediaDownloader::~HttpOfflineMediaDownloader()
{
    close();
}

// Stays true after pause until the stopped coroutine has finished its clean-up.
bool HttpOfflineMediaDownloader::isDownloading(const QString& key) const
{
    return m_active.contains(key);
}

// Does nothing for an unknown key. The entry stays in the map, so the same key cannot start again
// while the stopped copy is still winding up.
void HttpOfflineMediaDownloader::pause(const QString& key)
{
    if (auto active = m_active.value(key))
        active->stop();
}

void HttpOfflineMediaDownloader::close()
{
    for (const auto& active : std::as_const(m_active))
        active->stop();
    // The stopped coroutines still hold their own Active and find their entries gone when they
    // clean up.
    m_active.clear();
    if (m_resolver)
        m_resolver->close();
}

QCoro::Task<OfflineDownloadResult> HttpOfflineMediaDownloader::download(QString key, OfflineDownloadProgress onProgress,
                                                                        QString uri)
{
    // Both refusals come before the key is registered, so they leave nothing to undo and do not
    // disturb the copy already running.
    if (!isDownloadKey(key))
        throw FormatError(invalidKeyMessage);
    if (m_active.contains(key))
        throw FormatError(alreadyRunningMessage);
    auto active = std::make_shared<Active>();
    active->client = m_clientFactory();
    // Registered before the first wait, so a second call for the same key already finds it.
    m_active.insert(key, active);

    // Failures are held here instead of leaving at once, so the client is closed and the key
    // released on success and failure alike.
    std::exception_ptr error;
    OfflineDownloadResult result;
    try {
        const std::optional<Url> address = Url::parse(uri.trimmed());
        if (!address || !hasHttpAddress(*address))
            throw FormatError(notHttpMessage);
        const QString root = m_rootDirectory();
        if (!makePrivateFolder(root))
            throwFileSystem();
        auto job = std::make_shared<Job>();
        job->active = active;
        job->key = key;
        job->root = QDir(root);
        job->onProgress = std::move(onProgress);
        if (isPlaylistPath(*address)) {
            // The address serves as the base only in name: without a playlist in hand, the base is
            // taken from the reply.
            auto copying = copyHls(job, *address, std::nullopt, *address);
            result = co_await std::move(copying);
        } else {
            auto copying = copyDirect(job, *address);
            result = co_await std::move(copying);
        }
    } catch (...) {
        error = std::current_exception();
    }
    active->client->close();
    // After close() has emptied the map, another download may have registered the same key, so
    // only this download's own entry is removed.
    if (m_active.value(key) == active)
        m_active.remove(key);
    if (error) {
        // A stop outranks whatever error it caused. One that arrives after the copy has finished
        // leaves the result as it is.
        if (active->cancelled)
            throw OfflineDownloadCancelled();
        std::rethrow_exception(error);
    }
    co_return result;
}

// Sending ------------------------------------------------------------------------

QCoro::Task<HttpOfflineMediaDownloader::Sent> HttpOfflineMediaDownloader::send(std::shared_ptr<Job> job, Url uri,
                                                                             std::optional<qint64> rangeStart,
                                                                             bool rangeRefusalAllowed)
{
    // Redirects are followed here, one request per hop, so each target's scheme and host are
    // checked before it is contacted. The range goes along on every hop.
    Url current = uri;
    for (int hop = 0;; ++hop) {
        if (!hasHttpAddress(current))
            throw FormatError(notHttpMessage);
        job->throwIfCancelled();
        std::unique_ptr<HttpResponse> response;
        std::exception_ptr error;
        try {
            auto sending = sendWithFallback(job, current, rangeStart);
            response = co_await std::move(sending);
        } catch (...) {
            error = std::current_exception();
        }
        // No body has been read yet, so a lost connection is worded as a failure to connect.
        if (error)
            rethrowForDownload(error, job->active->cancelled, false);
        const int status = response->statusCode();
        if (isRedirectStatus(status)) {
            const QString location = QString::fromUtf8(response->header("location")).trimmed();
            // A redirect without a target leads nowhere and counts as a refusal with its status.
            if (location.isEmpty())
                throw FormatError(refusedMessage(status));
            // A server that keeps redirecting has not refused anything: it sent us round.
            if (hop >= m_limits.maxRedirects)
                throw FormatError(tooManyRedirectsMessage);
            // A relative location resolves against the hop's address under its own host name, even
            // when the request went to a looked-up address. With a limit of 5, five redirects are
            // followed and a sixth throws.
            const std::optional<Url> target = current.resolved(location);
            if (!target || !hasHttpAddress(*target))
                throw FormatError(notHttpMessage);
            // The old reply is released before the next request goes out on the same client.
            response.reset();
            current = *target;
            continue;
        }
        // 416 gets through only for a caller that asked for a range and can start over without
        // one.
        if (status != 200 && status != 206 && !(status == 416 && rangeRefusalAllowed))
            throw FormatError(refusedMessage(status));
        Sent sent;
        sent.response = std::move(response);
        sent.finalUrl = current;
        co_return sent;
    }
}

QCoro::Task<std::unique_ptr<HttpResponse>> HttpOfflineMediaDownloader::sendWithFallback(std::shared_ptr<Job> job,
                                                                                        Url uri,
                                                                                        std::optional<qint64> rangeStart)
{
    // A host that once needed a lookup goes straight to the address found then, with its own name
    // in the Host header. A failure there is passed on without a new lookup.
    const QString known = m_resolvedHosts.value(uri.host());
    if (!known.isEmpty()) {
        auto sending = sendOnce(job, uri.withHost(known), authorityOf(uri), rangeStart);
        co_return co_await std::move(sending);
    }
    // Kept because this first failure is the one reported when the lookup finds nothing.
    std::exception_ptr first;
    try {
        auto sending = sendOnce(job, uri, std::nullopt, rangeStart);
        auto response = co_await std::move(sending);
        co_return response;
    } catch (const HttpError& failure) {
        // A stop closes the client, which can look like a lost connection, so a cancelled download
        // gets no second try.
        if (failure.kind() != HttpError::Kind::connection || job->active->cancelled)
            throw;
        // A handler cannot contain co_await, so the lookup waits until after it.
        first = std::current_exception();
    }
    // Only a failure to reach the host earns a lookup: a time-out, a TLS failure or a
    // refusing status would not be cured by another address.
    auto resolving = m_resolver->resolve(uri);
    const std::optional<ResolvedStreamAddress> resolved = co_await std::move(resolving);
    if (!resolved || job->active->cancelled)
        std::rethrow_exception(first);
    // Kept in the downloader and not in the job, so later segments and other downloads skip the
    // attempt that fails.
    m_resolvedHosts.insert(uri.host(), resolved->uri.host());
    auto sending = sendOnce(job, resolved->uri, authorityOf(uri), rangeStart);
    co_return co_await std::move(sending);
}

QCoro::Task<std::unique_ptr<HttpResponse>> HttpOfflineMediaDownloader::sendOnce(std::shared_ptr<Job> job, Url target,
                                                                                std::optional<QByteArray> host,
                                                                                std::optional<qint64> rangeStart)
{
    HttpRequest request;
    request.url = target;
    request.headers.append(std::pair<QByteArray, QByteArray>("User-Agent", kStreamUserAgent));
    request.headers.append(std::pair<QByteArray, QByteArray>("Accept", "*/*"));
    // Without a host given, the target already carries its own name and no Host header is added
    // here.
    if (host)
        request.headers.append(std::pair<QByteArray, QByteArray>("Host", *host));
    // An open range: with 400 bytes stored it reads "bytes=400-" and asks for the rest of the
    // file.
    if (rangeStart)
        request.headers.append(
            std::pair<QByteArray, QByteArray>("Range", "bytes=" + QByteArray::number(*rangeStart) + '-'));
    request.limits.head = m_limits.head;
    request.limits.chunk = m_limits.chunk;
    request.limits.progress = m_limits.progress;
    request.readBufferSize = m_limits.readBufferBytes;
    // This copy of the pointer keeps the client alive while the request is pending.
    std::shared_ptr<Active> active = job->active;
    auto sending = active->client->send(std::move(request));
    co_return co_await std::move(sending);
}

// Reads a whole playlist into memory, with m_limits.playlistBytes as the cap handed to readAll.
QCoro::Task<QByteArray> HttpOfflineMediaDownloader::readPlaylist(std::shared_ptr<Job> job, HttpResponse& response)
{
    QByteArray body;
    std::exception_ptr error;
    try {
        auto reading = response.readAll(m_limits.playlistBytes);
        body = co_await std::move(reading);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        rethrowForDownload(error, job->active->cancelled, true);
    // A body shorter than announced is a cut connection. A truncated playlist could otherwise pass
    // for one with fewer segments.
    if (const auto length = response.contentLength(); length && *length != body.size())
        throw FormatError(interruptedMessage);
    co_return body;
}

void HttpOfflineMediaDownloader::ensureRoom(Job& job, qint64 bytes) const
{
    // Asking the device for each chunk would be costly, so bytes are added up between looks. With
    // a step of 1000 and chunks of 300, the first chunk looks, the next two bring the sum to 900,
    // and the fourth would reach 1200 and looks again.
    if (job.sinceRoomCheck >= 0 && job.sinceRoomCheck + bytes < m_limits.roomCheckBytes) {
        job.sinceRoomCheck += bytes;
        return;
    }
    job.sinceRoomCheck = bytes;
    const disk::Room room = disk::roomAt(job.root.path());
    if (room.free < 0)
        return; // a device that cannot tell its room is written as before
    // The look covers every byte until the next one.
    if (room.free - std::max(bytes, m_limits.roomCheckBytes) < m_limits.freeSpaceMargin)
        throw NoSpaceError();
}

// Checks a known size in one go before anything is written. It leaves the running count of
// ensureRoom alone, so the first chunk still makes its own look.
void HttpOfflineMediaDownloader::ensureRoomFor(const Job& job, qint64 bytes) const
{
    const disk::Room room = disk::roomAt(job.root.path());
    if (room.free >= 0 && room.free - bytes < m_limits.freeSpaceMargin)
        throw NoSpaceError();
}

// Reads the body chunk by chunk into the file and returns how many bytes arrived. intoFile, when
// given, may keep a chunk out of the file by returning false; written hears only of bytes that
// were stored. The file is closed on return and on failure.
QCoro::Task<qint64> HttpOfflineMediaDownloader::writeBody(std::shared_ptr<Job> job, HttpResponse& response, QFile& file,
                                                          std::function<bool(const QByteArray&)> intoFile,
                                                          std::function<void(qint64)> written)
{
    // From here a stop can close the file while this coroutine is waiting for a chunk.
    job->active->part = &file;
    qint64 bodyBytes = 0;
    std::exception_ptr error;
    // Tells a failure of the transfer, which is reworded for the user, from one of the disk, which
    // keeps its own message.
    bool inBody = true;
    try {
        for (;;) {
            auto reading = response.readChunk();
            std::optional<QByteArray> chunk = co_await std::move(reading);
            if (!chunk)
                break;
            // A stop during the wait has closed the file, so this has to come before the write.
            job->throwIfCancelled();
            // Counts chunks kept out of the file too, so the sum can be compared with the
            // announced length of the body.
            bodyBytes += chunk->size();
            if (intoFile && !intoFile(*chunk))
                continue;
            ensureRoom(*job, chunk->size());
            if (file.write(*chunk) != chunk->size()) {
                inBody = false;
                throwWriteFailure(file.fileName(), chunk->size());
            }
            written(chunk->size());
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The file belongs to the caller and goes away after this, so a later stop must not reach it.
    job->active->part = nullptr;
    // Throws if the copy failed, so the count is returned only for a body read to its end.
    closePart(file, error, inBody, job->active->cancelled);
    co_return bodyBytes;
}

// Direct copy ----------------------------------------------------------------------

QCoro::Task<OfflineDownloadResult> HttpOfflineMediaDownloader::copyDirect(std::shared_ptr<Job> job, Url uri)
{
    // The extension comes from the address asked for, not from the one redirects led to.
    const QString finalPath = job->root.filePath(job->key + safeExtension(uri, QStringLiteral(".mp4")));
    // The name depends on the key alone, which is how the next run finds what this one stored.
    const QString partPath = job->root.filePath(partFileName(job->key));
    const QFileInfo part(partPath);
    // With no part file the offset is 0, and the request goes out without a range.
    qint64 offset = part.isFile() ? part.size() : 0;

    Sent sent;
    bool resuming = false;
    qint64 total = -1;
    // At most two rounds: each restart requires attempt to be 0 and clears the offset, so the
    // second request asks for the whole file.
    for (int attempt = 0;; ++attempt) {
        auto sending = send(job, uri, offset > 0 ? std::optional<qint64>(offset) : std::nullopt, offset > 0);
        sent = co_await std::move(sending);
        HttpResponse& response = *sent.response;
        // The body read here is passed on, so copyHls need not request the playlist again. Its
        // relative addresses resolve against the last hop.
        if (response.header("content-type").toLower().contains("mpegurl")) {
            auto reading = readPlaylist(job, response);
            const QByteArray playlist = co_await std::move(reading);
            removeFileIfExists(partPath);
            auto copying = copyHls(job, uri, playlist, sent.finalUrl);
            co_return co_await std::move(copying);
        }
        const int status = response.statusCode();
        const std::optional<offline::ContentRange> range = contentRange(response);
        const qint64 expectedStart = offset;
        // Appending is only safe when the server says the bytes start where the part
        // ends; any other answer to a range means starting over from the first byte.
        if (status == 206 && (!range || range->first != expectedStart)) {
            if (offset > 0 && attempt == 0) {
                // The reference named response points into this reply and must not be used after
                // the reset.
                sent.response.reset();
                removeFileIfExists(partPath);
                offset = 0;
                continue;
            }
            throw FormatError(refusedMessage(status));
        }
        if (status == 416) {
            // The server has nothing from this offset on, so the part cannot be continued and is
            // dropped for a fresh copy.
            if (attempt == 0) {
                sent.response.reset();
                removeFileIfExists(partPath);
                offset = 0;
                continue;
            }
            throw FormatError(refusedMessage(status));
        }
        // A 200 answer to a range request carries the whole file, so the stored part is not
        // extended and counting restarts at 0.
        resuming = status == 206 && offset > 0;
        if (!resuming)
            offset = 0;
        // With 400 bytes stored, "bytes 400-999/1000" gives 1000 directly. If the total is "*", a
        // content length of 600 plus the offset gives the same. With neither, total stays -1 and
        // the size is unknown.
        if (status == 206 && range && range->total)
            total = *range->total;
        else if (const auto length = response.contentLength())
            total = *length + offset;
        break;
    }
    HttpResponse& response = *sent.response;
    // Removed before the room is checked, so the space it held counts as free.
    if (!resuming)
        removeFileIfExists(partPath);
    // A copy that cannot fit is refused before it writes; the part already stored
    // stays for when there is room.
    if (total > 0)
        ensureRoomFor(*job, total - offset);

    QFile file(partPath);
    // Unbuffered: every chunk reaches the system at once, so a killed process leaves
    // all it received in the part.
    if (!openPrivateFile(file, QIODevice::Unbuffered
                                   | (resuming ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate))))
        throwFileSystem();
    // The length of this reply only; for a resumed copy it is less than total by the offset.
    const std::optional<qint64> bodyLength = response.contentLength();
    qint64 stored = offset;
    bool first = true;
    bool collecting = false;
    QByteArray playlist;
    // Its late report stops with the copy: the pacer goes before the end is reported.
    auto pacer = std::make_unique<ProgressPacer>(m_limits.progressInterval,
                                                 [job](qint64 received, qint64 of) { job->progress(received, of); });
    const qint64 playlistLimit = m_limits.playlistBytes;
    // The first chunk decides whether the body is a playlist sent without a telling content type.
    // If it is, chunks are gathered in memory and kept out of the file.
    auto intoFile = [&first, &collecting, &playlist, playlistLimit](const QByteArray& chunk) {
        if (first) {
            first = false;
            collecting = chunk.size() >= 7 && chunk.left(7).toUpper() == "#EXTM3U";
        }
        if (!collecting)
            return true;
        playlist.append(chunk);
        // This body arrives by chunks and not through readAll, so the cap on playlists is enforced
        // here.
        if (playlist.size() > playlistLimit)
            throw FormatError(playlistTooLargeMessage);
        return false;
    };
    // The lambdas refer to locals of this coroutine, which stay alive because it waits for
    // writeBody to end.
    auto writing = writeBody(job, response, file, intoFile, [&stored, &pacer, total](qint64 size) {
        stored += size;
        pacer->update(stored, total);
    });
    const qint64 bodyBytes = co_await std::move(writing);
    pacer.reset();
    // Nothing of a playlist was written, so the part file is empty and can go. The part folder
    // takes over from here.
    if (collecting) {
        removeFileIfExists(partPath);
        auto copying = copyHls(job, uri, playlist, sent.finalUrl);
        co_return co_await std::move(copying);
    }
    // A body that ends before its announced length is a cut connection, not a copy:
    // the part stays for the next run to continue.
    if ((bodyLength && bodyBytes != *bodyLength) || (total > 0 && stored != total))
        throw FormatError(interruptedMessage);
    // A stop after the last chunk raises no error in writeBody; without this check a stopped
    // download would still be put in place.
    job->throwIfCancelled();
    renameReplacing(partPath, finalPath);
    // When the size was never announced, what was stored is reported as the total, so the copy
    // ends at 100 per cent.
    const qint64 reported = total < 1 ? stored : total;
    job->progress(stored, reported);
    OfflineDownloadResult result;
    result.filePath = finalPath;
    result.bytesReceived = stored;
    result.totalBytes = reported;
    co_return result;
}

// HLS copy -------------------------------------------------------------------------

QCoro::Task<HttpOfflineMediaDownloader::Manifest> HttpOfflineMediaDownloader::resolveMediaManifest(
    std::shared_ptr<Job> job, Url uri, int depth, std::optional<QByteArray> playlist, Url playlistBase)
{
    // The first playlist has depth 0, so up to three steps from master to variant are allowed.
    // This ends a chain of masters that point to one another.
    if (depth > 3)
        throw FormatError(tooDeepMessage);
    job->throwIfCancelled();
    QByteArray bytes;
    Url base = playlistBase;
    // A playlist that copyDirect already read is used as it is, with the base that came with it.
    // Variants are fetched.
    if (playlist) {
        bytes = *playlist;
    } else {
        auto sending = send(job, uri, std::nullopt);
        Sent sent = co_await std::move(sending);
        auto reading = readPlaylist(job, *sent.response);
        bytes = co_await std::move(reading);
        // Relative addresses belong to where the playlist came from, after redirects.
        base = sent.finalUrl;
    }
    const QString text = QString::fromUtf8(bytes);
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    // The header in any case, as the direct copy's sniffing takes it: a body it
    // collected as a playlist must not then be refused for its spelling.
    if (!QStringView(text).sliced(start).startsWith(QLatin1String("#EXTM3U"), Qt::CaseInsensitive))
        throw FormatError(invalidPlaylistMessage);
    // A media playlist lists no variants and falls through to become the result.
    if (const auto variant = bestVariant(masterVariants(text, base))) {
        if (!hasHttpAddress(variant->uri))
            throw FormatError(notHttpMessage);
        // Only the best variant is followed; if it fails, the others are not tried.
        auto resolving = resolveMediaManifest(job, variant->uri, depth + 1, std::nullopt, variant->uri);
        co_return co_await std::move(resolving);
    }
    Manifest manifest;
    manifest.base = base;
    manifest.text = text;
    co_return manifest;
}

QCoro::Task<OfflineDownloadResult> HttpOfflineMediaDownloader::copyHls(std::shared_ptr<Job> job, Url uri,
                                                                       std::optional<QByteArray> playlist,
                                                                       Url playlistBase)
{
    // Pieces go into the part folder under names fixed by their place in the playlist. The folder
    // survives a failure or a stop, so the next run can skip what is already there.
    const QString partFolder = job->root.filePath(hlsPartFolderName(job->key));
    const QString finalFolder = job->root.filePath(hlsFolderName(job->key));
    if (!makePrivateFolder(partFolder))
        throwFileSystem();
    auto resolving = resolveMediaManifest(job, uri, 0, playlist, playlistBase);
    const Manifest manifest = co_await std::move(resolving);
    // Without the end tag the playlist may still grow, and a copy of it would be incomplete.
    if (!manifest.text.contains(QLatin1String("#EXT-X-ENDLIST")))
        throw FormatError(liveMessage);
    // Segments cut from ranges of one file are not supported: each segment line here is fetched as
    // a file of its own.
    if (manifest.text.contains(QLatin1String("#EXT-X-BYTERANGE")))
        throw FormatError(byteRangeMessage);
    // The source walks and the lambda below borrow this object, so it has to live until the index
    // is written.
    const HlsLocalCopy copy(manifest.text, manifest.base);
    if (copy.segmentCount() == 0)
        throw FormatError(noSegmentsMessage);
    // Every source is checked before the first request: a playlist naming file:// or
    // another scheme fetches nothing at all.
    for (auto sources = copy.resources(); const auto resource = sources.next();)
        if (!resource->uri || !hasHttpAddress(*resource->uri))
            throw FormatError(notHttpMessage);

    const QDir folder(partFolder);
    qint64 count = 0;
    qint64 assetBytes = 0;
    qint64 segmentBytes = 0;
    int segmentsStored = 0;
    // Keeps segments apart from keys and maps, since only segments say anything about the size of
    // those still to come.
    const auto stored = [&](const HlsResource& resource, qint64 bytes) {
        if (!resource.segment) {
            assetBytes += bytes;
        } else {
            segmentBytes += bytes;
            ++segmentsStored;
        }
        // With 10 bytes of assets and 2 of 10 segments stored at 300 bytes together, this gives 10
        // + 300 * 10 / 2 = 1510. The check avoids a division by zero while only assets are stored.
        if (segmentsStored > 0)
            job->expectedTotal = assetBytes + segmentBytes * copy.segmentCount() / segmentsStored;
    };
    // A new walk from the top, since the one that checked the addresses has been used up. It gives
    // the same names again.
    auto sources = copy.resources();
    while (const std::optional<HlsResource> next = sources.next()) {
        const HlsResource& resource = *next;
        job->throwIfCancelled();
        const QString path = folder.filePath(resource.fileName);
        const QFileInfo existing(path);
        // A piece gets this name only after it was complete, so it need not be fetched again. An
        // empty file does not count and is replaced.
        if (existing.isFile() && existing.size() > 0) {
            count += existing.size();
            stored(resource, existing.size());
            job->hlsProgress(count);
            continue;
        }
        // copyResource is given the running count so that it can report progress, and returns it
        // increased; the difference is this piece's own size.
        const qint64 before = count;
        auto copying = copyResource(job, *resource.uri, path, count);
        count = co_await std::move(copying);
        stored(resource, count - before);
    }

    const QString indexPath = folder.filePath(QStringLiteral("index.m3u8"));
    QFile indexFile(indexPath);
    // Truncated because an earlier run may have stopped after writing an index.
    if (!openPrivateFile(indexFile, QIODevice::WriteOnly | QIODevice::Truncate))
        throwFileSystem();
    const std::optional<qint64> indexBytes = copy.writeIndex(indexFile);
    // QFile buffers what it is given, so a full disk may show only at the flush.
    if (!indexBytes || !indexFile.flush())
        throwFileSystem();
    // Closed before the folder is renamed, which Windows refuses while a file inside is open.
    indexFile.close();
    const qint64 total = count + *indexBytes;
    job->throwIfCancelled();
    // An earlier complete copy is given up only now that the new one is whole. It has to go first,
    // as the rename does not replace a folder that holds files.
    removeFolderIfExists(finalFolder);
    if (!QDir().rename(partFolder, finalFolder))
        throwFileSystem();
    job->progress(total, total);
    OfflineDownloadResult result;
    result.filePath = QDir(finalFolder).filePath(QStringLiteral("index.m3u8"));
    result.bytesReceived = total;
    result.totalBytes = total;
    co_return result;
}

QCoro::Task<qint64> HttpOfflineMediaDownloader::copyResource(std::shared_ptr<Job> job, Url uri, QString path,
                                                             qint64 countBefore)
{
    // Pieces are not resumed midway: what a broken run left of this one is deleted and the piece
    // fetched from its first byte.
    const QString partPath = path + QStringLiteral(".part");
    removeFileIfExists(partPath);
    auto sending = send(job, uri, std::nullopt);
    Sent sent = co_await std::move(sending);
    HttpResponse& response = *sent.response;
    QFile file(partPath);
    if (!openPrivateFile(file, QIODevice::Unbuffered | QIODevice::WriteOnly | QIODevice::Truncate))
        throwFileSystem();
    const std::optional<qint64> bodyLength = response.contentLength();
    qint64 count = countBefore;
    // Reports on the download as a whole, so the count starts from what earlier pieces brought and
    // not from 0.
    auto writing = writeBody(job, response, file, {}, [&count, job](qint64 size) {
        count += size;
        job->hlsProgress(count);
    });
    const qint64 bodyBytes = co_await std::move(writing);
    // Thrown before the rename, so a piece cut short never looks finished to the next run.
    if (bodyLength && bodyBytes != *bodyLength)
        throw FormatError(interruptedMessage);
    job->throwIfCancelled();
    // The final name is what marks the piece as complete for the check in copyHls.
    renameReplacing(partPath, path);
    co_return count;
}

// Deleting -------------------------------------------------------------------------

QCoro::Task<> HttpOfflineMediaDownloader::deleteFiles(QString filePath, QString key, QString tempPath)
{
    // The key becomes part of the file and folder names removed below, so it is checked before any
    // path is built.
    if (!isDownloadKey(key))
        throw FormatError(invalidKeyMessage);
    // Closes the client and any open part file at once, so the removals below do not run into an
    // open file.
    pause(key);
    const QDir root(m_rootDirectory());
    QStringList candidates;
    candidates.append(filePath);
    candidates.append(tempPath);
    candidates.append(root.filePath(partFileName(key)));
    QStringList files;
    for (const QString& path : candidates) {
        // Made absolute so that one file named in two ways is listed once. Empty paths are left
        // out, as they would resolve to the working folder.
        const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
        if (!absolute.isEmpty() && !files.contains(absolute))
            files.append(absolute);
    }
    // Stored paths come from the database: only what lies inside the downloads folder
    // is ever removed, whatever a record says.
    for (const QString& path : files) {
        if (QFileInfo(path).isFile() && isInsideFolder(root.path(), path) && !QFile::remove(path))
            throwFileSystem();
    }
    // For an HLS copy the recorded path is only its index; the pieces go with the folder. These
    // names are built from the root and the checked key, not from the record.
    removeFolderIfExists(root.filePath(hlsFolderName(key)));
    removeFolderIfExists(root.filePath(hlsPartFolderName(key)));
    co_return;
}

} // namespace orvik

/*
 * Checks SRT and WebVTT subtitles, stores them as UTF-8 in a private folder and returns an
 * attachment describing the stored file. Picked files and downloads meet in saveBytes:
 * readPickedFile hands its bytes back to the caller, who passes them on, while download fetches
 * and saves in one go. The stored name is built from the channel item and the format, and a file
 * already under it is replaced. Refused content ends in a FormatError carrying a sentence to show;
 * a failed write leaves saveBytes as WriteFailed, which download turns into its own sentence.
 * Deleting is limited to files that really lie inside the folder.
 */
#include "services/subtitles/external_subtitle_service.h"
#include "core/base/private_files.h"

#include "core/base/errors.h"
#include "core/base/instant.h"
#include "core/base/on_worker.h"
#include "core/base/regex.h"
#include "core/base/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvik {

namespace {

const QString emptyMessage = QStringLiteral("O arquivo de legenda está vazio.");
const QString tooLargeMessage = QStringLiteral("A legenda ultrapassa o limite de 5 MB.");
const QString wrongTypeMessage = QStringLiteral("Escolha uma legenda SRT ou WebVTT.");
const QString invalidMessage = QStringLiteral("O arquivo não contém uma legenda SRT/WebVTT válida.");
const QString slowMessage = QStringLiteral("A fonte da legenda demorou para responder.");
const QString failedMessage = QStringLiteral("Não foi possível baixar a legenda.");

// A local file-system failure while storing: no format error, so the dialog shows its
// general sentence for a picked file, and a download reports a failed download.
class WriteFailed : public std::runtime_error {
public:
    WriteFailed() : std::runtime_error("subtitle file could not be written") {}
};

const Regex& webVttTiming()
{
    // Hours are optional and the fraction follows a dot, so "00:01.500 --> 00:03.000" fits.
    static const Regex regex(u"(?:\\d{2}:)?\\d{2}:\\d{2}\\.\\d{3}\\s+-->\\s+(?:\\d{2}:)?\\d{2}:\\d{2}\\.\\d{3}");
    return regex;
}

const Regex& subRipTiming()
{
    // Hours are required and the fraction follows a comma, as in "00:00:01,500 --> 00:00:03,000".
    // A WebVTT timing therefore does not pass for SubRip.
    static const Regex regex(u"\\d{2}:\\d{2}:\\d{2},\\d{3}\\s+-->\\s+\\d{2}:\\d{2}:\\d{2},\\d{3}");
    return regex;
}

// Writes `bytes` beside `finalPath` and moves them onto it in one step, so a crash
// leaves either the old file or the new one, never neither.
void writeReplacing(const QString& finalPath, const QByteArray& bytes)
{
    // The part file sits in the same folder because a rename is a single step only within one
    // volume.
    const QString partPath = finalPath + QStringLiteral(".part");
    // A leftover of an interrupted write goes first, so that openPrivateFile starts with a new
    // file and not by truncating an old one.
    if (QFileInfo::exists(partPath))
        QFile::remove(partPath);
    {
        QFile part(partPath);
        if (!openPrivateFile(part, QIODevice::WriteOnly | QIODevice::Truncate))
            throw WriteFailed();
        // Flushing moves Qt's buffer to the system, and the sync below moves the system's to the
        // disk. Both come before the rename; otherwise a power cut could leave the final name on
        // content that was never stored.
        const bool written = part.write(bytes) == bytes.size() && part.flush();
#ifdef Q_OS_WIN
        const bool synced = written && _commit(part.handle()) == 0;
#else
        const bool synced = written && ::fsync(part.handle()) == 0;
#endif
        // The file is closed before it is removed or moved, which Windows may refuse while it is
        // open.
        part.close();
        if (!synced) {
            QFile::remove(partPath);
            throw WriteFailed();
        }
    }
#ifdef Q_OS_WIN
    // Said outright on Windows, where a plain rename refuses an existing target.
    const bool moved = MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(partPath).utf16()),
                                   reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(finalPath).utf16()),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    std::error_code error;
    // This rename replaces an existing target, and the error_code form reports a failure without
    // throwing, so the part file can still be cleaned up.
    std::filesystem::rename(std::filesystem::path(partPath.toStdU16String()),
                            std::filesystem::path(finalPath.toStdU16String()), error);
    const bool moved = !error;
#endif
    if (!moved) {
        QFile::remove(partPath);
        throw WriteFailed();
    }
}

// A body we drop after a refusal that already has its sentence.
QCoro::Task<void> discardQuietly(HttpResponse& response, qint64 cap, std::chrono::milliseconds limit)
{
    try {
        // The caller is about to throw its own sentence, so a network failure while dropping the
        // body is swallowed here and must not take its place.
        co_await response.discard(cap, limit);
    } catch (const HttpError&) {
        response.abort();
    }
}

} // namespace

ExternalSubtitleService::ExternalSubtitleService(ClientMaker clientMaker, RootFolder rootFolder, HttpLimits limits)
    : m_clientMaker(clientMaker ? std::move(clientMaker) : ClientMaker([] { return std::make_unique<HttpClient>(); })),
      m_rootFolder(rootFolder ? std::move(rootFolder) : RootFolder(&ExternalSubtitleService::defaultRootFolder)),
      m_limits(limits)
{
}

QString ExternalSubtitleService::defaultRootFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("external_subtitles"));
}

QString ExternalSubtitleService::decode(const QByteArray& bytes)
{
    // The decoder keeps a leading mark, so the one removed below is the text's first
    // U+FEFF wherever it stands, and any later one stays.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    // Latin-1 gives every byte a character, so this fallback cannot fail: a lone byte E9, which is
    // invalid UTF-8, becomes "é".
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    const qsizetype mark = text.indexOf(QChar(0xFEFF));
    if (mark >= 0)
        text.remove(mark, 1);
    return text;
}

bool ExternalSubtitleService::looksValid(const QString& text, ExternalSubtitleFormat format)
{
    // A WEBVTT header is enough by itself, even with no cue after it, and a file without the
    // header still passes on a timing. SubRip has no header, so there a timing is required. The
    // cues are not checked one by one.
    if (format == ExternalSubtitleFormat::webVtt) {
        if (text::trimmedView(text).startsWith(u"WEBVTT"))
            return true;
        return webVttTiming().test(text);
    }
    return subRipTiming().test(text);
}

QString ExternalSubtitleService::displayName(const QString& fileName)
{
    QString name = fileName;
    // Both separators are searched whatever the platform, and the later one wins.
    // "C:\subs\Film.srt" gives "Film"; a missing separator counts as -1.
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    name = text::trim(name);
    // Both extensions have four characters, and only one is taken off: "a.srt.vtt" becomes
    // "a.srt". A name that is only ".srt" ends up empty and gets the general label.
    if (name.endsWith(u".srt", Qt::CaseInsensitive) || name.endsWith(u".vtt", Qt::CaseInsensitive))
        name.chop(4);
    return name.isEmpty() ? QStringLiteral("Legenda externa") : name;
}

bool ExternalSubtitleService::holdsFile(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile())
        return false;
    const QString root = QFileInfo(rootFolder()).canonicalFilePath();
    const QString canonical = file.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist. Without this test an empty root
    // would turn the prefix below into "/", which fits any absolute Unix path.
    if (root.isEmpty() || canonical.isEmpty())
        return false;
    // Resolved links included: the file itself must live in the root folder.
    return QFileInfo(canonical).isFile() && canonical.startsWith(root + u'/');
}

QCoro::Task<std::optional<QByteArray>> ExternalSubtitleService::readPickedFile(QString path)
{
    // A file that is plainly too large is refused before a thread is started for it.
    if (const QFileInfo info(path); info.isFile() && info.size() > sizeCap)
        throw FormatError(tooLargeMessage);
    auto reading = onWorker<std::optional<QByteArray>>(
        QStringLiteral("orvik-subtitle-read"), [path]() -> std::optional<QByteArray> {
            QFile file(path);
            // Nothing to read gives nullopt, while an empty file gives an empty array, which
            // saveBytes refuses with its own sentence.
            if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
                return std::nullopt;
            // One byte past the cap, so a file that grew since its length was read
            // is refused all the same.
            return file.read(sizeCap + 1);
        });
    std::optional<QByteArray> bytes = co_await std::move(reading);
    if (bytes && bytes->size() > sizeCap)
        throw FormatError(tooLargeMessage);
    co_return bytes;
}

QCoro::Task<ExternalSubtitleAttachment> ExternalSubtitleService::saveBytes(QByteArray bytes, QString fileName,
                                                                           ChannelItem item,
                                                                           ExternalSubtitleOrigin origin,
                                                                           std::optional<QString> label,
                                                                           std::optional<QString> language)
{
    // All checks on the content come before the disk is touched, so a refused subtitle leaves the
    // stored one as it was. The size is tested again here because the bytes come from the caller.
    if (bytes.isEmpty())
        throw FormatError(emptyMessage);
    if (bytes.size() > sizeCap)
        throw FormatError(tooLargeMessage);
    // A picked file's name, or our own "provider.<ext>": never an address.
    const std::optional<ExternalSubtitleFormat> format = externalSubtitleFormatFromLocalName(fileName);
    if (!format)
        throw FormatError(wrongTypeMessage);
    const QString text = decode(bytes);
    if (!looksValid(text, *format))
        throw FormatError(invalidMessage);

    const QString root = rootFolder();
    if (!makePrivateFolder(root))
        throw WriteFailed();
    // The extension is part of the name, so saving an SRT does not replace a WebVTT file stored
    // earlier for the same item.
    const QString finalPath = QDir(root).filePath(ExternalSubtitleAttachment::storageKeyFor(item) + u'.'
                                                  + externalSubtitleFormatExtension(*format));
    // The decoded text is stored, not the original bytes. The cap applies to what came in: a
    // Latin-1 "é" grows from one byte to two, so the stored file can be larger than the input.
    writeReplacing(finalPath, text.toUtf8());

    ExternalSubtitleAttachment attachment;
    attachment.filePath = finalPath;
    // A label of spaces alone counts as none, and the file name supplies one. A blank language is
    // treated likewise but stays unset.
    const QString givenLabel = label ? text::trim(*label) : QString();
    attachment.label = givenLabel.isEmpty() ? displayName(fileName) : givenLabel;
    const QString givenLanguage = language ? text::trim(*language) : QString();
    if (!givenLanguage.isEmpty())
        attachment.language = givenLanguage;
    attachment.format = *format;
    attachment.origin = origin;
    // Every save starts over: a subtitle that replaces another does not take over its offset or
    // its disabled state.
    attachment.enabled = true;
    attachment.offsetMilliseconds = 0;
    attachment.updatedAt = Instant::now();
    co_return attachment;
}

// The client is held by reference across several waits, so it must outlive this task; download
// keeps it in its own frame and awaits the result.
QCoro::Task<QByteArray> ExternalSubtitleService::fetch(HttpClient& client, Url address)
{
    const HttpHeaders headers{
        {"User-Agent", "Orvik Player/1.0"},
        {"Accept", "text/vtt, application/x-subrip, text/plain, */*"},
        // Bytes are counted against the cap as they arrive, so they must not be unpacked.
        {"Accept-Encoding", "identity"},
    };
    auto sent = client.get(address, headers, HttpLimits{.head = m_limits.head, .chunk = m_limits.chunk},
                           HttpRedirects::follow);
    std::unique_ptr<HttpResponse> response = co_await std::move(sent);
    if (!response->isSuccess()) {
        const int status = response->statusCode();
        auto discarded = discardQuietly(*response, discardCap, m_limits.chunk);
        co_await std::move(discarded);
        throw FormatError(QStringLiteral("A fonte da legenda respondeu com HTTP %1.").arg(status));
    }
    const std::optional<qint64> announced = response->contentLength();
    // This is only an early exit. The length may be absent or wrong, so the loop below counts the
    // bytes that actually arrive.
    if (announced && *announced > sizeCap) {
        // Reading 5 MB or more only to drop it is not worth it: the connection goes.
        response->abort();
        throw FormatError(tooLargeMessage);
    }
    QByteArray body;
    while (true) {
        auto next = response->readChunk();
        std::optional<QByteArray> chunk = co_await std::move(next);
        if (!chunk)
            break;
        // Tested before appending, so the body never grows past the cap. Exactly sizeCap bytes are
        // accepted; one more is refused.
        if (body.size() + chunk->size() > sizeCap) {
            response->abort();
            throw FormatError(tooLargeMessage);
        }
        body.append(*chunk);
    }
    co_return body;
}

QCoro::Task<ExternalSubtitleAttachment> ExternalSubtitleService::download(ChannelItem item,
                                                                          ExternalSubtitleSource source)
{
    const std::optional<Url> address = Url::parse(text::trim(source.uri));
    // An address that does not parse, is not HTTP or has no host is refused before a client is
    // made.
    if (!address || !address->isHttp() || address->host().isEmpty())
        throw FormatError(failedMessage);

    std::unique_ptr<HttpClient> client = m_clientMaker();
    QByteArray bytes;
    try {
        auto fetched = fetch(*client, *address);
        bytes = co_await std::move(fetched);
    } catch (const FormatError&) {
        client->close();
        throw;
    } catch (const HttpError& error) {
        client->close();
        // Waiting too long for the head or for a chunk is reported as a slow source; other network
        // errors are reported as a failed download.
        const bool slow = error.kind() == HttpError::Kind::headTimeout || error.kind() == HttpError::Kind::chunkTimeout;
        throw FormatError(slow ? slowMessage : failedMessage);
    } catch (...) {
        client->close();
        throw FormatError(failedMessage);
    }
    client->close();

    // The invented name only tells saveBytes the format, which comes from the source and not from
    // the address. If the source has no label, the attachment is called "provider".
    const QString fileName = QStringLiteral("provider.") + externalSubtitleFormatExtension(source.format);
    try {
        auto saved = saveBytes(bytes, fileName, item, ExternalSubtitleOrigin::provider, source.label, source.language);
        // Awaited inside the try, so that a WriteFailed is caught here. The FormatErrors of
        // saveBytes pass through with their own sentences.
        co_return co_await std::move(saved);
    } catch (const WriteFailed&) {
        throw FormatError(failedMessage);
    }
}

QCoro::Task<> ExternalSubtitleService::remove(ExternalSubtitleAttachment attachment)
{
    // A path outside the folder or a file already gone is skipped silently, and the result of the
    // deletion is not reported.
    if (holdsFile(attachment.filePath))
        QFile::remove(attachment.filePath);
    // Nothing above waits; this statement is what makes the function a coroutine.
    co_return;
}

} // namespace orvik

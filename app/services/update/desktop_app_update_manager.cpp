/*
 * Fetches the release manifest from the server, downloads the installer it names and hands the
 * finished file to the platform's launcher. checkForUpdate yields the AppRelease that a caller
 * passes to downloadRelease, and the path returned from there goes to installRelease. The last two
 * share m_validatedInstallers: a path enters it once size and digest match, and without an entry
 * nothing is launched. Bytes collect in a ".part" file that takes its final name after those
 * checks. HTTP errors leave as AppUpdateException with a sentence for the user, while a cancelled
 * download has its own type.
 */
#include "services/update/desktop_app_update_manager.h"
#include "core/base/private_files.h"

#include "core/base/json.h"
#include "services/control/control_api.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace orvik {
namespace {

const QString checkTimeout = QStringLiteral("O servidor demorou demais para verificar atualizações.");
const QString checkConnection = QStringLiteral("Não foi possível verificar atualizações. Confira sua conexão.");
const QString checkRefused = QStringLiteral("O servidor não pôde verificar atualizações agora.");
const QString checkInvalid = QStringLiteral("O servidor enviou dados inválidos sobre a atualização.");
const QString tooLarge = QStringLiteral("O instalador ultrapassa o limite de tamanho permitido.");
const QString invalidAddress = QStringLiteral("O endereço do instalador é inválido.");
const QString foreignOrigin = QStringLiteral("O instalador não pertence ao servidor seguro do Orvik.");
const QString downloadRefused = QStringLiteral("O servidor não pôde baixar este instalador.");
const QString cancelled = QStringLiteral("O download da atualização foi cancelado.");
const QString incomplete = QStringLiteral("O instalador baixado está incompleto. Tente novamente.");
const QString digestMismatch = QStringLiteral("A validação de segurança do instalador falhou.");
const QString downloadStalled = QStringLiteral("O download ficou sem resposta. Tente novamente.");
const QString downloadFailed = QStringLiteral("Não foi possível baixar o instalador. Confira sua conexão.");
const QString installerMissing = QStringLiteral("O instalador do Windows não está disponível.");
const QString sharedFolder = QStringLiteral(
    "A pasta temporária das atualizações não é exclusiva deste usuário, então a atualização foi interrompida.");

QString defaultTemporaryFolder()
{
    return QDir::tempPath();
}

} // namespace

std::optional<AppRelease> DesktopAppUpdateManager::releaseFromManifest(const QByteArray& body)
{
    // Stateless makes a sequence cut off at the end of the body count as an error instead of being
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when the result becomes a QString, so hasError has its answer only after
    // this line.
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw AppUpdateException(checkInvalid);
    try {
        const Value document = json::decode(text);
        if (!document.isMap())
            throw AppUpdateException(checkInvalid);
        const Value release = document.toMap().value(u"release");
        // A missing release or installer is a normal answer, not an error: {"release": null} gives
        // none, while a document that is a list throws.
        if (!release.isMap())
            return std::nullopt;
        const AppRelease parsed = AppRelease::fromJson(release.toMap());
        if (!parsed.installer)
            return std::nullopt;
        return parsed.forInstaller();
    } catch (const OrvikError&) {
        // AppUpdateException is an OrvikError too, so the throw above also passes through here and
        // leaves with the same sentence.
        throw AppUpdateException(checkInvalid);
    }
}

namespace {

// SHA-256 of the finished file, read back in pieces so it is never held whole.
std::optional<QString> fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reports failure when the device could not be read to its end, so a read error gives
    // none and not the digest of a part of the file.
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex()).toUpper();
}

// Whatever way the download ends, its client is closed and no partial file stays.
struct DownloadCleanup {
    // References, because the client is created after this guard: the destructor must see the
    // later value, not the null of the start.
    QFile& file;
    std::unique_ptr<HttpClient>& client;
    ~DownloadCleanup()
    {
        // Closed before the removal below, since Windows does not normally delete a file that is
        // still open.
        if (file.isOpen())
            file.close();
        if (client)
            client->close();
        // After a successful download the file has been renamed, so nothing exists under this name
        // and the installer stays.
        if (QFile::exists(file.fileName()))
            QFile::remove(file.fileName());
    }
};

} // namespace

InstalledAppVersion InstalledAppVersion::from(QString version, QStringView buildNumber)
{
    bool ok = false;
    // ok turns false for empty text, stray letters and values beyond qint64: "120" gives 120,
    // "12b" gives 0.
    const qint64 number = buildNumber.toLongLong(&ok, 10);
    return InstalledAppVersion{std::move(version), ok ? number : 0};
}

InstalledAppVersion InstalledAppVersion::running()
{
    return from(QStringLiteral(ORVIK_VERSION_NAME), QStringLiteral(ORVIK_BUILD_NUMBER));
}

// A base address that does not parse becomes a default Url instead of failing here. The client
// must not be null, as dispose and checkForUpdate use it unchecked; an empty temporaryFolder
// selects the system's temporary folder.
DesktopAppUpdateManager::DesktopAppUpdateManager(QStringView baseUrl, std::unique_ptr<HttpClient> client,
                                                 HttpClientMaker createClient, AppUpdateLimits limits,
                                                 std::unique_ptr<InstallerLauncher> launcher,
                                                 std::function<InstalledAppVersion()> installedVersion,
                                                 std::function<QString()> temporaryFolder)
    : m_baseUri(Url::parse(ControlApi::withoutTrailingSlashes(baseUrl)).value_or(Url())),
      m_client(std::move(client)),
      m_createClient(std::move(createClient)),
      m_limits(limits),
      m_launcher(std::move(launcher)),
      m_installedVersion(std::move(installedVersion)),
      m_temporaryFolder(temporaryFolder ? std::move(temporaryFolder) : &defaultTemporaryFolder)
{
}

DesktopAppUpdateManager::~DesktopAppUpdateManager() = default;

// Closes the client used for checks. A running download holds a client of its own, which is not
// touched here.
void DesktopAppUpdateManager::dispose()
{
    m_client->close();
}

QCoro::Task<AppUpdateCheck> DesktopAppUpdateManager::checkForUpdate()
{
    const InstalledAppVersion installed = m_installedVersion();
    HttpRequest request;
    request.url = m_baseUri.resolved(Url::parse(releasePath).value_or(Url()));
    request.headers = {{"accept", "application/json"}};
    // Head and total share one limit, so a server that answers at once but trickles the body is
    // cut off at the same moment, after 15 seconds by default.
    request.limits.head = m_limits.checkLimit;
    request.limits.total = m_limits.checkLimit;
    const qint64 cap = m_limits.manifestCap;

    QByteArray body;
    try {
        auto sending = m_client->send(std::move(request));
        std::unique_ptr<HttpResponse> response = co_await std::move(sending);
        if (!response->isSuccess()) {
            response->abort();
            throw AppUpdateException(checkRefused);
        }
        auto reading = response->readAll(cap);
        body = co_await std::move(reading);
    } catch (const HttpError& error) {
        // An oversized body means the answer is no manifest, so it gets the invalid-data sentence
        // and not the connection one.
        if (error.kind() == HttpError::Kind::bodyTooLarge)
            throw AppUpdateException(checkInvalid);
        throw AppUpdateException(error.isTimeout() ? checkTimeout : checkConnection);
    }
    // Outside the try block, as releaseFromManifest already throws the right sentence. The
    // versions are not compared here: the caller gets both the installed one and the release.
    AppUpdateCheck check{installed, releaseFromManifest(body)};
    co_return check;
}

QString DesktopAppUpdateManager::installerFileName(const QString& versionName)
{
    QString safe = versionName;
    // Works on UTF-16 units, so a character outside the basic plane becomes two dashes.
    // "2.1/../beta 3" becomes "2.1-..-beta-3": dots stay, but without separators they cannot climb
    // out of the folder.
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                             || u == u'.' || u == u'_' || u == u'-';
        if (!allowed)
            c = u'-';
    }
    return QStringLiteral("Orvik-") + safe + QStringLiteral(".msi");
}

QString DesktopAppUpdateManager::updatesFolder() const
{
    return QDir(m_temporaryFolder()).filePath(QStringLiteral("Orvik/updates"));
}

void DesktopAppUpdateManager::requirePrivateUpdatesFolder() const
{
    // Both levels: whoever may write in "Orvik" may put a folder of their own in
    // the place of "updates".
    const QString folder = updatesFolder();
    if (!isPrivateFolder(QFileInfo(folder).path()) || !isPrivateFolder(folder))
        throw AppUpdateException(sharedFolder);
}

// Accepts a full address or one relative to the base. Both must end up as https on the base's
// host, so with a plain http base a relative address is refused too.
Url DesktopAppUpdateManager::resolvedDownloadUrl(const QString& downloadUrl) const
{
    const std::optional<Url> parsed = Url::parse(downloadUrl);
    // Blank text is refused by itself, because resolved against the base it would name the server
    // and not an installer.
    if (!parsed || downloadUrl.trimmed().isEmpty())
        throw AppUpdateException(invalidAddress);
    const Url target = parsed->hasScheme() ? *parsed : m_baseUri.resolved(*parsed);
    if (target.scheme() != u"https" || target.host().isEmpty() || target.host() != m_baseUri.host())
        throw AppUpdateException(foreignOrigin);
    return target;
}

// The parameters are taken by value because the coroutine can go on after the caller's arguments
// are gone. The manager must outlive the task, which writes m_validatedInstallers at the end.
QCoro::Task<QString> DesktopAppUpdateManager::downloadRelease(AppRelease release, std::function<bool()> isCancelled,
                                                              std::function<void(double)> onProgress)
{
    const AppUpdateLimits limits = m_limits;
    // Refuses by the announced size before anything is requested. The received bytes are counted
    // against the same limit later, since the server may send more than it announced.
    if (release.sizeBytes > limits.maxInstallerBytes)
        throw AppUpdateException(tooLarge);
    const Url address = resolvedDownloadUrl(release.downloadUrl);
    const QString folder = updatesFolder();
    if (!makePrivateFolder(folder))
        throw AppUpdateException(downloadFailed);
    requirePrivateUpdatesFolder();
    const QString target = QDir(folder).filePath(installerFileName(release.versionName));
    // The old approval goes first: if this download fails, an earlier file may remain at the path,
    // but installRelease will refuse it.
    m_validatedInstallers.remove(target);
    QFile part(target + QStringLiteral(".part"));
    // exists follows links and says no for one whose target is gone, so isSymLink is asked as
    // well. Any leftover would make the NewOnly open below fail.
    if (QFileInfo(part.fileName()).exists() || QFileInfo(part.fileName()).isSymLink())
        part.remove();

    std::unique_ptr<HttpClient> client;
    // Declared after part and client, so it is destroyed before them, while both can still be
    // used.
    DownloadCleanup cleanup{part, client};
    try {
        client = m_createClient();
        // Made here and now, never a file or link that was already there.
        if (!openPrivateFile(part, QIODevice::WriteOnly | QIODevice::NewOnly))
            throw AppUpdateException(downloadFailed);
        // Asked in slices by Range, so at most one slice waits in the network
        // layer's buffers however fast the server sends; a server that ignores
        // Range answers 200 with the whole body, which streams the same way.
        qint64 received = 0;
        bool sliced = limits.sliceBytes > 0;
        for (;;) {
            HttpRequest request;
            request.url = address;
            request.headers.append(std::pair<QByteArray, QByteArray>("accept", "application/octet-stream"));
            // Range ends are inclusive, hence the minus one: with 8388608-byte slices the first
            // request asks for 0-8388607 and the second for 8388608-16777215.
            if (sliced)
                request.headers.append(std::pair<QByteArray, QByteArray>(
                    "range", "bytes=" + QByteArray::number(received) + '-'
                                 + QByteArray::number(received + limits.sliceBytes - 1)));
            // No total limit is set: a large file on a slow line may take long, as long as each
            // chunk arrives in time.
            request.limits.head = limits.downloadHeadLimit;
            request.limits.chunk = limits.downloadChunkLimit;
            auto sending = client->send(std::move(request));
            std::unique_ptr<HttpResponse> response = co_await std::move(sending);
            const int status = response->statusCode();
            // Past the last byte of a file whose length is a whole number of slices.
            if (sliced && status == 416 && received > 0) {
                // A file of 16777216 bytes fills two default slices, so the third request starts
                // past its end and lands here. With nothing received yet, a 416 counts as a
                // refusal.
                response->abort();
                break;
            }
            if (!response->isSuccess()) {
                response->abort();
                throw AppUpdateException(downloadRefused);
            }
            const bool partial = sliced && status == 206;
            if (!partial && received > 0) {
                // The whole file again after some slices: start over from it.
                part.resize(0);
                part.seek(0);
                // The count must restart with the file, or the bytes of the dropped slices would
                // count towards the size limit and the progress.
                received = 0;
            }
            qint64 sliceReceived = 0;
            for (;;) {
                auto reading = response->readChunk();
                std::optional<QByteArray> chunk = co_await std::move(reading);
                if (!chunk)
                    break;
                // Asked once per chunk and before it is written, so a cancel takes effect when the
                // next chunk arrives.
                if (isCancelled && isCancelled()) {
                    response->abort();
                    throw AppUpdateCancelledException(cancelled);
                }
                received += chunk->size();
                sliceReceived += chunk->size();
                // Checked before the write, so the chunk that crosses the limit never reaches the
                // file.
                if (received > limits.maxInstallerBytes) {
                    response->abort();
                    throw AppUpdateException(tooLarge);
                }
                if (part.write(*chunk) != chunk->size())
                    throw AppUpdateException(downloadFailed);
                // Held at 1.0 when more arrives than announced. The value can fall back if the
                // download started over.
                if (onProgress)
                    onProgress(qMin(1.0, double(received) / double(release.sizeBytes)));
            }
            // A whole-body answer ends the loop, and so does a short slice: 20000000 bytes come as
            // 8388608, 8388608 and 3222784, and the last is below the slice size.
            if (!partial || sliceReceived < limits.sliceBytes)
                break;
        }
        // Writes are buffered, so a full disk may show only here. The size and digest below are
        // read through the path and need every byte written out.
        if (!part.flush())
            throw AppUpdateException(downloadFailed);
        part.close();
        if (isCancelled && isCancelled())
            throw AppUpdateCancelledException(cancelled);
        // Compared before the digest, so a download that was cut short is reported as incomplete
        // and not as a failed validation.
        if (QFileInfo(part.fileName()).size() != release.sizeBytes)
            throw AppUpdateException(incomplete);
        const std::optional<QString> digest = fileDigest(part.fileName());
        if (!digest)
            throw AppUpdateException(downloadFailed);
        // fileDigest gives upper case, so the manifest's digest is raised too and may come in
        // either case.
        if (*digest != release.sha256.toUpper())
            throw AppUpdateException(digestMismatch);
        // QFile::rename does not overwrite, so an earlier installer has to go first. It is removed
        // only now, when its replacement has passed the checks.
        if (QFile::exists(target) && !QFile::remove(target))
            throw AppUpdateException(downloadFailed);
        if (!QFile::rename(part.fileName(), target))
            throw AppUpdateException(downloadFailed);
        // The key is the exact text returned to the caller, and installRelease looks up that same
        // text.
        m_validatedInstallers.insert(target, *digest);
    } catch (const AppUpdateException&) {
        // Passed on unchanged; without these two handlers the last one would replace their
        // sentences and turn a cancel into a failure.
        throw;
    } catch (const AppUpdateCancelledException&) {
        throw;
    } catch (const HttpError& error) {
        throw AppUpdateException(error.isTimeout() ? downloadStalled : downloadFailed);
    } catch (...) {
        // Covers what is left, such as an exception thrown by one of the callbacks.
        throw AppUpdateException(downloadFailed);
    }
    co_return target;
}

QCoro::Task<AppInstallResult> DesktopAppUpdateManager::installRelease(QString path)
{
    // The ending is compared in lower case, so ".MSI" passes as well.
    if (!path.toLower().endsWith(QStringLiteral(".msi")) || !QFileInfo(path).isFile())
        throw AppUpdateException(installerMissing);
    // Only an installer this manager validated, from the folder that is ours alone,
    // and still the same bytes now, just before it runs.
    const auto validated = m_validatedInstallers.constFind(path);
    if (validated == m_validatedInstallers.constEnd())
        throw AppUpdateException(digestMismatch);
    requirePrivateUpdatesFolder();
    // A file that can no longer be read gives an empty optional, which differs from the stored
    // digest and is refused the same way. Dropping the entry means the installer must be
    // downloaded again.
    if (fileDigest(path) != *validated) {
        m_validatedInstallers.remove(path);
        throw AppUpdateException(digestMismatch);
    }
    m_launcher->launch(QDir::toNativeSeparators(path));
    // Says that the installer process was started, not that the installation finished.
    co_return AppInstallResult::started;
}

} // namespace orvik

/*
 * Drives the update manager through its three stages, check, download and install, against a
 * loopback HTTPS server. The fixture owns the server, a temporary folder, the limits and the list
 * of launched paths, and make() ties them into a manager whose launcher only records. Tests that
 * need other limits change them first and then build a new manager. Failures are compared by their
 * exact user-facing sentence, and download tests also look at the files left in the folder and the
 * requests the server logged. An install succeeds only for a path the same manager downloaded, so
 * those tests keep one manager for both steps.
 */
#include "core/base/private_files.h"
#include "services/network/compatible_http_client_factory.h"
#include "services/update/desktop_app_update_manager.h"
#include "services/update/windows_installer_process.h"
#include "support/file_modes.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// The tests compare messages character by character, so a sentence reworded in the manager has to
// change here and in the literals further down.
const QString kInvalid = QStringLiteral("O servidor enviou dados inválidos sobre a atualização.");
const QString kOrigin = QStringLiteral("O instalador não pertence ao servidor seguro do Orvik.");
const QString kValidation = QStringLiteral("A validação de segurança do instalador falhou.");
const QString kSharedFolder = QStringLiteral(
    "A pasta temporária das atualizações não é exclusiva deste usuário, então a atualização foi interrompida.");

// Upper-case hex is the form the manager reports after a check, as the manifest test expects; a
// download accepts lower case as well.
QString digestOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()).toUpper();
}

// Records what it was asked to open; it can always open.
class RecordingLauncher : public InstallerLauncher {
public:
    // The list is borrowed, not owned, so it has to outlive the manager that holds this launcher.
    // The fixture's list does, since the managers are locals of the test bodies.
    explicit RecordingLauncher(QStringList* launched) : m_launched(launched) {}
    bool canLaunch() const override { return true; }
    void launch(const QString& path) override { m_launched->append(path); }

private:
    QStringList* m_launched;
};

// Common ground for the tests that need a server. A test sets a route, adjusts the limits if it
// must, calls make() and runs the returned task to its end.
class DesktopAppUpdateManagerTest : public ::testing::Test {
protected:
    DesktopAppUpdateManagerTest()
    {
        // The time limits are generous so that a slow machine doesn't turn another failure into a
        // timeout; tests about stalling lower them. The cap of 4096 bytes lets a body of a few
        // kilobytes run past it.
        limits.checkLimit = 2000ms;
        limits.downloadHeadLimit = 5000ms;
        limits.downloadChunkLimit = 5000ms;
        limits.maxInstallerBytes = 4096;
    }

    // An empty base means the fixture's own server, and a null launcher means one that records
    // into the launched list. The installed version is fixed at 1.0.67 with code 75, and downloads
    // go under the test's temporary folder rather than the user's.
    std::unique_ptr<DesktopAppUpdateManager> make(const QString& base = {},
                                                  std::unique_ptr<InstallerLauncher> launcher = nullptr)
    {
        // The loopback server's certificate is signed by the test authority. Without it in the
        // trusted set, each request would end in the connection error that the untrusted managers
        // below provoke.
        const auto factory = CompatibleHttpClientFactory::load({LoopbackHttpServer::testAuthority()});
        // The path is copied into the callback, so the manager doesn't reach back into the fixture
        // when it asks for the folder.
        const QString tmp = temp.path();
        return std::make_unique<DesktopAppUpdateManager>(
            base.isEmpty() ? server.urlText(QStringLiteral("/")) : base, factory.create(), factory.createOperation(),
            limits, launcher ? std::move(launcher) : std::make_unique<RecordingLauncher>(&launched),
            [] { return InstalledAppVersion{QStringLiteral("1.0.67"), 75}; }, [tmp] { return tmp; });
    }

    // Builds a release that agrees with the body in size and digest, so a test can spoil one field
    // and know which check answered. Code 76 is one above the installed 75.
    AppRelease release(const QByteArray& body, const QString& path = QStringLiteral("/files/orvik.msi"))
    {
        AppRelease r;
        r.id = QStringLiteral("r1");
        r.versionName = QStringLiteral("1.0.68");
        r.versionCode = 76;
        r.sizeBytes = body.size();
        r.sha256 = digestOf(body);
        r.downloadUrl = path;
        return r;
    }

    // A folder that doesn't exist gives an empty list too, so an empty result means that no file
    // was left, not that the folder was made.
    QStringList updateFiles() const
    {
        return QDir(QDir(temp.path()).filePath(QStringLiteral("Orvik/updates"))).entryList(QDir::Files);
    }

    // Builds a new manager on each call, which is how a changed limit takes effect. A download
    // that succeeds returns "no failure", so the comparison fails with readable text instead of
    // reading an absent error.
    QString downloadFailure(const AppRelease& r, std::function<bool()> cancelled = {})
    {
        auto manager = make();
        auto error = taskError<OrvikError>(manager->downloadRelease(r, std::move(cancelled), {}));
        return error ? error->message() : QStringLiteral("no failure");
    }

    // TLS is needed because the manager refuses to download an installer from an http address.
    LoopbackHttpServer server{LoopbackHttpServer::Transport::tls};
    QTemporaryDir temp;
    AppUpdateLimits limits;
    QStringList launched;
};

// Answers Range requests with 206 and the slice, past the end with 416.
LoopbackHandler rangeServing(QByteArray body)
{
    // The handler keeps its own copy of the body, because it is called after rangeServing has
    // returned.
    return [body](const LoopbackRequest& request) {
        const QByteArray range = request.header("range");
        if (!range.startsWith("bytes="))
            return LoopbackReply::text(200, body, "application/octet-stream");
        const QList<QByteArray> bounds = range.mid(6).split('-');
        // With a body of 1000 bytes, "bytes=900-1199" gives from 900 and to 999, the smaller of
        // 1199 and 999. The slice is 999 - 900 + 1 = 100 bytes, labelled "bytes 900-999/1000".
        const qint64 from = bounds.value(0).toLongLong();
        const qint64 to = qMin<qint64>(bounds.value(1).toLongLong(), body.size() - 1);
        // A start equal to the size is already past the end: for 900 bytes the last valid offset
        // is 899, so a request from 900 gets 416.
        if (from >= body.size())
            return LoopbackReply::text(416, "");
        LoopbackReply reply = LoopbackReply::text(206, body.mid(from, to - from + 1), "application/octet-stream");
        reply.headers.append({"content-range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                                                   + QByteArray::number(body.size())});
        return reply;
    };
}

QByteArray manifest(const QByteArray& releaseJson)
{
    return R"({"release":)" + releaseJson + "}";
}

// Used in building kRelease, so it has to stay above it: constants in one source file are
// initialised from top to bottom.
const QByteArray kDigest = QByteArray(64, 'a');
// The general and the installer fields differ on purpose, 10 against 20 bytes, digest a against b,
// /x against /files/orvik.msi, so a test can tell which set was read.
const QByteArray kRelease = R"({"id":"r1","versionName":"1.0.68","versionCode":76,"sizeBytes":10,"sha256":")" + kDigest
                            + R"(","downloadUrl":"/x","notes":"  Novidades  ","installerUrl":"/files/orvik.msi",)"
                              R"("installerSizeBytes":20,"installerSha256":")"
                            + QByteArray(64, 'b') + R"("})";

} // namespace

// The installer fields win over the general ones: size 20 and not 10, the b digest and not the a
// one. The digest comes back in upper case and the notes without their outer spaces.
TEST_F(DesktopAppUpdateManagerTest, ManifestBecomesTheInstallerRelease)
{
    server.route(DesktopAppUpdateManager::releasePath, LoopbackReply::json(200, manifest(kRelease)));
    // Extra slashes at the end of the base must not reach the request, whose path is compared
    // below with releasePath exactly.
    auto manager = make(server.urlText(QStringLiteral("///")));
    const AppUpdateCheck check = runTask(manager->checkForUpdate());
    EXPECT_EQ(check.installed, (InstalledAppVersion{QStringLiteral("1.0.67"), 75}));
    ASSERT_TRUE(check.release);
    EXPECT_EQ(check.release->versionCode, 76);
    EXPECT_EQ(check.release->sizeBytes, 20);
    EXPECT_EQ(check.release->sha256, QString(64, u'B'));
    EXPECT_EQ(check.release->downloadUrl, "/files/orvik.msi");
    EXPECT_EQ(check.release->notes, "Novidades");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, DesktopAppUpdateManager::releasePath);
    EXPECT_EQ(server.requests().first().header("accept"), "application/json");
}

TEST_F(DesktopAppUpdateManagerTest, ManifestTable)
{
    const QByteArray base = R"("id":"r1","versionName":"v","versionCode":76,"sizeBytes":10,"sha256":")" + kDigest
                            + R"(","downloadUrl":"/x")";
    const QByteArray installer = R"(,"installerUrl":"/i.msi","installerSizeBytes":20,"installerSha256":")" + kDigest + "\"";
    // Swaps a piece of the valid manifest for another. The pattern carries the key with its
    // opening quote, so "sizeBytes" doesn't also hit "installerSizeBytes". A pattern that matches
    // nothing leaves the manifest valid, and a case expecting a failure then reports "no failure".
    const auto with = [&](const QByteArray& replaced, const QByteArray& by) {
        QByteArray text = "{" + base + installer + "}";
        return manifest(text.replace(replaced, by));
    };
    // A case has one of three outcomes: a version code to install, a sentence to fail with, or
    // neither when there is nothing to install.
    struct Case {
        const char* what;
        QByteArray body;
        std::optional<qint64> versionCode; // a release to install
        QString failure;                   // or this sentence; neither: nothing to install
    };
    // A release that is absent, null or not an object means no update, and so does one without any
    // installer key, but a lone installerUrl is an error. Numbers lose their fraction, 76.9
    // becoming 76, yet must be finite and within 2^53, beyond which a double skips integers:
    // 9007199254740993 is 2^53 + 1 and can't be held exactly. 1e999 overflows to infinity. The
    // digest with a final newline is there because a pattern ending in $ would still match it.
    const std::vector<Case> cases = {
        {"valid", manifest("{" + base + installer + "}"), 76, {}},
        {"fractional numbers keep their integer part", with("\"versionCode\":76", "\"versionCode\":76.9"), 76, {}},
        {"no release key", R"({"other":1})", {}, {}},
        {"null release", R"({"release":null})", {}, {}},
        {"release not an object", R"({"release":[1]})", {}, {}},
        {"no installer keys", manifest("{" + base + "}"), {}, {}},
        {"only installerUrl", manifest("{" + base + R"(,"installerUrl":"/i.msi"})"), {}, kInvalid},
        {"missing id", with("\"id\":\"r1\",", ""), {}, kInvalid},
        {"null sha256", with("\"sha256\":\"" + kDigest + "\"", "\"sha256\":null"), {}, kInvalid},
        {"size zero", with("\"sizeBytes\":10", "\"sizeBytes\":0"), {}, kInvalid},
        {"installer size zero", with("\"installerSizeBytes\":20", "\"installerSizeBytes\":0"), {}, kInvalid},
        {"version code as text", with("\"versionCode\":76", "\"versionCode\":\"76\""), {}, kInvalid},
        {"id as number", with("\"id\":\"r1\"", "\"id\":1"), {}, kInvalid},
        {"notes as number", manifest("{" + base + installer + R"(,"notes":5})"), {}, kInvalid},
        {"version code beyond 2^53", with("\"versionCode\":76", "\"versionCode\":9007199254740993"), {}, kInvalid},
        {"size beyond 2^53 as a double", with("\"sizeBytes\":10", "\"sizeBytes\":1e300"), {}, kInvalid},
        {"size not finite", with("\"sizeBytes\":10", "\"sizeBytes\":1e999"), {}, kInvalid},
        {"digest of 63", with("\"sha256\":\"" + kDigest, "\"sha256\":\"" + kDigest.left(63)), {}, kInvalid},
        {"digest of 65", with("\"sha256\":\"" + kDigest, "\"sha256\":\"" + kDigest + "a"), {}, kInvalid},
        {"digest with a final newline", with("\"sha256\":\"" + kDigest, "\"sha256\":\"" + kDigest + "\\n"), {}, kInvalid},
        {"installer digest not hex", with("\"installerSha256\":\"" + kDigest, "\"installerSha256\":\"" + QByteArray(64, 'g')),
         {}, kInvalid},
        {"top level not an object", "[]", {}, kInvalid},
        {"not JSON", "<html>", {}, kInvalid},
        {"not UTF-8", "{\"release\":\"\xff\"}", {}, kInvalid},
    };
    // One manager serves the whole table, so a case also shows that an earlier failure doesn't
    // stop a later check. The route is replaced each time.
    auto manager = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.route(DesktopAppUpdateManager::releasePath, LoopbackReply::json(200, c.body));
        // Caught by hand because some cases need the returned value. If a case that should succeed
        // throws, its expected sentence is empty and the comparison in the handler fails.
        try {
            const AppUpdateCheck check = runTask(manager->checkForUpdate());
            EXPECT_TRUE(c.failure.isEmpty()) << "no failure";
            EXPECT_EQ(check.release.has_value(), c.versionCode.has_value());
            if (check.release && c.versionCode) {
                EXPECT_EQ(check.release->versionCode, *c.versionCode);
            }
        } catch (const AppUpdateException& e) {
            EXPECT_EQ(e.message(), c.failure);
        }
    }
}

// A refused request, a server that stalls and a failed connection must each give their own
// sentence, so the user can tell a busy server from a broken connection.
TEST_F(DesktopAppUpdateManagerTest, CheckFailures)
{
    auto manager = make();
    server.route(DesktopAppUpdateManager::releasePath, LoopbackReply::json(503, "{}"));
    auto refused = taskError<AppUpdateException>(manager->checkForUpdate());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "O servidor não pôde verificar atualizações agora.");

    LoopbackReply stalled = LoopbackReply::json(200, manifest(kRelease));
    stalled.stallBeforeHead = true;
    server.route(DesktopAppUpdateManager::releasePath, stalled);
    // Lowered before the second manager is made, so the stalled head runs into 300 ms instead of
    // the fixture's 2 seconds.
    limits.checkLimit = 300ms;
    auto slow = make();
    auto timedOut = taskError<AppUpdateException>(slow->checkForUpdate());
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->message(), "O servidor demorou demais para verificar atualizações.");

    // A server whose certificate no trusted root signed.
    limits.checkLimit = 5000ms;
    // Loaded without the test authority, so the TLS handshake fails. The limit was raised again
    // just above so that a slow handshake can't end in the timeout sentence instead.
    const auto plainFactory = CompatibleHttpClientFactory::load();
    DesktopAppUpdateManager untrusted(server.urlText(), plainFactory.create(), plainFactory.createOperation(), limits,
                                      std::make_unique<RecordingLauncher>(&launched));
    auto tls = taskError<AppUpdateException>(untrusted.checkForUpdate());
    ASSERT_TRUE(tls);
    EXPECT_EQ(tls->message(), "Não foi possível verificar atualizações. Confira sua conexão.");
}

TEST_F(DesktopAppUpdateManagerTest, DownloadsValidatesAndReplacesAnOlderInstaller)
{
    // 2004 bytes, well under the cap of 4096. The reply is sent in pieces, so the download has to
    // put the file together from more than one read.
    const QByteArray body = QByteArray("MSI-") + QByteArray(2000, 'x');
    LoopbackReply reply = LoopbackReply::text(200, body, "application/octet-stream");
    reply.splits = {700, 1400};
    server.route(QStringLiteral("/files/orvik.msi"), reply);
    // The manager accepts the folder only if it is private to the user, so a plain mkdir with
    // wider permissions would fail this test before the download began.
    ASSERT_TRUE(makePrivateFolder(QDir(temp.path()).filePath(QStringLiteral("Orvik/updates"))));
    const QString target = QDir(temp.path()).filePath(QStringLiteral("Orvik/updates/Orvik-1.0.68.msi"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    // Closed before the download so that the old bytes are on disk and no open handle stands in
    // the way of replacing the file.
    old.close();

    AppRelease r = release(body);
    r.sha256 = r.sha256.toLower(); // a lower-case digest matches the same digits
    QList<double> progress;
    auto manager = make();
    const QString path = runTask(manager->downloadRelease(r, [] { return false; }, [&](double f) { progress.append(f); }));
    EXPECT_EQ(path, target);
    QFile done(path);
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    EXPECT_EQ(done.readAll(), body);
    // The exact list shows both that the old installer was replaced and that no .part file stayed
    // beside it.
    EXPECT_EQ(updateFiles(), QStringList{QStringLiteral("Orvik-1.0.68.msi")});
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_EQ(server.requests().last().header("accept"), "application/octet-stream");

    // Has to be the manager that made the download: another one would refuse the same path,
    // because it keeps no record of having checked it.
    EXPECT_EQ(runTask(manager->installRelease(path)), AppInstallResult::started);
    EXPECT_EQ(launched, QStringList{QDir::toNativeSeparators(path)});
}

// With slices of 300 bytes, 1000 bytes take three full slices and one of 100, which is 4 requests.
// 900 bytes take three full slices and a fourth request answered with 416, again 4. 299 bytes come
// short in the first slice, which ends the download after 1. All three agree with size / 300 + 1.
TEST_F(DesktopAppUpdateManagerTest, DownloadsInRangeSlices)
{
    limits.sliceBytes = 300;
    for (const int size : {1000, 900, 299}) {
        SCOPED_TRACE(size);
        QByteArray body(size, Qt::Uninitialized);
        // The pattern repeats after 256 bytes, not 300, so slices start differently: offset 0
        // holds 0, while offset 300 holds 2100 modulo 256, which is 52. A slice repeated or
        // written in the wrong place changes the content.
        for (int i = 0; i < size; ++i)
            body[i] = char(i * 7);
        // The log would otherwise still hold the previous size's requests, and both first() and
        // the count below would be wrong.
        server.clearLog();
        server.route(QStringLiteral("/files/orvik.msi"), rangeServing(body));
        auto manager = make();
        const QString path = runTask(manager->downloadRelease(release(body), {}, {}));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), body);
        EXPECT_EQ(server.requests().first().header("range"), "bytes=0-299");
        EXPECT_EQ(server.requests().size(), size / 300 + 1);
    }
    // One byte more than announced is still refused, and nothing stays.
    const QByteArray body(1000, 'x');
    server.route(QStringLiteral("/files/orvik.msi"), rangeServing(body));
    // Announces 999 bytes while the server holds 1000. The slice from 900 brings 100 bytes instead
    // of the expected 99.
    AppRelease shorter = release(body.left(999));
    EXPECT_EQ(downloadFailure(shorter), "O instalador baixado está incompleto. Tente novamente.");
    // This is the finished installer of the 299-byte round. A failed download removes its own
    // .part file and leaves an earlier complete one alone.
    EXPECT_TRUE(updateFiles().contains(QStringLiteral("Orvik-1.0.68.msi")));
    EXPECT_FALSE(updateFiles().contains(QStringLiteral("Orvik-1.0.68.msi.part")));
}

TEST_F(DesktopAppUpdateManagerTest, DownloadFailuresLeaveNoPartialFile)
{
    const QByteArray body(1000, 'm');
    // Sends the body in pieces, so that a stall after the first piece still has something to hold
    // back.
    auto plain = [&](LoopbackReply reply) {
        reply.splits = {300, 600};
        return reply;
    };
    // Serves the very bytes that the release announces. If the redirect were followed the download
    // would pass both size and digest, so the message and this server's request count are what
    // prove it wasn't.
    LoopbackHttpServer elsewhere;
    elsewhere.route(QStringLiteral("/evil.msi"), LoopbackReply::text(200, body));

    struct Case {
        const char* what;
        LoopbackReply reply;
        AppRelease release;
        QString failure;
    };
    // The variants below each change one field of this release, whose size of 1000 and digest fit
    // the body exactly.
    AppRelease exact = release(body);
    AppRelease shortBy = exact;
    shortBy.sizeBytes += 1; // the server sends one byte short
    AppRelease longBy = exact;
    longBy.sizeBytes -= 1;
    AppRelease wrongDigest = exact;
    wrongDigest.sha256 = digestOf("other");
    AppRelease overCap = exact;
    // 4096 equals the limit, so the check on the announced size lets it pass. The body of 4106
    // bytes then has to be stopped while it arrives, with the size-limit sentence and not the one
    // for an incomplete file.
    overCap.sizeBytes = limits.maxInstallerBytes; // allowed, but the body runs past the cap

    LoopbackReply stallHead = plain(LoopbackReply::text(200, body));
    stallHead.stallBeforeHead = true;
    LoopbackReply stallBody = plain(LoopbackReply::text(200, body));
    stallBody.stallAfterPieces = 1;
    const std::vector<Case> cases = {
        {"one byte short", plain(LoopbackReply::text(200, body)), shortBy,
         "O instalador baixado está incompleto. Tente novamente."},
        {"one byte long", plain(LoopbackReply::text(200, body)), longBy,
         "O instalador baixado está incompleto. Tente novamente."},
        {"wrong digest", plain(LoopbackReply::text(200, body)), wrongDigest,
         "A validação de segurança do instalador falhou."},
        {"redirect to another host", LoopbackReply::redirect(302, elsewhere.urlText("/evil.msi").toUtf8()), exact,
         "O servidor não pôde baixar este instalador."},
        {"server error", LoopbackReply::text(500, "no"), exact, "O servidor não pôde baixar este instalador."},
        {"stall before the head", stallHead, exact, "O download ficou sem resposta. Tente novamente."},
        {"stall between chunks", stallBody, exact, "O download ficou sem resposta. Tente novamente."},
        {"body past the cap", plain(LoopbackReply::text(200, QByteArray(limits.maxInstallerBytes + 10, 'm'))), overCap,
         "O instalador ultrapassa o limite de tamanho permitido."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Short limits only where the server stalls on purpose.
        const bool stalls = c.reply.stallBeforeHead || c.reply.stallAfterPieces;
        // Set before downloadFailure, which makes its manager from the current limits. A stall
        // before the head and one between chunks have separate limits, and the two stalling cases
        // exercise one each.
        limits.downloadHeadLimit = stalls ? 300ms : 5000ms;
        limits.downloadChunkLimit = stalls ? 300ms : 5000ms;
        server.route(QStringLiteral("/files/orvik.msi"), c.reply);
        EXPECT_EQ(downloadFailure(c.release), c.failure);
        // Checked after each case, so a leftover file is reported under the case that caused it.
        EXPECT_TRUE(updateFiles().isEmpty()) << updateFiles().join(u',').toStdString();
    }
    EXPECT_EQ(elsewhere.requests().size(), 0) << "a redirect is never followed";

    // A download from a server whose certificate no trusted root signed: the check
    // may have come from elsewhere, the installer is refused all the same.
    server.route(QStringLiteral("/files/orvik.msi"), plain(LoopbackReply::text(200, body)));
    // Forgets the requests of the table above, so the empty log further down speaks for this
    // download alone.
    server.clearLog();
    const auto plainFactory = CompatibleHttpClientFactory::load();
    const QString tmp = temp.path();
    DesktopAppUpdateManager untrusted(server.urlText(QStringLiteral("/")), plainFactory.create(),
                                      plainFactory.createOperation(), limits,
                                      std::make_unique<RecordingLauncher>(&launched),
                                      [] { return InstalledAppVersion{QStringLiteral("1.0.67"), 75}; },
                                      [tmp] { return tmp; });
    auto refusedTls = taskError<OrvikError>(untrusted.downloadRelease(exact, {}, {}));
    ASSERT_TRUE(refusedTls);
    EXPECT_EQ(refusedTls->message(), "Não foi possível baixar o instalador. Confira sua conexão.");
    // The handshake is refused before any HTTP is sent, so the server never gets to see a request.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(updateFiles().isEmpty());

    // Cancelled after the first chunk.
    server.route(QStringLiteral("/files/orvik.msi"), plain(LoopbackReply::text(200, body)));
    // The progress callback counts and the cancel callback reads that count, so the first report
    // triggers the cancellation. A final count of 1 shows that cancelling is looked at before
    // another chunk is reported.
    int chunks = 0;
    auto manager = make();
    auto cancelled = taskError<AppUpdateCancelledException>(
        manager->downloadRelease(exact, [&] { return chunks > 0; }, [&](double) { ++chunks; }));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->message(), "O download da atualização foi cancelado.");
    EXPECT_EQ(chunks, 1);
    EXPECT_TRUE(updateFiles().isEmpty());
}

// These releases are turned down on their size or address alone. The request count at the end is
// taken over the whole table, so a single request from any case fails the test.
TEST_F(DesktopAppUpdateManagerTest, RefusedBeforeAnyRequest)
{
    AppRelease r = release("abc");
    struct Case {
        const char* what;
        QString base;
        QString downloadUrl;
        qint64 size;
        QString failure;
    };
    const QString https = server.urlText(QStringLiteral("/"));
    // Same host and port as the valid base, so only the scheme can be the reason for the refusal.
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // The first size is 4097, one over the cap. Port 99999 is above 65535, so that address doesn't
    // parse. "//other.example/x.msi" looks like a path but takes only the scheme from the base and
    // names its own host. A plain path takes everything from the base, so with an http base it
    // resolves to http and is refused as well.
    const std::vector<Case> cases = {
        {"beyond the size limit", https, "/files/orvik.msi", limits.maxInstallerBytes + 1,
         "O instalador ultrapassa o limite de tamanho permitido."},
        {"unparsable address", https, "https://127.0.0.1:99999/x.msi", 3, "O endereço do instalador é inválido."},
        {"empty address", https, "", 3, "O endereço do instalador é inválido."},
        {"network-path reference to another host", https, "//other.example/x.msi", 3, kOrigin},
        {"absolute address on another host", https, "https://other.example/x.msi", 3, kOrigin},
        {"absolute address over http", https, "http://127.0.0.1/x.msi", 3, kOrigin},
        {"a path against an http base", http, "/files/orvik.msi", 3, kOrigin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppRelease given = r;
        given.downloadUrl = c.downloadUrl;
        given.sizeBytes = c.size;
        auto manager = make(c.base);
        auto error = taskError<AppUpdateException>(manager->downloadRelease(given, {}, {}));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), c.failure);
    }
    EXPECT_EQ(server.requests().size(), 0);
}

TEST(DesktopAppUpdateManager, InstallerFileNamesAndInstallChecks)
{
    // A character that may not stay becomes one hyphen, so "2.0 beta/1" gives "2.0-beta-1" and the
    // accented letter in the last case is replaced too. Dots are kept, but with the separators
    // gone "../../evil" turns into a single file name that can't leave the updates folder.
    const std::vector<std::pair<QString, QString>> names = {
        {"1.0.68", "Orvik-1.0.68.msi"},
        {"2.0 beta/1", "Orvik-2.0-beta-1.msi"},
        {"../../evil", "Orvik-..-..-evil.msi"},
        {"a\\b:c", "Orvik-a-b-c.msi"},
        {"versão", "Orvik-vers-o.msi"},
    };
    for (const auto& [version, file] : names)
        EXPECT_EQ(DesktopAppUpdateManager::installerFileName(version), file) << version.toStdString();

    // A package ending in ".MSI" is one, but only a download of this manager runs.
    QTemporaryDir dir;
    // This file exists and its extension counts in any case, so it gets as far as the validation
    // sentence. The other two paths are never created and stop earlier, as not available.
    const QString upper = dir.filePath(QStringLiteral("Orvik-1.MSI"));
    QFile file(upper);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QStringList launched;
    DesktopAppUpdateManager manager(u"https://127.0.0.1", std::make_unique<HttpClient>(),
                                    [] { return std::make_unique<HttpClient>(); }, {},
                                    std::make_unique<RecordingLauncher>(&launched));
    for (const auto& [path, failure] :
         {std::pair{upper, kValidation},
          std::pair{dir.filePath(QStringLiteral("gone.msi")), QStringLiteral("O instalador do Windows não está disponível.")},
          std::pair{dir.filePath(QStringLiteral("a.exe")), QStringLiteral("O instalador do Windows não está disponível.")}}) {
        auto error = taskError<AppUpdateException>(manager.installRelease(path));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), failure);
    }
    EXPECT_TRUE(launched.isEmpty());
    // Pinned to the program's own version, so raising the version means changing this line too.
    EXPECT_EQ(InstalledAppVersion::running(), (InstalledAppVersion{QStringLiteral("1.0.67"), 75}));
    // Text that isn't a number as a whole gives build 0; the leading 75 is not used.
    EXPECT_EQ(InstalledAppVersion::from(QStringLiteral("x"), u"75a").buildNumber, 0);
}

// The system folder already ends in a backslash and must not get a second one before msiexec.exe.
// Both paths are quoted, since the space in the user's name would otherwise split the argument in
// two.
TEST(DesktopAppUpdateManager, WindowsInstallerCommandLine)
{
    EXPECT_EQ(update::MsiexecCommandLine(L"C:\\Windows\\system32\\",
                                         L"C:\\Users\\Ana Maria\\AppData\\Local\\Temp\\Orvik\\updates\\Orvik-1.0.68.msi"),
              L"\"C:\\Windows\\system32\\msiexec.exe\" /i "
              L"\"C:\\Users\\Ana Maria\\AppData\\Local\\Temp\\Orvik\\updates\\Orvik-1.0.68.msi\"");
    // A backslash right before the closing quote would turn it into a literal quote, so it is
    // doubled. In the next case the one before the inner quote is doubled and the quote gets its
    // own, three in all. A backslash before any other character stays single.
    EXPECT_EQ(update::QuoteWindowsArgument(L"C:\\dir\\"), L"\"C:\\dir\\\\\"");
    EXPECT_EQ(update::QuoteWindowsArgument(L"a\\\"b"), L"\"a\\\\\\\"b\"");
    EXPECT_EQ(update::QuoteWindowsArgument(L"a\\b c"), L"\"a\\b c\"");
}

// Another local user may get to the shared temporary folder first, or swap the
// checked installer before it runs.
TEST_F(DesktopAppUpdateManagerTest, InstallersWaitOnlyInAFolderOfOurOwnAndAreCheckedAgainBeforeTheyRun)
{
    const QByteArray body = QByteArray("MSI-") + QByteArray(900, 'i');
    server.route(QStringLiteral("/files/orvik.msi"), LoopbackReply::text(200, body, "application/octet-stream"));
    const QString orvik = QDir(temp.path()).filePath(QStringLiteral("Orvik"));
    const QString updates = QDir(orvik).filePath(QStringLiteral("updates"));
    // An explicit chmod sets the mode exactly, whereas modes given at creation are narrowed by the
    // umask.
    const auto chmodTo = [](const QString& path, mode_t mode) {
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };

    // Creates both folders as private first and then sets each mode, so a case differs from an
    // accepted layout only in the mode it names.
    const auto made = [&](mode_t orvikMode, mode_t updatesMode) {
        return makePrivateFolder(updates) && chmodTo(orvik, orvikMode) && chmodTo(updates, updatesMode);
    };
    // The arrange step returns false when the layout can't be made, which the loop treats as a
    // skip for ordinary users.
    struct Case {
        const char* what;
        std::function<bool()> arrange;
    };
    const std::vector<Case> cases = {
        {"updates open to everyone", [&] { return made(0700, 0777); }},
        {"its parent open to everyone", [&] { return made(0777, 0700); }},
        {"updates readable by the group", [&] { return made(0700, 0750); }},
        // Only the superuser can give a folder away.
        {"updates of another user",
         [&] { return made(0700, 0700) && ::chown(QFile::encodeName(updates).constData(), 65534, 65534) == 0; }},
        {"updates a link to a folder of ours",
         [&] {
             // The link's target is private and ours, so its owner and mode would pass. What is
             // refused is that updates is a link at all.
             const QString real = QDir(temp.path()).filePath(QStringLiteral("real"));
             return makePrivateFolder(orvik) && makePrivateFolder(real) && QFile::link(real, updates);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.arrange()) {
            // Giving a folder to another user needs root, so an ordinary user moves on to the next
            // case. Root has no such excuse, and a failed setup then fails the test.
            ASSERT_NE(::geteuid(), 0u) << "could not be arranged";
            continue;
        }
        server.clearLog();
        EXPECT_EQ(downloadFailure(release(body)), kSharedFolder);
        // The folder is examined before the network is used, so a refused folder costs no request.
        EXPECT_TRUE(server.requests().isEmpty());
        chmodTo(orvik, 0700);
        // Matters for the link case only, where it removes the link. On a real folder it fails and
        // removeRecursively does the work. The assertion that follows makes sure the next case
        // doesn't inherit this one's modes.
        QFile::remove(updates);
        QDir(orvik).removeRecursively();
        ASSERT_FALSE(QFileInfo::exists(orvik));
    }

    // Made by the manager: owner-only at both levels.
    auto manager = make();
    const QString path = runTask(manager->downloadRelease(release(body), {}, {}));
    EXPECT_EQ(fileMode(orvik), 0700);
    EXPECT_EQ(fileMode(updates), 0700);
    EXPECT_EQ(fileMode(path), 0600);

    // Same size, other bytes: refused, and never trusted again.
    QByteArray swapped = body;
    // Index 10 lies in the filler after the 4-byte "MSI-", so an i becomes X and the length stays
    // 904. Only the digest can tell the two files apart.
    swapped[10] = 'X';
    const auto overwrite = [&](const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(overwrite(swapped));
    // The first attempt meets the swapped bytes. The right bytes are then put back, and the second
    // attempt is refused even so: one failed validation makes the manager drop the path until it
    // is downloaded again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto error = taskError<AppUpdateException>(manager->installRelease(path));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), kValidation);
        ASSERT_TRUE(overwrite(body));
    }

    // The folder opened up after the download.
    EXPECT_EQ(runTask(manager->downloadRelease(release(body), {}, {})), path);
    ASSERT_TRUE(chmodTo(updates, 0777));
    auto opened = taskError<AppUpdateException>(manager->installRelease(path));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->message(), kSharedFolder);
    ASSERT_TRUE(chmodTo(updates, 0700));
    EXPECT_TRUE(launched.isEmpty());
    // Unlike a wrong digest, an open folder doesn't discard the download: once the mode is back to
    // 0700 the same manager starts the installer. The launched list was still empty just before,
    // so none of the refusals above reached the launcher.
    EXPECT_EQ(runTask(manager->installRelease(path)), AppInstallResult::started);
    EXPECT_EQ(launched, QStringList{QDir::toNativeSeparators(path)});

#ifndef _WIN32
    // This platform's own launcher says where an installer can run.
    auto here = make({}, platformInstallerLauncher());
    // Being unable to install doesn't block downloading: the file is fetched and validated, and
    // only the install step reports that it needs Windows.
    EXPECT_FALSE(here->canInstall());
    const QString own = runTask(here->downloadRelease(release(body), {}, {}));
    auto elsewhereError = taskError<AppUpdateException>(here->installRelease(own));
    ASSERT_TRUE(elsewhereError);
    EXPECT_EQ(elsewhereError->message(), "O instalador foi baixado e validado, mas só pode ser aberto no Windows.");
#endif
}

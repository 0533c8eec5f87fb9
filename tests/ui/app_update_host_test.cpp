/*
 * Runs the update host, its dialog and the installer download against a loopback TLS server, while
 * the harness clock and frames move only when a test moves them. A test routes a release manifest,
 * triggers a check by a frame, the clock, a resume or a direct call, and waits for the answer. It
 * then reads the outcome from the number of requests, the notice, the navigator depth and the
 * dialog's model and items. The manifest and the installed version are built around build 75, so
 * 75 offers nothing and 76 is an update. The last test works in the settings fixture instead, to
 * follow the focus from the settings button to the dialog and back.
 */
#include "settings_fixture.h"
#include "ui_harness.h"

#include "core/ui/app_navigator.h"
#include "core/ui/app_notice.h"
#include "features/update/app_update_dialog.h"
#include "features/update/app_update_host.h"
#include "features/settings/settings_page.h"
#include "services/network/compatible_http_client_factory.h"
#include "state/state_harness.h"
#include "support/loopback_http_server.h"
#include "state/async_helpers.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// Says it can launch on every platform and only notes the path, so the download flow runs to its
// end without starting an installer.
class RecordingLauncher : public InstallerLauncher {
public:
    explicit RecordingLauncher(QStringList* launched) : m_launched(launched) {}
    bool canLaunch() const override { return true; }
    void launch(const QString& path) override { m_launched->append(path); }

private:
    // Not owned: the list belongs to the fixture or the test and has to live as long as launch can
    // be called.
    QStringList* m_launched;
};

// 5003 bytes. The manifest takes its size and digest from this value, so the served file passes
// validation, and the split offsets used below have to stay under this length.
const QByteArray kInstaller = QByteArray("MSI") + QByteArray(5000, 'i');

// Derives the version name from the build number: 75 gives 1.0.67 and 76 gives 1.0.68. sizeBytes
// is a fixed 50 MB while installerSizeBytes is the true 5003, so a text that used the wrong one
// would show.
QByteArray manifest(qint64 versionCode)
{
    const QByteArray digest = QCryptographicHash::hash(kInstaller, QCryptographicHash::Sha256).toHex();
    return R"({"release":{"id":"r","versionName":"1.0.)" + QByteArray::number(versionCode - 8)
           + R"(","versionCode":)" + QByteArray::number(versionCode)
           + R"(,"sizeBytes":52428800,"sha256":")" + digest + R"(","downloadUrl":"/x","notes":"Guia mais rápido",)"
           + R"("installerUrl":"/files/orvik.msi","installerSizeBytes":)" + QByteArray::number(kInstaller.size())
           + R"(,"installerSha256":")" + digest + R"("}})";
}

// The update host around an empty screen, on the one navigator with the notice
// area, over a real state object and a loopback control server; time and frames
// stand still until the test moves them.
class UpdateHostFixture {
public:
    explicit UpdateHostFixture(bool recordingLauncher = true)
    {
        controller = state.start();
        server.route(DesktopAppUpdateManager::releasePath, LoopbackReply::json(200, manifest(75)));
        LoopbackReply file = LoopbackReply::text(200, kInstaller, "application/octet-stream");
        // The file arrives in pieces, so the download has to put several chunks together before it
        // checks size and digest.
        file.splits = {1000, 2000, 3000, 4000};
        server.route(QStringLiteral("/files/orvik.msi"), file);
        // The server's certificate comes from the test authority, so the clients are built from a
        // factory that has loaded it.
        const auto factory = CompatibleHttpClientFactory::load({LoopbackHttpServer::testAuthority()});
        AppUpdateLimits limits;
        limits.checkLimit = 3000ms;
        limits.downloadHeadLimit = 3000ms;
        limits.downloadChunkLimit = 3000ms;
        // The manager puts its downloads below this folder. The path is copied into the lambda,
        // which therefore holds no reference to the fixture.
        const QString tmp = temp.path();
        // The installed version is fixed at build 75, whatever machine runs the test. Without the
        // recording launcher the platform's own one decides whether an installer can run.
        manager = std::make_shared<DesktopAppUpdateManager>(
            server.urlText(), factory.create(), factory.createOperation(), limits,
            recordingLauncher ? std::unique_ptr<InstallerLauncher>(std::make_unique<RecordingLauncher>(&launched))
                              : platformInstallerLauncher(),
            [] { return InstalledAppVersion{QStringLiteral("1.0.67"), 75}; }, [tmp] { return tmp; });
        ui = std::make_unique<UiHarness>();
        // The host sits inside the initial route, so depth 1 means that no dialog is open and
        // depth 2 that one is. The notice area follows the navigator among its siblings and is
        // therefore painted above it.
        ui->load(R"(
RemoteControlBoundary {
    navigator: nav
    AppNavigator {
        id: nav
        objectName: "nav"
        anchors.fill: parent
        initialRoute: Component {
            Route {
                AppUpdateHost {
                    objectName: "host"
                    anchors.fill: parent
                    focus: true
                    Item { objectName: "screen"; anchors.fill: parent; focus: true }
                }
            }
        }
    }
    NoticeArea { objectName: "notices"; anchors.fill: parent }
}
)");
        // The host exists only once the scene has loaded, so attaching comes last.
        host()->attach(controller.get(), manager);
    }
    ~UpdateHostFixture()
    {
        // The host was given a bare pointer to the controller, so the scene has to go before the
        // controller is stopped. Leaving this to the members' own destruction would be too late,
        // as that runs after this body.
        ui.reset();
        state.stop(controller);
    }

    AppUpdateHost* host() const { return ui->find<AppUpdateHost>(QStringLiteral("host")); }
    ui::AppNavigator* navigator() const { return ui->find<ui::AppNavigator>(QStringLiteral("nav")); }
    ui::NoticeHost* notices() const { return ui->find<ui::NoticeHost>(QStringLiteral("notices")); }
    // Searches the top route only: while the dialog is open, an item of the screen below it is not
    // found. The result is null when there is no top item or no such name.
    QQuickItem* find(const QString& name) const
    {
        ui::AppNavigator* nav = navigator();
        QQuickItem* top = nav ? nav->topItem() : nullptr;
        return top ? UiHarness::findItem(top, name) : nullptr;
    }
    // Null at depth 1, where the top item is the host's own route, and also when the top item's
    // model is of another type. Tests can therefore poll it until the dialog appears.
    AppUpdateDialogModel* dialog() const
    {
        QQuickItem* top = navigator()->depth() > 1 ? navigator()->topItem() : nullptr;
        return top ? qobject_cast<AppUpdateDialogModel*>(top->property("model").value<QObject*>()) : nullptr;
    }
    // Counts requests that reached the server, which tells a throttled check (no request) from one
    // that ran and offered nothing.
    int checks() const { return server.count(DesktopAppUpdateManager::releasePath); }
    bool waitFor(const std::function<bool()>& done) { return ui->waitFor(done); }
    // Lets a check that was started answer.
    void settleCheck()
    {
        // The condition already holds when no check is running, so tests pair this call with a
        // count of requests to show whether one took place.
        waitFor([&] { return !host()->checking(); });
        ui->settle();
    }
    // Changes what the next check will be told. Nothing happens on the screen until a check asks.
    void offer(qint64 versionCode)
    {
        server.route(DesktopAppUpdateManager::releasePath, LoopbackReply::json(200, manifest(versionCode)));
    }
    // Called through ASSERT_NO_FATAL_FAILURE: they assert that the item is there.
    void activate(const QString& name)
    {
        // The lookup is repeated until the item turns up, since the route that holds it may still
        // be opening.
        QQuickItem* item = ui->waitForItem([&] { return find(name); });
        ASSERT_TRUE(item) << name.toStdString();
        activate(item);
    }
    void activate(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        // Focus and Return take the same path as a remote control's OK key, so an item that does
        // not react to keys fails the test.
        item->forceActiveFocus();
        ui->tap(Qt::Key_Return);
        ui->settle();
    }

    StateHarness state;
    std::unique_ptr<AppController> controller;
    LoopbackHttpServer server{LoopbackHttpServer::Transport::tls};
    QTemporaryDir temp;
    // Declared ahead of the manager, and so destroyed after it: the manager's launcher appends
    // here through a bare pointer.
    QStringList launched;
    std::shared_ptr<DesktopAppUpdateManager> manager;
    std::unique_ptr<UiHarness> ui;
};

// Taken from the host, so the tests follow its period if it changes.
constexpr int kSixHours = AppUpdateHost::kPeriodMs;

} // namespace

// On the harness clock the first frame comes at 1 second, the resume at 1 hour and the ticks at 6
// and 12 hours. The request count after these is 1, 1, 2 and 3.
TEST(AppUpdateHost, ChecksAfterTheFirstFrameAndEverySixHoursButNotOnAnEarlyResume)
{
    UpdateHostFixture f;
    // The settings page opened before the first answer shows the version once it
    // arrives.
    settings::SettingsPageModel page;
    page.setUpdateScope(f.host()->scope());
    EXPECT_EQ(page.versionTitle(), "Versão instalada");
    EXPECT_TRUE(page.canCheck());

    EXPECT_EQ(f.checks(), 0) << "nothing before the first frame";
    // The first frame comes a moment after the 6-hour timer started.
    f.ui->clock().advance(1000);
    f.ui->frames().pumpFrame();
    f.settleCheck();
    EXPECT_EQ(f.checks(), 1);
    EXPECT_EQ(page.versionTitle(), "Versão instalada: 1.0.67");
    EXPECT_EQ(page.aboutSubtitle(), "Orvik Player 1.0.67");
    ASSERT_TRUE(f.host()->installed());
    EXPECT_EQ(f.host()->installedVersionText(), "1.0.67");
    EXPECT_EQ(f.navigator()->depth(), 1) << "an equal build number offers nothing";
    EXPECT_FALSE(f.notices()->showing()) << "an automatic check is silent";

    // Takes off the second already spent, so the resume falls exactly one hour after the start.
    f.ui->clock().advance(3600000 - 1000);
    f.host()->applicationStateChanged(Qt::ApplicationActive);
    f.ui->settle();
    EXPECT_EQ(f.checks(), 1) << "a resume within 6 hours does nothing";

    // The 6-hour tick comes a moment less than 6 hours after the post-frame check
    // began; it still checks.
    f.ui->clock().advance(kSixHours - 3600000);
    f.settleCheck();
    EXPECT_EQ(f.checks(), 2);
    f.ui->clock().advance(kSixHours);
    f.settleCheck();
    EXPECT_EQ(f.checks(), 3);
}

// A check that got a 500 arms a shorter timer, and the retry it starts is let through although the
// last check was far less than 6 hours ago.
TEST(AppUpdateHost, FailedAutomaticCheckIsRetriedAfterFifteenMinutes)
{
    UpdateHostFixture f;
    f.server.route(DesktopAppUpdateManager::releasePath, LoopbackReply::json(500, "{}"));
    f.ui->frames().pumpFrame();
    f.settleCheck();
    EXPECT_EQ(f.checks(), 1);
    EXPECT_FALSE(f.notices()->showing());
    // Stops one second short of the retry to show that it does not come early; the next advance
    // completes the interval.
    f.ui->clock().advance(AppUpdateHost::kRetryMs - 1000);
    f.ui->settle();
    EXPECT_EQ(f.checks(), 1);
    f.ui->clock().advance(1000);
    f.settleCheck();
    EXPECT_EQ(f.checks(), 2) << "the retry passes the 6-hour throttle";
    // It failed again: the next retry is armed.
    f.offer(76);
    f.ui->clock().advance(AppUpdateHost::kRetryMs);
    f.settleCheck();
    EXPECT_EQ(f.checks(), 3);
    // The second retry gets build 76 and opens the dialog, so a retry acts on its answer like any
    // automatic check.
    EXPECT_TRUE(f.dialog());
}

TEST(AppUpdateHost, ManualCheckTellsItsOutcome)
{
    UpdateHostFixture f;
    struct Case {
        const char* what;
        LoopbackReply reply;
        QString notice;
        bool error;
    };
    // An equal build and a null release give the same plain notice; only the refused request gives
    // an error.
    const std::vector<Case> cases = {
        {"same build", LoopbackReply::json(200, manifest(75)), "Você já está usando a versão mais recente do Orvik.", false},
        {"no installer", LoopbackReply::json(200, R"({"release":null})"), "Você já está usando a versão mais recente do Orvik.",
         false},
        {"server refuses", LoopbackReply::json(503, "{}"), "O servidor não pôde verificar atualizações agora.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases expect the same message, so a notice left from the case before would
        // let the second pass without a check.
        f.notices()->dismiss();
        f.server.route(DesktopAppUpdateManager::releasePath, c.reply);
        // None of these answers opens a dialog, so the test can wait for the whole call. Where a
        // dialog is expected, the tests detach it and poll for the dialog.
        runTask(f.host()->checkNow());
        f.ui->settle();
        EXPECT_EQ(f.notices()->message(), c.notice);
        EXPECT_EQ(f.notices()->error(), c.error);
        EXPECT_EQ(f.navigator()->depth(), 1);
    }
}

TEST(AppUpdateHost, LaterSkipsTheVersionForAutomaticChecksOnly)
{
    UpdateHostFixture f;
    f.offer(76);
    f.ui->frames().pumpFrame();
    ASSERT_TRUE(f.waitFor([&] { return f.dialog() != nullptr; }));
    f.ui->settle();
    EXPECT_TRUE(f.host()->dialogOpen());
    EXPECT_EQ(f.ui->focusedName(), "install-update-button");
    EXPECT_EQ(f.find(QStringLiteral("updateVersion"))->property("text").toString(), "Orvik 1.0.68");
    // The size is the installer's 5003 bytes, which rounds to 0,0 MB, and not the 50 MB of
    // sizeBytes.
    EXPECT_EQ(f.find(QStringLiteral("updateSummary"))->property("text").toString(),
              "Você está usando a versão 1.0.67. A nova versão tem 0,0 MB.");
    EXPECT_EQ(f.find(QStringLiteral("updateNotes"))->property("text").toString(), "Guia mais rápido");

    // A manual check while the dialog is open does nothing.
    runTask(f.host()->checkNow());
    EXPECT_EQ(f.checks(), 1);

    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("updateLater")));
    ASSERT_TRUE(f.waitFor([&] { return !f.host()->dialogOpen(); }));
    EXPECT_EQ(f.host()->dismissedVersionCode(), 76);

    // A full period has passed, so the request is sent and the count rises to 2. The dismissed
    // build is thus dropped after the answer, not by holding the check back.
    f.ui->clock().advance(kSixHours);
    f.settleCheck();
    EXPECT_EQ(f.checks(), 2);
    EXPECT_EQ(f.navigator()->depth(), 1) << "the automatic check skips the dismissed version";

    // Build 77 was never dismissed, so if it is not offered on this resume, the throttle alone is
    // the cause.
    f.offer(77);
    f.host()->applicationStateChanged(Qt::ApplicationActive);
    f.ui->settle();
    EXPECT_EQ(f.checks(), 2) << "throttled";
    // Returns to the dismissed build, to show that a manual check ignores the dismissal.
    f.offer(76);
    detach(f.host()->checkNow(), {});
    ASSERT_TRUE(f.waitFor([&] { return f.dialog() != nullptr; })) << "the manual check offers it again";
}

TEST(AppUpdateHost, DialogDownloadsValidatesAndStartsTheInstaller)
{
    UpdateHostFixture f;
    f.offer(76);
    f.ui->frames().pumpFrame();
    ASSERT_TRUE(f.waitFor([&] { return f.dialog() != nullptr; }));
    AppUpdateDialogModel* dialog = f.dialog();
    f.ui->settle();
    // The recording launcher says it can launch, so the dialog explains the installer and leaves
    // out the note about Windows.
    EXPECT_TRUE(f.find(QStringLiteral("updateInstallerNote"))->isVisible());
    EXPECT_FALSE(f.find(QStringLiteral("updateNeedsWindows"))->isVisible());
    QStringList stages;
    // The signal can come several times within one stage, for example while bytes arrive, so a
    // name is kept only when it differs from the last one.
    QObject::connect(dialog, &AppUpdateDialogModel::changed, [&] {
        if (stages.isEmpty() || stages.last() != dialog->stageName())
            stages.append(dialog->stageName());
    });
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("install-update-button")));
    ASSERT_TRUE(f.waitFor([&] { return !f.host()->dialogOpen(); }));
    EXPECT_EQ(stages, (QStringList{"downloading", "installing"}));
    ASSERT_EQ(f.launched.size(), 1);
    EXPECT_TRUE(f.launched.first().endsWith(QStringLiteral("Orvik-1.0.68.msi")));
    EXPECT_FALSE(f.host()->dismissedVersionCode()) << "the dialog closed with true";
}

TEST(AppUpdateHost, BackWhileDownloadingCancelsToReady)
{
    UpdateHostFixture f;
    LoopbackReply slow = LoopbackReply::text(200, kInstaller, "application/octet-stream");
    // Nine cuts make ten pieces, the last of 503 bytes. The 200 ms pause before the next piece
    // stays far below the fixture's 3000 ms chunk limit, so the download is slow but does not time
    // out.
    slow.splits = {500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500};
    // Slow enough that the back press comes while pieces are still on their way.
    slow.pieceDelay = 200ms;
    f.server.route(QStringLiteral("/files/orvik.msi"), slow);
    f.offer(76);
    f.ui->frames().pumpFrame();
    ASSERT_TRUE(f.waitFor([&] { return f.dialog() != nullptr; }));
    AppUpdateDialogModel* dialog = f.dialog();
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("install-update-button")));
    ASSERT_EQ(dialog->stage(), AppUpdateDialogModel::Stage::downloading);
    EXPECT_EQ(f.ui->focusedName(), "updateCancel");

    f.ui->tap(Qt::Key_Escape);
    f.ui->settle();
    EXPECT_EQ(f.navigator()->depth(), 2) << "back keeps the dialog";
    // Cancelling takes two steps: the request shows at once in the texts, and the stage returns to
    // ready only when the download has really stopped.
    EXPECT_TRUE(dialog->cancelRequested());
    EXPECT_EQ(dialog->statusLine(), "Cancelando download…");
    EXPECT_EQ(f.find(QStringLiteral("updateCancel"))->property("text").toString(), "Cancelando…");
    ASSERT_TRUE(f.waitFor([&] { return dialog->stage() == AppUpdateDialogModel::Stage::ready; }));
    // A cancelled download is not a failure: it leaves no error text, starts no installer and
    // leaves no partial file in the updates folder.
    EXPECT_TRUE(dialog->errorText().isEmpty());
    EXPECT_TRUE(f.launched.isEmpty());
    EXPECT_TRUE(QDir(QDir(f.temp.path()).filePath(QStringLiteral("Orvik/updates"))).entryList(QDir::Files).isEmpty());

    // Back now closes it, and the version counts as dismissed.
    f.ui->tap(Qt::Key_Escape);
    ASSERT_TRUE(f.waitFor([&] { return !f.host()->dialogOpen(); }));
    EXPECT_EQ(f.host()->dismissedVersionCode(), 76);
}

TEST(AppUpdateHost, FailedDownloadShowsTheErrorAndRetries)
{
    UpdateHostFixture f;
    // Serves 100 bytes where the manifest promises 5003, so the size check fails before anything
    // is launched.
    f.server.route(QStringLiteral("/files/orvik.msi"), LoopbackReply::text(200, kInstaller.left(100)));
    f.offer(76);
    f.ui->frames().pumpFrame();
    ASSERT_TRUE(f.waitFor([&] { return f.dialog() != nullptr; }));
    AppUpdateDialogModel* dialog = f.dialog();
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("install-update-button")));
    ASSERT_TRUE(f.waitFor([&] { return dialog->stage() == AppUpdateDialogModel::Stage::error; }));
    EXPECT_EQ(dialog->errorText(), "O instalador baixado está incompleto. Tente novamente.");
    f.ui->settle();
    EXPECT_TRUE(f.find(QStringLiteral("updateError"))->isVisible());
    EXPECT_EQ(f.find(QStringLiteral("install-update-button"))->property("text").toString(), "Tentar novamente");

    LoopbackReply file = LoopbackReply::text(200, kInstaller, "application/octet-stream");
    // The same dialog stays open and its button now retries, so replacing the file on the server
    // is enough for the second attempt to succeed.
    f.server.route(QStringLiteral("/files/orvik.msi"), file);
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("install-update-button")));
    ASSERT_TRUE(f.waitFor([&] { return !f.host()->dialogOpen(); }));
    EXPECT_EQ(f.launched.size(), 1);
}

TEST(AppUpdateHost, WithoutWindowsOnlyAManualCheckTellsOfTheNewVersion)
{
    UpdateHostFixture f(false);
    // What follows holds only where the platform's launcher cannot start an installer; on other
    // machines the test stops here.
    ASSERT_FALSE(f.manager->canInstall());
    f.offer(76);
    // The checks after the first frame, on resume and at the 6-hour tick offer nothing.
    f.ui->frames().pumpFrame();
    f.settleCheck();
    EXPECT_EQ(f.checks(), 1);
    f.ui->clock().advance(kSixHours);
    f.settleCheck();
    EXPECT_EQ(f.checks(), 2);
    // The tick and the resume fall together, yet the count rises by one: the resume is throttled
    // by the check the tick has just started.
    f.ui->clock().advance(kSixHours);
    f.host()->applicationStateChanged(Qt::ApplicationActive);
    f.settleCheck();
    EXPECT_EQ(f.checks(), 3);
    EXPECT_EQ(f.navigator()->depth(), 1);
    EXPECT_FALSE(f.host()->dialogOpen());
    EXPECT_FALSE(f.notices()->showing());
    EXPECT_EQ(f.host()->installedVersionText(), "1.0.67") << "the settings page still learns the version";

    // "Verificar atualizações" says a newer version exists and that it needs Windows.
    detach(f.host()->checkNow(), {});
    ASSERT_TRUE(f.waitFor([&] { return f.dialog() != nullptr; }));
    f.ui->settle();
    EXPECT_EQ(f.find(QStringLiteral("updateVersion"))->property("text").toString(), "Orvik 1.0.68");
    EXPECT_FALSE(f.find(QStringLiteral("install-update-button"))->isVisible());
    EXPECT_TRUE(f.find(QStringLiteral("updateNeedsWindows"))->isVisible());
    EXPECT_FALSE(f.find(QStringLiteral("updateInstallerNote"))->isVisible())
        << "no word of an installer that cannot run here";
    EXPECT_EQ(f.ui->focusedName(), "updateLater");
    // Calls the model directly, past the hidden button, to show that the model itself refuses. The
    // server must see no request for the file.
    f.dialog()->downloadAndInstall();
    f.ui->settle();
    EXPECT_EQ(f.server.count(QStringLiteral("/files/orvik.msi")), 0);
}

TEST(AppUpdateDialog, SizeAndStatusTexts)
{
    // The unit is 1024 × 1024 bytes with a decimal comma: 52428800 / 1048576 is 50,0 and 1572864 /
    // 1048576 is 1,5.
    EXPECT_EQ(AppUpdateDialogModel::sizeText(52428800), "50,0 MB");
    EXPECT_EQ(AppUpdateDialogModel::sizeText(1572864), "1,5 MB");
}

// "Depois" on the dialog a manual check opened gives the focus back to "Verificar
// atualizações", by keys alone: not to a switch that is on nor a button that
// clears, where the next OK would switch something off.
TEST(AppUpdateHost, LaterGivesTheFocusBackToTheSettingsButtonThatAsked)
{
    for (const bool installable : {false, true}) {
        SCOPED_TRACE(installable ? "the installer can run" : "installing needs Windows");
        SettingsFixture f;
        auto* host = qobject_cast<AppUpdateHost*>(UiHarness::findItem(f.root, QStringLiteral("appUpdateHost")));
        ASSERT_TRUE(host);
        // The check made at start has to end before another manager is attached, so that its
        // answer cannot mix with the one asked for below.
        ASSERT_TRUE(f.waitFor([&] { return !host->checking(); })) << "the check at start ends";
        LoopbackHttpServer server{LoopbackHttpServer::Transport::tls};
        server.route(DesktopAppUpdateManager::releasePath, LoopbackReply::json(200, manifest(76)));
        QStringList launched;
        const auto factory = CompatibleHttpClientFactory::load({LoopbackHttpServer::testAuthority()});
        host->attach(&f.controller(),
                     std::make_shared<DesktopAppUpdateManager>(
                         server.urlText(), factory.create(), factory.createOperation(), AppUpdateLimits{},
                         installable ? std::unique_ptr<InstallerLauncher>(std::make_unique<RecordingLauncher>(&launched))
                                     : platformInstallerLauncher(),
                         [] { return InstalledAppVersion{QStringLiteral("1.0.67"), 75}; }));
        ASSERT_NO_FATAL_FAILURE(f.openSettings());
        // Without this the last check of the switch would prove nothing, as a switch already off
        // cannot be switched off by a stray OK.
        ASSERT_TRUE(f.controller().state().epgEnabled) << "the guide's switch is on";

        // Walks down by keys for at most 30 steps. The assertion after the loop tells reaching the
        // button from giving up.
        for (int i = 0; i < 30 && f.ui->focusedName() != u"check-app-updates-button"; ++i) {
            f.ui->tap(Qt::Key_Down);
            f.ui->settle();
        }
        ASSERT_EQ(f.ui->focusedName(), "check-app-updates-button");
        f.ui->tap(Qt::Key_Return);
        ASSERT_TRUE(f.waitFor([&] { return host->dialogOpen() && f.find(QStringLiteral("updateLater")); }));
        f.ui->frames().pumpFrame();
        f.ui->settle();
        // With a working launcher the install button comes first and Left leads to "updateLater";
        // otherwise that button has the focus from the start.
        if (installable) {
            ASSERT_EQ(f.ui->focusedName(), "install-update-button");
            f.ui->tap(Qt::Key_Left);
            f.ui->settle();
        }
        ASSERT_EQ(f.ui->focusedName(), "updateLater");
        f.ui->tap(Qt::Key_Return);
        ASSERT_TRUE(f.waitFor([&] { return !host->dialogOpen() && !f.page()->checking(); }));
        // Frames come only when pumped. The second round lets through whatever the first one put
        // off to the next frame, before the focus is read.
        f.ui->frames().pumpFrame();
        f.ui->settle();
        f.ui->frames().pumpFrame();
        f.ui->settle();
        EXPECT_EQ(f.ui->focusedName(), "check-app-updates-button");
        EXPECT_TRUE(f.controller().state().epgEnabled);
        EXPECT_TRUE(launched.isEmpty());
    }
}

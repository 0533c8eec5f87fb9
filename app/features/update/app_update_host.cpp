/*
 * Checks for application updates, automatically and on request, and shows the update dialog when a
 * newer build exists. Automatic checks start once both the component is complete and a controller
 * is attached, and repeat on a timer and whenever the application becomes active. They all pass
 * through scheduleAutomaticCheck(), which limits how often they run, while checkNow() bypasses
 * that limit. Both end in check(), where m_checking and m_dialogOpen keep checks and dialogs from
 * overlapping.
 */
#include "app_update_host.h"

#include "app_update_dialog.h"
#include "core/orvik_app.h"
#include "core/ui/app_notice.h"
#include "core/ui/dialog_flow.h"
#include "core/ui/ui_clock.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace orvik {
namespace {

const QString upToDate = QStringLiteral("Você já está usando a versão mais recente do Orvik.");
const QString checkFailed = QStringLiteral("Não foi possível verificar atualizações agora.");

void reportFailure(std::exception_ptr error)
{
    qWarning("%s", qPrintable(failureSentence(error, checkFailed)));
}

} // namespace

AppUpdateHost::AppUpdateHost(QQuickItem* parent) : QQuickItem(parent)
{
    // The screen inside keeps its own focus.
    setFlag(ItemIsFocusScope);
    // Must run before the first automatic check, which reads the elapsed time from it.
    m_monotonic.start();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppUpdateHost::applicationStateChanged);
}

AppUpdateHost::~AppUpdateHost()
{
    // Both timers have callbacks that use this object directly, so they are cancelled before it
    // goes.
    if (QQmlEngine* engine = qmlEngine(this)) {
        ui::UiClock* clock = ui::UiClock::forEngine(engine);
        clock->cancel(m_periodicTimer);
        clock->cancel(m_retryTimer);
    }
}

void AppUpdateHost::setAppState(QObject* state)
{
    if (m_appState == state)
        return;
    m_appState = state;
    emit appStateChanged();
    // An object of another type is stored and announced but attaches nothing.
    if (auto* app = qobject_cast<OrvikAppState*>(state))
        attach(app->controller(), app->updateManager());
}

void AppUpdateHost::attach(AppController* controller, std::shared_ptr<DesktopAppUpdateManager> manager)
{
    // The manager is replaced on each call, but checks are activated only for a different
    // controller. If the component is not complete yet, componentComplete() does it, so either
    // order of arrival works.
    const bool newController = controller != m_controller;
    m_controller = controller;
    m_manager = std::move(manager);
    if (newController && m_complete)
        activateAutomaticChecks();
}

void AppUpdateHost::componentComplete()
{
    QQuickItem::componentComplete();
    m_complete = true;
    if (m_controller)
        activateAutomaticChecks();
}

void AppUpdateHost::activateAutomaticChecks()
{
    QQmlEngine* engine = qmlEngine(this);
    if (!engine || !m_manager)
        return;
    // A new controller can bring execution here again; the running periodic timer is kept rather
    // than doubled. The first check waits for the next frame.
    if (!m_periodicTimer)
        armPeriodic();
    QPointer<AppUpdateHost> self = this;
    ui::FrameScheduler::forEngine(engine)->afterNextFrame(this, [self] {
        if (self)
            self->scheduleAutomaticCheck();
    });
}

void AppUpdateHost::armPeriodic()
{
    ui::UiClock* clock = ui::UiClock::forEngine(qmlEngine(this));
    m_periodicTimer = clock->start(kPeriodMs, this, [this] {
        // Arms the next period before checking, so the cycle goes on whatever the check decides.
        armPeriodic();
        scheduleAutomaticCheck();
    });
}

void AppUpdateHost::applicationStateChanged(Qt::ApplicationState state)
{
    // Switching back and forth between applications does not cause a check each time; the interval
    // test in scheduleAutomaticCheck() absorbs it.
    if (state == Qt::ApplicationActive)
        scheduleAutomaticCheck();
}

qint64 AppUpdateHost::monotonicNow() const
{
    // A wall clock set back would silence the checks; the test clock stands in for
    // the monotonic one while tests move time by hand.
    QQmlEngine* engine = qmlEngine(this);
    ui::UiClock* clock = engine ? ui::UiClock::forEngine(engine) : nullptr;
    return clock && clock->isManual() ? clock->now() : m_monotonic.elapsed();
}

void AppUpdateHost::scheduleAutomaticCheck()
{
    if (m_checking || m_dialogOpen || !m_manager)
        return;
    const qint64 now = monotonicNow();
    // The slack lets through a periodic tick that lands slightly less than kPeriodMs after the
    // last check; without it that tick would be refused and the next chance would be a period
    // away. With no earlier check recorded, the test is passed over.
    if (m_lastAutomaticCheck && now - *m_lastAutomaticCheck < qint64(kPeriodMs) - kTimerSlackMs)
        return;
    // Recorded when the check starts, not when it succeeds, so a failed check uses up the interval
    // too; the retry timer clears the value for that reason.
    m_lastAutomaticCheck = now;
    detach(check(false), &reportFailure);
}

QCoro::Task<> AppUpdateHost::checkNow()
{
    auto checking = check(true);
    co_await std::move(checking);
}

namespace {

// The manual check of a host that may be gone by the time it is asked for.
QCoro::Task<> checkThrough(QPointer<AppUpdateHost> host)
{
    if (!host)
        co_return;
    auto checking = host->checkNow();
    co_await std::move(checking);
}

} // namespace

shell::UpdateScope AppUpdateHost::scope()
{
    shell::UpdateScope scope;
    QPointer<AppUpdateHost> self = this;
    // The callback holds a guarded pointer, since the receiver of the scope may keep it longer
    // than this host exists.
    scope.checkNow = [self] { return checkThrough(self); };
    // Left unset until a check has answered, as m_installed is filled only there.
    if (m_installed)
        scope.installedVersion = m_installed->version;
    scope.host = this;
    return scope;
}

AppUpdateHost* AppUpdateHost::nearest(QQuickItem* item)
{
    // The search begins with the item itself, so a host passed in is its own nearest host.
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        if (auto* host = qobject_cast<AppUpdateHost*>(at))
            return host;
    }
    return nullptr;
}

void AppUpdateHost::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    emit scopeChanged();
}

void AppUpdateHost::notice(const QString& message, bool error)
{
    if (QQmlEngine* engine = qmlEngine(this))
        ui::AppNotice::forEngine(engine)->show(this, message, error);
}

// The manual flag changes three things: being up to date is reported, a dismissed version is
// offered again, and a failure is shown at once instead of being retried quietly.
QCoro::Task<> AppUpdateHost::check(bool manual)
{
    if (m_checking || m_dialogOpen || !m_manager)
        co_return;
    QPointer<AppUpdateHost> self = this;
    std::shared_ptr<DesktopAppUpdateManager> manager = m_manager;
    setChecking(true);
    std::exception_ptr failure;
    try {
        auto asking = manager->checkForUpdate();
        const AppUpdateCheck answer = co_await std::move(asking);
        if (!self)
            co_return;
        m_installed = answer.installed;
        // Checking ends before the dialog opens. From then on m_dialogOpen is what holds off
        // further checks.
        setChecking(false);
        emit scopeChanged();
        // Equal numbers count as up to date: with build 12 installed, versionCode 12 ends here and
        // 13 goes on to the dialog.
        if (!answer.release || answer.installed.buildNumber >= answer.release->versionCode) {
            if (manual)
                notice(upToDate, false);
            co_return;
        }
        // Only the exact version that was turned down is held back, so a release with another
        // versionCode is offered again automatically.
        if (!manual && m_dismissedVersionCode == answer.release->versionCode)
            co_return;
        // Where the installer cannot be opened, only a check the user asked for tells
        // of the new version (and that installing it needs Windows); automatic checks
        // would otherwise open a dialog at every start that offers nothing to do.
        if (!manual && !manager->canInstall())
            co_return;
        auto showing = showUpdateDialog(answer.installed, *answer.release);
        co_await std::move(showing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    // Changes nothing if the failure came after the answer, when checking had already been
    // switched off.
    setChecking(false);
    if (manual) {
        QString sentence = checkFailed;
        // Only the update exception carries a sentence for the user; for other types the general
        // one stays.
        try {
            std::rethrow_exception(failure);
        } catch (const AppUpdateException& e) {
            sentence = e.message();
        } catch (...) {
        }
        notice(sentence, true);
        co_return;
    }
    ui::UiClock* clock = ui::UiClock::forEngine(qmlEngine(this));
    if (!clock)
        co_return;
    // Replaces a retry still pending from an earlier failure, so at most one is waiting.
    clock->cancel(m_retryTimer);
    m_retryTimer = clock->start(kRetryMs, this, [this] {
        m_retryTimer = 0;
        // The failed check has just recorded its time; unless that is cleared, the interval test
        // would refuse the retry.
        m_lastAutomaticCheck.reset();
        scheduleAutomaticCheck();
    });
}

QCoro::Task<> AppUpdateHost::showUpdateDialog(InstalledAppVersion installed, AppRelease release)
{
    if (m_dialogOpen || !m_manager)
        co_return;
    QPointer<AppUpdateHost> self = this;
    m_dialogOpen = true;
    emit dialogOpenChanged();
    QPointer<AppUpdateDialogModel> model = new AppUpdateDialogModel(release, installed, m_manager);
    // The model has no parent and is exposed to QML, so the engine is told not to collect it; it
    // is deleted below, after the dialog has closed.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    auto showing = ui::showDialogAndWait(this, QStringLiteral("features/update/AppUpdateDialog.qml"),
                                         {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)}});
    const QVariant answer = co_await std::move(showing);
    // The dialog's item goes on the next turn of the loop; its bindings still read
    // the model until then.
    if (model) {
        // Done before the check on the host, so the model is released and a running download told
        // to stop even when the host has gone.
        model->dispose();
        model->deleteLater();
    }
    if (!self)
        co_return;
    // Closing without an answer counts as turning the version down, also when the dialog came from
    // a manual check. Only true, the answer after the installer has started, leaves it unrecorded.
    if (!(answer.isValid() && answer.toBool()))
        m_dismissedVersionCode = release.versionCode;
    m_dialogOpen = false;
    emit dialogOpenChanged();
}

} // namespace orvik

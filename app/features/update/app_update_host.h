#pragma once

#include "core/ui/shell_destinations.h"
#include "services/update/desktop_app_update_manager.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace orvik {

class AppController;

// Wraps the main screen and decides when to look for a new release: after the
// first frame, whenever the application becomes active again, every 6 hours, and
// when the settings page asks. A release whose version code is above the running
// build number opens the update dialog. Automatic checks are silent, throttled to
// one per 6 hours and retried 15 minutes after a failure; a manual check tells its
// outcome in a notice. Where the platform cannot open the installer, only a manual
// check opens the dialog, which then says that installing needs Windows.
class AppUpdateHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The root view's state (OrvikAppState): the controller and the update manager.
    Q_PROPERTY(QObject* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY scopeChanged)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogOpenChanged)
    // Empty until the first check has answered.
    Q_PROPERTY(QString installedVersion READ installedVersionText NOTIFY scopeChanged)
public:
    static constexpr int kPeriodMs = 21600000;       // 6 h
    static constexpr int kRetryMs = 900000;          // 15 min
    // Timers fire a little early or late; a tick 6 h after the last automatic check
    // started must still count as 6 h later.
    static constexpr qint64 kTimerSlackMs = 60000;

    explicit AppUpdateHost(QQuickItem* parent = nullptr);
    ~AppUpdateHost() override;

    QObject* appState() const { return m_appState; }
    void setAppState(QObject* state);
    // Gives the host its controller and manager (the root view does it through
    // appState); a new controller activates the automatic checks again.
    void attach(AppController* controller, std::shared_ptr<DesktopAppUpdateManager> manager);

    bool checking() const { return m_checking; }
    bool dialogOpen() const { return m_dialogOpen; }
    std::optional<InstalledAppVersion> installed() const { return m_installed; }
    QString installedVersionText() const { return m_installed ? m_installed->version : QString(); }
    std::optional<qint64> dismissedVersionCode() const { return m_dismissedVersionCode; }

    // A manual check; ends when the check (and a dialog it opened) has ended.
    QCoro::Task<> checkNow();
    shell::UpdateScope scope();
    // The nearest host at or above `item`, if any.
    static AppUpdateHost* nearest(QQuickItem* item);

    void scheduleAutomaticCheck();

public slots:
    void applicationStateChanged(Qt::ApplicationState state);

signals:
    void appStateChanged();
    void scopeChanged();
    void dialogOpenChanged();

protected:
    void componentComplete() override;

private:
    void activateAutomaticChecks();
    void armPeriodic();
    void setChecking(bool checking);
    qint64 monotonicNow() const;
    QCoro::Task<> check(bool manual);
    QCoro::Task<> showUpdateDialog(InstalledAppVersion installed, AppRelease release);
    void notice(const QString& message, bool error);

    QPointer<QObject> m_appState;
    QPointer<AppController> m_controller;
    std::shared_ptr<DesktopAppUpdateManager> m_manager;
    bool m_complete = false;
    bool m_checking = false;
    bool m_dialogOpen = false;
    std::optional<qint64> m_dismissedVersionCode;
    std::optional<qint64> m_lastAutomaticCheck;
    std::optional<InstalledAppVersion> m_installed;
    int m_periodicTimer = 0;
    int m_retryTimer = 0;
    QElapsedTimer m_monotonic;
};

} // namespace orvik

#pragma once

#include "core/ui/state_binding.h"
#include "core/ui/shell_destinations.h"
#include "state/app_controller.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvik::settings {

// "Atualizada em Jan 5, 2026, às 09:05." for the newest guide update among the
// sources (local time), or "Nenhuma programação foi carregada." without one.
QString guideUpdateLine(const QList<PlaylistSource>& sources);
// The label of each choice, as the dropdowns show them.
QString sortChoiceLabel(CatalogSortPreference preference);
QString languageChoiceLabel(PlaybackLanguagePreference preference);

// The settings page's view of the state object: every value the page shows, the
// setters its controls call (the controller clamps, stores and notifies; the page
// stores nothing), the PIN flows, the guide's refresh and clearing, and the manual
// update check of the self-update host.
class SettingsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    Q_PROPERTY(QQuickItem* view MEMBER m_view NOTIFY changed)

    Q_PROPERTY(QString videoDisplayMode READ videoDisplayMode NOTIFY changed)
    Q_PROPERTY(int controlsTimeout READ controlsTimeout NOTIFY changed)
    Q_PROPERTY(QString preferredLanguage READ preferredLanguage NOTIFY changed)
    Q_PROPERTY(QString preferredLanguageLabel READ preferredLanguageLabel NOTIFY changed)
    Q_PROPERTY(QString liveSort READ liveSort NOTIFY changed)
    Q_PROPERTY(QString movieSort READ movieSort NOTIFY changed)
    Q_PROPERTY(QString seriesSort READ seriesSort NOTIFY changed)

    Q_PROPERTY(bool parentalEnabled READ parentalEnabled NOTIFY changed)
    Q_PROPERTY(bool parentalUnlocked READ parentalUnlocked NOTIFY changed)
    Q_PROPERTY(bool adultContentLocked READ adultContentLocked NOTIFY changed)
    Q_PROPERTY(QString parentalSubtitle READ parentalSubtitle NOTIFY changed)

    Q_PROPERTY(double interfaceScale READ interfaceScale NOTIFY changed)
    Q_PROPERTY(int safeAreaPadding READ safeAreaPadding NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(bool openLastSection READ openLastSection NOTIFY changed)
    Q_PROPERTY(bool confirmExit READ confirmExit NOTIFY changed)

    Q_PROPERTY(bool epgEnabled READ epgEnabled NOTIFY changed)
    Q_PROPERTY(bool epgSyncing READ epgSyncing NOTIFY changed)
    Q_PROPERTY(QString epgStatus READ epgStatus NOTIFY changed)
    Q_PROPERTY(QString guideLine READ guideLine NOTIFY changed)
    Q_PROPERTY(bool hasGuide READ hasGuide NOTIFY changed)

    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    Q_PROPERTY(QString versionTitle READ versionTitle NOTIFY changed)
    Q_PROPERTY(QString aboutSubtitle READ aboutSubtitle NOTIFY changed)
public:
    explicit SettingsPageModel(QObject* parent = nullptr);

    QObject* controllerObject() const { return m_state.controllerObject(); }
    void setControllerObject(QObject* controller);
    // The check callback and version the library shell read from the update host
    // when it opened the page; with the host itself, the version follows it.
    void setUpdateScope(shell::UpdateScope scope);

    QString videoDisplayMode() const;
    int controlsTimeout() const;
    QString preferredLanguage() const;
    QString preferredLanguageLabel() const;
    QString liveSort() const;
    QString movieSort() const;
    QString seriesSort() const;
    bool parentalEnabled() const;
    bool parentalUnlocked() const;
    bool adultContentLocked() const;
    QString parentalSubtitle() const;
    double interfaceScale() const;
    int safeAreaPadding() const;
    bool reduceMotion() const;
    bool openLastSection() const;
    bool confirmExit() const;
    bool epgEnabled() const;
    bool epgSyncing() const;
    QString epgStatus() const;
    QString guideLine() const;
    bool hasGuide() const;
    bool checking() const { return m_checking; }
    bool canCheck() const { return bool(m_scope.checkNow) && !m_checking; }
    std::optional<QString> installedVersion() const;
    QString versionTitle() const;
    QString aboutSubtitle() const;

    // Choices of the dropdowns: [{label, value}] in their order.
    Q_INVOKABLE QVariantList sortChoices(const QString& kind) const;
    Q_INVOKABLE QVariantList languageChoices() const;
    Q_INVOKABLE QString sortLabel(const QString& value) const;

    Q_INVOKABLE void setVideoDisplayMode(const QString& mode);
    Q_INVOKABLE void setControlsTimeout(int seconds);
    Q_INVOKABLE void setPreferredLanguage(const QString& name);
    Q_INVOKABLE void setSort(const QString& kind, const QString& choice);
    Q_INVOKABLE void setInterfaceScale(double scale);
    Q_INVOKABLE void setSafeAreaPadding(int padding);
    Q_INVOKABLE void setReduceMotion(bool on);
    Q_INVOKABLE void setOpenLastSection(bool on);
    Q_INVOKABLE void setConfirmExit(bool on);
    Q_INVOKABLE void setEpgEnabled(bool on);
    Q_INVOKABLE void setAdultContentLocked(bool on);

    // A dropdown: the choices in a dialog; the setter runs only when one is chosen.
    Q_INVOKABLE void chooseSort(const QString& kind);
    Q_INVOKABLE void chooseLanguage();

    Q_INVOKABLE void lockNow();
    Q_INVOKABLE void enableParental();
    Q_INVOKABLE void disableParental();
    Q_INVOKABLE void changePin();
    Q_INVOKABLE void refreshGuides();
    Q_INVOKABLE void clearGuide();
    Q_INVOKABLE void checkForUpdates();

signals:
    void changed();

private:
    void run(QCoro::Task<> task);
    void notice(const QString& message, bool error = false);
    QCoro::Task<> chooseTask(QString title, QVariantList choices, QString current, std::function<void(QString)> apply);
    QCoro::Task<> enableTask();
    // True, with the sentence shown, when the stored PIN could not be read.
    bool refuseUnreadablePin();
    QCoro::Task<> adultLockTask(bool locked);
    QCoro::Task<> disableTask();
    QCoro::Task<> changePinTask();
    QCoro::Task<> clearGuideTask();
    QCoro::Task<> checkTask();

    ui::StateBinding m_state{this, [this](const AppSnapshot&, const AppSnapshot&) { emit changed(); }};
    QPointer<QQuickItem> m_view;
    shell::UpdateScope m_scope;
    QMetaObject::Connection m_hostConnection;
    bool m_checking = false;
};

} // namespace orvik::settings

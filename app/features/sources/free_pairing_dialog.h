#pragma once

#include "core/ui/state_binding.h"
#include "services/pairing/free_pairing_service.h"
#include "state/app_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvik::sources {

// "Receber lista pela web": asks the control server for a one-time code, polls it
// every 2 seconds until another device sends a playlist or the code expires,
// imports what arrives through the state object and confirms the receipt.
class FreePairingDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY controllerChanged)
    Q_PROPERTY(QQuickItem* view MEMBER m_view NOTIFY changed)
    Q_PROPERTY(Stage stage READ stage NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString portalUrl READ portalUrl NOTIFY changed)
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)
    Q_PROPERTY(bool hasPayload READ hasPayload NOTIFY changed)
    Q_PROPERTY(QString progressMessage READ progressMessage NOTIFY changed)
    // -1 without a fraction (a spinning indicator).
    Q_PROPERTY(double progressFraction READ progressFraction NOTIFY changed)
public:
    enum Stage { Creating, Waiting, Importing, Completed, Error };
    Q_ENUM(Stage)
    static constexpr int kPollIntervalMs = 2000;

    explicit FreePairingDialogModel(QObject* parent = nullptr);
    ~FreePairingDialogModel() override;

    QObject* controllerObject() const { return m_state.controllerObject(); }
    void setControllerObject(QObject* controller);

    Stage stage() const { return m_stage; }
    // "creating", "waiting", "importing", "completed" or "error", for messages.
    QString stageName() const;
    QString code() const { return m_session ? m_session->code : QString(); }
    QString portalUrl() const { return m_session ? m_session->portalUrl.toString() : QString(); }
    QString resultText() const;
    bool hasPayload() const { return m_payload.has_value(); }
    QString progressMessage() const;
    double progressFraction() const;
    bool pollScheduled() const { return m_pollTimer != 0; }
    bool pollInFlight() const { return m_pollInFlight; }

    // Starts over with a new code.
    Q_INVOKABLE void create();
    // Imports the kept payload again.
    Q_INVOKABLE void retryImport();
    Q_INVOKABLE void copyCode();
    // The dialog closes: no more polls.
    Q_INVOKABLE void dispose();

    // The sentence the dialog shows for a failed import.
    static QString friendly(std::exception_ptr failure);

signals:
    void controllerChanged();
    void changed();

private:
    void cancelPoll();
    void armPoll();
    void fail(const QString& text);
    QCoro::Task<> createTask();
    QCoro::Task<> pollTask();
    QCoro::Task<> importTask(FreePairingPayload payload);

    // Held for its operations; the dialog reads no state between them.
    ui::StateBinding m_state{this, {}};
    QPointer<QQuickItem> m_view;
    Stage m_stage = Creating;
    std::optional<FreePairingSession> m_session;
    std::optional<FreePairingPayload> m_payload;
    std::optional<QString> m_resultText;
    std::optional<PlaylistImportProgress> m_progress;
    int m_pollTimer = 0;
    bool m_pollInFlight = false;
    bool m_started = false;
    bool m_disposed = false;
    // Bumped by every new code, so answers for an older one are dropped.
    int m_generation = 0;
};

} // namespace orvik::sources

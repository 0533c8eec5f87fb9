#pragma once

#include "data/models/track_records.h"
#include "subtitle_playback.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace orvik::import {
class PlaylistFilePicker;
}

namespace orvik::player {

// The offset as the dialog shows it: "0,0 s", "+1,5 s", "−0,5 s" (a real minus sign).
QString offsetLabel(qint64 milliseconds);

// The state of the "Áudio e legendas" dialog: one operation at a time (everything is
// disabled while one runs), the error sentence under the options, the provider's
// offers once they arrive. Closing the dialog (back, a tap outside) at any time is
// fine: a running operation finishes without touching the closed dialog.
class TrackSelectorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player page")
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool loadingProviders READ loadingProviders NOTIFY changed)
    Q_PROPERTY(bool hasExternal READ hasExternal NOTIFY changed)
    Q_PROPERTY(bool externalEnabled READ externalEnabled NOTIFY changed)
    Q_PROPERTY(QString externalLabel READ externalLabel NOTIFY changed)
    Q_PROPERTY(QString offsetText READ offsetText NOTIFY changed)
    Q_PROPERTY(QStringList providerLabels READ providerLabels NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kStep{500};

    TrackSelectorModel(std::shared_ptr<SubtitlePlayback> playback,
                       std::optional<ExternalSubtitleAttachment> attachment,
                       std::shared_ptr<import::PlaylistFilePicker> picker, QObject* parent = nullptr);

    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    bool loadingProviders() const { return m_loadingProviders; }
    bool hasExternal() const { return m_external.has_value(); }
    bool externalEnabled() const { return m_external && m_external->enabled; }
    QString externalLabel() const;
    QString offsetText() const;
    QStringList providerLabels() const;
    const std::optional<ExternalSubtitleAttachment>& external() const { return m_external; }

    // The item the file picker opens over.
    void setPickerAnchor(QQuickItem* anchor) { m_anchor = anchor; }
    // Starts fetching the provider's offers.
    void start();
    // The dialog went: nothing more is shown.
    Q_INVOKABLE void dismiss() { m_shown = false; }

    Q_INVOKABLE void selectDisabled();
    Q_INVOKABLE void selectExternal();
    Q_INVOKABLE void selectProvider(int index);
    Q_INVOKABLE void importFile();
    Q_INVOKABLE void adjustOffset(int deltaMilliseconds);
    Q_INVOKABLE void resetOffset();
    Q_INVOKABLE void removeExternal();

signals:
    void changed();

private:
    // What the playback's answer to a choice does to the selector.
    enum class OnAnswer {
        finish,           // the choice is made, whatever the answer
        finishUnlessNone, // no answer (the picker was left) leaves the choice open
        stay,             // the answer is shown and the selector stays as it is
    };

    bool begin(bool clearError = true);
    void finish();
    void fail(std::exception_ptr error);
    void run(QCoro::Task<> task);
    QCoro::Task<> loadProviders();
    QCoro::Task<> selectDisabledTask();
    QCoro::Task<> answerWith(QCoro::Task<std::optional<ExternalSubtitleAttachment>> action, OnAnswer then);
    QCoro::Task<> importTask();
    QCoro::Task<> removeTask();

    std::shared_ptr<SubtitlePlayback> m_playback;
    std::optional<ExternalSubtitleAttachment> m_external;
    std::shared_ptr<import::PlaylistFilePicker> m_picker;
    QPointer<QQuickItem> m_anchor;
    QList<ExternalSubtitleSource> m_providers;
    bool m_loadingProviders = true;
    bool m_busy = false;
    bool m_shown = true;
    std::optional<QString> m_errorText;
};

} // namespace orvik::player

#pragma once

#include "services/update/desktop_app_update_manager.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace orvik {

// "Nova versão disponível": the release, its notes and size, and the download,
// validation and opening of its installer. Back while downloading asks for the
// cancel instead of closing.
class AppUpdateDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the update host")
    // "ready", "downloading", "installing" or "error".
    Q_PROPERTY(QString stage READ stageName NOTIFY changed)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString summary READ summary CONSTANT)
    Q_PROPERTY(QString notes READ notes CONSTANT)
    Q_PROPERTY(bool canInstall READ canInstall CONSTANT)
    Q_PROPERTY(QString needsWindowsText READ needsWindowsText CONSTANT)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // -1 while the bar is indeterminate.
    Q_PROPERTY(double progress READ progressValue NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool cancelRequested READ cancelRequested NOTIFY changed)
    Q_PROPERTY(bool canClose READ canClose NOTIFY changed)
public:
    enum class Stage { ready, downloading, installing, error };

    static inline const QString kInstallNeedsWindows =
        QStringLiteral("A instalação automática só está disponível no Windows. Baixe esta versão no Windows para instalar.");

    AppUpdateDialogModel(AppRelease release, InstalledAppVersion installed,
                         std::shared_ptr<DesktopAppUpdateManager> manager, QObject* parent = nullptr);
    ~AppUpdateDialogModel() override;

    Stage stage() const { return m_stage; }
    QString stageName() const;
    QString versionLine() const;
    QString summary() const;
    QString notes() const;
    bool canInstall() const;
    QString needsWindowsText() const { return kInstallNeedsWindows; }
    QString statusLine() const;
    double progressValue() const;
    QString accessibleLabel() const;
    QString accessibleValue() const;
    QString errorText() const { return m_errorText.value_or(QString()); }
    bool cancelRequested() const { return *m_cancelRequested; }
    bool canClose() const { return m_stage == Stage::ready || m_stage == Stage::error; }

    // "50,0 MB" for 52,428,800 bytes.
    static QString sizeText(qint64 bytes);

    Q_INVOKABLE void downloadAndInstall();
    Q_INVOKABLE void cancelDownload();
    // The dialog is going: a download still running stops at its next chunk.
    void dispose();

signals:
    void changed();
    // The installer was started: the dialog closes with true.
    void installed();

private:
    QCoro::Task<> downloadTask();

    AppRelease m_release;
    InstalledAppVersion m_installed;
    std::shared_ptr<DesktopAppUpdateManager> m_manager;
    Stage m_stage = Stage::ready;
    std::optional<double> m_progress;
    std::optional<QString> m_errorText;
    std::optional<QString> m_downloadedFile;
    // Shared with the running download, which may outlive the dialog.
    std::shared_ptr<bool> m_cancelRequested = std::make_shared<bool>(false);
};

} // namespace orvik

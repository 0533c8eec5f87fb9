/*
 * Takes an import from typed fields or a chosen file through validation to the controller, and
 * shows its course through bindable properties. submit() checks the fields the mode uses, marks
 * the model busy and starts a coroutine that calls the controller's import for that mode. While
 * busy, setMode(), chooseFile() and submit() return without effect, so the mode stays put during
 * an import. A failure clears busy and fills the error line; a success emits finished() and then
 * shows a notice.
 */
#pragma once

#include "core/ui/state_binding.h"
#include "state/app_controller.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvik::import {

// QML passes these as plain ints, and setMode() casts whatever lies from 0 to 2. A new mode needs
// that bound raised, or it is ignored.
enum class ImportMode { url = 0, file = 1, xtream = 2 };

struct ImportFields {
    QString name;
    QString url;
    QString server;
    QString username;
    QString password;
};

// Each failing field's sentence; checked only on submit, all at once.
struct ImportValidation {
    std::optional<QString> name;
    std::optional<QString> url;
    std::optional<QString> server;
    std::optional<QString> username;
    std::optional<QString> password;
    // Sentences are set only for fields the mode uses, so an empty server does not hold back a URL
    // import.
    bool passes() const { return !name && !url && !server && !username && !password; }
};

// The name needs two characters after trimming in every mode. The password alone is not trimmed,
// so one made of spaces passes. A missing file is not noticed here; submit() checks for it
// afterwards.
ImportValidation validateImport(ImportMode mode, const ImportFields& fields);
// The name a chosen file suggests: its name less a final .m3u, .m3u8 or .txt.
QString suggestedName(const QString& fileName);
// "2.5 KB" for 2,560 bytes.
QString fileSizeText(qint64 bytes);
// "120 itens importados · 3 ignorados."
QString importNotice(const ImportSummary& summary);

// The import dialog's state: the mode, the typed fields (kept across modes), the
// chosen file, the error line and the progress of a URL import.
class ImportPlaylistDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    Q_PROPERTY(QQuickItem* view MEMBER m_view NOTIFY changed)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(QString liveOutput MEMBER m_liveOutput NOTIFY changed)
    Q_PROPERTY(bool passwordVisible MEMBER m_passwordVisible NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY changed)
    Q_PROPERTY(QString url MEMBER m_url NOTIFY changed)
    Q_PROPERTY(QString server MEMBER m_server NOTIFY changed)
    Q_PROPERTY(QString username MEMBER m_username NOTIFY changed)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString urlError READ urlError NOTIFY changed)
    Q_PROPERTY(QString serverError READ serverError NOTIFY changed)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString fileSize READ fileSize NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(QString progressMessage READ progressMessage NOTIFY changed)
    // -1 while the size is unknown.
    Q_PROPERTY(double progressFraction READ progressFraction NOTIFY changed)
    Q_PROPERTY(QString progressPercent READ progressPercent NOTIFY changed)
public:
    // 10 MiB, inclusive: a file of exactly 10,485,760 bytes is accepted and one byte more is
    // refused.
    static constexpr qint64 kMaxFileBytes = 10485760;

    explicit ImportPlaylistDialogModel(QObject* parent = nullptr) : QObject(parent) {}

    QObject* controllerObject() const { return m_state.controllerObject(); }
    void setControllerObject(QObject* controller);
    int mode() const { return int(m_mode); }
    void setMode(int mode);
    bool busy() const { return m_busy; }
    QString nameError() const { return m_validation.name.value_or(QString()); }
    QString urlError() const { return m_validation.url.value_or(QString()); }
    QString serverError() const { return m_validation.server.value_or(QString()); }
    QString usernameError() const { return m_validation.username.value_or(QString()); }
    QString passwordError() const { return m_validation.password.value_or(QString()); }
    QString errorText() const { return m_errorText.value_or(QString()); }
    bool hasFile() const { return m_fileBytes.has_value(); }
    QString fileName() const { return m_fileName; }
    QString fileSize() const { return m_fileBytes ? fileSizeText(m_fileBytes->size()) : QString(); }
    // submit() clears the progress and only the URL import's callback sets it, so the other two
    // modes show none. The busy test hides the last report once the import ends.
    bool showsProgress() const { return m_busy && m_progress.has_value(); }
    QString progressMessage() const { return m_progress ? m_progress->message() : QString(); }
    double progressFraction() const;
    QString progressPercent() const;

    Q_INVOKABLE void chooseFile();
    Q_INVOKABLE void submit();

signals:
    // Shared by all the properties, so one emit makes QML read every binding again, and several
    // members can be changed before a single emit.
    void changed();
    // The import succeeded: the dialog closes.
    void finished();

private:
    // Waits while the picker is open, during which the model may be destroyed; no member is
    // touched after the wait until a QPointer to it has been checked.
    QCoro::Task<> chooseFileTask();
    void showError(const QString& sentence);
    QCoro::Task<> submitTask();

    // Held for its operations; the dialog reads no state between them.
    ui::StateBinding m_state{this, {}};
    QPointer<QQuickItem> m_view;
    ImportMode m_mode = ImportMode::url;
    // Only the Xtream import passes this on.
    QString m_liveOutput = QStringLiteral("ts");
    bool m_passwordVisible = false;
    bool m_busy = false;
    QString m_name, m_url, m_server, m_username, m_password;
    ImportValidation m_validation;
    // The whole content, read when the file is chosen, so submit() does not go back to the disk.
    // An empty file still counts as chosen, since the test is for a value and not for its length.
    std::optional<QByteArray> m_fileBytes;
    QString m_fileName;
    // The name the dialog last filled in from a chosen file.
    std::optional<QString> m_filledName;
    std::optional<QString> m_errorText;
    std::optional<PlaylistImportProgress> m_progress;
};

} // namespace orvik::import

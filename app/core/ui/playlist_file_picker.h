#pragma once

#include "core/base/errors.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QQmlEngine;

namespace orvik::import {

// The file dialog cannot be shown on this machine (a part of it is not installed).
class FilePickerUnavailable : public OrvikError {
public:
    FilePickerUnavailable()
        : OrvikError(QStringLiteral(
              "Não foi possível abrir a escolha de arquivos: um componente do aplicativo não está instalado."))
    {
    }
};

// Asks the user for a playlist file; the path, or none when cancelled; fails with
// FilePickerUnavailable when no dialog can be shown. The import dialog reaches the
// platform's file dialog only through here, so a test can answer.
class PlaylistFilePicker {
public:
    virtual ~PlaylistFilePicker() = default;
    virtual QCoro::Task<std::optional<QString>> choose(QPointer<QQuickItem> from, QStringList extensions) = 0;
};

// The file dialog of Qt Quick.
class QuickFilePicker : public PlaylistFilePicker {
public:
    QCoro::Task<std::optional<QString>> choose(QPointer<QQuickItem> from, QStringList extensions) override;

    // Where the platform has no file dialog of its own, Qt draws one in QML, and
    // opening it when one of the modules it imports is missing brings the program
    // down. This compiles that dialog (FileDialogParts.qml) without showing it: the
    // QML errors, or none when it can be built.
    static std::optional<QString> dialogProblem(QQmlEngine* engine);

private:
    // The folder of the last file chosen.
    QUrl m_folder;
};

std::shared_ptr<PlaylistFilePicker> filePickerFor(QQmlEngine* engine);
void setFilePicker(QQmlEngine* engine, std::shared_ptr<PlaylistFilePicker> picker);

} // namespace orvik::import

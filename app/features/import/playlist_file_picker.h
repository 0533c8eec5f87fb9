#pragma once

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

// Asks the user for a playlist file; the path, or none when cancelled. The import
// dialog reaches the platform's file dialog only through here, so a test can answer.
class PlaylistFilePicker {
public:
    virtual ~PlaylistFilePicker() = default;
    virtual QCoro::Task<std::optional<QString>> choose(QPointer<QQuickItem> from, QStringList extensions) = 0;
};

// Where the QML file dialog reports its outcome (an empty path when cancelled).
class FilePickRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void finish(const QString& path) { emit finished(path); }
    Q_INVOKABLE void finishUrl(const QUrl& url) { emit finished(url.toLocalFile()); }
signals:
    void finished(const QString& path);
};

// The file dialog of Qt Quick.
class QuickFilePicker : public PlaylistFilePicker {
public:
    QCoro::Task<std::optional<QString>> choose(QPointer<QQuickItem> from, QStringList extensions) override;
};

std::shared_ptr<PlaylistFilePicker> filePickerFor(QQmlEngine* engine);
void setFilePicker(QQmlEngine* engine, std::shared_ptr<PlaylistFilePicker> picker);

} // namespace orvik::import

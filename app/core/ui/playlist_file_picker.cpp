#include "playlist_file_picker.h"

#include "core/ui/dialog_flow.h"
#include "core/ui/per_engine.h"
#include "state/async_helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace orvik::import {
namespace {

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

class PickerHolder : public QObject {
public:
    explicit PickerHolder(QQmlEngine* engine) : QObject(engine), picker(std::make_shared<QuickFilePicker>()) {}
    std::shared_ptr<PlaylistFilePicker> picker;
};

PickerHolder* holderFor(QQmlEngine* engine)
{
    return ui::perEngine<PickerHolder>(engine, "_orvikPlaylistFilePicker");
}

QQuickItem* findItem(QQuickItem* from, const std::function<bool(QQuickItem*)>& match)
{
    if (!from)
        return nullptr;
    if (match(from))
        return from;
    const auto children = from->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = findItem(child, match))
            return found;
    return nullptr;
}

// Two things Qt's drawn dialog (where the platform has none of its own) leaves to
// us. It lists the files whose names match the filter's patterns in their case, so
// "Lista.M3U8" would be missing from a list of "*.m3u8": its folder listing is told
// to ignore case. And its folder bar is drawn white whatever the palette, with the
// palette's light text on it: it gets the palette's base colour.
void adjustDrawnDialog(QQuickWindow* window)
{
    QQuickItem* content = window ? window->contentItem() : nullptr;
    QQuickItem* list = findItem(content, [](QQuickItem* item) {
        return item->objectName() == QLatin1String("fileDialogListView");
    });
    QObject* folder = list ? qvariant_cast<QObject*>(list->property("model")) : nullptr;
    if (folder && folder->property("caseSensitive").isValid())
        folder->setProperty("caseSensitive", false);
    QQuickItem* bar = findItem(content, [](QQuickItem* item) { return item->inherits("QQuickFolderBreadcrumbBar"); });
    QObject* ground = bar ? qvariant_cast<QObject*>(bar->property("background")) : nullptr;
    QObject* palette = bar ? qvariant_cast<QObject*>(bar->property("palette")) : nullptr;
    if (ground && palette)
        ground->setProperty("color", palette->property("base"));
}

} // namespace

std::shared_ptr<PlaylistFilePicker> filePickerFor(QQmlEngine* engine)
{
    return engine ? holderFor(engine)->picker : std::make_shared<QuickFilePicker>();
}

void setFilePicker(QQmlEngine* engine, std::shared_ptr<PlaylistFilePicker> picker)
{
    if (engine && picker)
        holderFor(engine)->picker = std::move(picker);
}

std::optional<QString> QuickFilePicker::dialogProblem(QQmlEngine* engine)
{
    if (!engine)
        return QStringLiteral("no QML engine");
    QQmlComponent parts(engine, QUrl(QStringLiteral("qrc:/Orvik/core/ui/FileDialogParts.qml")),
                        QQmlComponent::PreferSynchronous);
    if (parts.isError())
        return parts.errorString();
    // The drawn dialog itself, as the Basic style shows it; a Qt built without it
    // uses a dialog of its own and has nothing to check here.
    const QString drawn = QStringLiteral(":/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml");
    if (!QFile::exists(drawn))
        return std::nullopt;
    QQmlComponent dialog(engine, QUrl(QStringLiteral("qrc") + drawn), QQmlComponent::PreferSynchronous);
    if (dialog.isError())
        return dialog.errorString();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> QuickFilePicker::choose(QPointer<QQuickItem> from, QStringList extensions)
{
    if (!from || !from->window())
        co_return std::nullopt;
    QQmlComponent* component = ui::moduleComponent(from, QStringLiteral("core/ui/PlaylistFileDialog.qml"));
    const std::optional<QString> problem = component && component->isReady()
                                               ? dialogProblem(qmlEngine(from))
                                               : std::optional<QString>(component ? component->errorString()
                                                                                  : QStringLiteral("no QML engine"));
    if (problem) {
        qWarning("The file dialog cannot be shown: %s", qPrintable(*problem));
        throw FilePickerUnavailable();
    }
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    auto relay = std::make_unique<FilePickRelay>();
    QVariantMap properties;
    properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue<QObject*>(from->window()));
    properties.insert(QStringLiteral("relay"), QVariant::fromValue<QObject*>(relay.get()));
    QStringList filters;
    // The same picker chooses playlists and subtitle files; the filter says which.
    const bool subtitles = std::all_of(extensions.begin(), extensions.end(), [](const QString& extension) {
        return extension == QLatin1String("srt") || extension == QLatin1String("vtt");
    });
    const QString kind = subtitles && !extensions.isEmpty() ? QStringLiteral("Legendas") : QStringLiteral("Playlists");
    filters.append(kind + QStringLiteral(" (") + patterns.join(u' ') + u')');
    properties.insert(QStringLiteral("nameFilters"), filters);
    // The next choice starts where the last one was made.
    if (m_folder.isValid())
        properties.insert(QStringLiteral("currentFolder"), m_folder);
    QObject* dialog = component->createWithInitialProperties(properties);
    if (!dialog)
        co_return std::nullopt;
    // Qt's dialog takes the focus into its own popup and leaves it nowhere when it
    // closes; the remote's keys go on from where they were.
    QPointer<QQuickItem> focusBefore = from->window()->activeFocusItem();
    auto done = std::make_shared<SharedCompletion>();
    auto chosen = std::make_shared<QString>();
    QObject::connect(relay.get(), &FilePickRelay::finished, [done, chosen](const QString& path) {
        if (done->isSettled())
            return;
        *chosen = path;
        done->settle();
    });
    QObject::connect(dialog, &QObject::destroyed, [done] {
        if (!done->isSettled())
            done->settle();
    });
    QPointer<QObject> guard = dialog;
    QMetaObject::invokeMethod(dialog, "open");
    adjustDrawnDialog(from->window());
    auto waiting = awaitCompletion(done);
    co_await std::move(waiting);
    if (guard)
        guard->deleteLater();
    if (focusBefore && focusBefore->isVisible())
        focusBefore->forceActiveFocus(Qt::OtherFocusReason);
    if (!chosen->isEmpty())
        m_folder = QUrl::fromLocalFile(QFileInfo(*chosen).absolutePath());
    if (chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace orvik::import

#include "playlist_file_picker.moc"

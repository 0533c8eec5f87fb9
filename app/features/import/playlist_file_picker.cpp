/*
 * Opens a QML file dialog and turns its outcome into a path that can be awaited. The picker is
 * held per QML engine, where setFilePicker() can replace it before filePickerFor() hands it out.
 * choose() gives the dialog a relay, then waits on a completion that is settled by the relay's
 * signal or by the dialog's destruction, whichever comes first.
 */
#include "playlist_file_picker.h"

#include "features/common/dialog_flow.h"
#include "state/async_helpers.h"

#include <QQmlComponent>
#include "core/ui/per_engine.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

namespace orvik::import {
namespace {

class PickerHolder : public QObject {
public:
    explicit PickerHolder(QQmlEngine* engine) : QObject(engine), picker(std::make_shared<QuickFilePicker>()) {}
    std::shared_ptr<PlaylistFilePicker> picker;
};

PickerHolder* holderFor(QQmlEngine* engine)
{
    return ui::perEngine<PickerHolder>(engine, "_orvikPlaylistFilePicker");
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

QCoro::Task<std::optional<QString>> QuickFilePicker::choose(QPointer<QQuickItem> from, QStringList extensions)
{
    QQmlComponent* component = ui::moduleComponent(from, QStringLiteral("features/import/PlaylistFileDialog.qml"));
    if (!from || !component || !component->isReady() || !from->window())
        co_return std::nullopt;
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    auto relay = std::make_unique<FilePickRelay>();
    QObject* dialog = component->createWithInitialProperties(
        {{QStringLiteral("parentWindow"), QVariant::fromValue<QObject*>(from->window())},
         {QStringLiteral("relay"), QVariant::fromValue<QObject*>(relay.get())},
         {QStringLiteral("nameFilters"), QStringList{QStringLiteral("Playlists (") + patterns.join(u' ') + u')'}}});
    if (!dialog)
        co_return std::nullopt;
    // Shared with both handlers below, which hold their own references and so do not depend on
    // this coroutine's locals.
    auto done = std::make_shared<SharedCompletion>();
    auto chosen = std::make_shared<QString>();
    QObject::connect(relay.get(), &FilePickRelay::finished, [done, chosen](const QString& path) {
        if (done->isSettled())
            return;
        *chosen = path;
        done->settle();
    });
    // A dialog destroyed before it answers would otherwise leave the wait below without an end;
    // the path stays empty and counts as cancelled.
    QObject::connect(dialog, &QObject::destroyed, [done] {
        if (!done->isSettled())
            done->settle();
    });
    QPointer<QObject> guard = dialog;
    QMetaObject::invokeMethod(dialog, "open");
    auto waiting = awaitCompletion(done);
    co_await std::move(waiting);
    // The guard is null when the dialog's destruction is what ended the wait.
    if (guard)
        guard->deleteLater();
    // A URL that is not a local file also arrives as an empty path, and so gives none.
    if (chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace orvik::import

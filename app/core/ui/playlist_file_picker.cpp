#include "playlist_file_picker.h"

#include "core/ui/app_navigator.h"
#include "core/ui/dialog_flow.h"
#include "core/ui/per_engine.h"
#include "core/ui/remote_control.h"
#include "state/async_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaMethod>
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
QQuickItem* drawnList(QQuickWindow* window)
{
    return findItem(window ? window->contentItem() : nullptr,
                    [](QQuickItem* item) { return item->objectName() == QLatin1String("fileDialogListView"); });
}

void adjustDrawnDialog(QQuickWindow* window)
{
    QQuickItem* content = window ? window->contentItem() : nullptr;
    QQuickItem* list = drawnList(window);
    QObject* folder = list ? qvariant_cast<QObject*>(list->property("model")) : nullptr;
    if (folder && folder->property("caseSensitive").isValid())
        folder->setProperty("caseSensitive", false);
    QQuickItem* bar = findItem(content, [](QQuickItem* item) { return item->inherits("QQuickFolderBreadcrumbBar"); });
    QObject* ground = bar ? qvariant_cast<QObject*>(bar->property("background")) : nullptr;
    QObject* palette = bar ? qvariant_cast<QObject*>(bar->property("palette")) : nullptr;
    if (ground && palette)
        ground->setProperty("color", palette->property("base"));
}

// The item of the popup that holds `list`: the one the window's overlay holds.
QQuickItem* popupItemOf(QQuickItem* list)
{
    QQuickItem* popup = list;
    while (popup->parentItem() && !popup->parentItem()->inherits("QQuickOverlay"))
        popup = popup->parentItem();
    return popup;
}

// The dialog Qt draws around its list: the popup that owns the popup's item.
QObject* drawnDialogAround(QQuickItem* list)
{
    for (QObject* p = popupItemOf(list); p; p = p->parent()) {
        if (p->inherits("QQuickFileDialogImpl"))
            return p;
    }
    return nullptr;
}

// Qt's buttons draw their focus ring only for a focus that keys moved there.
constexpr Qt::FocusReason kButtonFocus = Qt::TabFocusReason;

bool isTextInput(const QQuickItem* item)
{
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

// Qt's drawn dialog by the remote. Its list is the one part the arrows and OK work
// in: the folder bar, the filter and the buttons beside it keep the arrows to
// themselves, so a Tab that took the focus there stranded the remote. The list
// keeps the focus (the other parts stay for the pointer, and a typed path, opened
// by Ctrl+L, keeps its field), and Back goes up a folder, closing the dialog from
// the top folder.
class DrawnDialogKeys : public QObject {
    Q_OBJECT
public:
    DrawnDialogKeys(QQuickWindow* window, QObject* dialog, QQuickItem* list)
        : m_window(window), m_dialog(dialog), m_list(list)
    {
        // A folder's listing comes after the folder changes (and once more when the
        // name filter reaches it) and may leave the list on no row, or on a row past
        // its end, where OK picks nothing: the first row becomes current.
        connect(list, SIGNAL(countChanged()), this, SLOT(keepCurrentRow()));
        connect(list, SIGNAL(currentIndexChanged()), this, SLOT(keepCurrentRow()));
        // A folder entered (or gone up to) starts on its first row, not on the row
        // number the folder before had, until a key moves in it.
        const QMetaObject* meta = dialog->metaObject();
        if (const int folder = meta->indexOfProperty("currentFolder"); folder >= 0) {
            const QMetaMethod entered = metaObject()->method(metaObject()->indexOfSlot("enterFolder()"));
            connect(dialog, meta->property(folder).notifySignal(), this, entered);
        }
        // Escape is the remote's Back here, not a close at once.
        constexpr int closeOnPressOutside = 0x1;
        m_dialog->setProperty("closePolicy", closeOnPressOutside);
        m_popup = popupItemOf(list);
        m_window->installEventFilter(this);
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &DrawnDialogKeys::keepFocus);
        connect(dialog, SIGNAL(openedChanged()), this, SLOT(keepFocus()));
        focusList();
    }
    ~DrawnDialogKeys() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress || !shown())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        QQuickItem* focused = m_window->activeFocusItem();
        // The dialog is modal: a focus that something under it took (a screen whose
        // button went busy as the dialog opened) comes back to the list with the key.
        if (!focused || (focused != m_popup && !m_popup->isAncestorOf(focused))) {
            focusList();
            focused = m_window->activeFocusItem();
        }
        if (isTextInput(focused))
            return false;
        const bool inList = focused && (focused == m_list || m_list->isAncestorOf(focused));
        if (ui::isRemoteBackEvent(*key)) {
            goUpOrClose();
            return true;
        }
        const std::optional<ui::RemoteDirection> direction = ui::remoteDirectionOf(*key);
        const QList<QQuickItem*> buttons = dialogButtons();
        const qsizetype button = buttons.indexOf(focused);
        // The dialog's buttons ("Abrir", "Cancelar") lie below the list and right of
        // it: Down past the last row, or Right, reaches "Cancelar" from any folder;
        // Left and Right move between them, Up goes back to the list and OK presses.
        if (button >= 0) {
            if (ui::isRemoteActivationEvent(*key)) {
                press(focused);
                return true;
            }
            if (direction == ui::Remote::Left || direction == ui::Remote::Right) {
                const qsizetype next = button + (direction == ui::Remote::Left ? -1 : 1);
                if (next >= 0 && next < buttons.size())
                    buttons[next]->forceActiveFocus(kButtonFocus);
                return true;
            }
            if (direction || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                focusList();
                return true;
            }
            return false;
        }
        if (inList && direction) {
            m_folderEntered = false;
            const int current = m_list->property("currentIndex").toInt();
            const int count = m_list->property("count").toInt();
            const bool pastLast = direction == ui::Remote::Down && (count == 0 || current >= count - 1);
            if ((pastLast || direction == ui::Remote::Right) && focusCancel(buttons))
                return true;
        }
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab || (!inList && direction)) {
            if (!inList)
                focusList();
            return true;
        }
        return false;
    }

private slots:
    void keepCurrentRow()
    {
        if (!m_list)
            return;
        const int current = m_list->property("currentIndex").toInt();
        const int count = m_list->property("count").toInt();
        // None, or one the folder left before had and this one has not.
        if (count > 0 && (current < 0 || current >= count || (m_folderEntered && current != 0)))
            m_list->setProperty("currentIndex", 0);
    }
    void enterFolder()
    {
        m_folderEntered = true;
        keepCurrentRow();
    }

private:
    bool shown() const { return m_dialog && m_list && m_popup && m_popup->isVisible(); }

    // The shown buttons of the dialog's button box, left to right.
    QList<QQuickItem*> dialogButtons() const
    {
        QList<QQuickItem*> found;
        const auto isBox = [](QQuickItem* item) { return item->inherits("QQuickDialogButtonBox"); };
        QQuickItem* box = m_popup ? findItem(m_popup, isBox) : nullptr;
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->inherits("QQuickAbstractButton")) {
                if (item->isVisible() && item->isEnabled())
                    found.append(item);
                return;
            }
            for (QQuickItem* child : item->childItems())
                collect(child);
        };
        if (box)
            collect(box);
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        return found;
    }

    // The button that rejects: the one the box gives the reject role, else the last.
    bool focusCancel(const QList<QQuickItem*>& buttons)
    {
        if (buttons.isEmpty())
            return false;
        QQuickItem* cancel = buttons.last();
        constexpr int rejectRole = 1;
        for (QQuickItem* button : buttons) {
            for (QObject* attached : button->children()) {
                if (attached->inherits("QQuickDialogButtonBoxAttached")
                    && attached->property("buttonRole").toInt() == rejectRole)
                    cancel = button;
            }
        }
        cancel->forceActiveFocus(kButtonFocus);
        return true;
    }

    // A button of Qt's dialog answers Space, not the remote's OK.
    static void press(QQuickItem* button)
    {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(button, &down);
        QCoreApplication::sendEvent(button, &up);
    }

    void focusList()
    {
        if (!shown())
            return;
        m_list->forceActiveFocus(Qt::OtherFocusReason);
        keepCurrentRow();
    }

private slots:
    // A focus that fell out of the dialog's parts (the item that held it went with
    // the folder's old listing), or that went to the screen under the dialog, goes
    // back to the list: the focus is always where it is drawn.
    void keepFocus()
    {
        if (!m_window || !shown())
            return;
        // Not while it opens or closes: Qt itself moves the focus then, and hands it
        // back to the screen as the dialog goes.
        if (m_dialog->property("opened").isValid() && !m_dialog->property("opened").toBool())
            return;
        QQuickItem* focused = m_window->activeFocusItem();
        if (!focused || focused == m_popup || !m_popup->isAncestorOf(focused))
            focusList();
    }

private:
    void goUpOrClose()
    {
        const QString folder = m_dialog->property("currentFolder").toUrl().toLocalFile();
        QDir above(folder);
        if (!folder.isEmpty() && above.cdUp() && above.absolutePath() != QDir(folder).absolutePath()) {
            m_dialog->setProperty("currentFolder", QUrl::fromLocalFile(above.absolutePath()));
            focusList();
            return;
        }
        QMetaObject::invokeMethod(m_dialog, "reject");
    }

    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_dialog;
    QPointer<QQuickItem> m_list;
    QPointer<QQuickItem> m_popup;
    bool m_folderEntered = false;
};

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
    // The next choice starts where the last one was made, the first in the home
    // folder (never the folder the program happened to start in).
    properties.insert(QStringLiteral("currentFolder"),
                      m_folder.isValid() ? m_folder : QUrl::fromLocalFile(QDir::homePath()));
    QObject* dialog = component->createWithInitialProperties(properties);
    if (!dialog)
        co_return std::nullopt;
    // Qt's dialog takes the focus into its own popup and leaves it nowhere when it
    // closes; the remote's keys go on from where they were.
    QPointer<QQuickItem> focusBefore = from->window()->activeFocusItem();
    QPointer<ui::AppNavigator> navigator = ui::AppNavigator::of(from);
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
    // The picker belongs to the screen it was opened from: when that screen goes (a
    // next episode in its place, a way back), the picker goes with it, cancelled.
    const std::unique_ptr<QObject> hold = ui::AppNavigator::holdOverlay(from, [guard, done, chosen] {
        if (guard)
            QMetaObject::invokeMethod(guard, "reject");
        if (!done->isSettled()) {
            chosen->clear();
            done->settle();
        }
    });
    QMetaObject::invokeMethod(dialog, "open");
    adjustDrawnDialog(from->window());
    std::unique_ptr<DrawnDialogKeys> keys;
    if (QQuickItem* list = drawnList(from->window()); list && list->isVisible()) {
        if (QObject* drawn = drawnDialogAround(list))
            keys = std::make_unique<DrawnDialogKeys>(from->window(), drawn, list);
    }
    auto waiting = awaitCompletion(done);
    co_await std::move(waiting);
    keys.reset();
    if (guard)
        guard->deleteLater();
    // Where the keys were, or, when that has gone with its screen, the screen now on
    // top: the keys always reach a live control.
    if (focusBefore && focusBefore->window() && focusBefore->isVisible())
        focusBefore->forceActiveFocus(Qt::OtherFocusReason);
    else if (QQuickItem* top = navigator ? navigator->topItem() : nullptr)
        top->forceActiveFocus(Qt::OtherFocusReason);
    if (!chosen->isEmpty())
        m_folder = QUrl::fromLocalFile(QFileInfo(*chosen).absolutePath());
    if (chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace orvik::import

#include "playlist_file_picker.moc"

/*
 * Runs the route stack as a vector of entries whose last element is the top. push() and
 * showDialog() share create(), replace() swaps the item inside an existing entry, and close()
 * erases an entry; all of them call restack() so that visibility and enabled state follow the new
 * order. Before a route leaves, closeOverlaysOf() clears what was shown over it, which can run
 * callbacks that change the stack, so replace() and close() look their route up again afterwards.
 * Items are held by QPointer, so an entry can outlast its item.
 */
#include "app_navigator.h"

#include "app_notice.h"
#include "focus_navigator.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

namespace orvik::ui {

AppNavigator::AppNavigator(QQuickItem* parent) : QQuickItem(parent) {}

AppNavigator::~AppNavigator()
{
    // Deleted here, while the navigator is still whole, rather than as children in the base
    // destructor. An item already gone reads as null, which delete accepts.
    for (auto& entry : m_entries)
        delete entry.item.data();
}

void AppNavigator::setInitialRoute(QQmlComponent* component)
{
    if (m_initialRoute == component)
        return;
    m_initialRoute = component;
    emit initialRouteChanged();
    // Before completion the route waits for componentComplete(); once the stack has entries, a new
    // initial route no longer changes what is shown.
    if (isComponentComplete() && m_entries.empty() && component)
        create(component, {}, false, {});
}

void AppNavigator::componentComplete()
{
    QQuickItem::componentComplete();
    if (m_initialRoute && m_entries.empty())
        create(m_initialRoute, {}, false, {});
}

void AppNavigator::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Hidden routes are resized too, so they already fit when they come back.
    for (auto& entry : m_entries) {
        if (entry.item)
            entry.item->setSize(newGeometry.size());
    }
}

QQuickItem* AppNavigator::topItem() const
{
    // Entries whose item was destroyed elsewhere are skipped, so this is not always the item of
    // the last entry.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->item)
            return it->item;
    }
    return nullptr;
}

QQuickItem* AppNavigator::push(QQmlComponent* component, const QVariantMap& properties, const QJSValue& onClosed)
{
    return create(component, properties, false, onClosed);
}

QQuickItem* AppNavigator::showDialog(QQmlComponent* component, const QVariantMap& properties, const QJSValue& onClosed)
{
    return create(component, properties, true, onClosed);
}

QQuickItem* AppNavigator::create(QQmlComponent* component, const QVariantMap& properties, bool dialog,
                                 const QJSValue& onClosed)
{
    if (!component)
        return nullptr;
    // A screen that cannot be built (a QML module missing on this machine, a broken
    // file) is told to the user; the QML error goes to the log for developers.
    const auto unavailable = [this, component] {
        qWarning("A screen did not load: %s", qPrintable(component->errorString()));
        AppNotice::showIn(qmlEngine(this), QString::fromUtf8(kScreenUnavailable), true);
    };
    if (!component->isReady()) {
        unavailable();
        return nullptr;
    }
    // The context the component was declared in lets it resolve the ids around it; a component
    // without one gets the navigator's.
    QQmlContext* context = component->creationContext();
    if (!context)
        context = qmlContext(this);
    // Creation is split in two so that the parent, the navigator, the properties and the size are
    // set before Component.onCompleted runs.
    QObject* object = component->beginCreate(context);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        unavailable();
        delete object;
        return nullptr;
    }
    // Read before the new route takes the focus; close() gives it back to this item.
    QQuickItem* focusBelow = window() ? window()->activeFocusItem() : nullptr;
    item->setParentItem(this);
    item->setParent(this);
    // Checked first because setProperty() on an undeclared name would add a dynamic property
    // instead.
    if (item->metaObject()->indexOfProperty("navigator") >= 0)
        item->setProperty("navigator", QVariant::fromValue<QObject*>(this));
    for (auto it = properties.begin(); it != properties.end(); ++it)
        item->setProperty(it.key().toUtf8().constData(), it.value());
    item->setSize(size());
    const QRectF focusBelowRect = focusBelow ? FocusNavigator::sceneRect(focusBelow) : QRectF();
    // On the stack before completion, so a route pushed from Component.onCompleted lands above
    // this one.
    m_entries.push_back({item, dialog, onClosed, focusBelow, focusBelowRect});
    component->completeCreate();
    restack();
    emit depthChanged();
    item->forceActiveFocus(Qt::OtherFocusReason);
    return item;
}

QQuickItem* AppNavigator::replace(QQuickItem* route, QQmlComponent* component, const QVariantMap& properties)
{
    const auto find = [this, route] {
        return std::find_if(m_entries.begin(), m_entries.end(), [route](const Entry& e) { return e.item == route; });
    };
    // Tested before anything is dismissed: a call with a bad argument leaves the overlays in
    // place.
    if (!component || !route || find() == m_entries.end())
        return nullptr;
    // The new route comes in on top and takes the keys.
    closeOverlaysOf(route);
    auto it = find();
    if (it == m_entries.end())
        return nullptr;
    QQmlContext* context = component->creationContext();
    if (!context)
        context = qmlContext(this);
    QObject* object = component->beginCreate(context);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        qWarning("A route must be an item: %s", qPrintable(component->errorString()));
        delete object;
        return nullptr;
    }
    const bool wasTop = std::next(it) == m_entries.end();
    item->setParentItem(this);
    item->setParent(this);
    if (item->metaObject()->indexOfProperty("navigator") >= 0)
        item->setProperty("navigator", QVariant::fromValue<QObject*>(this));
    for (auto p = properties.begin(); p != properties.end(); ++p)
        item->setProperty(p.key().toUtf8().constData(), p.value());
    item->setSize(size());
    QPointer<QQuickItem> old = it->item;
    // Only the item changes: the entry keeps its dialog flag, so a replaced dialog is still
    // stacked as a dialog.
    it->item = item;
    component->completeCreate();
    restack();
    if (old) {
        old->setVisible(false);
        old->setParentItem(nullptr);
        // Deletion waits for the event loop, so the old route may call replace() from its own
        // handler, and routeReplaced still carries a live item.
        old->deleteLater();
    }
    emit depthChanged();
    emit routeReplaced(old, item);
    if (wasTop)
        item->forceActiveFocus(Qt::OtherFocusReason);
    return item;
}

void AppNavigator::restack()
{
    // Routes under the top page are hidden; under a dialog they stay visible but
    // take no keys or clicks.
    bool hidden = false;
    // Walks from the top down. With page A, page B and dialog C, C is visible and enabled, B
    // visible but disabled, and A hidden, because B is the first page met.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (!it->item)
            continue;
        const bool top = it == m_entries.rbegin();
        it->item->setVisible(!hidden);
        it->item->setEnabled(top);
        if (!it->dialog)
            hidden = true;
    }
}

bool AppNavigator::maybePop()
{
    if (m_entries.empty())
        return false;
    QQuickItem* top = m_entries.back().item;
    if (!top)
        return false;
    const QVariant canPop = top->property("canPop");
    // A route without a canPop property can be popped.
    const bool allowed = !canPop.isValid() || canPop.toBool();
    if (!allowed || m_entries.size() == 1) {
        // Called only when the guard refused, not when the route is merely the last one left. The
        // lookup keeps invokeMethod() from warning about a route that lacks the method.
        if (!allowed && top->metaObject()->indexOfMethod("popRefused()") >= 0)
            QMetaObject::invokeMethod(top, "popRefused");
        return false;
    }
    close(top);
    return true;
}

void AppNavigator::close(QQuickItem* route, const QJSValue& result)
{
    if (!route)
        route = topItem();
    const auto find = [this, route] {
        return std::find_if(m_entries.begin(), m_entries.end(), [route](const Entry& e) { return e.item == route; });
    };
    auto it = find();
    if (it == m_entries.end() || (it == m_entries.begin() && m_entries.size() == 1))
        return;
    closeOverlaysOf(route);
    it = find();
    if (it == m_entries.end())
        return;
    // A copy, since the erase destroys the entry while its focus data and callback are still
    // needed.
    Entry entry = *it;
    const bool wasTop = std::next(it) == m_entries.end();
    m_entries.erase(it);
    // Has to precede the focus return: the route below is disabled until now, and isEnabled() on
    // an item inside it would be false.
    restack();
    if (wasTop) {
        QQuickItem* back = entry.focusBelow;
        QQuickItem* newTop = topItem();
        // The remembered item counts only inside the route now on top; it may belong to one that
        // has left the stack meanwhile.
        const bool backHere = back && newTop && (back == newTop || newTop->isAncestorOf(back));
        if (backHere && (back == newTop || (back->isVisible() && back->isEnabled()))) {
            back->forceActiveFocus(Qt::OtherFocusReason);
        } else if (newTop) {
            // The item that had the focus went (or was disabled) while the route was
            // up: its nearest neighbour takes it, so the remote goes on from there.
            QQuickItem* near =
                !entry.focusBelowRect.isEmpty() ? FocusNavigator::nearestTo(newTop, entry.focusBelowRect) : nullptr;
            (near ? near : newTop)->forceActiveFocus(Qt::OtherFocusReason);
        }
    }
    if (entry.item) {
        entry.item->setVisible(false);
        entry.item->setParentItem(nullptr);
        entry.item->deleteLater();
    }
    emit depthChanged();
    emit routeClosed(entry.item);
    // Runs last, with the stack and the focus settled, so the callback can itself push or close
    // routes. An error it throws is logged and goes no further.
    if (entry.onClosed.isCallable()) {
        QJSValue callback = entry.onClosed;
        const QJSValue outcome = callback.call({result});
        if (outcome.isError())
            qWarning("%s", qPrintable(outcome.toString()));
    }
}

void AppNavigator::closeOverlaysOf(QQuickItem* route)
{
    const auto find = [this, route] {
        return std::find_if(m_entries.begin(), m_entries.end(), [route](const Entry& e) { return e.item == route; });
    };
    auto it = find();
    if (it == m_entries.end())
        return;
    // Dismissing may run code that shows or closes routes: the list is taken first.
    std::vector<HeldOverlay> held = std::move(it->overlays);
    it->overlays.clear();
    // The newest overlay goes first; one whose hold has been destroyed is no longer tied and is
    // skipped.
    for (auto overlay = held.rbegin(); overlay != held.rend(); ++overlay) {
        if (overlay->hold && overlay->dismiss)
            overlay->dismiss();
    }
    // A dialog gives up only its overlays; dialogs stacked above it stay.
    it = find();
    if (it == m_entries.end() || it->dialog)
        return;
    // The dialogs right above the page, the topmost first.
    for (;;) {
        it = find();
        if (it == m_entries.end())
            return;
        // Finds the end of the unbroken run of dialogs above the page. With page P, dialogs D1 and
        // D2, then page Q, it stops at Q: D2 closes in this pass, D1 in the next, and Q stays.
        auto last = std::next(it);
        while (last != m_entries.end() && last->dialog)
            ++last;
        if (last == std::next(it))
            return;
        const size_t before = m_entries.size();
        Entry& dialog = *std::prev(last);
        // An entry without an item is erased directly, because close() given null would take the
        // top route instead.
        if (dialog.item)
            close(dialog.item);
        else
            m_entries.erase(std::prev(last));
        // A callback that shows a new route for the one closed leaves the count unchanged, say 3
        // before and 3 after; stopping here prevents an endless loop.
        if (m_entries.size() >= before)
            return;
    }
}

std::unique_ptr<QObject> AppNavigator::holdOverlay(QQuickItem* from, std::function<void()> dismiss)
{
    auto hold = std::make_unique<QObject>();
    AppNavigator* navigator = of(from);
    // Without a navigator the caller still gets an object, but dismiss is dropped and does not
    // run.
    if (!navigator)
        return hold;
    // The entry stores a QPointer to the hold, not ownership: destroying the returned object is
    // what unties the overlay.
    for (auto it = navigator->m_entries.rbegin(); it != navigator->m_entries.rend(); ++it) {
        if (it->item && (it->item == from || it->item->isAncestorOf(from))) {
            it->overlays.push_back({hold.get(), std::move(dismiss)});
            break;
        }
    }
    return hold;
}

AppNavigator* AppNavigator::of(QQuickItem* item)
{
    // Follows visual parents, starting with the item itself, so a navigator passed in returns
    // itself and null gives null.
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (auto* navigator = qobject_cast<AppNavigator*>(p))
            return navigator;
    }
    return nullptr;
}

} // namespace orvik::ui

/*
 * Handles remote and keyboard presses for the items inside it: back, activation, directions,
 * tabbing and scrolling. A key arrives in one of two ways: passed up from a focused descendant to
 * keyPressEvent, or caught by the window filter when nothing but the window's root has the focus.
 * Both ways ask handleRemoteKey first and handleShortcut only if that declines. The focused item
 * is looked up afresh for each press, and FocusNavigator does the moving and scrolling. The filter
 * follows the boundary from window to window.
 */
#include "remote_control_boundary.h"

#include "app_navigator.h"
#include "focus_navigator.h"

#include <QQuickWindow>

namespace orvik::ui {
namespace {

constexpr qreal kLineStep = 50;

// Goes by class name, so Qt's private headers are not needed; controls derived from these two
// classes, such as TextField and TextArea, match as well.
bool isTextField(const QQuickItem* item)
{
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

// The search starts at the item itself, so a focused ListView, which is a Flickable, is its own
// answer.
QQuickItem* scrollableAbove(QQuickItem* item)
{
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable"))
            return p;
    }
    return nullptr;
}

} // namespace

RemoteControlBoundary::RemoteControlBoundary(QQuickItem* parent)
    : QQuickItem(parent), m_keeper(new FocusKeeper(this))
{
    setActiveFocusOnTab(false);
    setFlag(ItemIsFocusScope, false);
}

RemoteControlBoundary::~RemoteControlBoundary()
{
    m_keeper->attach(nullptr);
    m_repeats.attach(nullptr);
    if (m_filtered)
        m_filtered->removeEventFilter(this);
}

void RemoteControlBoundary::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    // By now window() no longer gives the old window, so m_filtered is what remembers where the
    // filter has to come off. The new window is null when the boundary leaves a scene; the helpers
    // are then attached to null.
    if (m_filtered)
        m_filtered->removeEventFilter(this);
    m_filtered = value.window;
    if (m_filtered)
        m_filtered->installEventFilter(this);
    // Installed after the boundary's own filter, so it sees each key first.
    m_repeats.attach(m_filtered);
    m_keeper->attach(m_filtered);
}

bool RemoteControlBoundary::eventFilter(QObject* watched, QEvent* event)
{
    // With nothing focused inside the boundary, Qt Quick hands keys to the window's
    // root item, which lies outside it: the boundary takes them there. Keys for an
    // item that has the focus outside the boundary (a popup of Qt's own, such as
    // the drawn file dialog in the window's overlay) stay with that item.
    if (watched == m_filtered && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        QQuickItem* active = m_filtered->activeFocusItem();
        if (!active || active == m_filtered->contentItem()) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Returning true keeps the press from the window. Releases, and presses that both
            // handlers decline, go on to normal delivery.
            if (event->type() == QEvent::KeyPress && (handleRemoteKey(key) || handleShortcut(key)))
                return true;
        }
    }
    return QQuickItem::eventFilter(watched, event);
}

void RemoteControlBoundary::setNavigator(AppNavigator* navigator)
{
    if (m_navigator == navigator)
        return;
    m_navigator = navigator;
    emit navigatorChanged();
}

// Focus resting on the boundary, on the navigator or on an item outside counts as none, so callers
// only get an item they can act on or move from.
QQuickItem* RemoteControlBoundary::focusedItem() const
{
    QQuickItem* item = window() ? window()->activeFocusItem() : nullptr;
    if (!item || item == this || !isAncestorOf(item))
        return nullptr;
    if (item == m_navigator)
        return nullptr;
    return item;
}

// For focus beneath the navigator's top item, that item bounds both activation and movement; for
// other focus the whole boundary does.
QQuickItem* RemoteControlBoundary::scopeOf(QQuickItem* focused) const
{
    QQuickItem* top = m_navigator ? m_navigator->topItem() : nullptr;
    if (top && top->isAncestorOf(focused))
        return top;
    return const_cast<RemoteControlBoundary*>(this);
}

// Climbs from the item to the scope, which is itself still tried, and triggers the first one that
// can be. An activate() method without parameters wins over button behaviour. A disabled button
// ends the climb, so the key does not set off something that contains it.
bool RemoteControlBoundary::activate(QQuickItem* item, QQuickItem* scope)
{
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        const QMetaObject* meta = p->metaObject();
        if (meta->indexOfMethod("activate()") >= 0)
            return QMetaObject::invokeMethod(p, "activate");
        if (p->inherits("QQuickAbstractButton")) {
            if (!p->isEnabled())
                return false;
            if (meta->indexOfMethod("click()") >= 0)
                return QMetaObject::invokeMethod(p, "click");
            // Without a click() method the button's clicked signal is emitted directly.
            return QMetaObject::invokeMethod(p, "clicked");
        }
        if (p == scope)
            break;
    }
    return false;
}

bool RemoteControlBoundary::handleRemoteKey(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const RemotePhase phase = phaseOf(*event);
    QQuickItem* focused = focusedItem();

    if (isRemoteBackEvent(*event)) {
        // Only the first press pops, so holding the key does not close one page after another.
        // Repeats, and presses with nothing to pop, are still reported as handled and go no
        // further.
        if (phase == Remote::KeyDown && focused) {
            if (AppNavigator* navigator = AppNavigator::of(focused))
                navigator->maybePop();
        }
        return true;
    }
    // The phase is not checked here, so a held arrow keeps moving the focus, unlike back and
    // activation, which act once per press.
    if (const auto direction = remoteDirectionOf(*event)) {
        if (!focused)
            return false;
        QQuickItem* scope = scopeOf(focused);
        // A route that holds the focus without a focused child hands it to its first item.
        if (focused == scope)
            return FocusNavigator::focusFirst(scope);
        return FocusNavigator::moveFocus(scope, focused, *direction);
    }
    if (isRemoteActivationEvent(*event)) {
        if (phase == Remote::KeyDown && focused)
            activate(focused, scopeOf(focused));
        return true;
    }
    return false;
}

bool RemoteControlBoundary::handleShortcut(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The keypad flag tells only where a key sits; without it, Page Up on the keypad still counts
    // as plain.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    QQuickItem* focused = focusedItem();
    const bool plain = modifiers == Qt::NoModifier;
    const bool control = modifiers == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        return plain && focused && activate(focused, scopeOf(focused));
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        if (!focused)
            return false;
        // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift held; both go backwards.
        const bool forward = event->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
        QQuickItem* next = focused->nextItemInFocusChain(forward);
        // An item that is its own successor has no other stop to go to, so the key is declined.
        if (!next || next == focused)
            return false;
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        FocusNavigator::scrollIntoView(next);
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!focused)
            return false;
        const bool verticalAxis = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
        // Up and Left give -1, the others 1: with a step of 50, Up makes -50 and Right makes 50.
        const qreal sign = (event->key() == Qt::Key_Up || event->key() == Qt::Key_Left) ? -1 : 1;
        if (control)
            return FocusNavigator::scrollBy(scrollableAbove(focused), verticalAxis, sign * kLineStep);
        if (plain && !isTextField(focused)) {
            const auto direction = remoteDirectionOf(*event);
            return direction && FocusNavigator::moveFocus(scopeOf(focused), focused, *direction);
        }
        return false;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        QQuickItem* list = focused ? scrollableAbove(focused) : nullptr;
        if (!plain || !list)
            return false;
        // A page is the list's visible height: in a list 600 high, Page Up passes -600 and Page
        // Down 600.
        return FocusNavigator::scrollBy(list, true, (event->key() == Qt::Key_PageUp ? -1 : 1) * list->height());
    }
    default:
        return false;
    }
}

void RemoteControlBoundary::keyPressEvent(QKeyEvent* event)
{
    // An ignored event travels on to the parent item, so a key nobody here wants stays available
    // further up.
    if (handleRemoteKey(event) || handleShortcut(event))
        event->accept();
    else
        event->ignore();
}

void RemoteControlBoundary::keyReleaseEvent(QKeyEvent* event)
{
    // Both handlers act on presses alone, so releases are passed on.
    event->ignore();
}

} // namespace orvik::ui

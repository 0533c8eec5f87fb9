#include "focus_keeper.h"

#include "app_navigator.h"
#include "focus_navigator.h"
#include "ui_clock.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

namespace orvik::ui {

FocusKeeper::FocusKeeper(QQuickItem* boundary) : QObject(boundary), m_boundary(boundary) {}

FocusKeeper::~FocusKeeper() = default;

void FocusKeeper::attach(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_last)
        disconnect(m_last, nullptr, this, nullptr);
    m_last = nullptr;
    m_lastScopes.clear();
    if (!window)
        return;
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusKeeper::focusChanged);
    // The focused item moves with its list; where it was last drawn is where its
    // neighbours are looked for once it is gone.
    connect(window, &QQuickWindow::afterAnimating, this, &FocusKeeper::noteGeometry);
    focusChanged();
}

QQuickItem* FocusKeeper::screenOf(QQuickItem* item) const
{
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (qobject_cast<AppNavigator*>(p->parentItem()))
            return p;
    }
    return m_boundary;
}

void FocusKeeper::noteGeometry()
{
    if (!m_last || !m_window || m_window->activeFocusItem() != m_last)
        return;
    m_lastRect = FocusNavigator::sceneRect(m_last);
    // A list keeps the focus on a delegate it has let go, undrawn; Qt keeps it on a
    // hidden item too.
    if (!FocusNavigator::isFocusable(m_last))
        scheduleRecovery();
}

bool FocusKeeper::lostFocusTo(QQuickItem* now) const
{
    if (!now || (m_window && now == m_window->contentItem()))
        return true;
    if (now == m_last && !FocusNavigator::isFocusable(m_last))
        return true;
    for (const QPointer<QQuickItem>& scope : m_lastScopes) {
        if (scope == now)
            return true;
    }
    return false;
}

void FocusKeeper::focusChanged()
{
    // Only pointers are compared here: the item that lost the focus may be halfway
    // through its destruction.
    QQuickItem* now = m_window ? m_window->activeFocusItem() : nullptr;
    if (now && m_boundary && m_boundary->isAncestorOf(now) && FocusNavigator::isFocusable(now)) {
        if (m_last != now) {
            if (m_last)
                disconnect(m_last, nullptr, this, nullptr);
            // Qt leaves the focus on an item that is hidden (it takes it from one
            // that is disabled or destroyed).
            connect(now, &QQuickItem::visibleChanged, this, [this] {
                if (m_last && !m_last->isVisible() && m_window && m_window->activeFocusItem() == m_last)
                    scheduleRecovery();
            });
        }
        m_last = now;
        m_lastRect = FocusNavigator::sceneRect(now);
        m_lastScreen = screenOf(now);
        m_lastScopes.clear();
        for (QQuickItem* p = now->parentItem(); p; p = p->parentItem()) {
            if (p->flags() & QQuickItem::ItemIsFocusScope)
                m_lastScopes.append(p);
        }
        return;
    }
    if (m_last.isNull() && m_lastScopes.isEmpty())
        return;
    if (lostFocusTo(now))
        scheduleRecovery();
}

void FocusKeeper::scheduleRecovery()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    FrameScheduler* frames = m_boundary ? FrameScheduler::forEngine(qmlEngine(m_boundary)) : nullptr;
    if (frames)
        frames->afterNextFrame(this, [this] { recover(); });
    else
        QTimer::singleShot(0, this, &FocusKeeper::recover);
}

void FocusKeeper::settleLayouts(QQuickItem* item)
{
    if (!item->isVisible())
        return;
    // Children first: a row's new height is what places the rows of the column
    // around it.
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        settleLayouts(child);
    if (item->inherits("QQuickBasePositioner") || item->inherits("QQuickLayout") || item->inherits("QQuickItemView"))
        item->ensurePolished();
}

void FocusKeeper::recover()
{
    m_scheduled = false;
    if (!m_window || !m_boundary)
        return;
    QQuickItem* now = m_window->activeFocusItem();
    if (!lostFocusTo(now))
        return;
    // Still there, shown and enabled: the focus was moved away from it on purpose
    // (or it came back).
    if (m_last && FocusNavigator::isFocusable(m_last) && m_last->window() == m_window)
        return;
    QQuickItem* screen = m_lastScreen;
    // A screen under another one (hidden, or disabled under a dialog) waits: the
    // navigator gives it its focus back when it is on top again.
    if (!screen || !screen->isVisible() || !screen->isEnabled() || screen->window() != m_window)
        return;
    if (now && now != m_window->contentItem() && now != screen && !screen->isAncestorOf(now))
        return;
    // The change that took the focus away also moved what stands around it (a row
    // lets the next button into the place of the one that went): read the places
    // once the layouts have caught up with it, which a busy machine's frame may not
    // have done yet.
    settleLayouts(screen);
    const QRectF where = m_last && m_last->window() == m_window ? FocusNavigator::sceneRect(m_last) : m_lastRect;
    if (QQuickItem* next = FocusNavigator::nearestTo(screen, where)) {
        next->forceActiveFocus(Qt::OtherFocusReason);
        FocusNavigator::scrollIntoView(next);
    }
}

} // namespace orvik::ui

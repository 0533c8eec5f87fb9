#include "focus_in_view.h"

#include "focus_navigator.h"

#include <QQuickWindow>
#include <QTimer>

namespace orvik::ui {

void FocusInView::setFlickable(QQuickItem* flickable)
{
    if (m_flickable == flickable)
        return;
    disconnect(m_windowConnection);
    disconnect(m_heightConnection);
    m_flickable = flickable;
    if (flickable) {
        m_windowConnection = connect(flickable, &QQuickItem::windowChanged, this, &FocusInView::attachWindow);
        // A row shown, hidden or resized anywhere in the page changes its height;
        // the signal comes once the page is laid out again.
        m_heightConnection = connect(flickable, SIGNAL(contentHeightChanged()), this, SLOT(schedule()));
    }
    attachWindow(flickable ? flickable->window() : nullptr);
    emit flickableChanged();
}

void FocusInView::attachWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    disconnect(m_focusConnection);
    m_window = window;
    if (window)
        m_focusConnection = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusInView::schedule);
}

void FocusInView::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // After the events at hand: a control focused with the rows it replaces still
    // laid out is looked at again when its page has its new height.
    QTimer::singleShot(0, this, &FocusInView::keepInView);
}

void FocusInView::keepInView()
{
    m_scheduled = false;
    if (!m_flickable || !m_window || !m_flickable->isVisible())
        return;
    QQuickItem* focused = m_window->activeFocusItem();
    if (focused && m_flickable->isAncestorOf(focused))
        FocusNavigator::scrollIntoView(focused);
}

} // namespace orvik::ui

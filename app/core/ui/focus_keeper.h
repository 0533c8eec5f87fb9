#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>

class QQuickWindow;

namespace orvik::ui {

// Keeps the remote's focus from vanishing: when the focused item is destroyed,
// hidden or disabled, Qt hands the focus to an enclosing focus scope where no key
// but back does anything. After the next frame (so a screen that places the focus
// itself goes first) the focus moves to the focusable item of the same screen
// nearest to where the lost one was, never to a control that deletes, clears,
// cancels or switches something off (see FocusNavigator::nearestTo). A focus given
// on purpose to anything else is left alone.
class FocusKeeper : public QObject {
    Q_OBJECT
public:
    // `boundary` is the key boundary: the screens are the navigator's routes inside
    // it, or the boundary itself outside any route.
    explicit FocusKeeper(QQuickItem* boundary);
    ~FocusKeeper() override;

    void attach(QQuickWindow* window);

private:
    void focusChanged();
    void noteGeometry();
    void scheduleRecovery();
    void recover();
    // Lays out the positioners, layouts and lists under `item` that wait for the
    // next frame to do so.
    static void settleLayouts(QQuickItem* item);
    QQuickItem* screenOf(QQuickItem* item) const;
    bool lostFocusTo(QQuickItem* now) const;

    QPointer<QQuickItem> m_boundary;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_last;
    QPointer<QQuickItem> m_lastScreen;
    // The focus scopes around the last item, where Qt puts the focus it takes away.
    QList<QPointer<QQuickItem>> m_lastScopes;
    QRectF m_lastRect;
    bool m_scheduled = false;
};

} // namespace orvik::ui

#pragma once

#include "focus_keeper.h"
#include "key_repeat_guard.h"
#include "remote_control.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

class AppNavigator;

// Sits around the navigator and sees every key event that the focused item and the
// items between them did not accept (Qt Quick hands an unaccepted key to each parent
// in turn). Back pops the top route once per press, a direction moves the focus
// inside the top route, OK activates the focused item; whatever it leaves goes to the
// global shortcut table, the last fallback. It never takes focus itself. In its
// window a held key is one press (KeyRepeatGuard) and a focus that vanishes with its
// item moves to a neighbour (FocusKeeper).
class RemoteControlBoundary : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvik::ui::AppNavigator* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)
public:
    explicit RemoteControlBoundary(QQuickItem* parent = nullptr);
    ~RemoteControlBoundary() override;

    AppNavigator* navigator() const { return m_navigator; }
    void setNavigator(AppNavigator* navigator);

    // The remote's rules alone; true when the event counts as handled.
    bool handleRemoteKey(QKeyEvent* event);
    // The global shortcut table; true when an entry acted.
    bool handleShortcut(QKeyEvent* event);

    // The activate intent on `item`: the nearest item at or above it (inside `scope`)
    // that offers activate() (our controls), or a button's click().
    static bool activate(QQuickItem* item, QQuickItem* scope);

signals:
    void navigatorChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QQuickItem* focusedItem() const;
    QQuickItem* scopeOf(QQuickItem* focused) const;

    QPointer<AppNavigator> m_navigator;
    QPointer<QQuickWindow> m_filtered;
    KeyRepeatGuard m_repeats;
    FocusKeeper* m_keeper;
};

} // namespace orvik::ui

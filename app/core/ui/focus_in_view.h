#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace orvik::ui {

// Keeps the focused control of a scrolling page inside the page's viewport when it
// gets there without an arrow (the arrows scroll as they move, FocusNavigator):
// the page focuses a control from code, or rows appear, go or change height and
// carry the focused one out of sight, under whatever stands above the viewport.
// Scrolling by hand is left alone: only a new focus or a new content height scrolls.
class FocusInView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)
public:
    using QObject::QObject;

    QQuickItem* flickable() const { return m_flickable; }
    void setFlickable(QQuickItem* flickable);

signals:
    void flickableChanged();

private slots:
    void schedule();

private:
    void attachWindow(QQuickWindow* window);
    void keepInView();

    QPointer<QQuickItem> m_flickable;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowConnection;
    QMetaObject::Connection m_focusConnection;
    QMetaObject::Connection m_heightConnection;
    bool m_scheduled = false;
};

} // namespace orvik::ui

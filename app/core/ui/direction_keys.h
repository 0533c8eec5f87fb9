#pragma once

#include "core/ui/remote_control.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

// Takes the chosen directions (key down and repeat) while its target has the focus
// and reports them; other directions go on to the key boundary. A tile's Right that
// leaves its rail, a card's Left to its information button, a last-row card's Down
// that loads the next page.
class DirectionKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool up MEMBER m_up NOTIFY directionsChanged)
    Q_PROPERTY(bool down MEMBER m_down NOTIFY directionsChanged)
    Q_PROPERTY(bool left MEMBER m_left NOTIFY directionsChanged)
    Q_PROPERTY(bool right MEMBER m_right NOTIFY directionsChanged)
public:
    explicit DirectionKeys(QObject* parent = nullptr) : QObject(parent) {}
    ~DirectionKeys() override;

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);

signals:
    void targetChanged();
    void directionsChanged();
    // One of Remote.Up, Down, Left, Right.
    void pressed(int direction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool takes(RemoteDirection direction) const;

    QPointer<QQuickItem> m_target;
    bool m_up = false;
    bool m_down = false;
    bool m_left = false;
    bool m_right = false;
};

} // namespace orvik::ui

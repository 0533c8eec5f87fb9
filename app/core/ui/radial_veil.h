#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

// The background's radial shade: transparent at the centre (given in the box's
// relative coordinates, each axis -1 to 1) to `color` at `radius` times the box's
// shorter side.
class RadialVeil : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QPointF centre MEMBER m_centre NOTIFY changed)
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
public:
    explicit RadialVeil(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QPointF m_centre{0, 0};
    qreal m_radius = 1;
    QColor m_color = Qt::black;
};

} // namespace orvik::ui

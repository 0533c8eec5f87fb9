#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvik::home {

// The home tile's ground: a parallelogram whose top edge sits `slant` to the right of
// its bottom edge, filled with a diagonal wash of the tile's colour and outlined in
// it, both stronger while highlighted.
class SlantedCardPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    Q_PROPERTY(bool highlighted MEMBER m_highlighted NOTIFY changed)
    Q_PROPERTY(qreal slant MEMBER m_slant NOTIFY changed)
public:
    explicit SlantedCardPainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    Q_INVOKABLE bool containsPoint(qreal x, qreal y) const;

signals:
    void changed();

private:
    QPolygonF outline() const;
    QColor m_color = Qt::white;
    bool m_highlighted = false;
    qreal m_slant = 22;
};

} // namespace orvik::home

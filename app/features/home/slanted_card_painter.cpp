/*
 * Paints a slanted, tinted card and tests points against the same outline() it draws, so the
 * visible shape and the one that answers hits change together.
 */
#include "slanted_card_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace orvik::home {

SlantedCardPainter::SlantedCardPainter(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The properties are written straight to their members with no setter, so this connection is
    // what turns a new value into a repaint.
    connect(this, &SlantedCardPainter::changed, this, [this] { update(); });
}

QPolygonF SlantedCardPainter::outline() const
{
    const qreal w = width();
    const qreal h = height();
    // Clockwise from the top left: a slant of 22 on a 200 by 100 item gives (22,0), (200,0),
    // (178,100), (0,100).
    return QPolygonF({QPointF(m_slant, 0), QPointF(w, 0), QPointF(w - m_slant, h), QPointF(0, h)});
}

bool SlantedCardPainter::containsPoint(qreal x, qreal y) const
{
    return outline().containsPoint(QPointF(x, y), Qt::OddEvenFill);
}

void SlantedCardPainter::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient wash(0, 0, width(), height());
    QColor strong = m_color;
    strong.setAlphaF(m_highlighted ? 0.42 : 0.22);
    QColor faint = m_color;
    faint.setAlphaF(m_highlighted ? 0.10 : 0.04);
    wash.setColorAt(0, strong);
    wash.setColorAt(1, faint);
    QPainterPath path;
    path.addPolygon(outline());
    path.closeSubpath();
    painter->fillPath(path, wash);
    QColor line = m_highlighted ? m_color.lighter(135) : m_color;
    line.setAlphaF(m_highlighted ? 1.0 : 0.55);
    painter->setPen(QPen(line, m_highlighted ? 3 : 1.2));
    painter->drawPath(path);
}

} // namespace orvik::home

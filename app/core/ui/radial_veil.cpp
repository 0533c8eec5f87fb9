/*
 * Fills the item's box with a radial gradient from transparent to its colour, and repaints when
 * one of its properties signals a change.
 */
#include "radial_veil.h"

#include <QPainter>
#include <QRadialGradient>

namespace orvik::ui {

RadialVeil::RadialVeil(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    connect(this, &RadialVeil::changed, this, [this] { update(); });
}

void RadialVeil::paint(QPainter* painter)
{
    const QPointF centre((m_centre.x() + 1) / 2 * width(), (m_centre.y() + 1) / 2 * height());
    QRadialGradient gradient(centre, m_radius * qMin(width(), height()));
    // Shares the colour's RGB, so the blend varies only in opacity.
    QColor clear = m_color;
    clear.setAlpha(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(1, m_color);
    painter->fillRect(QRectF(0, 0, width(), height()), gradient);
}

} // namespace orvik::ui

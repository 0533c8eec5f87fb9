/*
 * Paints a small set of named line icons with QPainter, without image files. The paint step
 * centres a square in the item, scales it to unit size and sets a round-ended pen, then hands over
 * to one shape function chosen by name. Shapes therefore use coordinates and pen widths from 0 to
 * 1 and rely on that prepared painter. An unknown name paints nothing.
 */
#include "vector_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace orvik::ui {

namespace {

// Each shape is drawn on a unit square, scaled to the item's shorter side.
void subtitles(QPainter& p)
{
    p.drawRoundedRect(QRectF(0.1, 0.2, 0.8, 0.6), 0.12, 0.12);
    p.drawLine(QPointF(0.24, 0.47), QPointF(0.42, 0.47));
    p.drawLine(QPointF(0.52, 0.47), QPointF(0.76, 0.47));
    p.drawLine(QPointF(0.24, 0.62), QPointF(0.6, 0.62));
}

void file(QPainter& p)
{
    QPainterPath sheet;
    sheet.moveTo(0.24, 0.1);
    sheet.lineTo(0.58, 0.1);
    sheet.lineTo(0.78, 0.3);
    sheet.lineTo(0.78, 0.9);
    sheet.lineTo(0.24, 0.9);
    sheet.closeSubpath();
    p.drawPath(sheet);
    // The fold starts and ends on the slanted corner's two ends, (0.58, 0.1) and (0.78, 0.3), so
    // it closes the corner into a triangle.
    QPainterPath fold;
    fold.moveTo(0.58, 0.1);
    fold.lineTo(0.58, 0.3);
    fold.lineTo(0.78, 0.3);
    p.drawPath(fold);
}

void trash(QPainter& p)
{
    p.drawLine(QPointF(0.18, 0.24), QPointF(0.82, 0.24));
    QPainterPath handle;
    handle.moveTo(0.4, 0.24);
    handle.lineTo(0.4, 0.13);
    handle.lineTo(0.6, 0.13);
    handle.lineTo(0.6, 0.24);
    p.drawPath(handle);
    // Left open at the top, where the lid line at y = 0.24 already covers the gap. The sides
    // narrow from 0.26–0.74 to 0.31–0.69.
    QPainterPath body;
    body.moveTo(0.26, 0.24);
    body.lineTo(0.31, 0.9);
    body.lineTo(0.69, 0.9);
    body.lineTo(0.74, 0.24);
    p.drawPath(body);
    p.drawLine(QPointF(0.43, 0.38), QPointF(0.43, 0.76));
    p.drawLine(QPointF(0.57, 0.38), QPointF(0.57, 0.76));
}

void magnifier(QPainter& p)
{
    p.drawEllipse(QPointF(0.43, 0.43), 0.25, 0.25);
    // The handle begins on the lens: its edge on the diagonal is at 0.43 + 0.25 × 0.707, about
    // 0.61.
    p.drawLine(QPointF(0.61, 0.61), QPointF(0.84, 0.84));
}

void ring(QPainter& p)
{
    p.drawEllipse(QPointF(0.5, 0.5), 0.36, 0.36);
}

// A ring round a filled triangle pointing right.
void playCircle(QPainter& p, const QColor& color)
{
    p.drawEllipse(QPointF(0.5, 0.5), 0.4, 0.4);
    // The corners' x values average (0.42 + 0.67 + 0.42) / 3, about 0.5, so the triangle looks
    // centred in the ring. Filling without a stroke keeps its corners at the given points.
    QPainterPath triangle;
    triangle.moveTo(0.42, 0.33);
    triangle.lineTo(0.67, 0.5);
    triangle.lineTo(0.42, 0.67);
    triangle.closeSubpath();
    p.fillPath(triangle, color);
}

// A filled disc with the check cut out of it, so it reads on any background.
void checkDisc(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
    // Clear mode makes the covered pixels transparent whatever the pen's colour, so black here is
    // never seen. It stays set on the painter, so the tick has to come last.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPen cut(Qt::black, 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(cut);
    // With the disc's brush still set, the open tick would be filled as a triangle and cleared
    // too.
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(0.3, 0.52);
    tick.lineTo(0.44, 0.66);
    tick.lineTo(0.71, 0.37);
    p.drawPath(tick);
}

} // namespace

VectorIcon::VectorIcon(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // A painted item keeps its last picture until update() schedules a new one.
    connect(this, &VectorIcon::changed, this, [this] { update(); });
}

// Must list the same names as the chain in paint(), which checks here first: a shape added only
// there would never be drawn.
bool VectorIcon::draws(const QString& name)
{
    static const QStringList names{QStringLiteral("subtitles"), QStringLiteral("file"), QStringLiteral("delete"),
                                   QStringLiteral("radioOff"), QStringLiteral("checkCircle"),
                                   QStringLiteral("search"), QStringLiteral("playCircle")};
    return names.contains(name);
}

void VectorIcon::paint(QPainter* painter)
{
    const qreal side = qMin(width(), height());
    if (side <= 0 || !draws(m_name))
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // Translation comes before scaling, so the offset is in item pixels. A 40 by 24 item gives a
    // side of 24 and a shift of 8 to the right.
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side, side);
    // The width scales with the icon: 0.09 on a side of 24 is about 2.2 pixels.
    painter->setPen(QPen(m_color, 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    if (m_name == u"subtitles")
        subtitles(*painter);
    else if (m_name == u"file")
        file(*painter);
    else if (m_name == u"delete")
        trash(*painter);
    else if (m_name == u"search")
        magnifier(*painter);
    else if (m_name == u"radioOff")
        ring(*painter);
    else if (m_name == u"checkCircle")
        checkDisc(*painter, m_color);
    else if (m_name == u"playCircle")
        playCircle(*painter, m_color);
}

} // namespace orvik::ui

/*
 * Filters key presses of one target item and turns the enabled directions into a signal. Moving to
 * another target takes the filter off the old one first, so only the current target is watched.
 */
#include "direction_keys.h"

#include <QKeyEvent>

namespace orvik::ui {

DirectionKeys::~DirectionKeys()
{
    if (m_target)
        m_target->removeEventFilter(this);
}

void DirectionKeys::setTarget(QQuickItem* target)
{
    if (m_target == target)
        return;
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    if (target)
        target->installEventFilter(this);
    emit targetChanged();
}

bool DirectionKeys::takes(RemoteDirection direction) const
{
    switch (direction) {
    case Remote::Up: return m_up;
    case Remote::Down: return m_down;
    case Remote::Left: return m_left;
    case Remote::Right: return m_right;
    }
    return false;
}

bool DirectionKeys::eventFilter(QObject* watched, QEvent* event)
{
    // False lets the event travel on; true further down stops it before the target sees it, so a
    // taken direction moves nothing else.
    if (watched != m_target || event->type() != QEvent::KeyPress || !m_target->hasActiveFocus())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto direction = remoteDirectionOf(*key);
    if (!direction || !takes(*direction))
        return false;
    event->accept();
    emit pressed(int(*direction));
    return true;
}

} // namespace orvik::ui

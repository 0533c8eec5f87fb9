/*
 * Keeps the last snapshot seen and passes it with the new one to the handler at each notification.
 * Binding takes the first snapshot, so the first notification compares against the state at that
 * moment.
 */
#include "state_binding.h"

#include <utility>

namespace orvik::ui {

StateBinding::StateBinding(QObject* owner, Handler onChange) : m_owner(owner), m_onChange(std::move(onChange)) {}

StateBinding::~StateBinding()
{
    // The connection's context is the owner, which may outlive this object, while the lambda
    // captures `this`.
    QObject::disconnect(m_connection);
}

bool StateBinding::bind(AppController* controller)
{
    if (m_controller == controller)
        return false;
    QObject::disconnect(m_connection);
    m_controller = controller;
    m_last = controller ? controller->snapshot() : nullptr;
    if (controller)
        m_connection = QObject::connect(controller, &AppController::changed, m_owner, [this] { handleChange(); });
    return true;
}

void StateBinding::handleChange()
{
    if (!m_controller)
        return;
    std::shared_ptr<const AppSnapshot> now = m_controller->snapshot();
    // Stored before the handler runs, so a notification raised inside it compares against this
    // snapshot.
    const std::shared_ptr<const AppSnapshot> before = std::exchange(m_last, now);
    if (m_onChange)
        m_onChange(before ? *before : *now, *now);
}

} // namespace orvik::ui

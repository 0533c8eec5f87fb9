#include "favorite_toggle.h"

#include "state/app_controller.h"

namespace orvik::ui {

bool FavoriteToggle::toggle(AppController* controller, const ChannelItem& item, const QString& key, Done done)
{
    if (!controller || m_pending.contains(key))
        return false;
    // Marked before the coroutine starts, since it may finish at once and must find the key to
    // remove.
    m_pending.insert(key);
    detach(run(controller, item, key, std::move(done)), m_report);
    return true;
}

QCoro::Task<> FavoriteToggle::run(QPointer<AppController> controller, ChannelItem item, QString key, Done done)
{
    // This toggle lives inside its owner.
    QPointer<QObject> owner = m_owner;
    bool stored = false;
    try {
        auto toggling = controller->toggleFavorite(item);
        co_await std::move(toggling);
        stored = true;
    } catch (...) {
        stored = false;
    }
    // The owner holds this object, so no member may be touched after the wait once it is gone.
    if (!owner)
        co_return;
    // Released before the callback, which may then toggle the same key again.
    m_pending.remove(key);
    done(item, stored);
}

} // namespace orvik::ui

#pragma once

#include "data/models/channel_item.h"
#include "state/async_helpers.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

namespace orvik {

class AppController;

namespace ui {

// The favourite presses of one screen. One toggle per item at a time: a second press
// sent with the same old flag would store the same value, and the heart would end
// up showing the opposite of what is stored.
class FavoriteToggle {
public:
    // Told once the state object has answered: the item as it was pressed (now a
    // favourite when it was not) and whether the new value was stored. The key is no
    // longer pending by then.
    using Done = std::function<void(const ChannelItem& item, bool stored)>;

    // `owner` is the screen model that holds this toggle: nothing is told once it is gone.
    FavoriteToggle(QObject* owner, FailureReporter report) : m_owner(owner), m_report(std::move(report)) {}

    bool isPending(const QString& key) const { return m_pending.contains(key); }
    // Stores the opposite of `item`'s flag under `key`; false, and nothing started,
    // without a controller or while that key is pending.
    bool toggle(AppController* controller, const ChannelItem& item, const QString& key, Done done);

private:
    QCoro::Task<> run(QPointer<AppController> controller, ChannelItem item, QString key, Done done);

    QObject* m_owner;
    FailureReporter m_report;
    QSet<QString> m_pending;
};

} // namespace ui
} // namespace orvik

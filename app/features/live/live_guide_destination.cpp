/*
 * Pushes the live guide's page from the given item and waits on it; the set-up callback starts the
 * guide for the channel with a weak hold on the controller.
 */
#include "core/app_shell_destinations.h"

#include "core/ui/page_flow.h"
#include "features/live/live_preview.h"

#include "state/app_controller.h"

#include <QPointer>

namespace orvik {

QCoro::Task<> AppShellDestinations::openLiveGuide(QQuickItem* from, AppController& controller, ChannelItem item)
{
    QPointer<AppController> held = &controller;
    std::function<void(QQuickItem*)> setUp = [held, item](QQuickItem* page) {
        live::startGuidePage(page, held, item);
    };
    auto showing = ui::pushPageAndWait(from, QStringLiteral("features/live/LiveGuidePage.qml"), setUp);
    co_await std::move(showing);
}

} // namespace orvik

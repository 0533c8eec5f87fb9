/*
 * Opens the details page for one item and finishes when pushPageAndWait does; the page's model is
 * reached through its "model" property and started with the controller, the item and the play
 * callback.
 */
#include "core/app_shell_destinations.h"

#include "core/ui/page_flow.h"
#include "features/details/content_details_model.h"

#include "state/app_controller.h"

#include <QPointer>

namespace orvik {

QCoro::Task<> AppShellDestinations::openContentDetails(QQuickItem* from, AppController& controller, ChannelItem item,
                                                       std::function<void()> onPlay)
{
    // Held weakly, so if the controller is destroyed before setUp runs, the model is not started.
    QPointer<AppController> held = &controller;
    std::function<void(QQuickItem*)> setUp = [held, item, onPlay](QQuickItem* page) {
        auto* model = qobject_cast<details::ContentDetailsModel*>(qvariant_cast<QObject*>(page->property("model")));
        if (model && held)
            model->start(held, item, onPlay);
    };
    auto showing = ui::pushPageAndWait(from, QStringLiteral("features/details/ContentDetailsPage.qml"), setUp);
    co_await std::move(showing);
}

} // namespace orvik

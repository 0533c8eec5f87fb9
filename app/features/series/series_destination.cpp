/*
 * Opens the series details page and waits on the page flow, passing it a set-up function that
 * starts the page's model with the controller, the collection and the play callback.
 */
#include "core/app_shell_destinations.h"

#include "core/ui/page_flow.h"
#include "features/series/series_details_model.h"

#include "state/app_controller.h"

#include <QPointer>

namespace orvik {

QCoro::Task<> AppShellDestinations::openSeriesDetails(QQuickItem* from, AppController& controller,
                                                      SeriesCollection collection,
                                                      std::function<void(ChannelItem, QList<ChannelItem>)> onPlay)
{
    // The set-up function holds the controller weakly and checks it when it runs; without it the
    // model is not started.
    QPointer<AppController> held = &controller;
    std::function<void(QQuickItem*)> setUp = [held, collection, onPlay](QQuickItem* page) {
        auto* model = qobject_cast<series::SeriesDetailsModel*>(qvariant_cast<QObject*>(page->property("model")));
        if (model && held)
            model->start(held, collection, onPlay);
    };
    auto showing = ui::pushPageAndWait(from, QStringLiteral("features/series/SeriesDetailsPage.qml"), setUp);
    co_await std::move(showing);
}

} // namespace orvik

#include "core/app_shell_destinations.h"

#include "features/common/page_flow.h"
#include "features/live/live_guide_model.h"
#include "features/live/live_preview.h"

#include "state/app_controller.h"

#include <QPointer>

namespace orvik {

QCoro::Task<> AppShellDestinations::openLiveGuide(QQuickItem* from, AppController& controller, ChannelItem item)
{
    QPointer<AppController> held = &controller;
    std::function<void(QQuickItem*)> setUp = [held, item](QQuickItem* page) {
        auto* model = qobject_cast<live::LiveGuideModel*>(qvariant_cast<QObject*>(page->property("model")));
        auto* preview = qobject_cast<live::LivePreview*>(qvariant_cast<QObject*>(page->property("preview")));
        if (!model || !held)
            return;
        if (preview) {
            preview->setController(held);
            preview->setFullscreenOpener(live::playerPageOpener(page, held));
        }
        model->start(held, item, preview);
    };
    auto showing = ui::pushPageAndWait(from, QStringLiteral("features/live/LiveGuidePage.qml"), setUp);
    co_await std::move(showing);
}

} // namespace orvik

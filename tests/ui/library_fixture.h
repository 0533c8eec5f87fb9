#pragma once

#include "ui_harness.h"

#include "core/ui/app_navigator.h"
#include "core/ui/app_notice.h"
#include "features/home/library_shell.h"
#include "core/ui/shell_destinations.h"
#include "state/state_harness.h"

#include <QQmlContext>
#include <QStringList>

#include <gtest/gtest.h>

namespace orvik::testing {

// Records which later screen the shell opened; each closes at once.
class RecordingDestinations : public shell::ShellDestinations {
public:
    QStringList opened;
    QCoro::Task<> openPlayer(QQuickItem*, AppController&, ChannelItem item, QList<ChannelItem> queue) override
    {
        opened.append(QStringLiteral("player:") + item.name + u':' + QString::number(queue.size()));
        co_return;
    }
    QCoro::Task<> openLiveGuide(QQuickItem*, AppController&, ChannelItem item) override
    {
        opened.append(QStringLiteral("guide:") + item.name);
        co_return;
    }
    QCoro::Task<> openContentDetails(QQuickItem*, AppController&, ChannelItem item, std::function<void()>) override
    {
        opened.append(QStringLiteral("details:") + item.name);
        co_return;
    }
};

// A real state object over a real database file, and the library shell on the
// one navigator inside the key boundary, with the notice area; time and frames
// stand still until the test moves them.
class LibraryFixture {
public:
    // `arrange` prepares the folders before the state object starts; `serve` changes
    // the services it starts with.
    explicit LibraryFixture(int channels = 0, AppControllerOptions options = {},
                            const std::function<void(StateHarness&)>& arrange = {},
                            const std::function<void(StateHarness&, AppServices&)>& serve = {})
    {
        options.guideReadLimit = std::chrono::milliseconds(1000);
        options.importProgressInterval = std::chrono::milliseconds(0);
        if (arrange)
            arrange(state);
        AppServices services = state.services();
        if (serve)
            serve(state, services);
        controller = state.start(options, std::move(services));
        if (channels > 0)
            orvik::testing::runTask(controller->importBytes(playlist(channels), QStringLiteral("Principal")));
        destinations = std::make_shared<RecordingDestinations>();
        ui = std::make_unique<orvik::testing::UiHarness>();
        shell::setDestinations(&ui->engine(), destinations);
        ui->engine().rootContext()->setContextProperty(QStringLiteral("appController"), controller.get());
        ui->load(R"(
RemoteControlBoundary {
    navigator: nav
    AppNavigator {
        id: nav
        objectName: "nav"
        anchors.fill: parent
        initialRoute: Component {
            Route {
                objectName: "shellRoute"
                LibraryShell { objectName: "shell"; anchors.fill: parent; focus: true; controller: appController }
            }
        }
    }
    NoticeArea { objectName: "notices"; anchors.fill: parent }
}
)");
        settle();
    }
    ~LibraryFixture()
    {
        ui.reset();
        // Writes the state object started without waiting (the last section, the
        // search) are queued on the one database thread; a read queued after them
        // returns once they are done, so nothing is left running when the
        // controller and its database go.
        try {
            orvik::testing::runTask(controller->refreshPlaybackProgress(false));
        } catch (...) {
        }
        state.stop(controller);
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    home::LibraryShellModel* shellModel() const
    {
        QQuickItem* item = ui->find(QStringLiteral("shell"));
        return item ? qobject_cast<home::LibraryShellModel*>(qvariant_cast<QObject*>(item->property("shellState"))) : nullptr;
    }
    ui::AppNavigator* navigator() const { return ui->find<ui::AppNavigator>(QStringLiteral("nav")); }
    ui::NoticeHost* notices() const { return ui->find<ui::NoticeHost>(QStringLiteral("notices")); }
    QQuickItem* find(const QString& name) const
    {
        ui::AppNavigator* nav = navigator();
        QQuickItem* top = nav ? nav->topItem() : nullptr;
        QQuickItem* found = top ? orvik::testing::UiHarness::findItem(top, name) : nullptr;
        return found ? found : ui->find(name);
    }
    // Lets the event loop, the database and one frame's callbacks run.
    void settle()
    {
        ui->settle();
        ui->frames().pumpFrame();
        ui->settle();
    }
    // Waits through the window's one waiting helper, then lets one frame run.
    bool waitFor(const std::function<bool()>& done)
    {
        const bool ok = ui->waitFor(done);
        settle();
        return ok;
    }
    // Waits for the named item (on the top page first) to be built and shown, and
    // returns it; null when it never is. A view builds what a model state asks for
    // when it is next laid out, not with the state.
    QQuickItem* waitForItem(const QString& name)
    {
        QQuickItem* item = ui->waitForItem([&] { return find(name); });
        settle();
        return item ? find(name) : nullptr;
    }
    bool shows(const QString& name) { return waitForItem(name) != nullptr; }
    // Gives the named item the active focus once it shows; false when it never does.
    bool focus(const QString& name)
    {
        QQuickItem* item = waitForItem(name);
        if (item)
            item->forceActiveFocus();
        return item != nullptr;
    }
    // Opens the section and says whether it did: its catalog read and the shell off
    // the home menu.
    bool openSection(const QString& kind, bool favorites = false)
    {
        home::LibraryShellModel* shell = shellModel();
        if (!shell)
            return false;
        shell->openCategory(kind, favorites);
        const bool opened = waitFor([&] { return !controller->state().isLoading && !shellModel()->showHome(); });
        settle();
        return opened;
    }
    QString cardName(int index) const
    {
        return QStringLiteral("catalog-item-") + controller->state().items.at(index).stableKey;
    }

    StateHarness state;
    std::unique_ptr<AppController> controller;
    std::shared_ptr<RecordingDestinations> destinations;
    std::unique_ptr<orvik::testing::UiHarness> ui;
};

} // namespace orvik::testing

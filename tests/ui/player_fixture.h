#pragma once

#include "ui_harness.h"

#include "core/ui/app_navigator.h"
#include "features/player/player_navigation.h"
#include "features/player/player_page_state.h"
#include "state/async_helpers.h"
#include "state/state_harness.h"
#include "support/stub_stream_dns_resolver.h"
#include "video/video_controller.h"

#include <QCoroSignal>
#include <QHash>

#include <gtest/gtest.h>

namespace orvik::testing {

// A video component without libmpv: opens as scripted per address, and the test moves
// its position, buffering and end by hand.
class FakeVideoController : public video::VideoController {
public:
    enum class Outcome { open, fail, hang };

    FakeVideoController(QString source, Outcome outcome, std::chrono::milliseconds duration)
        : VideoController(std::move(source), false), outcome(outcome), duration(duration)
    {
    }

    QCoro::Task<void> initialize(std::chrono::milliseconds) override
    {
        if (isDisposed() || outcome == Outcome::fail)
            throw video::VideoError(QStringLiteral("loading failed"));
        if (outcome == Outcome::hang) {
            co_await qCoro(this, &VideoController::disposedChanged);
            throw video::VideoError(QStringLiteral("O reprodutor foi encerrado."));
        }
        video::VideoValue next = value();
        next.initialized = true;
        next.duration = duration;
        next.size = QSize(1280, 720);
        replaceValue(next);
    }
    QCoro::Task<void> play() override
    {
        ++plays;
        update([](video::VideoValue& v) { v.playing = v.initialized && !v.completed; });
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        update([](video::VideoValue& v) { v.playing = false; });
        co_return;
    }
    QCoro::Task<void> seekTo(std::chrono::milliseconds position) override
    {
        seeks.append(position);
        update([position](video::VideoValue& v) { v.position = position; });
        co_return;
    }
    QCoro::Task<void> setVolume(double level) override
    {
        volume = level;
        co_return;
    }
    QCoro::Task<void> dispose() override
    {
        ++disposals;
        markDisposed();
        // A disposed player reports nothing any more.
        replaceValue(video::VideoValue{});
        co_return;
    }

    void update(const std::function<void(video::VideoValue&)>& change)
    {
        video::VideoValue next = value();
        change(next);
        replaceValue(next);
    }
    void moveTo(std::chrono::milliseconds position)
    {
        update([position](video::VideoValue& v) { v.position = position; });
    }

    Outcome outcome;
    std::chrono::milliseconds duration;
    int plays = 0;
    int disposals = 0;
    double volume = 1.0;
    QList<std::chrono::milliseconds> seeks;
};

// The player page on a navigator with a real state object, fake videos, a stub
// resolver and a stopped clock.
class PlayerFixture {
public:
    PlayerFixture()
    {
        controller = state.start();
        ui = std::make_unique<UiHarness>();
        ui->load(R"(
RemoteControlBoundary {
    navigator: nav
    AppNavigator {
        id: nav
        objectName: "nav"
        anchors.fill: parent
        initialRoute: Component { Route { objectName: "baseRoute"; focus: true } }
    }
    NoticeArea { objectName: "notices"; anchors.fill: parent }
}
)");
        ui->settle();
    }
    ~PlayerFixture()
    {
        if (ui::AppNavigator* nav = navigator()) {
            while (nav->depth() > 1)
                nav->close();
        }
        ui->settle();
        ui.reset();
        try {
            runTask(controller->refreshPlaybackProgress(false));
        } catch (...) {
        }
        state.stop(controller);
    }

    ui::AppNavigator* navigator() const { return ui->find<ui::AppNavigator>(QStringLiteral("nav")); }

    // Opens the page without waiting; `closed` turns true when the chain has ended.
    void open(ChannelItem item, QList<ChannelItem> queue = {}, std::shared_ptr<video::VideoController> handed = {},
              std::optional<QString> localFile = std::nullopt)
    {
        player::PlayerPageRequest request;
        request.item = std::move(item);
        request.episodeQueue = std::move(queue);
        if (handed) {
            // Handed over as the live preview does: a session already playing it.
            auto session = std::make_shared<player::PlaybackSession>(request.item);
            session->setController(controller.get());
            session->setClock(&ui->clock());
            if (timings)
                session->setTimings(*timings);
            if (!realVideo)
                session->setVideoFactory(fakeFactory());
            session->adopt(std::move(handed));
            sessions.append(session);
            request.session = std::move(session);
        }
        request.localFilePath = std::move(localFile);
        closed = false;
        detach(
            [](PlayerFixture* fixture, player::PlayerPageRequest request) -> QCoro::Task<> {
                auto opening = player::openPlayerPage(fixture->navigator()->topItem(), *fixture->controller, std::move(request),
                                                      [fixture](player::PlayerPageState& page) {
                                                          fixture->configure(page);
                                                      });
                co_await std::move(opening);
                fixture->closed = true;
            }(this, std::move(request)),
            {});
        // The page is pushed once the chain has read what it needs, which a loaded
        // machine reaches many rounds of the loop later; the clock and the frames
        // stand still meanwhile.
        ui->waitFor([this] { return page() || closed; });
        settle();
    }

    void configure(player::PlayerPageState& page)
    {
        if (timings)
            page.setTimings(*timings);
        auto stub = std::make_unique<StubStreamDnsResolver>();
        stub->answers = dnsAnswers;
        resolvers.append(stub.get());
        page.setDnsResolver(std::move(stub));
        page.setConsole([this](const QString& line) { console.append(line); });
        if (candidates)
            page.setCandidateSource([this](const ChannelItem&) { return *candidates; });
        if (!realVideo)
            page.setVideoFactory(fakeFactory());
    }

    player::PlayerVideoFactory fakeFactory()
    {
        player::PlayerVideoFactory factory;
        factory.network = [this](const Url& address, std::optional<StreamFormatHint> hint,
                                 const video::VideoHttpHeaders& headers) {
            hints.append(hint ? streamFormatHintName(*hint) : QString());
            lastHeaders = headers;
            return make(address.toString());
        };
        factory.file = [this](const QString& path) { return make(path); };
        return factory;
    }

    std::shared_ptr<FakeVideoController> make(const QString& address)
    {
        opened.append(address);
        auto video = std::make_shared<FakeVideoController>(
            address, outcomes.value(address, FakeVideoController::Outcome::open), duration);
        videos.append(video);
        return video;
    }

    player::PlayerPageState* page() const
    {
        ui::AppNavigator* nav = navigator();
        QQuickItem* top = nav ? nav->topItem() : nullptr;
        return top ? top->findChild<player::PlayerPageState*>() : nullptr;
    }
    FakeVideoController* video() const
    {
        player::PlayerPageState* shown = page();
        return shown ? dynamic_cast<FakeVideoController*>(shown->videoObject()) : nullptr;
    }

    void settle()
    {
        ui->settle();
        ui->frames().pumpFrame();
        ui->settle();
    }
    // Waits through the window's one waiting helper; the page moves on frames, so
    // each round lets one run, as settle() does.
    bool waitFor(const std::function<bool()>& done)
    {
        const bool ok = ui->waitFor([&] {
            ui->frames().pumpFrame();
            return done();
        });
        settle();
        return ok;
    }
    // Opens "Áudio e legendas" by keys: Up (and Up again if the controls had hidden),
    // then OK. True once the dialog's first option holds the focus.
    bool openTracksByKeys()
    {
        for (int up = 0; up < 2 && ui->focusedName() != QStringLiteral("playerTracksButton"); ++up) {
            ui->tap(Qt::Key_Up);
            settle();
        }
        if (ui->focusedName() != QStringLiteral("playerTracksButton"))
            return false;
        ui->tap(Qt::Key_Return);
        return waitFor([&] { return ui->focusedName() == QStringLiteral("trackOptionDisabled"); });
    }
    // Waits for the named item (on the top page first) to be built and shown, and
    // returns it; null when it never is.
    QQuickItem* waitForItem(const QString& name)
    {
        QQuickItem* item = ui->waitForItem([&] {
            ui->frames().pumpFrame();
            return find(name);
        });
        settle();
        return item ? find(name) : nullptr;
    }
    QQuickItem* find(const QString& name) const
    {
        ui::AppNavigator* nav = navigator();
        QQuickItem* top = nav ? nav->topItem() : nullptr;
        QQuickItem* found = top ? UiHarness::findItem(top, name) : nullptr;
        return found ? found : ui->find(name);
    }
    void advance(int ms)
    {
        ui->clock().advance(ms);
        settle();
    }
    // Moves time in watchdog-sized steps while the stream stands still.
    void advanceInSteps(int totalMs, int stepMs = 1000)
    {
        for (int done = 0; done < totalMs; done += stepMs)
            advance(stepMs);
    }

    StateHarness state;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<UiHarness> ui;
    QHash<QString, FakeVideoController::Outcome> outcomes;
    QHash<QString, QString> dnsAnswers;
    std::optional<QStringList> candidates;
    std::optional<player::PlayerTimings> timings;
    bool realVideo = false; // libmpv controllers instead of fakes
    std::chrono::milliseconds duration{std::chrono::minutes(60)};
    QStringList opened;
    QStringList hints;
    video::VideoHttpHeaders lastHeaders;
    QList<std::shared_ptr<FakeVideoController>> videos;
    // The sessions handed to pages, kept as their giver keeps them.
    QList<std::shared_ptr<player::PlaybackSession>> sessions;
    QList<StubStreamDnsResolver*> resolvers;
    QStringList console;
    bool closed = false;
};

inline ChannelItem playerItem(ContentKind kind, const QString& key, const QString& url)
{
    ChannelItem item;
    item.sourceId = QStringLiteral("manual:1");
    item.stableKey = key;
    item.name = QStringLiteral("Item ") + key;
    item.groupName = QStringLiteral("Grupo");
    item.streamUrl = url;
    item.kind = kind;
    return item;
}

} // namespace orvik::testing

#include "ui_harness.h"

#include "core/app_shell_destinations.h"
#include "core/ui/app_navigator.h"
#include "core/ui/app_notice.h"
#include "data/models/item_keys.h"
#include "features/downloads/download_action_button.h"
#include "features/downloads/download_texts.h"
#include "features/home/shell_destinations.h"
#include "state/async_helpers.h"
#include "state/state_harness.h"

#include <QFile>
#include <QQmlContext>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

OfflineDownload record(const QString& name, OfflineDownloadStatus status, qint64 received, qint64 total,
                       std::chrono::seconds age, ContentKind kind = ContentKind::movies)
{
    OfflineDownload download;
    download.item = movie(QStringLiteral("manual:1"), name, name);
    download.item.kind = kind;
    download.downloadKey = itemKey(download.item);
    download.status = status;
    download.bytesReceived = received;
    download.totalBytes = total;
    download.createdAt = Instant::now();
    download.updatedAt = Instant::now().plusSeconds(-age.count());
    return download;
}

TEST(DownloadTexts, SizesStatusesAndLabels)
{
    const struct {
        qint64 bytes;
        const char* text;
    } sizes[] = {{0, "0 KB"}, {512000, "500 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"},
                 {734003200, "700.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"}, {1610612736, "1.50 GB"}};
    for (const auto& size : sizes)
        EXPECT_EQ(downloads::sizeText(size.bytes), QString::fromUtf8(size.text)) << size.bytes;

    using S = OfflineDownloadStatus;
    const struct {
        OfflineDownload download;
        const char* status;
        const char* longLabel;
        const char* shortLabel;
        bool enabled;
    } cases[] = {
        {record("a", S::queued, 0, -1, 0s), "Preparando download…", "Pausar download", "Pausar", true},
        {record("b", S::downloading, 2048, -1, 0s), "Baixando… 2 KB", "Pausar download", "Pausar", true},
        {record("c", S::downloading, 125, 1000, 0s), "Baixando… 13% · 0 KB", "Pausar 13%", "Pausar 13%", true},
        {record("d", S::downloading, 5, 1000, 0s), "Baixando… 1% · 0 KB", "Pausar 1%", "Pausar 1%", true},
        {record("e", S::paused, 0, 1000, 0s), "Pausado · 0 KB baixados", "Continuar download", "Continuar", true},
        {record("f", S::failed, 10, 1000, 0s), "O download foi interrompido.", "Tentar novamente", "Tentar de novo", true},
        {record("g", S::completed, 1048576, 1048576, 0s), "Disponível offline · 1.0 MB", "Baixado", "Baixado", false},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(downloads::statusText(item.download), QString::fromUtf8(item.status));
        const auto labels = downloads::downloadButtonLabels(item.download);
        EXPECT_EQ(labels.longLabel, QString::fromUtf8(item.longLabel));
        EXPECT_EQ(labels.shortLabel, QString::fromUtf8(item.shortLabel));
        EXPECT_EQ(labels.enabled, item.enabled);
    }
    OfflineDownload failed = record("h", S::failed, 0, -1, 0s);
    failed.errorMessage = QStringLiteral("O servidor recusou o download (código 403).");
    EXPECT_EQ(downloads::statusText(failed), *failed.errorMessage);
    EXPECT_EQ(downloads::downloadButtonLabels(std::nullopt).longLabel, u"Baixar");
}

// Opens the real downloads screen; records where "Assistir" goes.
class OfflineDestinations : public shell::ShellDestinations {
public:
    QStringList opened;
    QCoro::Task<> openDownloads(QQuickItem* from, AppController& controller) override
    {
        auto opening = m_real.openDownloads(from, controller);
        co_await std::move(opening);
    }
    QCoro::Task<> openOfflinePlayer(QQuickItem*, AppController&, ChannelItem item, QString path) override
    {
        opened.append(item.name + u':' + path);
        co_return;
    }

private:
    AppShellDestinations m_real;
};

// A state object over a database holding the given records, and an empty first
// route on the navigator, inside the key boundary with the notice area.
class DownloadsFixture {
public:
    explicit DownloadsFixture(const QList<OfflineDownload>& records)
    {
        {
            SideDatabase side(state.databaseFolder());
            for (const OfflineDownload& download : records)
                runTask(side.offline().save(download));
        }
        controller = state.start();
        destinations = std::make_shared<OfflineDestinations>();
        shell::setDestinations(&ui.engine(), destinations);
        ui.engine().rootContext()->setContextProperty(QStringLiteral("appController"), controller.get());
        ui.load(R"(
RemoteControlBoundary {
    navigator: nav
    AppNavigator {
        id: nav
        objectName: "nav"
        anchors.fill: parent
        initialRoute: Component { Route { objectName: "home"; FocusScope { objectName: "homeFocus"; focus: true } } }
    }
    NoticeArea { objectName: "notices"; anchors.fill: parent }
}
)");
        settle();
    }
    ~DownloadsFixture()
    {
        m_ui.reset();
        state.stop(controller);
    }

    void open()
    {
        orvik::detach(destinations->openDownloads(ui.find(QStringLiteral("home")), *controller), {});
        settle();
    }
    void settle()
    {
        ui.settle();
        ui.frames().pumpFrame();
        ui.settle();
    }
    bool waitFor(const std::function<bool()>& done)
    {
        const bool ok = waitUntil([&] {
            ui.settle();
            return done();
        });
        settle();
        return ok;
    }
    // A named item of the top route.
    QQuickItem* find(const QString& name) const
    {
        auto* nav = ui.find<ui::AppNavigator>(QStringLiteral("nav"));
        return nav && nav->topItem() ? UiHarness::findItem(nav->topItem(), name) : nullptr;
    }
    QQuickItem* card(const OfflineDownload& download) const { return find(QStringLiteral("download-") + download.downloadKey); }
    int depth() const { return ui.find<ui::AppNavigator>(QStringLiteral("nav"))->depth(); }
    bool focusIsIn(QQuickItem* item) const
    {
        for (QQuickItem* at = ui.focused(); at; at = at->parentItem())
            if (at == item)
                return true;
        return false;
    }
    // Presses back past the page's grace time.
    void back()
    {
        ui.tap(Qt::Key_Escape);
        ui.clock().advance(300);
        settle();
    }

private:
    std::unique_ptr<UiHarness> m_ui = std::make_unique<UiHarness>();

public:
    StateHarness state;
    std::unique_ptr<AppController> controller;
    std::shared_ptr<OfflineDestinations> destinations;
    UiHarness& ui = *m_ui;
};

} // namespace

TEST(DownloadsPage, CardsByKeysPlayAndDelete)
{
    StateHarness files;
    const QString copy = QDir(files.folder()).filePath(QStringLiteral("filme.mp4"));
    QFile file(copy);
    file.open(QIODevice::WriteOnly);
    file.write("copy");
    file.close();
    OfflineDownload done = record(QStringLiteral("Pronto"), OfflineDownloadStatus::completed, 4, 4, 10s);
    done.filePath = copy;
    const OfflineDownload paused = record(QStringLiteral("Parado"), OfflineDownloadStatus::paused, 0, 1000, 20s,
                                          ContentKind::series);
    DownloadsFixture f({paused, done});
    f.open();
    ASSERT_EQ(f.depth(), 2);
    ASSERT_TRUE(f.waitFor([&] { return f.card(done) && f.card(paused); }));
    EXPECT_LT(f.card(done)->y(), f.card(paused)->y()) << "most recently changed first";
    EXPECT_EQ(f.ui.focusedName(), "downloadAction");
    EXPECT_TRUE(f.focusIsIn(f.card(done)));
    EXPECT_EQ(f.ui.focused()->property("text").toString(), u"Assistir");
    EXPECT_EQ(UiHarness::findItem(f.card(paused), QStringLiteral("downloadStatus"))->property("text").toString(),
              u"Pausado · 0 KB baixados");

    // "Assistir" opens the player on the copy.
    f.ui.tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return !f.destinations->opened.isEmpty(); }));
    EXPECT_EQ(f.destinations->opened, QStringList{QStringLiteral("Pronto:") + copy});

    // Delete, then leave the dialog by back: nothing goes.
    f.ui.tap(Qt::Key_Right);
    EXPECT_EQ(f.ui.focusedName(), "downloadDelete");
    f.ui.tap(Qt::Key_Return);
    f.settle();
    ASSERT_EQ(f.depth(), 3);
    EXPECT_EQ(f.ui.focusedName(), "deleteDownloadCancel");
    EXPECT_EQ(f.find(QStringLiteral("deleteDownloadText"))->property("text").toString(),
              u"“Pronto” será removido deste aparelho.");
    f.back();
    ASSERT_EQ(f.depth(), 2);
    EXPECT_TRUE(f.controller->offlineDownloadFor(done.item));
    EXPECT_TRUE(QFile::exists(copy));

    // "Excluir" removes the record; the screen stays.
    QQuickItem* remove = UiHarness::findItem(f.card(paused), QStringLiteral("downloadDelete"));
    remove->forceActiveFocus();
    f.ui.tap(Qt::Key_Return);
    f.settle();
    ASSERT_EQ(f.depth(), 3);
    f.ui.tap(Qt::Key_Right);
    EXPECT_EQ(f.ui.focusedName(), "deleteDownloadConfirm");
    f.ui.tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return !f.controller->offlineDownloadFor(paused.item); }));
    EXPECT_EQ(f.depth(), 2);
    EXPECT_TRUE(f.waitFor([&] { return !f.card(paused); })) << "its card goes";
    EXPECT_TRUE(f.card(done));
}

TEST(DownloadsPage, EmptyListFocusesBack)
{
    DownloadsFixture f({});
    f.open();
    ASSERT_EQ(f.depth(), 2);
    EXPECT_TRUE(f.find(QStringLiteral("downloadsEmpty"))->isVisible());
    EXPECT_EQ(f.ui.focusedName(), "downloadsBack");
    f.ui.tap(Qt::Key_Return);
    f.ui.clock().advance(300);
    f.settle();
    EXPECT_EQ(f.depth(), 1);
}

TEST(DownloadActionButton, FollowsTheItemsDownload)
{
    const OfflineDownload running = record(QStringLiteral("Baixando"), OfflineDownloadStatus::downloading, 125, 1000, 0s);
    OfflineDownload done = record(QStringLiteral("Pronto"), OfflineDownloadStatus::completed, 4, 4, 0s);
    StateHarness files;
    done.filePath = QDir(files.folder()).filePath(QStringLiteral("pronto.mp4"));
    QFile copy(done.filePath);
    copy.open(QIODevice::WriteOnly);
    copy.close();
    DownloadsFixture f({running, done});
    // The running one comes back paused, as after any exit.
    ChannelItem fresh = movie(QStringLiteral("manual:1"), QStringLiteral("novo"), QStringLiteral("Novo"));
    ChannelItem live = fresh;
    live.kind = ContentKind::live;
    UiHarness buttons;
    buttons.engine().rootContext()->setContextProperty(QStringLiteral("appController"), f.controller.get());
    for (const auto& [name, json] : {std::pair{"freshJson", downloads::DownloadButtonModel::jsonOf(fresh)},
                                     std::pair{"pausedJson", downloads::DownloadButtonModel::jsonOf(running.item)},
                                     std::pair{"doneJson", downloads::DownloadButtonModel::jsonOf(done.item)},
                                     std::pair{"liveJson", downloads::DownloadButtonModel::jsonOf(live)}})
        buttons.engine().rootContext()->setContextProperty(QString::fromLatin1(name), json);
    ASSERT_TRUE(buttons.load(R"(
Column {
    DownloadActionButton { objectName: "fresh"; controller: appController; itemJson: freshJson }
    DownloadActionButton { objectName: "paused"; controller: appController; itemJson: pausedJson; compact: true }
    DownloadActionButton { objectName: "done"; controller: appController; itemJson: doneJson }
    DownloadActionButton { objectName: "live"; controller: appController; itemJson: liveJson }
}
)"));
    const auto button = [&](const char* name) {
        return UiHarness::findItem(buttons.find(QString::fromLatin1(name)), QStringLiteral("downloadButton"));
    };
    EXPECT_EQ(button("fresh")->property("text").toString(), u"Baixar");
    EXPECT_EQ(button("paused")->property("text").toString(), u"Continuar");
    EXPECT_EQ(button("paused")->property("tooltip").toString(), u"Continuar download");
    EXPECT_EQ(button("done")->property("text").toString(), u"Baixado");
    EXPECT_FALSE(button("done")->isEnabled());
    EXPECT_FALSE(buttons.find(QStringLiteral("live"))->isVisible());
    EXPECT_EQ(buttons.find(QStringLiteral("live"))->implicitWidth(), 0);

    // Pressing "Baixar" starts the download and the label follows its record.
    QMetaObject::invokeMethod(button("fresh"), "activate");
    ASSERT_TRUE(waitUntil([&] {
        buttons.settle();
        return f.controller->offlineDownloadFor(fresh).has_value();
    }));
    ASSERT_TRUE(waitUntil([&] {
        buttons.settle();
        return button("fresh")->property("text").toString() == u"Tentar novamente";
    })) << "the idle downloader ends every copy at once";
}

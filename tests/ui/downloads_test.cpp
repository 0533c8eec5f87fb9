/*
 * Checks offline downloads at three levels: the pure text functions, the downloads screen driven
 * by keys, and the download button on its own. The screen tests go through DownloadsFixture, which
 * stores records first, starts a controller over them, loads a small navigator scene and opens the
 * real screen through OfflineDestinations. User actions then travel from key press to controller
 * to stored record, and the tests read the result back from both the QML items and the controller.
 * Much of this is asynchronous, so results are waited for before they are checked, and the scene
 * has to go before its controller stops.
 */
#include "ui_harness.h"

#include "core/app_shell_destinations.h"
#include "core/ui/app_navigator.h"
#include "core/ui/app_notice.h"
#include "data/models/item_keys.h"
#include "features/downloads/download_action_button.h"
#include "features/downloads/download_texts.h"
#include "core/ui/shell_destinations.h"
#include "services/subtitles/external_subtitle_service.h"
#include "state/async_helpers.h"
#include "state/state_harness.h"
#include "support/temp_database.h"

#include <QFile>
#include <QPointer>
#include <QQmlContext>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// Builds a download whose updatedAt lies `age` in the past while createdAt stays at the present,
// so tests can fix the screen's order, which follows the last change. A total of -1 stands for an
// unknown size. The name also serves as the item's id, so two records in one test need different
// names.
OfflineDownload record(const QString& name, OfflineDownloadStatus status, qint64 received, qint64 total,
                       std::chrono::seconds age, ContentKind kind = ContentKind::movies)
{
    OfflineDownload download;
    download.item = movie(QStringLiteral("manual:1"), name, name);
    download.item.kind = kind;
    // The key is taken once the kind is set, so that it belongs to the item exactly as it is saved
    // and looked up later.
    download.downloadKey = itemKey(download.item);
    download.status = status;
    download.bytesReceived = received;
    download.totalBytes = total;
    download.createdAt = Instant::now();
    download.updatedAt = Instant::now().plusSeconds(-age.count());
    return download;
}

// Pure functions, so no window or controller is needed; each row pins a rounding edge or a status.
TEST(DownloadTexts, SizesStatusesAndLabels)
{
    // The unit is chosen from the raw byte count before rounding: 1048575 is one byte short of a
    // megabyte, so it stays in KB and rounds up to "1024 KB", while 1048576 becomes "1.0 MB". The
    // same happens one byte below a gigabyte. KB shows no decimals, MB one and GB two.
    const struct {
        qint64 bytes;
        const char* text;
    } sizes[] = {{0, "0 KB"}, {512000, "500 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"},
                 {734003200, "700.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"}, {1610612736, "1.50 GB"}};
    for (const auto& size : sizes)
        EXPECT_EQ(downloads::sizeText(size.bytes), QString::fromUtf8(size.text)) << size.bytes;

    using S = OfflineDownloadStatus;
    // Percentages round half up: 125 of 1000 is 12.5% and reads 13%, 5 of 1000 is 0.5% and reads
    // 1%. With an unknown total there is no percentage, so the status falls back to the bytes
    // received and the button to plain "Pausar". A finished copy is the one state here whose
    // button is disabled.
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
    // A stored error message replaces the general sentence that row "f", which has none, falls
    // back to.
    OfflineDownload failed = record("h", S::failed, 0, -1, 0s);
    failed.errorMessage = QStringLiteral("O servidor recusou o download (código 403).");
    EXPECT_EQ(downloads::statusText(failed), *failed.errorMessage);
    // No record at all means the item was never downloaded, so the button offers to start.
    EXPECT_EQ(downloads::downloadButtonLabels(std::nullopt).longLabel, u"Baixar");
}

// Opens the real downloads screen; records where "Assistir" goes.
class OfflineDestinations : public shell::ShellDestinations {
public:
    QStringList opened;
    QCoro::Task<> openDownloads(QQuickItem* from, AppController& controller) override
    {
        // The call is passed on so that the real page is pushed on the navigator; only the player
        // is replaced below.
        auto opening = m_real.openDownloads(from, controller);
        co_await std::move(opening);
    }
    // Records "name:path" and finishes without opening anything, so a test can check which file
    // would be played and stay on the downloads screen.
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
    // `downloader`: the copies' downloader, an idle one when none is given.
    explicit DownloadsFixture(const QList<OfflineDownload>& records,
                              std::unique_ptr<OfflineMediaDownloader> downloader = nullptr)
    {
        {
            // The inner block closes this side connection before the controller starts, so the
            // records are already in place when start-up reads them.
            SideDatabase side(state.databaseFolder());
            for (const OfflineDownload& download : records)
                runTask(side.offline().save(download));
        }
        // From here the order matters: the controller must exist before it is put in the QML
        // context, and both it and the destinations must be set before the scene loads and pages
        // can use them.
        controller = state.start(state.options(), services(std::move(downloader)));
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
    // The scene goes first because its items hold the controller through the appController context
    // property; stopping the controller earlier would leave them bound to a dead object. `ui`
    // refers to the harness destroyed here, so it must not be used after this point.
    ~DownloadsFixture()
    {
        m_ui.reset();
        state.stop(controller);
    }

    // Starts from the harness's default services, swaps in the given downloader if there is one,
    // and points external subtitles at a folder inside the test's own state folder, so attached
    // files stay there and are found again after restart().
    AppServices services(std::unique_ptr<OfflineMediaDownloader> downloader = nullptr)
    {
        AppServices made = state.services();
        if (downloader)
            made.offlineMediaDownloader = std::move(downloader);
        const QString subtitles = QDir(state.folder()).filePath(QStringLiteral("external_subtitles"));
        made.externalSubtitleService = std::make_unique<ExternalSubtitleService>(ExternalSubtitleService::ClientMaker{},
                                                                                 [subtitles] { return subtitles; });
        return made;
    }
    // The next run of the program over the same files.
    void restart()
    {
        // The old controller is stopped before the new one opens the same files. The new run gets
        // the default downloader, even if the fixture was built with another. Call this before
        // open(), because pages already built would still belong to the old controller.
        state.stop(controller);
        controller = state.start(state.options(), services());
        ui.engine().rootContext()->setContextProperty(QStringLiteral("appController"), controller.get());
    }

    // Starts the real opening coroutine without awaiting it, then waits until a second route is on
    // the navigator. A timeout is not reported here, so tests check depth() themselves.
    void open()
    {
        orvik::detach(destinations->openDownloads(ui.find(QStringLiteral("home")), *controller), {});
        // The page opens once the downloads are read.
        waitFor([&] { return depth() > 1; });
    }
    // Running a frame can set off further work, such as layout or focus changes, so pending work
    // is drained both before and after it.
    void settle()
    {
        ui.settle();
        ui.frames().pumpFrame();
        ui.settle();
    }
    // Waits through the window's one waiting helper, then lets one frame run.
    bool waitFor(const std::function<bool()>& done)
    {
        // The result is taken before the extra settling, so it tells whether the condition was
        // met, not whether it still holds afterwards.
        const bool ok = ui.waitFor(done);
        settle();
        return ok;
    }
    // A named item of the top route.
    QQuickItem* find(const QString& name) const
    {
        // Searching from the top route keeps out items of the same name on covered pages; with a
        // dialog open, this finds the dialog's items and not the cards below. Returns null when
        // there is no navigator or no route.
        auto* nav = ui.find<ui::AppNavigator>(QStringLiteral("nav"));
        return nav && nav->topItem() ? UiHarness::findItem(nav->topItem(), name) : nullptr;
    }
    // Waits for the named item of the top route to be built and shown.
    QQuickItem* waitForItem(const QString& name)
    {
        // The item is looked up again after settling, because the frame may have replaced the one
        // first found. Returns null on timeout.
        QQuickItem* item = ui.waitForItem([&] { return find(name); });
        settle();
        return item ? find(name) : nullptr;
    }
    QQuickItem* card(const OfflineDownload& download) const { return find(QStringLiteral("download-") + download.downloadKey); }
    int depth() const
    {
        auto* nav = ui.find<ui::AppNavigator>(QStringLiteral("nav"));
        return nav ? nav->depth() : 0;
    }
    // Walks up the visual parents from the focused item, so it holds for the item itself and for
    // anything inside it, such as a card's buttons. False when nothing has focus.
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
    // Declared before `ui`, which is bound to it: members are initialised in the order they are
    // declared, so moving this below would bind the reference to a harness that does not exist
    // yet.
    std::unique_ptr<UiHarness> m_ui = std::make_unique<UiHarness>();

public:
    StateHarness state;
    std::unique_ptr<AppController> controller;
    std::shared_ptr<OfflineDestinations> destinations;
    UiHarness& ui = *m_ui;
};

} // namespace

// Walks the screen as a remote control would: the order of the cards, the first focus, playing a
// finished copy, then cancelling one deletion and confirming another.
TEST(DownloadsPage, CardsByKeysPlayAndDelete)
{
    // A separate harness supplies the folder for the copy. It is declared before the fixture, so
    // the file outlives the screen that refers to it.
    StateHarness files;
    const QString copy = QDir(files.folder()).filePath(QStringLiteral("filme.mp4"));
    QFile file(copy);
    file.open(QIODevice::WriteOnly);
    // Four bytes, matching the received and total sizes in the record below.
    file.write("copy");
    file.close();
    OfflineDownload done = record(QStringLiteral("Pronto"), OfflineDownloadStatus::completed, 4, 4, 10s);
    done.filePath = copy;
    const OfflineDownload paused = record(QStringLiteral("Parado"), OfflineDownloadStatus::paused, 0, 1000, 20s,
                                          ContentKind::series);
    // The older record is saved first, so the order checked below has to come from the time of
    // change (10 s against 20 s ago) and not from the order of saving.
    DownloadsFixture f({paused, done});
    f.open();
    ASSERT_EQ(f.depth(), 2);
    ASSERT_TRUE(f.waitFor([&] { return f.card(done) && f.card(paused); }));
    EXPECT_LT(f.card(done)->y(), f.card(paused)->y()) << "most recently changed first";
    // Focus starts on the first card's main action, which is why Return works below without any
    // navigation.
    EXPECT_EQ(f.ui.focusedName(), "downloadAction");
    EXPECT_TRUE(f.focusIsIn(f.card(done)));
    EXPECT_EQ(f.ui.focused()->property("text").toString(), u"Assistir");
    EXPECT_EQ(UiHarness::findItem(f.card(paused), QStringLiteral("downloadStatus"))->property("text").toString(),
              u"Pausado · 0 KB baixados");

    // "Assistir" opens the player on the copy.
    f.ui.tap(Qt::Key_Return);
    // The player is opened asynchronously, so the recorded entry has to be waited for.
    ASSERT_TRUE(f.waitFor([&] { return !f.destinations->opened.isEmpty(); }));
    EXPECT_EQ(f.destinations->opened, QStringList{QStringLiteral("Pronto:") + copy});

    // Delete, then leave the dialog by back: nothing goes.
    f.ui.tap(Qt::Key_Right);
    EXPECT_EQ(f.ui.focusedName(), "downloadDelete");
    f.ui.tap(Qt::Key_Return);
    f.settle();
    // The dialog is a route of its own: home, downloads, dialog. Its focus starts on cancel, so a
    // second press of OK by mistake deletes nothing.
    ASSERT_EQ(f.depth(), 3);
    EXPECT_EQ(f.ui.focusedName(), "deleteDownloadCancel");
    EXPECT_EQ(f.find(QStringLiteral("deleteDownloadText"))->property("text").toString(),
              u"“Pronto” será removido deste aparelho.");
    f.back();
    ASSERT_EQ(f.depth(), 2);
    // Leaving by back has to keep both halves of the download: the stored record and the file on
    // disk.
    EXPECT_TRUE(f.controller->offlineDownloadFor(done.item));
    EXPECT_TRUE(QFile::exists(copy));

    // "Excluir" removes the record; the screen stays.
    QQuickItem* remove = UiHarness::findItem(f.card(paused), QStringLiteral("downloadDelete"));
    // Focus is put straight on the other card's delete button, to keep this step independent of
    // how keys move between cards.
    remove->forceActiveFocus();
    f.ui.tap(Qt::Key_Return);
    f.settle();
    ASSERT_EQ(f.depth(), 3);
    // Focus starts on cancel, so one step to the right is needed to reach the confirming button.
    f.ui.tap(Qt::Key_Right);
    EXPECT_EQ(f.ui.focusedName(), "deleteDownloadConfirm");
    f.ui.tap(Qt::Key_Return);
    // The record goes first and the card follows once the screen has read the change, so the two
    // are waited for separately.
    ASSERT_TRUE(f.waitFor([&] { return !f.controller->offlineDownloadFor(paused.item); }));
    EXPECT_EQ(f.depth(), 2);
    EXPECT_TRUE(f.waitFor([&] { return !f.card(paused); })) << "its card goes";
    EXPECT_TRUE(f.card(done));
}

// With no cards to take the focus it has to land on the back button, or a remote control would
// have nothing to press.
TEST(DownloadsPage, EmptyListFocusesBack)
{
    DownloadsFixture f({});
    f.open();
    ASSERT_EQ(f.depth(), 2);
    EXPECT_TRUE(f.waitForItem(QStringLiteral("downloadsEmpty")));
    EXPECT_EQ(f.ui.focusedName(), "downloadsBack");
    f.ui.tap(Qt::Key_Return);
    // This leaves through the focused button and not through back(), so the clock has to be moved
    // on here as well.
    f.ui.clock().advance(300);
    f.settle();
    EXPECT_EQ(f.depth(), 1);
}

namespace {

// The labels of a card's badges, in order.
QStringList badgesOf(QQuickItem* card)
{
    // A missing row and a hidden one both give an empty list, so "no badges" reads the same either
    // way. Children without a label are skipped.
    QStringList labels;
    QQuickItem* row = UiHarness::findItem(card, QStringLiteral("downloadBadges"));
    if (!row || !row->isVisible())
        return labels;
    for (QQuickItem* badge : row->childItems())
        if (QQuickItem* label = UiHarness::findItem(badge, QStringLiteral("downloadBadgeLabel")))
            labels.append(label->property("text").toString());
    return labels;
}

// Null when the bar is missing or hidden, so a test can treat both as "no bar".
QQuickItem* barOf(QQuickItem* card)
{
    QQuickItem* bar = UiHarness::findItem(card, QStringLiteral("downloadProgress"));
    return bar && bar->isVisible() ? bar : nullptr;
}

} // namespace

// The cards read what the item carries from the track caches, which the start-up
// fills for every download without being asked.
TEST(DownloadsPage, BadgesAndBarsAfterARestart)
{
    // Ages rise from 10 s to 40 s so the order is fixed, and the sizes cover a known total (500 of
    // 1000) and unknown ones (-1).
    const OfflineDownload dual = record(QStringLiteral("Dublado"), OfflineDownloadStatus::paused, 500, 1000, 10s);
    const OfflineDownload attached = record(QStringLiteral("Com legenda"), OfflineDownloadStatus::paused, 500, -1, 20s);
    const OfflineDownload subtitled = record(QStringLiteral("Legendado"), OfflineDownloadStatus::failed, 0, -1, 30s);
    const OfflineDownload plain = record(QStringLiteral("Simples"), OfflineDownloadStatus::queued, 0, -1, 40s);
    DownloadsFixture f({dual, attached, subtitled, plain});
    // The numbers are audio tracks, then subtitle tracks. Two audio tracks earn "Dual áudio"; a
    // single one earns nothing.
    runTask(f.controller->rememberMediaTrackCapabilities(dual.item, 2, 1));
    runTask(f.controller->rememberMediaTrackCapabilities(attached.item, 1, 1));
    // This item also has a subtitle track of its own, yet only the external badge is expected
    // below: an attached file takes the place of "Legendas".
    runTask(f.controller->attachExternalSubtitleBytes(
        attached.item, QByteArray("1\n00:00:01,000 --> 00:00:02,000\nOi\n"), QStringLiteral("pt.srt")));
    // An unknown audio count must not hide what is known about the subtitles.
    runTask(f.controller->rememberMediaTrackCapabilities(subtitled.item, std::nullopt, 2));
    // Without a new run the badges could come from what the calls above left in memory; now they
    // have to come from storage.
    f.restart();
    f.open();
    // Cards can appear before their badges are filled in, so the wait also covers the badges of
    // one card.
    ASSERT_TRUE(f.waitFor([&] { return f.card(dual) && !badgesOf(f.card(attached)).isEmpty(); }));
    EXPECT_EQ(badgesOf(f.card(dual)), (QStringList{"Dual áudio", "Legendas"}));
    EXPECT_EQ(badgesOf(f.card(attached)), QStringList{"Legenda externa offline"});
    EXPECT_EQ(badgesOf(f.card(subtitled)), QStringList{"Legendas"});
    EXPECT_EQ(badgesOf(f.card(plain)), QStringList{});

    // A paused copy shows its share when its size is known and no bar otherwise; a
    // running one of unknown size runs its bar.
    ASSERT_TRUE(barOf(f.card(dual)));
    EXPECT_DOUBLE_EQ(barOf(f.card(dual))->property("fraction").toDouble(), 0.5);
    EXPECT_FALSE(barOf(f.card(attached)));
    EXPECT_FALSE(barOf(f.card(subtitled)));
}

// Two copies running report progress in turns: the cards stay where they are and
// the focus with the card it is on, so OK pauses the copy the user chose.
TEST(DownloadsPage, RunningCopiesKeepTheirCardsAndTheFocus)
{
    auto owned = std::make_unique<ScriptedDownloader>();
    // Ownership moves into the controller's services, and this plain pointer stays valid only
    // while that controller runs, so this test must not call restart().
    ScriptedDownloader* downloader = owned.get();
    DownloadsFixture f({}, std::move(owned));
    const ChannelItem film = movie(QStringLiteral("manual:1"), QStringLiteral("filme"), QStringLiteral("Filme"));
    const ChannelItem episode = movie(QStringLiteral("manual:1"), QStringLiteral("ep"), QStringLiteral("Episódio"));
    runTask(f.controller->startOfflineDownload(film));
    runTask(f.controller->startOfflineDownload(episode));
    // Both copies must have reached the downloader, or last() below would have no call to report
    // progress on.
    ASSERT_TRUE(waitUntil([&] { return downloader->calls.size() == 2; }));
    const QString filmKey = itemKey(film);
    const QString episodeKey = itemKey(episode);
    f.open();
    const auto cardOf = [&](const QString& key) { return f.find(QStringLiteral("download-") + key); };
    ASSERT_TRUE(f.waitFor([&] { return cardOf(filmKey) && cardOf(episodeKey); }));
    // QPointer turns null when its item is destroyed, so comparing it later with a fresh lookup
    // shows whether the card was kept or rebuilt.
    QPointer<QQuickItem> filmCard = cardOf(filmKey);
    QPointer<QQuickItem> episodeCard = cardOf(episodeKey);
    EXPECT_LT(episodeCard->y(), filmCard->y()) << "the last started first";
    EXPECT_TRUE(f.focusIsIn(episodeCard));
    // Focus began on the first card, the episode, so one step down reaches the film, which is the
    // copy to be paused later.
    f.ui.tap(Qt::Key_Down);
    f.settle();
    ASSERT_TRUE(f.focusIsIn(filmCard));

    for (int step = 1; step <= 4; ++step) {
        // Film and episode report in turn, ending at 400 and 200 bytes of 1000. That gives the
        // film 40%, and its 400 bytes round down to "0 KB".
        downloader->last(filmKey)->onProgress(step * 100, 1000);
        downloader->last(episodeKey)->onProgress(step * 50, 1000);
        f.settle();
    }
    EXPECT_EQ(cardOf(filmKey), filmCard) << "changed in place, not rebuilt";
    EXPECT_LT(episodeCard->y(), filmCard->y());
    EXPECT_TRUE(f.focusIsIn(filmCard));
    EXPECT_EQ(UiHarness::findItem(filmCard, QStringLiteral("downloadStatus"))->property("text").toString(),
              u"Baixando… 40% · 0 KB");

    // OK pauses the focused copy; its run ended, so it comes first, still focused.
    EXPECT_EQ(f.ui.focused()->property("text").toString(), u"Pausar");
    f.ui.tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return f.controller->offlineDownloadFor(film)->status == OfflineDownloadStatus::paused; }));
    // The other copy must go on running: had the focus slipped to it, OK would have paused the
    // wrong one.
    EXPECT_EQ(f.controller->offlineDownloadFor(episode)->status, OfflineDownloadStatus::downloading);
    ASSERT_TRUE(f.waitFor([&] { return filmCard->y() < episodeCard->y(); }));
    // The move to the top reuses the same item, which is what lets the focus travel with the card.
    EXPECT_EQ(cardOf(filmKey), filmCard);
    EXPECT_TRUE(f.focusIsIn(filmCard));
    EXPECT_EQ(f.ui.focused()->property("text").toString(), u"Continuar");

    // "Continuar" starts a new copy of the same item.
    f.ui.tap(Qt::Key_Return);
    // Two calls came from starting the copies, so a third shows that resuming asked the downloader
    // again; the key shows for which item.
    ASSERT_TRUE(f.waitFor([&] { return downloader->calls.size() == 3; }));
    EXPECT_EQ(downloader->calls.last()->key, filmKey);
    ASSERT_TRUE(f.waitFor([&] { return f.ui.focused()->property("text").toString() == u"Pausar"; }));
    EXPECT_TRUE(f.focusIsIn(filmCard));
}

// Shows the button in each state side by side, in both sizes, then presses it to follow a download
// that fails and one that cannot be stored.
TEST(DownloadActionButton, FollowsTheItemsDownload)
{
    const OfflineDownload running = record(QStringLiteral("Baixando"), OfflineDownloadStatus::downloading, 125, 1000, 0s);
    OfflineDownload done = record(QStringLiteral("Pronto"), OfflineDownloadStatus::completed, 4, 4, 0s);
    StateHarness files;
    done.filePath = QDir(files.folder()).filePath(QStringLiteral("pronto.mp4"));
    // An empty file is enough: the button is expected to show a finished copy although the record
    // says four bytes.
    QFile copy(done.filePath);
    copy.open(QIODevice::WriteOnly);
    copy.close();
    DownloadsFixture f({running, done});
    // The running one comes back paused, as after any exit.
    ChannelItem fresh = movie(QStringLiteral("manual:1"), QStringLiteral("novo"), QStringLiteral("Novo"));
    ChannelItem refused = movie(QStringLiteral("manual:1"), QStringLiteral("cheio"), QStringLiteral("Disco cheio"));
    ChannelItem retry = movie(QStringLiteral("manual:1"), QStringLiteral("episodio"), QStringLiteral("Episódio"));
    // Differs from `fresh` in its kind alone, so the hidden button below can only be due to that.
    ChannelItem live = fresh;
    live.kind = ContentKind::live;
    // A second window with an engine of its own, so it needs the controller set again and its own
    // notice area. Declared after the fixture, it is destroyed first, while the controller its
    // buttons use still exists.
    UiHarness buttons;
    buttons.engine().rootContext()->setContextProperty(QStringLiteral("appController"), f.controller.get());
    for (const auto& [name, json] : {std::pair{"freshJson", downloads::DownloadActionButtonModel::jsonOf(fresh)},
                                     std::pair{"refusedJson", downloads::DownloadActionButtonModel::jsonOf(refused)},
                                     std::pair{"pausedJson", downloads::DownloadActionButtonModel::jsonOf(running.item)},
                                     std::pair{"doneJson", downloads::DownloadActionButtonModel::jsonOf(done.item)},
                                     std::pair{"retryJson", downloads::DownloadActionButtonModel::jsonOf(retry)},
                                     std::pair{"liveJson", downloads::DownloadActionButtonModel::jsonOf(live)}})
        buttons.engine().rootContext()->setContextProperty(QString::fromLatin1(name), json);
    ASSERT_TRUE(buttons.load(R"(
Item {
    Column {
        DownloadActionButton { objectName: "fresh"; controller: appController; itemJson: freshJson }
        DownloadActionButton { objectName: "refused"; controller: appController; itemJson: refusedJson }
        DownloadActionButton { objectName: "paused"; controller: appController; itemJson: pausedJson; compact: true }
        DownloadActionButton { objectName: "done"; controller: appController; itemJson: doneJson; compact: true }
        DownloadActionButton { objectName: "retry"; controller: appController; itemJson: retryJson; compact: true }
        DownloadActionButton { objectName: "live"; controller: appController; itemJson: liveJson }
    }
    NoticeArea { anchors.fill: parent }
}
)"));
    const auto slot = [&](const char* name) { return buttons.find(QString::fromLatin1(name)); };
    const auto button = [&](const char* name) {
        return UiHarness::findItem(slot(name), QStringLiteral("downloadButton"));
    };
    // Compact buttons are named after their item's key, while full-size ones share the fixed name
    // "downloadButton", hence two lookups.
    const auto compact = [&](const char* name, const ChannelItem& item) {
        return UiHarness::findItem(slot(name), QStringLiteral("download-") + item.stableKey);
    };
    // Full size: outlined, beside the filled play button.
    EXPECT_EQ(button("fresh")->property("text").toString(), u"Baixar");
    EXPECT_EQ(button("fresh")->property("kind").toString(), u"outlined");
    // Compact: tonal, its label whole whatever it says, the long one as the tooltip;
    // a finished copy in the accent green.
    QQuickItem* paused = compact("paused", running.item);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->property("kind").toString(), u"tonal");
    EXPECT_EQ(paused->property("text").toString(), u"Continuar");
    EXPECT_EQ(paused->property("tooltip").toString(), u"Continuar download");
    QQuickItem* finished = compact("done", done.item);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->property("text").toString(), u"Baixado");
    EXPECT_FALSE(finished->isEnabled());
    EXPECT_EQ(finished->property("accent").value<QColor>(), QColor(QStringLiteral("#46D889")));
    // A failed copy's label is the longest word of them.
    QQuickItem* retrying = compact("retry", retry);
    ASSERT_TRUE(retrying);
    // Nothing is stored for this item yet, so this press starts a download. The idle downloader
    // ends it at once, which leaves the failed state and its long label.
    QMetaObject::invokeMethod(retrying, "activate");
    ASSERT_TRUE(buttons.waitFor([&] { return retrying->property("text").toString() == u"Tentar de novo"; }));
    // Each label must fit uncut and end at least 16 pixels before the button's right edge: in a
    // button of the minimum width, 146, it may reach 130 at most.
    for (QQuickItem* each : {paused, finished, retrying}) {
        EXPECT_GE(each->width(), 146);
        QQuickItem* label = UiHarness::findItem(each, QStringLiteral("buttonText"));
        EXPECT_FALSE(label->property("truncated").toBool()) << each->property("text").toString().toStdString();
        EXPECT_LE(label->x() + label->width(), each->width() - 16);
    }
    // Live channels cannot be downloaded, so the button is hidden and also gives up its width,
    // leaving no gap in a row.
    EXPECT_FALSE(slot("live")->isVisible());
    EXPECT_EQ(slot("live")->implicitWidth(), 0);

    // Pressing "Baixar" starts the download and the label follows its record.
    QMetaObject::invokeMethod(button("fresh"), "activate");
    // The record comes first and the label follows it. The text is the long form of the "Tentar de
    // novo" shown by the compact button.
    ASSERT_TRUE(buttons.waitFor([&] { return f.controller->offlineDownloadFor(fresh).has_value(); }));
    ASSERT_TRUE(buttons.waitFor([&] { return button("fresh")->property("text").toString() == u"Tentar novamente"; }))
        << "the idle downloader ends every copy at once";

    // A record that cannot be stored (a full disk) is no sentence of ours: the button
    // says that the download did not start.
    writeRawSql(QDir(f.state.databaseFolder()).filePath(QStringLiteral("orvik-free.db")),
                QStringLiteral("CREATE TRIGGER full_disk BEFORE INSERT ON offline_downloads "
                               "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));
    QMetaObject::invokeMethod(button("refused"), "activate");
    ASSERT_TRUE(buttons.waitFor([&] {
        // Notices belong to an engine, so the one looked up is that of the buttons' window. Its
        // host may not be registered yet, hence the null check. The text must be the button's own
        // sentence and not the database's error.
        return ui::AppNotice::forEngine(&buttons.engine())->host() &&
               ui::AppNotice::forEngine(&buttons.engine())->host()->message() == downloads::DownloadActionButtonModel::startFailedMessage;
    }));
}

/*
 * Drives the free pairing dialog end to end: a control server on loopback hands out a code, the
 * dialog polls it, imports the payload it gets and acknowledges it. Each test builds a
 * PairingFixture, whose constructor already opens the dialog and so starts the first creation. A
 * test then steers by changing server routes or `payload`, moves polling on with the harness
 * clock, and waits for a named stage before it reads texts, focus or request counts. Request
 * counts are part of what is checked, since a poll or an acknowledgement too many would otherwise
 * go unseen.
 */
#include "ui_harness.h"

#include "core/app_shell_destinations.h"
#include "core/ui/app_navigator.h"
#include "core/ui/app_notice.h"
#include "features/sources/free_pairing_dialog.h"
#include "state/state_harness.h"
#include "support/fake_xtream_panel.h"
#include "support/loopback_http_server.h"
#include "state/async_helpers.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// The `p-1` here and in the acknowledgement path has to match the `pairing_id` in sessionJson(),
// because the dialog's requests are counted under these exact paths.
const QString kPairingPath = QStringLiteral("/api/free/pairings/p-1");
const QString kAckPath = QStringLiteral("/api/free/pairings/p-1/ack");
const QByteArray kLogin = R"({"user_info":{"auth":1,"status":"Active"}})";

// The default expiry lies far ahead so that a code stays valid through a test; the expiry test
// passes a date in the past instead.
QByteArray sessionJson(const QByteArray& expiresAt = "2099-01-01T00:00:00Z")
{
    return R"({"pairing_id":"p-1","code":"K7Q2ZP","poll_token":"tok","expires_at":")" + expiresAt
           + R"(","portal_url":"https://portal.example/enviar"})";
}

// The pairing dialog opened from a screen through the application's entry, over a
// real state object whose pairing service talks to a loopback control server that
// answers "nothing yet" until the test sends a payload.
class PairingFixture {
public:
    // Without a service the pairing service pointer is null, so creation fails before any request
    // is made. The routes are set before the dialog opens, since opening it asks for a code.
    explicit PairingFixture(bool withService = true)
    {
        server.route(QStringLiteral("/api/free/pairings"), LoopbackReply::json(201, sessionJson()));
        // `payload` is read at each request, not when the route is set, so a test can fill it in
        // after construction and the next poll delivers it. It is spliced in as raw JSON and must
        // be a complete object.
        server.route(kPairingPath, [this](const LoopbackRequest&) {
            return payload.isEmpty() ? LoopbackReply::json(202, "{}")
                                     : LoopbackReply::json(200, R"({"payload":)" + payload + "}");
        });
        server.route(kAckPath, LoopbackReply::json(204, ""));
        AppServices services = state.services();
        services.freePairingService =
            withService ? std::make_unique<FreePairingService>(server.urlText(), std::make_unique<HttpClient>()) : nullptr;
        controller = state.start(state.options(), std::move(services));
        ui = std::make_unique<UiHarness>();
        ui->load(R"(
RemoteControlBoundary {
    navigator: nav
    AppNavigator {
        id: nav
        objectName: "nav"
        anchors.fill: parent
        initialRoute: Component { Route { Item { objectName: "screen"; anchors.fill: parent; focus: true } } }
    }
    NoticeArea { anchors.fill: parent }
}
)");
        // The task is detached rather than run to its end, so the constructor returns with the
        // dialog still open.
        detach(destinations.openFreePairing(ui->find(QStringLiteral("screen")), *controller), {});
        ui->settle();
    }
    // The window goes first, while the controller its items use still exists. The read then queues
    // behind writes the state object started without waiting, so none is left running when it
    // stops. An exception is swallowed because one leaving a destructor would end the program, and
    // stop() must still run.
    ~PairingFixture()
    {
        ui.reset();
        try {
            runTask(controller->refreshPlaybackProgress(false));
        } catch (...) {
        }
        state.stop(controller);
    }

    ui::AppNavigator* navigator() const { return ui->find<ui::AppNavigator>(QStringLiteral("nav")); }
    // Null while only the initial screen is on the navigator, or when the top page has no
    // `pairing` object of this type. Wait conditions must allow for that.
    sources::FreePairingDialogModel* dialog() const
    {
        QQuickItem* top = navigator()->depth() > 1 ? navigator()->topItem() : nullptr;
        return top ? qobject_cast<sources::FreePairingDialogModel*>(top->property("pairing").value<QObject*>()) : nullptr;
    }
    // Looks only in the top page, so an item on the screen beneath the dialog is not found.
    QQuickItem* find(const QString& name) const
    {
        ui::AppNavigator* nav = navigator();
        return nav ? UiHarness::findItem(nav->topItem(), name) : nullptr;
    }
    // A missing item gives a marker text, so a failed comparison tells it apart from an item whose
    // text is empty.
    QString text(const QString& name) const
    {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    bool waitFor(const std::function<bool()>& done) { return ui->waitFor(done); }
    // Settles after the wait, so that tests read texts and focus once pending events have run.
    bool waitForStage(const QString& stage)
    {
        const bool reached = waitFor([&] { return dialog() && dialog()->stageName() == stage; });
        ui->settle();
        return reached;
    }
    // Called through ASSERT_NO_FATAL_FAILURE: it asserts that the item shows.
    void activate(const QString& name)
    {
        // The button is pressed by focus and the Return key, the way a remote control would do it,
        // not by calling its handler.
        QQuickItem* item = ui->waitForItem([&] { return find(name); });
        ASSERT_TRUE(item) << name.toStdString();
        item->forceActiveFocus();
        ui->tap(Qt::Key_Return);
        ui->settle();
    }
    int polls() const { return server.count(kPairingPath); }
    int acks() const { return server.count(kAckPath); }

    // Declared first, so it exists before the controller and window and is destroyed after them.
    LoopbackHttpServer server;
    // Empty means the user has sent nothing yet, and polls get a 202.
    QByteArray payload;
    StateHarness state;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<UiHarness> ui;
    AppShellDestinations destinations;
};

} // namespace

// The panel and the list server are shared by the cases, while each case gets a fresh fixture, so
// source and request counts start from zero.
TEST(FreePairingDialog, EachPayloadKindIsImportedAndAcknowledged)
{
    FakePanel panel;
    panel.answer(QString(), kLogin);
    LoopbackHttpServer lists;
    lists.route(QStringLiteral("/lista.m3u"), LoopbackReply::text(200, playlist(2), "audio/x-mpegurl"));
    // Two playable entries followed by three that are refused: an rtmp address, a udp address and
    // a relative path. The expected sentence therefore counts 2 imported and 3 ignored.
    const QByteArray withSkipped = playlist(2) + "#EXTINF:-1,Rtmp\nrtmp://h/live\n#EXTINF:-1,Udp\nudp://@239.0.0.1:1234\n"
                                                 "#EXTINF:-1,Relativo\nlive/3.ts\n";
    struct Case {
        const char* what;
        QByteArray payload;
        QString text;
    };
    // The case with one item and one skipped entry covers the singular wording of both halves of
    // the sentence.
    const std::vector<Case> cases = {
        {"url", R"({"type":"url","name":"Lista web","url":")" + lists.urlText("/lista.m3u").toUtf8() + "\"}",
         "2 itens importados com sucesso."},
        {"file with 3 skipped", R"({"type":"file","name":"Arquivo","content_base64":")" + withSkipped.toBase64() + "\"}",
         "2 itens importados; 3 entradas inválidas foram ignoradas."},
        {"file of one item, one skipped",
         R"({"type":"file","name":"Arquivo","content_base64":")" + (playlist(1) + "#EXTINF:-1,Rtmp\nrtmp://h/live\n").toBase64()
             + "\"}",
         "1 item importado; 1 entrada inválida foi ignorada."},
        {"xtream", R"({"type":"xtream","name":"Painel","server_url":")" + panel.server.urlText("/").toUtf8()
                       + R"(","username":"joao","password":"s3cr3t","output":"m3u8"})",
         "Origem Xtream adicionada com sucesso."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairingFixture f;
        ASSERT_TRUE(f.waitForStage(QStringLiteral("waiting")));
        EXPECT_EQ(f.text(QStringLiteral("free-pairing-code")), "K7Q2ZP");
        EXPECT_EQ(f.text(QStringLiteral("free-pairing-portal")), "https://portal.example/enviar");
        EXPECT_EQ(f.ui->focusedName(), "pairingCopy");
        // The first poll has to be answered before the payload is set. If it found the payload
        // already there, the import would finish after one poll and the count of 2 below would
        // fail.
        ASSERT_TRUE(f.waitFor([&] { return f.polls() == 1 && !f.dialog()->pollInFlight(); })) << "one poll at once";
        f.ui->settle();
        EXPECT_EQ(f.dialog()->stageName(), "waiting") << "nothing sent yet";
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("pairingCopy")));
            EXPECT_EQ(clipboard->text(), "K7Q2ZP");
            EXPECT_EQ(ui::AppNotice::forEngine(&f.ui->engine())->host()->message(), "Código copiado.");
        }

        f.payload = c.payload;
        // Exactly one interval makes the second poll due, and that one brings the payload.
        f.ui->clock().advance(sources::FreePairingDialogModel::kPollIntervalMs);
        ASSERT_TRUE(f.waitForStage(QStringLiteral("completed")))
            << f.dialog()->stageName().toStdString() << ": " << f.dialog()->resultText().toStdString();
        EXPECT_EQ(f.polls(), 2);
        EXPECT_EQ(f.text(QStringLiteral("pairingResultTitle")), "Lista recebida");
        EXPECT_EQ(f.text(QStringLiteral("pairingResultText")), c.text);
        EXPECT_EQ(f.acks(), 1);
        EXPECT_EQ(f.controller->state().sources.size(), 1);
        EXPECT_EQ(f.ui->focusedName(), "pairingDone");
        // Ten intervals give a poll timer that was left running ample chance to show up in the
        // count.
        f.ui->clock().advance(10 * sources::FreePairingDialogModel::kPollIntervalMs);
        f.ui->settle();
        EXPECT_EQ(f.polls(), 2) << "no poll after the payload";
        ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("pairingDone")));
        EXPECT_TRUE(f.waitFor([&] { return f.navigator()->depth() == 1; }));
    }
}

TEST(FreePairingDialog, ExpiredCodeFailsWithoutAsking)
{
    PairingFixture f;
    // The constructor already asked for a valid code, so the route is replaced and create() called
    // again to get an expired one.
    f.server.route(QStringLiteral("/api/free/pairings"), LoopbackReply::json(201, sessionJson("2001-01-01T00:00:00Z")));
    f.dialog()->create();
    ASSERT_TRUE(f.waitForStage(QStringLiteral("error")));
    EXPECT_EQ(f.text(QStringLiteral("pairingResultText")), "O código expirou. Gere um novo código para continuar.");
    EXPECT_EQ(f.text(QStringLiteral("pairingRetry")), "Gerar novo código");
    f.ui->clock().advance(3 * sources::FreePairingDialogModel::kPollIntervalMs);
    f.ui->settle();
    EXPECT_FALSE(f.dialog()->pollScheduled());
    // The first code's own poll may have gone out before the expired one came.
    const int before = f.polls();
    f.ui->clock().advance(3 * sources::FreePairingDialogModel::kPollIntervalMs);
    f.ui->settle();
    EXPECT_EQ(f.polls(), before) << "an expired code asks nothing";

    // A new code starts over.
    f.server.route(QStringLiteral("/api/free/pairings"), LoopbackReply::json(201, sessionJson()));
    // The retry button creates a new pairing here, as no payload was received that could be
    // imported again.
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("pairingRetry")));
    EXPECT_TRUE(f.waitForStage(QStringLiteral("waiting")));
}

// The import has already succeeded when the acknowledgement gets its 500, so the dialog reports
// success and sends no second one.
TEST(FreePairingDialog, FailedAcknowledgementStillCompletesAndImportsOnce)
{
    PairingFixture f;
    f.server.route(kAckPath, LoopbackReply::json(500, R"({"error":"falhou"})"));
    f.payload = R"({"type":"file","name":"Arquivo","content_base64":")" + playlist(3).toBase64() + "\"}";
    ASSERT_TRUE(f.waitForStage(QStringLiteral("completed")));
    EXPECT_EQ(f.text(QStringLiteral("pairingResultText")), "3 itens importados com sucesso.");
    EXPECT_EQ(f.acks(), 1);
    EXPECT_FALSE(f.dialog()->hasPayload()) << "nothing left to import again";
    EXPECT_FALSE(f.find(QStringLiteral("pairingRetry"))->isVisible());
    // Called directly because the retry button is hidden. With the payload dropped it must add no
    // second source.
    f.dialog()->retryImport();
    f.ui->settle();
    EXPECT_EQ(f.controller->state().sources.size(), 1);
}

TEST(FreePairingDialog, CreationWithoutAPairingServiceShowsTheError)
{
    PairingFixture f(false);
    ASSERT_TRUE(f.waitForStage(QStringLiteral("error")));
    EXPECT_EQ(f.text(QStringLiteral("pairingResultText")), "Não foi possível gerar um código agora. Tente novamente.");
    EXPECT_EQ(f.text(QStringLiteral("pairingRetry")), "Gerar novo código");
    EXPECT_EQ(f.ui->focusedName(), "pairingRetry");
}

// The `error` text of the reply is shown as it is, in place of the general sentence used when
// there is no service.
TEST(FreePairingDialog, CreationRefusedByTheServerShowsItsSentence)
{
    PairingFixture f;
    f.server.route(QStringLiteral("/api/free/pairings"), LoopbackReply::json(503, R"({"error":"Servidor em manutenção."})"));
    f.dialog()->create();
    ASSERT_TRUE(f.waitForStage(QStringLiteral("error")));
    EXPECT_EQ(f.text(QStringLiteral("pairingResultText")), "Servidor em manutenção.");
}

TEST(FreePairingDialog, RejectedXtreamAccountIsRetriedWithTheSamePayload)
{
    FakePanel panel;
    // `auth` 0 makes the panel reject the account, so the import fails after the payload has been
    // received.
    panel.answer(QString(), R"({"user_info":{"auth":0}})");
    PairingFixture f;
    f.payload = R"({"type":"xtream","name":"Painel","server_url":")" + panel.server.urlText("/").toUtf8()
                + R"(","username":"joao","password":"s3cr3t"})";
    ASSERT_TRUE(f.waitForStage(QStringLiteral("error")));
    EXPECT_EQ(f.text(QStringLiteral("pairingResultText")),
              "Não foi possível importar a lista. Revise o arquivo ou endereço e tente novamente.");
    EXPECT_EQ(f.text(QStringLiteral("pairingRetry")), "Tentar importar novamente");
    EXPECT_EQ(f.acks(), 0);
    // Kept for comparison after the retry: the number itself does not matter, only that retrying
    // adds no poll.
    const int polls = f.polls();

    // From here the same account is accepted, so the kept payload can succeed unchanged.
    panel.answer(QString(), kLogin);
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("pairingRetry")));
    ASSERT_TRUE(f.waitForStage(QStringLiteral("completed")));
    EXPECT_EQ(f.text(QStringLiteral("pairingResultText")), "Origem Xtream adicionada com sucesso.");
    EXPECT_EQ(f.polls(), polls) << "the kept payload, not a new one";
    EXPECT_EQ(f.acks(), 1);
    EXPECT_EQ(f.controller->state().sources.size(), 1);
}

TEST(FreePairingDialog, CloseIsDisabledWhileImportingButTheTitleButtonCloses)
{
    PairingFixture f;
    LoopbackHttpServer lists;
    LoopbackReply stalled = LoopbackReply::text(200, playlist(2));
    // The list server holds back its reply, which keeps the dialog in the importing stage for as
    // long as the test looks at it.
    stalled.stallBeforeHead = true;
    lists.route(QStringLiteral("/lenta.m3u"), stalled);
    f.payload = R"({"type":"url","name":"Lenta","url":")" + lists.urlText("/lenta.m3u").toUtf8() + "\"}";
    ASSERT_TRUE(f.waitForStage(QStringLiteral("importing")));
    EXPECT_FALSE(f.find(QStringLiteral("pairingClose"))->isEnabled());
    EXPECT_EQ(f.text(QStringLiteral("pairingBusyText")), "Preparando a importação…");
    // The spinner is the application's own: bright dots that show on the dark page.
    QQuickItem* ring = UiHarness::findItem(f.find(QStringLiteral("creating")), QStringLiteral("spinnerRing"));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    const auto dots = ring->childItems();
    ASSERT_TRUE(std::any_of(dots.begin(), dots.end(), [](QQuickItem* dot) {
        // A child without a `color` property gives an invalid colour and is passed over. Lightness
        // runs from 0 to 1, so above 0.5 is the brighter half.
        const QColor color = dot->property("color").value<QColor>();
        return color.isValid() && color.lightnessF() > 0.5;
    }));
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("pairingTitleClose")));
    // Depth 1 means the dialog's page is gone, although the list download never got its answer.
    EXPECT_TRUE(f.waitFor([&] { return f.navigator()->depth() == 1; }));
}

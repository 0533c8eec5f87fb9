/*
 * Drives the settings page by key presses, mostly inside the complete root view, and checks that a
 * choice reaches the page, the controller's snapshot and the database. A typical test builds a
 * SettingsFixture, prepares playlists or a PIN through the controller, opens the page from the
 * shell and then looks controls up by object name. Effects due at once are asserted directly,
 * while stored values, downloads and focus changes that come later are polled with waitFor. The
 * clock and the frames move only when a test moves them, so layout and focus are read after a
 * pumped frame or a settle. A few tests need less and work on the page's model, one QML row or a
 * formatting function alone.
 */
#include "settings_fixture.h"
#include "ui_harness.h"

#include "core/orvik_app.h"
#include "core/ui/app_navigator.h"
#include "core/ui/app_notice.h"
#include "core/ui/focus_navigator.h"
#include "core/ui/ui_preferences.h"
#include "features/home/library_shell.h"
#include "features/settings/settings_page.h"
#include "services/network/compatible_http_client_factory.h"
#include "state/async_helpers.h"
#include "state/preferences_and_parental.h"
#include "state/state_harness.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"

#include <QQmlComponent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// The order is chosen so that a sort by name shows: the playlist and newest-first both give Bravo,
// Alfa, Charlie, ascending gives Alfa, Bravo, Charlie, and descending gives Charlie, Bravo, Alfa.
// Only the descending sort puts Charlie first and Alfa last.
QByteArray moviePlaylist()
{
    return "#EXTM3U\n"
           "#EXTINF:-1 group-title=\"Filmes\",Bravo (1999)\nhttp://cdn.example/vod/b.mp4\n"
           "#EXTINF:-1 group-title=\"Filmes\",Alfa (1998)\nhttp://cdn.example/vod/a.mp4\n"
           "#EXTINF:-1 group-title=\"Filmes\",Charlie (1997)\nhttp://cdn.example/vod/c.mp4\n";
}

} // namespace

// Each control is checked on its own in the table, then the combined result is checked in the
// interface, and last a second controller started on the same folder has to read it all back. The
// cases build on each other: nothing is reset between them, so the later steps run with a scale of
// 1.12 and a padding of 28.
TEST(SettingsPage, EveryControlStoresItsPreferenceAndTakesEffectAtOnce)
{
    SettingsFixture f;
    // An ASSERT inside a helper returns only from that helper. The wrapper is what stops the test
    // itself, so later lines do not run against a page that never opened.
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    EXPECT_EQ(f.ui->focusedName(), "settingsBack") << "the back button takes the first focus";
    // One row of the table: the object name to activate, the settings key it writes, the exact
    // text expected under that key, and a test of the controller's snapshot.
    struct Case {
        QString control;
        QString key;
        QString storedText;
        std::function<bool(const AppSnapshot&)> inState;
    };
    // The stored text is compared character by character, so its form matters: the timeout is
    // written as "8" but the padding as "28.0". The switches are toggled once from their defaults,
    // which is why confirmExit and epgEnabled are expected to end as "false".
    const std::vector<Case> cases = {
        {"videoMode-fill", "video_display_mode", "fill", [](const AppSnapshot& s) { return s.videoDisplayMode == VideoDisplayMode::fill; }},
        {"controlsTimeout-8", "controls_timeout_seconds", "8", [](const AppSnapshot& s) { return s.controlsTimeoutSeconds == 8; }},
        {"interfaceScale-1.12", "interface_scale", "1.12", [](const AppSnapshot& s) { return qFuzzyCompare(s.interfaceScale, 1.12); }},
        {"safeArea-28", "safe_area_padding", "28.0", [](const AppSnapshot& s) { return s.safeAreaPadding == 28.0; }},
        {"reduceMotion", "reduce_motion", "true", [](const AppSnapshot& s) { return s.reduceMotion; }},
        {"openLastSection", "open_last_section", "true", [](const AppSnapshot& s) { return s.openLastSection; }},
        {"confirmExit", "confirm_exit", "false", [](const AppSnapshot& s) { return !s.confirmExit; }},
        {"epgEnabled", "epg_enabled", "false", [](const AppSnapshot& s) { return !s.epgEnabled; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control.toStdString());
        ASSERT_NO_FATAL_FAILURE(f.activate(c.control));
        // No wait here: the snapshot must already hold the new value when the key press has been
        // handled. The database row below may lag behind it and is polled.
        EXPECT_TRUE(c.inState(f.controller().state())) << "the snapshot follows at once";
        // Each poll opens a separate connection, so it sees what was written to the file, not what
        // the controller remembers. A key not yet stored gives an empty optional, which differs
        // from any text and keeps the wait going.
        EXPECT_TRUE(f.waitFor([&] { return f.stored(c.key) == c.storedText; })) << f.stored(c.key).value_or("<none>").toStdString();
    }
    // The QML side reads its scale, motion and padding from this object, which is separate from
    // the snapshot, so the values have to be checked here too.
    ui::UiPreferences* preferences = ui::UiPreferences::forEngine(&f.ui->engine());
    EXPECT_DOUBLE_EQ(preferences->interfaceScale(), 1.12);
    EXPECT_TRUE(preferences->reduceMotion());
    EXPECT_EQ(preferences->safeAreaPadding(), 28);
    // In the page's own coordinates the inset is 28 and not 28 × 1.12 = 31.36: the interface scale
    // does not multiply the padding.
    EXPECT_EQ(f.find(QStringLiteral("settingsPage"))->childItems().first()->x(), 28) << "the page is inset by the padding";
    EXPECT_EQ(f.find(QStringLiteral("videoMode-fill"))->property("kind").toString(), "filled");
    EXPECT_EQ(f.find(QStringLiteral("videoMode-fit"))->property("kind").toString(), "outlined");

    // A dropdown: its choice is set only when one is picked.
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("playback-language-dropdown")));
    // The dialog has to be built before its focus can be read. On a timeout the message gives the
    // navigator's depth and the focused item, which tells a dialog that never opened from one
    // without this choice.
    ASSERT_TRUE(f.waitFor([&] { return f.find(QStringLiteral("choice-english")) != nullptr; }))
        << f.navigator()->depth() << " " << f.ui->focusedName().toStdString();
    EXPECT_EQ(f.ui->focusedName(), "choice-portugueseBrazil") << "the current choice has the focus";
    // Escape closes the dialog without choosing, so the language in the snapshot must be the one
    // from before.
    f.ui->tap(Qt::Key_Escape);
    f.ui->settle();
    EXPECT_EQ(f.controller().state().preferredPlaybackLanguage, PlaybackLanguagePreference::portugueseBrazil);
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("playback-language-dropdown")));
    ASSERT_TRUE(f.waitFor([&] { return f.find(QStringLiteral("choice-english")) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("choice-english")));
    EXPECT_EQ(f.controller().state().preferredPlaybackLanguage, PlaybackLanguagePreference::english);
    EXPECT_EQ(f.text(QStringLiteral("playback-language-dropdownLabel")), "Inglês");
    EXPECT_TRUE(f.waitFor([&] { return f.stored(QStringLiteral("preferred_playback_language")) == "english"; }));

    // A second controller over the same database reads every value back.
    StateHarness other;
    // The services of a separate harness are pointed at the fixture's folder. The database must be
    // replaced before the two repositories, because each of them is built from *services.database.
    AppServices services = other.services();
    services.database = std::make_unique<AppDatabase>(f.databases());
    services.playlistRepository = std::make_unique<PlaylistRepository>(*services.database);
    services.offlineDownloadRepository = std::make_unique<OfflineDownloadRepository>(*services.database);
    auto second = other.start(other.options(), std::move(services));
    // The values are read straight after start() without waiting, so the stored preferences must
    // be loaded by the time it returns.
    const AppSnapshot& read = second->state();
    EXPECT_EQ(read.videoDisplayMode, VideoDisplayMode::fill);
    EXPECT_EQ(read.controlsTimeoutSeconds, 8);
    EXPECT_DOUBLE_EQ(read.interfaceScale, 1.12);
    EXPECT_EQ(read.safeAreaPadding, 28.0);
    EXPECT_TRUE(read.reduceMotion);
    EXPECT_TRUE(read.openLastSection);
    EXPECT_FALSE(read.confirmExit);
    EXPECT_FALSE(read.epgEnabled);
    EXPECT_EQ(read.preferredPlaybackLanguage, PlaybackLanguagePreference::english);
    // Lets go of the second controller while the fixture is still alive. The fixture's destructor
    // waits for the "-wal" file to vanish, and SQLite removes that file when the last connection
    // to the database closes.
    second.reset();
}

// Down and Up go from line to line as the page reads, the buttons at the left of
// their rows too, and the page scrolls with the focus down to the "Sobre" card. A
// row of buttons is one line, entered at its first button: the ones that remove
// the PIN or clear the guide, last in their rows, are reached along the row.
TEST(SettingsPage, DownAndUpVisitEveryLineInReadingOrder)
{
    // Declared before the fixture so that it is destroyed after it: the controller can still reach
    // the server for as long as it lives.
    LoopbackHttpServer guides;
    // The route must stand before the import, which fetches the guide named in the playlist's
    // header. One channel without programmes is enough for the guide to count as loaded and for
    // "guideClear" to be enabled.
    guides.route(QStringLiteral("/guia.xml"),
                 LoopbackReply::text(200, R"(<?xml version="1.0"?><tv><channel id="c1"/></tv>)", "text/xml"));
    SettingsFixture f;
    const QByteArray header = "#EXTM3U url-tvg=\"" + guides.urlText(QStringLiteral("/guia.xml")).toUtf8() + "\"";
    runTask(f.controller().importBytes(playlist(2, header), QStringLiteral("Lista")));
    // With the PIN set and the session unlocked, the parental row shows all three of its buttons,
    // "parentalLockNow" first.
    runTask(f.controller().enableParentalControl(QStringLiteral("1234")));
    ASSERT_TRUE(f.controller().unlockParentalSession(QStringLiteral("1234")));
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    ASSERT_EQ(f.ui->focusedName(), "settingsBack");
    ASSERT_TRUE(f.find(QStringLiteral("guideClear"))->isEnabled());
    // A row of buttons stands here once, by the button where Down enters it. "parentalChange",
    // "parentalDisable" and "guideClear" are missing on purpose, since only Left and Right reach
    // them.
    const QStringList order{"videoMode-fit", "controlsTimeout-4", "playback-language-dropdown", "live-sort-dropdown",
                            "movie-sort-dropdown", "series-sort-dropdown", "parentalLock", "parentalLockNow",
                            "interfaceScale-1", "safeArea-0", "reduceMotion", "openLastSection", "confirmExit",
                            "epgEnabled", "guideRefresh", "check-app-updates-button"};
    QQuickItem* scroller = f.find(QStringLiteral("settingsScroller"));
    // Presses one key 22 times for the 16 names in `order`. The six spare presses show that the
    // focus stays at the end instead of wrapping round, and give the page room to scroll on past
    // the last control.
    const auto walk = [&](int key) {
        QStringList walked;
        for (int i = 0; i < order.size() + 6; ++i) {
            f.ui->tap(key);
            f.ui->settle();
            QQuickItem* focused = f.ui->focused();
            // In the scroller's coordinates the visible part runs from 0 to its height, whatever
            // the scroll position. Half a pixel is allowed at both ends for fractional positions.
            const QRectF inView = focused->mapRectToItem(scroller, QRectF(0, 0, focused->width(), focused->height()));
            if (focused->objectName() != u"settingsBack") {
                EXPECT_GE(inView.top(), -0.5) << focused->objectName().toStdString();
                EXPECT_LE(inView.bottom(), scroller->height() + 0.5) << focused->objectName().toStdString();
            }
            // Presses that leave the focus where it is are folded into one name. Only neighbours
            // are compared, so a control visited again later still shows up and breaks the
            // comparison.
            if (walked.isEmpty() || walked.last() != focused->objectName())
                walked.append(focused->objectName());
        }
        return walked;
    };
    // The walk starts on "settingsBack", which the first press leaves, so the expected list begins
    // with the control after it.
    EXPECT_EQ(walk(Qt::Key_Down), order);
    QQuickItem* about = f.find(QStringLiteral("aboutCard"));
    const QRectF aboutInView = about->mapRectToItem(scroller, QRectF(0, 0, about->width(), about->height()));
    EXPECT_LE(aboutInView.bottom(), scroller->height() + 0.5) << "Down at the last control scrolls to the end";
    // The focus already stands on the last control, so the way back skips it with rbegin() + 1: it
    // starts at "guideRefresh", runs to "videoMode-fit" and ends on the back button, 16 names
    // again.
    QStringList back(order.rbegin() + 1, order.rend());
    back.append(QStringLiteral("settingsBack"));
    EXPECT_EQ(walk(Qt::Key_Up), back);

    // Along the rows of buttons, both ways.
    const auto along = [&](const QString& from, int key, int presses) {
        // The focus is placed directly, so no check depends on where the one before it ended.
        // Unlike `walk`, this records every press, and a press that moves nothing appears as a
        // repeated name.
        f.find(from)->forceActiveFocus();
        QStringList walked;
        for (int i = 0; i < presses; ++i) {
            f.ui->tap(key);
            f.ui->settle();
            walked.append(f.ui->focusedName());
        }
        return walked;
    };
    EXPECT_EQ(along(QStringLiteral("parentalLockNow"), Qt::Key_Right, 2), (QStringList{"parentalChange", "parentalDisable"}));
    EXPECT_EQ(along(QStringLiteral("parentalDisable"), Qt::Key_Left, 2), (QStringList{"parentalChange", "parentalLockNow"}));
    EXPECT_EQ(along(QStringLiteral("guideRefresh"), Qt::Key_Right, 1), QStringList{"guideClear"});
    EXPECT_EQ(along(QStringLiteral("guideClear"), Qt::Key_Left, 1), QStringList{"guideRefresh"});
    // From anywhere in a row, Down and Up leave it.
    EXPECT_EQ(along(QStringLiteral("guideClear"), Qt::Key_Down, 1), QStringList{"check-app-updates-button"});
    EXPECT_EQ(along(QStringLiteral("guideClear"), Qt::Key_Up, 1), QStringList{"epgEnabled"});
}

// Going down the parental card from "Alterar PIN" passes "Desativar controle
// parental" by, in a wide window where the buttons stand in one row and in a narrow
// one where the row wraps; Right still reaches it.
TEST(SettingsPage, DownFromChangePinNeverLandsOnTheButtonThatTurnsThePinOff)
{
    SettingsFixture f;
    runTask(f.controller().enableParentalControl(QStringLiteral("1234")));
    // Setting a PIN does not unlock the session, so "parentalLockNow" is hidden and
    // "parentalChange" is the first button of its row. The expected names below rely on that.
    ASSERT_FALSE(f.controller().state().parentalSessionUnlocked);
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    const auto press = [&](int key) {
        f.ui->tap(key);
        f.ui->settle();
        return f.ui->focusedName();
    };
    for (const int width : {1280, 460}) {
        SCOPED_TRACE(width);
        f.ui->window().resize(width, 720);
        // Frames do not run by themselves here, so without this step the rectangles below would
        // still be those of the previous width.
        f.ui->frames().pumpFrame();
        f.ui->settle();
        QQuickItem* change = f.find(QStringLiteral("parentalChange"));
        QQuickItem* disable = f.find(QStringLiteral("parentalDisable"));
        // In one row the two buttons overlap vertically and this is false; it is true only when
        // the second starts below the end of the first. Checking it against the width (false for
        // 1280, true for 460) makes sure the second round really tests a wrapped row.
        const bool wrapped = ui::FocusNavigator::sceneRect(disable).top() > ui::FocusNavigator::sceneRect(change).bottom();
        EXPECT_EQ(wrapped, width < 1000) << "the row wraps only in the narrow window";

        f.find(QStringLiteral("parentalLock"))->forceActiveFocus();
        EXPECT_EQ(press(Qt::Key_Down), "parentalChange");
        // In the narrow window "parentalDisable" lies between this button and the next card, so a
        // move to the nearest item below would land on it.
        EXPECT_EQ(press(Qt::Key_Down), "interfaceScale-1");
        EXPECT_EQ(press(Qt::Key_Up), "parentalChange");
        EXPECT_EQ(press(Qt::Key_Right), "parentalDisable");
        EXPECT_EQ(press(Qt::Key_Down), "interfaceScale-1");
        // Up enters the row at its first button, although the focus had just left from
        // "parentalDisable" and that button is the nearer one when the row is wrapped.
        EXPECT_EQ(press(Qt::Key_Up), "parentalChange");
        EXPECT_EQ(press(Qt::Key_Up), "parentalLock");
    }
}

// Follows one sort choice from the dialog to the loaded list, the snapshot, the stored row and the
// dropdown's label, then uses the live section's dialog to check that the choices differ by
// section.
TEST(SettingsPage, MovieSortReordersTheLibrary)
{
    SettingsFixture f;
    runTask(f.controller().importBytes(moviePlaylist(), QStringLiteral("Filmes")));
    // Opening the movies first loads them into the snapshot's items, so there is a list on which
    // the new order can be seen.
    f.shell()->openCategory(QStringLiteral("movies"));
    ASSERT_TRUE(f.waitFor([&] { return !f.controller().state().isLoading && f.controller().state().items.size() == 3; }));
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    EXPECT_EQ(f.text(QStringLiteral("movie-sort-dropdownLabel")), "Automática");
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("movie-sort-dropdown")));
    ASSERT_TRUE(f.waitFor([&] { return f.find(QStringLiteral("choice-newestFirst")) != nullptr; }));
    QStringList offered;
    // Each choice is looked up by name, so this proves which choices exist and how they are
    // labelled, not the order in which the dialog shows them.
    for (const char* value : {"automatic", "alphabeticalAscending", "alphabeticalDescending", "newestFirst", "playlistOrder"})
        offered.append(f.text(QStringLiteral("choice-") + QLatin1String(value)));
    EXPECT_EQ(offered, (QStringList{"Automática", "Nome (A–Z)", "Nome (Z–A)", "Ano mais recente", "Ordem da playlist"}));
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("choice-alphabeticalDescending")));
    // The list is loaded again after the choice and may be short meanwhile. The test of the size
    // comes before the indexing, so items[0] and items[2] are touched only when three items are
    // there.
    EXPECT_TRUE(f.waitFor([&] {
        const auto& items = f.controller().state().items;
        return !f.controller().state().isLoading && items.size() == 3 && items[0].name.startsWith(u"Charlie")
               && items[2].name.startsWith(u"Alfa");
    }));
    EXPECT_EQ(f.controller().state().movieSortPreference, CatalogSortPreference::alphabeticalDescending);
    EXPECT_TRUE(f.waitFor([&] { return f.stored(QStringLiteral("sort_movies")) == "alphabeticalDescending"; }));
    EXPECT_EQ(f.text(QStringLiteral("movie-sort-dropdownLabel")), "Nome (Z–A)");

    // The live section offers no year order.
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("live-sort-dropdown")));
    // Waiting for a choice that does exist shows that the dialog is built. Without it, the missing
    // "choice-newestFirst" could simply mean that it was not there yet.
    ASSERT_TRUE(f.waitFor([&] { return f.find(QStringLiteral("choice-playlistOrder")) != nullptr; }));
    EXPECT_FALSE(f.find(QStringLiteral("choice-newestFirst")));
    f.ui->tap(Qt::Key_Escape);
    f.ui->settle();

    // Back leaves the page.
    f.ui->tap(Qt::Key_Escape);
    // The clock stands still, so each poll moves it by 300 and draws a frame until the page's
    // closing has run and only the home page is left, at depth 1.
    EXPECT_TRUE(f.waitFor([&] {
        f.ui->clock().advance(300);
        f.ui->frames().pumpFrame();
        return f.navigator()->depth() == 1;
    }));
}

// One long sequence in which each part relies on the PIN and lock left by the part before:
// enabling, the adult content lock, the session lock, changing 1234 to 5555, and disabling.
TEST(SettingsPage, ParentalPinFlows)
{
    SettingsFixture f;
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    // Reads the message anew at every call. A message may still be there from an earlier step, so
    // consecutive steps must expect different texts; otherwise a wait would be met by the old one.
    auto notice = [&] { return ui::AppNotice::forEngine(&f.ui->engine())->host()->message(); };
    EXPECT_EQ(f.text(QStringLiteral("parentalCardSubtitle")), "Proteja categorias e conteúdos adultos neste aparelho.");

    // Two different PINs on enabling change nothing.
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalEnable")));
    // Enabling asks twice, for the PIN and for its repetition. enterPin waits for a confirm button
    // and presses one key per digit, so each call answers one dialog.
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("1234")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("4321")));
    EXPECT_EQ(notice(), "Os PINs não são iguais.");
    EXPECT_FALSE(f.controller().state().parentalControlEnabled);

    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalEnable")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("1234")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("1234")));
    // Everything that follows needs the PIN to be set, so the test stops here if it is not.
    ASSERT_TRUE(f.waitFor([&] { return f.controller().state().parentalControlEnabled; }));
    EXPECT_TRUE(f.waitFor([&] { return notice() == "Controle parental ativado."; }));
    // The pressed button is gone: the focus is on "Alterar PIN", not on the lock's
    // switch that took its place, which the next OK would switch off.
    EXPECT_TRUE(f.waitFor([&] {
        QQuickItem* item = f.find(QStringLiteral("parentalChange"));
        return item && item->hasActiveFocus();
    }));
    f.ui->settle();

    // The lock comes off only with the PIN: closing the dialog or a wrong PIN leaves
    // it on; turning it on again asks nothing.
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalLock")));
    ASSERT_TRUE(f.waitForItem(QStringLiteral("pinConfirm"))) << "the lock went off without a PIN";
    EXPECT_TRUE(f.controller().state().parentalAdultContentLocked);
    f.ui->tap(Qt::Key_Escape);
    // The dialog must be gone before the switch is pressed again: find() looks on the top page
    // first, and an old "pinConfirm" could be taken for the new one.
    ASSERT_TRUE(f.waitFor([&] { return !f.find(QStringLiteral("pinConfirm")); }));
    EXPECT_TRUE(f.controller().state().parentalAdultContentLocked);
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalLock")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("9999")));
    EXPECT_TRUE(f.waitFor([&] { return notice() == "PIN incorreto."; }));
    EXPECT_TRUE(f.controller().state().parentalAdultContentLocked);
    EXPECT_EQ(f.stored(QStringLiteral("parental_adult_content_locked")), "true");
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalLock")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("1234")));
    ASSERT_TRUE(f.waitFor([&] { return !f.controller().state().parentalAdultContentLocked; }));
    EXPECT_TRUE(f.waitFor([&] { return f.stored(QStringLiteral("parental_adult_content_locked")) == "false"; }));
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalLock")));
    EXPECT_TRUE(f.controller().state().parentalAdultContentLocked);
    EXPECT_FALSE(f.find(QStringLiteral("pinConfirm")));
    f.ui->settle();

    // "Bloquear agora" shows only while the session is unlocked.
    if (!f.controller().state().parentalSessionUnlocked)
        f.controller().unlockParentalSession(QStringLiteral("1234"));
    f.ui->settle();
    EXPECT_TRUE(f.find(QStringLiteral("parentalLockNow"))->isVisible());
    EXPECT_EQ(f.text(QStringLiteral("parentalCardSubtitle")), "Conteúdo protegido desbloqueado nesta sessão.");
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalLockNow")));
    EXPECT_EQ(notice(), "Conteúdo protegido bloqueado novamente.");
    EXPECT_FALSE(f.find(QStringLiteral("parentalLockNow"))->isVisible());
    EXPECT_EQ(f.text(QStringLiteral("parentalCardSubtitle")), "Conteúdo adulto protegido por um PIN de quatro números.");
    // The pressed button went: the focus is on the one that took its place.
    f.ui->frames().pumpFrame();
    f.ui->settle();
    EXPECT_EQ(f.ui->focusedName(), "parentalChange");

    // Different new PINs end the change before the current PIN is tested: a wrong
    // current PIN is not reported.
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalChange")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("9999")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("5555")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("6666")));
    EXPECT_EQ(notice(), "Os novos PINs não são iguais.");

    // Now the new PINs match, so the flow gets as far as testing the current one, and the wrong
    // 9999 is reported.
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalChange")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("9999")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("5555")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("5555")));
    EXPECT_TRUE(f.waitFor([&] { return notice() == "O PIN atual está incorreto."; }));

    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalChange")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("1234")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("5555")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("5555")));
    EXPECT_TRUE(f.waitFor([&] { return notice() == "PIN alterado."; }));

    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalDisable")));
    // The PIN is 5555 by now, so the old 1234 must be refused and parental control must stay on.
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("1234")));
    EXPECT_TRUE(f.waitFor([&] { return notice() == "PIN incorreto."; }));
    EXPECT_TRUE(f.controller().state().parentalControlEnabled);
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalDisable")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("5555")));
    EXPECT_TRUE(f.waitFor([&] { return notice() == "Controle parental desativado."; }));
    EXPECT_FALSE(f.controller().state().parentalControlEnabled);
    EXPECT_TRUE(f.waitFor([&] {
        QQuickItem* item = f.find(QStringLiteral("parentalEnable"));
        return item && item->hasActiveFocus();
    }));
}

// A run whose start could not read the stored PIN keeps adult content locked; the
// page says so where the PIN is asked for, instead of blaming a PIN the user types.
TEST(SettingsPage, AnUnreadablePinIsToldByItsOwnSentence)
{
    SettingsFixture f([](const QString& databases) {
        // Opening it for writing creates an empty file at the path of the databases folder. This
        // must happen before the state object starts, which is why it runs in the fixture's
        // `arrange` callback.
        QFile blocker(databases); // a file where the folder belongs
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    });
    ASSERT_TRUE(f.controller().state().parentalStateUnreadable);
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    auto* notices = ui::AppNotice::forEngine(&f.ui->engine())->host();
    for (const char* control : {"parentalDisable", "parentalChange", "parentalLock"}) {
        SCOPED_TRACE(control);
        // All three controls give the same sentence, so the notice is dismissed each time to make
        // the wait look for the one raised by this control.
        notices->dismiss();
        ASSERT_NO_FATAL_FAILURE(f.activate(QString::fromLatin1(control)));
        EXPECT_TRUE(f.waitFor([&] { return notices->message() == kUnreadableParentalPinMessage && notices->error(); }))
            << notices->message().toStdString();
        EXPECT_FALSE(f.find(QStringLiteral("pinConfirm"))) << "no PIN can open it";
        // With nothing readable, the state falls to the strict side: parental control counts as
        // enabled and adult content as locked, and pressing a control must not change either.
        EXPECT_TRUE(f.controller().state().parentalControlEnabled);
        EXPECT_TRUE(f.controller().state().parentalAdultContentLocked);
    }
}

// "Verificar atualizações" keeps the focus while the check runs: busy, its OK
// ignored, never handed to a switch near it.
TEST(SettingsPage, TheUpdateCheckKeepsItsButtonFocusedWhileItRuns)
{
    SettingsFixture f;
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    int checks = 0;
    // Holds the check open until settle() is called, so the busy state lasts exactly as long as
    // the test needs. It is shared because both the test and the running coroutine use it.
    auto gate = std::make_shared<SharedCompletion>();
    shell::UpdateScope scope;
    scope.checkNow = [gate, &checks]() -> QCoro::Task<> {
        ++checks;
        auto waiting = awaitCompletion(gate);
        co_await std::move(waiting);
    };
    // The scope goes to the model of the page on top, so the page must be open already, and the
    // callback must be in place before the button is pressed.
    f.page()->setUpdateScope(scope);
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("check-app-updates-button")));
    ASSERT_TRUE(f.page()->checking());
    QQuickItem* button = f.find(QStringLiteral("check-app-updates-button"));
    EXPECT_TRUE(button->property("busy").toBool());
    // A button that lost the focus on becoming busy would lose it by this frame, so the name is
    // read only afterwards.
    f.ui->frames().pumpFrame();
    f.ui->settle();
    EXPECT_EQ(f.ui->focusedName(), "check-app-updates-button");
    f.ui->tap(Qt::Key_Return);
    f.ui->frames().pumpFrame();
    f.ui->settle();
    EXPECT_EQ(f.ui->focusedName(), "check-app-updates-button");
    // The second OK started nothing. The guide switch, checked at the end, was not toggled by it
    // either.
    EXPECT_EQ(checks, 1);
    gate->settle();
    EXPECT_TRUE(f.waitFor([&] { return !button->property("busy").toBool(); }));
    EXPECT_EQ(f.ui->focusedName(), "check-app-updates-button");
    EXPECT_TRUE(f.controller().state().epgEnabled);
}

TEST(SettingsPage, GuideCardAndTheHostsUpdateCheck)
{
    SettingsFixture f;
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    EXPECT_EQ(f.text(QStringLiteral("epgEnabledLine")), "Nenhuma programação foi carregada.");
    EXPECT_FALSE(f.find(QStringLiteral("guideClear"))->isEnabled()) << "nothing to clear";
    EXPECT_TRUE(f.find(QStringLiteral("guideRefresh"))->isEnabled());
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("epgEnabled")));
    EXPECT_FALSE(f.find(QStringLiteral("guideRefresh"))->isEnabled()) << "the guide is switched off";

    // The settings page is a route of its own: the shell hands it the host's values
    // as they are; in this root view the host is around the shell.
    EXPECT_TRUE(f.find(QStringLiteral("check-app-updates-button"))->isEnabled());
}

// Covers both the choice of the date among several sources and its conversion to local time.
TEST(SettingsPage, GuideUpdateLineInLocalTime)
{
    const QByteArray previous = qgetenv("TZ");
    // The time zone belongs to the whole process, so the old one is kept and put back at the end
    // for the tests that follow. tzset() makes the C library read the changed variable.
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    PlaylistSource older;
    older.epgUpdatedAt = Instant::parseIso(u"2026-01-04T10:00:00Z");
    PlaylistSource newest;
    newest.epgUpdatedAt = Instant::parseIso(u"2026-01-05T12:05:00Z");
    PlaylistSource none;
    // The latest time wins wherever it stands in the list, and a source without a time is passed
    // over. São Paulo is three hours behind UTC on that date, so 12:05Z reads 09:05.
    EXPECT_EQ(settings::guideUpdateLine({older, newest, none}), "Atualizada em Jan 5, 2026, às 09:05.");
    EXPECT_EQ(settings::guideUpdateLine({none}), "Nenhuma programação foi carregada.");
    // An unset variable reads as empty here. It is removed again, since an empty TZ would mean UTC
    // to the C library and not the system's own zone.
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

// Tests both sides of the limit, 780 and 779 pixels, on a single row loaded without the rest of
// the page.
TEST(SettingsPage, RowsStackBelowSevenHundredEightyPixels)
{
    UiHarness ui;
    QQuickItem* root = ui.load(R"(
Item {
    SettingsChoiceRow {
        objectName: "row"
        width: 780
        title: "Proporção da imagem"
        description: "Ajustar preserva toda a imagem."
        Rectangle { width: 200; height: 40 }
    }
}
)");
    ASSERT_TRUE(root);
    QQuickItem* row = ui.find(QStringLiteral("row"));
    QQuickItem* control = ui.find(QStringLiteral("rowControl"));
    ASSERT_TRUE(row && control);
    // The control stands at the right edge: 780 - 200 = 580.
    EXPECT_EQ(control->x(), 580);
    EXPECT_LT(control->y(), 40);
    row->setWidth(779);
    ui.settle();
    // One pixel less and the control moves to the left edge, below the title and the description.
    EXPECT_EQ(control->x(), 0);
    EXPECT_GT(control->y(), 20) << "under the text";
}

// Uses the model without any view: first with no scope, where checking does nothing, then with one
// whose check is held open by a gate.
TEST(SettingsPage, UpdateButtonWithoutCallbackAndVersionFromTheHost)
{
    settings::SettingsPageModel model;
    EXPECT_FALSE(model.canCheck());
    EXPECT_EQ(model.versionTitle(), "Versão instalada");
    EXPECT_EQ(model.aboutSubtitle(), "Orvik Player");
    model.checkForUpdates(); // nothing to call
    EXPECT_FALSE(model.checking());

    shell::UpdateScope scope;
    scope.installedVersion = QStringLiteral("1.0.67");
    bool ended = false;
    auto gate = std::make_shared<SharedCompletion>();
    // A lambda's captures live in the function object, not in the coroutine's frame. `ended` is
    // written after the suspension, so that object and the local variable must both outlive the
    // check.
    scope.checkNow = [gate, &ended]() -> QCoro::Task<> {
        auto waiting = awaitCompletion(gate);
        co_await std::move(waiting);
        ended = true;
    };
    model.setUpdateScope(scope);
    EXPECT_EQ(model.versionTitle(), "Versão instalada: 1.0.67");
    EXPECT_EQ(model.aboutSubtitle(), "Orvik Player 1.0.67");
    model.checkForUpdates();
    EXPECT_TRUE(model.checking());
    EXPECT_FALSE(model.canCheck()) << "one check at a time";
    gate->settle();
    // The check may finish only after events have run, hence the wait. `checking` falls after the
    // callback's task is done, so `ended` must be true by then.
    EXPECT_TRUE(waitUntil([&] { return !model.checking(); }));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(model.canCheck());
}

// Follows the guide from the import through a slow refresh to clearing it, with the focus and the
// stray OK presses watched on the way.
TEST(SettingsPage, GuideRefreshAndClearing)
{
    LoopbackHttpServer guides;
    const QByteArray xml = R"(<?xml version="1.0"?><tv><channel id="c1"><display-name>Canal 001</display-name></channel>)"
                           R"(<programme start="20260105120000 +0000" stop="20260105130000 +0000" channel="c1">)"
                           R"(<title>Jornal</title></programme></tv>)";
    guides.route(QStringLiteral("/guia.xml"), LoopbackReply::text(200, xml, "text/xml"));
    SettingsFixture f;
    const QByteArray header = "#EXTM3U url-tvg=\"" + guides.urlText(QStringLiteral("/guia.xml")).toUtf8() + "\"";
    runTask(f.controller().importBytes(playlist(2, header), QStringLiteral("Lista")));
    // The guide is already fetched when the import's task ends, so the page opens with a date to
    // show and something to clear.
    ASSERT_TRUE(f.controller().state().sources.first().epgUpdatedAt);
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    EXPECT_TRUE(f.text(QStringLiteral("epgEnabledLine")).startsWith(u"Atualizada em ")) << f.text(QStringLiteral("epgEnabledLine")).toStdString();
    EXPECT_TRUE(f.find(QStringLiteral("guideClear"))->isEnabled());

    // While the guides refresh, the button spins and keeps the focus; OK on it does
    // nothing until the refresh ends, and nothing else gets that OK: not the
    // switch above, which it would turn off, nor "Limpar programação" beside it.
    LoopbackReply slow = LoopbackReply::text(200, xml, "text/xml");
    // The delay keeps the refresh running long enough to look at the busy button and press it
    // again. It is set only after the import, which got the quick reply.
    slow.headDelay = 800ms;
    guides.route(QStringLiteral("/guia.xml"), slow);
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("guideRefresh")));
    ASSERT_TRUE(f.waitFor([&] { return f.controller().state().epgSyncing; }));
    QQuickItem* refresh = f.find(QStringLiteral("guideRefresh"));
    EXPECT_TRUE(refresh->property("busy").toBool());
    EXPECT_TRUE(f.find(QStringLiteral("guideRefreshSpinner"))->isVisible());
    f.ui->frames().pumpFrame();
    f.ui->settle();
    EXPECT_EQ(f.ui->focusedName(), "guideRefresh");
    f.ui->tap(Qt::Key_Return);
    f.ui->frames().pumpFrame();
    f.ui->settle();
    EXPECT_EQ(f.ui->focusedName(), "guideRefresh");
    EXPECT_TRUE(f.controller().state().epgEnabled);
    // The page follows the state object's notification, which comes once the
    // sources are read back.
    EXPECT_TRUE(f.waitFor([&] { return !refresh->property("busy").toBool(); }));
    EXPECT_FALSE(f.controller().state().epgSyncing);
    EXPECT_FALSE(f.find(QStringLiteral("guideRefreshSpinner"))->isVisible());
    // The OK pressed during the refresh would have made a third request.
    EXPECT_EQ(guides.count(QStringLiteral("/guia.xml")), 2) << "the import's and one refresh";

    // The confirmation opens on "Cancelar"; only its own button clears.
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("guideClear")));
    ASSERT_TRUE(f.waitFor([&] { return f.find(QStringLiteral("clearGuideConfirm")) != nullptr; }));
    EXPECT_EQ(f.ui->focusedName(), "clearGuideCancel");
    f.ui->tap(Qt::Key_Escape);
    f.ui->settle();
    // Escape counts as no: the source keeps its guide date, and the dialog has to be opened again
    // to clear it.
    EXPECT_TRUE(f.controller().state().sources.first().epgUpdatedAt) << "closed without an answer";
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("guideClear")));
    ASSERT_TRUE(f.waitFor([&] { return f.find(QStringLiteral("clearGuideConfirm")) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("clearGuideConfirm")));
    ASSERT_TRUE(f.waitFor([&] { return !f.controller().state().sources.first().epgUpdatedAt; }));
    EXPECT_EQ(f.text(QStringLiteral("epgEnabledLine")), "Nenhuma programação foi carregada.");
    EXPECT_FALSE(f.find(QStringLiteral("guideClear"))->isEnabled());
    // The focus came back to the button, now disabled: it moves to the one beside it,
    // where OK works again.
    f.ui->frames().pumpFrame();
    f.ui->settle();
    EXPECT_EQ(f.ui->focusedName(), "guideRefresh");
    EXPECT_TRUE(f.find(QStringLiteral("epgStatus"))->isVisible());
}

// A dialog's title longer than its panel takes more lines rather than an ellipsis.
TEST(SettingsPage, AChoiceDialogShowsItsWholeTitle)
{
    SettingsFixture f;
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("playback-language-dropdown")));
    QQuickItem* title = f.waitForItem(QStringLiteral("dialogTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), "Idioma preferido para áudio e legendas");
    // Text sets `truncated` when it had to cut its content, so false means the whole title is
    // drawn.
    EXPECT_FALSE(title->property("truncated").toBool());
}

// Turning the PIN on from a button at the top of the view hides the lines above it:
// the button that now holds the focus is scrolled into view, not left under the
// page header.
TEST(SettingsPage, TheFocusedControlStaysInViewWhenTheRowsAboveItChange)
{
    SettingsFixture f;
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    QQuickItem* scroller = f.find(QStringLiteral("settingsScroller"));
    QQuickItem* enable = f.waitForItem(QStringLiteral("parentalEnable"));
    ASSERT_TRUE(scroller && enable);
    const auto inView = [&](QQuickItem* item) {
        return item->mapRectToItem(scroller, QRectF(0, 0, item->width(), item->height()));
    };
    // As when it is reached with Up from the cards below.
    scroller->setProperty("contentY", scroller->property("contentY").toReal() + inView(enable).top());
    // Without this position the test would prove nothing: rows vanishing above the button push the
    // content up and out of view only if the button starts at the edge.
    ASSERT_NEAR(inView(enable).top(), 0, 0.5);
    ASSERT_NO_FATAL_FAILURE(f.activate(QStringLiteral("parentalEnable")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("1234")));
    ASSERT_NO_FATAL_FAILURE(f.enterPin(QStringLiteral("1234")));
    ASSERT_TRUE(f.waitFor([&] {
        QQuickItem* item = f.find(QStringLiteral("parentalChange"));
        return item && item->hasActiveFocus();
    }));
    // Looked up afresh, since the button that was pressed has given way to this one.
    QQuickItem* change = f.find(QStringLiteral("parentalChange"));
    // The scrolling may follow the change of focus, so the position is polled; the whole button
    // has to be in view, not just its top.
    EXPECT_TRUE(f.waitFor([&] {
        const QRectF r = inView(change);
        return r.top() >= -0.5 && r.bottom() <= scroller->height() + 0.5;
    })) << inView(change).top();
}

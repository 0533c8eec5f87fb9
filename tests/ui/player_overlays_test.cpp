#include "drawn_file_dialog.h"
#include "player_fixture.h"

#include "core/ui/app_notice.h"
#include "core/ui/dialog_flow.h"
#include "core/ui/playlist_file_picker.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::testing;
using namespace orvik::player;
using namespace std::chrono_literals;
using Outcome = FakeVideoController::Outcome;

namespace {

const QByteArray srtFile = "1\r\n00:00:01,000 --> 00:00:02,500\r\nOl\xc3\xa1, mundo\r\n";

ChannelItem episode(const QString& key)
{
    return playerItem(ContentKind::series, key, QStringLiteral("http://127.0.0.1:9/vod/") + key + ".mp4");
}

// What the player page can hold over itself.
enum class Overlay { trackDialog, filePicker, pinDialog, countdown, retry, tip };
// What can change the page under it.
enum class Change { nextEpisode, reopen, failure, backToLibrary };

const char* nameOf(Overlay overlay)
{
    switch (overlay) {
    case Overlay::trackDialog: return "the track dialog";
    case Overlay::filePicker: return "the subtitle file picker in a folder";
    case Overlay::pinDialog: return "a PIN dialog";
    case Overlay::countdown: return "the next episode's countdown";
    case Overlay::retry: return "a failure's sentence with its retry";
    case Overlay::tip: return "the mute button's tip";
    }
    return "";
}

const char* nameOf(Change change)
{
    switch (change) {
    case Change::nextEpisode: return "the next episode opens";
    case Change::reopen: return "a reopen after a cut";
    case Change::failure: return "the stream fails for good";
    case Change::backToLibrary: return "the page goes back to the library";
    }
    return "";
}

// The player over a small library of episodes, with a home folder that holds a
// subtitle in a folder, for the file picker.
class OverlayFixture {
public:
    OverlayFixture() : home(files.path())
    {
        QDir(files.path()).mkpath(QStringLiteral("media"));
        QFile subtitle(files.filePath(QStringLiteral("media/Filme.srt")));
        subtitle.open(QIODevice::WriteOnly);
        subtitle.write(srtFile);
        subtitle.close();
        runTask(f.controller->setControlsTimeout(10));
        baseDepth = f.navigator()->depth();
    }

    void openFirst()
    {
        f.open(queue[0], queue);
        ASSERT_TRUE(f.waitFor([&] { return f.video() && f.video()->value().initialized; }));
        first = f.page();
        f.video()->moveTo(2min);
        f.settle();
    }

    QQuickWindow& window() { return f.ui->window(); }
    bool shows(const QString& name) const
    {
        QQuickItem* found = f.ui->find(name);
        return found && found->isVisible();
    }
    bool pickerShown() { return DrawnFileDialog::in(window()).list != nullptr; }
    QString focused() const { return f.ui->focusedName(); }
    bool focusIs(const QString& name)
    {
        return f.waitFor([&] { return focused() == name; });
    }
    // The page now showing (under whatever is over it).
    PlayerPageState* current() const
    {
        ui::AppNavigator* nav = f.navigator();
        for (QQuickItem* item : nav->childItems()) {
            if (auto* page = item->findChild<PlayerPageState*>(); page && !page->isDisposed())
                return page;
        }
        return nullptr;
    }

    void show(Overlay overlay)
    {
        switch (overlay) {
        case Overlay::trackDialog:
            ASSERT_TRUE(f.openTracksByKeys());
            break;
        case Overlay::filePicker: {
            ASSERT_TRUE(f.openTracksByKeys());
            f.ui->tap(Qt::Key_Down);
            f.settle();
            ASSERT_EQ(focused(), QStringLiteral("trackImport"));
            f.ui->tap(Qt::Key_Return);
            ASSERT_TRUE(f.waitFor([&] {
                DrawnFileDialog drawn = DrawnFileDialog::in(window());
                return drawn.list && drawn.holdsFocus(window()) && drawn.row(QStringLiteral("media"));
            }));
            // Into the folder, where the subtitle lies.
            f.ui->tap(Qt::Key_Return);
            ASSERT_TRUE(f.waitFor([&] { return DrawnFileDialog::in(window()).row(QStringLiteral("Filme.srt")); }));
            break;
        }
        case Overlay::pinDialog:
            ui::showModuleDialog(first->controls()->playerFocus(), QStringLiteral("features/parental/ParentalPinDialog.qml"),
                                 {{QStringLiteral("heading"), QStringLiteral("PIN")}});
            ASSERT_TRUE(f.waitFor([&] { return shows(QStringLiteral("parentalPinDialog")); }));
            break;
        case Overlay::countdown:
            f.videos.last()->update([](video::VideoValue& v) {
                v.position = v.duration;
                v.completed = true;
                v.playing = false;
            });
            ASSERT_TRUE(focusIs(QStringLiteral("nextEpisodePlayNow")));
            break;
        case Overlay::retry:
            f.outcomes.insert(queue[0].streamUrl, Outcome::fail);
            f.videos.last()->update([](video::VideoValue& v) { v.errorDescription = QStringLiteral("loading failed"); });
            f.advance(1000);
            ASSERT_TRUE(first->hasError());
            ASSERT_TRUE(focusIs(QStringLiteral("playerRetryButton")));
            break;
        case Overlay::tip: {
            QQuickItem* mute = f.find(QStringLiteral("playerMuteButton"));
            ASSERT_TRUE(mute);
            QTest::mouseMove(&window(), mute->mapToScene(QPointF(mute->width() / 2, mute->height() / 2)).toPoint());
            ASSERT_TRUE(f.waitFor([&] { return tipShown(); }));
            break;
        }
        }
    }

    // The tip's text, drawn in the window's overlay.
    bool tipShown()
    {
        return findWhere(window().contentItem(), [](QQuickItem* item) {
            return item->isVisible() && item->property("text").toString() == u"Silenciar";
        });
    }

    void happen(Change change)
    {
        switch (change) {
        case Change::nextEpisode:
            // The episode ends and its countdown runs out; a failed one is left by
            // "Assistir agora" of another screen's chain.
            if (first->hasError()) {
                first->playNextEpisodeNow();
            } else {
                f.videos.last()->update([](video::VideoValue& v) {
                    v.position = v.duration;
                    v.completed = true;
                    v.playing = false;
                });
                f.advanceInSteps(5000);
            }
            ASSERT_TRUE(f.waitFor([&] { return current() && current()->item().stableKey == u"e2"; }));
            break;
        case Change::reopen: {
            const int opens = int(f.opened.size());
            f.outcomes.clear();
            if (!first->hasError())
                f.videos.last()->update([](video::VideoValue& v) { v.errorDescription = QStringLiteral("cut"); });
            f.advance(2000);
            ASSERT_TRUE(f.waitFor([&] { return int(f.opened.size()) > opens && first->playing(); }));
            break;
        }
        case Change::failure:
            f.outcomes.insert(queue[0].streamUrl, Outcome::fail);
            if (!first->hasError())
                f.videos.last()->update([](video::VideoValue& v) { v.errorDescription = QStringLiteral("loading failed"); });
            f.advanceInSteps(16000);
            ASSERT_EQ(first->error(), QStringLiteral("A transmissão foi interrompida. Selecione Tentar novamente."));
            break;
        case Change::backToLibrary:
            f.navigator()->close(qobject_cast<QQuickItem*>(first->parent()));
            ASSERT_TRUE(f.waitFor([&] { return f.navigator()->depth() == baseDepth; }));
            break;
        }
    }

    // On a playing page with nothing over it: Up reaches "Áudio e legendas", OK opens
    // it, Back closes it onto the player, and Back again leaves the player.
    void upOkAndBackOnThePlayer()
    {
        ASSERT_TRUE(focusIs(QStringLiteral("player")));
        ASSERT_TRUE(f.openTracksByKeys());
        f.ui->tap(Qt::Key_Escape);
        ASSERT_TRUE(focusIs(QStringLiteral("player")));
        EXPECT_FALSE(shows(QStringLiteral("trackSelectorDialog")));
        f.ui->tap(Qt::Key_Escape);
        f.advance(300); // the way back's grace time
        EXPECT_TRUE(f.waitFor([&] { return f.navigator()->depth() == baseDepth; })) << "Back left the player";
    }

    QTemporaryDir files;
    HomeFolder home;
    PlayerFixture f;
    const QList<ChannelItem> queue{episode("e1"), episode("e2"), episode("e3")};
    QPointer<PlayerPageState> first;
    int baseDepth = 0;
};

} // namespace

// Whatever the player holds over itself when its page changes (the next episode, a
// reopen, a failure, the way back to the library), the overlay either goes with the
// page or stays usable over it, and the keys then reach a live control: Up, OK and
// Back each do what they say.
TEST(PlayerOverlays, EveryOverlaySurvivesEveryPageChangeWithItsKeys)
{
    const Overlay overlays[] = {Overlay::trackDialog, Overlay::filePicker, Overlay::pinDialog,
                                Overlay::countdown,   Overlay::retry,      Overlay::tip};
    const Change changes[] = {Change::nextEpisode, Change::reopen, Change::failure, Change::backToLibrary};
    for (const Overlay overlay : overlays) {
        for (const Change change : changes) {
            // An ended stream is neither reopened nor failed: its countdown runs on.
            if (overlay == Overlay::countdown && (change == Change::reopen || change == Change::failure))
                continue;
            SCOPED_TRACE(std::string(nameOf(overlay)) + ", then " + nameOf(change));
            OverlayFixture o;
            ASSERT_NO_FATAL_FAILURE(o.openFirst());
            ASSERT_NO_FATAL_FAILURE(o.show(overlay));
            ASSERT_NO_FATAL_FAILURE(o.happen(change));
            PlayerFixture& f = o.f;

            const bool pageGone = change == Change::nextEpisode || change == Change::backToLibrary;
            const bool dialog = overlay == Overlay::trackDialog || overlay == Overlay::filePicker
                || overlay == Overlay::pinDialog;
            if (pageGone || !dialog) {
                // Nothing of it is left over the screen now showing.
                EXPECT_TRUE(f.waitFor([&] {
                    return !o.shows(QStringLiteral("trackSelectorDialog")) && !o.pickerShown()
                        && !o.shows(QStringLiteral("parentalPinDialog"));
                }));
                EXPECT_FALSE(o.current() && o.current()->showNextEpisodePrompt());
            } else {
                // Carried over: it still holds the keys, and Back closes it one step
                // at a time onto the page.
                if (overlay == Overlay::filePicker) {
                    DrawnFileDialog drawn = DrawnFileDialog::in(o.window());
                    ASSERT_TRUE(drawn.list);
                    EXPECT_TRUE(drawn.holdsFocus(o.window()));
                    if (change == Change::reopen) {
                        // A file picked there is shown at once.
                        ASSERT_TRUE(f.waitFor([&] { return drawn.row(QStringLiteral("Filme.srt")) != nullptr; }));
                        f.ui->tap(Qt::Key_Return);
                        EXPECT_TRUE(f.waitFor([&] {
                            return o.shows(QStringLiteral("trackOptionExternal"))
                                && f.ui->find(QStringLiteral("trackOptionExternal"))->property("text").toString()
                                == u"Externa · Filme";
                        }));
                        EXPECT_TRUE(o.focusIs(QStringLiteral("trackImport")));
                    } else {
                        EXPECT_TRUE(backOutOf(f, drawn));
                        EXPECT_TRUE(o.focusIs(QStringLiteral("trackImport")));
                    }
                } else if (overlay == Overlay::pinDialog) {
                    EXPECT_TRUE(o.shows(QStringLiteral("parentalPinDialog")));
                } else {
                    EXPECT_TRUE(o.focused().startsWith(u"track")) << o.focused().toStdString();
                }
                f.ui->tap(Qt::Key_Escape);
                EXPECT_TRUE(f.waitFor([&] {
                    return !o.shows(QStringLiteral("trackSelectorDialog")) && !o.shows(QStringLiteral("parentalPinDialog"));
                }));
            }

            if (change == Change::backToLibrary) {
                // The library has the keys; a player opened from there takes them.
                EXPECT_TRUE(o.focusIs(QStringLiteral("baseRoute")));
                f.open(o.queue[2], o.queue);
                ASSERT_TRUE(f.waitFor([&] { return f.page() && f.page()->playing(); }));
                ASSERT_NO_FATAL_FAILURE(o.upOkAndBackOnThePlayer());
                continue;
            }
            if (change == Change::failure) {
                // The failure's retry has the keys, and OK on it opens again.
                ASSERT_TRUE(o.focusIs(QStringLiteral("playerRetryButton")));
                f.outcomes.clear();
                f.ui->tap(Qt::Key_Return);
                ASSERT_TRUE(f.waitFor([&] { return o.current() && o.current()->playing(); }));
            }
            ASSERT_NO_FATAL_FAILURE(o.upOkAndBackOnThePlayer());
        }
    }
}

namespace {

// A file picker that answers when the test lets it.
class HeldPicker : public import::PlaylistFilePicker {
public:
    QCoro::Task<std::optional<QString>> choose(QPointer<QQuickItem>, QStringList) override
    {
        asked = true;
        auto waiting = awaitCompletion(answer);
        co_await std::move(waiting);
        co_return path;
    }
    std::shared_ptr<SharedCompletion> answer = std::make_shared<SharedCompletion>();
    std::optional<QString> path;
    bool asked = false;
};

} // namespace

// A file chosen after the video it was chosen for has gone is never lost without a
// word: it is refused with a sentence, and nothing is stored for either episode.
TEST(PlayerOverlays, AFilePickedForAVideoThatHasGoneIsRefusedWithASentence)
{
    OverlayFixture o;
    auto picker = std::make_shared<HeldPicker>();
    import::setFilePicker(&o.f.ui->engine(), picker);
    ASSERT_NO_FATAL_FAILURE(o.openFirst());
    ASSERT_TRUE(o.f.openTracksByKeys());
    o.f.ui->tap(Qt::Key_Down);
    o.f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(o.f.waitFor([&] { return picker->asked; }));
    ASSERT_NO_FATAL_FAILURE(o.happen(Change::nextEpisode));

    picker->path = o.files.filePath(QStringLiteral("media/Filme.srt"));
    picker->answer->settle();
    ui::AppNotice* notices = ui::AppNotice::forEngine(&o.f.ui->engine());
    ASSERT_TRUE(o.f.waitFor([&] { return notices->host() && notices->host()->showing(); }));
    EXPECT_EQ(notices->host()->message(),
              QStringLiteral("A legenda escolhida não foi usada: o vídeo para o qual ela foi escolhida já foi fechado."));
    for (const ChannelItem& item : o.queue)
        EXPECT_FALSE(runTask(o.f.controller->externalSubtitleAttachmentFor(item))) << item.stableKey.toStdString();
    ASSERT_NO_FATAL_FAILURE(o.upOkAndBackOnThePlayer());
}

#include "player_fixture.h"
#include "drawn_file_dialog.h"

#include "core/ui/playlist_file_picker.h"
#include "core/ui/qt_portuguese.h"
#include "features/player/subtitle_playback.h"
#include "features/player/track_selector_model.h"
#include "services/subtitles/external_subtitle_service.h"
#include "support/temp_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

const QByteArray srtFile = "1\r\n00:00:01,000 --> 00:00:02,500\r\nOl\xc3\xa1, mundo\r\n";

// Answers the file picker with whatever the test put in `next` (none: cancelled).
class ScriptedPicker : public import::PlaylistFilePicker {
public:
    QCoro::Task<std::optional<QString>> choose(QPointer<QQuickItem>, QStringList extensions) override
    {
        asked.append(extensions.join(u','));
        co_return next;
    }
    std::optional<QString> next;
    QStringList asked;
};

// The stored subtitles go to a folder of the test's own.
class SubtitleHome {
public:
    SubtitleHome() : m_previous(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", m_dir.path().toUtf8()); }
    ~SubtitleHome() { qputenv("XDG_DATA_HOME", m_previous); }
    QString file(const QString& name, const QByteArray& bytes) const
    {
        QFile out(m_dir.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return out.fileName();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

class TrackSelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        picker = std::make_shared<ScriptedPicker>();
        import::setFilePicker(&fixture.ui->engine(), picker);
        fixture.open(item);
        ASSERT_TRUE(fixture.waitFor([&] { return fixture.video() && fixture.video()->value().initialized; }));
        // Kept: while the dialog is on top the navigator's top item is not the page.
        page = fixture.page();
        video = fixture.video();
        video->moveTo(1500ms);
        fixture.settle();
    }

    QQuickItem* dialog() const { return fixture.ui->find(QStringLiteral("trackSelectorDialog")); }
    player::TrackSelectorModel* model() const
    {
        QQuickItem* shown = dialog();
        return shown ? qobject_cast<player::TrackSelectorModel*>(shown->property("model").value<QObject*>()) : nullptr;
    }
    // Called through ASSERT_NO_FATAL_FAILURE, as every helper here that asserts. The
    // dialog is built after the page has read the item's stored subtitle, and its
    // options when it is next laid out.
    void openDialog()
    {
        page->showTrackSelector();
        ASSERT_TRUE(fixture.waitForItem(QStringLiteral("trackOptionDisabled")));
        ASSERT_TRUE(model());
        ASSERT_TRUE(fixture.waitFor([&] { return !model()->loadingProviders(); }));
    }
    // OK on the dialog's item, as the remote does; waits until the operation ends.
    void press(const QString& name)
    {
        QQuickItem* target = fixture.waitForItem(name);
        ASSERT_TRUE(target) << name.toStdString();
        target->forceActiveFocus();
        fixture.ui->tap(Qt::Key_Return);
        ASSERT_TRUE(fixture.waitFor([&] { return model() && !model()->busy(); }));
    }
    bool shown(const QString& name) const
    {
        QQuickItem* found = fixture.ui->find(name);
        return found && found->isVisible();
    }
    // A property of a dialog item; none when the item is missing.
    QVariant value(const QString& name, const char* property) const
    {
        QQuickItem* found = fixture.ui->find(name);
        return found ? found->property(property) : QVariant();
    }
    QString text(const QString& name) const
    {
        const QVariant shown = value(name, "text");
        return shown.isValid() ? shown.toString() : QStringLiteral("<missing>");
    }

    SubtitleHome home;
    PlayerFixture fixture;
    ChannelItem item = playerItem(ContentKind::movies, QStringLiteral("filme"), QStringLiteral("http://cdn.example/vod/filme.mp4"));
    std::shared_ptr<ScriptedPicker> picker;
    player::PlayerPageState* page = nullptr;
    FakeVideoController* video = nullptr;
};

} // namespace

TEST(TrackSelectorOffset, LabelsUseADecimalCommaAndTheMinusSign)
{
    const QList<std::pair<qint64, QString>> cases = {
        {0, "0,0 s"}, {1500, "+1,5 s"}, {-500, u"\u22120,5 s"_qs}, {30000, "+30,0 s"}, {-1999, u"\u22122,0 s"_qs}};
    for (const auto& [millis, label] : cases)
        EXPECT_EQ(player::offsetLabel(millis), label) << millis;
}

TEST_F(TrackSelectorTest, ImportShiftSwitchOffAndRemoveByKeys)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    EXPECT_TRUE(value("trackOptionDisabled", "marked").toBool());
    EXPECT_FALSE(shown("trackOptionExternal"));
    EXPECT_FALSE(shown("trackOffsetLabel"));
    EXPECT_FALSE(shown("trackRemove"));
    // The arrows walk the options.
    EXPECT_EQ(fixture.ui->focusedName(), "trackOptionDisabled");
    fixture.ui->tap(Qt::Key_Down);
    fixture.settle();
    EXPECT_EQ(fixture.ui->focusedName(), "trackImport");

    // Cancelled picker: as it was, enabled.
    ASSERT_NO_FATAL_FAILURE(press("trackImport"));
    EXPECT_EQ(picker->asked, QStringList{"srt,vtt"});
    EXPECT_FALSE(shown("trackOptionExternal"));
    EXPECT_FALSE(shown("trackError"));

    picker->next = home.file("notas.txt", srtFile);
    ASSERT_NO_FATAL_FAILURE(press("trackImport"));
    EXPECT_EQ(text("trackError"), "Escolha uma legenda SRT ou WebVTT.");
    EXPECT_FALSE(shown("trackOptionExternal"));

    picker->next = home.file("Minha.Legenda.srt", srtFile);
    ASSERT_NO_FATAL_FAILURE(press("trackImport"));
    EXPECT_FALSE(shown("trackError"));
    EXPECT_EQ(text("trackOptionExternal"), u"Externa · Minha.Legenda");
    EXPECT_TRUE(value("trackOptionExternal", "marked").toBool());
    EXPECT_EQ(text("trackOffsetLabel"), "Ajuste: 0,0 s");
    // The marked option shows a filled check, the other an empty circle; the minus
    // step reads "0,5 s" beside its minus sign, as the plus one does.
    const auto icon = [&](const char* name) { return value(QString::fromLatin1(name), "iconName").toString(); };
    EXPECT_EQ(icon("trackOptionExternal"), u"checkCircle");
    EXPECT_EQ(icon("trackOptionDisabled"), u"radioOff");
    EXPECT_EQ(text("trackOffsetMinus"), u"0,5 s");
    EXPECT_EQ(icon("trackOffsetMinus"), u"minus");
    EXPECT_EQ(icon("trackImport"), u"file");
    EXPECT_EQ(icon("trackRemove"), u"delete");
    EXPECT_EQ(value("trackTitleIcon", "name").toString(), u"subtitles");
    EXPECT_EQ(video->value().caption, u"Olá, mundo");

    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(press("trackOffsetMinus"));
    EXPECT_EQ(text("trackOffsetLabel"), u"Ajuste: \u22121,5 s"_qs);
    EXPECT_EQ(video->captionOffset(), -1500ms);
    ASSERT_NO_FATAL_FAILURE(press("trackOffsetReset"));
    EXPECT_EQ(text("trackOffsetLabel"), "Ajuste: 0,0 s");
    for (int i = 0; i < 61; ++i)
        ASSERT_NO_FATAL_FAILURE(press("trackOffsetPlus"));
    EXPECT_EQ(text("trackOffsetLabel"), "Ajuste: +30,0 s");
    EXPECT_EQ(video->captionOffset(), 30000ms);

    ASSERT_NO_FATAL_FAILURE(press("trackOptionDisabled"));
    EXPECT_FALSE(video->hasCaptionTrack());
    EXPECT_FALSE(shown("trackOffsetLabel"));
    const auto choice = runTask(fixture.controller->playbackTrackPreferenceFor(item));
    ASSERT_TRUE(choice);
    EXPECT_TRUE(choice->subtitleDisabled);

    // On again with the stored offset.
    ASSERT_NO_FATAL_FAILURE(press("trackOptionExternal"));
    EXPECT_TRUE(video->hasCaptionTrack());
    EXPECT_EQ(video->captionOffset(), 30000ms);

    const QString stored = model()->external()->filePath;
    ASSERT_TRUE(QFileInfo::exists(stored));
    ASSERT_NO_FATAL_FAILURE(press("trackRemove"));
    EXPECT_FALSE(QFileInfo::exists(stored));
    EXPECT_FALSE(shown("trackOptionExternal"));
    EXPECT_FALSE(video->hasCaptionTrack());

    // Back closes it; focus returns to the page.
    fixture.ui->tap(Qt::Key_Escape);
    EXPECT_TRUE(fixture.waitFor([&] { return !dialog(); }));
}

// Every file of one format is stored under the item's one name: a second import must
// still show its own captions at once.
TEST_F(TrackSelectorTest, ASecondFileOfTheSameFormatShowsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    picker->next = home.file("um.srt", "1\n00:00:01,000 --> 00:00:02,500\nPrimeira\n");
    ASSERT_NO_FATAL_FAILURE(press("trackImport"));
    EXPECT_EQ(video->value().caption, u"Primeira");
    picker->next = home.file("dois.srt", "1\n00:00:01,000 --> 00:00:02,500\nSegunda\n");
    ASSERT_NO_FATAL_FAILURE(press("trackImport"));
    EXPECT_EQ(text("trackOptionExternal"), u"Externa · dois");
    EXPECT_EQ(video->value().caption, u"Segunda");
}

namespace {

QStringList g_developerLog;
void keepPlayerMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QByteArray(context.category).startsWith("orvik.player"))
        g_developerLog.append(message);
}

} // namespace

// Switching off when the choice cannot be stored: the captions go and the option is
// marked all the same; the failure goes to the developer log and the dialog shows no
// sentence that would tell the user nothing to do. The console keeps only its own
// forms.
TEST_F(TrackSelectorTest, SwitchingOffThatCannotBeStoredIsLoggedOnly)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    picker->next = home.file("filme.srt", srtFile);
    ASSERT_NO_FATAL_FAILURE(press("trackImport"));
    ASSERT_TRUE(video->hasCaptionTrack());
    writeRawSql(QDir(fixture.state.databaseFolder()).filePath(QString::fromLatin1(AppDatabase::kFileName)),
                QStringLiteral("CREATE TRIGGER read_only BEFORE INSERT ON app_settings "
                               "WHEN NEW.key LIKE 'external_subtitle:%' BEGIN SELECT RAISE(ABORT, 'somente leitura'); END;"));
    g_developerLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepPlayerMessage);
    fixture.console.clear();
    ASSERT_NO_FATAL_FAILURE(press("trackOptionDisabled"));
    qInstallMessageHandler(previous);
    EXPECT_FALSE(video->hasCaptionTrack());
    EXPECT_TRUE(value("trackOptionDisabled", "marked").toBool());
    EXPECT_FALSE(shown("trackError")) << text("trackError").toStdString();
    EXPECT_TRUE(g_developerLog.join(u'\n').contains(u"Não foi possível selecionar a faixa de legenda"))
        << g_developerLog.join(u'\n').toStdString();
    EXPECT_TRUE(fixture.console.isEmpty()) << fixture.console.join(u'\n').toStdString();
}

// A stored subtitle that cannot be shown when the item opens is logged for the
// developer, never written on the console.
TEST_F(TrackSelectorTest, SubtitleFailuresStayOffTheConsole)
{
    const ExternalSubtitleAttachment attached =
        runTask(fixture.controller->attachExternalSubtitleBytes(item, srtFile, QStringLiteral("a.srt")));
    QFile broken(attached.filePath);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("sem legendas aqui\n");
    broken.close();
    fixture.navigator()->close();
    fixture.settle();
    g_developerLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepPlayerMessage);
    fixture.console.clear();
    fixture.open(item);
    const bool logged = fixture.waitFor([&] {
        return g_developerLog.join(u'\n').contains(u"Não foi possível consultar as faixas de mídia");
    });
    qInstallMessageHandler(previous);
    EXPECT_TRUE(logged) << g_developerLog.join(u'\n').toStdString();
    EXPECT_TRUE(g_developerLog.join(u'\n').contains(player::kNoCaptionEvents));
    for (const QString& line : fixture.console)
        EXPECT_FALSE(line.contains(u"Não foi possível")) << line.toStdString();
}

TEST_F(TrackSelectorTest, TheStoredSubtitleShowsOnTheNextOpen)
{
    runTask(fixture.controller->attachExternalSubtitleBytes(item, srtFile, QStringLiteral("a.srt")));
    runTask(fixture.controller->setExternalSubtitleOffset(item, 500ms));
    fixture.navigator()->close();
    fixture.settle();
    fixture.open(item);
    ASSERT_TRUE(fixture.waitFor([&] { return fixture.video() && fixture.video()->hasCaptionTrack(); }));
    EXPECT_EQ(fixture.video()->captionOffset(), 500ms);
    fixture.video()->moveTo(600ms); // 600 ms + 500 ms falls in the cue
    fixture.settle();
    EXPECT_EQ(fixture.video()->value().caption, u"Olá, mundo");
}

// Recovery may swap the controller while the dialog is open: every action then goes
// to the one current at that moment, and with none only the stored choice changes.
TEST_F(TrackSelectorTest, ActionsFollowTheControllerCurrentWhenTheyRun)
{
    auto first = std::make_shared<FakeVideoController>("a", FakeVideoController::Outcome::open, 60s);
    auto second = std::make_shared<FakeVideoController>("b", FakeVideoController::Outcome::open, 60s);
    std::shared_ptr<video::VideoController> current = first;
    const ChannelItem other = playerItem(ContentKind::movies, QStringLiteral("outro"), QStringLiteral("http://cdn.example/o.mp4"));
    player::SubtitlePlayback playback(fixture.controller.get(), other, [&] { return current; }, {}, {});

    const auto attached = runTask(playback.importBytes(srtFile, QStringLiteral("a.srt")));
    ASSERT_TRUE(attached);
    EXPECT_TRUE(first->hasCaptionTrack());

    current = second;
    runTask(playback.disable());
    EXPECT_TRUE(first->hasCaptionTrack()); // the replaced one is never called again
    runTask(playback.activate(*attached));
    EXPECT_TRUE(second->hasCaptionTrack());
    runTask(playback.setOffset(1000ms));
    EXPECT_EQ(second->captionOffset(), 1000ms);
    EXPECT_EQ(first->captionOffset(), 0ms);

    current.reset();
    runTask(playback.setOffset(-1000ms));
    EXPECT_EQ(second->captionOffset(), 1000ms);
    EXPECT_EQ(fixture.controller->cachedExternalSubtitleAttachment(other)->offsetMilliseconds, -1000);
}

// Caption files are read on a worker: the apply waits for it with the screens running,
// and what changed meanwhile (another video, the captions turned off) wins over it.
TEST_F(TrackSelectorTest, CaptionFilesAreReadOffTheScreensThread)
{
    QByteArray large;
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) {
        const QByteArray at = QByteArray::number(i / 3600).rightJustified(2, '0') + ':'
            + QByteArray::number(i / 60 % 60).rightJustified(2, '0') + ':' + QByteArray::number(i % 60).rightJustified(2, '0');
        large += QByteArray::number(i + 1) + "\n" + at + ",000 --> " + at + ",500\n<i>Fala número " + QByteArray::number(i)
            + "</i>\n\n";
    }
    auto first = std::make_shared<FakeVideoController>("a", FakeVideoController::Outcome::open, 60s);
    std::shared_ptr<video::VideoController> current = first;
    const ChannelItem other = playerItem(ContentKind::movies, QStringLiteral("outro"), QStringLiteral("http://cdn.example/o.mp4"));
    player::SubtitlePlayback playback(fixture.controller.get(), other, [&] { return current; }, {}, {});
    const auto attached = runTask(playback.importBytes(large, QStringLiteral("grande.srt")));
    ASSERT_TRUE(attached);
    ASSERT_TRUE(first->hasCaptionTrack());
    first->moveTo(7200250ms); // the cue of 02:00:00
    fixture.settle();
    EXPECT_EQ(first->value().caption, u"Fala número 7200");

    // A file this size takes many milliseconds to parse: the apply is still waiting.
    auto second = std::make_shared<FakeVideoController>("b", FakeVideoController::Outcome::open, 60s);
    current = second;
    auto replaced = playback.apply(second, attached);
    ASSERT_FALSE(replaced.isReady());
    current = first;
    runTask(std::move(replaced));
    EXPECT_FALSE(second->hasCaptionTrack());

    current = second;
    auto turnedOff = playback.apply(second, attached);
    runTask(playback.disable());
    runTask(std::move(turnedOff));
    EXPECT_FALSE(second->hasCaptionTrack());
}

// A huge file named ".srt" is refused by its length with the size sentence, before
// any of it is read (the process does not grow by the file), and one just past the
// limit is refused the same way; the dialog stays usable.
TEST_F(TrackSelectorTest, AFileFarPastTheLimitIsRefusedWithoutReadingIt)
{
    ASSERT_NO_FATAL_FAILURE(openDialog());
    const auto peakKib = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return qint64(usage.ru_maxrss);
    };
    for (const qint64 size : {qint64(256) << 20, ExternalSubtitleService::sizeCap + 1}) {
        SCOPED_TRACE(size);
        // Sparse: no disk is spent on it.
        const QString path = home.file(QStringLiteral("Filme.srt"), srtFile);
        {
            QFile grow(path);
            ASSERT_TRUE(grow.resize(size));
        }
        const qint64 before = peakKib();
        picker->next = path;
        ASSERT_NO_FATAL_FAILURE(press("trackImport"));
        EXPECT_EQ(text("trackError"), "A legenda ultrapassa o limite de 5 MB.");
        EXPECT_FALSE(shown("trackOptionExternal"));
        EXPECT_LT(peakKib() - before, 64 * 1024) << "the file was read into memory";
    }
}

// "Importar arquivo SRT ou WebVTT" by the remote alone, through Qt's drawn file
// dialog: the list holds the focus and Tab keeps to it, OK enters a folder, Back goes
// up one and, from the top, closes the picker onto the track dialog, and OK on a file
// attaches it.
TEST(TrackSelectorPicker, TheSubtitleFileIsPickedByKeysAlone)
{
    QTemporaryDir files;
    ASSERT_TRUE(QDir(files.path()).mkpath(QStringLiteral("legendas")));
    for (const char* name : {"legendas/Filme.srt", "legendas/notas.pdf"}) {
        QFile file(files.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(srtFile);
    }
    HomeFolder homeFolder(files.path());
    SubtitleHome stored;
    PlayerFixture f;
    f.open(playerItem(ContentKind::movies, QStringLiteral("filme"), QStringLiteral("http://127.0.0.1:9/vod/filme.mp4")));
    ASSERT_TRUE(f.waitFor([&] { return f.video() && f.video()->value().initialized; }));
    f.video()->moveTo(1500ms);
    f.settle();
    QQuickWindow& window = f.ui->window();

    ASSERT_TRUE(f.openTracksByKeys());
    f.ui->tap(Qt::Key_Down);
    f.settle();
    ASSERT_EQ(f.ui->focusedName(), QStringLiteral("trackImport"));
    const auto opened = [&] {
        f.ui->tap(Qt::Key_Return);
        DrawnFileDialog drawn;
        f.waitFor([&] { return (drawn = DrawnFileDialog::in(window)).list && drawn.holdsFocus(window); });
        return drawn;
    };
    DrawnFileDialog drawn = opened();
    ASSERT_TRUE(drawn.list && drawn.dialog) << "the list holds the focus as the picker opens, not "
                                            << f.ui->focusedName().toStdString();
    EXPECT_EQ(QDir(drawn.folder()), QDir(files.path()));
    f.ui->tap(Qt::Key_Tab);
    f.settle();
    EXPECT_TRUE(drawn.holdsFocus(window)) << "Tab";

    // In and out of the folder, then in again and OK on the file.
    ASSERT_TRUE(f.waitFor([&] { return drawn.row(QStringLiteral("legendas")) != nullptr; }));
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return drawn.row(QStringLiteral("Filme.srt")) != nullptr && drawn.holdsFocus(window); }));
    EXPECT_FALSE(drawn.row(QStringLiteral("notas.pdf"))) << "only subtitles are listed";
    f.ui->tap(Qt::Key_Escape);
    f.settle();
    EXPECT_EQ(QDir(drawn.folder()), QDir(files.path())) << "Back went up a folder";
    EXPECT_TRUE(drawn.holdsFocus(window));
    ASSERT_TRUE(f.waitFor([&] { return drawn.row(QStringLiteral("legendas")) != nullptr; }));
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return drawn.row(QStringLiteral("Filme.srt")) != nullptr && drawn.holdsFocus(window); }));
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] {
        QQuickItem* external = f.ui->find(QStringLiteral("trackOptionExternal"));
        return external && external->isVisible() && external->property("text").toString() == u"Externa · Filme";
    }));

    // Opened again in that folder: Back goes up to the top and closes the picker only.
    QQuickItem* import = f.ui->find(QStringLiteral("trackImport"));
    ASSERT_TRUE(import);
    import->forceActiveFocus();
    drawn = opened();
    ASSERT_TRUE(drawn.list);
    EXPECT_EQ(QDir(drawn.folder()), QDir(files.filePath(QStringLiteral("legendas"))));
    EXPECT_TRUE(backOutOf(f, drawn));
    ASSERT_TRUE(f.ui->find(QStringLiteral("trackSelectorDialog"))) << "Back closed the picker only";
    EXPECT_TRUE(f.waitFor([&] { return f.ui->focusedName() == QStringLiteral("trackImport"); }))
        << f.ui->focusedName().toStdString();
}

// In the picker by keys, a folder entered starts on its first row, whatever row the
// folder before had focused; and "Cancelar" is reached from every folder, by Down
// past the last row or by Right, and closes the picker alone.
TEST(TrackSelectorPicker, FoldersStartOnTheirFirstRowAndCancelarIsReachedFromEach)
{
    QTemporaryDir files;
    for (const char* folder : {"a", "b", "media/deep", "media/vazia"})
        ASSERT_TRUE(QDir(files.path()).mkpath(QString::fromLatin1(folder)));
    for (const char* name : {"media/deep/x.srt", "media/um.srt", "media/dois.srt", "media/tres.srt"}) {
        QFile file(files.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(srtFile);
    }
    HomeFolder homeFolder(files.path());
    SubtitleHome stored;
    // Qt's buttons in the program's own words.
    ui::QtPortuguese::install();
    PlayerFixture f;
    f.open(playerItem(ContentKind::movies, QStringLiteral("filme"), QStringLiteral("http://127.0.0.1:9/vod/filme.mp4")));
    ASSERT_TRUE(f.waitFor([&] { return f.video() && f.video()->value().initialized; }));
    f.video()->moveTo(1500ms);
    f.settle();
    QQuickWindow& window = f.ui->window();
    ASSERT_TRUE(f.openTracksByKeys());

    const auto currentName = [&](const DrawnFileDialog& drawn) {
        auto* current = drawn.list->property("currentItem").value<QQuickItem*>();
        return current ? current->property("fileName").toString() : QString();
    };
    const auto focusedText = [&] {
        QQuickItem* focused = window.activeFocusItem();
        return focused ? focused->property("text").toString() : QString();
    };
    struct Case {
        QStringList path; // the folders entered from the home folder, in turn
        QString firstRow; // the first row of the last one (none: empty)
        int key;          // the key that leaves the list for the buttons
    };
    const Case cases[] = {
        {{}, QStringLiteral("a"), Qt::Key_Down},
        {{QStringLiteral("media")}, QStringLiteral("deep"), Qt::Key_Down},
        {{QStringLiteral("media"), QStringLiteral("deep")}, QStringLiteral("x.srt"), Qt::Key_Right},
        {{QStringLiteral("media"), QStringLiteral("vazia")}, QString(), Qt::Key_Down},
        {{QStringLiteral("b")}, QString(), Qt::Key_Right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.join(u'/').toStdString());
        QQuickItem* import = f.waitForItem(QStringLiteral("trackImport"));
        ASSERT_TRUE(import);
        import->forceActiveFocus();
        f.ui->tap(Qt::Key_Return);
        DrawnFileDialog drawn;
        ASSERT_TRUE(f.waitFor([&] {
            drawn = DrawnFileDialog::in(window);
            return drawn.list && drawn.holdsFocus(window) && drawn.row(QStringLiteral("media"));
        }));
        // The picker opens where the last choice left it: the home folder here.
        ASSERT_EQ(QDir(drawn.folder()), QDir(files.path()));
        QString folder = files.path();
        for (qsizetype step = 0; step < c.path.size(); ++step) {
            const QString& name = c.path[step];
            const bool last = step == c.path.size() - 1;
            const QString awaited = last ? c.firstRow : c.path[step + 1];
            // Down to the folder's row (it may be the third), then OK enters it.
            for (int down = 0; down < 8 && currentName(drawn) != name; ++down) {
                f.ui->tap(Qt::Key_Down);
                f.settle();
            }
            ASSERT_EQ(currentName(drawn), name);
            f.ui->tap(Qt::Key_Return);
            folder += u'/' + name;
            ASSERT_TRUE(f.waitFor([&] {
                return QDir(drawn.folder()) == QDir(folder) && (awaited.isEmpty() || drawn.row(awaited));
            }));
            if (last && !c.firstRow.isEmpty()) {
                EXPECT_EQ(drawn.list->property("currentIndex").toInt(), 0);
                EXPECT_EQ(currentName(drawn), c.firstRow);
            }
            EXPECT_TRUE(drawn.holdsFocus(window));
        }
        // Down past the last row (or Right) reaches "Cancelar"; Left and Right move
        // between the buttons and Up goes back to the list.
        for (int down = 0; down < 8 && drawn.holdsFocus(window); ++down) {
            f.ui->tap(c.key);
            f.settle();
        }
        ASSERT_EQ(focusedText(), QStringLiteral("Cancelar"));
        if (c.path.isEmpty()) {
            // Beside it, "Abrir" (enabled while a row is chosen).
            f.ui->tap(Qt::Key_Left);
            f.settle();
            EXPECT_EQ(focusedText(), QStringLiteral("Abrir"));
            f.ui->tap(Qt::Key_Right);
            f.settle();
            EXPECT_EQ(focusedText(), QStringLiteral("Cancelar"));
        }
        f.ui->tap(Qt::Key_Up);
        f.settle();
        EXPECT_TRUE(drawn.holdsFocus(window));
        f.ui->tap(Qt::Key_Right);
        f.settle();
        ASSERT_EQ(focusedText(), QStringLiteral("Cancelar"));
        // OK there closes the picker alone, with nothing attached.
        const QPointer<QQuickItem> popup = drawn.popup;
        f.ui->tap(Qt::Key_Return);
        ASSERT_TRUE(f.waitFor([&] { return !popup || !popup->isVisible(); }));
        EXPECT_TRUE(f.ui->find(QStringLiteral("trackSelectorDialog")));
        EXPECT_TRUE(f.waitFor([&] { return f.ui->focusedName() == QStringLiteral("trackImport"); }))
            << f.ui->focusedName().toStdString();
        QQuickItem* external = f.ui->find(QStringLiteral("trackOptionExternal"));
        EXPECT_FALSE(external && external->isVisible());
    }
}

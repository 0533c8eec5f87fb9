/*
 * Works the parental PIN question, the playlist import dialog and the drawn file dialog the way a
 * remote control would, and checks answers, messages, focus and imported items. Most tests run on
 * a LibraryFixture whose shell is the one page at depth 1, so a depth of 2 means a dialog is open.
 * Questions that wait for the user run as detached coroutines that leave their answer in shared
 * state while the test presses keys. Import tests usually set the form's model through its methods
 * and read the result from the visible items. Layout, listings and focus settle over several
 * rounds of the event loop, hence the waits before many of the keys.
 */
#include "drawn_file_dialog.h"
#include "library_fixture.h"

#include "core/orvik_app.h"
#include "services/network/compatible_http_client_factory.h"

#include "core/ui/ui_preferences.h"
#include "features/import/import_playlist_dialog.h"
#include "core/ui/playlist_file_picker.h"
#include "features/parental/parental_pin_dialog.h"
#include "core/ui/focus_navigator.h"
#include "support/loopback_http_server.h"
#include "state/async_helpers.h"
#include "state/preferences_and_parental.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace orvik;
using orvik::testing::LibraryFixture;
using orvik::testing::StateHarness;
using orvik::testing::UiHarness;
using orvik::testing::DrawnFileDialog;
using orvik::testing::findWhere;
using orvik::testing::HomeFolder;

namespace {

// A null item gives a readable marker instead of a crash, so a comparison fails with "<missing>"
// in its message.
QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// Runs the check and keeps its answer, so the test can work the dialog meanwhile.
struct PendingCheck {
    // Empty while the question is still open, then true for access and false for refusal. An empty
    // value equals neither, so comparing it with true or false fails as it should.
    std::optional<bool> answer;
};

// The parameters are taken by value and therefore live in the coroutine's frame until the answer
// comes. Sharing out lets the coroutine write it even if the test has already dropped its own
// pointer.
QCoro::Task<> checkInto(QPointer<QQuickItem> context, QPointer<AppController> controller,
                        std::optional<QString> group, std::shared_ptr<PendingCheck> out)
{
    auto checking = parental::ensureParentalAccess(context, controller, group);
    out->answer = co_await std::move(checking);
}

// Starts a check without waiting for its end and returns once it has either answered or opened the
// PIN question. If neither happens in time, answer stays empty and the caller's assertions on the
// answer or the depth fail.
std::shared_ptr<PendingCheck> startCheck(LibraryFixture& f, const QString& group)
{
    auto out = std::make_shared<PendingCheck>();
    orvik::detach(checkInto(f.ui->find(QStringLiteral("shell")), f.controller.get(), group, out), {});
    // Answered at once, or the PIN question opens with its keypad.
    if (f.waitFor([&] { return out->answer || f.navigator()->depth() > 1; }) && !out->answer)
        f.waitForItem(QStringLiteral("pinKey-1"));
    return out;
}

// Called through ASSERT_NO_FATAL_FAILURE: it asserts that every key shows.
void pressKeypad(LibraryFixture& f, const QString& digits)
{
    for (QChar digit : digits) {
        QQuickItem* key = f.waitForItem(QStringLiteral("pinKey-") + digit);
        ASSERT_TRUE(key) << digit.toLatin1();
        // Focus is put on the key directly, so this tests what OK does on it and not the way there
        // by arrows.
        key->forceActiveFocus();
        f.ui->tap(Qt::Key_Return);
    }
}

// Takes the place of the file dialog. choose() ignores its arguments and returns whatever path
// holds when it runs, so a test sets path before it calls chooseFile(). An empty path means that
// nothing was chosen.
class AnsweringPicker : public import::PlaylistFilePicker {
public:
    std::optional<QString> path;
    QCoro::Task<std::optional<QString>> choose(QPointer<QQuickItem>, QStringList) override { co_return path; }
};

} // namespace

// The steps build on one another: control switched off, then on and locked, then a wrong PIN, a
// cancelled question and the right PIN. The unlocking comes last because every check after it is
// answered without a question.
TEST(ParentalCheck, OffUnlockedWrongPinAndCancel)
{
    LibraryFixture f(1);
    const QString adult = QStringLiteral("Adultos XXX");
    // Off: no question.
    auto off = startCheck(f, adult);
    EXPECT_EQ(off->answer, true);
    EXPECT_EQ(f.navigator()->depth(), 1);

    orvik::testing::runTask(f.controller->enableParentalControl(QStringLiteral("1234")));
    // Locked explicitly, so the following checks cannot pass merely because the session was left
    // open when the control was enabled.
    f.controller->lockParentalSession();
    auto free = startCheck(f, QStringLiteral("Noticias"));
    EXPECT_EQ(free->answer, true) << "a group that is not restricted asks nothing";

    // Wrong PIN.
    auto wrong = startCheck(f, adult);
    ASSERT_EQ(f.navigator()->depth(), 2);
    EXPECT_EQ(f.ui->focusedName(), "pinKey-1");
    EXPECT_EQ(text(f.find(QStringLiteral("pinTitle"))), QStringLiteral("Conteúdo protegido"));
    EXPECT_FALSE(f.find(QStringLiteral("pinKey-clear"))->isEnabled());
    ASSERT_NO_FATAL_FAILURE(pressKeypad(f, QStringLiteral("111")));
    EXPECT_FALSE(f.find(QStringLiteral("pinConfirm"))->isEnabled());
    // With 111 already entered, the 1 completes 1111 and the 9 is dropped. The display shows four
    // dots, and the PIN confirmed is 1111, which differs from 1234.
    ASSERT_NO_FATAL_FAILURE(pressKeypad(f, QStringLiteral("19")));
    EXPECT_EQ(text(f.find(QStringLiteral("pinDisplay"))), QStringLiteral("●  ●  ●  ●")) << "a fifth digit is ignored";
    ASSERT_TRUE(f.focus(QStringLiteral("pinConfirm")));
    f.ui->tap(Qt::Key_Return);
    f.settle();
    EXPECT_EQ(wrong->answer, false);
    EXPECT_EQ(f.notices()->message(), parental::kWrongPinMessage);
    EXPECT_TRUE(f.notices()->error());

    // Cancel: false, and no notice.
    f.notices()->dismiss();
    auto cancelled = startCheck(f, adult);
    ASSERT_EQ(f.navigator()->depth(), 2);
    f.ui->tap(Qt::Key_Escape);
    f.settle();
    EXPECT_EQ(cancelled->answer, false);
    EXPECT_FALSE(f.notices()->showing());

    // The right PIN unlocks this and every later check.
    auto right = startCheck(f, adult);
    // 12 is entered, backspace leaves 1, and 234 completes 1234. The right answer thus also proves
    // that backspace takes away exactly one digit.
    ASSERT_NO_FATAL_FAILURE(pressKeypad(f, QStringLiteral("12")));
    ASSERT_TRUE(f.focus(QStringLiteral("pinKey-backspace")));
    f.ui->tap(Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(pressKeypad(f, QStringLiteral("234")));
    ASSERT_TRUE(f.focus(QStringLiteral("pinConfirm")));
    f.ui->tap(Qt::Key_Return);
    f.settle();
    EXPECT_EQ(right->answer, true);
    auto later = startCheck(f, adult);
    EXPECT_EQ(later->answer, true);
    EXPECT_EQ(f.navigator()->depth(), 1);
}

// A start that could not read the stored PIN: adult content asks for a PIN, which
// cannot be checked, and the refusal says why rather than calling it wrong.
TEST(ParentalCheck, AnUnreadableLockAsksAndSaysWhyNoPinOpensIt)
{
    // The hook prepares the state before the library starts. Opening the file for writing creates
    // it, and with a plain file at that path the database folder cannot be made.
    LibraryFixture f(0, {}, [](StateHarness& state) {
        QFile blocker(state.databaseFolder()); // a file where the database folder belongs
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
    });
    // The start first tells that the library could not be opened.
    ASSERT_TRUE(f.shows(QStringLiteral("libraryNoticeOk")));
    f.find(QStringLiteral("libraryNoticeOk"))->forceActiveFocus();
    f.ui->tap(Qt::Key_Return);
    // The clock is moved on in each round, since the notice leaves over time and one single step
    // might come before its closing has begun.
    ASSERT_TRUE(f.waitFor([&] {
        f.ui->clock().advance(300);
        return f.navigator()->depth() == 1;
    }));
    // No PIN was set in this test. The question appears because the stored lock could not be read,
    // which is treated as locked and not as switched off.
    auto check = startCheck(f, QStringLiteral("Adultos"));
    ASSERT_EQ(f.navigator()->depth(), 2);
    EXPECT_EQ(text(f.find(QStringLiteral("pinTitle"))), QStringLiteral("Conteúdo protegido"));
    pressKeypad(f, QStringLiteral("1234"));
    f.find(QStringLiteral("pinConfirm"))->forceActiveFocus();
    f.ui->tap(Qt::Key_Return);
    f.settle();
    EXPECT_EQ(check->answer, false);
    // The same refusal as for a wrong PIN, but with another message: entering other digits would
    // not help the user here.
    EXPECT_EQ(f.notices()->message(), kUnreadableParentalPinMessage);
    EXPECT_TRUE(f.notices()->error());
}

TEST(ImportPlaylistDialog, ValidationTable)
{
    using import::ImportMode;
    // One row gives the input and, for each field, whether an error is expected. Fields that do
    // not count in the row's mode are expected to pass whatever they hold.
    struct Case {
        ImportMode mode;
        import::ImportFields fields;
        bool name, url, server, user, password; // true: the field fails
    };
    const QString ok = QStringLiteral("Lista");
    // Some rows mark limits. " A " fails because one character is left after trimming, while "Ab"
    // passes. Port 99999 fails, being above 65535. The scheme may be in capitals, and
    // "https:/lista.m3u" with a single slash is accepted. A user name of one space fails but a
    // password of one space passes, so the password is not trimmed.
    const Case cases[] = {
        {ImportMode::url, {QStringLiteral(" A "), QStringLiteral("https://x/l.m3u")}, true, false, false, false, false},
        {ImportMode::url, {QStringLiteral("Ab"), QStringLiteral("https://x/l.m3u")}, false, false, false, false, false},
        {ImportMode::url, {ok, QStringLiteral("ftp://x/l.m3u")}, false, true, false, false, false},
        {ImportMode::url, {ok, QStringLiteral("https:/lista.m3u")}, false, false, false, false, false},
        {ImportMode::url, {ok, QStringLiteral("")}, false, true, false, false, false},
        // What the imports read leniently (a space, '|', braces) the dialog takes too.
        {ImportMode::url, {ok, QStringLiteral("http://exemplo.com/minha lista.m3u")}, false, false, false, false, false},
        {ImportMode::url, {ok, QStringLiteral("http://exemplo.com/l.m3u?x=a|b")}, false, false, false, false, false},
        {ImportMode::url, {ok, QStringLiteral("http://exemplo.com/l.m3u?token={abc}")}, false, false, false, false, false},
        {ImportMode::url, {ok, QStringLiteral("http://exemplo.com:99999/l.m3u")}, false, true, false, false, false},
        {ImportMode::xtream, {ok, {}, QStringLiteral("http://painel.tv:8080/a b"), QStringLiteral("u"), QStringLiteral("p")}, false, false, false, false, false},
        {ImportMode::xtream, {ok, {}, QStringLiteral("servidor:8080"), QStringLiteral("u"), QStringLiteral("p")}, false, false, true, false, false},
        {ImportMode::xtream, {ok, {}, QStringLiteral("HTTP://servidor:8080"), QStringLiteral("u"), QStringLiteral(" ")}, false, false, false, false, false},
        {ImportMode::xtream, {ok, {}, QStringLiteral("http://s"), QStringLiteral(" "), QString()}, false, false, false, true, true},
        // The Xtream fields count only in their mode, the address only in its own.
        {ImportMode::file, {ok, QStringLiteral("nada"), QStringLiteral("nada")}, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const auto v = import::validateImport(c.mode, c.fields);
        // Name, address and server together tell which row failed, since the assertions run in a
        // loop.
        const std::string label = c.fields.name.toStdString() + "|" + c.fields.url.toStdString() + "|" +
                                  c.fields.server.toStdString();
        EXPECT_EQ(v.name.has_value(), c.name) << label;
        EXPECT_EQ(v.url.has_value(), c.url) << label;
        EXPECT_EQ(v.server.has_value(), c.server) << label;
        EXPECT_EQ(v.username.has_value(), c.user) << label;
        EXPECT_EQ(v.password.has_value(), c.password) << label;
    }
    EXPECT_EQ(*import::validateImport(ImportMode::url, {}).name, QStringLiteral("Informe um nome para identificar a lista."));
    // The last extension is dropped, whatever its case: Lista.M3U8 becomes Lista, and a.m3u.txt
    // keeps its inner .m3u.
    EXPECT_EQ(import::suggestedName(QStringLiteral("Lista.M3U8")), QStringLiteral("Lista"));
    EXPECT_EQ(import::suggestedName(QStringLiteral("a.m3u.txt")), QStringLiteral("a.m3u"));
    // 2560 / 1024 = 2.5, with a point here. The file dialog tested further down writes its sizes
    // with a comma.
    EXPECT_EQ(import::fileSizeText(2560), QStringLiteral("2.5 KB"));
    // The second number is left out when it is zero, and each number picks its own singular or
    // plural: "1 item importado · 1 ignorado."
    EXPECT_EQ(import::importNotice({120, 3, {}}), QStringLiteral("120 itens importados · 3 ignorados."));
    EXPECT_EQ(import::importNotice({120, 0, {}}), QStringLiteral("120 itens importados."));
    EXPECT_EQ(import::importNotice({1, 1, {}}), QStringLiteral("1 item importado · 1 ignorado."));
}

TEST(ImportPlaylistDialog, FileChoiceAndErrorsInTheDialog)
{
    LibraryFixture f;
    auto picker = std::make_shared<AnsweringPicker>();
    import::setFilePicker(&f.ui->engine(), picker);
    f.shellModel()->openImport();
    ASSERT_TRUE(f.shows(QStringLiteral("importPlaylistDialog")));
    QQuickItem* dialog = f.navigator()->topItem();
    ASSERT_EQ(dialog->objectName(), "importPlaylistDialog");
    // The model is used for actions and for text that is not shown, while the items found by name
    // tell what the user sees.
    auto* form = qobject_cast<import::ImportPlaylistDialogModel*>(qvariant_cast<QObject*>(dialog->property("form")));
    ASSERT_TRUE(form);

    // Submitting the untouched form reports both empty fields together; the general error line is
    // used for other cases below.
    QMetaObject::invokeMethod(f.find(QStringLiteral("importSubmit")), "activate");
    f.settle();
    EXPECT_EQ(text(f.find(QStringLiteral("importNameError"))), QStringLiteral("Informe um nome para identificar a lista."));
    EXPECT_EQ(text(f.find(QStringLiteral("importUrlError"))), QStringLiteral("Informe uma URL completa."));

    // The modes are numbers here: 0 is the address, 1 the file and 2 the Xtream form.
    form->setMode(1);
    f.settle();
    EXPECT_TRUE(f.find(QStringLiteral("importFileTile"))->isVisible());
    // A valid name leaves the missing file as the one thing wrong.
    f.find(QStringLiteral("importNameInput"))->setProperty("text", QStringLiteral("Minha"));
    form->submit();
    f.settle();
    EXPECT_EQ(text(f.find(QStringLiteral("importError"))), QStringLiteral("Escolha um arquivo M3U ou M3U8."));
    // One error at a time: a field's sentence replaces an earlier error line.
    f.find(QStringLiteral("importNameInput"))->setProperty("text", QStringLiteral("M"));
    form->submit();
    f.settle();
    EXPECT_TRUE(form->errorText().isEmpty());
    EXPECT_FALSE(f.find(QStringLiteral("importError"))->isVisible());
    EXPECT_EQ(text(f.find(QStringLiteral("importNameError"))), QStringLiteral("Informe um nome para identificar a lista."));

    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("Lista.M3U8"));
    const QString large = dir.filePath(QStringLiteral("Grande.m3u"));
    const QString other = dir.filePath(QStringLiteral("Outra.m3u"));
    {
        // The files are opened in their own block so that they are closed, and their contents
        // written out, before the dialog reads them.
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(orvik::testing::playlist(2));
        QFile second(other);
        ASSERT_TRUE(second.open(QIODevice::WriteOnly));
        second.write(orvik::testing::playlist(1));
        QFile big(large);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must be refused. Resizing gives the
        // length without writing any content.
        ASSERT_TRUE(big.resize(import::ImportPlaylistDialogModel::kMaxFileBytes + 1));
    }
    // The name is emptied so that the dialog may fill in its own; typed text would be kept.
    f.find(QStringLiteral("importNameInput"))->setProperty("text", QString());
    picker->path = small;
    form->chooseFile();
    f.settle();
    EXPECT_EQ(text(f.find(QStringLiteral("importFileTitle"))), QStringLiteral("Lista.M3U8"));
    EXPECT_EQ(text(f.find(QStringLiteral("importNameInput"))), QStringLiteral("Lista"));
    EXPECT_TRUE(form->errorText().isEmpty());
    EXPECT_TRUE(form->nameError().isEmpty()) << "the field's old sentence went with the new choice";

    // A name the dialog filled in follows the next file chosen; one typed stays.
    picker->path = other;
    form->chooseFile();
    f.settle();
    EXPECT_EQ(text(f.find(QStringLiteral("importNameInput"))), QStringLiteral("Outra"));
    // "Lista" was suggested for the first file, but the field held "Outra" when it was set here,
    // so it counts as typed. Choosing Outra.m3u again must leave it alone.
    f.find(QStringLiteral("importNameInput"))->setProperty("text", QStringLiteral("Lista"));
    picker->path = other;
    form->chooseFile();
    f.settle();
    EXPECT_EQ(text(f.find(QStringLiteral("importNameInput"))), QStringLiteral("Lista"));
    f.find(QStringLiteral("importNameInput"))->setProperty("text", QStringLiteral("Minha"));
    picker->path = small;
    form->chooseFile();
    f.settle();
    EXPECT_EQ(text(f.find(QStringLiteral("importNameInput"))), QStringLiteral("Minha"));
    // The file has changed although the name stayed, so a kept name does not mean that the choice
    // was ignored.
    EXPECT_EQ(form->fileName(), QStringLiteral("Lista.M3U8"));

    picker->path = large;
    form->chooseFile();
    f.settle();
    EXPECT_EQ(form->errorText(), QStringLiteral("O arquivo ultrapassa o limite de 10 MB."));
    EXPECT_EQ(form->fileName(), QStringLiteral("Lista.M3U8")) << "the file chosen before stays";

    // A choice that cannot be read is told, and the file chosen before stays.
    for (const QString& unreadable : {dir.filePath(QStringLiteral("apagada.m3u")), dir.path()}) {
        form->setMode(1);
        picker->path = unreadable;
        form->chooseFile();
        f.settle();
        EXPECT_EQ(text(f.find(QStringLiteral("importError"))), QStringLiteral("Não foi possível abrir o arquivo escolhido."))
            << unreadable.toStdString();
        EXPECT_EQ(form->fileName(), QStringLiteral("Lista.M3U8"));
    }

    // Switching modes keeps the typed text and clears the error line.
    form->setMode(2);
    EXPECT_TRUE(form->errorText().isEmpty());
    // Back in file mode the form is submitted without choosing again, which works only if the
    // chosen file survived the change of mode.
    form->setMode(1);
    form->submit();
    ASSERT_TRUE(f.waitFor([&] { return f.navigator()->depth() == 1; }));
    // Lista.M3U8 was written with two items and Outra.m3u with one, so the number shows which file
    // was imported.
    EXPECT_EQ(f.notices()->message(), QStringLiteral("2 itens importados."));
    EXPECT_EQ(f.controller->state().sources.size(), 1);
}

namespace {

// Gathers the texts in drawing-tree order, a parent before its children. A hidden item ends the
// walk for its whole branch, so labels the user cannot see do not count. An item without a text
// property gives an empty string and is skipped.
void collectTexts(QQuickItem* from, QStringList& texts)
{
    if (!from->isVisible())
        return;
    const QString shown = from->property("text").toString();
    if (!shown.isEmpty())
        texts.append(shown);
    for (QQuickItem* child : from->childItems())
        collectTexts(child, texts);
}

// The palette is an object of its own, and the role is read from it by name. A missing control or
// palette gives an invalid colour.
QColor paletteColor(QQuickItem* control, const char* role)
{
    QObject* palette = control ? qvariant_cast<QObject*>(control->property("palette")) : nullptr;
    return palette ? palette->property(role).value<QColor>() : QColor();
}

} // namespace

// The application's real root view opens Qt's drawn file dialog in Portuguese (its
// labels, sizes and dates), in the dark theme, listing a playlist whose extension
// is written in capitals.
TEST(ImportPlaylistDialog, QtFileDialogSpeaksPortugueseInTheDarkThemeAndIgnoresExtensionCase)
{
    QTemporaryDir files;
    {
        QFile playlist(files.filePath(QStringLiteral("Lista Pequena.M3U8")));
        ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
        // 2560 bytes, so that the size column has a fraction to show: 2,50 KiB.
        playlist.write(QByteArray(2560, 'x'));
        QFile other(files.filePath(QStringLiteral("notas.pdf")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    // The dialog opens on the home folder the first time. The waits below end
    // when their event comes; their caps only stop a hung run on a loaded machine.
    HomeFolder home(files.path());

    UiHarness ui;
    QTemporaryDir data;
    // This test builds the real application state and root view instead of a LibraryFixture,
    // because the language and theme under test are set up there. The view is made first, then
    // setUp() starts the library, and the shell is looked for once the start has finished.
    auto* state = new OrvikAppState(CompatibleHttpClientFactory::load(), data.filePath(QStringLiteral("databases")));
    QQuickItem* root = createRootView(ui.engine(), ui.window(), *state);
    ASSERT_TRUE(root);
    state->setUp();
    ASSERT_TRUE(ui.waitFor([&] { return state->startupFinished(); }));
    QQuickItem* shell = ui.waitForItem([&] { return UiHarness::findItem(root, QStringLiteral("libraryShell")); });
    ASSERT_TRUE(shell);
    // Called by name on the object behind the shell's property, so the test does not need that
    // object's type.
    QMetaObject::invokeMethod(qvariant_cast<QObject*>(shell->property("shellState")), "openImport");
    QQuickItem* dialog = ui.waitForItem([&] { return UiHarness::findItem(root, QStringLiteral("importPlaylistDialog")); });
    ASSERT_TRUE(dialog);
    auto* form = qobject_cast<import::ImportPlaylistDialogModel*>(qvariant_cast<QObject*>(dialog->property("form")));
    ASSERT_TRUE(form);
    form->setMode(1);
    // No picker was installed in this test, so the application's own one opens the drawn dialog.
    form->chooseFile();

    // Qt's folder model may list the folder once before the dialog's name filter
    // reaches it, so the check waits for the filtered listing rather than the first.
    QQuickItem* listed = nullptr;
    QQuickItem* popup = nullptr;
    // Searches below popup, which the wait sets anew in each round before it calls this.
    const auto listedPdf = [&] {
        return findWhere(popup, [](QQuickItem* item) { return item->property("fileName").toString() == u"notas.pdf"; });
    };
    // Finds the row of the playlist and climbs from it to the outermost item of the dialog,
    // stopping below the window's content item or its overlay. The overlay is recognised by class
    // name because Qt keeps that class private. Then the other file must be missing from the same
    // dialog.
    ASSERT_TRUE(ui.waitFor([&] {
        listed = findWhere(ui.window().contentItem(), [](QQuickItem* item) {
            return item->property("fileName").toString() == u"Lista Pequena.M3U8";
        });
        if (!listed)
            return false;
        popup = listed;
        while (popup->parentItem() && popup->parentItem() != ui.window().contentItem() &&
               qstrcmp(popup->parentItem()->metaObject()->className(), "QQuickOverlay") != 0)
            popup = popup->parentItem();
        return !listedPdf();
    })) << "the capital extension is listed and the other file is not";

    QStringList texts;
    collectTexts(popup, texts);
    // Compares whole texts, so a label that merely contains one of these words does not count.
    for (const char* expected : {"Abrir", "Cancelar", "Filtro"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(expected))) << expected << " in " << texts.join(u'|').toStdString();
    // The word boundaries and the exact case keep Portuguese words out: "Marcar" does not match
    // Mar, whereas a time ending in PM does match.
    const QRegularExpression english(QStringLiteral(
        "\\b(Open|Cancel|Filter|File name|Folder|AM|PM|Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\b"));
    for (const QString& shown : texts)
        EXPECT_FALSE(english.match(shown).hasMatch()) << shown.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("2,50 KiB"))) << texts.join(u'|').toStdString();
    // Two digits for day and month, four for the year and a 24-hour time, for the full length of
    // the text. One such text is enough, since the value depends on when the file was written.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& shown) {
        return QRegularExpression(QStringLiteral("^\\d{2}/\\d{2}/\\d{4} \\d{2}:\\d{2}$")).match(shown).hasMatch();
    })) << "a date in the Brazilian form: " << texts.join(u'|').toStdString();

    // The dark theme: light text on a dark ground.
    EXPECT_LT(paletteColor(listed, "window").lightnessF(), 0.3);
    EXPECT_GT(paletteColor(listed, "text").lightnessF(), 0.7);

    // The label inside the button may carry the same text, so the item must also have a clicked()
    // signal to be taken for the button.
    QQuickItem* cancel = findWhere(popup, [](QQuickItem* item) {
        return item->property("text").toString() == u"Cancelar" && item->metaObject()->indexOfSignal("clicked()") >= 0;
    });
    ASSERT_TRUE(cancel);
    // Closing may destroy the dialog as well as hide it, and the guarded pointer turns null in the
    // first case. Either way counts as closed.
    const QPointer<QQuickItem> shown = popup;
    QMetaObject::invokeMethod(cancel, "clicked");
    EXPECT_TRUE(ui.waitFor([&] { return !shown || !shown->isVisible(); }));
    ui.settle();
    EXPECT_TRUE(form->fileName().isEmpty());
    // Deleted here, while the engine, the window and the temporary database folder still exist;
    // the locals are destroyed after this line.
    delete root;
}


// The file dialog by the remote alone: it opens in the home folder with the list
// focused, Tab or a control the pointer focused never strands the keys, OK enters a
// folder and picks the file, the next time it opens where the last file was, and
// Back goes up a folder at a time, then closes.
TEST(ImportPlaylistDialog, TheFileDialogByKeysAlone)
{
    QTemporaryDir files;
    ASSERT_TRUE(QDir(files.path()).mkpath(QStringLiteral("listas")));
    ASSERT_TRUE(QDir(files.path()).mkpath(QStringLiteral("outros")));
    // Beside each playlist a file the filter leaves out.
    for (const char* name : {"listas/Minha.m3u", "listas/filme.mp4", "outros/Outra.m3u", "outros/notas.pdf"}) {
        QFile file(files.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(orvik::testing::playlist(2));
    }
    HomeFolder home(files.path());
    LibraryFixture f;
    f.shellModel()->openImport();
    f.settle();
    auto* form = qobject_cast<import::ImportPlaylistDialogModel*>(
        qvariant_cast<QObject*>(f.navigator()->topItem()->property("form")));
    ASSERT_TRUE(form);
    form->setMode(1);
    ASSERT_TRUE(f.shows(QStringLiteral("importFileTile")));
    // opened() presses OK on whatever has the focus, so the file tile must be focused before each
    // call.
    f.find(QStringLiteral("importFileTile"))->forceActiveFocus();
    QQuickWindow& window = f.ui->window();
    const auto opened = [&] {
        f.ui->tap(Qt::Key_Return);
        DrawnFileDialog drawn;
        // The dialog is looked up afresh in each round, and the wait ends when its list exists and
        // holds the focus; a key sent earlier would go elsewhere. If time runs out, the last
        // lookup is returned, which is why callers assert on list.
        f.waitFor([&] { return (drawn = DrawnFileDialog::in(window)).list && drawn.holdsFocus(window); });
        return drawn;
    };
    DrawnFileDialog drawn = opened();
    ASSERT_TRUE(drawn.list && drawn.dialog) << "the list holds the focus as the dialog opens";
    // Compared as folders and not as text, so a difference in how the path is written does not
    // matter.
    EXPECT_EQ(QDir(drawn.folder()), QDir(files.path()));

    // Tab, and the arrows from a control the pointer focused, keep to the list.
    f.ui->tap(Qt::Key_Tab);
    EXPECT_TRUE(drawn.holdsFocus(window)) << "Tab";
    f.ui->tap(Qt::Key_Backtab);
    EXPECT_TRUE(drawn.holdsFocus(window)) << "Backtab";
    // A button of the dialog's footer ("Cancelar" in the application's language).
    QQuickItem* button = findWhere(drawn.popup, [&](QQuickItem* item) {
        return item->inherits("QQuickButton") && !drawn.list->isAncestorOf(item) && item->isVisible();
    });
    ASSERT_TRUE(button);
    button->forceActiveFocus();
    // Confirms that the focus has really left the list, without which the Down key below would
    // prove nothing.
    ASSERT_FALSE(drawn.holdsFocus(window));
    f.ui->tap(Qt::Key_Down);
    EXPECT_TRUE(drawn.holdsFocus(window)) << "Down from a button";

    // OK enters the folder, OK again picks its file.
    ASSERT_TRUE(f.waitFor([&] { return drawn.row(QStringLiteral("listas")) != nullptr; }));
    f.ui->tap(Qt::Key_Return);
    // Both conditions are needed: the new folder's rows may be there before the list has the focus
    // back, and OK must reach the list.
    ASSERT_TRUE(f.waitFor([&] { return drawn.row(QStringLiteral("Minha.m3u")) != nullptr && drawn.holdsFocus(window); }));
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return form->fileName() == u"Minha.m3u"; }));

    // Opened again: in the folder of that file; Back goes up to the home folder, and
    // on up to the top, where it closes with the choice unchanged.
    f.find(QStringLiteral("importFileTile"))->forceActiveFocus();
    drawn = opened();
    ASSERT_TRUE(drawn.list);
    EXPECT_EQ(QDir(drawn.folder()), QDir(files.filePath(QStringLiteral("listas"))));
    f.ui->tap(Qt::Key_Escape);
    f.settle();
    EXPECT_EQ(QDir(drawn.folder()), QDir(files.path()));
    EXPECT_TRUE(drawn.holdsFocus(window));

    // Down to the other folder; its listing leaves a current row for OK to pick.
    ASSERT_TRUE(f.waitFor([&] { return drawn.row(QStringLiteral("outros")) != nullptr; }));
    // After going up, the current row is "listas", so one Down reaches "outros".
    f.ui->tap(Qt::Key_Down);
    f.ui->tap(Qt::Key_Return);
    // The row may exist before it is current. OK picks the current row, so the wait also asks for
    // index 0.
    ASSERT_TRUE(f.waitFor([&] {
        return drawn.row(QStringLiteral("Outra.m3u")) != nullptr && drawn.list->property("currentIndex").toInt() == 0;
    }));
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return form->fileName() == u"Outra.m3u"; }));

    // Opened again in that folder, Back goes up to the home folder and on up to the
    // top, where it closes with the choice unchanged.
    f.find(QStringLiteral("importFileTile"))->forceActiveFocus();
    drawn = opened();
    ASSERT_TRUE(drawn.list);
    EXPECT_EQ(QDir(drawn.folder()), QDir(files.filePath(QStringLiteral("outros"))));
    EXPECT_TRUE(backOutOf(f, drawn));
    EXPECT_EQ(form->fileName(), u"Outra.m3u");
    // The shell and the import dialog make two, so the import dialog stayed open behind the file
    // dialog.
    EXPECT_EQ(f.navigator()->depth(), 2) << "Back closed the file dialog only";
}

// File mode by the remote: Down from the file tile reaches "Importar lista", not
// "Cancelar", which would close the dialog and drop the file just chosen.
TEST(ImportPlaylistDialog, FileModeByKeysLeadsDownToTheImportButton)
{
    LibraryFixture f;
    f.shellModel()->openImport();
    f.settle();
    ASSERT_EQ(f.ui->focusedName(), QStringLiteral("importMode0"));
    struct Step {
        int key;
        const char* to;
    };
    // Moving to the second mode does not choose it by itself; OK does.
    f.ui->tap(Qt::Key_Right);
    f.ui->tap(Qt::Key_Return);
    // The form's column lays the tile out when the window next polishes.
    ASSERT_TRUE(f.waitFor([&] {
        QQuickItem* tile = f.find(QStringLiteral("importFileTile"));
        return tile && tile->isVisible() &&
               ui::FocusNavigator::sceneRect(tile).top() >
                   ui::FocusNavigator::sceneRect(f.find(QStringLiteral("importNameInput"))).bottom();
    }));
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("importMode1"));
    // Each step starts where the one before ended, the first from importMode1. The closing Up
    // checks that the way back leads to the tile as well.
    const Step steps[] = {{Qt::Key_Down, "importNameInput"}, {Qt::Key_Down, "importFileTile"},
                          {Qt::Key_Down, "importSubmit"}, {Qt::Key_Up, "importFileTile"}};
    for (const Step& step : steps) {
        f.ui->tap(step.key);
        f.settle();
        EXPECT_EQ(f.ui->focusedName().toStdString(), step.to);
    }
}

// The Xtream form by the remote: Down and Up follow the fields as they read, and
// the password stays hidden until "Mostrar senha".
TEST(ImportPlaylistDialog, XtreamFormByKeysWithAHiddenPassword)
{
    LibraryFixture f;
    f.shellModel()->openImport();
    ASSERT_TRUE(f.shows(QStringLiteral("importPlaylistDialog")));
    QQuickItem* dialog = f.navigator()->topItem();
    auto* form = qobject_cast<import::ImportPlaylistDialogModel*>(qvariant_cast<QObject*>(dialog->property("form")));
    ASSERT_TRUE(form);
    form->setMode(2);
    // The form's column lays its fields out again when the window next polishes.
    ASSERT_TRUE(f.waitFor([&] {
        return ui::FocusNavigator::sceneRect(f.find(QStringLiteral("importServerInput"))).top() >
               ui::FocusNavigator::sceneRect(f.find(QStringLiteral("importNameInput"))).bottom();
    }));

    QQuickItem* password = f.find(QStringLiteral("importPasswordInput"));
    QQuickItem* toggle = f.find(QStringLiteral("importPasswordToggle"));
    ASSERT_TRUE(password && toggle);
    password->setProperty("text", QStringLiteral("s3cr3t"));
    // Compares the text as drawn. The text property holds the password in both states, so it could
    // not tell hidden from shown.
    const auto shown = [&] { return password->property("displayText").toString() == QLatin1String("s3cr3t"); };
    EXPECT_FALSE(shown());
    EXPECT_EQ(toggle->property("tooltip").toString(), QStringLiteral("Mostrar senha"));
    QMetaObject::invokeMethod(toggle, "activate");
    f.settle();
    EXPECT_TRUE(shown());
    EXPECT_EQ(toggle->property("tooltip").toString(), QStringLiteral("Ocultar senha"));
    QMetaObject::invokeMethod(toggle, "activate");
    f.settle();
    EXPECT_FALSE(shown());

    ASSERT_TRUE(f.focus(QStringLiteral("importServerInput")));
    f.settle();
    ASSERT_EQ(f.ui->focusedName(), QStringLiteral("importServerInput"));
    struct Step {
        int key;
        const char* to;
    };
    // User, password and the show button stand in one row, with TS below the user and HLS below
    // the password. Down from the show button also reaches HLS, there being nothing of its own
    // below it. From there the path returns by Left and Up to the server field.
    const Step steps[] = {{Qt::Key_Down, "importUserInput"},     {Qt::Key_Down, "importOutputTs"},
                          {Qt::Key_Up, "importUserInput"},       {Qt::Key_Right, "importPasswordInput"},
                          {Qt::Key_Down, "importOutputHls"},     {Qt::Key_Up, "importPasswordInput"},
                          {Qt::Key_Right, "importPasswordToggle"}, {Qt::Key_Down, "importOutputHls"},
                          {Qt::Key_Left, "importOutputTs"},      {Qt::Key_Up, "importUserInput"},
                          {Qt::Key_Up, "importServerInput"}};
    for (const Step& step : steps) {
        f.ui->tap(step.key);
        f.settle();
        EXPECT_EQ(f.ui->focusedName().toStdString(), step.to);
    }
}

TEST(ImportPlaylistDialog, UrlImportShowsItsProgressInTheBanner)
{
    orvik::testing::LoopbackHttpServer server;
    orvik::testing::LoopbackReply reply;
    reply.body = orvik::testing::playlist(40);
    // A body of 1000 bytes would be cut at 400 and 800, into pieces of 400, 400 and 200. With 15
    // ms between pieces the download lasts long enough for the progress to be seen and for a
    // second OK to be pressed.
    for (int cut = 400; cut < reply.body.size(); cut += 400)
        reply.splits.append(cut);
    reply.pieceDelay = std::chrono::milliseconds(15);
    server.route(QStringLiteral("/lista.m3u"), reply);

    LibraryFixture f;
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    auto* shell = f.shellModel();
    QStringList bannerMessages;
    QStringList dialogMessages;
    QObject::connect(shell, &home::LibraryShellModel::changed, [&] {
        // Keeps a message when it differs from the last one kept, since changed() is also emitted
        // for other reasons. The listener is connected before the import starts so that the first
        // message is not missed.
        if (shell->importing() && (bannerMessages.isEmpty() || bannerMessages.last() != shell->importMessage()))
            bannerMessages.append(shell->importMessage());
    });
    QMetaObject::invokeMethod(f.find(QStringLiteral("importButton")), "activate");
    ASSERT_TRUE(f.shows(QStringLiteral("importPlaylistDialog")));
    QQuickItem* dialog = f.navigator()->topItem();
    ASSERT_EQ(dialog->objectName(), "importPlaylistDialog");
    auto* form = qobject_cast<import::ImportPlaylistDialogModel*>(qvariant_cast<QObject*>(dialog->property("form")));
    QObject::connect(form, &import::ImportPlaylistDialogModel::changed, [&] {
        if (form->showsProgress() && (dialogMessages.isEmpty() || dialogMessages.last() != form->progressMessage()))
            dialogMessages.append(form->progressMessage());
    });
    // The spaces around the name must be gone in the banner, which is expected to begin with
    // "Baixando Remota…".
    f.find(QStringLiteral("importNameInput"))->setProperty("text", QStringLiteral("  Remota "));
    f.find(QStringLiteral("importUrlInput"))->setProperty("text", server.urlText(QStringLiteral("/lista.m3u")));
    // OK on "Importar lista" keeps the focus on it while the list downloads, so the
    // next OK lands nowhere else, and that OK starts nothing more.
    f.find(QStringLiteral("importSubmit"))->forceActiveFocus();
    f.ui->tap(Qt::Key_Return);
    f.settle();
    EXPECT_TRUE(form->busy());
    EXPECT_EQ(text(f.find(QStringLiteral("importSubmit"))), QStringLiteral("Importando…"));
    EXPECT_EQ(f.ui->focusedName().toStdString(), "importSubmit");
    // The second OK comes while the first import is still running. The count of one request below
    // shows that it started no other.
    f.ui->tap(Qt::Key_Return);
    f.settle();
    ASSERT_TRUE(f.waitFor([&] { return f.navigator()->depth() == 1; }));
    EXPECT_EQ(server.requests().size(), 1);
    ASSERT_FALSE(bannerMessages.isEmpty());
    EXPECT_TRUE(bannerMessages.first().startsWith(QStringLiteral("Baixando Remota…"))) << bannerMessages.first().toStdString();
    EXPECT_FALSE(dialogMessages.isEmpty());
    EXPECT_EQ(f.notices()->message(), QStringLiteral("40 itens importados."));
    // The dialog closes before the library has finished loading, so the banner and the items are
    // checked after that.
    f.waitFor([&] { return !f.controller->state().isLoading; });
    EXPECT_FALSE(f.find(QStringLiteral("importBanner"))->isVisible());
    EXPECT_EQ(f.controller->state().items.size(), 40);
}

TEST(Dialogs, InterfaceScaleAndReducedMotionApplyInADialog)
{
    LibraryFixture f(2);
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    // The preferences belong to the engine, so they reach pages that are open already as well as
    // the dialog opened later.
    auto* prefs = ui::UiPreferences::forEngine(&f.ui->engine());
    prefs->setInterfaceScale(1.2);
    prefs->setReduceMotion(true);
    f.settle();
    // Moves the focus onto the first card, whose name is needed again at the end.
    f.ui->tap(Qt::Key_Right);
    f.settle();
    QQuickItem* card = f.ui->focused();
    ASSERT_EQ(card->objectName(), f.cardName(0));
    EXPECT_DOUBLE_EQ(card->scale(), 1.0) << "no focus growth without motion";

    f.shellModel()->openImport();
    ASSERT_TRUE(f.shows(QStringLiteral("importPlaylistDialog")));
    QQuickItem* dialog = f.navigator()->topItem();
    ASSERT_EQ(dialog->objectName(), "importPlaylistDialog");
    QQuickItem* error = f.find(QStringLiteral("importNameError"));
    // 12 x 1.2 = 14.4 goes down to 14, and 14 x 1.2 = 16.8 goes up to 17. Cutting off the fraction
    // would pass here but give 16 for the input below.
    EXPECT_EQ(error->property("font").value<QFont>().pixelSize(), 14) << "12 x 1.2, rounded";
    QQuickItem* input = f.find(QStringLiteral("importNameInput"));
    EXPECT_EQ(input->property("font").value<QFont>().pixelSize(), 17) << "14 x 1.2, rounded";
    f.ui->tap(Qt::Key_Escape);
    f.settle();
    EXPECT_EQ(f.navigator()->depth(), 1) << "back closes the dialog";
    EXPECT_EQ(f.ui->focusedName(), f.cardName(0)) << "focus comes back to the card";
    prefs->setReduceMotion(false);
    prefs->setInterfaceScale(1.0);
}

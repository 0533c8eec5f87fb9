/*
 * Runs playlist imports from a URL or from bytes through AppController and checks what they leave
 * in its state, in the database file and in the temporary folder. A loopback server answers the
 * downloads, a StateHarness supplies folders and services, and runTask or taskError waits for a
 * task's result or its failure. Routes are set before the import that asks for them. Importing
 * moves from download or bytes to parse, commit and selection, and the tests stop that path at
 * different points. The progress messages are checked last, as plain values with no controller.
 */
#include "core/base/errors.h"
#include "core/base/regex.h"
#include "state/app_controller.h"
#include "state/guide_jobs.h"
#include "state_harness.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace orvik;
using namespace orvik::testing;
using orvik::testing::LoopbackHttpServer;
using orvik::testing::LoopbackReply;

namespace {

// Builds one programme element whose times are offsets from now, so the guide stays current
// whenever the test runs. With -600 and 1200 the programme began ten minutes ago and ends in
// twenty. Channel and title go in unescaped, so they must hold no XML markup characters.
QByteArray xmltvAt(qint64 fromSeconds, qint64 toSeconds, const QByteArray& channel, const QByteArray& title)
{
    // The conversion to UTC has to come before the formatting, because the fixed +0000 suffix
    // would be untrue for local time.
    const auto at = [](qint64 seconds) {
        return Instant::now().plusSeconds(seconds).toUtc().toString("yyyyMMddHHmmss").toUtf8() + " +0000";
    };
    return "<programme channel=\"" + channel + "\" start=\"" + at(fromSeconds) + "\" stop=\"" + at(toSeconds) +
           "\"><title>" + title + "</title></programme>\n";
}

// Wraps programme elements that are already joined. It writes no channel elements, so a programme
// is tied to its channel by the channel attribute alone.
QByteArray guideFor(const QByteArray& programmes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n" + programmes + "</tv>\n";
}

// Counts the files and folders directly under the temporary root, without descending into them.
// Hidden entries are left out, and a root that does not exist counts as 0.
int tempEntries(const StateHarness& harness)
{
    return QDir(harness.temporaryRoot()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

} // namespace

// The whole road of a URL import: download, staged parse in batches, commit, the
// guide the header names fetched and stored, the new source selected and shown.
TEST(PlaylistImport, UrlImportStoresGuideSelectsSourceAndThrottlesProgress)
{
    // Declared before the harness and the controller, so the server is destroyed after them and is
    // there for as long as they may ask it for something.
    LoopbackHttpServer server;
    // The guide address belongs to the running server, so the header is put together here instead
    // of being a constant.
    const QByteArray header = "#EXTM3U url-tvg=\"" + server.urlText(QStringLiteral("/guide.xml")).toUtf8() + "\"";
    LoopbackReply reply = LoopbackReply::text(200, playlist(5, header), "audio/x-mpegurl");
    // The body arrives in pieces, which gives the download room to report in between. The frozen
    // clock below is then what holds such reports back.
    reply.splits = {40, 120, 200};
    server.route(QStringLiteral("/lista.m3u"), reply);
    // The two programmes meet at 1200 seconds from now: Jornal is on the air and Depois follows
    // it. Together they give the count of 2 in the guide status checked below.
    server.route(QStringLiteral("/guide.xml"),
                 LoopbackReply::text(200, guideFor(xmltvAt(-600, 1200, "c1", "Jornal") +
                                                   xmltvAt(1200, 3000, "c1", "Depois")),
                                     "application/xml"));

    StateHarness harness;
    ManualClock clock; // frozen: only the reports that must pass get through
    auto options = harness.options();
    // The clock has to be in the options before the start, since the controller is built from
    // them.
    options.clock = clock.function();
    auto controller = harness.start(options, harness.services());

    // Collects what the caller's callback receives. It is compared later with what the state
    // showed through the changed signal.
    QList<PlaylistImportProgress> reports;
    // What the banner saw: each report it was handed, once.
    QList<PlaylistImportProgress> banner;
    // The changed signal also fires while the same report is still shown, so a report equal to the
    // last one kept is not added again.
    QObject::connect(controller.get(), &AppController::changed, [&] {
        const auto& shown = controller->state().importProgress;
        if (shown && (banner.isEmpty() || banner.last() != *shown))
            banner.append(*shown);
    });
    const ImportSummary summary = orvik::testing::runTask(
        controller->importUrl(QStringLiteral("Minha lista"), server.urlText(QStringLiteral("/lista.m3u")),
                              [&](const PlaylistImportProgress& progress) { reports.append(progress); }));

    EXPECT_EQ(summary.imported, 5);
    EXPECT_EQ(summary.skipped, 0);
    EXPECT_FALSE(summary.followUpFailure);

    // First report, the completed download, the parse reaching the file size, and
    // the finalizing step; every other report fell inside the frozen 180 ms.
    ASSERT_GE(reports.size(), 3);
    EXPECT_EQ(reports.first().stage, PlaylistImportStage::downloading);
    // Searches for the completed download instead of fixing its index, because the number of
    // reports is only bounded from below.
    const auto completedDownload = std::find_if(reports.cbegin(), reports.cend(), [](const auto& report) {
        return report.stage == PlaylistImportStage::downloading && report.isComplete();
    });
    EXPECT_NE(completedDownload, reports.cend());
    // Leaves out the first and the last report: with four reports it looks at indexes 1 and 2. The
    // size check above guarantees at least one report in this range.
    for (const auto& report : reports.mid(1, reports.size() - 2))
        EXPECT_TRUE(report.isComplete()) << report.message().toStdString();
    EXPECT_EQ(reports.last().stage, PlaylistImportStage::finalizing);
    EXPECT_EQ(reports.last().itemsParsed, 5);
    EXPECT_EQ(reports.last().message(), u"Finalizando Minha lista…");
    // Callback and state must agree in content and in order, so no report may reach one and miss
    // the other.
    EXPECT_EQ(banner, reports);

    const AppSnapshot& state = controller->state();
    // The last report was still a finalizing one, so the banner goes away because the import
    // clears the progress when it ends.
    EXPECT_FALSE(state.importProgress);
    ASSERT_TRUE(state.selectedSourceId);
    EXPECT_TRUE(state.selectedSourceId->startsWith(u"manual:"));
    ASSERT_EQ(state.sources.size(), 1);
    EXPECT_EQ(state.sources[0].originType, u"url");
    EXPECT_EQ(state.sources[0].epgUrl, server.urlText(QStringLiteral("/guide.xml")));
    EXPECT_TRUE(state.sources[0].epgUpdatedAt);
    EXPECT_EQ(state.items.size(), 5);
    EXPECT_EQ(state.totalCount, 5);
    EXPECT_EQ(state.groups, QStringList{u"Noticias"_qs});
    EXPECT_EQ(state.epgStatus, u"2 programas atualizados.");
    EXPECT_EQ(tempEntries(harness), 0);

    // This is the controller's guideFor, which reads the stored guide, and not the helper above
    // that builds XML. Jornal covers the present moment, while Depois starts only in twenty
    // minutes.
    const ProgramGuide guide = orvik::testing::runTask(controller->guideFor(state.items[0]));
    ASSERT_TRUE(guide.current);
    EXPECT_EQ(guide.current->title, u"Jornal");
}

// A list large enough that its end builds the catalog's indexes again: the bar
// measures that end instead of standing still.
TEST(PlaylistImport, TheLongEndOfALargeImportMovesTheBar)
{
    LoopbackHttpServer server;
    server.route(QStringLiteral("/lista.m3u"), LoopbackReply::text(200, playlist(22000), "audio/x-mpegurl"));
    StateHarness harness;
    auto controller = harness.start(harness.options(), harness.services());
    // Keeps the finalizing reports alone. The clock is not frozen here, so their number varies and
    // only a minimum of three is required.
    QList<PlaylistImportProgress> ends;
    const ImportSummary summary = orvik::testing::runTask(controller->importUrl(
        QStringLiteral("Grande"), server.urlText(QStringLiteral("/lista.m3u")), [&](const PlaylistImportProgress& p) {
            if (p.stage == PlaylistImportStage::finalizing)
                ends.append(p);
        }));
    EXPECT_EQ(summary.imported, 22000);
    ASSERT_GE(ends.size(), 3);
    // The end starts with no measure at all, then gets one at 0.0 and finishes at 1.0.
    EXPECT_EQ(ends.first().fraction(), std::nullopt);
    EXPECT_EQ(ends[1].fraction(), 0.0);
    EXPECT_EQ(ends.last().fraction(), 1.0);
    // Starts at 2 because index 0 has no fraction to dereference, and index 1 is the first number
    // to compare with. The growth is strict, so two equal fractions in a row fail.
    for (qsizetype i = 2; i < ends.size(); ++i)
        EXPECT_GT(*ends[i].fraction(), *ends[i - 1].fraction());
    for (const PlaylistImportProgress& end : ends) {
        EXPECT_EQ(end.message(), u"Finalizando Grande…");
        EXPECT_EQ(end.itemsParsed, 22000);
    }
}

TEST(PlaylistImport, FileImportSizeLimitAndFailedParses)
{
    LoopbackHttpServer server;
    // The entry has a title line but no address after it, so the parse ends without a single item.
    server.route(QStringLiteral("/vazia.m3u"), LoopbackReply::text(200, "#EXTM3U\n#EXTINF:-1,Sem endereço\n"));
    StateHarness harness;
    auto controller = harness.start();

    // Exactly 10 MiB is accepted; one byte more is refused before any parse.
    QByteArray exact = playlist(3);
    // Fills the rest with one long line of # characters, which the parser passes over, so the size
    // grows while the items stay at 3. The 1 taken off leaves room for the closing newline.
    exact += QByteArray(PlaylistImports::kMaxFileBytes - exact.size() - 1, '#') + '\n';
    ASSERT_EQ(exact.size(), PlaylistImports::kMaxFileBytes);
    const ImportSummary summary = orvik::testing::runTask(controller->importBytes(exact, QStringLiteral("Arquivo")));
    EXPECT_EQ(summary.imported, 3);
    EXPECT_EQ(controller->state().sources.size(), 1);
    EXPECT_EQ(controller->state().sources[0].originType, u"file");

    // The added newline makes the content one byte longer than the limit and changes nothing else,
    // so the size alone causes the refusal.
    const auto tooLarge = orvik::testing::taskError<FormatError>(
        controller->importBytes(exact + '\n', QStringLiteral("Grande")));
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->message(), PlaylistImports::tooLargeMessage);

    // A URL import whose parse fails leaves no source, no staged rows and no folder.
    const auto failed = orvik::testing::taskError<FormatError>(
        controller->importUrl(QStringLiteral("Vazia"), server.urlText(QStringLiteral("/vazia.m3u"))));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message(), M3uParser::noItemsMessage);
    // Reads the database file directly, past the controller's state. The one source and the three
    // channels belong to the file import above, so a leftover of the failed one would raise either
    // count.
    EXPECT_EQ(orvik::testing::rawScalar(QDir(harness.databaseFolder()).filePath(QStringLiteral("orvik-free.db")),
                                     QStringLiteral("SELECT COUNT(*) FROM sources")),
              u"1");
    EXPECT_EQ(orvik::testing::rawScalar(QDir(harness.databaseFolder()).filePath(QStringLiteral("orvik-free.db")),
                                     QStringLiteral("SELECT COUNT(*) FROM channels")),
              u"3");
    EXPECT_EQ(tempEntries(harness), 0);
    EXPECT_FALSE(controller->state().importProgress);
}

// A second import while one is staging is refused with a sentence and leaves the
// first one's staged rows alone.
TEST(PlaylistImport, SecondImportWhileOneRunsIsRefused)
{
    LoopbackHttpServer server;
    LoopbackReply slow = LoopbackReply::text(200, playlist(6));
    // The pieces and the delay between them keep the first import running while the two others are
    // tried.
    slow.splits = {50, 150};
    slow.pieceDelay = std::chrono::milliseconds(150);
    server.route(QStringLiteral("/lenta.m3u"), slow);
    server.route(QStringLiteral("/outra.m3u"), LoopbackReply::text(200, playlist(2)));
    StateHarness harness;
    auto controller = harness.start();

    // The task is kept and not waited for. The test relies on the call itself marking an import as
    // running, since the next two calls must already find it busy.
    auto first = controller->importUrl(QStringLiteral("Lenta"), server.urlText(QStringLiteral("/lenta.m3u")));
    const auto refusedUrl = orvik::testing::taskError<FormatError>(
        controller->importUrl(QStringLiteral("Outra"), server.urlText(QStringLiteral("/outra.m3u"))));
    const auto refusedFile =
        orvik::testing::taskError<FormatError>(controller->importBytes(playlist(2), QStringLiteral("Arquivo")));
    ASSERT_TRUE(refusedUrl && refusedFile);
    EXPECT_EQ(refusedUrl->message(), PlaylistImports::busyMessage);
    EXPECT_EQ(refusedFile->message(), PlaylistImports::busyMessage);
    const ImportSummary summary = orvik::testing::runTask(std::move(first));
    EXPECT_EQ(summary.imported, 6);
    EXPECT_EQ(controller->state().items.size(), 6);
    // The refusal comes before any request, so the second address was not asked for even once.
    EXPECT_EQ(server.count(QStringLiteral("/outra.m3u")), 0);

    // Once it has ended the next import runs.
    EXPECT_EQ(orvik::testing::runTask(controller->importBytes(playlist(2), QStringLiteral("Arquivo"))).imported, 2);
}

// A failure after the commit does not turn a stored source into a failed import:
// the source is selected and the summary carries the later failure.
TEST(PlaylistImport, FailureAfterCommitIsReportedBesideTheSummary)
{
    StateHarness harness;
    auto controller = harness.start();
    // The trigger refuses the setting that stores the selection, a step that follows the commit of
    // the rows. It is created after the start, when the app_settings table already exists.
    orvik::testing::writeRawSql(QDir(harness.databaseFolder()).filePath(QStringLiteral("orvik-free.db")),
                             QStringLiteral("CREATE TRIGGER refuse_selection BEFORE INSERT ON app_settings "
                                            "WHEN NEW.key = 'selected_source_id' BEGIN SELECT RAISE(FAIL, 'no'); END;"));

    const ImportSummary summary =
        orvik::testing::runTask(controller->importBytes(playlist(4), QStringLiteral("Arquivo")));
    EXPECT_EQ(summary.imported, 4);
    EXPECT_EQ(summary.followUpFailure, PlaylistImports::reloadAfterImportMessage);
    // The selection holds in the state even though storing it was refused.
    ASSERT_TRUE(controller->state().selectedSourceId);
    EXPECT_TRUE(controller->state().selectedSourceId->startsWith(u"manual:"));
    EXPECT_EQ(orvik::testing::rawScalar(QDir(harness.databaseFolder()).filePath(QStringLiteral("orvik-free.db")),
                                     QStringLiteral("SELECT COUNT(*) FROM channels")),
              u"4");
    EXPECT_EQ(harness.failures.size(), 1);
}

TEST(PlaylistImport, SourceIdsAndSelection)
{
    const QString id = PlaylistImports::newXtreamSourceId();
    // The form of a random UUID in lower case: the third group starts with the version digit 4,
    // and the fourth with 8, 9, a or b for the variant.
    static const Regex uuid(u"^remote:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(uuid.test(id)) << id.toStdString();
    EXPECT_NE(id, PlaylistImports::newXtreamSourceId());

    StateHarness harness;
    auto controller = harness.start();
    orvik::testing::runTask(controller->importBytes(playlist(2), QStringLiteral("Um")));
    orvik::testing::runTask(controller->importBytes(playlist(3), QStringLiteral("Dois")));
    // The second import has become the selected source, so its 3 items are shown and not the 5 of
    // both lists.
    EXPECT_EQ(controller->state().items.size(), 3);

    // No selected source means the items of both lists: 2 + 3 = 5.
    orvik::testing::runTask(controller->selectSource(std::nullopt));
    EXPECT_EQ(controller->state().totalCount, 5);

    // Deleting the selected source clears the selection and shows what is left.
    const PlaylistSource second = controller->state().sources.last().name == u"Dois"
                                      ? controller->state().sources.last()
                                      : controller->state().sources.first();
    orvik::testing::runTask(controller->selectSource(second.id));
    // The source passed here is a copy taken from the state, so it stays valid while the deletion
    // changes the list of sources.
    orvik::testing::runTask(controller->deleteSource(second));
    EXPECT_FALSE(controller->state().selectedSourceId);
    EXPECT_EQ(controller->state().sources.size(), 1);
    EXPECT_EQ(controller->state().totalCount, 2);
}

// A playlist imported while a group of the one shown before is chosen opens whole:
// that group and the search were chosen for another list.
TEST(PlaylistImport, FileAndUrlImportsOpenWithoutTheGroupAndSearchChosenBefore)
{
    LoopbackHttpServer server;
    // Neither the group nor the titles match the filters set below. If one of the filters survived
    // the import, the view would be empty instead of showing 2 items.
    const QByteArray other = "#EXTM3U\n#EXTINF:-1 group-title=\"Esportes\",Outro\nhttp://cdn.example/o.ts\n"
                             "#EXTINF:-1 group-title=\"Esportes\",Mais\nhttp://cdn.example/m.ts\n";
    server.route(QStringLiteral("/lista.m3u"), LoopbackReply::text(200, other, "audio/x-mpegurl"));
    StateHarness harness;
    auto controller = harness.start();
    const std::function<ImportSummary()> imports[] = {
        [&] { return orvik::testing::runTask(controller->importBytes(other, QStringLiteral("Arquivo"))); },
        [&] {
            return orvik::testing::runTask(
                controller->importUrl(QStringLiteral("Remota"), server.urlText(QStringLiteral("/lista.m3u"))));
        },
    };
    // Both kinds of import run on the same controller, so the second round starts with the lists
    // of the first still stored. The counts hold because a finished import shows its own source
    // alone.
    for (const auto& importing : imports) {
        orvik::testing::runTask(controller->importBytes(playlist(3), QStringLiteral("Primeira")));
        orvik::testing::runTask(controller->setGroup(u"Noticias"_qs));
        orvik::testing::runTask(controller->setSearch(u"Canal"_qs));
        // The group and the search match the three items, so the filters are in force here without
        // hiding anything.
        ASSERT_EQ(controller->state().items.size(), 3);
        EXPECT_EQ(importing().imported, 2);
        EXPECT_FALSE(controller->state().selectedGroup);
        EXPECT_TRUE(controller->state().search.isEmpty());
        EXPECT_EQ(controller->state().items.size(), 2);
    }
}

TEST(ImportProgress, MessagesAndFraction)
{
    struct Case {
        PlaylistImportProgress progress;
        QString message;
        std::optional<double> fraction;
    };
    // Megabytes are counted as 1048576 bytes: 1572864 is 1.5 MB, half of 3145728. Without a total
    // there is no fraction, and 900 of 100 is held at 1.0. A single item takes the singular word.
    const QList<Case> cases = {
        {{u"Lista"_qs, PlaylistImportStage::downloading, 1572864, 3145728, 0}, u"Baixando Lista… 1.5 MB de 3.0 MB"_qs, 0.5},
        {{u"Lista"_qs, PlaylistImportStage::downloading, 0, std::nullopt, 0}, u"Baixando Lista… 0.0 MB"_qs, std::nullopt},
        {{u"Lista"_qs, PlaylistImportStage::processing, 900, 100, 42}, u"Analisando e salvando Lista… 42 itens"_qs, 1.0},
        {{u"Lista"_qs, PlaylistImportStage::processing, 10, 100, 1}, u"Analisando e salvando Lista… 1 item"_qs, 0.1},
        {{u"Lista"_qs, PlaylistImportStage::finalizing, 0, std::nullopt, 7}, u"Finalizando Lista…"_qs, std::nullopt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(item.progress.message(), item.message);
        EXPECT_EQ(item.progress.fraction(), item.fraction);
    }
}

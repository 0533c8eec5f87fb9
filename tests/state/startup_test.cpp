/*
 * Follows a controller from construction through start to dispose, on a fresh folder, on data left
 * by an earlier run, on a database that cannot be opened and on one that refuses writes. Left-over
 * state is planted through SideDatabase or raw SQL, and the test then starts a controller and
 * looks at its snapshot, its failures and the file. A start is expected to end even when the
 * database fails, with adult content still locked. Guide fetches run in a queue that goes on after
 * the start, so they are waited for.
 */
#include "core/base/json.h"
#include "data/models/item_keys.h"
#include "state/app_controller.h"
#include "state/offline_downloads.h"
#include "state/preferences_and_parental.h"
#include "state_harness.h"
#include "support/fake_xtream_panel.h"
#include "support/run_task.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <ctime>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace orvik;
using namespace orvik::testing;
using orvik::testing::FakePanel;
using orvik::testing::LoopbackReply;

namespace {

// One uuid ties an account together: "remote:" plus the uuid is the source and guide id,
// "local_xtream:" plus the uuid the setting with its credentials.
const QString kStale = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kFresh = QStringLiteral("22222222-2222-4222-8222-222222222222");
const QString kBroken = QStringLiteral("33333333-3333-4333-8333-333333333333");

PlaylistSource xtreamSource(const QString& uuid, const QString& name)
{
    PlaylistSource source;
    source.id = QStringLiteral("remote:") + uuid;
    source.name = name;
    source.originType = QStringLiteral("xtream");
    source.updatedAt = Instant::now();
    return source;
}

// The key serves as stable key and title, so a test can find the record by it. The downloadKey is
// computed by itemKey, as for a real download.
OfflineDownload download(const QString& key, OfflineDownloadStatus status, const QString& filePath)
{
    OfflineDownload record;
    record.item = movie(QStringLiteral("manual:1"), key, key);
    record.downloadKey = itemKey(record.item);
    record.status = status;
    record.filePath = filePath;
    record.createdAt = Instant::now();
    record.updatedAt = Instant::now();
    return record;
}

// The programme began 60 seconds ago and ends in 10 minutes, so it is on the air whenever the test
// runs. Times are turned to UTC first because the text states +0000.
QByteArray oneProgrammeGuide()
{
    const auto at = [](qint64 seconds) {
        return Instant::now().plusSeconds(seconds).toUtc().toString("yyyyMMddHHmmss").toUtf8() + " +0000";
    };
    return "<?xml version=\"1.0\"?>\n<tv><programme channel=\"x\" start=\"" + at(-60) + "\" stop=\"" + at(600) +
           "\"><title>Agora</title></programme></tv>\n";
}

} // namespace

TEST(Startup, ConstructionDoesNoInputOrOutput)
{
    StateHarness harness;
    // make builds the controller without starting it. The values below are therefore the defaults,
    // and the database folder does not exist yet.
    auto controller = harness.make(harness.options(), harness.services());
    EXPECT_FALSE(QDir(harness.databaseFolder()).exists());
    const AppSnapshot& state = controller->state();
    EXPECT_EQ(state.selectedKind, ContentKind::live);
    EXPECT_TRUE(state.epgEnabled);
    EXPECT_TRUE(state.confirmExit);
    EXPECT_EQ(state.controlsTimeoutSeconds, 4);
    EXPECT_TRUE(state.parentalAdultContentLocked);
    EXPECT_EQ(harness.notifications, 0);
}

// Start-up on a file left by an earlier run.
TEST(Startup, ExistingFileIsBroughtUp)
{
    // Two panels, so that guide requests can be counted per account.
    FakePanel stalePanel;
    FakePanel freshPanel;
    for (FakePanel* panel : {&stalePanel, &freshPanel})
        panel->server.route(QStringLiteral("/xmltv.php"), LoopbackReply::text(200, oneProgrammeGuide(), "text/xml"));
    StateHarness harness;
    QFile kept(QDir(harness.folder()).filePath(QStringLiteral("kept.mp4")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("data");
    kept.close();
    {
        SideDatabase side(harness.databaseFolder());
        PlaylistRepository& repository = side.repository();
        // Uses the harness folder, as the controller will, so that the credentials protected here
        // can be read after the start.
        DeviceIdentityService identity(harness.folder());
        const auto protect = [&](const XtreamDirectCredentials& credentials) {
            return orvik::testing::runTask(identity.protectLocalSecret(json::encode(Value(credentials.toJson()))));
        };
        orvik::testing::runTask(repository.upsertSourceMetadata(xtreamSource(kStale, QStringLiteral("Velha"))));
        orvik::testing::runTask(repository.upsertSourceMetadata(xtreamSource(kFresh, QStringLiteral("Nova"))));
        orvik::testing::runTask(repository.upsertSourceMetadata(xtreamSource(kBroken, QStringLiteral("Quebrada"))));
        orvik::testing::runTask(repository.setSetting(u"local_xtream:"_qs + kStale, protect(stalePanel.credentials())));
        orvik::testing::runTask(repository.setSetting(u"local_xtream:"_qs + kFresh, protect(freshPanel.credentials())));
        // Plain text in place of protected credentials makes this the account that cannot be read.
        orvik::testing::runTask(repository.setSetting(u"local_xtream:"_qs + kBroken, u"não é um envelope"_qs));
        const Instant now = Instant::now();
        // The limit is 4 hours, or 14400 seconds. This guide is 5 hours old and due; the next is
        // 14340 seconds old, 60 short of the limit, which gives the test a minute to run before it
        // would become due as well.
        orvik::testing::runTask(repository.replaceGuide(u"remote:"_qs + kStale, {}, now.plusSeconds(-5 * 3600), std::nullopt));
        orvik::testing::runTask(
            repository.replaceGuide(u"remote:"_qs + kFresh, {}, now.plusSeconds(-(4 * 3600 - 60)), std::nullopt));

        PlaylistSource staged;
        staged.id = QStringLiteral("manual:9");
        staged.name = QStringLiteral("Interrompida");
        staged.originType = QStringLiteral("url");
        // An import begun and filled but never finished, as a killed process leaves it.
        const auto session = orvik::testing::runTask(repository.beginSourceImport(staged));
        orvik::testing::runTask(repository.appendSourceImport(session, {movie(staged.id, u"a"_qs, u"A"_qs)}));

        // One record for each outcome: a copy cut off while running, a completed one whose file
        // does not exist, and a completed one whose file was written above.
        for (const auto& [key, status, path] :
             {std::tuple{u"baixando"_qs, OfflineDownloadStatus::downloading, QString()},
              std::tuple{u"sumiu"_qs, OfflineDownloadStatus::completed, QDir(harness.folder()).filePath(u"sumiu.mp4"_qs)},
              std::tuple{u"pronto"_qs, OfflineDownloadStatus::completed, kept.fileName()}})
            orvik::testing::runTask(side.offline().save(download(key, status, path)));

        // Four values test loading: 20 is more than the setter would store, "abc" is no number,
        // "no" is not "false", and "movies" is valid.
        orvik::testing::runTask(repository.setSetting(u"controls_timeout_seconds"_qs, u"20"_qs));
        orvik::testing::runTask(repository.setSetting(u"interface_scale"_qs, u"abc"_qs));
        orvik::testing::runTask(repository.setSetting(u"confirm_exit"_qs, u"no"_qs));
        orvik::testing::runTask(repository.setSetting(u"last_content_kind"_qs, u"movies"_qs));
    }

    // The download folder of an import killed two hours ago.
    const QString abandoned = QDir(harness.temporaryRoot()).filePath(u"orvik-playlist-k1ll3d"_qs);
    ASSERT_TRUE(QDir().mkpath(abandoned));
    // A folder just made would look like an import still at work, so its times are set back 7200
    // seconds.
    const time_t twoHoursAgo = time(nullptr) - 7200;
    const utimbuf old{twoHoursAgo, twoHoursAgo};
    ASSERT_EQ(utime(QFile::encodeName(abandoned).constData(), &old), 0);

    auto controller = harness.start();
    const AppSnapshot& state = controller->state();
    EXPECT_GE(harness.notifications, 2);
    EXPECT_FALSE(QFileInfo::exists(abandoned));

    // Interrupted downloads paused; a completed one whose file is gone failed.
    QHash<QString, OfflineDownload> byName;
    // Looked up by stable key, so the checks do not depend on the order of the list.
    for (const OfflineDownload& record : state.offlineDownloads)
        byName.insert(record.item.stableKey, record);
    ASSERT_EQ(byName.size(), 3);
    EXPECT_EQ(byName[u"baixando"_qs].status, OfflineDownloadStatus::paused);
    EXPECT_EQ(byName[u"sumiu"_qs].status, OfflineDownloadStatus::failed);
    EXPECT_EQ(byName[u"sumiu"_qs].errorMessage, OfflineDownloads::missingFileMessage);
    EXPECT_EQ(byName[u"pronto"_qs].status, OfflineDownloadStatus::completed);
    EXPECT_EQ(controller->completedOfflineDownloadCount(), 1);
    EXPECT_EQ(controller->offlinePlaybackPath(byName[u"pronto"_qs]), kept.fileName());

    // Left-over staged rows dropped; both repairs recorded.
    const QString file = QDir(harness.databaseFolder()).filePath(QStringLiteral("orvik-free.db"));
    EXPECT_EQ(rawScalar(file, u"SELECT COUNT(*) FROM sources WHERE origin_type = 'staging'"_qs), u"0");
    // The staged movie has to go together with its source, or it would stay as a channel without
    // an owner.
    EXPECT_EQ(rawScalar(file, u"SELECT COUNT(*) FROM channels"_qs), u"0");
    EXPECT_EQ(rawScalar(file, u"SELECT COUNT(*) FROM app_settings WHERE key IN "
                              "('catalog_series_grouping_revision', 'catalog_live_movies_and_series_revision')"_qs),
              u"2");

    // Preferences as stored (never clamped on load).
    EXPECT_EQ(state.controlsTimeoutSeconds, 20);
    EXPECT_EQ(state.interfaceScale, 1.0);
    EXPECT_TRUE(state.confirmExit);
    EXPECT_EQ(state.selectedKind, ContentKind::movies);

    // Every account is listed; the two readable ones make the view an Xtream view
    // only with all sources readable, which the broken one is not.
    EXPECT_EQ(state.sources.size(), 3);
    EXPECT_FALSE(controller->usesRemoteCatalog());

    // Only the guide at least 4 hours old is fetched.
    ASSERT_TRUE(waitUntil([&] { return !controller->isGuideQueueRunning() && stalePanel.server.count(u"/xmltv.php"_qs) == 1; }));
    EXPECT_EQ(freshPanel.server.count(u"/xmltv.php"_qs), 0);
    EXPECT_EQ(controller->state().epgStatus, u"1 programa atualizado.");
}

TEST(Startup, UnopenableDatabaseStillEndsTheStart)
{
    StateHarness harness;
    // With a plain file at this path the database folder cannot be created, so opening fails while
    // the rest of the harness works.
    QFile blocker(harness.databaseFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
    blocker.close();
    auto controller = harness.start();
    EXPECT_GE(harness.notifications, 2);
    EXPECT_EQ(harness.failures.size(), 1);
    EXPECT_TRUE(controller->state().sources.isEmpty());

    // A lock that could not be read stays shut: no PIN opens it, none can replace it.
    EXPECT_TRUE(controller->state().parentalStateUnreadable);
    EXPECT_TRUE(controller->requiresParentalUnlock(u"Adultos"_qs));
    EXPECT_FALSE(controller->requiresParentalUnlock(u"Notícias"_qs));
    EXPECT_FALSE(controller->unlockParentalSession(u"1234"_qs));
    // The plus sign turns each lambda into a function pointer, giving both the one type that the
    // list needs. The second is a coroutine that drops the bool result so that its return type
    // matches the first.
    for (auto* change : {+[](AppController& c) { return c.enableParentalControl(u"1234"_qs); },
                         +[](AppController& c) -> QCoro::Task<> {
                             co_await c.setParentalAdultContentLocked(false, u"1234"_qs);
                         }}) {
        const auto error = taskError<OrvikError>(change(*controller));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), kUnreadableParentalPinMessage);
    }
    EXPECT_TRUE(controller->requiresParentalUnlock(u"Adultos"_qs));
}

// The PIN was set in an earlier run; a write of this start fails (a disk that
// filled up, a file that became read-only), wherever it comes.
TEST(Startup, AFailingStartUpWriteLeavesAdultContentLocked)
{
    struct Case {
        const char* where;
        const char* trigger;
        // Pausing the interrupted downloads is best-effort (they read as paused
        // anyway), so that write failing does not end the start.
        qsizetype failures;
    };
    // Each trigger aborts one kind of write with an SQL error and lets reading go on. The last
    // case first deletes the revision rows, because the earlier start has already recorded the
    // repairs and would leave nothing to insert.
    const Case cases[] = {
        {"pausing an interrupted download",
         "CREATE TRIGGER full BEFORE UPDATE ON offline_downloads BEGIN SELECT RAISE(ABORT, 'disk full'); END", 0},
        {"dropping a left-over staged import",
         "CREATE TRIGGER full BEFORE DELETE ON sources BEGIN SELECT RAISE(ABORT, 'disk full'); END", 1},
        {"recording the repairs, which a file from an older release still needs",
         "DELETE FROM app_settings WHERE key LIKE 'catalog_%_revision';"
         "CREATE TRIGGER full BEFORE INSERT ON app_settings BEGIN SELECT RAISE(ABORT, 'disk full'); END",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // A new harness per case keeps one trigger from affecting the next.
        StateHarness harness;
        auto controller = harness.start();
        // The PIN has to be stored before the trigger exists, since the last case blocks inserts
        // into app_settings.
        orvik::testing::runTask(controller->enableParentalControl(u"1234"_qs));
        harness.stop(controller);
        {
            SideDatabase side(harness.databaseFolder());
            // Without these leftovers the start would have no download to update and no staged
            // source to delete, and the first two triggers would never fire.
            orvik::testing::runTask(side.offline().save(download(u"baixando"_qs, OfflineDownloadStatus::downloading, {})));
            PlaylistSource staged;
            staged.id = QStringLiteral("manual:9");
            staged.name = QStringLiteral("Interrompida");
            staged.originType = QStringLiteral("url");
            orvik::testing::runTask(side.repository().beginSourceImport(staged));
        }
        const QString file = QDir(harness.databaseFolder()).filePath(QStringLiteral("orvik-free.db"));
        // Comes last in the preparation, when the writes above are done and SideDatabase is
        // closed.
        writeRawSql(file, QString::fromLatin1(c.trigger));

        controller = harness.start();
        EXPECT_EQ(harness.failures.size(), c.failures);
        // Unlike with a database that cannot be opened, the PIN was read here. The lock must hold
        // and still open with 1234, whichever write failed.
        EXPECT_FALSE(controller->state().parentalStateUnreadable);
        EXPECT_TRUE(controller->requiresParentalUnlock(u"Adultos"_qs));
        EXPECT_TRUE(controller->requiresParentalUnlock(std::nullopt, nullptr, u"Filmes +18"_qs));
        EXPECT_FALSE(controller->unlockParentalSession(u"0000"_qs));
        EXPECT_TRUE(controller->unlockParentalSession(u"1234"_qs));
        EXPECT_FALSE(controller->requiresParentalUnlock(u"Adultos"_qs));
    }
}

TEST(Startup, DisposeSilencesListenersAndEmptiesTheQueue)
{
    FakePanel panel;
    // The guide never answers: dispose aborts the request.
    LoopbackReply silent = LoopbackReply::text(200, oneProgrammeGuide(), "text/xml");
    // No reply head is sent, so the first guide job stays busy until it is aborted.
    silent.stallBeforeHead = true;
    panel.server.route(QStringLiteral("/xmltv.php"), silent);
    panel.answer(QString(), QByteArray(R"({"user_info":{"auth":1,"status":"Active"}})"));
    StateHarness harness;
    auto controller = harness.start();
    // Two accounts: the first guide job runs, the second waits in the queue.
    for (const char* name : {"Primeira", "Segunda"})
        orvik::testing::runTask(controller->importXtream({QString::fromLatin1(name),
                                                          panel.server.urlText(u"/"_qs), u"joao"_qs, u"s3cr3t"_qs,
                                                          u"ts"_qs}));
    // The imports have ended although the guide never answers, so fetching it is not part of the
    // import's task.
    ASSERT_TRUE(controller->isGuideQueueRunning());
    // The first job's request has to be on the wire before dispose can abort it.
    ASSERT_TRUE(waitUntil([&] { return panel.server.count(u"/xmltv.php"_qs) == 1; }));
    // Taken right before dispose: the aborted job still has to wind down afterwards, and its end
    // must not notify anyone.
    const int before = harness.notifications;
    controller->dispose();
    EXPECT_TRUE(controller->queuedGuideSources().isEmpty());
    // The job ends a little after dispose, so the last two checks wait for it. A request count
    // still at 1 shows that the second account's job was dropped and not started.
    ASSERT_TRUE(waitUntil([&] { return !controller->isGuideQueueRunning(); }));
    EXPECT_EQ(harness.notifications, before);
    EXPECT_EQ(panel.server.count(u"/xmltv.php"_qs), 1);
}

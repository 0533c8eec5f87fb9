/*
 * Checks how guide refreshes behave when they fail, are switched off, get a broken guide or wait
 * too long, and how each case shows in epgStatus. The controller queues a job for each source
 * whose guide is missing at the start, while imports and switching the guide on refresh it within
 * the awaited call. A failure must stay inside its own job: later jobs still run and an import
 * still succeeds.
 */
#include "data/database/app_database.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"
#include "state/guide_jobs.h"
#include "state_harness.h"
#include "support/fake_xtream_panel.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScopeGuard>

using namespace orvik;
using namespace orvik::testing;
using orvik::testing::FakePanel;
using orvik::testing::LoopbackHttpServer;
using orvik::testing::LoopbackReply;

namespace {

// The login answer the fake panel needs before an account can be imported.
const QByteArray kLogin = R"({"user_info":{"auth":1,"status":"Active"}})";

} // namespace

// One failed job must not strand the jobs queued behind it.
TEST(GuideJobs, QueueRunsOnAfterAFailedJob)
{
    FakePanel panel;
    panel.answer(QString(), kLogin);
    StateHarness harness;
    {
        auto controller = harness.start();
        // Switched off before the imports so that they do not fetch guides. Switching it on again
        // then starts one refresh over both accounts.
        orvik::testing::runTask(controller->setEpgEnabled(false));
        // Declared after the controller, so it runs first when the block ends: the controller is
        // stopped before it is destroyed and before the column is renamed below.
        const auto stop = qScopeGuard([&] { harness.stop(controller); });
        for (const char* name : {"Primeira", "Segunda"})
            orvik::testing::runTask(controller->importXtream({QString::fromLatin1(name), panel.server.urlText(u"/"_qs),
                                                              u"joao"_qs, u"s3cr3t"_qs, u"ts"_qs}));
        orvik::testing::runTask(controller->setEpgEnabled(true));
        // The refresh tried both accounts and stored nothing (no guide served).
        EXPECT_EQ(controller->state().epgStatus, u"A origem da programação respondeu com HTTP 404.");
    }
    // Reading a source's channel identifiers now fails for every source.
    writeRawSql(QDir(harness.databaseFolder()).filePath(u"orvik-free.db"_qs),
                u"ALTER TABLE channels RENAME COLUMN tvg_id TO tvg_gone;"_qs);

    auto controller = harness.start(); // both guides are missing: both are queued
    // The jobs run after the start has returned, so the test waits for the queue to end before it
    // reads any result.
    ASSERT_TRUE(waitUntil([&] { return !controller->isGuideQueueRunning(); }));
    EXPECT_TRUE(controller->queuedGuideSources().isEmpty());
    // One failure for each of the two sources. A queue that stopped at the first would report one
    // and leave the other source waiting.
    EXPECT_EQ(harness.failures.size(), 2);
    EXPECT_EQ(controller->state().epgStatus, GuideJobs::failedMessage);
    EXPECT_FALSE(controller->state().epgSyncing);
}

TEST(GuideJobs, GuideOffAnswersAtOnce)
{
    StateHarness harness;
    auto controller = harness.start();
    orvik::testing::runTask(controller->importBytes(playlist(1), u"Lista"_qs));
    orvik::testing::runTask(controller->setEpgEnabled(false));
    // Switching the guide off also clears the status left by the import.
    EXPECT_FALSE(controller->state().epgStatus);
    const ChannelItem channel = controller->state().items.first();
    // With the guide off both reads answer with an empty list, not an error, so a screen can ask
    // without checking the setting first.
    EXPECT_TRUE(orvik::testing::runTask(controller->scheduleFor(channel)).isEmpty());
    EXPECT_TRUE(orvik::testing::runTask(controller->guideFor(channel)).isEmpty());

    orvik::testing::runTask(controller->setEpgEnabled(true));
    // A file without a guide address: the refresh says so.
    EXPECT_EQ(controller->state().epgStatus, GuideJobs::noAddressMessage);
}

TEST(GuideJobs, BrokenGuideNeverFailsTheImport)
{
    LoopbackHttpServer server;
    // The download succeeds with HTTP 200 and the failure comes from reading the body, a different
    // path from a guide that cannot be fetched.
    server.route(u"/guia.xml"_qs, LoopbackReply::text(200, "isto não é xml", "text/xml"));
    const QByteArray header = "#EXTM3U x-tvg-url=\"" + server.urlText(u"/guia.xml"_qs).toUtf8() + "\"";
    StateHarness harness;
    auto controller = harness.start();
    const ImportSummary summary = orvik::testing::runTask(controller->importBytes(playlist(2, header), u"Lista"_qs));
    EXPECT_EQ(summary.imported, 2);
    // The guide's failure is not counted against the import either: it appears in the guide status
    // and nowhere in the summary.
    EXPECT_FALSE(summary.followUpFailure);
    ASSERT_TRUE(controller->state().selectedSourceId);
    ASSERT_TRUE(controller->state().epgStatus);
    // The status must have moved on from "updating", or the user would see a refresh that never
    // ends.
    EXPECT_NE(*controller->state().epgStatus, GuideJobs::updatingMessage);
    EXPECT_NE(*controller->state().epgStatus, GuideJobs::failedMessage); // the guide service's own sentence
    EXPECT_FALSE(controller->state().epgSyncing);

    orvik::testing::runTask(controller->clearGuideCache());
    EXPECT_EQ(controller->state().epgStatus, GuideJobs::clearedMessage);
}

TEST(GuideJobs, SlowGuideReadsGiveUp)
{
    StateHarness harness;
    AppServices services = harness.services();
    // Taken before the services move into the controller; it lets the test occupy the same
    // database the guide reads use.
    AppDatabase* database = services.database.get();
    auto controller = harness.start(harness.options(), std::move(services));
    orvik::testing::runTask(controller->importBytes(playlist(1), u"Lista"_qs));
    const ChannelItem channel = controller->state().items.first();

    // Guide reads go through the read connection: a long read ahead of them holds them up.
    auto busy = database->read([](SqlConnection&) { QThread::msleep(2500); });
    // The two reads give up in different ways: guideFor answers with an empty list, scheduleFor
    // ends in a TimeoutError. They run one after the other, so both limits have to expire within
    // the 2500 ms of the blocking read.
    EXPECT_TRUE(orvik::testing::runTask(controller->guideFor(channel)).isEmpty());
    EXPECT_TRUE(orvik::testing::taskError<TimeoutError>(controller->scheduleFor(channel)));
    // Waits for the blocking read to finish, so it is not still running when the database is torn
    // down.
    orvik::testing::runTask(std::move(busy));
}

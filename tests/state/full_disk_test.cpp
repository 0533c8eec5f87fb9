/*
 * Drives imports, guide refreshes, starts and exits while the library file cannot grow, is damaged
 * or is closed by its permissions, and checks the sentence the user gets and what is left in the
 * database. Lack of room is made in two ways: a page limit set on the open database, or a small
 * mounted file system that the test fills. Tests of the second kind are skipped where mounting is
 * not allowed. The order matters throughout: the library is built first, the room is taken next,
 * and the action under test comes last. Rows are then counted through raw reads of the file, apart
 * from what the controller reports.
 */
#include "data/database/database_file.h"
#include "data/models/item_keys.h"
#include "state/app_controller.h"
#include "state_harness.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "support/small_disk.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace orvik;
using namespace orvik::testing;

namespace {

QString libraryPath(const StateHarness& harness)
{
    return QDir(harness.databaseFolder()).filePath(QString::fromLatin1(AppDatabase::kFileName));
}

// The file cannot grow past the pages it has now: SQLite's "database or disk is full".
void stopGrowing(AppDatabase& database)
{
    // The limit belongs to a connection and is not saved in the file, so it has to be set through
    // the database object the controller itself uses.
    runTask(database.run([](SqlConnection& c) {
        // With 40 pages in the file the limit becomes 40: writes that fit in free pages still
        // pass, and the first one that needs page 41 fails as a full disk would.
        const qint64 pages = c.scalar(QStringLiteral("PRAGMA page_count"))->toInt();
        c.scalar(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    }));
}

// Gives the sentence the user would read for a failed import, or "ok" when the work succeeds, so
// an import that wrongly goes through shows up as a plain mismatch.
QString sentenceOf(std::function<void()> work)
{
    try {
        work();
    } catch (...) {
        // Must be called inside the handler: std::current_exception() is empty once the catch
        // block ends.
        return failureSentence(std::current_exception(), QStringLiteral("Não foi possível importar a lista."));
    }
    return QStringLiteral("ok");
}

} // namespace

TEST(FullDisk, ImportsAndGuidesThatRunOutOfRoomSayTheDeviceHasNone)
{
    LoopbackHttpServer server;
    // Writes a time in the guide's form, fourteen digits in UTC with a +0000 offset, counted in
    // minutes from now.
    const auto at = [](qint64 minutes) {
        return Instant::now().plusSeconds(minutes * 60).toUtc().toString("yyyyMMddHHmmss").toUtf8() + " +0000";
    };
    QByteArray guide = "<?xml version=\"1.0\"?>\n<tv>";
    // 2000 one-minute programmes, a little over 33 hours in all. Even numbers go to channel c1 and
    // odd ones to c2, the ids the playlist's channels use.
    for (int i = 0; i < 2000; ++i)
        guide += "<programme channel=\"c" + QByteArray::number(i % 2 + 1) + "\" start=\"" + at(i) + "\" stop=\"" +
                 at(i + 1) + "\"><title>Programa " + QByteArray::number(i) + " com um título longo</title></programme>";
    guide += "</tv>\n";
    server.route(u"/lista.m3u"_qs, LoopbackReply::text(200, playlist(3000)));

    StateHarness harness;
    AppServices services = harness.services();
    // Taken before the services are moved away. The move passes on ownership but leaves the
    // database object where it is, so the pointer stays valid while the controller holds it.
    AppDatabase* database = services.database.get();
    auto controller = harness.start(harness.options(), std::move(services));
    const QByteArray header = "#EXTM3U x-tvg-url=\"" + server.urlText(u"/guia.xml"_qs).toUtf8() + "\"";
    // The guide is not there yet: the source keeps its address and no programmes.
    runTask(controller->importBytes(playlist(2, header), u"Pequena"_qs));
    ASSERT_EQ(controller->state().sources.size(), 1);
    // From here the guide can be fetched and read, so the refresh below can fail only when it
    // stores the programmes.
    server.route(u"/guia.xml"_qs, LoopbackReply::text(200, guide, "text/xml"));
    stopGrowing(*database);

    // The same large list comes in once as bytes and once by download, since both ways must end in
    // the same sentence.
    EXPECT_EQ(sentenceOf([&] { runTask(controller->importBytes(playlist(3000), u"Grande"_qs)); }),
              NoSpaceError::sentence);
    EXPECT_EQ(sentenceOf([&] {
                  runTask(controller->importUrl(u"Grande"_qs, server.urlText(u"/lista.m3u"_qs), {}));
              }),
              NoSpaceError::sentence);
    // "Atualizar guias" names the full device, not the guide.
    runTask(controller->refreshGuides());
    EXPECT_EQ(controller->state().epgStatus, std::optional<QString>(NoSpaceError::sentence));
    // The earlier library is whole.
    EXPECT_EQ(controller->state().sources.size(), 1);
}

TEST(FullDisk, AStartOnAFullDiskLoadsTheLibraryAndReadsRunningCopiesAsPaused)
{
    StateHarness harness;
    SmallDisk disk(harness.databaseFolder(), 8);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs privileges this run lacks";
    auto first = harness.start();
    runTask(first->importBytes(playlist(20), u"Lista"_qs));
    // The first controller lets go of the library before the side connection plants the unfinished
    // download.
    harness.stop(first);

    // A copy that filled the disk could not save its failure: its record still says
    // it is running. The side connection keeps the log open with frames in it, as a
    // killed run leaves it, and every page of the disk is then taken.
    SideDatabase side(harness.databaseFolder());
    OfflineDownload running;
    running.item = movie(u"manual:1"_qs, u"filme"_qs, u"Filme"_qs);
    running.downloadKey = itemKey(running.item);
    running.status = OfflineDownloadStatus::downloading;
    running.bytesReceived = 5000;
    running.totalBytes = 9000;
    running.createdAt = Instant::now();
    running.updatedAt = Instant::now();
    runTask(side.offline().save(running));
    disk.fill();
    // Less than 4096 bytes free means that not even one more page of SQLite's default size fits.
    ASSERT_LT(disk.freeBytes(), 4096);

    auto controller = harness.start();
    EXPECT_EQ(controller->state().sources.size(), 1) << "the start ended before the library loaded";
    ASSERT_EQ(controller->state().offlineDownloads.size(), 1);
    // The record says "downloading", but no copy is running after a start. It must read as paused
    // even with no room to save that, and the 5000 bytes already received must still be counted.
    EXPECT_EQ(controller->state().offlineDownloads.first().status, OfflineDownloadStatus::paused);
    EXPECT_EQ(controller->state().offlineDownloads.first().bytesReceived, 5000);
}

TEST(FullDisk, ADamagedLibraryAtTheStartIsToldAndANewOneWorks)
{
    StateHarness harness;
    // No controller has run yet, so nothing has created the folder for the damaged file.
    ASSERT_TRUE(QDir().mkpath(harness.databaseFolder()));
    QFile damaged(libraryPath(harness));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // 8192 bytes of one letter: the file has a believable size but lacks the header SQLite looks
    // for, so it cannot be opened as a database.
    damaged.write(QByteArray(8192, 'z'));
    damaged.close();

    auto controller = harness.start();
    // The start goes on with a new library and tells the user so; the import after it shows that
    // the new one takes rows.
    EXPECT_EQ(controller->state().libraryNotice, std::optional<QString>(DatabaseFile::setAsideMessage));
    const ImportSummary summary = runTask(controller->importBytes(playlist(3), u"Nova"_qs));
    EXPECT_EQ(summary.imported, 3);
    EXPECT_EQ(controller->state().sources.size(), 1);
    // The damaged file is kept under a new name, exactly once, so its content is not lost.
    EXPECT_EQ(QDir(harness.databaseFolder()).entryList({"orvik-free.db.damaged-*"}, QDir::Files).size(), 1);
}

TEST(FullDisk, ALibraryKeptClosedByItsPermissionsIsToldAndLeftAlone)
{
    StateHarness harness;
    {
        auto first = harness.start();
        runTask(first->importBytes(playlist(3), u"Lista"_qs));
        harness.stop(first);
    }
    // Left readable by its owner and writable by nobody. This is done after the first controller
    // has closed the file.
    QFile::setPermissions(libraryPath(harness), QFileDevice::ReadOwner);
    auto controller = harness.start();
    EXPECT_EQ(controller->state().libraryNotice, std::optional<QString>(DatabaseFile::permissionMessage));
    // A file that may not be written is not a damaged one. Setting it aside would take a good
    // library away from the user.
    EXPECT_TRUE(QDir(harness.databaseFolder()).entryList({"orvik-free.db.damaged-*"}, QDir::Files).isEmpty());
}

TEST(FullDisk, ExitClosesTheLibraryWithItsLogFoldedIn)
{
    StateHarness harness;
    auto controller = harness.start();
    // Enough rows to leave pages in the write-ahead log for the exit to fold in.
    runTask(controller->importBytes(playlist(3000), u"Lista"_qs));
    const QString log = libraryPath(harness) + u"-wal"_qs;
    // Without a log at this point, the checks after the exit would pass without showing anything.
    ASSERT_TRUE(QFileInfo::exists(log));
    EXPECT_TRUE(controller->closeForExit(std::chrono::seconds(60)));
    // Nothing is left to replay, and the rows are in the file itself.
    EXPECT_FALSE(QFileInfo::exists(log) && QFileInfo(log).size() > 0);
    EXPECT_EQ(rawScalar(libraryPath(harness), u"SELECT COUNT(*) FROM channels"_qs), "3000");
}

namespace {

// A guide of `count` one-second programmes for the playlist's channels c1 and c2,
// all within the two days a guide keeps.
QByteArray guideOf(int count)
{
    // Read once and shared by all the programmes, so each one stops exactly where the next one
    // starts, however long the text takes to build.
    const Instant start = Instant::now();
    const auto at = [start](qint64 seconds) {
        return start.plusSeconds(seconds).toUtc().toString("yyyyMMddHHmmss").toUtf8() + " +0000";
    };
    QByteArray guide = "<?xml version=\"1.0\"?>\n<tv>";
    // Programme 0 runs on c1 from second 0 to 1, programme 1 on c2 from 1 to 2, and so on. Even
    // 60000 of them span less than 17 hours.
    for (int i = 0; i < count; ++i)
        guide += "<programme channel=\"c" + QByteArray::number(i % 2 + 1) + "\" start=\"" + at(i) + "\" stop=\"" +
                 at(i + 1) + "\"><title>Programa " + QByteArray::number(i) +
                 " com um título longo o bastante</title><desc>Uma descrição de programa que ocupa algum espaço "
                 "no guia armazenado.</desc></programme>";
    return guide + "</tv>\n";
}

// A playlist whose header names a guide on the test server. Importing it also tries that guide, so
// the route decides whether programmes are stored.
QByteArray withGuide(int count, const LoopbackHttpServer& server, const QString& path)
{
    return playlist(count, "#EXTM3U x-tvg-url=\"" + server.urlText(path).toUtf8() + "\"");
}

} // namespace

TEST(FullDisk, ALibraryOnADiskWithNoRoomLeftShowsWholeAndSaysWhy)
{
    LoopbackHttpServer server;
    // The guide fails during the import, so the list keeps its address without programmes and the
    // later refresh has something to fetch.
    server.route(u"/guia.xml"_qs, LoopbackReply::text(503, "fora do ar"));
    StateHarness harness;
    SmallDisk disk(harness.databaseFolder(), 16);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs privileges this run lacks";
    {
        auto first = harness.start();
        runTask(first->importBytes(withGuide(2000, server, u"/guia.xml"_qs), u"Lista"_qs));
        harness.stop(first);
    }
    // Closed cleanly, then every byte of the disk is taken: nothing of the file's log
    // is left to open it with.
    disk.fill();
    ASSERT_LT(disk.freeBytes(), 4096);
    // The guide now answers properly, which leaves the disk as the only reason for the refresh to
    // fail.
    server.route(u"/guia.xml"_qs, LoopbackReply::text(200, guideOf(200), "text/xml"));

    auto controller = harness.start();
    ASSERT_EQ(controller->state().sources.size(), 1) << "a full disk showed an empty library";
    // The channel count kept with the source and the total of the listing must both be whole; a
    // library opened as empty would fail at the sources check above.
    EXPECT_EQ(controller->state().sources.first().channelCount, 2000);
    EXPECT_EQ(controller->state().totalCount, 2000);
    EXPECT_EQ(controller->state().libraryNotice, std::optional<QString>(DatabaseFile::noRoomMessage));
    // "Atualizar guias" names the full disk, not a missing guide address.
    runTask(controller->refreshGuides());
    EXPECT_EQ(controller->state().epgStatus, std::optional<QString>(NoSpaceError::sentence));
    harness.stop(controller);
}

TEST(FullDisk, ARefreshOfEveryGuideSaysWhichGuideHadNoRoom)
{
    LoopbackHttpServer server;
    server.route(u"/a.xml"_qs, LoopbackReply::text(503, "fora do ar"));
    server.route(u"/b.xml"_qs, LoopbackReply::text(503, "fora do ar"));
    StateHarness harness;
    SmallDisk disk(harness.databaseFolder(), 12);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs privileges this run lacks";
    auto controller = harness.start();
    // Both guides answer 503 during the imports, so the two lists are stored with their addresses
    // while the disk still has room.
    runTask(controller->importBytes(withGuide(2, server, u"/a.xml"_qs), u"Lista A"_qs));
    runTask(controller->importBytes(withGuide(2, server, u"/b.xml"_qs), u"Lista B"_qs));
    // A's guide fits the disk, B's does not; B is listed first, so A's sync ends the run.
    server.route(u"/a.xml"_qs, LoopbackReply::text(200, guideOf(40), "text/xml"));
    server.route(u"/b.xml"_qs, LoopbackReply::text(200, guideOf(60000), "text/xml"));
    // The expected sentence depends on this order: B fails first, and A must still be tried after
    // it.
    ASSERT_EQ(controller->state().sources.first().name, u"Lista B"_qs);

    runTask(controller->refreshGuides());
    // Reports both outcomes at once: the 40 programmes stored for A, then the name of the list
    // whose guide failed and why. A's later success must not hide B's failure.
    EXPECT_EQ(controller->state().epgStatus,
              std::optional<QString>(u"40 programas atualizados. O guia de “Lista B” não foi atualizado. "_qs +
                                     NoSpaceError::sentence));
}

TEST(FullDisk, AnImportThatFilledTheDiskLeavesNoLogAfterAnExit)
{
    StateHarness harness;
    SmallDisk disk(harness.databaseFolder(), 16);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs privileges this run lacks";
    auto controller = harness.start();
    runTask(controller->importBytes(playlist(3000), u"Pequena"_qs));
    // The second list is twenty times the first and runs out of room partway, which leaves a log
    // on a disk with little room to fold it in.
    EXPECT_EQ(sentenceOf([&] { runTask(controller->importBytes(playlist(60000), u"Grande"_qs)); }),
              NoSpaceError::sentence);
    const QString log = libraryPath(harness) + u"-wal"_qs;
    EXPECT_TRUE(controller->closeForExit(std::chrono::seconds(60)));
    EXPECT_FALSE(QFileInfo::exists(log) && QFileInfo(log).size() > 0) << QFileInfo(log).size() << " bytes of log";
    // SQLite answers "ok" when it finds no fault in the file's structure. Together with the count
    // of 3000 this shows that the failed import left neither damage nor rows.
    EXPECT_EQ(rawScalar(libraryPath(harness), u"PRAGMA integrity_check"_qs), "ok");
    EXPECT_EQ(rawScalar(libraryPath(harness), u"SELECT COUNT(*) FROM channels"_qs), "3000");
}

TEST(FullDisk, AStartAfterAFailedImportOnASmallDiskHidesItsRowsAndTellsOnlyWhatIsTrue)
{
    StateHarness harness;
    SmallDisk disk(harness.databaseFolder(), 40);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs privileges this run lacks";
    {
        auto first = harness.start();
        runTask(first->importBytes(playlist(200), u"Lista"_qs));
        harness.stop(first);
    }
    // What a killed import leaves: a piece of its rows committed under its staging row.
    {
        // Lives in its own block so that its connection is closed before the disk is filled and
        // the controller starts.
        SideDatabase side(harness.databaseFolder());
        PlaylistSource source;
        source.id = u"manual:1"_qs;
        source.name = u"Grande"_qs;
        source.originType = u"url"_qs;
        source.updatedAt = Instant::now();
        // The import is begun and filled but never finished, so its rows are in the channels table
        // while the source is still only staged.
        const PlaylistImportSession staged = runTask(side.repository().beginSourceImport(source));
        QList<ChannelItem> items;
        // Rows go in 55 batches of 1000. std::exchange hands over the full list and leaves an
        // empty one for the next batch; 55000 divides evenly, so no rest remains after the loop.
        for (int i = 0; i < 55000; ++i) {
            items.append(movie(source.id, u"k"_qs + QString::number(i), u"Filme "_qs + QString::number(i)));
            if (items.size() == 1000)
                runTask(side.repository().appendSourceImport(staged, std::exchange(items, {}), 55000));
        }
    }
    ASSERT_EQ(rawScalar(libraryPath(harness), u"SELECT COUNT(*) FROM channels WHERE source_id = 'manual:1'"_qs),
              "55000");
    // Little room is left: less than removing the rows in one go would need.
    QFile filler(harness.databaseFolder() + u"/filler"_qs);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'f');
    // Takes room in 64 KiB blocks until 2 MiB or less is free. Each block is flushed so that the
    // next reading of the free space counts it, and a short write ends the loop if the disk fills
    // up early.
    while (disk.freeBytes() > 2 * 1024 * 1024 && filler.write(block) == block.size())
        filler.flush();
    filler.close();

    auto controller = harness.start();
    ASSERT_EQ(controller->state().sources.size(), 1);
    // With no source selected the total covers the whole library. Rows of the failed import would
    // make it 55200 instead of 200.
    runTask(controller->selectSource(std::nullopt));
    EXPECT_EQ(controller->state().totalCount, 200) << "the failed import's rows showed";
    // Small writes go through: no sentence says they would not.
    EXPECT_EQ(controller->state().libraryNotice, std::nullopt);
    // The rows went in steps the room allowed, giving it back as they went.
    EXPECT_EQ(rawScalar(libraryPath(harness), u"SELECT COUNT(*) FROM channels WHERE source_id = 'manual:1'"_qs), "0");
    // At most 2 MiB was free before the start. Deleting rows alone would leave their pages inside
    // the file, so more than 4 MiB free shows that the file itself shrank.
    EXPECT_GT(disk.freeBytes(), 4 * 1024 * 1024);
    harness.stop(controller);
}

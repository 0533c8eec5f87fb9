#include "data/database/database_upkeep.h"
#include "repository_fixtures.h"

#include <QFileInfo>

using namespace orvik;
using namespace orvik::testing;

namespace {

qint64 sizeOf(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

class DatabaseUpkeepTest : public RepositoryTest {
protected:
    // The file and its log, against a copy of what the file holds rebuilt from scratch.
    double sizeAgainstVacuumedCopy()
    {
        const QString copy = temp.folder() + "/copy.db";
        sql([copy](SqlConnection& c) { c.execute("VACUUM INTO ?1", {copy}); });
        return double(sizeOf(temp.path()) + sizeOf(temp.path() + "-wal")) / double(sizeOf(copy));
    }
    void importKeptAndDropped()
    {
        store(liveCatalog("kept", 1500), makeSource("kept"));
        store(liveCatalog("dropped", 15000), makeSource("dropped"));
    }
};

} // namespace

TEST_F(DatabaseUpkeepTest, DeletingALargeSourceGivesItsSpaceBackAndLeavesNoLog)
{
    importKeptAndDropped();
    EXPECT_EQ(scalar("PRAGMA auto_vacuum"), 2) << "a new file gives freed pages back as it goes";
    const qint64 full = sizeOf(temp.path()) + sizeOf(temp.path() + "-wal");
    runTask(repository.deleteSource("dropped"));
    EXPECT_EQ(scalar("PRAGMA freelist_count"), 0);
    EXPECT_LE(sizeAgainstVacuumedCopy(), 1.5);
    EXPECT_LT(sizeOf(temp.path()) * 4, full);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels WHERE source_id = 'kept'"), 1500);
    EXPECT_EQ(sql([](SqlConnection& c) { return c.scalar("PRAGMA integrity_check")->toString(); }), "ok");
}

TEST_F(DatabaseUpkeepTest, AnOlderFileIsRebuiltOnceWhenTheDiskHasRoomForIt)
{
    // A file made before freed pages were given back.
    sql([](SqlConnection& c) {
        c.execScript("PRAGMA auto_vacuum = NONE; VACUUM;");
    });
    ASSERT_EQ(scalar("PRAGMA auto_vacuum"), 0);
    importKeptAndDropped();

    // No room for the copy: nothing is touched, and the pages stay free for reuse.
    temp.database().setRoomProbe([](const QString&) { return qint64(1024 * 1024); });
    runTask(repository.deleteSource("dropped"));
    EXPECT_EQ(scalar("PRAGMA auto_vacuum"), 0);
    const qint64 freePages = scalar("PRAGMA freelist_count");
    EXPECT_GT(freePages, 0);

    // With room, the next large deletion rebuilds the file, which from then on gives
    // pages back by itself.
    temp.database().setRoomProbe([](const QString&) { return qint64(1) << 40; });
    store(liveCatalog("again", 25000), makeSource("again"));
    runTask(repository.deleteSource("again"));
    EXPECT_EQ(scalar("PRAGMA auto_vacuum"), 2);
    EXPECT_EQ(scalar("PRAGMA freelist_count"), 0);
    EXPECT_LE(sizeAgainstVacuumedCopy(), 1.5);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels"), 1500);

    // Under a reader's eye as much as the writer's: a second connection sees it whole.
    EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels WHERE source_id = 'kept'"), "1500");
}

TEST_F(DatabaseUpkeepTest, ACleanCloseFoldsTheLogIntoTheFile)
{
    importKeptAndDropped();
    // Another connection keeps the file open, so SQLite's own close does not remove
    // the log: the close must fold it in and cut it down itself.
    AppDatabase reader(temp.folder());
    runTask(reader.instance());
    ASSERT_GT(sizeOf(temp.path() + "-wal"), 0);
    runTask(temp.database().close());
    EXPECT_EQ(sizeOf(temp.path() + "-wal"), 0);
    EXPECT_EQ(runTask(reader.run([](SqlConnection& c) { return c.scalar("SELECT COUNT(*) FROM channels")->toInt(); })),
              16500);
    runTask(reader.close());
}

TEST_F(DatabaseUpkeepTest, TheCloseAtExitWaitsAndNoLaterJobOpensTheFileAgain)
{
    importKeptAndDropped();
    ASSERT_TRUE(QFileInfo::exists(temp.path() + "-wal"));
    EXPECT_TRUE(temp.database().closeForExit(std::chrono::seconds(60)));
    EXPECT_EQ(sizeOf(temp.path() + "-wal"), 0);
    EXPECT_EQ(rawScalar(temp.path(), "SELECT COUNT(*) FROM channels"), "16500");
    EXPECT_THROW(runTask(temp.database().instance()), DatabaseError);
}

TEST(DatabaseUpkeepSteps, AReclaimStepFitsTheRoomLeftAndNeverTakesTheDiskBelowTheMargin)
{
    constexpr qint64 kMiB = 1024 * 1024;
    constexpr qint64 page = 4096;
    struct Case {
        qint64 available;
        bool steps;
    };
    for (const Case& test : {Case{0, false}, Case{DatabaseUpkeep::kLowRoomSlack, false}, Case{1 * kMiB, true},
                             Case{4 * kMiB, true}, Case{8 * kMiB, true}, Case{DatabaseUpkeep::kRoomMargin, true},
                             Case{DatabaseUpkeep::kRoomMargin + 200 * kMiB, true}}) {
        SCOPED_TRACE(::testing::Message() << test.available << " bytes free");
        const qint64 pages = DatabaseUpkeep::stepPages(test.available, page);
        EXPECT_EQ(pages > 0, test.steps);
        if (pages == 0)
            continue;
        const qint64 log = DatabaseUpkeep::stepLogBytes(pages, page);
        // Above the margin a step stays above it; below it, a step takes at most half
        // of what is free.
        if (test.available > DatabaseUpkeep::kRoomMargin + 2 * log)
            EXPECT_LE(log, test.available - DatabaseUpkeep::kRoomMargin);
        else
            EXPECT_LE(log, test.available / 2);
    }
    // Unknown room: the largest steps.
    EXPECT_GT(DatabaseUpkeep::stepPages(-1, page), DatabaseUpkeep::stepPages(8 * kMiB, page));
}

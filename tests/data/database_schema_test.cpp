/*
 * Runs the library database through its whole life: creation, upgrades from each older layout,
 * files that are damaged or kept closed, and the log that SQLite writes beside the file. A test
 * usually prepares the file with raw SQL first, because AppDatabase opens and upgrades it only
 * when the first job asks for it. After close the next job opens it again, which is how the tests
 * repeat the work done at an open. Raw reads that bypass AppDatabase show what is really stored.
 */
#include "data/database/app_database.h"
#include "data/database/database_error.h"
#include "data/database/database_file.h"
#include "data/database/database_schema.h"
#include "data/repositories/playlist_repository.h"
#include "repository_fixtures.h"
#include "support/file_modes.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace orvik;
using orvik::testing::runTask;

namespace {

// The layout older releases left behind, one entry per version: a file at version v
// holds every statement of the entries up to v.
const QStringList kOlderLayouts = {
    // 1
    "CREATE TABLE sources (id TEXT PRIMARY KEY, name TEXT NOT NULL, origin_type TEXT NOT NULL,"
    " content_hash TEXT NOT NULL DEFAULT '', version INTEGER NOT NULL DEFAULT 1, updated_at TEXT NOT NULL);"
    "CREATE TABLE channels (id INTEGER PRIMARY KEY AUTOINCREMENT, source_id TEXT NOT NULL,"
    " stable_key TEXT NOT NULL, name TEXT NOT NULL, group_name TEXT NOT NULL, stream_url TEXT NOT NULL,"
    " kind TEXT NOT NULL, logo_url TEXT, tvg_id TEXT, duration INTEGER NOT NULL DEFAULT -1, season INTEGER,"
    " episode INTEGER, is_favorite INTEGER NOT NULL DEFAULT 0, UNIQUE(source_id, stable_key),"
    " FOREIGN KEY(source_id) REFERENCES sources(id) ON DELETE CASCADE);"
    "CREATE INDEX idx_channels_kind ON channels(kind);"
    "CREATE INDEX idx_channels_group ON channels(group_name);"
    "CREATE INDEX idx_channels_favorite ON channels(is_favorite);",
    // 2
    "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
    // 3
    "ALTER TABLE sources ADD COLUMN epg_url TEXT; ALTER TABLE sources ADD COLUMN epg_updated_at TEXT;"
    "ALTER TABLE channels ADD COLUMN description TEXT; ALTER TABLE channels ADD COLUMN genre TEXT;"
    "ALTER TABLE channels ADD COLUMN year INTEGER; ALTER TABLE channels ADD COLUMN rating TEXT;"
    "ALTER TABLE channels ADD COLUMN backdrop_url TEXT;"
    "CREATE TABLE epg_programs (id INTEGER PRIMARY KEY AUTOINCREMENT, source_id TEXT NOT NULL,"
    " channel_id TEXT NOT NULL, title TEXT NOT NULL, description TEXT, category TEXT, icon_url TEXT,"
    " episode_label TEXT, starts_at TEXT NOT NULL, ends_at TEXT NOT NULL);"
    "CREATE INDEX idx_epg_lookup ON epg_programs(source_id, channel_id, starts_at, ends_at);",
    // 4
    "CREATE INDEX idx_channels_kind_name ON channels(kind, name COLLATE NOCASE, id);"
    "CREATE INDEX idx_channels_kind_group_name ON channels(kind, group_name COLLATE NOCASE);"
    "CREATE INDEX idx_channels_source_kind_name ON channels(source_id, kind, name COLLATE NOCASE, id);"
    "CREATE INDEX idx_channels_source_kind_group_name ON channels(source_id, kind, group_name COLLATE NOCASE);",
    // 5
    "ALTER TABLE channels ADD COLUMN series_title TEXT;"
    "CREATE INDEX idx_channels_series_title ON channels(kind, series_title COLLATE NOCASE, id);"
    "CREATE INDEX idx_channels_source_series_title ON channels(source_id, kind, series_title COLLATE NOCASE, id);",
    // 6
    "ALTER TABLE channels ADD COLUMN series_key TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX idx_channels_series_key ON channels(kind, series_key COLLATE NOCASE, id);"
    "CREATE INDEX idx_channels_source_series_key ON channels(source_id, kind, series_key COLLATE NOCASE, id);"
    "CREATE INDEX idx_channels_group_series_key ON channels(kind, group_name, series_key COLLATE NOCASE, id);"
    "CREATE INDEX idx_channels_source_group_series_key"
    " ON channels(source_id, kind, group_name, series_key COLLATE NOCASE, id);"
    "CREATE INDEX idx_channels_kind_year_name ON channels(kind, year DESC, name COLLATE NOCASE, id);"
    "CREATE INDEX idx_channels_source_kind_year_name"
    " ON channels(source_id, kind, year DESC, name COLLATE NOCASE, id);",
    // 7
    "CREATE TABLE catalog_favorites (favorite_key TEXT PRIMARY KEY, favorite_type TEXT NOT NULL,"
    " kind TEXT NOT NULL, source_id TEXT, group_name TEXT NOT NULL, payload TEXT NOT NULL,"
    " updated_at TEXT NOT NULL);",
    // 8
    "CREATE TABLE offline_downloads (download_key TEXT PRIMARY KEY, item_payload TEXT NOT NULL,"
    " status TEXT NOT NULL, file_path TEXT NOT NULL DEFAULT '', temp_path TEXT NOT NULL DEFAULT '',"
    " bytes_received INTEGER NOT NULL DEFAULT 0, total_bytes INTEGER NOT NULL DEFAULT -1, error_message TEXT,"
    " created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
    "CREATE INDEX idx_offline_downloads_updated ON offline_downloads(updated_at DESC);",
    // 9
    "CREATE TABLE playback_progress (playback_key TEXT PRIMARY KEY, item_payload TEXT NOT NULL,"
    " position_ms INTEGER NOT NULL, duration_ms INTEGER NOT NULL, updated_at TEXT NOT NULL);"
    "CREATE INDEX idx_playback_progress_updated ON playback_progress(updated_at DESC);",
};

// Builds an old library: layouts 1 to `version`, one source with two channels, then `extra`, and
// the version number last. `extra` therefore finds the tables of that version with both rows in
// place, and may change or delete them.
void writeFixture(const QString& path, int version, const QString& extra = {})
{
    QString sql;
    // Versions count from 1 and the list from 0, so version 4 takes entries 0 to 3.
    for (int v = 1; v <= version; ++v)
        sql += kOlderLayouts[v - 1];
    // Uses only columns that exist since version 1, so the same rows fit every layout.
    sql += "INSERT INTO sources (id, name, origin_type, updated_at) VALUES ('manual:1', 'Lista', 'file',"
           " '2024-01-01T00:00:00.000Z');"
           "INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind, season, episode)"
           " VALUES ('manual:1', 'k1', 'Lost S01E02', 'Séries', 'http://h/1', 'series', 1, 2);"
           "INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind)"
           " VALUES ('manual:1', 'k2', 'Canal Um', 'Abertos', 'http://h/2', 'live');";
    sql += extra;
    // A test that needs a version beyond the nine layouts sets it with a second script after this
    // one.
    sql += QStringLiteral("PRAGMA user_version = %1;").arg(version);
    orvik::testing::writeRawSql(path, sql);
}

// `type` is "table" or "index". Names that SQLite reserves for itself are left out, such as
// sqlite_sequence, which AUTOINCREMENT creates, and the automatic indexes behind UNIQUE.
QSet<QString> schemaNames(AppDatabase& db, const QString& type)
{
    return runTask(db.run([type](SqlConnection& c) {
        QSet<QString> names;
        for (const ValueMap& row : c.query("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE "
                                           "'sqlite_%'",
                                           {type}))
            names.insert(row.value(u"name").toString());
        return names;
    }));
}

// Goes through the database object, so it may itself open and upgrade the file. To see the version
// a file holds without that, read it with rawScalar.
int userVersion(AppDatabase& db)
{
    return runTask(db.run([](SqlConnection& c) { return c.userVersion(); }));
}

QSet<QString> columnsOf(AppDatabase& db, const QString& table)
{
    return runTask(db.run([table](SqlConnection& c) {
        QSet<QString> names;
        for (const ValueMap& row : c.query("SELECT name FROM pragma_table_info(?1)", {table}))
            names.insert(row.value(u"name").toString());
        return names;
    }));
}

// Compared as a whole set, so a table added to the schema has to be added here too. The nine older
// layouts together create these same seven.
const QSet<QString> kTables = {"sources",           "channels",          "app_settings",     "epg_programs",
                               "catalog_favorites", "offline_downloads", "playback_progress"};

// The channel indexes of the older layouts are missing from this list on purpose: an upgrade has
// to drop them. The guide, download and progress indexes of versions 3, 8 and 9 stay.
const QSet<QString> kIndexes = {
    "idx_channels_favorite_name",
    "idx_channels_source_favorite_name",
    "idx_channels_favorite_series",
    "idx_epg_lookup",
    "idx_offline_downloads_updated",
    "idx_playback_progress_updated",
    // The guide's case-folded channel lookup.
    "idx_epg_channel_lookup",
};

// The indexes of the file are the table-wide ones above, the fourteen that the small
// sources share (each over the rows flagged as theirs) and, for each source of
// `owners`, the seven of its own, each over that source's rows alone; all of them
// hold the sort keys. Every row of any other source is flagged for the shared ones,
// and no row of an owner is.
void expectIndexes(AppDatabase& db, const QStringList& owners)
{
    // Collects the definitions of the per-source and shared indexes. An underscore in LIKE matches
    // any character, hence the escapes, which make it stand for itself.
    const auto definitions = runTask(db.run([](SqlConnection& c) {
        QMap<QString, QString> sql;
        for (const ValueMap& row : c.query("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                                           "(name LIKE 'idx\\_channels\\_of\\_%' ESCAPE '\\' OR "
                                           "name LIKE 'idx\\_channels\\_shared\\_%' ESCAPE '\\')"))
            sql.insert(row.value(u"name").toString(), row.value(u"sql").toString());
        return sql;
    }));
    // Whatever is left once those are taken out must be exactly the fixed set, so a leftover index
    // of an old layout fails here.
    QSet<QString> tableWide = schemaNames(db, "index");
    for (const QString& name : definitions.keys())
        tableWide.remove(name);
    EXPECT_EQ(tableWide, kIndexes + QSet<QString>{"idx_channels_keyless"});
    QMap<QString, int> perSource;
    int shared = 0;
    for (const QString& sql : definitions) {
        // Each definition must end in one of two conditions, the shared flag or a single source
        // id. An index over the whole table has neither and stops the check below.
        if (sql.endsWith("WHERE shared_index = 1")) {
            ++shared;
            continue;
        }
        const qsizetype where = sql.indexOf("WHERE source_id = '");
        ASSERT_GE(where, 0) << sql.toStdString();
        // The text up to and including the opening quote is 19 characters long, and chopped(1)
        // drops the closing quote, so "WHERE source_id = 'lista:0'" counts for lista:0.
        perSource[sql.mid(where + 19).chopped(1)] += 1;
    }
    EXPECT_EQ(shared, 14);
    QMap<QString, int> expected;
    for (const QString& id : owners)
        expected.insert(id, 7);
    // Whole maps are compared, so a source outside `owners` that still has indexes fails as surely
    // as an owner that lacks one. With no owners the map must be empty.
    EXPECT_EQ(perSource, expected);
    // The order of the columns matters as much as their presence, so one definition is looked for
    // by its exact text.
    EXPECT_TRUE(std::any_of(definitions.cbegin(), definitions.cend(), [](const QString& sql) {
        return sql.contains("(kind, name_sort_key, id, group_name, source_id)");
    }));
    // A row is misplaced when its flag equals the answer to "is its source an owner": an owner's
    // row flagged 1, or another source's row flagged 0. The owners travel as one JSON value, so
    // their number does not change the query.
    const auto misplaced = runTask(db.run([owners](SqlConnection& c) {
        QStringList ids;
        for (const ValueMap& row : c.query("SELECT DISTINCT source_id FROM channels WHERE shared_index = "
                                           "(source_id IN (SELECT value FROM json_each(?1)))",
                                           {QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(owners)).toJson())}))
            ids.append(row.value(u"source_id").toString());
        return ids;
    }));
    EXPECT_TRUE(misplaced.isEmpty()) << misplaced.join(',').toStdString();
}

} // namespace

TEST(DatabaseSchema, NewFileIsCreatedAtCurrentVersionWithPragmas)
{
    orvik::testing::TempDatabase temp;
    AppDatabase& db = temp.database();
    // Nothing was written beforehand, so this open has to create the file and the whole schema.
    runTask(db.instance());
    EXPECT_EQ(userVersion(db), DatabaseSchema::kVersion);
    EXPECT_EQ(schemaNames(db, "table"), kTables);
    expectIndexes(db, {});
    // Only the journal mode is stored in the file. The other three belong to the connection and
    // have to be set at every open; a synchronous value of 1 is SQLite's NORMAL, and the timeout
    // is in milliseconds.
    const auto pragmas = runTask(db.run([](SqlConnection& c) {
        return QStringList{c.scalar("PRAGMA journal_mode")->toString(),
                           QString::number(c.scalar("PRAGMA foreign_keys")->toInt()),
                           QString::number(c.scalar("PRAGMA synchronous")->toInt()),
                           QString::number(c.scalar("PRAGMA busy_timeout")->toInt())};
    }));
    EXPECT_EQ(pragmas, (QStringList{"wal", "1", "1", "5000"}));
    EXPECT_TRUE(QFile::exists(temp.folder() + "/orvik-free.db"));
    // History, favourites and playlist addresses are this user's alone, in the WAL
    // and its shared memory as much as in the file itself.
    runTask(db.run([](SqlConnection& c) { c.execScript(QStringLiteral("CREATE TABLE t(x); INSERT INTO t VALUES (1);")); }));
    // Checked while the connection is still open, after a write, because the last connection to
    // close normally removes the log and the shared memory.
    for (const char* file : {"/orvik-free.db", "/orvik-free.db-wal", "/orvik-free.db-shm"})
        EXPECT_EQ(orvik::testing::fileMode(temp.folder() + file), 0600) << file;
}

TEST(DatabaseSchema, EveryOlderVersionUpgradesKeepingRows)
{
    // Each version starts in a new temporary folder, so no round sees the file of the one before.
    for (int version = 1; version <= 9; ++version) {
        SCOPED_TRACE(version);
        orvik::testing::TempDatabase temp;
        // Has to come before the first job, which opens the file and upgrades whatever it finds.
        writeFixture(temp.path(), version);
        AppDatabase& db = temp.database();
        EXPECT_EQ(userVersion(db), DatabaseSchema::kVersion);
        EXPECT_EQ(schemaNames(db, "table"), kTables);
        expectIndexes(db, {});
        // Given a set, contains tests for a subset: further columns are allowed, unlike the table
        // names above.
        EXPECT_TRUE(columnsOf(db, "channels").contains(
            {"series_title", "series_key", "year", "backdrop_url", "name_sort_key", "series_sort_key"}));
        EXPECT_TRUE(columnsOf(db, "sources").contains({"epg_url", "epg_updated_at"}));
        const auto rows = runTask(db.run([](SqlConnection& c) {
            return c.query("SELECT stable_key, name, kind, series_key, name_sort_key FROM channels ORDER BY id");
        }));
        // Stops the test before the rows are indexed. They come in id order, so the episode is
        // first and the live channel second.
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].value(u"name").toString(), "Lost S01E02");
        EXPECT_EQ(rows[0].value(u"name_sort_key").toString(), "lost s01e02");
        EXPECT_EQ(rows[1].value(u"series_key").toString(), "");
        // Files from before the series key had it filled from the backfilled title.
        if (version < 5) {
            // From version 5 on the fixture's episode has an empty title in a column that already
            // exists, and this test expects nothing of its key.
            EXPECT_EQ(rows[0].value(u"series_key").toString(), "Lost");
        }
    }
}

// A library written before the sort keys (a version-9 file) gets them on its first
// open: every row's keys, and the sort indexes built on them, so its pages come in
// accent-folded order. It stays whole for any other SQLite reader,
// and rows a reader that knows nothing of the keys writes later get theirs on the
// next open.
TEST(DatabaseSchema, VersionNineFileGetsSortKeysAndStaysWhole)
{
    orvik::testing::TempDatabase temp;
    // The added rows leave both key columns out, since version 9 has none. Plain byte order would
    // put "Óculos" after "Zebra" and "Ética" after everything else, so a sort that skips the
    // folding is seen at once.
    writeFixture(temp.path(), 9,
                 "DELETE FROM channels WHERE stable_key = 'k1';" // an episode without a series key
                 "INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind) VALUES"
                 " ('manual:1', 'm1', 'Ovo', 'Filmes', 'u1', 'movies'),"
                 " ('manual:1', 'm2', 'Óculos', 'Filmes', 'u2', 'movies'),"
                 " ('manual:1', 'm3', 'Zebra', 'Filmes', 'u3', 'movies');"
                 "INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind, series_title,"
                 " series_key) VALUES ('manual:1', 'e1', 'Ética S01E01', 'Séries', 'u4', 'series', 'Ética', 'Ética'),"
                 " ('manual:1', 'e2', 'Dark S01E01', 'Séries', 'u5', 'series', 'Dark', 'Dark');");
    AppDatabase& db = temp.database();
    PlaylistRepository repository(db);
    // Reads through the repository as the program does, so the order it returns comes from the
    // stored keys and not from the order of insertion.
    auto movieNames = [&repository] {
        QStringList names;
        for (const ChannelItem& item : runTask(repository.channels(2025, {.kind = ContentKind::movies, .limit = 120})))
            names.append(item.name);
        return names;
    };
    // This first read opens the file, so the upgrade and the filling of the keys must be done
    // before it returns.
    EXPECT_EQ(movieNames(), (QStringList{"Óculos", "Ovo", "Zebra"}));
    QStringList folders;
    for (const SeriesCollection& folder : runTask(repository.seriesCollections({})))
        folders.append(folder.title);
    EXPECT_EQ(folders, (QStringList{"Dark", "Ética"}));
    EXPECT_EQ(userVersion(db), DatabaseSchema::kVersion);
    EXPECT_TRUE(columnsOf(db, "channels").contains({"name_sort_key", "series_sort_key"}));
    expectIndexes(db, {});
    // Looks at the stored keys themselves: accents and capitals are gone from both the name and
    // the series key.
    const auto keys = runTask(db.run([](SqlConnection& c) {
        return QStringList{c.scalar("SELECT name_sort_key FROM channels WHERE stable_key = 'm2'")->toString(),
                           c.scalar("SELECT series_sort_key FROM channels WHERE stable_key = 'e1'")->toString()};
    }));
    EXPECT_EQ(keys[0], "oculos");
    EXPECT_EQ(keys[1], "etica");
    // Closing matters twice: the raw statements below work on a file that the program no longer
    // holds, and the next job has to open it again, which is when rows without keys are found.
    runTask(db.close());

    // A reader without the program's functions checks and compacts the file, and one
    // that writes by column name, knowing nothing of the keys, adds a row.
    EXPECT_EQ(orvik::testing::rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
    // VACUUM runs the index definitions again on a new copy, so it would fail if one of them
    // called a function that only the program registers.
    EXPECT_NO_THROW(orvik::testing::writeRawSql(temp.path(), "VACUUM;"));
    orvik::testing::writeRawSql(temp.path(), "INSERT INTO channels (source_id, stable_key, name, group_name, "
                                             "stream_url, kind) VALUES ('manual:1', 'm4', 'Ábaco', 'Filmes', 'u6', "
                                             "'movies');");
    // "Ábaco" was written without a key, so its first place shows that this open filled it in
    // before the read.
    EXPECT_EQ(movieNames(), (QStringList{"Ábaco", "Óculos", "Ovo", "Zebra"}));
    EXPECT_EQ(orvik::testing::rawScalar(temp.path(), "SELECT name_sort_key FROM channels WHERE stable_key = 'm4'"),
              "abaco");

    // Such a reader also adds a source and removes one: the next open places the new
    // one's rows among the shared indexes.
    runTask(db.close());
    orvik::testing::writeRawSql(temp.path(),
                                "INSERT INTO sources (id, name, origin_type, updated_at) VALUES ('manual:2', 'Outra', "
                                "'file', '2024-01-01T00:00:00.000Z');"
                                "INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind) "
                                "VALUES ('manual:2', 'o1', 'Outro', 'Filmes', 'u7', 'movies');");
    // The first query in here reopens the file. It then finds that the row of the new source,
    // written without a flag of its own, is marked for the shared indexes.
    expectIndexes(db, {});
    runTask(db.close());
    // The channels are deleted explicitly because SQLite leaves foreign keys off on a connection
    // unless they are switched on, so the cascade cannot be relied on here.
    orvik::testing::writeRawSql(temp.path(), "DELETE FROM channels WHERE source_id = 'manual:1';"
                                             "DELETE FROM sources WHERE id = 'manual:1';");
    // Removing a source must leave no index bound to it and no row that is flagged wrongly.
    expectIndexes(db, {});
    EXPECT_EQ(movieNames(), QStringList{"Outro"});
}

// Rows a reader that knows nothing of the sort keys wrote, in any source, get their
// keys at the next open (the open looks for them source by source).
TEST(DatabaseSchema, RowsWrittenWithoutKeysInAnySourceGetThemAtTheNextOpen)
{
    orvik::testing::TempDatabase temp;
    AppDatabase& db = temp.database();
    PlaylistRepository repository(db);
    // Three sources with one live channel each, written by the program and therefore with keys.
    for (const QString id : {"a", "b", "c"})
        runTask(repository.replaceSource(orvik::testing::makeSource(id, id),
                                         {orvik::testing::makeItem("k", "Canal " + id, ContentKind::live, "G", id)}));
    runTask(db.close());
    // The row goes into the last of the three sources, so a search for missing keys that stopped
    // at the first source would not find it.
    orvik::testing::writeRawSql(temp.path(), "INSERT INTO channels (source_id, stable_key, name, group_name, "
                                             "stream_url, kind, series_key) VALUES ('c', 'm', 'Ábaco', 'Filmes', 'u', "
                                             "'movies', '');");
    // The only movie is the raw row, and this read is also the one that reopens the file.
    const QList<ChannelItem> movies = runTask(repository.channels(2025, {.kind = ContentKind::movies, .limit = 120}));
    ASSERT_EQ(movies.size(), 1);
    EXPECT_EQ(orvik::testing::rawScalar(temp.path(), "SELECT name_sort_key FROM channels WHERE stable_key = 'm'"),
              "abaco");
}

// The sort key columns of the previous release, with the keys of the fixture's rows.
const QString kFixtureRowsKeyed =
    "ALTER TABLE channels ADD COLUMN name_sort_key TEXT;"
    "ALTER TABLE channels ADD COLUMN series_sort_key TEXT;"
    "UPDATE channels SET name_sort_key = 'lost s01e02', series_sort_key = '' WHERE stable_key = 'k1';"
    "UPDATE channels SET name_sort_key = 'canal um', series_sort_key = '' WHERE stable_key = 'k2';";

// The previous release stored keys without the letters of other scripts ("Россия 1"
// as "1"): its libraries get every such key rebuilt on the first open, and the keys of
// Latin names, which did not change, are left as they are.
TEST(DatabaseSchema, KeysOfOtherScriptsAreRebuiltOnceForThePreviousRelease)
{
    orvik::testing::TempDatabase temp;
    // The file says version 9 but already has the key columns, so the upgrade has to accept
    // columns that are there. The added rows carry the cut-down keys: "1" for the Russian channel
    // and nothing for the Arabic one.
    writeFixture(temp.path(), 9,
                 kFixtureRowsKeyed +
                 "INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind, series_key,"
                 " name_sort_key, series_sort_key) VALUES"
                 " ('manual:1', 'r1', 'Россия 1', 'Россия', 'u1', 'live', '', '1', ''),"
                 " ('manual:1', 'a1', 'الجزيرة', 'عربي', 'u2', 'live', '', '', ''),"
                 " ('manual:1', 't1', 'Тайны следствия S01E01', 'Сериалы', 'u3', 'series', 'Тайны следствия',"
                 " 's01e01', '');");
    AppDatabase& db = temp.database();
    PlaylistRepository repository(db);
    // The lower-case search finds the capitalised name only if the stored key now holds the
    // Cyrillic letters; the old key "1" could not match.
    EXPECT_EQ(orvik::testing::namesOf(runTask(repository.channels(2025, {.kind = ContentKind::live, .limit = 120, .search = "россия"}))),
              QStringList{"Россия 1"});
    // The keys sort by script: Latin first, then Cyrillic, then Arabic. With its old empty key the
    // Arabic channel would have come first.
    EXPECT_EQ(orvik::testing::namesOf(runTask(repository.channels(2025, {.kind = ContentKind::live, .limit = 120}))),
              (QStringList{"Canal Um", "Россия 1", "الجزيرة"}));
    // The search text is typed with й, while the stored key has и, so the search has to be folded
    // in the same way as the keys.
    EXPECT_EQ(runTask(repository.seriesCollections({.search = "тайны"})).size(), 1);
    EXPECT_EQ(userVersion(db), DatabaseSchema::kVersion);
    // Reads each row's two keys joined by a bar, in id order. The first two belong to the fixture
    // and must come out just as they were put in.
    const auto keys = runTask(db.run([](SqlConnection& c) {
        QStringList keys;
        for (const ValueMap& row : c.query("SELECT name_sort_key, series_sort_key FROM channels ORDER BY id"))
            keys << row.value(u"name_sort_key").toString() + "|" + row.value(u"series_sort_key").toString();
        return keys;
    }));
    EXPECT_EQ(keys, (QStringList{"lost s01e02|", "canal um|", "россия 1|", "الجزيرة|",
                                 "таины следствия s01e01|таины следствия"})); // й folds as an accent does
    expectIndexes(db, {});
}

// The release before stored keys that cut Latin names at letters beyond Portuguese
// ("Łódź TV" as "od tv", "España" as "espa a"): its libraries get those keys rebuilt
// on the first open, and the keys of Portuguese names stay as they were.
TEST(DatabaseSchema, KeysOfLatinLettersBeyondPortugueseAreRebuiltOnceForTheReleaseBefore)
{
    orvik::testing::TempDatabase temp;
    // The rows hold the damaged keys next to one control, "Modo Rodeo", whose key was right
    // already and must not change.
    writeFixture(temp.path(), 9,
                 kFixtureRowsKeyed +
                 "INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind, series_key,"
                 " name_sort_key, series_sort_key) VALUES"
                 " ('manual:1', 'p1', 'Łódź TV', 'Polska', 'u1', 'live', '', 'od tv', ''),"
                 " ('manual:1', 'e1', 'España', 'Deportes', 'u2', 'live', '', 'espa a', ''),"
                 " ('manual:1', 'm1', 'Modo Rodeo', 'Ação', 'u3', 'live', '', 'modo rodeo', ''),"
                 " ('manual:1', 'v1', 'Việt Nam S01E01', 'Phim', 'u4', 'series', 'Việt Nam', 's01e01', 'vi t nam');");
    // writeFixture has stamped the file with 9, so the version is raised afterwards. At 12 the
    // upgrade must still rebuild the keys, not just add what older files lack.
    orvik::testing::writeRawSql(temp.path(), "PRAGMA user_version = 12;");
    AppDatabase& db = temp.database();
    PlaylistRepository repository(db);
    // Ł has no accent that Unicode could split off, so stripping accents is not enough; the key
    // needs a plain l for it.
    EXPECT_EQ(orvik::testing::namesOf(runTask(repository.channels(2025, {.kind = ContentKind::live, .limit = 120, .search = "łódź"}))),
              QStringList{"Łódź TV"});
    // Typed without the tilde, the search still finds the name, because both sides fold to
    // "espana".
    EXPECT_EQ(orvik::testing::namesOf(runTask(repository.channels(2025, {.kind = ContentKind::live, .limit = 120, .search = "espana"}))),
              QStringList{"España"});
    // The ệ carries two marks on one letter, and both have to go for "viet" to match.
    EXPECT_EQ(runTask(repository.seriesCollections({.search = "viet"})).size(), 1);
    EXPECT_EQ(userVersion(db), DatabaseSchema::kVersion);
    const auto keys = runTask(db.run([](SqlConnection& c) {
        QStringList keys;
        for (const ValueMap& row : c.query("SELECT name_sort_key, series_sort_key FROM channels ORDER BY id"))
            keys << row.value(u"name_sort_key").toString() + "|" + row.value(u"series_sort_key").toString();
        return keys;
    }));
    // The first two rows and "modo rodeo" are as they were; the three others now hold whole words
    // in place of gaps.
    EXPECT_EQ(keys, (QStringList{"lost s01e02|", "canal um|", "lodz tv|", "espana|", "modo rodeo|",
                                 "viet nam s01e01|viet nam"}));
    // A source this small is read through the shared indexes.
    expectIndexes(db, {});
}

// The library of an earlier release (version 10) keeps its rows, and its indexes
// over the whole table make way for the source's own, which hold the columns a search
// tests, and the favourites' own.
TEST(DatabaseSchema, PreviousReleaseGetsTheSearchAndFavouriteIndexes)
{
    orvik::testing::TempDatabase temp;
    // Two rows are favourites, but only "Ágora" is a live channel. Two indexes keep their old
    // names with new columns, so the upgrade cannot tell from a name alone what an index holds.
    writeFixture(temp.path(), 9,
                 kFixtureRowsKeyed +
                 "UPDATE channels SET is_favorite = 1 WHERE stable_key = 'k1';"
                 "INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind, series_key,"
                 " name_sort_key, series_sort_key, is_favorite) VALUES"
                 " ('manual:1', 'k3', 'Ágora', 'Notícias', 'u3', 'live', '', 'agora', '', 1);"
                 "DROP INDEX idx_channels_kind_name;"
                 "CREATE INDEX idx_channels_kind_name ON channels(kind, name_sort_key, id);"
                 "DROP INDEX idx_channels_series_key;"
                 "CREATE INDEX idx_channels_series_key ON channels(kind, series_sort_key, series_key COLLATE NOCASE, id);");
    orvik::testing::writeRawSql(temp.path(), "PRAGMA user_version = 10;");
    AppDatabase& db = temp.database();
    PlaylistRepository repository(db);
    // The other favourite is a series episode, so filtering by kind and by favourite together
    // leaves one name.
    EXPECT_EQ(orvik::testing::namesOf(runTask(repository.channels(
                  2025, {.kind = ContentKind::live, .favoritesOnly = true, .limit = 120}))),
              QStringList{"Ágora"});
    // The text occurs only in the group "Notícias", not in the channel's name, so a search has to
    // look at the group as well, with its accent folded.
    EXPECT_EQ(runTask(repository.channelCount({.kind = ContentKind::live, .search = "noticias"})), 1);
    EXPECT_EQ(userVersion(db), DatabaseSchema::kVersion);
    expectIndexes(db, {});
    // The automatic indexes of SQLite have no SQL text and are skipped by the NULL test.
    const auto definitions = runTask(db.run([](SqlConnection& c) {
        QMap<QString, QString> sql;
        for (const ValueMap& row : c.query("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"))
            sql.insert(row.value(u"name").toString(), row.value(u"sql").toString());
        return sql;
    }));
    // Each of these has to be partial over the favourites; an index of the same name over all rows
    // would pass the check of names above.
    for (const char* name : {"idx_channels_favorite_name", "idx_channels_source_favorite_name", "idx_channels_favorite_series"})
        EXPECT_TRUE(definitions.value(name).contains("WHERE is_favorite = 1")) << name;
    runTask(db.close());
    EXPECT_EQ(orvik::testing::rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
    // The two rows of the fixture and "Ágora": replacing the indexes must not cost a row.
    EXPECT_EQ(orvik::testing::rawScalar(temp.path(), "SELECT COUNT(*) FROM channels"), "3");
}

namespace {

// What the last release wrote at version 12: the sort keys, the favourites' indexes,
// and seven indexes of each source's own, partial over its rows; `sources` more
// sources beside the fixture's, the first of them large. In one transaction, after the
// fixture's rows; the version is set after the fixture's own.
QString previousReleaseLayout(int sources, int largeRows)
{
    // Drops each channel index of the nine layouts, then creates the favourite and guide indexes,
    // so the result has the set of that release and not a mixture.
    QString sql = kFixtureRowsKeyed +
                  "DROP INDEX idx_channels_kind; DROP INDEX idx_channels_group; DROP INDEX idx_channels_favorite;"
                  "DROP INDEX idx_channels_kind_name; DROP INDEX idx_channels_kind_group_name;"
                  "DROP INDEX idx_channels_source_kind_name; DROP INDEX idx_channels_source_kind_group_name;"
                  "DROP INDEX idx_channels_series_title; DROP INDEX idx_channels_source_series_title;"
                  "DROP INDEX idx_channels_series_key; DROP INDEX idx_channels_source_series_key;"
                  "DROP INDEX idx_channels_group_series_key; DROP INDEX idx_channels_source_group_series_key;"
                  "DROP INDEX idx_channels_kind_year_name; DROP INDEX idx_channels_source_kind_year_name;"
                  "CREATE INDEX idx_channels_favorite_name ON channels(kind, name_sort_key, id) WHERE is_favorite = 1;"
                  "CREATE INDEX idx_channels_source_favorite_name ON channels(source_id, kind, name_sort_key, id)"
                  " WHERE is_favorite = 1;"
                  "CREATE INDEX idx_channels_favorite_series ON channels(kind, series_sort_key,"
                  " series_key COLLATE NOCASE, source_id) WHERE is_favorite = 1;"
                  "CREATE INDEX idx_epg_channel_lookup ON epg_programs(source_id, lower(channel_id), starts_at, ends_at);";
    // Starts with the fixture's own source, so that it gets its seven indexes as well.
    QStringList ids{"manual:1"};
    for (int s = 0; s < sources; ++s) {
        const QString id = QStringLiteral("lista:%1").arg(s);
        ids << id;
        // The recursive query counts from 1 to %2. Even rows are live and odd ones movies, every
        // fiftieth is a favourite, and the key has a space for the colon, as in "canal 12 lista
        // 0". The modulo signs need the space after them: QString::arg would take %7 for a place
        // marker.
        sql += QStringLiteral("INSERT INTO sources (id, name, origin_type, updated_at) VALUES ('%1', '%1', 'url',"
                              " '2024-01-01T00:00:00.000Z');"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2)"
                              " INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind,"
                              " series_key, name_sort_key, series_sort_key, year, is_favorite)"
                              " SELECT '%1', 'k' || i, 'Canal ' || i || ' %1', 'Grupo ' || (i % 7), 'http://h/' || i,"
                              " CASE i % 2 WHEN 0 THEN 'live' ELSE 'movies' END, '', 'canal ' || i || ' ' || replace('%1', ':', ' '),"
                              " '',"
                              " 1990 + i % 30, i % 50 = 0 FROM n;")
                   .arg(id)
                   .arg(s == 0 ? largeRows : 3);
    }
    // The role becomes part of the index name, and the second text is its column list. The order
    // of the columns is part of the layout that is imitated, so it must not be tidied.
    const char* const roles[][2] = {
        {"kind", "kind, source_id"},
        {"group", "group_name, source_id"},
        {"kind_group", "kind, group_name COLLATE NOCASE, source_id"},
        {"name", "kind, name_sort_key, id, group_name, source_id"},
        {"year", "kind, year DESC, name_sort_key, id, source_id"},
        {"series", "kind, series_sort_key, series_key COLLATE NOCASE, id, name_sort_key, group_name, source_id"},
        {"group_series", "kind, group_name, series_sort_key, series_key COLLATE NOCASE, id, source_id"},
    };
    for (const QString& id : ids) {
        // The index name takes the first 16 hex digits of the id's SHA-256, so ids with colons or
        // other signs still give names of the same form.
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
        // The four values are put in by a single arg call, so a marker-like text inside one of
        // them would not be replaced again.
        for (const auto& [role, columns] : roles)
            sql += QStringLiteral("CREATE INDEX \"idx_channels_of_%1_%2\" ON channels(%3) WHERE source_id = '%4';")
                       .arg(digest, QString::fromLatin1(role), QString::fromLatin1(columns), id);
    }
    return "BEGIN;" + sql + "COMMIT;";
}

} // namespace

// A library of the last release (version 12), with a source large enough for indexes
// of its own beside small ones that had theirs too, opens keeping every row: the
// large source keeps its indexes, the small ones move to the shared ones, and reads
// over every source find every row.
TEST(DatabaseSchema, ALibraryOfTheLastReleaseOpensWithEveryRow)
{
    orvik::testing::TempDatabase temp;
    // 32 sources are added: lista:0 with 20500 rows and 31 others with three rows each.
    writeFixture(temp.path(), 9, previousReleaseLayout(32, 20500));
    orvik::testing::writeRawSql(temp.path(), "PRAGMA user_version = 12;");
    // Checks the fixture before the upgrade: 33 sources, counting the one from writeFixture, with
    // seven indexes each make 231.
    ASSERT_EQ(orvik::testing::rawScalar(temp.path(), "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE "
                                                     "'idx_channels_of_%'"),
              "231");
    // Joins the identifying columns of every row into one text, in id order. It is read raw before
    // the first open and again after the close, so a lost, changed or reordered row makes the
    // texts differ.
    const QString rows = "SELECT group_concat(id || ':' || source_id || ':' || stable_key || ':' || name || ':' || "
                         "name_sort_key || ':' || is_favorite, '|') FROM (SELECT * FROM channels ORDER BY id)";
    const QString before = orvik::testing::rawScalar(temp.path(), rows);
    AppDatabase& db = temp.database();
    PlaylistRepository repository(db);
    EXPECT_EQ(userVersion(db), DatabaseSchema::kVersion);
    // Only the large source may keep indexes of its own; the 32 others, which had theirs until
    // now, must have none left.
    expectIndexes(db, {"lista:0"});
    // The two rows of the fixture, the large source and 31 small ones of three rows: 20595.
    const qint64 all = 2 + 20500 + 31 * 3;
    EXPECT_EQ(runTask(repository.channelCount({})), all);
    // A small source has rows 1 to 3, of which 1 and 3 are movies.
    EXPECT_EQ(runTask(repository.channelCount({.kind = ContentKind::movies, .sourceId = "lista:7"})), 2);
    // Every fiftieth row is a favourite, which gives 410 in the large source. The small ones end
    // at row 3 and have none.
    EXPECT_EQ(runTask(repository.channelCount({.favoritesOnly = true})), 20500 / 50);
    EXPECT_EQ(runTask(repository.channels(2025, {})).size(), all);
    // Keys sort as text, so 10, 100 and 1000 come before 2. Row 1 is missing because odd rows are
    // movies.
    EXPECT_EQ(orvik::testing::namesOf(runTask(repository.channels(2025, {.kind = ContentKind::live, .limit = 3}))),
              (QStringList{"Canal 10 lista:0", "Canal 100 lista:0", "Canal 1000 lista:0"}));
    // The colon is folded to a space in the search as in the keys. Sources 3, 30 and 31 all match,
    // and the limit keeps the first two, read from small sources through the shared indexes.
    EXPECT_EQ(orvik::testing::namesOf(
                  runTask(repository.channels(2025, {.kind = ContentKind::movies, .limit = 2, .search = "1 lista:3"}))),
              (QStringList{"Canal 1 lista:3", "Canal 1 lista:30"}));
    runTask(db.close());
    EXPECT_EQ(orvik::testing::rawScalar(temp.path(), "PRAGMA integrity_check"), "ok");
    // Compared inside EXPECT_TRUE, so that a difference does not print two texts of more than
    // twenty thousand rows.
    EXPECT_TRUE(orvik::testing::rawScalar(temp.path(), rows) == before);
}

TEST(DatabaseSchema, SeriesTitleBackfillFromVersionFour)
{
    struct Case {
        const char* name;
        int season;
        int episode;
        const char* expected; // null: left without a title
    };
    // The backfill knows fewer spellings than SeriesNaming: "1x02" and the capitals of "TEMPORADA"
    // give no title here. A marker at the very start has no text before it, so that row is left
    // without one too.
    const Case cases[] = {
        {"Lost S01E02", 1, 2, "Lost"},
        {"Lost - 01x02", 1, 2, "Lost"},
        {"Lost - 1x02", 1, 2, nullptr},
        {"Dark Temporada 1 Episódio 3", 1, 3, "Dark"},
        {"DARK TEMPORADA 1 EPISÓDIO 3", 1, 3, nullptr},
        {"S01E02 Lost", 1, 2, nullptr},
        // The first marker of the list that occurs counts, not the earliest one.
        {"Show 1x2 - s01e02", 1, 2, "Show 1x2"},
        // Every edge character goes from both ends, brackets included.
        {"[Série] Fim (S02E10)", 2, 10, "Série] Fim"},
    };
    orvik::testing::TempDatabase temp;
    // The fixture's own channels go first, so that the rows read back line up one to one with the
    // cases.
    QString extra = "DELETE FROM channels;";
    int index = 0;
    for (const Case& c : cases) {
        extra += QStringLiteral("INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind,"
                                " season, episode) VALUES ('manual:1', 'b%1', '%2', 'G', 'u', 'series', %3, %4);")
                     .arg(index++)
                     .arg(QString::fromUtf8(c.name))
                     .arg(c.season)
                     .arg(c.episode);
    }
    // Version 4 has neither the title nor the key column, so both steps that fill them have to
    // run.
    writeFixture(temp.path(), 4, extra);
    AppDatabase& db = temp.database();
    const auto rows = runTask(db.run([](SqlConnection& c) {
        return c.query("SELECT series_title, series_key FROM channels ORDER BY id");
    }));
    // The loop pairs rows and cases by position, so the counts must agree before it starts.
    ASSERT_EQ(rows.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Value title = rows[i].value(u"series_title");
        // Without a title the whole name becomes the key, so the episode still has a folder to
        // belong to.
        if (!cases[i].expected) {
            EXPECT_TRUE(title.isNull());
            EXPECT_EQ(rows[i].value(u"series_key").toString(), QString::fromUtf8(cases[i].name));
        } else {
            EXPECT_EQ(title.toString(), QString::fromUtf8(cases[i].expected));
            EXPECT_EQ(rows[i].value(u"series_key").toString(), QString::fromUtf8(cases[i].expected));
        }
    }
}

TEST(DatabaseSchema, NewerFileIsLeftAtItsOwnVersion)
{
    orvik::testing::TempDatabase temp;
    // One above the current version stands for a file from a later release.
    const int newer = DatabaseSchema::kVersion + 1;
    orvik::testing::writeRawSql(temp.path(),
                                QStringLiteral("CREATE TABLE future (x TEXT); PRAGMA user_version = %1;").arg(newer));
    AppDatabase& db = temp.database();
    // An upgrade must not lower the number, or the later release would run its steps again on
    // tables that already have them.
    EXPECT_EQ(userVersion(db), newer);
    // None of the program's own tables may be added to such a file either.
    EXPECT_EQ(schemaNames(db, "table"), QSet<QString>{"future"});
}

TEST(DatabaseSchema, FailingStepRollsBackToTheOldVersion)
{
    orvik::testing::TempDatabase temp;
    // A version-4 file that somehow already has the series key column: step 6 fails
    // after step 5 ran inside the same transaction.
    writeFixture(temp.path(), 4, "ALTER TABLE channels ADD COLUMN series_key TEXT;");
    AppDatabase& db = temp.database();
    // The second ALTER TABLE for the same column is refused by SQLite, and that error has to reach
    // the caller.
    EXPECT_THROW(runTask(db.instance()), DatabaseError);
    // Read raw, because a job through the database object would try the upgrade again.
    EXPECT_EQ(orvik::testing::rawScalar(temp.path(), "PRAGMA user_version"), "4");
    // SQLite undoes schema changes with the rest of a transaction, so the column that step 5 added
    // must be gone as well as the version unchanged.
    EXPECT_EQ(orvik::testing::rawScalar(temp.path(),
                                     "SELECT COUNT(*) FROM pragma_table_info('channels') WHERE name = 'series_title'"),
              "0");
}

TEST(DatabaseSchema, FailedOpenHoldsNothingAndCloseReopens)
{
    orvik::testing::TempDatabase temp;
    // A file its permissions keep closed makes the open fail (a damaged one would be
    // set aside instead).
    orvik::testing::writeRawSql(temp.path(), "CREATE TABLE sources (id TEXT); CREATE TABLE channels (id INTEGER);");
    // Takes every permission away. File modes do not hold back the superuser, so the test needs an
    // ordinary account.
    QFile::setPermissions(temp.path(), QFileDevice::Permissions());
    AppDatabase& db = temp.database();
    EXPECT_THROW(runTask(db.instance()), LibraryAccessError);
    // Deleting needs rights on the folder, not on the file, so this works although the file is
    // closed to reading.
    QFile::remove(temp.path());
    // The same object has to try again from the start, without keeping the earlier error or a
    // half-open connection.
    EXPECT_NO_THROW(runTask(db.instance()));

    // The value is written before the close and read after it, so it must come from the file and
    // not from memory.
    runTask(db.run([](SqlConnection& c) { c.execute("INSERT INTO app_settings VALUES ('k', 'v')"); }));
    runTask(db.close());
    const auto value = runTask(db.run([](SqlConnection& c) {
        return c.scalar("SELECT value FROM app_settings WHERE key = ?1", {QStringLiteral("k")})->toString();
    }));
    EXPECT_EQ(value, "v");
}

TEST(DatabaseSchema, JobsRunInOrderAndErrorsReachTheCaller)
{
    orvik::testing::TempDatabase temp;
    AppDatabase& db = temp.database();
    // Two overlapping first calls share the connection and see each other's writes
    // in queue order.
    auto first = db.run([](SqlConnection& c) { c.execute("INSERT INTO app_settings VALUES ('a', '1')"); });
    auto second = db.run([](SqlConnection& c) { return c.scalar("SELECT COUNT(*) FROM app_settings")->toInt(); });
    runTask(std::move(first));
    EXPECT_EQ(runTask(std::move(second)), 1);
    // The key 'a' exists already. The error arises inside the job and must come out where the
    // caller waits for the result.
    EXPECT_THROW(runTask(db.run([](SqlConnection& c) { c.execute("INSERT INTO app_settings VALUES ('a', '2')"); })),
                 DatabaseError);
}

namespace {

// A library of a few hundred rows, closed so that all of it is in the file.
void writeLibrary(const QString& folder)
{
    AppDatabase db(folder);
    runTask(db.run([](SqlConnection& c) {
        c.execute("INSERT INTO sources (id, name, origin_type, updated_at) VALUES ('s', 'Lista', 'file', 'x')");
        // Names of 200 letters add up to 80,000 characters, so the file covers many pages and
        // cutting it in half removes stored data.
        for (int i = 0; i < 400; ++i)
            c.execute("INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind, series_key) "
                      "VALUES ('s', ?1, ?2, 'G', 'http://a/b', 'live', '')",
                      {QString::number(i), QString(200, QChar(u'a' + i % 26))});
    }));
    runTask(db.close());
}

// A file that cannot be opened gives the same empty result as an empty one, so callers treat empty
// as "nothing there".
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files set aside, their logs and shared memory left out.
QStringList setAsideNames(const QString& folder)
{
    // Folders are listed along with files, because a folder found in the library's place is set
    // aside too.
    QStringList names = QDir(folder).entryList({"orvik-free.db.damaged-*"},
                                               QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    names.removeIf([](const QString& name) { return name.endsWith("-wal") || name.endsWith("-shm"); });
    return names;
}

} // namespace

TEST(DatabaseFile, ADamagedOrForeignFileIsSetAsideWholeAndANewLibraryStarts)
{
    // `arrange` prepares the folder before the database is opened, and each case has a temporary
    // folder of its own.
    struct Case {
        const char* name;
        std::function<void(const QString& folder, const QString& path)> arrange;
    };
    const std::vector<Case> cases = {
        {"random bytes with a log",
         [](const QString&, const QString& path) {
             // The bytes come from a formula, so each run writes the same ones. The first is 13,
             // which already differs from the "S" that every SQLite file begins with.
             QByteArray noise(64 * 1024, 0);
             for (qsizetype i = 0; i < noise.size(); ++i)
                 noise[i] = char((i * 7919 + 13) % 251);
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(noise);
             // Puts a file where SQLite expects its log, to check that it moves along with the
             // library instead of being applied to the new one.
             QFile log(path + "-wal");
             ASSERT_TRUE(log.open(QIODevice::WriteOnly));
             log.write("not a log either");
         }},
        {"damaged header",
         [](const QString& folder, const QString& path) {
             writeLibrary(folder);
             QFile file(path);
             // ReadWrite keeps the rest of the file, while WriteOnly would empty it. The text is
             // 16 characters long, exactly the header string of an SQLite file, so only that is
             // damaged.
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write("Not SQLite here!");
         }},
        {"cut short",
         [](const QString& folder, const QString& path) {
             writeLibrary(folder);
             // The header stays readable here, so looking at the first bytes is not enough to
             // notice the damage.
             ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2));
         }},
        {"folder in its place", [](const QString&, const QString& path) { ASSERT_TRUE(QDir().mkpath(path + "/inside")); }},
        {"another program's database",
         [](const QString&, const QString& path) {
             // A sound SQLite file, but with none of the catalog's tables, so it must be told
             // apart by its content.
             orvik::testing::writeRawSql(path, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                                               "INSERT INTO notes (body) VALUES ('minha nota');");
         }},
        {"an older catalog's tables under no version",
         [](const QString&, const QString& path) {
             // Holds only the tables of the first four layouts. With all nine the file is taken as
             // a library even at version 0, as a later test shows.
             orvik::testing::writeRawSql(path, kOlderLayouts.mid(0, 4).join(QString()) + "PRAGMA user_version = 0;");
         }},
        {"another program's database with a version",
         [](const QString&, const QString& path) {
             // By its number alone this would pass for a library of version 3 and be upgraded, so
             // the tables have to be looked at too.
             orvik::testing::writeRawSql(path, "CREATE TABLE contacts (name TEXT); PRAGMA user_version = 3;");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvik::testing::TempDatabase temp;
        // A failed ASSERT inside the lambda only leaves the lambda; this wrapper makes it end the
        // test as well.
        ASSERT_NO_FATAL_FAILURE(c.arrange(temp.folder(), temp.path()));
        const bool folder = QFileInfo(temp.path()).isDir();
        // Taken before the open, to be compared byte for byte with the file that was set aside.
        const QByteArray before = folder ? QByteArray() : bytesOf(temp.path());
        const QByteArray logBefore = bytesOf(temp.path() + "-wal");

        AppDatabase& db = temp.database();
        ASSERT_NO_THROW(runTask(db.instance()));
        // Taking the notice also clears it, so the second call has to come back empty.
        EXPECT_EQ(db.takeOpenNotice(), std::optional<QString>(DatabaseFile::setAsideMessage));
        EXPECT_EQ(db.takeOpenNotice(), std::nullopt) << "told once";
        EXPECT_EQ(userVersion(db), DatabaseSchema::kVersion);
        EXPECT_EQ(schemaNames(db, "table"), kTables);

        const QStringList aside = setAsideNames(temp.folder());
        // Exactly one entry: a repeated attempt during the same open must not set aside a second
        // file.
        ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
        const QString asidePath = QDir(temp.folder()).filePath(aside.first());
        if (folder) {
            // The folder is moved with what it holds, not emptied or replaced.
            EXPECT_TRUE(QFileInfo::exists(asidePath + "/inside"));
            // A folder needs the execute bit to be entered, hence 0700 where files have 0600.
            EXPECT_EQ(orvik::testing::fileMode(asidePath), 0700);
        } else {
            EXPECT_EQ(bytesOf(asidePath), before) << "the damaged file is kept as it was";
            EXPECT_EQ(orvik::testing::fileMode(asidePath), 0600);
        }
        // Applies to cases that had a log beside the file: it takes the new name with its suffix,
        // so the pair stays together.
        if (!logBefore.isEmpty()) {
            EXPECT_EQ(bytesOf(asidePath + "-wal"), logBefore);
            EXPECT_EQ(orvik::testing::fileMode(asidePath + "-wal"), 0600);
        }

        // The new library is whole, and a later open finds nothing to tell.
        runTask(db.run([](SqlConnection& c) { c.execute("INSERT INTO app_settings VALUES ('k', 'v')"); }));
        // Closing and opening again shows that the new file is accepted as a library and is not
        // set aside in its turn.
        runTask(db.close());
        runTask(db.instance());
        EXPECT_EQ(db.takeOpenNotice(), std::nullopt);
        EXPECT_EQ(setAsideNames(temp.folder()).size(), 1);
    }
}

TEST(DatabaseFile, ALibraryThatLostItsVersionButHoldsTheCurrentTablesOpensWhole)
{
    orvik::testing::TempDatabase temp;
    // The layouts up to 9 create all seven tables, so only the version number is missing, and 0 is
    // also what a new file has.
    writeFixture(temp.path(), 9);
    orvik::testing::writeRawSql(temp.path(), "PRAGMA user_version = 0;");
    ASSERT_EQ(orvik::testing::rawScalar(temp.path(), "PRAGMA user_version"), "0");
    AppDatabase& db = temp.database();
    runTask(db.instance());
    // Neither a notice nor a set-aside file may appear: the tables alone are enough to recognise
    // the library.
    EXPECT_EQ(db.takeOpenNotice(), std::nullopt);
    EXPECT_TRUE(setAsideNames(temp.folder()).isEmpty());
    EXPECT_EQ(userVersion(db), DatabaseSchema::kVersion);
    // Both rows of the fixture are there, so the tables were kept and not created anew.
    EXPECT_EQ(runTask(db.run([](SqlConnection& c) { return c.scalar("SELECT COUNT(*) FROM channels")->toInt(); })), 2);
    // It takes writes as any library does.
    PlaylistRepository repository(db);
    runTask(repository.setSetting("k", QStringLiteral("v")));
    EXPECT_EQ(runTask(repository.setting("k")), std::optional<QString>("v"));
}

TEST(DatabaseFile, AGoodLibraryAndOneKeptClosedByItsPermissionsAreNeverSetAside)
{
    orvik::testing::TempDatabase temp;
    writeLibrary(temp.folder());
    const QByteArray before = bytesOf(temp.path());
    // The owner may still read the file but not write to it, so the test itself can go on
    // comparing its bytes.
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner);
    AppDatabase& db = temp.database();
    try {
        runTask(db.instance());
        // Records the failure without leaving the test, so the checks on the file below still run.
        ADD_FAILURE() << "a read-only library opened";
    } catch (const LibraryAccessError& error) {
        // The text has to be the one about permissions, since a message about a damaged file would
        // mislead the user.
        EXPECT_EQ(error.message(), DatabaseFile::permissionMessage);
    }
    EXPECT_TRUE(setAsideNames(temp.folder()).isEmpty());
    // The refused open must not have changed a single byte.
    EXPECT_EQ(bytesOf(temp.path()), before);

    // With the right to write given back, the same object opens the same file, with all of its 400
    // rows and nothing to report.
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    runTask(db.instance());
    EXPECT_EQ(db.takeOpenNotice(), std::nullopt);
    EXPECT_EQ(runTask(db.run([](SqlConnection& c) { return c.scalar("SELECT COUNT(*) FROM channels")->toInt(); })), 400);
    EXPECT_TRUE(setAsideNames(temp.folder()).isEmpty());
}

TEST(DatabaseSchema, ReadsHaveAConnectionOfTheirOwnThatFollowsTheWriter)
{
    orvik::testing::TempDatabase temp;
    AppDatabase& db = temp.database();
    // Joins all settings into one text. Over an empty table group_concat gives NULL, which reads
    // as empty text.
    const auto settingsRead = [](SqlConnection& c) {
        return c.scalar("SELECT group_concat(key || '=' || value) FROM app_settings")->toString();
    };
    // A first read has the writer create the file before it reads.
    EXPECT_EQ(runTask(db.read(settingsRead)), "");
    // The read alone was enough to bring the new file to the current version.
    EXPECT_EQ(userVersion(db), DatabaseSchema::kVersion);
    // Written through one connection and read through the other: the next read has to see what was
    // committed.
    runTask(db.run([](SqlConnection& c) { c.execute("INSERT INTO app_settings VALUES ('a', '1')"); }));
    EXPECT_EQ(runTask(db.read(settingsRead)), "a=1");
    // A read job cannot write, whatever it runs.
    EXPECT_THROW(runTask(db.read([](SqlConnection& c) { return c.execute("DELETE FROM app_settings"); })),
                 DatabaseError);
    // After a close the file is opened again, by the writer first.
    runTask(db.close());
    // Written while the program has the file closed, so the read below can show "b" only by
    // opening the file again.
    orvik::testing::writeRawSql(temp.path(), "INSERT INTO app_settings VALUES ('b', '2')");
    EXPECT_EQ(runTask(db.read(settingsRead)), "a=1,b=2");
}

TEST(DatabaseSchema, ALargeWriteIsFoldedBackIntoTheFileOnceTheDatabaseIsIdle)
{
    orvik::testing::TempDatabase temp;
    AppDatabase& db = temp.database();
    // Opened first, so that the size taken next is that of the finished but empty library.
    runTask(db.instance());
    const qint64 before = QFileInfo(temp.path()).size();
    // About 8 MB in one commit: the log holds it, and the commit does not fold it back.
    runTask(db.run([](SqlConnection& c) {
        // 2000 blobs of 4000 bytes make 8,000,000 bytes in a single commit.
        c.execScript("CREATE TABLE blobs (data BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     "WHERE i < 2000) INSERT INTO blobs SELECT randomblob(4000) FROM n;");
    }));
    // The main file has not grown, so the data is still in the log alone.
    EXPECT_EQ(QFileInfo(temp.path()).size(), before);
    // The work of folding the log back is done once no job is waiting, and this waits for it.
    runTask(db.idle());
    // The file must have grown by at least the size of the blobs, since SQLite stores them
    // uncompressed.
    EXPECT_GE(QFileInfo(temp.path()).size(), before + 2000 * 4000);
    // What a commit then writes starts the log again from its beginning.
    const qint64 log = QFileInfo(temp.path() + "-wal").size();
    // If the log were carried on from its end, even this small commit would make it longer; from
    // the beginning it fits into the space already there.
    runTask(db.run([](SqlConnection& c) { c.execute("INSERT INTO app_settings VALUES ('a', '1')"); }));
    EXPECT_LE(QFileInfo(temp.path() + "-wal").size(), log);
}

TEST(DatabaseSchema, ALogGrownPastItsBoundIsCutBackOnceTheDatabaseIsIdle)
{
    orvik::testing::TempDatabase temp;
    AppDatabase& db = temp.database();
    runTask(db.instance());
    // About 80 MB in one commit, past the 64 MiB the log is kept to.
    runTask(db.run([](SqlConnection& c) {
        // 20000 blobs of 4000 bytes are 80,000,000 bytes, while 64 MiB are 67,108,864.
        c.execScript("CREATE TABLE blobs (data BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     "WHERE i < 20000) INSERT INTO blobs SELECT randomblob(4000) FROM n;");
    }));
    // Makes sure that the log really passed the bound, without which the check after the idle time
    // would prove nothing.
    ASSERT_GT(QFileInfo(temp.path() + "-wal").size(), 20000 * 4000);
    // A small commit after it folds the log back without starting it over.
    runTask(db.run([](SqlConnection& c) { c.execute("INSERT INTO app_settings VALUES ('a', '1')"); }));
    runTask(db.idle());
    // Folding back does not by itself make a log file shorter, so it has to be cut as a step of
    // its own.
    EXPECT_LE(QFileInfo(temp.path() + "-wal").size(), 64 * 1024 * 1024);
    // Counted through the reading connection: shortening the log must not lose rows or leave that
    // connection with an outdated view.
    EXPECT_EQ(runTask(db.read([](SqlConnection& c) { return c.scalar("SELECT COUNT(*) FROM blobs")->toInt(); })), 20000);
}

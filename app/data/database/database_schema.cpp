#include "data/database/database_schema.h"

#include "data/database/source_indexes.h"
#include "data/database/sql_connection.h"

#include <QStringList>

namespace orvik::DatabaseSchema {

namespace {

const char* const kCreateSources = R"(
CREATE TABLE sources (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  origin_type TEXT NOT NULL,
  content_hash TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  epg_url TEXT,
  epg_updated_at TEXT,
  updated_at TEXT NOT NULL
);)";

const char* const kCreateChannels = R"(
CREATE TABLE channels (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_id TEXT NOT NULL,
  stable_key TEXT NOT NULL,
  name TEXT NOT NULL,
  group_name TEXT NOT NULL,
  stream_url TEXT NOT NULL,
  kind TEXT NOT NULL,
  logo_url TEXT,
  tvg_id TEXT,
  description TEXT,
  genre TEXT,
  year INTEGER,
  rating TEXT,
  backdrop_url TEXT,
  duration INTEGER NOT NULL DEFAULT -1,
  season INTEGER,
  episode INTEGER,
  series_title TEXT,
  series_key TEXT NOT NULL,
  is_favorite INTEGER NOT NULL DEFAULT 0,
  UNIQUE(source_id, stable_key),
  FOREIGN KEY(source_id) REFERENCES sources(id) ON DELETE CASCADE
);)";

const char* const kCatalogIndexes = R"(
CREATE INDEX IF NOT EXISTS idx_channels_kind_name ON channels(kind, name COLLATE NOCASE, id);
CREATE INDEX IF NOT EXISTS idx_channels_kind_group_name ON channels(kind, group_name COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_channels_source_kind_name ON channels(source_id, kind, name COLLATE NOCASE, id);
CREATE INDEX IF NOT EXISTS idx_channels_source_kind_group_name ON channels(source_id, kind, group_name COLLATE NOCASE);)";

const char* const kSeriesTitleIndexes = R"(
CREATE INDEX IF NOT EXISTS idx_channels_series_title ON channels(kind, series_title COLLATE NOCASE, id);
CREATE INDEX IF NOT EXISTS idx_channels_source_series_title ON channels(source_id, kind, series_title COLLATE NOCASE, id);)";

const char* const kSeriesKeyIndexes = R"(
CREATE INDEX IF NOT EXISTS idx_channels_series_key ON channels(kind, series_key COLLATE NOCASE, id);
CREATE INDEX IF NOT EXISTS idx_channels_source_series_key ON channels(source_id, kind, series_key COLLATE NOCASE, id);
CREATE INDEX IF NOT EXISTS idx_channels_group_series_key ON channels(kind, group_name, series_key COLLATE NOCASE, id);
CREATE INDEX IF NOT EXISTS idx_channels_source_group_series_key ON channels(source_id, kind, group_name, series_key COLLATE NOCASE, id);)";

const char* const kMovieIndexes = R"(
CREATE INDEX IF NOT EXISTS idx_channels_kind_year_name ON channels(kind, year DESC, name COLLATE NOCASE, id);
CREATE INDEX IF NOT EXISTS idx_channels_source_kind_year_name ON channels(source_id, kind, year DESC, name COLLATE NOCASE, id);)";

const char* const kCreateSettings = R"(
CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);)";

const char* const kCreateGuide = R"(
CREATE TABLE IF NOT EXISTS epg_programs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_id TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT,
  category TEXT,
  icon_url TEXT,
  episode_label TEXT,
  starts_at TEXT NOT NULL,
  ends_at TEXT NOT NULL,
  FOREIGN KEY(source_id) REFERENCES sources(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_epg_lookup ON epg_programs(source_id, channel_id, starts_at, ends_at);)";

// The schedule lookup compares channel ids ignoring ASCII case, which the plain
// lookup index cannot serve beyond its source column; this one keeps a now/next
// lookup to a few index steps on guides of hundreds of thousands of programmes.
const char* const kGuideChannelIndex = R"(
CREATE INDEX IF NOT EXISTS idx_epg_channel_lookup ON epg_programs(source_id, lower(channel_id), starts_at, ends_at);)";

const char* const kCreateFavorites = R"(
CREATE TABLE IF NOT EXISTS catalog_favorites (
  favorite_key TEXT PRIMARY KEY,
  favorite_type TEXT NOT NULL,
  kind TEXT NOT NULL,
  source_id TEXT,
  group_name TEXT NOT NULL,
  payload TEXT NOT NULL,
  updated_at TEXT NOT NULL
);)";

const char* const kCreateOfflineDownloads = R"(
CREATE TABLE IF NOT EXISTS offline_downloads (
  download_key TEXT PRIMARY KEY,
  item_payload TEXT NOT NULL,
  status TEXT NOT NULL,
  file_path TEXT NOT NULL DEFAULT '',
  temp_path TEXT NOT NULL DEFAULT '',
  bytes_received INTEGER NOT NULL DEFAULT 0,
  total_bytes INTEGER NOT NULL DEFAULT -1,
  error_message TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_offline_downloads_updated ON offline_downloads(updated_at DESC);)";

const char* const kCreatePlaybackProgress = R"(
CREATE TABLE IF NOT EXISTS playback_progress (
  playback_key TEXT PRIMARY KEY,
  item_payload TEXT NOT NULL,
  position_ms INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_playback_progress_updated ON playback_progress(updated_at DESC);)";

// The catalog's A-Z order is that of the folded sort key (lower-cased, accents
// folded, every run of other characters one space: CatalogOrdering::sortKey), so
// "Óculos" comes before "Ovo" and "amor" and "Amor" sit together. SQLite folds ASCII
// letters only, and an index on a collation that only this program registers would
// make the plain sqlite3 shell fail PRAGMA integrity_check and VACUUM, so the key is
// stored beside the name (and beside an episode's series key) and the sort indexes
// are built on it. Both columns are nullable and come last: a reader of this same
// layout that knows nothing of them goes by column name and keeps working, and the
// rows it writes, without keys, are given theirs on the next open.
const char* const kSortKeyColumns = R"(
ALTER TABLE channels ADD COLUMN name_sort_key TEXT;
ALTER TABLE channels ADD COLUMN series_sort_key TEXT;)";

// The favourites views read a few thousand flagged rows out of a catalog of a
// million: without an index of their own a page, a count and each series folder's
// test walked every row of the section. Partial, so they hold only the flagged rows
// and cost an import nothing for the others; on the sort keys, so they are made once
// those exist.
const char* const kFavoriteIndexes = R"(
CREATE INDEX IF NOT EXISTS idx_channels_favorite_name ON channels(kind, name_sort_key, id) WHERE is_favorite = 1;
CREATE INDEX IF NOT EXISTS idx_channels_source_favorite_name ON channels(source_id, kind, name_sort_key, id)
  WHERE is_favorite = 1;
CREATE INDEX IF NOT EXISTS idx_channels_favorite_series
  ON channels(kind, series_sort_key, series_key COLLATE NOCASE, source_id) WHERE is_favorite = 1;)";

// Which indexes a row is read through (sourceIndexes): a large source's own, or the
// ones the small sources share. Both flags come last with a default, so a reader that
// knows nothing of them keeps writing rows, and the next open places them (see
// sourceIndexes::ensureAll).
const char* const kSharedIndexColumn = "ALTER TABLE channels ADD COLUMN shared_index INTEGER NOT NULL DEFAULT 0;";
const char* const kOwnIndexesColumn = "ALTER TABLE sources ADD COLUMN own_indexes INTEGER NOT NULL DEFAULT 0;";

bool hasColumn(SqlConnection& c, const QString& table, const QString& column)
{
    return c.scalar(QStringLiteral("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2"), {table, column}).has_value();
}

void addPlacementColumns(SqlConnection& c)
{
    if (!hasColumn(c, QStringLiteral("channels"), QStringLiteral("shared_index")))
        c.execScript(QString::fromUtf8(kSharedIndexColumn));
    if (!hasColumn(c, QStringLiteral("sources"), QStringLiteral("own_indexes")))
        c.execScript(QString::fromUtf8(kOwnIndexesColumn));
}

const char* const kFillSortKeys = R"(
UPDATE channels SET name_sort_key = catalog_sort_key(name), series_sort_key = catalog_sort_key(series_key)
WHERE name_sort_key IS NULL OR series_sort_key IS NULL;)";

// Files before version 10 stored keys without the letters of scripts other than
// Latin ("Россия 1" as "1"), and files before version 13 without the Latin letters
// beyond the Portuguese ones ("Łódź" as "od", "España" as "espa a"); the keys of
// Portuguese names did not change. Only the rows whose keys differ are written, so
// such a catalog only reads its rows once.
const char* const kRefreshSortKeys = R"(
UPDATE channels SET name_sort_key = catalog_sort_key(name), series_sort_key = catalog_sort_key(series_key)
WHERE name_sort_key IS NOT catalog_sort_key(name) OR series_sort_key IS NOT catalog_sort_key(series_key);)";

bool hasSortKeys(SqlConnection& c)
{
    return hasColumn(c, QStringLiteral("channels"), QStringLiteral("name_sort_key"));
}

// The rows a reader that knows nothing of the sort keys writes have none, and neither
// are they placed among the indexes (sourceIndexes::place) they are read through:
// this index holds those rows alone, so the next open finds them at once however
// many sources the library has, and it costs the program's own writes nothing.
const char* const kKeylessIndex =
    "CREATE INDEX IF NOT EXISTS idx_channels_keyless ON channels(source_id) WHERE name_sort_key IS NULL;";

// The rows written without keys, by a reader that does not know them.
qint64 rowsLackingSortKeys(SqlConnection& c)
{
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM channels WHERE name_sort_key IS NULL"))
        .value_or(Value(0))
        .toInt();
}

// Whether the catalog (when the file has one) lacks the key columns or rows lack keys.
bool lacksSortKeys(SqlConnection& c)
{
    if (!c.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'channels'")))
        return false;
    return !hasSortKeys(c) || rowsLackingSortKeys(c) > 0;
}

// Past this many rows to fill, building the sources' indexes afresh costs less than
// moving each filled row's entries in them.
constexpr qint64 kRebuildIndexesFromRows = 20000;

// Gives every row without keys its keys: all rows of a file without the columns
// (which gains them here), or the rows a reader that does not know them wrote. The
// sources' indexes, which hold the keys, are dropped first when the rows are many and
// built again by sourceIndexes::ensureAll. Inside the caller's transaction.
void addSortKeys(SqlConnection& c)
{
    const bool added = !hasSortKeys(c);
    if (added)
        c.execScript(QString::fromUtf8(kSortKeyColumns));
    // The sources such a reader wrote into are placed again once their rows have keys
    // (a file that gains the columns here places every source afterwards).
    QStringList written;
    if (!added) {
        for (const ValueMap& row :
             c.query(QStringLiteral("SELECT DISTINCT source_id FROM channels WHERE name_sort_key IS NULL")))
            written.append(row.value(u"source_id").toString());
    }
    if (added || rowsLackingSortKeys(c) >= kRebuildIndexesFromRows)
        sourceIndexes::dropAll(c);
    c.execScript(QString::fromUtf8(kFillSortKeys));
    if (!hasColumn(c, QStringLiteral("sources"), QStringLiteral("own_indexes")))
        return;
    for (const QString& id : written) {
        if (c.scalar(QStringLiteral("SELECT 1 FROM sources WHERE id = ?1 AND origin_type <> 'staging'"), {id}))
            sourceIndexes::place(c, id);
    }
}

// The markers that older releases wrote between a series title and its episode
// number, in the order they are tried.
const char* const kBackfillMarkers[] = {
    "s%02de%02d", "s%de%d", "t%02de%02d", "t%de%d", "%02dx%02d", "%dx%d",
    "temporada %d episódio %d", "temporada %d episodio %d", "season %d episode %d",
};

QString seriesTitleBackfill()
{
    QStringList cases;
    for (const char* marker : kBackfillMarkers) {
        const QString position =
            QStringLiteral("INSTR(LOWER(name), LOWER(printf('%1', season, episode)))").arg(QString::fromUtf8(marker));
        cases << QStringLiteral("WHEN %1 > 1 THEN %1").arg(position);
    }
    const QString cut = QStringLiteral("(CASE %1 END)").arg(cases.join(QLatin1Char(' ')));
    return QStringLiteral("UPDATE channels SET series_title = TRIM(SUBSTR(name, 1, %1 - 1), ' -–—|:·._/\\[]()') "
                          "WHERE kind = 'series' AND (series_title IS NULL OR series_title = '') "
                          "AND season IS NOT NULL AND episode IS NOT NULL AND %1 IS NOT NULL")
        .arg(cut);
}

void create(SqlConnection& c)
{
    // The catalog's sort and filter indexes are each source's own (sourceIndexes).
    for (const char* sql : {kCreateSources, kCreateChannels, kCreateSettings, kCreateGuide, kCreateFavorites,
                            kCreateOfflineDownloads, kCreatePlaybackProgress})
        c.execScript(QString::fromUtf8(sql));
}

void upgrade(SqlConnection& c, int from)
{
    auto run = [&c](const char* sql) { c.execScript(QString::fromUtf8(sql)); };
    if (from < 2)
        run(kCreateSettings);
    if (from < 3) {
        run("ALTER TABLE sources ADD COLUMN epg_url TEXT;"
            "ALTER TABLE sources ADD COLUMN epg_updated_at TEXT;"
            "ALTER TABLE channels ADD COLUMN description TEXT;"
            "ALTER TABLE channels ADD COLUMN genre TEXT;"
            "ALTER TABLE channels ADD COLUMN year INTEGER;"
            "ALTER TABLE channels ADD COLUMN rating TEXT;"
            "ALTER TABLE channels ADD COLUMN backdrop_url TEXT;");
        run(kCreateGuide);
    }
    if (from < 4)
        run(kCatalogIndexes);
    if (from < 5) {
        run("ALTER TABLE channels ADD COLUMN series_title TEXT;");
        c.execScript(seriesTitleBackfill());
        run(kSeriesTitleIndexes);
    }
    if (from < 6) {
        run("ALTER TABLE channels ADD COLUMN series_key TEXT NOT NULL DEFAULT '';"
            "UPDATE channels SET series_key = CASE WHEN TRIM(COALESCE(series_title, '')) = '' THEN name "
            "ELSE TRIM(series_title) END WHERE kind = 'series';");
        run(kSeriesKeyIndexes);
        run(kMovieIndexes);
    }
    if (from < 7)
        run(kCreateFavorites);
    if (from < 8)
        run(kCreateOfflineDownloads);
    if (from < 9)
        run(kCreatePlaybackProgress);
}

} // namespace

const QList<std::pair<QString, QStringList>>& currentColumns()
{
    static const QList<std::pair<QString, QStringList>> columns = {
        {u"sources"_qs,
         {u"id"_qs, u"name"_qs, u"origin_type"_qs, u"content_hash"_qs, u"version"_qs, u"epg_url"_qs,
          u"epg_updated_at"_qs, u"updated_at"_qs}},
        {u"channels"_qs,
         {u"id"_qs, u"source_id"_qs, u"stable_key"_qs, u"name"_qs, u"group_name"_qs, u"stream_url"_qs, u"kind"_qs,
          u"logo_url"_qs, u"tvg_id"_qs, u"description"_qs, u"genre"_qs, u"year"_qs, u"rating"_qs,
          u"backdrop_url"_qs, u"duration"_qs, u"season"_qs, u"episode"_qs, u"series_title"_qs, u"series_key"_qs,
          u"is_favorite"_qs}},
        {u"app_settings"_qs, {u"key"_qs, u"value"_qs}},
        {u"epg_programs"_qs,
         {u"id"_qs, u"source_id"_qs, u"channel_id"_qs, u"title"_qs, u"description"_qs, u"category"_qs,
          u"icon_url"_qs, u"episode_label"_qs, u"starts_at"_qs, u"ends_at"_qs}},
        {u"catalog_favorites"_qs,
         {u"favorite_key"_qs, u"favorite_type"_qs, u"kind"_qs, u"source_id"_qs, u"group_name"_qs, u"payload"_qs,
          u"updated_at"_qs}},
        {u"offline_downloads"_qs,
         {u"download_key"_qs, u"item_payload"_qs, u"status"_qs, u"file_path"_qs, u"temp_path"_qs,
          u"bytes_received"_qs, u"total_bytes"_qs, u"error_message"_qs, u"created_at"_qs, u"updated_at"_qs}},
        {u"playback_progress"_qs,
         {u"playback_key"_qs, u"item_payload"_qs, u"position_ms"_qs, u"duration_ms"_qs, u"updated_at"_qs}},
    };
    return columns;
}

void chooseFileLayout(SqlConnection& c)
{
    // Only an empty file: on one that has pages SQLite writes the setting into the
    // header even when it stays the same, a write a full disk refuses.
    if (c.scalar(QStringLiteral("PRAGMA page_count")).value_or(Value(0)).toInt() == 0)
        c.execScript(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
}

void configure(SqlConnection& c)
{
    // The wait comes first: switching to the write-ahead log needs a lock that a
    // connection still closing elsewhere may hold for a moment.
    c.scalar(QStringLiteral("PRAGMA busy_timeout = 5000"));
    c.execScript(QStringLiteral("PRAGMA foreign_keys = ON"));
    c.scalar(QStringLiteral("PRAGMA journal_mode = WAL"));
    c.execScript(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // A 64 MiB page cache keeps the catalog's indexes in memory while a large
    // playlist is written, the guide's staging table never touches the disk, and the
    // log is folded back into the file every 64 MiB rather than every 4 MiB, since
    // each imported batch dirties pages all over the indexes. Reads go through a
    // memory map of up to 1 GiB (address space, not memory), so a search that has to
    // visit every row of a large catalog does not copy each page out of the file.
    // The cache's size is also the most SQLite's sorter holds in memory, and at 64 MiB
    // it sorts every index of a 400,000-row import in one pass, without temporary
    // files; raising it to 128 or 256 MiB while the indexes are built only kept more
    // dirty pages until the commit (70 and 200 MB more at the peak; at 128 MiB, 65 MB
    // more was still in the heap after the import) and made the import no faster.
    c.execScript(QStringLiteral("PRAGMA cache_size = -65536"));
    c.execScript(QStringLiteral("PRAGMA temp_store = MEMORY"));
    // Debian's SQLite overwrites every freed page with zeros. The temporary tables
    // hold only staged rows, in memory that is gone with the connection, and zeroing
    // a 200,000-programme stage as it was emptied cost a tenth of staging it.
    c.scalar(QStringLiteral("PRAGMA temp.secure_delete = OFF"));
    c.scalar(QStringLiteral("PRAGMA wal_autocheckpoint = 16384"));
    // A long write (a whole staged import is one transaction) grows the log far past
    // the checkpoint size, and SQLite keeps a log at its largest size for reuse: the
    // next checkpoint that starts the log over cuts it back to the checkpoint size.
    c.scalar(QStringLiteral("PRAGMA journal_size_limit = 67108864"));
    c.scalar(QStringLiteral("PRAGMA mmap_size = 1073741824"));
}

void migrate(SqlConnection& c)
{
    int version = c.userVersion();
    // A file that lost its version but holds the current tables (the open looked at
    // them before it got here) is given the number of the last version that changed
    // the tables, since creating them over it would fail; the steps after that one
    // (the keys' rebuild) then run over its rows as over any file of that version.
    if (version == 0 && c.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sources'"))) {
        version = kLastTablesVersion;
        c.execScript(QStringLiteral("PRAGMA user_version = %1").arg(version));
    }
    if (version >= kVersion) {
        // Files made before the guide's channel index existed get it here; when it is
        // there this changes nothing. A newer release's file keeps its own version:
        // lowering it would make that release run its upgrade steps again over data
        // they already changed.
        if (version == kVersion)
            c.execScript(QString::fromUtf8(kGuideChannelIndex));
        // The sort keys are an addition to the layout, not a version of their own:
        // files written before them, or rows written by a reader that does not know
        // them, get them here, since every catalog read orders by them.
        // Every source's rows are where they are read from (sourceIndexes): a reader
        // that knows nothing of the layout may have added a source or dropped one
        // (the keys' fill may have dropped the indexes too).
        const bool lacking = lacksSortKeys(c);
        if (lacking || version == kVersion) {
            SqlTransaction transaction(c, "BEGIN EXCLUSIVE");
            if (lacking)
                addSortKeys(c);
            c.execScript(QString::fromUtf8(kKeylessIndex));
            sourceIndexes::ensureAll(c);
            transaction.commit();
        }
        return;
    }
    SqlTransaction transaction(c, "BEGIN EXCLUSIVE");
    const bool keyedBefore = version > 0 && hasSortKeys(c);
    if (version == 0)
        create(c);
    else
        upgrade(c, version);
    c.execScript(QString::fromUtf8(kGuideChannelIndex));
    addPlacementColumns(c);
    // The indexes over the whole table, which every source's own replace, go before
    // any row is written, so no step below keeps them up.
    sourceIndexes::dropWholeTableIndexes(c);
    addSortKeys(c);
    c.execScript(QString::fromUtf8(kFavoriteIndexes));
    if (keyedBefore && version < 13)
        c.execScript(QString::fromUtf8(kRefreshSortKeys));
    // Files before version 14 gave every source its own indexes: the small sources'
    // rows move to the shared ones.
    sourceIndexes::placeAll(c);
    c.execScript(QString::fromUtf8(kKeylessIndex));
    c.execScript(QStringLiteral("PRAGMA user_version = %1").arg(kVersion));
    transaction.commit();
}

} // namespace orvik::DatabaseSchema

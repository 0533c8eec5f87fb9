/*
 * Moves the rows of each source between two families of partial indexes on channels and repairs
 * the result when it has drifted. All state is in the database: the index names in sqlite_master,
 * own_indexes on a source and shared_index on its rows; nothing is cached here. place settles one
 * source by its row count and the number of owners. ensureAll compares the index names present
 * with those the sources call for, builds what is missing, and drops or places again what does not
 * belong. placeAll runs place over the stored sources and ends with ensureAll.
 */
#include "data/database/source_indexes.h"

#include "data/database/scoped_pragma.h"
#include "data/database/sql_connection.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

namespace orvik::sourceIndexes {

namespace {

// Neither prefix begins the other, nor any name in kWholeTableIndexes, so a search by one prefix
// never returns another family.
const QString kPrefix = QStringLiteral("idx_channels_of_");
const QString kSharedPrefix = QStringLiteral("idx_channels_shared_");

// What each index serves, after the source: the playlist order and the guide's
// channels of a kind; the groups of every kind (a search without a kind); a kind's
// groups and their counts; the A-Z pages and name searches; the newest first; the
// series folders; the folders of one group.
const char* const kRoles[][2] = {
    {"kind", "kind, source_id"},
    {"group", "group_name, source_id"},
    {"kind_group", "kind, group_name COLLATE NOCASE, source_id"},
    {"name", "kind, name_sort_key, id, group_name, source_id"},
    {"year", "kind, year DESC, name_sort_key, id, source_id"},
    {"series", "kind, series_sort_key, series_key COLLATE NOCASE, id, name_sort_key, group_name, source_id"},
    {"group_series", "kind, group_name, series_sort_key, series_key COLLATE NOCASE, id, source_id"},
};

// The shared set serves the same reads over every sharing source at once (the
// source last, for leaving hidden ones out; the playlist order by id across them)
// and, led by the source, over one of them.
const char* const kSharedRoles[][2] = {
    {"kind", "kind, id, source_id"},
    {"group", "group_name, source_id"},
    {"kind_group", "kind, group_name COLLATE NOCASE, source_id"},
    {"name", "kind, name_sort_key, id, group_name, source_id"},
    {"year", "kind, year DESC, name_sort_key, id, source_id"},
    {"series", "kind, series_sort_key, series_key COLLATE NOCASE, id, name_sort_key, group_name, source_id"},
    {"group_series", "kind, group_name, series_sort_key, series_key COLLATE NOCASE, id, source_id"},
    {"source_kind", "source_id, kind"},
    {"source_group", "source_id, group_name"},
    {"source_kind_group", "source_id, kind, group_name COLLATE NOCASE"},
    {"source_name", "source_id, kind, name_sort_key, id, group_name"},
    {"source_year", "source_id, kind, year DESC, name_sort_key, id"},
    {"source_series", "source_id, kind, series_sort_key, series_key COLLATE NOCASE, id, name_sort_key, group_name"},
    {"source_group_series", "source_id, kind, group_name, series_sort_key, series_key COLLATE NOCASE, id"},
};

// The indexes of earlier layouts, over every row of the table.
const char* const kWholeTableIndexes[] = {
    "idx_channels_kind",          "idx_channels_group",
    "idx_channels_favorite",      "idx_channels_kind_name",
    "idx_channels_kind_group_name", "idx_channels_source_kind_name",
    "idx_channels_source_kind_group_name", "idx_channels_series_title",
    "idx_channels_source_series_title", "idx_channels_series_key",
    "idx_channels_source_series_key", "idx_channels_group_series_key",
    "idx_channels_source_group_series_key", "idx_channels_kind_year_name",
    "idx_channels_source_kind_year_name",
};

// The result is always 33 characters long (16 of prefix, 16 hex digits, an underscore), whatever
// the id; ensureAll relies on that to cut the prefix off an index name.
QString namePrefixFor(const QString& sourceId)
{
    const QByteArray digest = QCryptographicHash::hash(sourceId.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return kPrefix + QString::fromLatin1(digest) + QLatin1Char('_');
}

QStringList namesFor(const QString& sourceId)
{
    QStringList names;
    const QString prefix = namePrefixFor(sourceId);
    for (const auto& [role, columns] : kRoles)
        names.append(prefix + QString::fromLatin1(role));
    return names;
}

QStringList namesWith(SqlConnection& c, const QString& prefix)
{
    QStringList names;
    // The start is compared with substr because in LIKE the underscores would match any character.
    for (const ValueMap& row : c.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                                      "tbl_name = 'channels' AND substr(name, 1, ?1) = ?2"),
                                       {qint64(prefix.size()), prefix}))
        names.append(row.value(u"name").toString());
    return names;
}

QStringList existingNames(SqlConnection& c)
{
    return namesWith(c, kPrefix);
}

// Freed index pages are not zeroed one by one (see catalogIndexes::setAside).
void dropNamed(SqlConnection& c, const QStringList& names)
{
    if (names.isEmpty())
        return;
    const ScopedPragma uncleaned(c, QStringLiteral("main.secure_delete"), QStringLiteral("FAST"));
    for (const QString& name : names)
        c.execScript(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(name));
}

// Builds whichever of the shared indexes are missing.
void createShared(SqlConnection& c)
{
    const QStringList present = namesWith(c, kSharedPrefix);
    for (const auto& [role, columns] : kSharedRoles) {
        const QString name = kSharedPrefix + QString::fromLatin1(role);
        if (!present.contains(name))
            c.execScript(QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON channels(%2) WHERE shared_index = 1")
                             .arg(name, QString::fromLatin1(columns)));
    }
}

qint64 number(SqlConnection& c, const QString& sql, const ValueList& values = {})
{
    return c.scalar(sql, values).value_or(Value(0)).toInt();
}

} // namespace

QList<Definition> definitionsFor(SqlConnection& c, const QString& sourceId)
{
    // An index condition cannot hold a bound parameter, so SQLite turns the id into a literal: a'b
    // becomes 'a''b'.
    const QString literal = c.scalar(QStringLiteral("SELECT quote(?1)"), {sourceId}).value_or(Value()).toString();
    QList<Definition> definitions;
    const QString prefix = namePrefixFor(sourceId);
    for (const auto& [role, columns] : kRoles) {
        const QString name = prefix + QString::fromLatin1(role);
        // The three values are filled in together in one pass, so an id containing %1 is not
        // expanded again.
        definitions.append({name, QStringLiteral("CREATE INDEX IF NOT EXISTS \"%1\" ON channels(%2) WHERE source_id = %3")
                                      .arg(name, QString::fromLatin1(columns), literal)});
    }
    return definitions;
}

void create(SqlConnection& c, const QString& sourceId)
{
    const QStringList present = existing(c, sourceId);
    for (const Definition& definition : definitionsFor(c, sourceId)) {
        if (!present.contains(definition.name))
            c.execScript(definition.sql);
    }
}

void drop(SqlConnection& c, const QString& sourceId)
{
    dropNamed(c, existing(c, sourceId));
}

QStringList existing(SqlConnection& c, const QString& sourceId)
{
    const QStringList all = namesWith(c, namePrefixFor(sourceId));
    QStringList names;
    for (const QString& name : namesFor(sourceId)) {
        if (all.contains(name))
            names.append(name);
    }
    return names;
}

void place(SqlConnection& c, const QString& sourceId)
{
    // Counted no further than the bound, on the key index every row is in.
    const qint64 held = number(c,
                               QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM channels WHERE source_id = ?1 LIMIT ?2)"),
                               {sourceId, kOwnIndexesFromRows});
    const bool owner = number(c, QStringLiteral("SELECT own_indexes FROM sources WHERE id = ?1"), {sourceId}) != 0;
    // 20000 rows count as large and 19999 do not. An existing owner skips the limit, so it keeps
    // its place even when there are 64; a new one needs at most 63 others.
    const bool large = held >= kOwnIndexesFromRows &&
                       (owner || number(c, QStringLiteral("SELECT COUNT(*) FROM sources WHERE own_indexes = 1")) <
                                     kMostOwners);
    if (large) {
        create(c, sourceId);
        // The test on shared_index limits the update to rows not yet moved, so a repeated call
        // changes none.
        c.execute(QStringLiteral("UPDATE channels SET shared_index = 0 WHERE shared_index = 1 AND source_id = ?1"),
                  {sourceId});
        // Marked only once the indexes exist: if they exist while the flag is still 0, ensureAll
        // places the source again.
        if (!owner)
            c.execute(QStringLiteral("UPDATE sources SET own_indexes = 1 WHERE id = ?1"), {sourceId});
        return;
    }
    // Also reached by a source with no rows left, and by a large one that finds 64 owners already;
    // neither keeps indexes of its own.
    drop(c, sourceId);
    c.execute(QStringLiteral("UPDATE channels SET shared_index = 1 WHERE source_id = ?1 AND shared_index = 0"),
              {sourceId});
    if (owner)
        c.execute(QStringLiteral("UPDATE sources SET own_indexes = 0 WHERE id = ?1"), {sourceId});
}

// Works in two passes. First each source states its claim: the names of staging sources and owners
// are wanted, while other sources are only remembered by prefix. Then a name that is present but
// not wanted belongs either to a remembered source, which is placed again, or to no such source,
// and is dropped.
void ensureAll(SqlConnection& c)
{
    createShared(c);
    const QList<ValueMap> sources = c.query(
        QStringLiteral("SELECT id, origin_type = 'staging' AS staging, own_indexes, "
                       "EXISTS (SELECT 1 FROM channels WHERE channels.source_id = sources.id) AS filled FROM sources"));
    const QStringList names = existingNames(c);
    const QSet<QString> present(names.cbegin(), names.cend());
    QSet<QString> wanted;
    QHash<QString, QString> othersByPrefix;
    for (const ValueMap& source : sources) {
        const QString id = source.value(u"id").toString();
        // A running import builds its own at its end; a source without rows gets
        // them with its first ones.
        if (source.value(u"staging").toInt() != 0) {
            for (const QString& name : namesFor(id))
                wanted.insert(name);
            continue;
        }
        if (source.value(u"own_indexes").toInt() == 0) {
            // With no own index in the file there is nothing to match later, so the digest of each
            // small source is saved.
            if (!present.isEmpty())
                othersByPrefix.insert(namePrefixFor(id), id);
            continue;
        }
        // Claimed before the test for rows, so an empty owner keeps the indexes it already has.
        for (const QString& name : namesFor(id))
            wanted.insert(name);
        if (source.value(u"filled").toInt() == 0)
            continue;
        for (const QString& name : namesFor(id)) {
            if (!present.contains(name)) {
                // create builds all the missing ones, so the first gap is enough.
                create(c, id);
                break;
            }
        }
    }
    QStringList orphans;
    // A set, because several leftover names of one source must lead to a single place.
    QSet<QString> misplaced;
    for (const QString& name : present) {
        if (wanted.contains(name))
            continue;
        // Only the length of this prefix is used. It cuts a name after the underscore that follows
        // the digest, so a role with an underscore of its own, such as kind_group, does no harm.
        const QString prefix = name.left(namePrefixFor(QString()).size());
        if (const auto found = othersByPrefix.constFind(prefix); found != othersByPrefix.constEnd())
            misplaced.insert(*found);
        else
            orphans.append(name);
    }
    dropNamed(c, orphans);
    for (const QString& id : misplaced)
        place(c, id);
}

void placeAll(SqlConnection& c)
{
    // The order by id makes the outcome repeatable: place counts owners as it goes, so with more
    // than 64 large sources and no owners yet, the first 64 by id get their own indexes.
    for (const ValueMap& source : c.query(QStringLiteral("SELECT id FROM sources WHERE origin_type <> 'staging' AND "
                                                         "EXISTS (SELECT 1 FROM channels WHERE channels.source_id = "
                                                         "sources.id) ORDER BY id")))
        place(c, source.value(u"id").toString());
    // Comes last so that missing shared indexes are built over rows whose shared_index is already
    // settled, instead of being changed with each update.
    ensureAll(c);
}

void dropAll(SqlConnection& c)
{
    // own_indexes and shared_index are left as they are; ensureAll reads own_indexes to know which
    // sources to rebuild for.
    dropNamed(c, existingNames(c) + namesWith(c, kSharedPrefix));
}

void dropWholeTableIndexes(SqlConnection& c)
{
    QStringList names;
    for (const char* name : kWholeTableIndexes)
        names.append(QString::fromLatin1(name));
    // Names already gone are no error, because dropNamed uses IF EXISTS.
    dropNamed(c, names);
}

} // namespace orvik::sourceIndexes

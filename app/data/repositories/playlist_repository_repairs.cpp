// One-time repairs of libraries stored by older releases.
#include "data/repositories/playlist_repository.h"

#include "core/base/text.h"
#include "data/catalog_classification.h"
#include "data/catalog_ordering.h"
#include "data/database/app_database.h"
#include "data/database/event_loop.h"
#include "data/repositories/catalog_arms.h"
#include "data/series_naming.h"

namespace orvik {

namespace {

// Brings stored channel rows into line with the current series naming and live group rules. Each
// repair returns 0 at once when its revision setting shows it done; otherwise it goes source by
// source and returns how many rows it changed. The series repair commits page by page and records
// its revision last, while the live group repair commits its changes and its revision together. A
// repair that is interrupted therefore starts again on the next call.
constexpr int kRepairPageRows = 1000;

const QString kSeriesGroupingKey = QStringLiteral("catalog_series_grouping_revision");
// Compared for equality with the stored setting, so changing this value makes the repair run once
// more on libraries already marked.
const QString kSeriesGroupingDone = QStringLiteral("2");
const QString kLiveGroupsKey = QStringLiteral("catalog_live_movies_and_series_revision");
const QString kLiveGroupsDone = QStringLiteral("1");

// Keeps a missing number apart from a stored 0: only a missing one may be filled in from the
// names.
std::optional<qint64> optionalInt(const Value& value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toInt();
}

// The row's new values, or nothing when it already follows the naming rules.
std::optional<ValueList> regroupedSeriesRow(const ValueMap& row)
{
    const QString name = row.value(u"name").toString();
    const Value storedTitle = row.value(u"series_title");
    const Value storedKey = row.value(u"series_key");
    QString titleText = text::trim(storedTitle.toString());
    // A row without a usable title falls back to its key, so a series name held only there is not
    // lost.
    if (titleText.isEmpty())
        titleText = text::trim(storedKey.toString());
    const EpisodeParts titleParts = SeriesNaming::episodeParts(titleText);
    const EpisodeParts nameParts = SeriesNaming::episodeParts(name);
    const bool titleHasMarkers = titleParts.season || titleParts.episode;

    // The stored title stays when it is not empty, differs from the row's name beyond letter case
    // and carries no season or episode marker. Otherwise the title is derived, from the stored
    // title if that has markers, else from the name.
    QString newTitle;
    if (!titleText.isEmpty() && text::lower(titleText) != text::lower(text::trim(name)) && !titleHasMarkers)
        newTitle = titleText;
    else
        newTitle = SeriesNaming::titleFrom(titleHasMarkers ? QStringView(titleText) : QStringView(name));

    const std::optional<qint64> season = optionalInt(row.value(u"season"));
    const std::optional<qint64> episode = optionalInt(row.value(u"episode"));
    // Stored numbers win, then those in the name, then those in the title, for season and episode
    // separately. With season 2 stored, no episode stored, and 1 and 5 read from the name, the row
    // gets season 2, episode 5.
    const std::optional<qint64> newSeason = season ? season : nameParts.season ? nameParts.season : titleParts.season;
    const std::optional<qint64> newEpisode =
        episode ? episode : nameParts.episode ? nameParts.episode : titleParts.episode;

    // The comparison is exact, so a title that differs only by surrounding spaces is still
    // rewritten. Title and key must both equal the new title.
    if (storedTitle.isString() && storedTitle.toString() == newTitle && storedKey.toString() == newTitle &&
        season == newSeason && episode == newEpisode)
        return std::nullopt;
    // The order follows the placeholders of the UPDATE in repairLegacySeriesGrouping: the id is ?5
    // and the sort key ?6.
    return ValueList{newTitle, newTitle, Value(newSeason), Value(newEpisode), row.value(u"id"),
                     CatalogOrdering::sortKey(newTitle)};
}

} // namespace

QCoro::Task<int> PlaylistRepository::repairLegacySeriesGrouping()
{
    auto revision = setting(kSeriesGroupingKey);
    if (co_await revision == kSeriesGroupingDone)
        co_return 0;
    int changed = 0;
    // Source by source, each bound to its own, as the catalog's kind indexes are kept.
    auto listing = m_database.run([](SqlConnection& c) { return CatalogArms::covering(c, std::nullopt, {}).sourceIds(); });
    const QStringList sourceIds = co_await listing;
    qsizetype source = 0;
    qint64 lastId = 0;
    while (source < sourceIds.size()) {
        // Pages continue after the last id seen instead of using an offset, so no row is skipped
        // or read twice as pages are rewritten. A source with 2,500 series rows gives pages of
        // 1000, 1000 and 500, then an empty one that moves on to the next source.
        auto read = m_database.run([sourceId = sourceIds[source], lastId](SqlConnection& c) {
            return c.query(QStringLiteral("SELECT id, name, season, episode, series_title, series_key FROM channels "
                                          "WHERE source_id = ?1 AND kind = 'series' AND id > ?2 ORDER BY id ASC "
                                          "LIMIT ?3"),
                           {sourceId, lastId, qint64(kRepairPageRows)});
        });
        const QList<ValueMap> rows = co_await read;
        if (rows.isEmpty()) {
            ++source;
            // The next source may hold lower ids than the last one reached here, so its search
            // starts from the beginning.
            lastId = 0;
            continue;
        }
        lastId = rows.last().value(u"id").toInt();
        QList<ValueList> updates;
        for (const ValueMap& row : rows) {
            if (std::optional<ValueList> update = regroupedSeriesRow(row))
                updates.append(std::move(*update));
        }
        if (!updates.isEmpty()) {
            auto write = m_database.run([updates](SqlConnection& c) {
                // Each page commits on its own, so a later failure keeps the pages already
                // repaired.
                SqlTransaction transaction(c);
                for (const ValueList& update : updates)
                    c.execute(QStringLiteral("UPDATE channels SET series_title = ?1, series_key = ?2, season = ?3, "
                                             "episode = ?4, series_sort_key = ?6 WHERE id = ?5"),
                              update);
                transaction.commit();
            });
            co_await write;
            changed += int(updates.size());
        }
        auto pause = yieldToEventLoop();
        co_await pause;
    }
    // Written only after the last source; an earlier mark would leave the remaining rows
    // unrepaired if the run stopped.
    auto mark = setSetting(kSeriesGroupingKey, kSeriesGroupingDone);
    co_await mark;
    co_return changed;
}

QCoro::Task<int> PlaylistRepository::reclassifyLegacyLiveGroups()
{
    auto revision = setting(kLiveGroupsKey);
    if (co_await revision == kLiveGroupsDone)
        co_return 0;
    // Source by source, each bound to its own, as the catalog's group indexes are kept.
    using SourceGroups = QList<std::pair<QString, ValueList>>;
    // The group test is a C++ function, so the names are read first and the rows changed by a
    // second job. DISTINCT lets the test run once per group name instead of once per row.
    auto read = m_database.run([](SqlConnection& c) {
        SourceGroups found;
        const CatalogArms arms = CatalogArms::covering(c, std::nullopt, {});
        for (const QString& id : arms.sourceIds()) {
            ValueList groups;
            for (const ValueMap& row : c.query(QStringLiteral("SELECT DISTINCT group_name FROM channels "
                                                              "WHERE source_id = ?1 AND kind != 'live'"),
                                               {id})) {
                const Value group = row.value(u"group_name");
                // The value is kept as read, because the UPDATE must match the stored group name
                // exactly.
                if (isLiveMoviesAndSeriesGroup(group.toString()))
                    groups.append(group);
            }
            if (!groups.isEmpty())
                found.append({id, groups});
        }
        return found;
    });
    const SourceGroups groups = co_await read;
    auto write = m_database.run([groups](SqlConnection& c) {
        SqlTransaction transaction(c);
        int changed = 0;
        for (const auto& [sourceId, names] : groups) {
            // The kind is checked again here because this is a separate job: rows that became live
            // since the read are neither rewritten nor counted.
            for (const Value& group : names)
                changed += c.execute(QStringLiteral("UPDATE channels SET kind = 'live', season = NULL, episode = NULL, "
                                                    "series_title = NULL, series_key = '', series_sort_key = '' "
                                                    "WHERE source_id = ?1 AND group_name = ?2 AND kind != 'live'"),
                                     {sourceId, group});
        }
        // Written directly instead of through setSetting, whose job of its own would fall outside
        // this transaction. It is stored even when no group matched, so the search is not
        // repeated.
        c.execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)"),
                  {kLiveGroupsKey, kLiveGroupsDone});
        transaction.commit();
        return changed;
    });
    co_return co_await write;
}

} // namespace orvik

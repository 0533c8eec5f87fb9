/*
 * Keeps recent group counts in memory, each under the state of the database connection and the
 * section it was read for. The key is taken before the counts are read, so a commit that lands in
 * between leaves the answer under the older state, where later lookups miss it.
 */
#include "data/repositories/group_counts_memo.h"

#include "data/database/sql_connection.h"

namespace orvik {

namespace {

// The sections of one or two sources: a few answers are all a user moves between.
constexpr size_t kKeptAnswers = 8;

} // namespace

std::optional<GroupCountsMemo::Key> GroupCountsMemo::keyFor(SqlConnection& c, ContentKind kind,
                                                            const std::optional<QString>& sourceId,
                                                            const QStringList& hidden)
{
    if (c.inTransaction())
        return std::nullopt;
    // Both numbers are needed: data_version does not move for this connection's own commits, and
    // total_changes counts only this connection's rows.
    const QList<ValueMap> rows = c.query(
        QStringLiteral("SELECT total_changes() AS changes, (SELECT data_version FROM pragma_data_version) AS version"));
    if (rows.isEmpty())
        return std::nullopt;
    Key key;
    key.connection = c.serial();
    key.dataVersion = rows.first().value(u"version").toInt();
    key.changes = rows.first().value(u"changes").toInt();
    key.kind = kind;
    key.sourceId = sourceId;
    key.hidden = hidden;
    return key;
}

std::optional<OrderedGroups> GroupCountsMemo::find(const Key& key)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [kept, groups] : m_entries) {
        if (kept == key)
            return groups;
    }
    return std::nullopt;
}

void GroupCountsMemo::keep(const Key& key, const OrderedGroups& groups)
{
    // Dropping an equal key too keeps one entry per key when two threads missed together and both
    // read.
    std::lock_guard lock(m_mutex);
    // Answers of another state of the catalog can never be used again.
    std::erase_if(m_entries, [&key](const auto& entry) {
        return entry.first.connection != key.connection || entry.first.dataVersion != key.dataVersion ||
               entry.first.changes != key.changes || entry.first == key;
    });
    // New answers go to the back, so the front is the oldest kept; a hit does not move it. With
    // eight held, a ninth pushes out the first.
    if (m_entries.size() >= kKeptAnswers)
        m_entries.erase(m_entries.begin());
    m_entries.emplace_back(key, groups);
}

} // namespace orvik

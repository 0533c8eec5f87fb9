/*
 * Holds rows as hashes of role number to value and turns each full replacement list into the
 * smallest run of remove, move, insert and change signals it finds. Rows given as named maps are
 * first renumbered, then take the same path as numbered ones. The stages rely on their order: once
 * vanished keys are removed, a surviving row is either in place or further down. Every structural
 * edit sits between its begin and end calls, so views see each intermediate list consistently.
 */
#include "stable_list_model.h"

#include <QSet>

namespace orvik::ui {

StableListModel::StableListModel(QObject* parent) : QAbstractListModel(parent) {}

StableListModel::StableListModel(RoleNames roles, int keyRole, QObject* parent)
    : QAbstractListModel(parent), m_roleNames(std::move(roles)), m_keyRole(keyRole)
{
}

// With roles {"id", "title"} and key "title", the roles become Qt::UserRole and Qt::UserRole + 1,
// and the second is the key.
StableListModel::StableListModel(const QStringList& roles, const QString& keyRole, QObject* parent)
    : QAbstractListModel(parent)
{
    for (int i = 0; i < roles.size(); ++i)
        m_roleNames.insert(Qt::UserRole + i, roles.at(i).toUtf8());
    m_keyRole = Qt::UserRole + int(roles.indexOf(keyRole));
}

int StableListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, which is a row, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StableListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || !m_roleNames.contains(role))
        return {};
    return m_rows.at(index.row()).value(role);
}

QVariant StableListModel::value(int row, int role) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).value(role) : QVariant();
}

QVariantMap StableListModel::get(int row) const
{
    QVariantMap named;
    if (row < 0 || row >= m_rows.size())
        return named;
    for (auto role = m_roleNames.cbegin(); role != m_roleNames.cend(); ++role) {
        // A role the row never set is left out of the map, rather than given as an undefined
        // value.
        if (m_rows.at(row).contains(role.key()))
            named.insert(QString::fromUtf8(role.value()), m_rows.at(row).value(role.key()));
    }
    return named;
}

// Scans from the top, so the first match wins; -1 means no row has the key.
int StableListModel::indexOfKey(const QVariant& key) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (keyOf(m_rows.at(i)) == key)
            return i;
    }
    return -1;
}

// Needs `from + rows.size()` rows to exist already. Equal rows emit nothing, and a changed one is
// announced without a role list, which tells views that any role may differ.
void StableListModel::changeRange(int from, const QList<Row>& rows)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (m_rows.at(from + i) != rows.at(i)) {
            m_rows[from + i] = rows.at(i);
            emit dataChanged(index(from + i), index(from + i));
        }
    }
}

void StableListModel::setRows(const QList<QVariantMap>& rows)
{
    QList<Row> numbered;
    numbered.reserve(rows.size());
    for (const QVariantMap& named : rows) {
        Row row;
        for (auto role = m_roleNames.cbegin(); role != m_roleNames.cend(); ++role) {
            // Names outside the role table are dropped, and roles the map lacks stay unset.
            if (named.contains(QString::fromUtf8(role.value())))
                row.insert(role.key(), named.value(QString::fromUtf8(role.value())));
        }
        numbered.append(row);
    }
    setRows(numbered);
}

void StableListModel::setRows(const QList<Row>& rows)
{
    const int oldCount = int(m_rows.size());
    // QVariant has no hash, so the sets hold keys as text, while places are matched on the values
    // themselves.
    QSet<QString> incoming;
    for (const Row& row : rows)
        incoming.insert(keyText(row));
    // Rows whose keys are gone leave first, a run at a time from the end.
    for (int last = int(m_rows.size()) - 1; last >= 0;) {
        if (incoming.contains(keyText(m_rows.at(last)))) {
            --last;
            continue;
        }
        // Widens the run upwards. Going from A B C D to A D E, B and C leave in one removal of
        // rows 1 to 2, and E is then inserted at 2. Working from the end keeps the indexes still
        // to be visited valid.
        int first = last;
        while (first > 0 && !incoming.contains(keyText(m_rows.at(first - 1))))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
    // Taken after the removals, so it names just the survivors; a key missing here needs no search
    // and can join an insertion run.
    QSet<QString> present;
    for (const Row& row : std::as_const(m_rows))
        present.insert(keyText(row));
    // Then each place takes its row: kept where it is, moved from further down (so a
    // reordered row keeps its delegate), or inserted with the new rows that follow it.
    for (int at = 0; at < rows.size(); ++at) {
        const QVariant key = keyOf(rows.at(at));
        if (at < m_rows.size() && keyOf(m_rows.at(at)) == key) {
            changeRange(at, {rows.at(at)});
            continue;
        }
        // Places before `at` are settled, so the search starts below it. From A B C to C A B, C is
        // found at 2 and moved to 0, after which A and B already match.
        int from = -1;
        if (present.contains(keyText(rows.at(at)))) {
            for (int i = at + 1; i < m_rows.size(); ++i) {
                if (keyOf(m_rows.at(i)) == key) {
                    from = i;
                    break;
                }
            }
        }
        if (from >= 0) {
            // The move is upwards, so the destination row means the same to beginMoveRows and to
            // QList::move. The content is compared only afterwards, at the row's new index.
            beginMoveRows({}, from, from, {}, at);
            m_rows.move(from, at);
            endMoveRows();
            changeRange(at, {rows.at(at)});
            continue;
        }
        // A surviving key ends the run, since that row has to be moved or kept and not inserted
        // again.
        int end = at + 1;
        while (end < rows.size() && !present.contains(keyText(rows.at(end))))
            ++end;
        beginInsertRows({}, at, end - 1);
        for (int i = at; i < end; ++i)
            m_rows.insert(i, rows.at(i));
        endInsertRows();
        // The loop's own increment then lands on `end`, the first row not yet placed.
        at = end - 1;
    }
    // Rows given twice under one key were placed once each above; what is left over
    // past the end cannot be anything the caller asked for.
    if (m_rows.size() > rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size()) - 1);
        m_rows.resize(rows.size());
        endRemoveRows();
    }
    // Sent once, after all edits, and only for a net difference: swapping one row for another
    // leaves it silent.
    if (oldCount != int(m_rows.size()))
        emit countChanged();
}

} // namespace orvik::ui

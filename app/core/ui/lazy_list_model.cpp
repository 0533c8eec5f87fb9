/*
 * Maps rows to positions in one of two modes. While m_all is set, row and position are the same
 * number below m_count; otherwise m_positions holds the ascending choice, and binary search finds
 * a position's row. A single insertion or removal first turns the first mode into the second.
 * Positions are not renumbered when another one joins or leaves.
 */
#include "lazy_list_model.h"

#include <algorithm>
#include <numeric>

namespace orvik::ui {

LazyListModel::LazyListModel(RoleNames roles, int keyRole, RoleValue value, QObject* parent)
    : QAbstractListModel(parent), m_roleNames(std::move(roles)), m_keyRole(keyRole), m_value(std::move(value))
{
}

void LazyListModel::showAll(int count)
{
    // Taken before the mode changes, so that countChanged is emitted only if the number of rows
    // differs.
    const int before = rowCount();
    beginResetModel();
    m_all = true;
    m_count = std::max(0, count);
    m_positions = {};
    endResetModel();
    if (rowCount() != before)
        emit countChanged();
}

void LazyListModel::showPositions(QList<int> positions)
{
    const int before = rowCount();
    beginResetModel();
    m_all = false;
    m_count = 0;
    m_positions = std::move(positions);
    endResetModel();
    if (rowCount() != before)
        emit countChanged();
}

void LazyListModel::choosePositions()
{
    if (!m_all)
        return;
    // A count of 4 becomes 0, 1, 2, 3: each row shows what it did before, so views need no signal.
    m_positions.resize(m_count);
    std::iota(m_positions.begin(), m_positions.end(), 0);
    m_all = false;
    m_count = 0;
}

void LazyListModel::appendAll(int count)
{
    // Only growth counts: going from 3 to 5 inserts rows 3 and 4, and an equal or smaller count
    // does nothing.
    if (!m_all || count <= m_count)
        return;
    beginInsertRows({}, m_count, count - 1);
    m_count = count;
    endInsertRows();
    emit countChanged();
}

void LazyListModel::appendPositions(const QList<int>& positions)
{
    if (positions.isEmpty())
        return;
    // Must come before the size is read: while every record is shown m_positions is empty, and the
    // new rows would be announced at row 0.
    choosePositions();
    const int row = int(m_positions.size());
    beginInsertRows({}, row, row + int(positions.size()) - 1);
    m_positions.append(positions);
    endInsertRows();
    emit countChanged();
}

void LazyListModel::insertPosition(int position)
{
    // A position already shown is ignored, so the choice holds no duplicates through this path.
    if (position < 0 || rowOf(position) >= 0)
        return;
    choosePositions();
    // With 2, 5, 9 chosen, position 7 goes in at row 2, before the 9, which keeps the order
    // rowOf() searches by.
    const int row = int(std::lower_bound(m_positions.cbegin(), m_positions.cend(), position) - m_positions.cbegin());
    beginInsertRows({}, row, row);
    m_positions.insert(row, position);
    endInsertRows();
    emit countChanged();
}

void LazyListModel::removePosition(int position)
{
    const int row = rowOf(position);
    if (row < 0)
        return;
    // The row found above stays right, since the conversion keeps row and position equal: removing
    // 1 from 0, 1, 2, 3 leaves 0, 2, 3.
    choosePositions();
    beginRemoveRows({}, row, row);
    m_positions.remove(row);
    endRemoveRows();
    emit countChanged();
}

void LazyListModel::positionChanged(int position, const QList<int>& roles)
{
    if (const int row = rowOf(position); row >= 0)
        emit dataChanged(index(row), index(row), roles);
}

void LazyListModel::rowsChangedFrom(int row, const QList<int>& roles)
{
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row), index(rowCount() - 1), roles);
}

int LazyListModel::positionAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return m_all ? row : m_positions.at(row);
}

int LazyListModel::rowOf(int position) const
{
    if (m_all)
        return position >= 0 && position < m_count ? position : -1;
    const auto found = std::lower_bound(m_positions.cbegin(), m_positions.cend(), position);
    // The search stops at the first position not below the one asked for, so equality is checked:
    // 7 among 2, 5, 9 stops at 9 and gives -1.
    return found != m_positions.cend() && *found == position ? int(found - m_positions.cbegin()) : -1;
}

int LazyListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children; a valid parent is itself a row of this flat list.
    if (parent.isValid())
        return 0;
    return m_all ? m_count : int(m_positions.size());
}

QVariant LazyListModel::data(const QModelIndex& index, int role) const
{
    const int position = index.isValid() ? positionAt(index.row()) : -1;
    // The owner's function is called only for a row that exists and a role that was declared.
    if (position < 0 || !m_roleNames.contains(role))
        return {};
    return m_value(position, index.row(), role);
}

QVariantMap LazyListModel::get(int row) const
{
    QVariantMap named;
    if (row < 0 || row >= rowCount())
        return named;
    for (auto role = m_roleNames.cbegin(); role != m_roleNames.cend(); ++role)
        named.insert(QString::fromUtf8(role.value()), data(index(row), role.key()));
    return named;
}

int LazyListModel::indexOfKey(const QVariant& key) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (data(index(row), m_keyRole) == key)
            return row;
    }
    return -1;
}

} // namespace orvik::ui

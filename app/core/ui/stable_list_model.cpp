#include "stable_list_model.h"

#include <QSet>

namespace orvik::ui {

StableListModel::StableListModel(QObject* parent) : QAbstractListModel(parent) {}

StableListModel::StableListModel(QStringList roles, QString keyRole, QObject* parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)), m_keyRole(std::move(keyRole))
{
}

void StableListModel::setRoles(QStringList roles, QString keyRole)
{
    beginResetModel();
    m_roles = std::move(roles);
    m_keyRole = std::move(keyRole);
    endResetModel();
}

int StableListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StableListModel::data(const QModelIndex& index, int role) const
{
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || column < 0 || column >= m_roles.size())
        return {};
    return m_rows.at(index.row()).value(m_roles.at(column));
}

QHash<int, QByteArray> StableListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles.at(i).toUtf8());
    return names;
}

QVariantMap StableListModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QVariantMap();
}

int StableListModel::indexOfKey(const QVariant& key) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (keyOf(m_rows.at(i)) == key)
            return i;
    }
    return -1;
}

void StableListModel::changeRange(int from, const QList<QVariantMap>& rows)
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
    const int oldCount = int(m_rows.size());
    QSet<QString> incoming;
    for (const QVariantMap& row : rows)
        incoming.insert(keyText(row));
    // Rows whose keys are gone leave first, a run at a time from the end.
    for (int last = int(m_rows.size()) - 1; last >= 0;) {
        if (incoming.contains(keyText(m_rows.at(last)))) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !incoming.contains(keyText(m_rows.at(first - 1))))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
    QSet<QString> present;
    for (const QVariantMap& row : std::as_const(m_rows))
        present.insert(keyText(row));
    // Then each place takes its row: kept where it is, moved from further down (so a
    // reordered row keeps its delegate), or inserted with the new rows that follow it.
    for (int at = 0; at < rows.size(); ++at) {
        const QVariant key = keyOf(rows.at(at));
        if (at < m_rows.size() && keyOf(m_rows.at(at)) == key) {
            changeRange(at, {rows.at(at)});
            continue;
        }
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
            beginMoveRows({}, from, from, {}, at);
            m_rows.move(from, at);
            endMoveRows();
            changeRange(at, {rows.at(at)});
            continue;
        }
        int end = at + 1;
        while (end < rows.size() && !present.contains(keyText(rows.at(end))))
            ++end;
        beginInsertRows({}, at, end - 1);
        for (int i = at; i < end; ++i)
            m_rows.insert(i, rows.at(i));
        endInsertRows();
        at = end - 1;
    }
    // Rows given twice under one key were placed once each above; what is left over
    // past the end cannot be anything the caller asked for.
    if (m_rows.size() > rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size()) - 1);
        m_rows.resize(rows.size());
        endRemoveRows();
    }
    if (oldCount != int(m_rows.size()))
        emit countChanged();
}

} // namespace orvik::ui

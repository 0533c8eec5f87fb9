#include "stable_list_model.h"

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
    const int newCount = int(rows.size());
    // The rows that keep their keys at the start and at the end stay; what lies
    // between is removed and inserted.
    int prefix = 0;
    while (prefix < oldCount && prefix < newCount && keyOf(m_rows.at(prefix)) == keyOf(rows.at(prefix)))
        ++prefix;
    int suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           keyOf(m_rows.at(oldCount - 1 - suffix)) == keyOf(rows.at(newCount - 1 - suffix)))
        ++suffix;

    changeRange(0, rows.mid(0, prefix));
    const int removeCount = oldCount - prefix - suffix;
    if (removeCount > 0) {
        beginRemoveRows({}, prefix, prefix + removeCount - 1);
        m_rows.remove(prefix, removeCount);
        endRemoveRows();
    }
    const int insertCount = newCount - prefix - suffix;
    if (insertCount > 0) {
        beginInsertRows({}, prefix, prefix + insertCount - 1);
        for (int i = 0; i < insertCount; ++i)
            m_rows.insert(prefix + i, rows.at(prefix + i));
        endInsertRows();
    }
    changeRange(newCount - suffix, rows.mid(newCount - suffix, suffix));
    if (oldCount != newCount)
        emit countChanged();
}

} // namespace orvik::ui

#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

// A list model whose rows keep their identity across updates. setRows() compares the
// new rows with the old by their stable key and tells the view only what changed: a
// page appended is an insertion at the end, a favourite that flips is a change of
// one row, a row that changes places is a move, so delegates (and their focus and
// press state) stay with their rows.
class StableListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    explicit StableListModel(QObject* parent = nullptr);
    StableListModel(QStringList roles, QString keyRole, QObject* parent = nullptr);

    void setRoles(QStringList roles, QString keyRole);
    void setRows(const QList<QVariantMap>& rows);
    const QList<QVariantMap>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE int indexOfKey(const QVariant& key) const;

signals:
    void countChanged();

private:
    QVariant keyOf(const QVariantMap& row) const { return row.value(m_keyRole); }
    QString keyText(const QVariantMap& row) const { return keyOf(row).toString(); }
    void changeRange(int from, const QList<QVariantMap>& rows);

    QStringList m_roles;
    QString m_keyRole;
    QList<QVariantMap> m_rows;
};

} // namespace orvik::ui

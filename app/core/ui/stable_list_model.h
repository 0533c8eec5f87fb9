#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

// A list model whose rows keep their identity across updates. setRows() compares the
// new rows with the old by their stable key and tells the view only what changed: a
// page appended is an insertion at the end, a favourite that flips is a change of
// one row, a row that changes places is a move, so delegates (and their focus and
// press state) stay with their rows.
//
// Each screen model names its lists' roles in an enum and gives the names QML reads
// once, so rows are filled by enum value and a misspelt role does not compile.
class StableListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    // One row: a value for each role, by role number.
    using Row = QHash<int, QVariant>;
    using RoleNames = QHash<int, QByteArray>;

    explicit StableListModel(QObject* parent = nullptr);
    StableListModel(RoleNames roles, int keyRole, QObject* parent = nullptr);
    // Roles given by name are numbered from Qt::UserRole in the order given; rows
    // then come as maps by those names (a list built without a screen model).
    StableListModel(const QStringList& roles, const QString& keyRole, QObject* parent = nullptr);

    void setRows(const QList<Row>& rows);
    void setRows(const QList<QVariantMap>& rows);
    const QList<Row>& rows() const { return m_rows; }
    QVariant value(int row, int role) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return m_roleNames; }
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE int indexOfKey(const QVariant& key) const;

signals:
    void countChanged();

private:
    QVariant keyOf(const Row& row) const { return row.value(m_keyRole); }
    QString keyText(const Row& row) const { return keyOf(row).toString(); }
    void changeRange(int from, const QList<Row>& rows);

    RoleNames m_roleNames;
    int m_keyRole = Qt::UserRole;
    QList<Row> m_rows;
};

} // namespace orvik::ui

#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvik::ui {

// A list model over records its owner holds, for lists too long to copy into rows:
// each row stands for a position in the owner's list (every position in order, or
// an ascending choice of them), and a role's value is asked of the owner only when
// the view reads it, so the model holds no more than that choice whatever the list's
// length. Nothing is compared: the owner says what it changed, a new choice is one
// reset, and a record that joins or leaves the choice is one insertion or removal.
class LazyListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen model")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    using RoleNames = QHash<int, QByteArray>;
    // The value of `role` for the record at `position`, shown in `row`.
    using RoleValue = std::function<QVariant(int position, int row, int role)>;

    // `keyRole` names each row for indexOfKey().
    LazyListModel(RoleNames roles, int keyRole, RoleValue value, QObject* parent = nullptr);

    // Every record of a list of `count`, in order.
    void showAll(int count);
    // The records at `positions`, which ascend.
    void showPositions(QList<int> positions);
    // Records at the end of a growing list join the rows after the last one: those of
    // the list grown to `count` while every record is shown, or the chosen
    // `positions`, which ascend past the last one shown.
    void appendAll(int count);
    void appendPositions(const QList<int>& positions);
    // The record at `position` joins the rows, in its place among them, or leaves them.
    void insertPosition(int position);
    void removePosition(int position);
    // The row of the record at `position`, if shown, reads differently in `roles`.
    void positionChanged(int position, const QList<int>& roles);
    // The rows from `row` to the last read differently in `roles`.
    void rowsChangedFrom(int row, const QList<int>& roles);

    // The position a row shows, or -1; the row showing a position, or -1.
    int positionAt(int row) const;
    int rowOf(int position) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return m_roleNames; }
    // A row's values by role name, and the row whose key role holds `key` (-1 when
    // none does): both read every role or row asked, for checks rather than views.
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE int indexOfKey(const QVariant& key) const;

signals:
    void countChanged();

private:
    void choosePositions();

    RoleNames m_roleNames;
    int m_keyRole;
    RoleValue m_value;
    // Every position below m_count, or the chosen ones.
    bool m_all = false;
    int m_count = 0;
    QList<int> m_positions;
};

} // namespace orvik::ui

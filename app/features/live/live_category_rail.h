#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace orvik::live {

// What the rail lists, handed from its owner to the rail as one value: the groups in
// display order and each group's count. Both are shared with the owner's state and
// never changed (a new list replaces them), so passing the value around copies two
// pointers, whatever the number of groups.
class CategoryGroups {
    Q_GADGET
public:
    QStringList names;
    // A group without an entry shows no count.
    QHash<QString, qint64> counts;

    // The same lists, not merely equal ones.
    bool sharesWith(const CategoryGroups& other) const
    {
        return names.isSharedWith(other.names) && counts.isSharedWith(other.counts);
    }
};

// The tiles of the category rail from what its owner gives: the entry for
// everything, the favourites and one per group, in that order. The rail holds no
// catalog state. A tile's roles are made when the view asks for them, so a rail of
// 100,000 groups costs what its visible tiles cost; a change of input tells the view
// which rows changed, and rows stay in place (the i-th group's tile is the (i+2)-th
// row), so a tile keeps its focus across a change.
class LiveCategoryRailModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvik::live::CategoryGroups groups READ groups WRITE setGroups NOTIFY inputsChanged)
    // Null or undefined for all.
    Q_PROPERTY(QVariant selectedGroup READ selectedGroup WRITE setSelectedGroup NOTIFY inputsChanged)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly WRITE setFavoritesOnly NOTIFY inputsChanged)
    // Negative for no count.
    Q_PROPERTY(int favoritesCount READ favoritesCount WRITE setFavoritesCount NOTIFY inputsChanged)
    Q_PROPERTY(QString keyPrefix READ keyPrefix WRITE setKeyPrefix NOTIFY inputsChanged)
    Q_PROPERTY(QString allLabel READ allLabel WRITE setAllLabel NOTIFY inputsChanged)
    // The number of groups, for the heading.
    Q_PROPERTY(int groupCount READ groupCount NOTIFY inputsChanged)
public:
    // What a tile shows: every channel, the favourites or one group.
    enum Filter { AllFilter, FavoritesFilter, GroupFilter };
    Q_ENUM(Filter)
    // FilterRole is read as "role" in QML; CountRole is -1 for no count.
    enum Roles {
        KeyRole = Qt::UserRole,
        LabelRole,
        IconRole,
        SelectedRole,
        AutofocusRole,
        CountRole,
        FilterRole,
        GroupRole,
    };

    explicit LiveCategoryRailModel(QObject* parent = nullptr);

    const CategoryGroups& groups() const { return m_groups; }
    QVariant selectedGroup() const { return m_selectedGroup; }
    bool favoritesOnly() const { return m_favoritesOnly; }
    int favoritesCount() const { return m_favoritesCount; }
    QString keyPrefix() const { return m_keyPrefix; }
    QString allLabel() const { return m_allLabel; }
    int groupCount() const { return int(m_groups.names.size()); }

    void setGroups(const CategoryGroups& groups);
    void setSelectedGroup(const QVariant& group);
    void setFavoritesOnly(bool on);
    void setFavoritesCount(int count);
    void setKeyPrefix(const QString& prefix);
    void setAllLabel(const QString& label);
    // The first selected tile's row, -1 when none is selected.
    Q_INVOKABLE int selectedIndex() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void inputsChanged();

private:
    static constexpr int kGroupsFrom = 2; // after the entries for everything and the favourites

    bool hasSelection() const { return m_selectedGroup.isValid() && !m_selectedGroup.isNull(); }
    bool isSelected(int row) const;
    // Tells the view that the highlight of the tiles of `group` (and of the two first
    // tiles) may have changed.
    void selectionChanged(const std::optional<QString>& group);
    void rowsChanged(int first, int last, const QList<int>& roles = {});

    CategoryGroups m_groups;
    QVariant m_selectedGroup;
    bool m_favoritesOnly = false;
    int m_favoritesCount = -1;
    QString m_keyPrefix;
    QString m_allLabel;
};

} // namespace orvik::live

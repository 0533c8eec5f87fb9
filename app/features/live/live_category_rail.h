#pragma once

#include "core/ui/stable_list_model.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvik::live {

// The tiles of the category rail from what its owner gives: the entry for
// everything, the favourites and one per group, in that order. The rail holds no
// catalog state; the rows are stable so a tile keeps its focus across a rebuild.
class LiveCategoryRailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList groups MEMBER m_groups WRITE setGroups NOTIFY inputsChanged)
    // Null or undefined for all.
    Q_PROPERTY(QVariant selectedGroup MEMBER m_selectedGroup WRITE setSelectedGroup NOTIFY inputsChanged)
    Q_PROPERTY(bool favoritesOnly MEMBER m_favoritesOnly WRITE setFavoritesOnly NOTIFY inputsChanged)
    // Negative for no count.
    Q_PROPERTY(int favoritesCount MEMBER m_favoritesCount WRITE setFavoritesCount NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap groupCounts MEMBER m_groupCounts WRITE setGroupCounts NOTIFY inputsChanged)
    Q_PROPERTY(QString keyPrefix MEMBER m_keyPrefix WRITE setKeyPrefix NOTIFY inputsChanged)
    Q_PROPERTY(QString allLabel MEMBER m_allLabel WRITE setAllLabel NOTIFY inputsChanged)
    Q_PROPERTY(orvik::ui::StableListModel* tiles READ tiles CONSTANT)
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

    void setGroups(const QStringList& groups);
    void setSelectedGroup(const QVariant& group);
    void setFavoritesOnly(bool on);
    void setFavoritesCount(int count);
    void setGroupCounts(const QVariantMap& counts);
    void setKeyPrefix(const QString& prefix);
    void setAllLabel(const QString& label);
    ui::StableListModel* tiles() { return &m_tiles; }
    // The first selected tile's row, -1 when none is selected.
    Q_INVOKABLE int selectedIndex() const;

    static QList<ui::StableListModel::Row> rowsFor(const QStringList& groups, const QVariant& selectedGroup, bool favoritesOnly,
                                                   int favoritesCount, const QVariantMap& groupCounts,
                                                   const QString& prefix, const QString& allLabel);

signals:
    void inputsChanged();

private:
    void rebuild();

    QStringList m_groups;
    QVariant m_selectedGroup;
    bool m_favoritesOnly = false;
    int m_favoritesCount = -1;
    QVariantMap m_groupCounts;
    QString m_keyPrefix;
    QString m_allLabel;
    ui::StableListModel m_tiles;
};

} // namespace orvik::live

#include "live_category_rail.h"

#include "features/home/library_rules.h"

namespace orvik::live {

LiveCategoryRailModel::LiveCategoryRailModel(QObject* parent)
    : QObject(parent),
      m_tiles({{KeyRole, "key"},
               {LabelRole, "label"},
               {IconRole, "icon"},
               {SelectedRole, "selected"},
               {AutofocusRole, "autofocus"},
               {CountRole, "count"},
               {FilterRole, "role"},
               {GroupRole, "group"}},
              KeyRole)
{
}

#define ORVIK_RAIL_SETTER(name, member, type)                                                                         \
    void LiveCategoryRailModel::name(type value)                                                                          \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        rebuild();                                                                                                     \
        emit inputsChanged();                                                                                          \
    }
ORVIK_RAIL_SETTER(setGroups, m_groups, const QStringList&)
ORVIK_RAIL_SETTER(setSelectedGroup, m_selectedGroup, const QVariant&)
ORVIK_RAIL_SETTER(setFavoritesOnly, m_favoritesOnly, bool)
ORVIK_RAIL_SETTER(setFavoritesCount, m_favoritesCount, int)
ORVIK_RAIL_SETTER(setGroupCounts, m_groupCounts, const QVariantMap&)
ORVIK_RAIL_SETTER(setKeyPrefix, m_keyPrefix, const QString&)
ORVIK_RAIL_SETTER(setAllLabel, m_allLabel, const QString&)
#undef ORVIK_RAIL_SETTER

void LiveCategoryRailModel::rebuild()
{
    m_tiles.setRows(rowsFor(m_groups, m_selectedGroup, m_favoritesOnly, m_favoritesCount, m_groupCounts, m_keyPrefix,
                            m_allLabel));
}

QList<ui::StableListModel::Row> LiveCategoryRailModel::rowsFor(const QStringList& groups, const QVariant& selectedGroup,
                                                               bool favoritesOnly, int favoritesCount,
                                                               const QVariantMap& groupCounts, const QString& prefix,
                                                               const QString& allLabel)
{
    const bool hasSelection = selectedGroup.isValid() && !selectedGroup.isNull();
    const QString selected = hasSelection ? selectedGroup.toString() : QString();
    QList<ui::StableListModel::Row> rows;
    const bool allSelected = !favoritesOnly && !hasSelection;
    rows.append({{KeyRole, prefix + QStringLiteral("-filter-all")},
                 {LabelRole, allLabel},
                 {IconRole, QStringLiteral("grid")},
                 {SelectedRole, allSelected},
                 {AutofocusRole, allSelected},
                 {CountRole, -1},
                 {FilterRole, AllFilter},
                 {GroupRole, QString()}});
    rows.append({{KeyRole, prefix + QStringLiteral("-filter-favorites")},
                 {LabelRole,
                  library::railFavoritesLabel(favoritesCount < 0 ? std::nullopt : std::optional<qint64>(favoritesCount))},
                 {IconRole, favoritesOnly ? QStringLiteral("heart") : QStringLiteral("heartOutline")},
                 {SelectedRole, favoritesOnly},
                 {AutofocusRole, favoritesOnly},
                 {CountRole, -1},
                 {FilterRole, FavoritesFilter},
                 {GroupRole, QString()}});
    for (int i = 0; i < groups.size(); ++i) {
        const QString& name = groups.at(i);
        const bool on = !favoritesOnly && hasSelection && selected == name;
        const auto count = groupCounts.find(name);
        rows.append({{KeyRole, prefix + QStringLiteral("-filter-group-") + QString::number(i)},
                     {LabelRole, name},
                     {IconRole, QStringLiteral("series")},
                     {SelectedRole, on},
                     {AutofocusRole, on},
                     {CountRole, count == groupCounts.end() ? -1 : count->toInt()},
                     {FilterRole, GroupFilter},
                     {GroupRole, name}});
    }
    return rows;
}

int LiveCategoryRailModel::selectedIndex() const
{
    for (int i = 0; i < m_tiles.rowCount(); ++i) {
        if (m_tiles.value(i, SelectedRole).toBool())
            return i;
    }
    return -1;
}

} // namespace orvik::live

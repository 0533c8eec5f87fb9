#include "live_category_rail.h"

#include "features/home/library_rules.h"

namespace orvik::live {

LiveCategoryRailModel::LiveCategoryRailModel(QObject* parent)
    : QObject(parent),
      m_tiles({QStringLiteral("key"), QStringLiteral("label"), QStringLiteral("icon"), QStringLiteral("selected"),
               QStringLiteral("autofocus"), QStringLiteral("count"), QStringLiteral("role"), QStringLiteral("group")},
              QStringLiteral("key"))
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

QList<QVariantMap> LiveCategoryRailModel::rowsFor(const QStringList& groups, const QVariant& selectedGroup,
                                              bool favoritesOnly, int favoritesCount, const QVariantMap& groupCounts,
                                              const QString& prefix, const QString& allLabel)
{
    const bool hasSelection = selectedGroup.isValid() && !selectedGroup.isNull();
    const QString selected = hasSelection ? selectedGroup.toString() : QString();
    QList<QVariantMap> rows;
    const bool allSelected = !favoritesOnly && !hasSelection;
    rows.append({{QStringLiteral("key"), prefix + QStringLiteral("-filter-all")},
                 {QStringLiteral("label"), allLabel},
                 {QStringLiteral("icon"), QStringLiteral("grid")},
                 {QStringLiteral("selected"), allSelected},
                 {QStringLiteral("autofocus"), allSelected},
                 {QStringLiteral("count"), -1},
                 {QStringLiteral("role"), QStringLiteral("all")},
                 {QStringLiteral("group"), QString()}});
    rows.append({{QStringLiteral("key"), prefix + QStringLiteral("-filter-favorites")},
                 {QStringLiteral("label"),
                  library::railFavoritesLabel(favoritesCount < 0 ? std::nullopt : std::optional<qint64>(favoritesCount))},
                 {QStringLiteral("icon"), favoritesOnly ? QStringLiteral("heart") : QStringLiteral("heartOutline")},
                 {QStringLiteral("selected"), favoritesOnly},
                 {QStringLiteral("autofocus"), favoritesOnly},
                 {QStringLiteral("count"), -1},
                 {QStringLiteral("role"), QStringLiteral("favorites")},
                 {QStringLiteral("group"), QString()}});
    for (int i = 0; i < groups.size(); ++i) {
        const QString& name = groups.at(i);
        const bool on = !favoritesOnly && hasSelection && selected == name;
        const auto count = groupCounts.find(name);
        rows.append({{QStringLiteral("key"), prefix + QStringLiteral("-filter-group-") + QString::number(i)},
                     {QStringLiteral("label"), name},
                     {QStringLiteral("icon"), QStringLiteral("series")},
                     {QStringLiteral("selected"), on},
                     {QStringLiteral("autofocus"), on},
                     {QStringLiteral("count"), count == groupCounts.end() ? -1 : count->toInt()},
                     {QStringLiteral("role"), QStringLiteral("group")},
                     {QStringLiteral("group"), name}});
    }
    return rows;
}

int LiveCategoryRailModel::selectedIndex() const
{
    const auto& rows = m_tiles.rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).value(QStringLiteral("selected")).toBool())
            return i;
    }
    return -1;
}

} // namespace orvik::live

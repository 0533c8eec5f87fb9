/*
 * Turns sort modes and preferences into their names, and a preference's name back into its case.
 * Reading compares against the writing function's own output, so each spelling is kept in one
 * place only.
 */
#include "data/models/catalog_sort.h"

namespace orvik {

QString catalogSortModeName(CatalogSortMode mode)
{
    switch (mode) {
    case CatalogSortMode::alphabeticalAscending: return QStringLiteral("alphabeticalAscending");
    case CatalogSortMode::alphabeticalDescending: return QStringLiteral("alphabeticalDescending");
    case CatalogSortMode::playlistOrder: return QStringLiteral("playlistOrder");
    case CatalogSortMode::recentMoviesThenAlphabetical: return QStringLiteral("recentMoviesThenAlphabetical");
    case CatalogSortMode::newestFirst: return QStringLiteral("newestFirst");
    }
    // Reached only by a value outside the enum. Leaving out a default lets the compiler warn when
    // a new case has no name.
    return {};
}

QString catalogSortPreferenceName(CatalogSortPreference preference)
{
    // These names are stored, so changing one makes choices saved under the old text unreadable.
    switch (preference) {
    case CatalogSortPreference::automatic: return QStringLiteral("automatic");
    case CatalogSortPreference::alphabeticalAscending: return QStringLiteral("alphabeticalAscending");
    case CatalogSortPreference::alphabeticalDescending: return QStringLiteral("alphabeticalDescending");
    case CatalogSortPreference::playlistOrder: return QStringLiteral("playlistOrder");
    case CatalogSortPreference::newestFirst: return QStringLiteral("newestFirst");
    }
    return {};
}

std::optional<CatalogSortPreference> catalogSortPreferenceFromName(QStringView name)
{
    // A new preference must be added to this list too, or its stored name reads back as nothing.
    // The comparison is exact: "automatic" is found, "Automatic" is not.
    for (auto preference : {CatalogSortPreference::automatic, CatalogSortPreference::alphabeticalAscending,
                            CatalogSortPreference::alphabeticalDescending, CatalogSortPreference::playlistOrder,
                            CatalogSortPreference::newestFirst}) {
        if (catalogSortPreferenceName(preference) == name)
            return preference;
    }
    return std::nullopt;
}

} // namespace orvik

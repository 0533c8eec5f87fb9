#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace orvik {

// The order a catalog query uses (never stored).
enum class CatalogSortMode {
    alphabeticalAscending,
    alphabeticalDescending,
    playlistOrder,
    recentMoviesThenAlphabetical,
    newestFirst,
};

// The user's choice per section, stored by case name.
enum class CatalogSortPreference {
    automatic,
    alphabeticalAscending,
    alphabeticalDescending,
    playlistOrder,
    newestFirst,
};

QString catalogSortModeName(CatalogSortMode mode);
QString catalogSortPreferenceName(CatalogSortPreference preference);
// The case whose name equals the text exactly, else none.
std::optional<CatalogSortPreference> catalogSortPreferenceFromName(QStringView name);

} // namespace orvik

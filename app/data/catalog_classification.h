#pragma once

#include <QStringView>

namespace orvik {

// A playlist group named like "Filmes e Séries 24h" holds live channels that show
// films and series, not on-demand titles.
bool isLiveMoviesAndSeriesGroup(QStringView groupName);

} // namespace orvik

/*
 * Decides whether an imported row stays a favourite, by its exact stable key or its lower-cased
 * series key.
 */
#include "data/models/playlist_import_session.h"

#include "core/base/text.h"

namespace orvik {

bool PlaylistImportSession::isFavorite(const QString& stableKey, const QString& seriesKey) const
{
    if (favoriteStableKeys.contains(stableKey))
        return true;
    return !favoriteSeriesKeys.isEmpty() && favoriteSeriesKeys.contains(text::lower(seriesKey));
}

} // namespace orvik

#pragma once

#include "core/base/value.h"
#include "data/models/channel_item.h"
#include "data/models/playlist_import_session.h"

#include <QList>
#include <QString>

namespace orvik {

class SqlConnection;

// How catalog items become rows of the channels table and back.
namespace catalogRows {

// "SELECT <the columns items are read from> FROM channels".
const QString& selectItems();

// The values of one imported item's row, in the order of the insert: its series key
// is the resolved title (episodes) or "" (others), and its favourite flag comes from
// the favourites carried over from the source it replaces, never from the item.
ValueList importRow(const ChannelItem& item, const PlaylistImportSession& favorites,
                    const std::optional<QString>& sourceIdOverride);
// Writes rows built by importRow; a second row with the same stable key in the same
// source replaces the first.
void insertRows(SqlConnection& connection, const QList<ValueList>& rows);

QList<ChannelItem> itemsFrom(const QList<ValueMap>& rows);

// The favourites of a stored source, as a staged import carries them over.
PlaylistImportSession favoritesOf(SqlConnection& connection, const QString& sourceId);

} // namespace catalogRows

} // namespace orvik

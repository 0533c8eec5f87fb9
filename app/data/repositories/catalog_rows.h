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

// Writes the rows of imported items. Each row's series key is the resolved title
// (episodes) or "" (others), and its favourite flag comes from the favourites carried
// over from the source it replaces, never from the item. A second item with the same
// stable key in the same source replaces the first (and takes a new id).
void insertImportRows(SqlConnection& connection, const QList<ChannelItem>& items,
                      const PlaylistImportSession& favorites, const std::optional<QString>& sourceIdOverride,
                      qsizetype from = 0, qsizetype count = -1);

QList<ChannelItem> itemsFrom(const QList<ValueMap>& rows);

// The favourites of a stored source, as a staged import carries them over.
PlaylistImportSession favoritesOf(SqlConnection& connection, const QString& sourceId);

} // namespace catalogRows

} // namespace orvik

#pragma once

#include "core/base/value.h"
#include "data/models/channel_item.h"
#include "data/models/playlist_import_session.h"

#include <QList>
#include <QString>

namespace orvik {

class SqlConnection;
class SqlStatement;

// How catalog items become rows of the channels table and back.
namespace catalogRows {

// "SELECT <the columns items are read from> FROM channels", with the name's sort key,
// which an ORDER BY over several sources' arms names among the result columns.
const QString& selectItems();

// The columns an imported row writes, in the order importRow binds them.
const QString& importColumns();
// Binds an imported item's row to ?1 ... ?21 in the order of importColumns: its
// series key is the resolved title (episodes) or "" (others), its favourite flag
// comes from the favourites carried over from the source it replaces, never from the
// item, and the sort keys are those of its name and series key.
void bindImportRow(SqlStatement& statement, const ChannelItem& item, const PlaylistImportSession& favorites,
                   const QString& sourceId);

// Writes the rows of imported items (see bindImportRow). A second item with the same
// stable key in the same source replaces the first (and takes a new id).
void insertImportRows(SqlConnection& connection, const QList<ChannelItem>& items,
                      const PlaylistImportSession& favorites, const std::optional<QString>& sourceIdOverride,
                      qsizetype from = 0, qsizetype count = -1);

// The items a query of selectItems() gives, each read straight from its row: a page
// of 5,000 rows made into maps first took several times the query's own time.
QList<ChannelItem> queryItems(SqlConnection& connection, const QString& sql, const ValueList& values);

// The favourites of a stored source, as a staged import carries them over.
PlaylistImportSession favoritesOf(SqlConnection& connection, const QString& sourceId);

} // namespace catalogRows

} // namespace orvik

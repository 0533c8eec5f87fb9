#pragma once

#include "core/base/value.h"
#include "data/models/channel_item.h"
#include "data/models/series_collection.h"
#include "services/xtream/xtream_credentials.h"

#include <QList>
#include <QString>
#include <optional>

// Turning the panel's rows into catalog records. Rows come as arrays, as objects
// keyed by id or wrapped in "data"/"streams"; every field may be missing or of
// another type than expected.
namespace orvik::xtream {

// The object rows of an answer: an array's objects, or the rows an object holds.
QList<ValueMap> rowsFromValue(const Value& answer);
QList<ValueMap> rowsFromMap(const ValueMap& object);

// The count a category row reports under any of the names panels use; 0 when none.
qint64 categoryItemCount(const ValueMap& row);
// The (id, name) of the first category row named exactly `name`.
std::optional<std::pair<QString, QString>> findCategory(const QList<ValueMap>& rows, const QString& name);
// Whether a stream row of the all-streams list belongs to the category.
bool belongsToCategory(const ValueMap& row, const QString& categoryId, const QString& categoryName);

// A live or movie stream row as an item; none without a stream id.
std::optional<ChannelItem> streamItem(const ValueMap& row, const QString& sourceKey, ContentKind kind,
                                      const QString& categoryName, const XtreamDirectCredentials& credentials);
// A row of get_series as a folder; none without a series id.
std::optional<SeriesCollection> seriesFolder(const ValueMap& row, const QString& sourceKey,
                                             const QString& categoryName, const XtreamDirectCredentials& credentials);
// The episodes of a get_series_info answer, by season then episode number.
QList<ChannelItem> episodesFromSeriesInfo(const Value& answer, const QString& sourceKey, const QString& seriesKey,
                                          const XtreamDirectCredentials& credentials);

// Search by name and order by the caller's sort word ("alpha_asc", "alpha_desc",
// "recent", "playlist"; anything else reads as "alpha_asc").
QList<ChannelItem> filterAndSortItems(QList<ChannelItem> items, const QString& search, const QString& sort);
QList<SeriesCollection> filterAndSortSeries(QList<SeriesCollection> series, const QString& search,
                                            const QString& sort);

// A row of a category as its search and order read it, before its item is made.
struct RowKey {
    QString name;
    qint64 year = 0; // read by "recent" only
    qint32 row = 0;
};
// The rows in the order filterAndSortItems gives their items, and filterAndSortSeries
// their folders; a row the search leaves out is dropped.
QList<qint32> orderItemRows(QList<RowKey> keys, const QString& search, const QString& sort);
QList<qint32> orderSeriesRows(QList<RowKey> keys, const QString& search, const QString& sort);

} // namespace orvik::xtream

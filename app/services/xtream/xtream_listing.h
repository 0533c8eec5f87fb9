#pragma once

#include "core/base/url.h"
#include "data/models/channel_item.h"
#include "data/models/series_collection.h"
#include "services/api/remote_catalog.h"
#include "services/xtream/xtream_answer_rows.h"
#include "services/xtream/xtream_credentials.h"
#include "services/xtream/xtream_identifiers.h"

#include <QList>
#include <algorithm>
#include <type_traits>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace orvik::xtream {

// One category as the panel lists it: which rows of a compact answer make an entry
// (a live channel, a movie or a series folder), in the panel's order. Entries become
// items only for the page shown, so a category of 200,000 channels costs its answer
// and four bytes a row instead of 200,000 items kept for the whole run.
struct XtreamListing {
    std::shared_ptr<const XtreamAnswerRows> rows;
    QList<qint32> entries; // row positions

    qsizetype size() const { return entries.size(); }
    bool isEmpty() const { return entries.isEmpty(); }
};

// The stream rows of a live or movie answer that have a stream id; with `categoryId`
// the answer is the account-wide list and only the category's rows count.
struct StreamListing {
    XtreamListing listing;
    // Live rows: playback key and the address the row offers (none: one remembered
    // before is forgotten). Rows offering none are listed only with `forgetAbsent`.
    QList<std::pair<QString, std::optional<Url>>> directSources;
};
StreamListing listStreams(std::shared_ptr<const XtreamAnswerRows> rows, const std::optional<QString>& categoryId,
                          const QString& categoryName, const QString& sourceKey, ContentKind kind,
                          const XtreamDirectCredentials& credentials, bool forgetAbsent);
// The rows of a get_series answer that have a series id.
XtreamListing listSeries(std::shared_ptr<const XtreamAnswerRows> rows);

// The listing's row positions in the order of the search and the sort word, as
// filterAndSortItems (or filterAndSortSeries) would order their entries.
QList<qint32> orderedStreamRows(const XtreamListing& listing, const QString& search, const QString& sort);
QList<qint32> orderedSeriesRows(const XtreamListing& listing, const QString& search, const QString& sort);

// A page over a listing's rows in `ordered`: the first `limit` of them count, and the
// page holds those from `from` on. `make(row)` turns a row into its entry (an item or
// a series folder) and is called for the page's rows only.
template <typename Page, typename Make>
Page listingPage(const QList<qint32>& ordered, qint64 limit, qint64 from, Make make)
{
    const qint64 total = ordered.size();
    const qint64 count = std::clamp<qint64>(limit, 0, total);
    Page page;
    page.total = total;
    page.hasMore = count < total;
    if (page.hasMore)
        page.nextCursor = pageCursor(count);
    for (qint64 i = std::clamp<qint64>(from, 0, count); i < count; ++i) {
        if (auto entry = make(ordered[i])) {
            if constexpr (std::is_same_v<Page, RemoteCatalogPage>)
                page.items.append(std::move(*entry));
            else
                page.series.append(std::move(*entry));
        }
    }
    return page;
}

} // namespace orvik::xtream

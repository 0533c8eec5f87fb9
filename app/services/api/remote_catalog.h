#pragma once

#include "data/models/channel_item.h"
#include "data/models/series_collection.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvik {

// One page of a catalog that lives on a remote server (an Xtream panel).
struct RemoteCatalogPage {
    QList<ChannelItem> items;          // the server's or the merge's order
    std::optional<QString> nextCursor; // absent on the last page
    bool hasMore = false;
    qint64 total = 0; // entries the whole query matches, over all pages

    friend bool operator==(const RemoteCatalogPage&, const RemoteCatalogPage&) = default;
};

struct RemoteSeriesPage {
    QList<SeriesCollection> series;
    std::optional<QString> nextCursor;
    bool hasMore = false;
    qint64 total = 0;

    friend bool operator==(const RemoteSeriesPage&, const RemoteSeriesPage&) = default;
};

struct RemoteCatalogCategory {
    ContentKind kind = ContentKind::live;
    QString name;          // shown, and the value that filters item queries
    qint64 itemCount = 0;  // as the server reports it; 0 when it reports none

    friend bool operator==(const RemoteCatalogCategory&, const RemoteCatalogCategory&) = default;
};

} // namespace orvik

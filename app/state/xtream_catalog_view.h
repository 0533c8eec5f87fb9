#pragma once

#include "data/catalog_ordering.h"
#include "data/models/catalog_sort.h"
#include "data/models/channel_item.h"
#include "services/api/remote_catalog.h"
#include "services/xtream/xtream_credentials.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace orvik {

class AppCore;

// The library's branch for Xtream accounts: pages read from the panels on demand,
// several accounts merged into one ordered list with a cursor of its own ("mix:"
// and the offset), and the category sizes remembered, since panels rarely send them.
class XtreamCatalogView {
public:
    explicit XtreamCatalogView(AppCore& core) : m_core(core) {}

    // Steps of a library reload and of a page load in an Xtream view; they stop
    // touching state once `generation` is overtaken or the controller is disposed.
    QCoro::Task<> reload(int generation, bool preserveGroups);
    QCoro::Task<> loadNextPage(int generation);
    // An empty view that has asked its panels nothing yet; the next reload reads them.
    void leaveUnread();

    // The accounts the view shows, in the order they were added.
    QList<std::pair<QString, XtreamDirectCredentials>> activeAccounts() const;
    static QString sortWord(CatalogSortMode mode);

    QCoro::Task<QList<RemoteCatalogCategory>> mergedCategories(ContentKind kind);
    QCoro::Task<RemoteCatalogPage> mixedItems(std::optional<QString> category, ContentKind kind, QString search,
                                              QString sortWord, std::optional<QString> cursor);
    QCoro::Task<RemoteSeriesPage> mixedSeries(std::optional<QString> category, QString search, QString sortWord,
                                              std::optional<QString> cursor);

    // The rail's groups from a category list, in their order, with sizes the panel left
    // out taken from what was remembered and those it sent remembered.
    QCoro::Task<OrderedGroups> categoryGroups(QList<RemoteCatalogCategory> categories, ContentKind kind);

private:
    // What a category's name follows in its remembered size's key.
    QString memoPrefix(ContentKind kind) const;
    // After a page of the selected category: its total is remembered and, when larger
    // than the count shown, shown instead.
    QCoro::Task<> rememberCategorySize(qint64 total, int generation);

    AppCore& m_core;
};

} // namespace orvik

#pragma once

#include "data/models/channel_item.h"
#include "data/models/series_collection.h"
#include "data/models/track_records.h"
#include "services/api/remote_catalog.h"
#include "services/network/http_client.h"
#include "services/xtream/xtream_credentials.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

namespace orvik {

struct DirectXtreamCatalogOptions {
    // Panels that hang must not hold the library: every API request, body included,
    // gets this long; the export fallback uses it per response head and per wait
    // between body chunks.
    std::chrono::milliseconds requestLimit{25000};
    // Account-wide stream lists of large panels run to tens of megabytes; beyond this
    // an answer is treated as a failed request rather than held in memory.
    qint64 maxAnswerBytes = 256LL * 1024 * 1024;
};

// The client of an Xtream Codes panel's API, asked on demand while the library is
// browsed: an Xtream catalog is never copied into the database. Items it hands out
// carry the private "orvik-xtream" address; the account's real stream addresses are
// built only by `playbackUris`. Answers are kept in small insertion-ordered caches
// for the whole run.
//
// Operations keep the catalog's state alive while they wait, so destroying the
// catalog while a request runs is safe.
class DirectXtreamCatalog {
public:
    // Without a client, a plain one with the system's trusted roots and no
    // connection limit is made.
    explicit DirectXtreamCatalog(DirectXtreamCatalogOptions options = {}, std::unique_ptr<HttpClient> client = {});
    ~DirectXtreamCatalog();
    DirectXtreamCatalog(const DirectXtreamCatalog&) = delete;
    DirectXtreamCatalog& operator=(const DirectXtreamCatalog&) = delete;

    // Completes when the panel accepts the login; throws ApiException otherwise.
    QCoro::Task<void> validateCredentials(XtreamDirectCredentials credentials);

    QCoro::Task<QList<RemoteCatalogCategory>> categories(QString sourceKey, XtreamDirectCredentials credentials,
                                                         ContentKind kind);
    // The first `limit` live channels or movies of the category the panel calls
    // `category`. `sort` is "alpha_asc", "alpha_desc", "recent", "playlist" or none.
    // The page holds those from `from` on: the ones before it are counted, not made.
    QCoro::Task<RemoteCatalogPage> items(QString sourceKey, XtreamDirectCredentials credentials,
                                         std::optional<QString> category, ContentKind kind, qint64 limit,
                                         QString search, std::optional<QString> sort, qint64 from = 0);
    QCoro::Task<RemoteSeriesPage> series(QString sourceKey, XtreamDirectCredentials credentials,
                                         std::optional<QString> category, qint64 limit, QString search,
                                         std::optional<QString> sort, qint64 from = 0);
    QCoro::Task<QList<ChannelItem>> episodes(QString sourceKey, XtreamDirectCredentials credentials,
                                             QString seriesKey);

    // The real stream addresses of an item's private address, best first. They
    // carry the account: hand them to the player or the downloader only, never
    // store, log or show them. Throws FormatError.
    QStringList playbackUris(const QString& privateAddress,
                             const QHash<QString, XtreamDirectCredentials>& credentialsBySourceKey) const;

    QCoro::Task<QList<ExternalSubtitleSource>> externalSubtitleSources(QString sourceKey,
                                                                       XtreamDirectCredentials credentials,
                                                                       ChannelItem item);
    QCoro::Task<std::optional<MediaTrackCapabilities>> mediaTrackCapabilities(QString sourceKey,
                                                                              XtreamDirectCredentials credentials,
                                                                              ChannelItem item);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace orvik

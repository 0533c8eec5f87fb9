#include "services/xtream/direct_xtream_catalog.h"

#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/base/on_worker.h"
#include "core/base/text.h"
#include "core/base/url.h"
#include "services/api/api_exception.h"
#include "services/ingestion/playlist_downloader.h"
#include "services/network/http_client.h"
#include "services/xtream/insertion_ordered_cache.h"
#include "services/xtream/xtream_answer_rows.h"
#include "services/xtream/xtream_identifiers.h"
#include "services/xtream/xtream_m3u_export.h"
#include "services/xtream/xtream_metadata.h"
#include "services/xtream/xtream_rows.h"
#include "services/xtream/xtream_values.h"

#include <QCoroThread>
#include <QThread>

namespace orvik {


namespace {

constexpr qsizetype kCacheEntries = 12;
// Panels nest a few levels; anything deeper is not an API answer.
constexpr int kMaxJsonDepth = 64;
constexpr int kMaxExportRequests = 7;
// A redirect's or a refusal's body is read only to keep the connection usable.
constexpr qint64 kDiscardBytes = 1024 * 1024;

const QByteArray kApiUserAgent = QByteArrayLiteral("Orvik Player (Xtream Direct)");
// A whole account's list runs to tens of megabytes and 100000 rows: decoding it,
// turning its rows into items and sorting them would hold the screens for a second
// or more, so answers and row lists from these sizes on are handled on a worker.
constexpr qsizetype kDecodeOnWorkerFrom = 256 * 1024;
constexpr qsizetype kRowsOnWorkerFrom = 2000;

// The catalog's work on a worker: `work` gets only values, so it shares nothing with
// the UI thread.
template <typename T, typename Work>
QCoro::Task<T> onWorker(Work work)
{
    return orvik::onWorker<T>(QStringLiteral("orvik-xtream-worker"), std::move(work));
}

// Destroys a decoded answer or a long list of items on a worker: freeing the tree of
// a 30 MB answer takes a quarter of a second.
template <typename T>
void dropOnWorker(T value)
{
    auto doomed = std::make_shared<T>(std::move(value));
    QThread* worker = QThread::create([doomed]() mutable { doomed.reset(); });
    doomed.reset();
    worker->setObjectName(QStringLiteral("orvik-xtream-drop"));
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// The items of stream rows, and for live rows the direct address each offers.
struct ConvertedRows {
    QList<ChannelItem> items;
    QList<std::pair<QString, std::optional<Url>>> directSources; // playback key, address
};

// Rows are turned into items one at a time, so that no more than one row is held
// as values beside the answer; `keep` picks the rows of the category when the
// account-wide list is read.
template <typename Keep>
ConvertedRows convertStreamRows(const xtream::XtreamAnswerRows& rows, Keep keep, const QString& sourceKey,
                                ContentKind kind, const QString& categoryName,
                                const XtreamDirectCredentials& credentials)
{
    const bool live = kind == ContentKind::live;
    const QString kindWord = contentKindLabel(kind);
    ConvertedRows converted;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ValueMap row = rows.row(i);
        if (!keep(row))
            continue;
        auto item = xtream::streamItem(row, sourceKey, kind, categoryName, credentials);
        if (!item)
            continue;
        if (live) {
            converted.directSources.append({xtream::playbackKey(sourceKey, kindWord, *xtream::streamId(row)),
                                            xtream::directPlaybackSource(row.value(u"direct_source"), credentials)});
        }
        converted.items.append(std::move(*item));
    }
    return converted;
}

// The items of a list of rows, on a worker for a long one. With `categoryId` the list
// is the account-wide one and only the category's rows count.
QCoro::Task<ConvertedRows> convertRows(std::shared_ptr<const xtream::XtreamAnswerRows> rows,
                                       std::optional<QString> categoryId, QString sourceKey, ContentKind kind,
                                       QString categoryName, XtreamDirectCredentials credentials)
{
    auto work = [rows, categoryId, sourceKey, kind, categoryName, credentials] {
        const auto keep = [&](const ValueMap& row) {
            return !categoryId || xtream::belongsToCategory(row, *categoryId, categoryName);
        };
        return convertStreamRows(*rows, keep, sourceKey, kind, categoryName, credentials);
    };
    if (rows->size() < kRowsOnWorkerFrom)
        co_return work();
    auto converting = onWorker<ConvertedRows>(std::move(work));
    ConvertedRows converted = co_await converting;
    co_return converted;
}

struct KindActions {
    QString categories;
    QString streams;
};

KindActions actionsFor(ContentKind kind)
{
    switch (kind) {
    case ContentKind::live: return {QStringLiteral("get_live_categories"), QStringLiteral("get_live_streams")};
    case ContentKind::movies: return {QStringLiteral("get_vod_categories"), QStringLiteral("get_vod_streams")};
    case ContentKind::series: return {QStringLiteral("get_series_categories"), QStringLiteral("get_series")};
    }
    return {};
}

QString streamPathWord(QStringView kindWord)
{
    return kindWord == u"movies" ? QStringLiteral("movie") : kindWord.toString();
}

template <typename Page, typename T>
Page pageOf(QList<T> entries, qint64 limit)
{
    const qint64 total = entries.size();
    const qint64 count = std::clamp<qint64>(limit, 0, total);
    entries.resize(count);
    Page page;
    page.total = total;
    page.hasMore = count < total;
    if (page.hasMore)
        page.nextCursor = xtream::pageCursor(count);
    if constexpr (std::is_same_v<T, ChannelItem>)
        page.items = std::move(entries);
    else
        page.series = std::move(entries);
    return page;
}

bool sameOrigin(const Url& first, const Url& other)
{
    return first.scheme() == other.scheme() && first.host().compare(other.host(), Qt::CaseInsensitive) == 0
        && first.effectivePort() == other.effectivePort();
}

} // namespace

struct DirectXtreamCatalog::State {
    DirectXtreamCatalogOptions options;
    std::unique_ptr<HttpClient> client;
    InsertionOrderedCache<Value> responses{kCacheEntries};
    // Lists of rows are kept in their compact form; reading a row again costs far less
    // than asking the panel again.
    InsertionOrderedCache<std::shared_ptr<const xtream::XtreamAnswerRows>> rowAnswers{kCacheEntries};
    // A category's items once made, in the panel's order, so that paging through it
    // only filters and sorts; they replace the category's rows.
    InsertionOrderedCache<QList<ChannelItem>> itemLists{kCacheEntries};
    // Real addresses of live channels as the panel offered them; they carry the
    // account, so they live in memory only.
    QHash<QString, QString> directSources;
    InsertionOrderedCache<QList<ChannelItem>> m3uCategories{kCacheEntries};

    struct Parameter {
        QString name;
        QString value;
    };

    QCoro::Task<QByteArray> fetch(XtreamDirectCredentials credentials, QString action, QList<Parameter> parameters);
    QCoro::Task<Value> request(XtreamDirectCredentials credentials, QString action, std::optional<QString> cacheKey,
                               QList<Parameter> parameters = {});
    QCoro::Task<std::shared_ptr<const xtream::XtreamAnswerRows>> requestList(XtreamDirectCredentials credentials, QString action, QString cacheKey,
                                             bool cacheEmpty = true, QList<Parameter> parameters = {});
    QCoro::Task<std::optional<std::pair<QString, QString>>> categoryData(QString key,
                                                                         XtreamDirectCredentials credentials,
                                                                         ContentKind kind, QString category);
    QCoro::Task<QList<ChannelItem>> m3uLiveCategory(QString key, XtreamDirectCredentials credentials, QString name);
    QCoro::Task<std::unique_ptr<HttpResponse>> m3uResponse(Url address);
    QCoro::Task<std::unique_ptr<HttpResponse>> m3uResponseFollowingRedirects(Url address, QByteArray userAgent);
    QCoro::Task<std::optional<Value>> mediaMetadata(QString key, XtreamDirectCredentials credentials,
                                                    ChannelItem item);
    void rememberDirectSource(const QString& playbackKey, const std::optional<Url>& address);
};

// Coroutines below keep a strong reference to the state (`self`) across every wait.

// The body of a successful answer to `action`; throws ApiException otherwise.
QCoro::Task<QByteArray> DirectXtreamCatalog::State::fetch(XtreamDirectCredentials credentials, QString action,
                                                          QList<Parameter> parameters)
{
    QueryItems query{{QStringLiteral("username"), credentials.username},
                     {QStringLiteral("password"), credentials.password}};
    if (!action.isEmpty())
        query.append({QStringLiteral("action"), action});
    for (const Parameter& parameter : parameters)
        query.append({parameter.name, parameter.value});
    const Url address = credentials.baseUrl().resolved(*Url::parse(u"player_api.php")).withQueryItems(query);

    HttpLimits limits;
    limits.total = options.requestLimit;
    const HttpHeaders headers{{"accept", "application/json"}, {"user-agent", kApiUserAgent}};
    QByteArray body;
    int status = 0;
    try {
        auto response = co_await client->get(address, headers, limits, HttpRedirects::follow);
        status = response->statusCode();
        if (response->isSuccess())
            body = co_await response->readAll(options.maxAnswerBytes);
    } catch (const HttpError& error) {
        if (error.isTimeout())
            throw ApiException(QStringLiteral("O servidor Xtream demorou demais para responder."));
        throw ApiException(QStringLiteral("Não foi possível consultar o servidor Xtream."));
    }
    if (status < 200 || status > 299)
        throw ApiException(QStringLiteral("O servidor Xtream respondeu com HTTP ") + QString::number(status) + u'.',
                           status);
    co_return body;
}

// Reads a body with `decode`, on a worker when it is large; an answer that is no
// JSON throws ApiException.
template <typename T, typename Decode>
QCoro::Task<T> decodeAnswer(QByteArray body, Decode decode)
{
    try {
        if (body.size() < kDecodeOnWorkerFrom)
            co_return decode(std::move(body));
        auto decoding = onWorker<T>([body = std::move(body), decode]() mutable { return decode(std::move(body)); });
        T value = co_await decoding;
        co_return value;
    } catch (const FormatError&) {
        throw ApiException(QStringLiteral("O servidor não respondeu como uma API Xtream Codes."));
    }
}

QCoro::Task<Value> DirectXtreamCatalog::State::request(XtreamDirectCredentials credentials, QString action,
                                                       std::optional<QString> cacheKey, QList<Parameter> parameters)
{
    if (cacheKey) {
        if (const Value* cached = responses.find(*cacheKey))
            co_return *cached;
    }
    QByteArray body = co_await fetch(credentials, action, parameters);
    const Value value = co_await decodeAnswer<Value>(
        std::move(body), [](QByteArray bytes) { return json::decodeUtf8(bytes, kMaxJsonDepth); });
    if (cacheKey && !value.isNull()) {
        if (std::optional<Value> displaced = responses.insert(*cacheKey, value))
            dropOnWorker(std::move(*displaced));
    }
    co_return value;
}

QCoro::Task<std::shared_ptr<const xtream::XtreamAnswerRows>> DirectXtreamCatalog::State::requestList(
    XtreamDirectCredentials credentials, QString action, QString cacheKey, bool cacheEmpty, QList<Parameter> parameters)
{
    if (const auto* cached = rowAnswers.find(cacheKey))
        co_return *cached;
    QByteArray body = co_await fetch(credentials, action, parameters);
    auto rows = co_await decodeAnswer<std::shared_ptr<const xtream::XtreamAnswerRows>>(
        std::move(body), [](QByteArray bytes) {
            return std::make_shared<const xtream::XtreamAnswerRows>(
                xtream::XtreamAnswerRows::read(std::move(bytes), kMaxJsonDepth));
        });
    // An empty answer of some panels means "not ready yet": ask again next time.
    if (!rows->isNull() && (cacheEmpty || !rows->isEmpty()))
        rowAnswers.insert(cacheKey, rows);
    co_return rows;
}

QCoro::Task<std::optional<std::pair<QString, QString>>> DirectXtreamCatalog::State::categoryData(
    QString key, XtreamDirectCredentials credentials, ContentKind kind, QString category)
{
    const auto rows = co_await requestList(credentials, actionsFor(kind).categories,
                                           key + u':' + contentKindLabel(kind) + QStringLiteral(":categories"));
    auto work = [rows, category]() -> std::optional<std::pair<QString, QString>> {
        for (qsizetype i = 0; i < rows->size(); ++i) {
            const ValueMap row = rows->row(i);
            if (auto found = xtream::findCategory({row}, category))
                return found;
        }
        return std::nullopt;
    };
    if (rows->size() < kRowsOnWorkerFrom)
        co_return work();
    // A category far down a list of 100,000 is found after reading most of its rows.
    auto finding = onWorker<std::optional<std::pair<QString, QString>>>(std::move(work));
    std::optional<std::pair<QString, QString>> found = co_await finding;
    co_return found;
}

void DirectXtreamCatalog::State::rememberDirectSource(const QString& playbackKey, const std::optional<Url>& address)
{
    if (address)
        directSources.insert(playbackKey, address->toString());
    else
        directSources.remove(playbackKey);
}

QCoro::Task<std::unique_ptr<HttpResponse>> DirectXtreamCatalog::State::m3uResponseFollowingRedirects(
    Url address, QByteArray userAgent)
{
    const Url first = address;
    HttpLimits limits;
    limits.head = options.requestLimit;
    limits.chunk = options.requestLimit;
    const HttpHeaders headers{{"accept", "application/vnd.apple.mpegurl, application/x-mpegURL, text/plain, */*"},
                              {"accept-encoding", "identity"},
                              {"user-agent", userAgent}};
    for (int attempt = 1;; ++attempt) {
        auto response = co_await client->get(address, headers, limits, HttpRedirects::manual);
        const int status = response->statusCode();
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            co_return response;
        const QString location = text::trim(QString::fromUtf8(response->header("location")));
        co_await response->discard(kDiscardBytes, options.requestLimit);
        if (location.isEmpty() || attempt == kMaxExportRequests)
            throw HttpError(HttpError::Kind::tooManyRedirects);
        const auto next = address.resolved(location);
        // The export's address holds the account; it may only move within the panel.
        if (!next || !sameOrigin(first, *next))
            throw HttpError(HttpError::Kind::redirectRefused);
        address = *next;
    }
}

QCoro::Task<std::unique_ptr<HttpResponse>> DirectXtreamCatalog::State::m3uResponse(Url address)
{
    // The export is a playlist: it is asked for with the playlist downloader's profiles.
    const QStringList& agents = PlaylistDownloader::userAgents;
    const qsizetype profiles = agents.size();
    for (qsizetype i = 0;; ++i) {
        auto response = co_await m3uResponseFollowingRedirects(address, agents[i].toUtf8());
        const int status = response->statusCode();
        if (i == profiles - 1 || (status != 401 && status != 403 && status != 404))
            co_return response;
        co_await response->discard(kDiscardBytes, options.requestLimit);
    }
}

QCoro::Task<QList<ChannelItem>> DirectXtreamCatalog::State::m3uLiveCategory(QString key,
                                                                            XtreamDirectCredentials credentials,
                                                                            QString name)
{
    const QString cacheKey = key + QChar(u'\0') + xtream::normalizedCategory(name);
    if (const auto* cached = m3uCategories.find(cacheKey); cached && !cached->isEmpty())
        co_return *cached;

    const Url address = credentials.baseUrl()
                            .resolved(*Url::parse(u"get.php"))
                            .withQueryItems({{QStringLiteral("username"), credentials.username},
                                             {QStringLiteral("password"), credentials.password},
                                             {QStringLiteral("type"), QStringLiteral("m3u_plus")},
                                             {QStringLiteral("output"), credentials.output}});
    xtream::M3uCategoryReader reader(key, credentials, name);
    try {
        auto response = co_await m3uResponse(address);
        if (response->isSuccess()) {
            xtream::LineSplitter splitter;
            const auto onLine = [&reader](QStringView line) { return reader.line(line); };
            bool more = true;
            while (more) {
                const auto chunk = co_await response->readChunk();
                if (!chunk) {
                    splitter.finish(onLine);
                    break;
                }
                more = splitter.feed(*chunk, onLine);
            }
            // The rest of the export belongs to other categories.
            if (!more)
                response->abort();
        }
    } catch (const std::exception&) {
        // What the export gave before it failed still counts; a failed fallback
        // leaves the category as the API left it.
    }

    for (const auto& [playbackKey, source] : reader.directSources())
        directSources.insert(playbackKey, source);
    QList<ChannelItem> items = reader.items();
    if (!items.isEmpty())
        m3uCategories.insert(cacheKey, items);
    co_return items;
}

QCoro::Task<std::optional<Value>> DirectXtreamCatalog::State::mediaMetadata(QString key,
                                                                            XtreamDirectCredentials credentials,
                                                                            ChannelItem item)
{
    const auto address = xtream::parsePrivateAddress(item.streamUrl);
    if (!address || address->sourceKey.compare(key, Qt::CaseInsensitive) != 0)
        co_return std::nullopt;
    // Parameter lists are built before the waits: GCC 12 miscompiles braced lists
    // inside co_await expressions.
    if (address->kindWord == u"movies") {
        const QList<Parameter> parameters{{QStringLiteral("vod_id"), address->streamId}};
        co_return co_await request(credentials, QStringLiteral("get_vod_info"),
                                   key + QStringLiteral(":movies:info:") + address->streamId, parameters);
    }
    if (address->kindWord == u"series") {
        const auto series = xtream::parseSeriesKey(item.seriesKey.value_or(QString()));
        if (!series || series->sourceKey.compare(key, Qt::CaseInsensitive) != 0)
            co_return std::nullopt;
        const QList<Parameter> parameters{{QStringLiteral("series_id"), series->seriesId}};
        const Value answer = co_await request(credentials, QStringLiteral("get_series_info"),
                                              key + QStringLiteral(":series:info:") + series->seriesId, parameters);
        co_return xtream::episodeMetadata(answer, address->streamId);
    }
    co_return std::nullopt;
}

DirectXtreamCatalog::DirectXtreamCatalog(DirectXtreamCatalogOptions options, std::unique_ptr<HttpClient> client)
    : m_state(std::make_shared<State>())
{
    m_state->options = options;
    m_state->client = client ? std::move(client) : std::make_unique<HttpClient>();
}

DirectXtreamCatalog::~DirectXtreamCatalog() = default;

QCoro::Task<void> DirectXtreamCatalog::validateCredentials(XtreamDirectCredentials credentials)
{
    const auto self = m_state;
    const Value answer = co_await self->request(credentials, QString(), std::nullopt);
    const Value userInfo = answer.isMap() ? answer.toMap().value(u"user_info") : Value();
    if (!userInfo.isMap())
        throw ApiException(QStringLiteral("O servidor não respondeu como uma API Xtream Codes."));
    const Value auth = userInfo.toMap().value(u"auth");
    const bool accepted = (auth.isInt() && auth.toInt() == 1) || (auth.isDouble() && auth.toDouble() == 1.0)
        || (auth.isString() && auth.toString() == u"1");
    if (!accepted)
        throw ApiException(QStringLiteral("O servidor Xtream recusou o usuário ou a senha."));
    if (text::lower(xtream::textForm(userInfo.toMap().value(u"status"))) == u"banned")
        throw ApiException(QStringLiteral("A conta Xtream está bloqueada pelo provedor."));
}

QCoro::Task<QList<RemoteCatalogCategory>> DirectXtreamCatalog::categories(QString sourceKey,
                                                                          XtreamDirectCredentials credentials,
                                                                          ContentKind kind)
{
    const auto self = m_state;
    const auto rows = co_await self->requestList(
        credentials, actionsFor(kind).categories, sourceKey + u':' + contentKindLabel(kind) + QStringLiteral(":categories"));
    auto work = [rows, kind] {
        QList<RemoteCatalogCategory> categories;
        for (qsizetype i = 0; i < rows->size(); ++i) {
            const ValueMap row = rows->row(i);
            if (!xtream::text(row.value(u"category_id")))
                continue;
            RemoteCatalogCategory category;
            category.kind = kind;
            category.name =
                xtream::text(row.value(u"category_name"), xtream::kNameCap).value_or(QStringLiteral("Outros"));
            category.itemCount = xtream::categoryItemCount(row);
            categories.append(std::move(category));
        }
        return categories;
    };
    if (rows->size() < kRowsOnWorkerFrom)
        co_return work();
    auto converting = onWorker<QList<RemoteCatalogCategory>>(std::move(work));
    QList<RemoteCatalogCategory> categories = co_await converting;
    co_return categories;
}

QCoro::Task<RemoteCatalogPage> DirectXtreamCatalog::items(QString sourceKey, XtreamDirectCredentials credentials,
                                                          std::optional<QString> category, ContentKind kind,
                                                          qint64 limit, QString search, std::optional<QString> sort)
{
    const auto self = m_state;
    if (kind == ContentKind::series || !category || category->isEmpty())
        co_return RemoteCatalogPage{};
    const auto data = co_await self->categoryData(sourceKey, credentials, kind, *category);
    if (!data)
        co_return RemoteCatalogPage{};
    // Named references, not a structured binding: lambdas below capture them.
    const QString& categoryId = data->first;
    const QString& categoryName = data->second;
    const bool live = kind == ContentKind::live;
    const QString kindWord = contentKindLabel(kind);

    const QString listKey = sourceKey + u':' + kindWord + QStringLiteral(":items:") + categoryId;
    QList<ChannelItem> items;
    if (const QList<ChannelItem>* cached = self->itemLists.find(listKey)) {
        items = *cached;
    } else {
        ConvertedRows converted;
        try {
            const QList<State::Parameter> parameters{{QStringLiteral("category_id"), categoryId}};
            auto rows = co_await self->requestList(credentials, actionsFor(kind).streams, listKey, false, parameters);
            converted = co_await convertRows(std::move(rows), {}, sourceKey, kind, categoryName, credentials);
        } catch (const ApiException&) {
            if (!live)
                throw;
            // A live category whose listing fails falls back to the account-wide list.
        }

        // A row makes an item exactly when it has a stream id.
        if (live && converted.items.isEmpty()) {
            // Some panels list a category's channels only in the account-wide list.
            converted = {};
            try {
                auto all = co_await self->requestList(credentials, actionsFor(kind).streams,
                                                      sourceKey + QStringLiteral(":live:items:all"), false);
                converted = co_await convertRows(std::move(all), categoryId, sourceKey, kind, categoryName, credentials);
            } catch (const ApiException&) {
                // Then the export is the last resort.
            }
        }

        for (const auto& [playbackKey, address] : std::as_const(converted.directSources))
            self->rememberDirectSource(playbackKey, address);
        items = std::move(converted.items);
        if (!items.isEmpty()) {
            self->rowAnswers.remove(listKey);
            if (std::optional<QList<ChannelItem>> displaced = self->itemLists.insert(listKey, items))
                dropOnWorker(std::move(*displaced));
        }
    }
    if (live && items.isEmpty())
        items = co_await self->m3uLiveCategory(sourceKey, credentials, categoryName);

    const QString sortWord = sort.value_or(QString());
    if (items.size() < kRowsOnWorkerFrom)
        co_return pageOf<RemoteCatalogPage>(xtream::filterAndSortItems(std::move(items), search, sortWord), limit);
    auto paging = onWorker<RemoteCatalogPage>([items = std::move(items), search, sortWord, limit]() mutable {
        return pageOf<RemoteCatalogPage>(xtream::filterAndSortItems(std::move(items), search, sortWord), limit);
    });
    RemoteCatalogPage page = co_await paging;
    co_return page;
}

QCoro::Task<RemoteSeriesPage> DirectXtreamCatalog::series(QString sourceKey, XtreamDirectCredentials credentials,
                                                          std::optional<QString> category, qint64 limit,
                                                          QString search, std::optional<QString> sort)
{
    const auto self = m_state;
    if (!category || category->isEmpty())
        co_return RemoteSeriesPage{};
    const auto data = co_await self->categoryData(sourceKey, credentials, ContentKind::series, *category);
    if (!data)
        co_return RemoteSeriesPage{};
    // Named references, not a structured binding: lambdas below capture them.
    const QString& categoryId = data->first;
    const QString& categoryName = data->second;
    const QList<State::Parameter> parameters{{QStringLiteral("category_id"), categoryId}};
    const auto rows =
        co_await self->requestList(credentials, QStringLiteral("get_series"),
                                   sourceKey + QStringLiteral(":series:items:") + categoryId, false, parameters);
    auto build = [rows, sourceKey, categoryName, credentials, search, sortWord = sort.value_or(QString()), limit] {
        QList<SeriesCollection> folders;
        for (qsizetype i = 0; i < rows->size(); ++i)
            if (auto folder = xtream::seriesFolder(rows->row(i), sourceKey, categoryName, credentials))
                folders.append(std::move(*folder));
        return pageOf<RemoteSeriesPage>(xtream::filterAndSortSeries(std::move(folders), search, sortWord), limit);
    };
    if (rows->size() < kRowsOnWorkerFrom)
        co_return build();
    auto building = onWorker<RemoteSeriesPage>(std::move(build));
    RemoteSeriesPage page = co_await building;
    co_return page;
}

QCoro::Task<QList<ChannelItem>> DirectXtreamCatalog::episodes(QString sourceKey, XtreamDirectCredentials credentials,
                                                              QString seriesKey)
{
    const auto self = m_state;
    const auto parts = xtream::parseSeriesKey(seriesKey);
    if (!parts || parts->sourceKey.compare(sourceKey, Qt::CaseInsensitive) != 0)
        co_return QList<ChannelItem>{};
    const QList<State::Parameter> parameters{{QStringLiteral("series_id"), parts->seriesId}};
    const Value answer =
        co_await self->request(credentials, QStringLiteral("get_series_info"),
                               sourceKey + QStringLiteral(":series:info:") + parts->seriesId, parameters);
    co_return xtream::episodesFromSeriesInfo(answer, sourceKey, seriesKey, credentials);
}

QStringList DirectXtreamCatalog::playbackUris(const QString& privateAddress,
                                              const QHash<QString, XtreamDirectCredentials>& credentialsBySourceKey) const
{
    const auto address = xtream::parsePrivateAddress(privateAddress);
    if (!address)
        throw FormatError(QStringLiteral("Conteúdo Xtream inválido."));
    const auto found = credentialsBySourceKey.constFind(address->sourceKey);
    if (found == credentialsBySourceKey.constEnd())
        throw FormatError(QStringLiteral("A sessão Xtream expirou. Sincronize novamente."));
    const XtreamDirectCredentials& credentials = *found;
    const QString& kindWord = address->kindWord;
    if (kindWord != u"live" && kindWord != u"movies" && kindWord != u"series")
        throw FormatError(QStringLiteral("Tipo Xtream inválido."));
    const bool live = kindWord == u"live";

    const QString extension = xtream::safeExtension(
        address->extension.value_or(live ? credentials.output : QStringLiteral("mp4")));
    const QString alternative = extension == u"m3u8" ? QStringLiteral("ts") : QStringLiteral("m3u8");
    const QString account = url::encodeComponent(credentials.username) + u'/'
        + url::encodeComponent(credentials.password) + u'/' + url::encodeComponent(address->streamId) + u'.';
    const Url base = credentials.baseUrl();
    const auto under = [&](const QString& reference) { return base.resolved(*Url::parse(reference)).toString(); };

    QStringList candidates;
    const auto add = [&](const QString& candidate) {
        if (!candidates.contains(candidate))
            candidates.append(candidate);
    };
    if (live) {
        const auto direct = m_state->directSources.constFind(xtream::playbackKey(address->sourceKey, kindWord, address->streamId));
        if (direct != m_state->directSources.constEnd())
            add(*direct);
    }
    add(under(streamPathWord(kindWord) + u'/' + account + extension));
    if (live) {
        add(under(QStringLiteral("live/") + account + alternative));
        add(under(account + extension));
        add(under(account + alternative));
    }
    return candidates;
}

QCoro::Task<QList<ExternalSubtitleSource>> DirectXtreamCatalog::externalSubtitleSources(
    QString sourceKey, XtreamDirectCredentials credentials, ChannelItem item)
{
    const auto self = m_state;
    const auto metadata = co_await self->mediaMetadata(sourceKey, credentials, item);
    if (!metadata)
        co_return QList<ExternalSubtitleSource>{};
    co_return xtream::externalSubtitleSourcesFromMetadata(*metadata);
}

QCoro::Task<std::optional<MediaTrackCapabilities>> DirectXtreamCatalog::mediaTrackCapabilities(
    QString sourceKey, XtreamDirectCredentials credentials, ChannelItem item)
{
    const auto self = m_state;
    const auto metadata = co_await self->mediaMetadata(sourceKey, credentials, item);
    if (!metadata)
        co_return std::nullopt;
    co_return xtream::capabilitiesFromMetadata(*metadata, Instant::now());
}

} // namespace orvik

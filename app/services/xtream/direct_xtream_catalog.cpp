/*
 * Answers catalog questions (categories, pages of channels, films and series, episodes, subtitles,
 * playback addresses) by asking an Xtream panel directly over HTTP. Requests go through fetch, are
 * decoded in decodeAnswer, and the results land in small caches held by one shared State. A page
 * is built in stages: the category string is resolved to an id and name, the rows are listed, the
 * listing is put in order, and then just the rows of that page become items. Listing live channels
 * also records their direct addresses, which playbackUris later reads, so a category should be
 * listed before its channels are played. Heavy stages run on workers that receive values, while
 * the caches are read and written outside the worker lambdas.
 */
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
#include "services/xtream/xtream_listing.h"
#include "services/xtream/xtream_m3u_export.h"
#include "services/xtream/xtream_metadata.h"
#include "services/xtream/xtream_rows.h"
#include "services/xtream/xtream_values.h"

#include <QCoroThread>
#include <QThread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvik {


namespace {

// Applies to each cache separately, not to all of them together. The caches hold whole answers, so
// raising this number can raise memory use by several large lists per account.
constexpr qsizetype kCacheEntries = 12;
// Panels nest a few levels; anything deeper is not an API answer.
constexpr int kMaxJsonDepth = 64;
// Counts requests, not redirects: the first request plus six redirects are allowed, and a seventh
// answer that redirects again ends in tooManyRedirects.
constexpr int kMaxExportRequests = 7;
// A redirect's or a refusal's body is read only to keep the connection usable.
constexpr qint64 kDiscardBytes = 1024 * 1024;

const QByteArray kApiUserAgent = QByteArrayLiteral("Orvik Player (Xtream Direct)");
// A whole account's list runs to tens of megabytes and 100000 rows: decoding it,
// turning its rows into items and sorting them would hold the screens for a second
// or more, so answers and row lists from these sizes on are handled on a worker.
constexpr qsizetype kDecodeOnWorkerFrom = 256 * 1024;
// The comparison is strict at every use, so 1999 rows are handled in place and 2000 rows go to a
// worker.
constexpr qsizetype kRowsOnWorkerFrom = 2000;

// Work on a large answer frees a great many small pieces on a worker (the names a
// category is ordered by, the rows of a listing); the allocator keeps such pages for
// that thread's next use, which may not come, and after a 255 MB answer the process
// held up to 150 MB of them at idle. They go back to the system once the work ends.
void returnFreedPages()
{
#if defined(__GLIBC__)
    // The argument 0 asks glibc to keep no extra padding at the top of the heap. Other C libraries
    // do not offer this call, hence the guard here and around the include.
    malloc_trim(0);
#endif
}

// The catalog's work on a worker: `work` gets only values, so it shares nothing with
// the UI thread.
template <typename T, typename Work>
QCoro::Task<T> onWorker(Work work)
{
    return orvik::onWorker<T>(QStringLiteral("orvik-xtream-worker"), [work = std::move(work)]() mutable {
        // The result is kept in a local so that the temporaries inside `work` are already
        // destroyed when the pages are returned; trimming earlier would miss the memory this is
        // meant to give back.
        T result = work();
        returnFreedPages();
        return result;
    });
}

// Destroys a decoded answer or a long list of items on a worker: freeing the tree of
// a 30 MB answer takes a quarter of a second.
template <typename T>
void dropOnWorker(T value)
{
    // The value is moved into shared ownership, so handing it to the thread's closure copies a
    // pointer and not the tree. When T is itself a shared pointer, this gives up one reference,
    // and the object lives on while a running task still holds another.
    auto doomed = std::make_shared<T>(std::move(value));
    QThread* worker = QThread::create([doomed]() mutable {
        doomed.reset();
        returnFreedPages();
    });
    // Must come before start(): with the caller's reference gone, the closure holds the last one,
    // and the reset on the worker is what destroys the value. Otherwise the caller could be last
    // to let go and do the slow freeing itself.
    doomed.reset();
    worker->setObjectName(QStringLiteral("orvik-xtream-drop"));
    // Nobody keeps a pointer to this thread, so it has to delete itself after it finishes.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// The work of a listing or a page on a worker once it covers this many rows.
template <typename T, typename Work>
QCoro::Task<T> onWorkerFrom(qsizetype rows, Work work)
{
    // A short list costs less to handle in place than a thread costs to start. `work` may
    // therefore run on the caller's thread or on a worker, and must be correct on both.
    if (rows < kRowsOnWorkerFrom)
        co_return work();
    auto working = onWorker<T>(std::move(work));
    T result = co_await working;
    co_return result;
}

// An answer cut short at the size cap or the time limit: where a live category counts
// a failed request as no rows, the category says why it shows nothing.
const QString kAnswerTooLarge = QStringLiteral("A lista do servidor Xtream é grande demais para abrir.");
const QString kAnswerTooSlow = QStringLiteral("O servidor Xtream demorou demais para responder.");

// Failures are recognised by their message text, so fetch has to throw exactly these two
// constants. An HTTP 500 or an answer that is not JSON yields false, and a live category then
// simply counts as empty.
bool cutShort(const ApiException& failure)
{
    return failure.message() == kAnswerTooLarge || failure.message() == kAnswerTooSlow;
}

struct KindActions {
    QString categories;
    QString streams;
};

// Gives the panel's action words for a kind, one for its category list and one for its rows. A
// value outside the enumeration gets empty words, which fetch would send as a request without an
// action.
KindActions actionsFor(ContentKind kind)
{
    switch (kind) {
    case ContentKind::live: return {QStringLiteral("get_live_categories"), QStringLiteral("get_live_streams")};
    case ContentKind::movies: return {QStringLiteral("get_vod_categories"), QStringLiteral("get_vod_streams")};
    case ContentKind::series: return {QStringLiteral("get_series_categories"), QStringLiteral("get_series")};
    }
    return {};
}

// Stream addresses use the singular "movie" while the private addresses say "movies"; "live" and
// "series" are the same in both and pass through.
QString streamPathWord(QStringView kindWord)
{
    return kindWord == u"movies" ? QStringLiteral("movie") : kindWord.toString();
}

// The first `limit` entries, the page holding those from `from` on.
template <typename Page, typename T>
Page pageOf(QList<T> entries, qint64 limit, qint64 from = 0)
{
    // `limit` is the end position counted from the start of the list, not a page length. With 250
    // entries, limit 100 and from 50, the list is cut to 100, its first 50 are removed, and
    // entries 50 to 99 remain; total stays 250 and the next cursor is made from 100. Total has to
    // be read before the cut.
    const qint64 total = entries.size();
    const qint64 count = std::clamp<qint64>(limit, 0, total);
    entries.resize(count);
    entries.remove(0, std::clamp<qint64>(from, 0, count));
    Page page;
    page.total = total;
    page.hasMore = count < total;
    // The cursor is set just when entries remain past `count`; on the last page it keeps its
    // default.
    if (page.hasMore)
        page.nextCursor = xtream::pageCursor(count);
    // Channel pages and series pages store their entries in differently named fields; the choice
    // is made at compile time because each page type need only have its own field.
    if constexpr (std::is_same_v<T, ChannelItem>)
        page.items = std::move(entries);
    else
        page.series = std::move(entries);
    return page;
}

// Scheme, host and port must all agree, with letter case ignored in the host. A move from http to
// https on the same host therefore counts as a different origin.
bool sameOrigin(const Url& first, const Url& other)
{
    return first.scheme() == other.scheme() && first.host().compare(other.host(), Qt::CaseInsensitive) == 0
        && first.effectivePort() == other.effectivePort();
}

} // namespace

// Held by shared pointer so that a task still waiting on the network can outlive the catalog
// object. A wait lets other calls change the caches, so pointers returned by find are copied from
// at once and not kept across a co_await.
struct DirectXtreamCatalog::State {
    DirectXtreamCatalogOptions options;
    std::unique_ptr<HttpClient> client;
    // Whole decoded answers that are not row lists: film and series details, under keys of the
    // form source key, kind, "info" and id.
    InsertionOrderedCache<Value> responses{kCacheEntries};
    // Lists of rows are kept in their compact form; reading a row again costs far less
    // than asking the panel again.
    InsertionOrderedCache<std::shared_ptr<const xtream::XtreamAnswerRows>> rowAnswers{kCacheEntries};
    // Which rows of a category's answer make its entries; a listing replaces the
    // category's rows in `rowAnswers` and keeps them alive.
    InsertionOrderedCache<std::shared_ptr<const xtream::XtreamListing>> listings{kCacheEntries};
    // A listing's rows in the order of a search and sort word, so that later pages of
    // a category only make their own items.
    struct Ordering {
        // Weak, so a remembered order does not keep a replaced listing and its rows in memory. It
        // also ties the order to one listing object: the row numbers would be meaningless for
        // another.
        std::weak_ptr<const xtream::XtreamListing> listing;
        // Row numbers into the listing's rows, already filtered by the search and sorted, shared
        // with the pages being built from them.
        std::shared_ptr<const QList<qint32>> rows;
    };
    InsertionOrderedCache<Ordering> orderings{kCacheEntries};
    // Real addresses of live channels as the panel offered them; they carry the
    // account, so they live in memory only.
    QHash<QString, QString> directSources;
    // Channels recovered from the M3U export, for live categories that the API gave no rows for.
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
    QCoro::Task<xtream::StreamListing> listStreams(std::shared_ptr<const xtream::XtreamAnswerRows> rows,
                                                   std::optional<QString> categoryId, QString categoryName,
                                                   QString sourceKey, ContentKind kind,
                                                   XtreamDirectCredentials credentials);
    QCoro::Task<std::shared_ptr<const QList<qint32>>> ordered(QString listKey,
                                                              std::shared_ptr<const xtream::XtreamListing> listing,
                                                              bool series, QString search, QString sort);
};

// Coroutines below keep a strong reference to the state (`self`) across every wait.

// The body of a successful answer to `action`; throws ApiException otherwise.
QCoro::Task<QByteArray> DirectXtreamCatalog::State::fetch(XtreamDirectCredentials credentials, QString action,
                                                          QList<Parameter> parameters)
{
    // The account travels in the query string of each request. An empty action leaves the "action"
    // parameter out, which is how validateCredentials asks for the account's details.
    QueryItems query{{QStringLiteral("username"), credentials.username},
                     {QStringLiteral("password"), credentials.password}};
    if (!action.isEmpty())
        query.append({QStringLiteral("action"), action});
    for (const Parameter& parameter : parameters)
        query.append({parameter.name, parameter.value});
    const Url address = credentials.baseUrl().resolved(*Url::parse(u"player_api.php")).withQueryItems(query);

    HttpLimits limits;
    // One limit covers the whole exchange here. The export sets its limits per step instead,
    // because it is read piece by piece.
    limits.total = options.requestLimit;
    const HttpHeaders headers{{"accept", "application/json"}, {"user-agent", kApiUserAgent}};
    QByteArray body;
    int status = 0;
    try {
        auto response = co_await client->get(address, headers, limits, HttpRedirects::follow);
        status = response->statusCode();
        // The body is read only for a successful status, and the status is copied out because the
        // response is gone once the try block ends. The check below then reports a refusal with
        // its code.
        if (response->isSuccess()) {
            auto reading = response->readAll(options.maxAnswerBytes);
            body = co_await std::move(reading);
        }
    } catch (const HttpError& error) {
        // Timeouts and oversized bodies get their own messages because cutShort looks for them
        // later; other network failures share one general message.
        if (error.isTimeout())
            throw ApiException(kAnswerTooSlow);
        if (error.kind() == HttpError::Kind::bodyTooLarge)
            throw ApiException(kAnswerTooLarge);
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
    // The waits stay inside the try, so a FormatError that surfaces from either path becomes the
    // same ApiException. Callers that fall back on ApiException rely on this.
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
    // Without a cache key the panel is asked each time and nothing is stored, as the credential
    // check needs. With one, a stored answer is returned without any network traffic.
    if (cacheKey) {
        if (const Value* cached = responses.find(*cacheKey))
            co_return *cached;
    }
    QByteArray body = co_await fetch(credentials, action, parameters);
    const Value value = co_await decodeAnswer<Value>(
        std::move(body), [](QByteArray bytes) { return json::decodeUtf8(bytes, kMaxJsonDepth); });
    // A JSON null is handed to the caller but not remembered, so the next call asks again. The
    // insert may hand back an entry it pushed out, which can be a large tree and is freed on a
    // worker.
    if (cacheKey && !value.isNull()) {
        if (std::optional<Value> displaced = responses.insert(*cacheKey, value))
            dropOnWorker(std::move(*displaced));
    }
    co_return value;
}

QCoro::Task<std::shared_ptr<const xtream::XtreamAnswerRows>> DirectXtreamCatalog::State::requestList(
    XtreamDirectCredentials credentials, QString action, QString cacheKey, bool cacheEmpty, QList<Parameter> parameters)
{
    // Category lists are cached even when empty, since `cacheEmpty` defaults to true; item lists
    // pass false. A null answer is not stored in either case. The rows are shared and constant, so
    // several workers can read one answer without copying it.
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

// Turns the category string a caller holds into the panel's id and name. It uses the same cache
// key as categories(), so opening a category just after listing them normally needs no second
// request. No match gives nullopt, which callers answer with an empty page.
QCoro::Task<std::optional<std::pair<QString, QString>>> DirectXtreamCatalog::State::categoryData(
    QString key, XtreamDirectCredentials credentials, ContentKind kind, QString category)
{
    const auto rows = co_await requestList(credentials, actionsFor(kind).categories,
                                           key + u':' + contentKindLabel(kind) + QStringLiteral(":categories"));
    auto work = [rows, category]() -> std::optional<std::pair<QString, QString>> {
        // Rows are decoded and tested one at a time, so the first match wins and the rows after it
        // are not read.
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
    // A channel listed without an address loses the one remembered earlier; otherwise playbackUris
    // would go on offering a source the panel has withdrawn.
    if (address)
        directSources.insert(playbackKey, address->toString());
    else
        directSources.remove(playbackKey);
}

// Listing a whole account's rows reads a few fields of every row: on a worker.
QCoro::Task<xtream::StreamListing> DirectXtreamCatalog::State::listStreams(
    std::shared_ptr<const xtream::XtreamAnswerRows> rows, std::optional<QString> categoryId, QString categoryName,
    QString sourceKey, ContentKind kind, XtreamDirectCredentials credentials)
{
    // Read before `rows` is moved into the lambda: function arguments have no fixed order of
    // evaluation, so rows->size() inside the call could meet an emptied pointer. The lambda
    // likewise captures whether any direct sources exist, which spares the worker from touching
    // that hash.
    const qsizetype size = rows->size();
    // Tasks are made before they are awaited: GCC 12 miscompiles lambdas made inside
    // co_await expressions.
    auto listing = onWorkerFrom<xtream::StreamListing>(
        size, [rows = std::move(rows), categoryId, categoryName, sourceKey, kind, credentials,
               forgetAbsent = !directSources.isEmpty()] {
            return xtream::listStreams(rows, categoryId, categoryName, sourceKey, kind, credentials, forgetAbsent);
        });
    xtream::StreamListing listed = co_await std::move(listing);
    co_return listed;
}

QCoro::Task<std::shared_ptr<const QList<qint32>>> DirectXtreamCatalog::State::ordered(
    QString listKey, std::shared_ptr<const xtream::XtreamListing> listing, bool series, QString search, QString sort)
{
    // The zero character keeps the parts apart. Without it, sort "a" with search "bc" and sort
    // "ab" with search "c" would share a key.
    const QString key = listKey + QChar(0) + sort + QChar(0) + search;
    // A key match is not enough, because a listing may have been dropped and built anew under the
    // same key. The stored order is used only if its listing is still alive and is the very object
    // passed in.
    if (const Ordering* known = orderings.find(key); known && known->listing.lock() == listing)
        co_return known->rows;
    auto ordering = onWorkerFrom<std::shared_ptr<const QList<qint32>>>(
        listing->size(), [listing, series, search, sort] {
            return std::make_shared<const QList<qint32>>(series ? xtream::orderedSeriesRows(*listing, search, sort)
                                                                : xtream::orderedStreamRows(*listing, search, sort));
        });
    auto rows = co_await std::move(ordering);
    orderings.insert(key, {listing, rows});
    co_return rows;
}

QCoro::Task<std::unique_ptr<HttpResponse>> DirectXtreamCatalog::State::m3uResponseFollowingRedirects(
    Url address, QByteArray userAgent)
{
    const Url first = address;
    HttpLimits limits;
    // The limit applies to the head and to each chunk, with no total set here, so a long export is
    // not ended by this limit while its pieces keep arriving in time.
    limits.head = options.requestLimit;
    limits.chunk = options.requestLimit;
    // The "identity" encoding asks for an uncompressed body, since the chunks are split into lines
    // as they arrive.
    const HttpHeaders headers{{"accept", "application/vnd.apple.mpegurl, application/x-mpegURL, text/plain, */*"},
                              {"accept-encoding", "identity"},
                              {"user-agent", userAgent}};
    for (int attempt = 1;; ++attempt) {
        auto response = co_await client->get(address, headers, limits, HttpRedirects::manual);
        const int status = response->statusCode();
        // Whatever is not one of these five redirects goes back to the caller, refusals and server
        // errors included; m3uResponse decides what to do with them.
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            co_return response;
        // The target is taken before the body is discarded and the next request is made. A
        // redirect without one cannot be followed and ends the same way as too many redirects.
        const QString location = text::trim(QString::fromUtf8(response->header("location")));
        co_await response->discard(kDiscardBytes, options.requestLimit);
        if (location.isEmpty() || attempt == kMaxExportRequests)
            throw HttpError(HttpError::Kind::tooManyRedirects);
        // A relative target is resolved against the current address, but the origin is compared
        // with the first one, so a chain of hops cannot drift away step by step.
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
        // 401, 403 and 404 may depend on the user agent, so they lead to the next profile; a 500
        // is returned at once. The last profile's answer is returned whatever its status, with its
        // body unread.
        if (i == profiles - 1 || (status != 401 && status != 403 && status != 404))
            co_return response;
        co_await response->discard(kDiscardBytes, options.requestLimit);
    }
}

QCoro::Task<QList<ChannelItem>> DirectXtreamCatalog::State::m3uLiveCategory(QString key,
                                                                            XtreamDirectCredentials credentials,
                                                                            QString name)
{
    // Uses the normalized name, so spellings that normalize alike share one entry.
    const QString cacheKey = key + QChar(u'\0') + xtream::normalizedCategory(name);
    if (const auto* cached = m3uCategories.find(cacheKey); cached && !cached->isEmpty())
        co_return *cached;

    const Url address = credentials.baseUrl()
                            .resolved(*Url::parse(u"get.php"))
                            .withQueryItems({{QStringLiteral("username"), credentials.username},
                                             {QStringLiteral("password"), credentials.password},
                                             {QStringLiteral("type"), QStringLiteral("m3u_plus")},
                                             {QStringLiteral("output"), credentials.output}});
    // Collects the channels and their direct addresses from the lines it is given. It lives
    // outside the try block so that its contents can still be used after the download fails.
    xtream::M3uCategoryReader reader(key, credentials, name);
    try {
        auto response = co_await m3uResponse(address);
        if (response->isSuccess()) {
            xtream::LineSplitter splitter;
            const auto onLine = [&reader](QStringView line) { return reader.line(line); };
            bool more = true;
            // The export is never held whole: each chunk goes through the splitter to the reader.
            // feed returns false once the reader wants no more lines, and the transfer is then
            // aborted. At the end of the body, finish hands over a last line that had no line
            // break.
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

    // Done before the result is returned, so the channels can already be played from their direct
    // addresses when the caller shows them.
    for (const auto& [playbackKey, source] : reader.directSources())
        directSources.insert(playbackKey, source);
    QList<ChannelItem> items = reader.items();
    // An empty result is not stored, so a category that failed or was missing is looked for again
    // on the next visit.
    if (!items.isEmpty())
        m3uCategories.insert(cacheKey, items);
    co_return items;
}

QCoro::Task<std::optional<Value>> DirectXtreamCatalog::State::mediaMetadata(QString key,
                                                                            XtreamDirectCredentials credentials,
                                                                            ChannelItem item)
{
    const auto address = xtream::parsePrivateAddress(item.streamUrl);
    // An address that cannot be parsed, or that belongs to another source, yields nothing without
    // a request, so one account's ids are not sent with another's credentials. Live channels pass
    // this check but reach the nullopt at the end.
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
        // An episode's details come inside its series' answer, so the series id is taken from the
        // item's series key, which must name the same source. An item without a series key is
        // parsed as an empty string.
        const auto series = xtream::parseSeriesKey(item.seriesKey.value_or(QString()));
        if (!series || series->sourceKey.compare(key, Qt::CaseInsensitive) != 0)
            co_return std::nullopt;
        const QList<Parameter> parameters{{QStringLiteral("series_id"), series->seriesId}};
        // Has the same cache key as episodes(), so details of an episode just listed normally come
        // from memory.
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
    // A caller may supply its own client; a null one is replaced by a default HttpClient, so the
    // state always has one to ask.
    m_state->client = client ? std::move(client) : std::make_unique<HttpClient>();
}

// Tasks hold their own reference to the state, so one still waiting at this point keeps it alive
// until it ends.
DirectXtreamCatalog::~DirectXtreamCatalog() = default;

QCoro::Task<void> DirectXtreamCatalog::validateCredentials(XtreamDirectCredentials credentials)
{
    const auto self = m_state;
    // No cache key: a remembered answer would hide a password or status changed since.
    const Value answer = co_await self->request(credentials, QString(), std::nullopt);
    const Value userInfo = answer.isMap() ? answer.toMap().value(u"user_info") : Value();
    if (!userInfo.isMap())
        throw ApiException(QStringLiteral("O servidor não respondeu como uma API Xtream Codes."));
    // Panels write this field in different types, so the integer 1, the number 1.0 and the string
    // "1" are accepted. A missing field, true or any other value counts as refused.
    const Value auth = userInfo.toMap().value(u"auth");
    const bool accepted = (auth.isInt() && auth.toInt() == 1) || (auth.isDouble() && auth.toDouble() == 1.0)
        || (auth.isString() && auth.toString() == u"1");
    if (!accepted)
        throw ApiException(QStringLiteral("O servidor Xtream recusou o usuário ou a senha."));
    // Letter case is ignored, so "Banned" is caught too. Other status words pass this check.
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
    // The lambda holds the rows by shared pointer, so they stay valid on the worker even if the
    // cache drops them meanwhile.
    auto work = [rows, kind] {
        QList<RemoteCatalogCategory> categories;
        for (qsizetype i = 0; i < rows->size(); ++i) {
            const ValueMap row = rows->row(i);
            // A category without an id could not be asked for, so it is left out. One with an id
            // but no name is shown as "Outros".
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
                                                          qint64 limit, QString search, std::optional<QString> sort,
                                                          qint64 from)
{
    const auto self = m_state;
    // Series have their own method, and a request without a category is answered with an empty
    // page and no network traffic.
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
    const QString sortWord = sort.value_or(QString());

    // Built from the id and not the name, so it stays the same if the caller's spelling differs.
    // It names the category's rows and its listing in their caches and begins the key of each
    // ordering.
    const QString listKey = sourceKey + u':' + kindWord + QStringLiteral(":items:") + categoryId;
    std::shared_ptr<const xtream::XtreamListing> listing;
    std::exception_ptr cutShortFailure;
    if (const auto* cached = self->listings.find(listKey)) {
        listing = *cached;
    } else {
        xtream::StreamListing listed;
        try {
            const QList<State::Parameter> parameters{{QStringLiteral("category_id"), categoryId}};
            // Empty rows are not cached here, so a category that the panel had not filled yet is
            // asked for again. The rows are already limited to the category by the request, hence
            // the nullopt filter passed to listStreams.
            auto rows = co_await self->requestList(credentials, actionsFor(kind).streams, listKey, false, parameters);
            auto listing = self->listStreams(std::move(rows), std::nullopt, categoryName, sourceKey, kind, credentials);
            listed = co_await std::move(listing);
        } catch (const ApiException& failure) {
            // Films have no fallback, so their failure goes straight to the caller.
            if (!live)
                throw;
            // A live category whose listing fails falls back to the account-wide list.
            if (cutShort(failure))
                cutShortFailure = std::current_exception();
        }

        if (live && listed.listing.isEmpty()) {
            // Some panels list a category's channels only in the account-wide list.
            listed = {};
            try {
                // These rows stay cached under a key shared by all live categories of the source,
                // so the next category that needs this fallback can use them without another
                // download. Here listStreams gets the category id, to pick its rows out of the
                // whole account.
                auto all = co_await self->requestList(credentials, actionsFor(kind).streams,
                                                      sourceKey + QStringLiteral(":live:items:all"), false);
                auto listing = self->listStreams(std::move(all), categoryId, categoryName, sourceKey, kind, credentials);
                listed = co_await std::move(listing);
            } catch (const ApiException&) {
                // Then the export is the last resort.
            }
        }

        // Recorded here because a cached listing skips this block on later calls. The worker
        // returned the changes as data, and the shared hash is updated after the wait.
        for (const auto& [playbackKey, address] : std::as_const(listed.directSources))
            self->rememberDirectSource(playbackKey, address);
        if (!listed.listing.isEmpty()) {
            listing = std::make_shared<const xtream::XtreamListing>(std::move(listed.listing));
            // The listing keeps the rows alive by itself, so the entry in `rowAnswers` would only
            // take up a slot that another answer could use.
            self->rowAnswers.remove(listKey);
            if (auto displaced = self->listings.insert(listKey, listing))
                dropOnWorker(std::move(*displaced));
        }
    }

    // Reached when no step gave any rows. Live categories try the export; an empty film category
    // becomes an empty page.
    if (!listing) {
        QList<ChannelItem> items;
        if (live)
            items = co_await self->m3uLiveCategory(sourceKey, credentials, categoryName);
        // Nothing to show because the panel's answer was cut short: the category says so.
        if (items.isEmpty() && cutShortFailure)
            std::rethrow_exception(cutShortFailure);
        co_return pageOf<RemoteCatalogPage>(xtream::filterAndSortItems(std::move(items), search, sortWord), limit,
                                            from);
    }

    auto ordering = self->ordered(listKey, listing, false, search, sortWord);
    const auto ordered = co_await std::move(ordering);
    // The number of rows this page turns into items, which decides whether a worker is worth it.
    // With 5000 ordered rows, limit 300 and from 200 it is 100, so the page is made in place
    // although the listing is long.
    const qint64 shown = std::clamp<qint64>(limit, 0, ordered->size()) - std::clamp<qint64>(from, 0, limit);
    auto paging = onWorkerFrom<RemoteCatalogPage>(
        shown, [ordered, listing, limit, from, sourceKey, kind, categoryName, credentials] {
            // Only the rows within the page are decoded into items. The inner lambda may capture
            // by reference because it is used during this call, while the outer one owns copies of
            // all it needs.
            return xtream::listingPage<RemoteCatalogPage>(*ordered, limit, from, [&](qint32 row) {
                return xtream::streamItem(listing->rows->row(row), sourceKey, kind, categoryName, credentials);
            });
        });
    RemoteCatalogPage page = co_await std::move(paging);
    co_return page;
}

QCoro::Task<RemoteSeriesPage> DirectXtreamCatalog::series(QString sourceKey, XtreamDirectCredentials credentials,
                                                          std::optional<QString> category, qint64 limit,
                                                          QString search, std::optional<QString> sort, qint64 from)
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
    const QString listKey = sourceKey + QStringLiteral(":series:items:") + categoryId;
    std::shared_ptr<const xtream::XtreamListing> listing;
    if (const auto* cached = self->listings.find(listKey)) {
        listing = *cached;
    } else {
        const QList<State::Parameter> parameters{{QStringLiteral("category_id"), categoryId}};
        // There is no fallback for series, so a failed request reaches the caller as an
        // ApiException.
        auto rows = co_await self->requestList(credentials, QStringLiteral("get_series"), listKey, false, parameters);
        const qsizetype size = rows->size();
        auto listingRows = onWorkerFrom<std::shared_ptr<const xtream::XtreamListing>>(
            size, [rows = std::move(rows)] { return std::make_shared<const xtream::XtreamListing>(xtream::listSeries(rows)); });
        listing = co_await std::move(listingRows);
        // Returned before anything is stored, so an empty category is asked for again next time.
        if (listing->isEmpty())
            co_return RemoteSeriesPage{};
        self->rowAnswers.remove(listKey);
        if (auto displaced = self->listings.insert(listKey, listing))
            dropOnWorker(std::move(*displaced));
    }
    auto ordering = self->ordered(listKey, listing, true, search, sort.value_or(QString()));
    const auto ordered = co_await std::move(ordering);
    const qint64 shown = std::clamp<qint64>(limit, 0, ordered->size()) - std::clamp<qint64>(from, 0, limit);
    auto paging = onWorkerFrom<RemoteSeriesPage>(
        shown, [ordered, listing, limit, from, sourceKey, categoryName, credentials] {
            return xtream::listingPage<RemoteSeriesPage>(*ordered, limit, from, [&](qint32 row) {
                return xtream::seriesFolder(listing->rows->row(row), sourceKey, categoryName, credentials);
            });
        });
    RemoteSeriesPage page = co_await std::move(paging);
    co_return page;
}

QCoro::Task<QList<ChannelItem>> DirectXtreamCatalog::episodes(QString sourceKey, XtreamDirectCredentials credentials,
                                                              QString seriesKey)
{
    const auto self = m_state;
    const auto parts = xtream::parseSeriesKey(seriesKey);
    // The series key carries its source, which must match the account in use; otherwise the id
    // would be looked up on the wrong panel.
    if (!parts || parts->sourceKey.compare(sourceKey, Qt::CaseInsensitive) != 0)
        co_return QList<ChannelItem>{};
    const QList<State::Parameter> parameters{{QStringLiteral("series_id"), parts->seriesId}};
    const Value answer =
        co_await self->request(credentials, QStringLiteral("get_series_info"),
                               sourceKey + QStringLiteral(":series:info:") + parts->seriesId, parameters);
    co_return xtream::episodesFromSeriesInfo(answer, sourceKey, seriesKey, credentials);
}

// Returns addresses to try, in order of preference, without asking the panel. It waits for
// nothing, and it throws FormatError for an unreadable address, an unknown source or an unknown
// kind.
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

    // The item's own extension comes first; without one, live channels use the account's output
    // format and films and episodes use mp4.
    const QString extension = xtream::safeExtension(
        address->extension.value_or(live ? credentials.output : QStringLiteral("mp4")));
    const QString alternative = extension == u"m3u8" ? QStringLiteral("ts") : QStringLiteral("m3u8");
    // Each part is encoded on its own, so a slash in a password does not split the path. The
    // string ends with a dot, ready for an extension.
    const QString account = url::encodeComponent(credentials.username) + u'/'
        + url::encodeComponent(credentials.password) + u'/' + url::encodeComponent(address->streamId) + u'.';
    const Url base = credentials.baseUrl();
    const auto under = [&](const QString& reference) { return base.resolved(*Url::parse(reference)).toString(); };

    QStringList candidates;
    // A direct address can equal one built below; skipping repeats avoids trying the same address
    // twice.
    const auto add = [&](const QString& candidate) {
        if (!candidates.contains(candidate))
            candidates.append(candidate);
    };
    if (live) {
        // The address the panel gave for this channel goes first. The key has to be formed as it
        // was when the address was recorded, or the lookup misses.
        const auto direct = m_state->directSources.constFind(xtream::playbackKey(address->sourceKey, kindWord, address->streamId));
        if (direct != m_state->directSources.constEnd())
            add(*direct);
    }
    // For live stream 55 with extension ts, the list goes on with live/user/pass/55.ts,
    // live/user/pass/55.m3u8, user/pass/55.ts and user/pass/55.m3u8. A film gets the single
    // address movie/user/pass/55.mp4.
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
    // Shares its cached answer with mediaTrackCapabilities, so asking for both about one film
    // normally costs a single request.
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
    // Nullopt means that no metadata could be looked up for this item, which differs from
    // capabilities read from an answer.
    if (!metadata)
        co_return std::nullopt;
    co_return xtream::capabilitiesFromMetadata(*metadata, Instant::now());
}

} // namespace orvik

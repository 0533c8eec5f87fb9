// Reads a 100 MB get_vod_streams answer the way the catalog does: the compact form of
// its rows, then which rows make a category's entries, their order by name and the
// items of its first page alone. Prints the peak memory beside the body's size
// (target: at most 3x the body and 40 MB) and, for comparison, every row made into its item and
// the tree of values the answer used to be read into.
#include "bench_support.h"
#include "core/base/json.h"
#include "services/xtream/xtream_answer_rows.h"
#include "services/xtream/xtream_credentials.h"
#include "services/xtream/xtream_listing.h"
#include "services/xtream/xtream_rows.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace orvik;

namespace {

// Appends film rows to a JSON array until the text reaches targetBytes. The size is tested before
// each row, so the body passes the target by less than one row plus the closing bracket.
QByteArray vodStreams(qsizetype targetBytes)
{
    QByteArray body;
    // The spare 4096 bytes take in the last row's overshoot, a few hundred bytes. The array is
    // thus filled without growing, and its capacity stays near the size() that main subtracts.
    body.reserve(targetBytes + 4096);
    body += '[';
    for (int i = 0; body.size() < targetBytes; ++i) {
        if (i > 0)
            body += ',';
        const QByteArray n = QByteArray::number(i);
        // The name writes its accented letter as a JSON unicode escape while the plot holds raw
        // UTF-8, so a reader meets both forms. Category ids run from 0 to 299 and repeat: row 301
        // gets category 1.
        body += "{\"num\":" + n + ",\"name\":\"Filme n\\u00famero " + n
            + " (2019) Legendado\",\"stream_type\":\"movie\",\"stream_id\":" + n
            + ",\"stream_icon\":\"http://img.example/posters/" + n
            + ".jpg\",\"rating\":\"6.8\",\"rating_5based\":3.4,\"added\":\"1712000000\",\"category_id\":\""
            + QByteArray::number(i % 300) + "\",\"container_extension\":\"mkv\",\"custom_sid\":\"\","
              "\"direct_source\":\"\",\"plot\":\"Uma família viaja pelo interior e descobre um segredo antigo.\","
              "\"genre\":\"Drama\",\"releaseDate\":\"2019-05-01\",\"backdrop_path\":[\"http://img.example/b/"
            + n + ".jpg\"]}";
    }
    body += ']';
    return body;
}

} // namespace

// Each measurement sits in a block of its own with a freshly built body, so the rows, items or
// tree of one are destroyed before the next begins. Joining the blocks would let one hold memory
// while another is measured.
int main()
{
    constexpr qsizetype kBody = 100LL * 1024 * 1024;
    const auto credentials = XtreamDirectCredentials::normalized(u"http://panel.example:8080", u"user", u"pass", u"ts");
    const QString sourceKey = QStringLiteral("3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b");
    const double bodyMb = kBody / 1048576.0;

    {
        QByteArray body = vodStreams(kBody);
        // Taking the body's own size off the starting figure keeps the body inside the later
        // result. If resetPeak gave 110 MB with a 100 MB body, held would be 10, and a later peak
        // of 310 would print as 300 MB, or 3.00x.
        const double held = bench::resetPeak() - body.size() / 1048576.0;
        QElapsedTimer timer;
        timer.start();
        // The body is moved, not copied, so that this block does not ask for a second 100 MB
        // buffer.
        const auto rows = xtream::XtreamAnswerRows::read(std::move(body), 64);
        const double readSeconds = timer.nsecsElapsed() / 1e9;
        // Read before the item loop: afterwards the peak would also count the items and could no
        // longer be held against the target for reading alone.
        const double readPeak = bench::peakMb() - held;
        QList<ChannelItem> items;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (auto item = xtream::streamItem(rows.row(i), sourceKey, ContentKind::movies, QStringLiteral("Filmes"),
                                               credentials))
                items.append(std::move(*item));
        // The timer was not restarted after the read, so this is the time of reading and of making
        // the items together.
        const double seconds = timer.nsecsElapsed() / 1e9;
        // With a 100 MB body the target comes to 3 * 100 + 40 = 340 MB. Only the read is judged by
        // it; the figures for making every item are printed for comparison.
        std::printf("compact rows of a %.0f MB answer: %lld rows read in %.2f s, peak %.0f MB = %.2fx the body "
                    "(target <= 3x + 40 MB: %s); every row as its item, as a category's first page made them before, by %.2f s (%lld items), peak %.0f MB = "
                    "%.2fx\n",
                    bodyMb, static_cast<long long>(rows.size()), readSeconds, readPeak, readPeak / bodyMb,
                    bench::verdict(readPeak <= 3 * bodyMb + 40), seconds,
                    static_cast<long long>(items.size()), bench::peakMb() - held, (bench::peakMb() - held) / bodyMb);
    }
    {
        // What a category's first page costs now: which rows make entries, their order
        // by name, and the items of the page alone.
        auto rows = std::make_shared<const xtream::XtreamAnswerRows>(xtream::XtreamAnswerRows::read(vodStreams(kBody), 64));
        // Started once the rows are read, so the listing time leaves out both building and parsing
        // the body.
        QElapsedTimer timer;
        timer.start();
        const auto listed = xtream::listStreams(rows, std::nullopt, QStringLiteral("Filmes"), sourceKey,
                                                ContentKind::movies, credentials, false);
        const double listing = timer.nsecsElapsed() / 1e9;
        timer.restart();
        const auto ordered = xtream::orderedStreamRows(listed.listing, QString(), QStringLiteral("alpha_asc"));
        const double ordering = timer.nsecsElapsed() / 1e9;
        timer.restart();
        // This order is only timed. The page below is cut from the alphabetical one.
        const auto recent = xtream::orderedStreamRows(listed.listing, QString(), QStringLiteral("recent"));
        const double ordering2 = timer.nsecsElapsed() / 1e9;
        timer.restart();
        // The callback makes an item from a row number, so the cost of streamItem falls on the
        // rows the page asks for and not on the whole listing.
        const auto page = xtream::listingPage<RemoteCatalogPage>(ordered, 120, 0, [&](qint32 row) {
            return xtream::streamItem(rows->row(row), sourceKey, ContentKind::movies, QStringLiteral("Filmes"), credentials);
        });
        std::printf("a category of these %lld rows: listed in %.3f s, ordered by name in %.3f s (by year and name "
                    "%.3f s), its first page of %lld items made in %.4f s\n",
                    static_cast<long long>(listed.listing.size()), listing, ordering, ordering2,
                    static_cast<long long>(page.items.size()), timer.nsecsElapsed() / 1e9);
    }
    {
        // Here the body is not moved away: it lives until the block ends, so the peak covers the
        // text, the tree and the list of rows together.
        QByteArray body = vodStreams(kBody);
        const double held = bench::resetPeak() - body.size() / 1048576.0;
        QElapsedTimer timer;
        timer.start();
        const Value tree = json::decodeUtf8(body, 64);
        const QList<ValueMap> rows = xtream::rowsFromValue(tree);
        const double seconds = timer.nsecsElapsed() / 1e9;
        // Taken before the rows become items, as in the first block, so the two peaks compare
        // reading with reading.
        const double peak = bench::peakMb() - held;
        timer.restart();
        // Each has_value() adds 0 or 1 and the item is dropped at once, so the loop times the
        // conversion without storing its results.
        qsizetype items = 0;
        for (const ValueMap& row : rows)
            items += xtream::streamItem(row, sourceKey, ContentKind::movies, QStringLiteral("Filmes"), credentials)
                         .has_value();
        std::printf("the same answer as a tree of values (before): %lld rows in %.2f s, peak %.0f MB = %.2fx the body; "
                    "a page over the cached tree turns its %lld rows into items in %.2f s\n",
                    static_cast<long long>(rows.size()), seconds, peak, peak / bodyMb, static_cast<long long>(items),
                    timer.nsecsElapsed() / 1e9);
    }
    return bench::finish();
}

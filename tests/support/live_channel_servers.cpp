/*
 * Registers routes on a loopback server that imitate live television: one endless-looking TS
 * stream, and an HLS playlist that slides with the clock. The media is read into memory at
 * construction, while the public flags are read again on each request, so a test can break or
 * restore a channel midway. The handlers capture the channel object, which therefore has to
 * outlive its routes.
 */
#include "support/live_channel_servers.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace orvik::testing {
namespace {

constexpr int kTsMediaMs = 30000; // the length of the clip the TS channel loops
// 30000 ms over 120 pieces makes each piece a quarter of a second.
constexpr int kTsPieces = 120;

LoopbackReply silent(bool drop)
{
    LoopbackReply reply;
    if (drop)
        reply.dropBeforeHead = true;
    else
        reply.stallBeforeHead = true;
    return reply;
}

} // namespace

LiveTsChannel::LiveTsChannel(LoopbackHttpServer& server, const QString& path, const QString& tsFile)
{
    QFile file(tsFile);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    server.route(path, [this](const LoopbackRequest&) {
        if (down)
            return silent(true);
        LoopbackReply reply;
        reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "video/mp2t"));
        reply.framing = LoopbackReply::Framing::untilClose;
        reply.body = bytes;
        // The first two seconds at once, so the player opens without waiting; the
        // rest at the pace of the picture.
        const qsizetype piece = bytes.size() / kTsPieces;
        // Starting at 8 leaves the first eight quarters uncut, which is the two-second opening
        // piece. The last piece also takes the bytes lost to the integer division.
        for (int i = 8; i < kTsPieces; ++i)
            reply.splits.append(piece * i);
        reply.pieceDelay = std::chrono::milliseconds(kTsMediaMs / kTsPieces);
        // The added 1 is the opening piece: 5000 ms gives 1 + 5000 * 120 / 30000 = 21 pieces, the
        // opening one and 20 quarters.
        if (dropAfterMs > 0)
            reply.dropAfterPieces = 1 + dropAfterMs * kTsPieces / kTsMediaMs;
        return reply;
    });
}

LiveHlsChannel::LiveHlsChannel(LoopbackHttpServer& server, const QString& prefix, const QString& hlsFolder)
{
    clock.start();
    const QDir dir(hlsFolder);
    // The place in name order becomes the segment's number in the playlist and its route, whatever
    // digits the file name has.
    for (const QString& name : dir.entryList({"seg*.ts"}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            segments.append(file.readAll());
    }
    server.route(prefix + "/canal.m3u8", [this](const LoopbackRequest&) {
        if (stalled || dropped)
            return silent(dropped);
        // Whole seconds since construction serve as the media sequence, so the window moves on by
        // one 1-s segment per second.
        const qint64 first = clock.elapsed() / 1000;
        QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                          QByteArray::number(first) + "\n";
        for (qint64 n = first; n < first + 3; ++n) {
            // Timestamps jump back where the clip restarts. With 10 segments, entry 10 is seg0
            // again and gets the tag; entry 0 starts the channel and gets none.
            if (n % segments.size() == 0 && n > 0)
                text += "#EXT-X-DISCONTINUITY\n";
            text += "#EXTINF:1.0,\nseg" + QByteArray::number(n % segments.size()) + ".ts\n";
        }
        return LoopbackReply::text(200, text, "application/vnd.apple.mpegurl");
    });
    for (int i = 0; i < segments.size(); ++i) {
        server.route(prefix + QStringLiteral("/seg%1.ts").arg(i), [this, i](const LoopbackRequest&) {
            if (stalled || dropped)
                return silent(dropped);
            return LoopbackReply::text(200, segments[i], "video/mp2t");
        });
    }
}

int halfClosedConnectionsTo(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray remote = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl local_address rem_address st ...; 08 is CLOSE_WAIT.
        if (fields.size() > 3 && fields[2] == remote && fields[3] == "08")
            ++count;
    }
    return count;
}

} // namespace orvik::testing

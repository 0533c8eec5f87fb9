/*
 * Makes test media with ffmpeg and puts it on a loopback HTTP server. The first call for the clips
 * encodes the whole set into one temporary folder, held in function statics, and later calls hand
 * back the same paths. The 90-second clip lives under that folder, so asking for it first makes
 * the set as well. Serving reads a folder's files into memory and gives each a route, so later
 * changes on disk do not show in the answers.
 */
#include "support/media_clips.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvik::testing {
namespace {

// A two-minute timeout, a program that cannot start and a non-zero exit all become a failure that
// does not stop the test, so callers must check the answer.
bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

QByteArray contentTypeOf(const QString& name)
{
    if (name.endsWith(QLatin1String(".m3u8")))
        return "application/vnd.apple.mpegurl";
    if (name.endsWith(QLatin1String(".ts")))
        return "video/mp2t";
    if (name.endsWith(QLatin1String(".mp4")))
        return "video/mp4";
    if (name.endsWith(QLatin1String(".mpd")))
        return "application/dash+xml";
    return "application/octet-stream";
}

} // namespace

const MediaClips& MediaClips::get()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static MediaClips clips;
    // The folder is set before anything is encoded, so a failed first call is not tried again:
    // later calls get the empty paths at once, without a second failure.
    if (dir)
        return clips;
    dir = std::make_unique<QTemporaryDir>();
    const QString root = dir->path();
    const QStringList source{"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4",
                             "-f", "lavfi", "-i", "sine=f=440:d=4"};
    // The maps count on the order of inputs in each source list: 0 is the picture, 1 the tone. A
    // key frame every 25 frames is one a second at 25 fps, which lets the HLS clip be cut into
    // 1-second segments.
    const QStringList encode{"-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast",
                             "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    const QString mp4 = root + "/clip.mp4";
    if (!runFfmpeg(source + encode + QStringList{"-movflags", "+faststart", mp4}))
        return clips;
    const QString longMp4 = root + "/long.mp4";
    const QStringList longSource{"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=20",
                                 "-f", "lavfi", "-i", "sine=f=440:d=20"};
    if (!runFfmpeg(longSource + encode + QStringList{"-movflags", "+faststart", longMp4}))
        return clips;
    // A minute: long enough that a player cannot take it in before it plays.
    const QString tailIndexMp4 = root + "/tail-index.mp4";
    const QStringList minuteSource{"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=60",
                                   "-f", "lavfi", "-i", "sine=f=440:d=60"};
    if (!runFfmpeg(minuteSource + encode + QStringList{tailIndexMp4}))
        return clips;
    const QString minuteMp4 = root + "/minute.mp4";
    if (!runFfmpeg(minuteSource + encode + QStringList{"-movflags", "+faststart", minuteMp4}))
        return clips;
    const QString hls = root + "/hls";
    QDir().mkpath(hls);
    if (!runFfmpeg(source + encode + QStringList{"-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                                                 "-hls_segment_filename", hls + "/seg%03d.ts", hls + "/index.m3u8"}))
        return clips;
    const QString liveTs = root + "/live.ts";
    const QStringList liveSource{"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=30",
                                 "-f", "lavfi", "-i", "sine=f=440:d=30"};
    if (!runFfmpeg(liveSource + encode + QStringList{"-f", "mpegts", liveTs}))
        return clips;
    const QString garbage = root + "/garbage.mp4";
    QFile file(garbage);
    if (file.open(QIODevice::WriteOnly)) {
        QByteArray noise;
        // As 251 is prime, the values run through 0 to 250 in a fixed shuffled order (0, 138, 25,
        // ...) and repeat every 251 bytes, the same on each run.
        for (int i = 0; i < 64 * 1024; ++i)
            noise.append(char((i * 7919) % 251));
        file.write(noise);
    }
    // Filled in one step after the last encode: an empty folder tells ninetySecondMp4 that the set
    // failed. The values must stand in the order of the struct's fields.
    clips = MediaClips{root, mp4, longMp4, tailIndexMp4, minuteMp4, hls, garbage, liveTs};
    return clips;
}

QString ninetySecondMp4()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    const MediaClips& clips = MediaClips::get();
    if (clips.folder.isEmpty())
        return {};
    const QString folder = clips.folder + "/long";
    QDir().mkpath(folder);
    const QString made = folder + "/ninety.mp4";
    if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=90", "-f", "lavfi", "-i",
                    "sine=f=440:d=90", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-g",
                    "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart", made}))
        return {};
    // Kept only on success, so after a failed encode the next call tries again.
    path = made;
    return path;
}

QByteArray withStatedLength(QByteArray bytes, std::chrono::milliseconds stated)
{
    // "mvhd": version and flags (4 bytes), then creation and modification times, the
    // time scale and the duration; 32-bit fields in version 0, 64-bit times and
    // duration in version 1.
    const qsizetype box = bytes.indexOf("mvhd");
    // Version 1 reaches furthest: 4 bytes of name, 4 of version and flags, 16 of times, 4 of scale
    // and 8 of duration make 36. A name that is not found gives -1 and is turned away here too.
    if (box < 4 || box + 36 > bytes.size())
        return {};
    const auto readBig = [&](qsizetype at, int size) {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | quint8(bytes[at + i]);
        return value;
    };
    const auto writeBig = [&](qsizetype at, int size, quint64 value) {
        for (int i = size - 1; i >= 0; --i, value >>= 8)
            bytes[at + i] = char(value & 0xff);
    };
    const bool wide = bytes[box + 4] == 1;
    const qsizetype scaleAt = box + 8 + (wide ? 16 : 8);
    const quint64 scale = readBig(scaleAt, 4);
    if (scale == 0)
        return {};
    // The duration counts in units of the time scale: 2500 ms at a scale of 600 gives 1500.
    // Multiplying first keeps the part below a second.
    writeBig(scaleAt + 4, wide ? 8 : 4, quint64(stated.count()) * scale / 1000);
    return bytes;
}

void serveFolder(LoopbackHttpServer& server, const QString& folder, const QString& prefix)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const QByteArray type = contentTypeOf(name);
        // Ranges as a real media server answers them, so players can seek.
        server.route(prefix + "/" + name, [bytes, type](const LoopbackRequest& request) {
            const QByteArray range = request.header("range");
            // Only the start counts; an end is ignored. For 1000 bytes, "bytes=600-699" gives 600
            // and is answered with 400 bytes as "bytes 600-999/1000". Without a range, or with a
            // start at or past the end, the whole file goes out with 200.
            const qint64 from = range.startsWith("bytes=") ? range.mid(6).split('-').first().toLongLong() : -1;
            if (from < 0 || from >= bytes.size()) {
                LoopbackReply whole = LoopbackReply::text(200, bytes, type);
                whole.headers.append(std::pair<QByteArray, QByteArray>("Accept-Ranges", "bytes"));
                return whole;
            }
            LoopbackReply partial = LoopbackReply::text(206, bytes.mid(from), type);
            const QByteArray span = "bytes " + QByteArray::number(from) + "-" + QByteArray::number(bytes.size() - 1) +
                                    "/" + QByteArray::number(bytes.size());
            partial.headers.append(std::pair<QByteArray, QByteArray>("Content-Range", span));
            return partial;
        });
    }
}

} // namespace orvik::testing

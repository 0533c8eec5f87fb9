/*
 * Builds small HLS programmes with ffmpeg, serves them and checks media files. Each fixture is a
 * function static made on first use under one shared temporary folder, which goes when the program
 * ends. The builders throw when ffmpeg fails, which leaves the static unset, so the next call
 * builds again; the checks answer empty or false instead.
 */
#include "support/media_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace orvik::testing {

namespace {

void run(const QString& folder, const QString& program, const QStringList& arguments)
{
    QProcess process;
    // The arguments name the playlist, segments and key info relative to the fixture's folder, so
    // ffmpeg has to start there.
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + QStringLiteral(" failed: ")).toStdString()
                                 + process.readAllStandardError().right(800).toStdString());
}

QTemporaryDir& fixtureRoot()
{
    static QTemporaryDir root;
    return root;
}

HlsFixture makeFixture(const QString& name, const QStringList& formatArguments)
{
    HlsFixture fixture;
    fixture.folder = QDir(fixtureRoot().path()).filePath(name);
    QDir().mkpath(fixture.folder);
    // A key frame every 25 frames and none at scene changes put one on each 2-second mark, so 6
    // seconds split into three equal segments.
    QStringList arguments = {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                             "testsrc=size=160x90:rate=25", "-t", "6", "-c:v", "libx264", "-preset", "ultrafast",
                             "-g", "25", "-sc_threshold", "0", "-f", "hls", "-hls_time", "2", "-hls_playlist_type",
                             "vod"};
    // Options apply to the output named after them, so the playlist's name must come last.
    arguments += formatArguments;
    arguments += QStringLiteral("media.m3u8");
    run(fixture.folder, QStringLiteral("ffmpeg"), arguments);
    fixture.files = QDir(fixture.folder).entryList(QDir::Files, QDir::Name);
    return fixture;
}

} // namespace

const HlsFixture& encryptedHls()
{
    static const HlsFixture fixture = [] {
        const QString folder = QDir(fixtureRoot().path()).filePath(QStringLiteral("aes"));
        QDir().mkpath(folder);
        QFile key(QDir(folder).filePath(QStringLiteral("key.bin")));
        key.open(QIODevice::WriteOnly);
        key.write(QByteArray::fromHex("00112233445566778899aabbccddeeff"));
        key.close();
        QFile info(QDir(folder).filePath(QStringLiteral("key_info")));
        info.open(QIODevice::WriteOnly);
        // The first line is the address the playlist will give for the key, the second the path
        // from which ffmpeg reads it.
        info.write("key.bin\n" + key.fileName().toUtf8() + '\n');
        info.close();
        HlsFixture made = makeFixture(QStringLiteral("aes"), {"-hls_key_info_file", "key_info",
                                                              "-hls_segment_filename", "seg_%03d.ts"});
        // makeFixture lists the folder after the run and so picks this file up; key.bin stays
        // listed, as a player must fetch it.
        made.files.removeAll(QStringLiteral("key_info"));
        QFile::remove(info.fileName());
        return made;
    }();
    return fixture;
}

const HlsFixture& fragmentedHls()
{
    static const HlsFixture fixture = makeFixture(
        QStringLiteral("fmp4"), {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                                 "-hls_segment_filename", "seg_%03d.m4s"});
    return fixture;
}

void serveFixture(LoopbackHttpServer& server, const QString& prefix, const HlsFixture& fixture)
{
    for (const QString& name : fixture.files) {
        const QByteArray body = readWholeFile(QDir(fixture.folder).filePath(name));
        const QByteArray type = name.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl"
                                                                       : "application/octet-stream";
        server.route(prefix + u'/' + name, LoopbackReply::text(200, body, type));
    }
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// An unreadable file gives an empty string, while an empty file still gives 64 hex digits.
QString sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

bool decodesWithFfmpeg(const QString& indexPath)
{
    QProcess process;
    // -xerror turns an error into a failed exit, where ffmpeg could otherwise report it and go on.
    // The extension option admits segments whatever their names end in, and the null output throws
    // the decoded frames away.
    process.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-xerror", "-allowed_extensions",
                                             "ALL", "-i", indexPath, "-f", "null", "-"});
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace orvik::testing

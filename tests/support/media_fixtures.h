#pragma once

#include "support/loopback_http_server.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvik::testing {

// Small HLS programmes made by ffmpeg once per test program (6 s of test picture in
// three 2-second segments), each in its own folder with the playlist "media.m3u8".
struct HlsFixture {
    QString folder;
    QStringList files; // every file of the folder, playlist included
};

// AES-128: the playlist names "key.bin" and "seg_000.ts" to "seg_002.ts".
const HlsFixture& encryptedHls();
// Fragmented MP4: "#EXT-X-MAP" names "init.mp4"; segments "seg_000.m4s"...
const HlsFixture& fragmentedHls();

// Routes every file of the fixture under `prefix` ("/vod" serves "/vod/media.m3u8").
void serveFixture(LoopbackHttpServer& server, const QString& prefix, const HlsFixture& fixture);

QByteArray readWholeFile(const QString& path);
QString sha256OfFile(const QString& path);
// Runs ffmpeg over the copy and answers whether every frame decodes.
bool decodesWithFfmpeg(const QString& indexPath);

} // namespace orvik::testing

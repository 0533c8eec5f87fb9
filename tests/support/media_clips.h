#pragma once

#include "support/loopback_http_server.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace orvik::testing {

// Short clips made by ffmpeg once per test program, in a temporary folder: testsrc2
// (a picture with a running clock) with a 440 Hz tone.
struct MediaClips {
    QString folder;
    QString mp4;        // 4 s, H.264 + AAC, faststart
    QString longMp4;    // the same, 20 s long (room for a resume point)
    QString tailIndexMp4; // 60 s with its index at the end (no faststart)
    QString minuteMp4;  // 60 s, faststart (a server can cut it well before its end)
    QString hlsFolder;  // the same as a VOD HLS: "index.m3u8" and 1-s segments
    QString garbage;    // bytes that are no media at all
    QString liveTs;     // 30 s as one MPEG-TS, for a channel served as an endless stream

    // Fails the calling test (and answers empty paths) when ffmpeg cannot make them.
    static const MediaClips& get();
};

// 90 s, faststart, made on first use (in a folder of its own, so serveFolder leaves
// it out): a length where 5 % is more than the last frames' few seconds.
QString ninetySecondMp4();

// The MP4 `bytes` with the length its header states (the movie header's duration)
// set to `stated`, as a file whose length was estimated states it; the content is
// unchanged. Empty when the bytes hold no movie header.
QByteArray withStatedLength(QByteArray bytes, std::chrono::milliseconds stated);

// Serves every file of `folder` under `prefix` ("/vod/index.m3u8"), with the content
// type its ending suggests; a Range from an offset gets the rest of the file (206).
void serveFolder(LoopbackHttpServer& server, const QString& folder, const QString& prefix);

} // namespace orvik::testing

#pragma once

#include "support/loopback_http_server.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

namespace orvik::testing {

// A live channel as one endless MPEG-TS over plain HTTP, paced at about real time.
// `dropAfterMs` closes each stream after that much media (a server that goes away);
// while `down` every request is closed without a word.
struct LiveTsChannel {
    LiveTsChannel(LoopbackHttpServer& server, const QString& path, const QString& tsFile);

    QByteArray bytes;
    bool down = false;
    int dropAfterMs = 0; // 0: never
};

// A live HLS channel: a sliding three-segment playlist over the VOD clip's 1-s
// segments, looped. `stalled` leaves every request unanswered; `dropped` closes each
// one without a word (a server that stopped).
struct LiveHlsChannel {
    LiveHlsChannel(LoopbackHttpServer& server, const QString& prefix, const QString& hlsFolder);

    QElapsedTimer clock;
    QList<QByteArray> segments;
    bool stalled = false;
    bool dropped = false;
};

// Client sockets to `port` on 127.0.0.1 that the server closed and nobody closed on
// this side (CLOSE-WAIT), read from the kernel's table.
int halfClosedConnectionsTo(quint16 port);

} // namespace orvik::testing

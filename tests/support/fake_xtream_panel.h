#pragma once

#include "services/xtream/xtream_credentials.h"
#include "support/loopback_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace orvik::testing {

// A panel on the loopback server: player_api.php answers by action and id from a
// table of scripted replies (an empty list when nothing is scripted); get.php and
// xmltv.php are routed by each test.
class FakePanel {
public:
    FakePanel();

    void answer(const QString& action, QByteArray json, const QString& id = QString());
    void answer(const QString& action, LoopbackReply reply, const QString& id = QString());
    int calls(const QString& action, const QString& id = QString()) const;

    XtreamDirectCredentials credentials(QString password = QStringLiteral("s3cr3t"),
                                        QString output = QStringLiteral("ts")) const;

    LoopbackHttpServer server;
    QHash<QString, LoopbackReply> replies;

private:
    static QString keyOf(const LoopbackRequest& request);
};

} // namespace orvik::testing

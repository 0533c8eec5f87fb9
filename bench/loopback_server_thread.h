#pragma once

#include "support/loopback_http_server.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>

namespace orvik::bench {

// The tests' loopback server on a thread of its own, so serving a large body (a
// whole playlist written into the socket at once) is not counted as the stall of the
// thread a bench watches. `setUp` runs on the server's thread and adds the routes.
class LoopbackServerThread {
public:
    explicit LoopbackServerThread(const std::function<void(testing::LoopbackHttpServer&)>& setUp)
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&m_anchor, [&] {
            m_server = new testing::LoopbackHttpServer;
            setUp(*m_server);
        }, Qt::BlockingQueuedConnection);
    }
    ~LoopbackServerThread()
    {
        QMetaObject::invokeMethod(&m_anchor, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    LoopbackServerThread(const LoopbackServerThread&) = delete;
    LoopbackServerThread& operator=(const LoopbackServerThread&) = delete;

    QString url(const QString& path) const { return m_server->urlText(path); }

private:
    QThread m_thread;
    QObject m_anchor;
    testing::LoopbackHttpServer* m_server = nullptr;
};

} // namespace orvik::bench

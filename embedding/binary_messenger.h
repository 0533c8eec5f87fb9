#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace orvik::embedding {

// Named channels between the host and the application, carrying opaque bytes. Every
// message gets exactly one reply; a channel without a handler replies with nothing.
class BinaryMessenger {
public:
    using Reply = std::function<void(const QByteArray& reply)>;
    using Handler = std::function<void(const QByteArray& message, const Reply& reply)>;

    // An empty handler removes the channel's handler.
    void setMessageHandler(const QString& channel, Handler handler);
    bool hasHandler(const QString& channel) const { return m_handlers.contains(channel); }

    // Delivers at once on the calling (UI) thread; `reply` may be empty when the
    // sender does not care about the answer.
    void send(const QString& channel, const QByteArray& message, Reply reply = {}) const;

private:
    QHash<QString, Handler> m_handlers;
};

} // namespace orvik::embedding

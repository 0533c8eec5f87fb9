#include "binary_messenger.h"

#include <memory>

namespace orvik::embedding {

void BinaryMessenger::setMessageHandler(const QString& channel, Handler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

void BinaryMessenger::send(const QString& channel, const QByteArray& message, Reply reply) const
{
    // A handler that answers twice would hand the sender two replies; only the first counts.
    auto answered = std::make_shared<bool>(false);
    Reply once = [reply = std::move(reply), answered](const QByteArray& bytes) {
        if (*answered)
            return;
        *answered = true;
        if (reply)
            reply(bytes);
    };
    const auto it = m_handlers.constFind(channel);
    if (it == m_handlers.constEnd()) {
        once({});
        return;
    }
    // A copy, so a handler that removes itself does not destroy the function it runs in.
    const Handler handler = it.value();
    handler(message, once);
}

} // namespace orvik::embedding

#pragma once

#include "binary_messenger.h"
#include "standard_codec.h"

#include <functional>
#include <memory>

namespace orvik::embedding {

// The answer to one method call; the first of success, error or notImplemented wins.
class MethodResult {
public:
    explicit MethodResult(BinaryMessenger::Reply reply) : m_reply(std::move(reply)) {}
    void success(const EncodableValue& result = {});
    void error(const QString& code, const std::optional<QString>& message = {}, const EncodableValue& details = {});
    void notImplemented();
    bool answered() const { return m_answered; }

private:
    void send(const QByteArray& envelope);
    BinaryMessenger::Reply m_reply;
    bool m_answered = false;
};

// A named channel of method calls in the standard method codec.
class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall& call, MethodResult& result)>;
    using ReplyHandler = std::function<void(const MethodReply& reply)>;

    MethodChannel(BinaryMessenger& messenger, QString name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const QString& name() const { return m_name; }
    // A handler that returns without answering gets the not-implemented reply, so every
    // call is answered once; a message that does not decode gets an error reply.
    void setMethodCallHandler(Handler handler);
    void invokeMethod(const MethodCall& call, ReplyHandler onReply = {}) const;

private:
    BinaryMessenger& m_messenger;
    QString m_name;
};

} // namespace orvik::embedding

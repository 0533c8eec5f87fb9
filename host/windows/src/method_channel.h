#pragma once

#include "engine_library.h"

#include <functional>
#include <string>

namespace orvik::winhost {

namespace codec = embedding::portable;

// The answer to one method call; the first of success, error or not-implemented wins.
class MethodResult {
public:
    explicit MethodResult(BinaryMessenger::Reply reply) : m_reply(std::move(reply)) {}
    void Success(const codec::EncodableValue& result = {});
    void Error(const std::string& code, const std::optional<std::string>& message = {},
               const codec::EncodableValue& details = {});
    void NotImplemented();
    bool answered() const { return m_answered; }

private:
    void Send(const Bytes& envelope);
    BinaryMessenger::Reply m_reply;
    bool m_answered = false;
};

// A named channel of method calls in the standard method codec. Dropping it removes
// its handler from the messenger.
class MethodChannel {
public:
    using Handler = std::function<void(const codec::MethodCall& call, MethodResult& result)>;

    MethodChannel(BinaryMessenger& messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const std::string& name() const { return m_name; }
    // A call that does not decode gets an error reply, and one the handler leaves
    // unanswered gets the not-implemented reply: every call is answered once.
    void SetMethodCallHandler(Handler handler);

private:
    BinaryMessenger& m_messenger;
    std::string m_name;
};

} // namespace orvik::winhost

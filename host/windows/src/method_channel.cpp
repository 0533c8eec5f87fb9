/*
 * Carries method calls over a binary messenger: an incoming message is decoded, given to the
 * handler with a MethodResult, and answered through the reply that came with it.
 */
#include "method_channel.h"

namespace orvik::winhost {

void MethodResult::Send(const Bytes& envelope)
{
    if (m_answered)
        return;
    // Set before the reply runs, so an answer made from within it is dropped.
    m_answered = true;
    if (m_reply)
        m_reply(envelope);
}

void MethodResult::Success(const codec::EncodableValue& result)
{
    Send(codec::StandardMethodCodec::encodeSuccessEnvelope(result));
}

void MethodResult::Error(const std::string& code, const std::optional<std::string>& message,
                         const codec::EncodableValue& details)
{
    Send(codec::StandardMethodCodec::encodeErrorEnvelope({code, message, details}));
}

void MethodResult::NotImplemented()
{
    Send(codec::StandardMethodCodec::notImplementedEnvelope());
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    // An empty handler clears the channel's entry, so the messenger must outlive this object.
    m_messenger.SetMessageHandler(m_name, {});
}

void MethodChannel::SetMethodCallHandler(Handler handler)
{
    if (!handler) {
        m_messenger.SetMessageHandler(m_name, {});
        return;
    }
    m_messenger.SetMessageHandler(m_name, [handler = std::move(handler)](const Bytes& message,
                                                                         const BinaryMessenger::Reply& reply) {
        // Lives for this call alone, so the handler must answer before returning and must not keep
        // the reference.
        MethodResult result(reply);
        codec::MethodCall call;
        try {
            call = codec::StandardMethodCodec::decodeMethodCall(message);
        } catch (const codec::CodecError& e) {
            result.Error("malformed_call", std::string(e.what()));
            return;
        }
        handler(call, result);
        if (!result.answered())
            result.NotImplemented();
    });
}

} // namespace orvik::winhost

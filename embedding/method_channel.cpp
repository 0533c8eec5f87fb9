/*
 * Carries method calls and their replies over a named messenger channel as encoded bytes. An
 * incoming message is decoded and given to the handler with a MethodResult, which encodes the
 * answer for the messenger's reply. An outgoing call takes the opposite path: its envelope is
 * decoded before the reply handler sees it.
 */
#include "method_channel.h"

namespace orvik::embedding {

void MethodResult::send(const QByteArray& envelope)
{
    if (m_answered)
        return;
    // Set before the reply runs, so a reply that leads back here cannot send a second envelope.
    m_answered = true;
    if (m_reply)
        m_reply(envelope);
}

void MethodResult::success(const EncodableValue& result)
{
    send(StandardMethodCodec::encodeSuccessEnvelope(result));
}

void MethodResult::error(const QString& code, const std::optional<QString>& message, const EncodableValue& details)
{
    send(StandardMethodCodec::encodeErrorEnvelope({code, message, details}));
}

void MethodResult::notImplemented()
{
    send(StandardMethodCodec::notImplementedEnvelope());
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    // The messenger is held by reference and must outlive this channel.
    m_messenger.setMessageHandler(m_name, {});
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    if (!handler) {
        m_messenger.setMessageHandler(m_name, {});
        return;
    }
    m_messenger.setMessageHandler(m_name, [handler = std::move(handler)](const QByteArray& message,
                                                                         const BinaryMessenger::Reply& reply) {
        // Lives only for this call, so the handler has to answer before it returns and must not
        // keep the reference.
        MethodResult result(reply);
        MethodCall call;
        try {
            call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError& e) {
            result.error(QStringLiteral("malformed_call"), QString::fromUtf8(e.what()));
            return;
        }
        handler(call, result);
        if (!result.answered())
            result.notImplemented();
    });
}

void MethodChannel::invokeMethod(const MethodCall& call, ReplyHandler onReply) const
{
    m_messenger.send(m_name, StandardMethodCodec::encodeMethodCall(call),
                     [onReply = std::move(onReply)](const QByteArray& envelope) {
                         if (!onReply)
                             return;
                         MethodReply reply;
                         try {
                             reply = StandardMethodCodec::decodeEnvelope(envelope);
                         } catch (const CodecError& e) {
                             // A reply that cannot be decoded still reaches the caller, as an
                             // error with its own code, instead of throwing through the messenger.
                             reply.kind = MethodReply::Kind::Error;
                             reply.error.code = QStringLiteral("malformed_reply");
                             reply.error.message = QString::fromUtf8(e.what());
                         }
                         onReply(reply);
                     });
}

} // namespace orvik::embedding

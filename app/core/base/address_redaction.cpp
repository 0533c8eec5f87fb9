/*
 * Rewrites log text so that a web address keeps only its scheme, host, port and file ending. Once
 * installed, the handler receives Qt's messages, runs each through the pattern search, shortens
 * the addresses that parse and passes the result to the handler it replaced. That earlier handler
 * sits in an atomic because messages can arrive from several threads.
 */
#include "core/base/address_redaction.h"

#include <QRegularExpression>
#include <QtGlobal>

#include <atomic>

namespace orvik {

QString safeStreamDescription(const Url& address)
{
    QString text = address.scheme() + QStringLiteral("://") + address.host();
    // Url keeps only ports that differ from the scheme's default.
    if (address.port())
        text += QLatin1Char(':') + QString::number(*address.port());
    text += QStringLiteral("/*");
    const QString path = address.path();
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString last = slash >= 0 ? path.mid(slash + 1) : path;
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot >= 0)
        text += QLatin1Char('.') + last.mid(dot + 1).toLower();
    return text;
}

QString redactAddresses(QStringView text)
{
    static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]*)"));
    QString result;
    qsizetype copied = 0;
    const QString subject = text.toString();
    auto it = address.globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QStringView found = QStringView(subject).sliced(match.capturedStart(), match.capturedLength());
        const qsizetype colon = found.indexOf(u':');
        const QString scheme = found.left(colon).toString().toLower();
        // Skipping leaves `copied` where it was, so the whole address is carried over with the
        // plain text around it.
        if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
            continue;
        result += text.sliced(copied, match.capturedStart() - copied);
        // Qt's sentences end an address with a colon or a full stop of their own.
        QStringView body = found;
        while (!body.isEmpty() && (body.back() == u':' || body.back() == u'.' || body.back() == u',' || body.back() == u')'))
            body.chop(1);
        const std::optional<Url> url = Url::parse(body);
        result += url && url->hasAuthority() ? safeStreamDescription(*url) : scheme + QStringLiteral("://*");
        // Counts the trimmed body, not the whole match, so the closing punctuation stays in the
        // output.
        copied = match.capturedStart() + body.size();
    }
    if (copied == 0)
        return text.toString();
    result += text.sliced(copied);
    return result;
}

namespace {

std::atomic<QtMessageHandler> g_nextHandler{nullptr};

void redactingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString safe = redactAddresses(message);
    if (QtMessageHandler next = g_nextHandler.load())
        next(type, context, safe);
}

} // namespace

void installAddressRedactingMessageHandler()
{
    static std::atomic<bool> installed{false};
    // A second install would make the handler its own successor, and each message would then
    // recurse without end.
    if (installed.exchange(true))
        return;
    // Qt hands back its own printer when nothing was installed before.
    g_nextHandler = qInstallMessageHandler(redactingHandler);
}

} // namespace orvik

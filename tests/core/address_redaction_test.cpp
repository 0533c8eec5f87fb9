#include "core/base/address_redaction.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace orvik;

TEST(AddressRedaction, MessagesKeepOnlySchemeHostPortAndExtension)
{
    const struct {
        const char* message;
        const char* logged;
    } cases[] = {
        {"Error decoding: http://cdn.example:8080/u/p/logo.PNG?token=segredo: Unsupported image format",
         "Error decoding: http://cdn.example:8080/*.png: Unsupported image format"},
        {"Error transferring https://user:pass@panel.example/live/u/p/11.ts - server replied: Not Found",
         "Error transferring https://panel.example/*.ts - server replied: Not Found"},
        {"QML Image: Cannot open: image://outside/aHR0cDovL2Nkbi5leGFtcGxlL2EucG5nP3Q9MQ",
         "QML Image: Cannot open: image://outside/*"},
        {"two http://a.example/x.jpg and \"https://b.example/y\".", "two http://a.example/*.jpg and \"https://b.example/*\"."},
        // Our own files and resources stay whole: they point a developer at the source.
        {"file:///usr/share/orvik/RemoteImage.qml:20:5: QML Image: failed",
         "file:///usr/share/orvik/RemoteImage.qml:20:5: QML Image: failed"},
        {"qrc:/Orvik/core/OrvikApp.qml:3: warning", "qrc:/Orvik/core/OrvikApp.qml:3: warning"},
        {"nothing to cut", "nothing to cut"},
        // The player's lines are already cut and stay as they are.
        {"[OrvikPlayer] Inicializando http://media.invalid:8080/*.ts", "[OrvikPlayer] Inicializando http://media.invalid:8080/*.ts"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactAddresses(QString::fromUtf8(c.message)), QString::fromUtf8(c.logged)) << c.message;
}

namespace {
QStringList g_printed;
void keep(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_printed.append(message);
}
} // namespace

// Qt's own warnings reach the printer only after the cut.
TEST(AddressRedaction, TheHandlerCutsEveryMessageBeforeThePrinter)
{
    const QtMessageHandler original = qInstallMessageHandler(keep);
    installAddressRedactingMessageHandler();
    qWarning("Error decoding: %s", "https://cdn.example/x/y/poster.jpg?token=abc");
    qInstallMessageHandler(original);
    EXPECT_EQ(g_printed, QStringList{"Error decoding: https://cdn.example/*.jpg"});
}

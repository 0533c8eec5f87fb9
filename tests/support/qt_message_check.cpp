#include "support/qt_message_check.h"

#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace orvik::testing {
namespace {

QtMessageHandler previousHandler = nullptr;

void checkMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // QNetworkReply's "error: Internal problem, this method must only be called once."
    if (message.contains(QLatin1String("must only be called once")))
        ADD_FAILURE() << "Qt warned: " << message.toStdString();
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

void failTestsOnQtMisuseWarnings()
{
    previousHandler = qInstallMessageHandler(checkMessage);
}

} // namespace orvik::testing

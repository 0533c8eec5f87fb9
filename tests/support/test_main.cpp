#include "support/loopback_only.h"
#include "support/qt_message_check.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program gets a Qt application object, so coroutines, timers and
// threads behave as they do in the running program.
int main(int argc, char** argv)
{
    orvik::testing::stayOnLoopback(argc, argv);
    QCoreApplication app(argc, argv);
    orvik::testing::failTestsOnQtMisuseWarnings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program gets a Qt application object, so coroutines, timers and
// threads behave as they do in the running program.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

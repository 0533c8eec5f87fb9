#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The host program alone in a folder without its "data": Qt speaks while the
// process starts, the host says the application could not be loaded, and the
// program ends. Nothing of that may carry an address whole.
TEST(HostMessages, WhatQtPrintsBeforeTheApplicationLoadsIsRedacted)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("OrvikFree"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVIK_HOST_PROGRAM), program));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    // Qt repeats a rounding policy it does not know while the GUI application starts.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR_ROUNDING_POLICY"),
                       QStringLiteral("http://127.0.0.1:9/live/joao/S3cr3t/1.ts"));
    QProcess host;
    host.setProcessEnvironment(environment);
    host.start(program, {});
    ASSERT_TRUE(host.waitForStarted());
    ASSERT_TRUE(host.waitForFinished(120000));
    const QByteArray printed = host.readAllStandardError() + host.readAllStandardOutput();

    EXPECT_TRUE(printed.contains("Unknown scale factor rounding policy: http://127.0.0.1:9/*.ts")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("The application could not be loaded")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("S3cr3t")) << printed.toStdString();
    EXPECT_EQ(host.exitCode(), 1);
}

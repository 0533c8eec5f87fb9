#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>

namespace orvik::bench {

// Benches that measure memory or a cold start run each phase in a fresh process of
// their own program: the child prints its figures as "= name value" lines, which the
// parent gathers; every other line it prints is passed on, marked with its first
// argument.
inline void printFigure(const char* name, double value)
{
    std::printf("= %s %.3f\n", name, value);
}

// Runs this program with `arguments` and gathers its figures. A child that exits 1
// measured everything and missed a target: its figures count, and "missed" is set to
// 1 among them. Anything else but 0 (a crash, a time-out after `limitMs`, -1 for none)
// clears `ok`.
inline std::map<QString, double> runChild(const QStringList& arguments, bool& ok, int limitMs = -1)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    std::map<QString, double> figures;
    if (!child.waitForFinished(limitMs) || child.exitStatus() != QProcess::NormalExit || child.exitCode() > 1)
        ok = false;
    else if (child.exitCode() == 1)
        figures[QStringLiteral("missed")] = 1;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("= ")) {
            const QList<QByteArray> parts = line.mid(2).split(' ');
            figures[QString::fromLatin1(parts.value(0))] = parts.value(1).toDouble();
        } else if (!line.isEmpty()) {
            std::printf("  (%s) %s\n", qPrintable(arguments.value(0)), line.constData());
        }
    }
    return figures;
}

} // namespace orvik::bench

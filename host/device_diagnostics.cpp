/*
 * Answers a method call with storage, memory and process figures gathered from statvfs and /proc.
 * The handler filters on the method name and passes the sources on to the collector, which adds
 * entries only for queries that succeeded. The paths travel in a DiagnosticsSources value, so
 * nothing is cached and each call reads the system afresh.
 */
#include "device_diagnostics.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/statvfs.h>

#include <optional>

namespace orvik::host {
namespace {

// Reads "Key:   1234 kB" from a /proc file and gives the figure in bytes.
std::optional<std::int64_t> procFigure(const QString& path, const QByteArray& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The colon makes the match cover the whole key, so a longer key that merely starts the same
    // way is not taken for it.
    const QByteArray prefix = key + ':';
    // /proc files report no size, so read to the end rather than asking atEnd().
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith(prefix))
            continue;
        // simplified() collapses the padding: "   1234 kB" gives "1234" and "kB", and so 1234 *
        // 1024 = 1263616 bytes. With no unit, value(1) is empty and the number stands as it is.
        const QList<QByteArray> parts = line.mid(prefix.size()).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        const bool kilobytes = parts.value(1).toLower() == "kb";
        return kilobytes ? value * 1024 : value;
    }
    return std::nullopt;
}

} // namespace

DiagnosticsSources DiagnosticsSources::forRunningProgram()
{
    DiagnosticsSources sources;
    QString path = QCoreApplication::applicationFilePath();
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    // Keeps the slash, so "/opt/app/run" becomes "/opt/app/".
    if (cut >= 0)
        path.truncate(cut + 1);
    sources.storageFolder = path;
    return sources;
}

embedding::EncodableMap collectSystemMetrics(const DiagnosticsSources& sources)
{
    embedding::EncodableMap map;
    struct statvfs disk {};
    if (!sources.storageFolder.isEmpty() && statvfs(QFile::encodeName(sources.storageFolder).constData(), &disk) == 0) {
        // f_bavail counts the blocks open to unprivileged users, and both counts are in units of
        // f_frsize. Widening before the multiplication keeps it in 64 bits.
        map.emplace_back("freeStorageBytes", std::int64_t(disk.f_bavail) * std::int64_t(disk.f_frsize));
        map.emplace_back("totalStorageBytes", std::int64_t(disk.f_blocks) * std::int64_t(disk.f_frsize));
    }
    const auto available = procFigure(sources.memoryInfoPath, "MemAvailable");
    const auto total = procFigure(sources.memoryInfoPath, "MemTotal");
    // The memory figures go in as a pair or not at all, so a reader never gets one without the
    // other.
    if (available && total) {
        map.emplace_back("availableMemoryBytes", *available);
        map.emplace_back("totalMemoryBytes", *total);
    }
    // The resident set is this system's working set.
    if (const auto resident = procFigure(sources.processStatusPath, "VmRSS"))
        map.emplace_back("processMemoryBytes", *resident);
    return map;
}

void handleDeviceDiagnosticsCall(const embedding::MethodCall& call, embedding::MethodResult& result,
                                 const DiagnosticsSources& sources)
{
    if (call.method != QLatin1String("getSystemMetrics")) {
        result.notImplemented();
        return;
    }
    result.success(collectSystemMetrics(sources));
}

} // namespace orvik::host

// Downloads and validates a 200 MiB installer from a loopback TLS server through
// the update manager: throughput and peak resident memory, which must stay flat
// because the installer is streamed to disk and its digest read back in pieces.
// The server runs in a child process so its copy of the body is not counted.
// Usage: bench_update_download [MiB] [whole]
#include "bench_support.h"
#include "services/network/compatible_http_client_factory.h"
#include "services/update/desktop_app_update_manager.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvik;

namespace {

QByteArray installerBody(qint64 size)
{
    QByteArray body(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        body[i] = char(x);
    }
    return body;
}

// The child: serves the body and writes its port, the body's digest and the test
// authority into `folder`, then serves until it is killed.
int serve(int argc, char** argv, const QString& folder, qint64 size)
{
    QCoreApplication app(argc, argv);
    const QByteArray body = installerBody(size);
    orvik::testing::LoopbackHttpServer server(orvik::testing::LoopbackHttpServer::Transport::tls);
    // Serves Range slices as a web server would, and the whole file without one.
    server.route(QStringLiteral("/files/orvik.msi"), [&body](const orvik::testing::LoopbackRequest& request) {
        using orvik::testing::LoopbackReply;
        const QByteArray range = request.header("range");
        qint64 from = 0;
        qint64 to = body.size() - 1;
        if (range.startsWith("bytes=")) {
            const QList<QByteArray> bounds = range.mid(6).split('-');
            from = bounds.value(0).toLongLong();
            to = qMin<qint64>(bounds.value(1).toLongLong(), body.size() - 1);
            if (from >= body.size())
                return LoopbackReply::text(416, "");
        }
        LoopbackReply reply = LoopbackReply::text(range.isEmpty() ? 200 : 206, body.mid(from, to - from + 1),
                                                  "application/octet-stream");
        for (qint64 at = 1 << 20; at < reply.body.size(); at += 1 << 20)
            reply.splits.append(at);
        return reply;
    });
    QFile ca(QDir(folder).filePath(QStringLiteral("ca.pem")));
    ca.open(QIODevice::WriteOnly);
    ca.write(orvik::testing::LoopbackHttpServer::testAuthority().toPem());
    ca.close();
    QFile info(QDir(folder).filePath(QStringLiteral("info.part")));
    info.open(QIODevice::WriteOnly);
    info.write(QByteArray::number(server.port()) + '\n'
               + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + '\n');
    info.close();
    QFile::rename(info.fileName(), QDir(folder).filePath(QStringLiteral("info")));
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 200) * 1048576;
    QTemporaryDir dir;
    const QString folder = dir.path();
    const pid_t child = fork();
    if (child == 0)
        return serve(argc, argv, folder, size);

    QCoreApplication app(argc, argv);
    const QString infoPath = QDir(folder).filePath(QStringLiteral("info"));
    while (!QFile::exists(infoPath))
        QThread::msleep(20);
    QFile info(infoPath);
    info.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = info.readAll().split('\n');
    QFile caFile(QDir(folder).filePath(QStringLiteral("ca.pem")));
    caFile.open(QIODevice::ReadOnly);
    const QSslCertificate authority(caFile.readAll());

    const auto factory = CompatibleHttpClientFactory::load({authority});
    const QString tmp = QDir(folder).filePath(QStringLiteral("tmp"));
    // "whole" asks the file in one request, as a server without Range support
    // would send it: the figure to compare with.
    AppUpdateLimits limits;
    if (argc > 2 && QByteArray(argv[2]) == "whole")
        limits.sliceBytes = 0;
    DesktopAppUpdateManager manager(QStringLiteral("https://127.0.0.1:") + QString::fromLatin1(lines[0]), factory.create(),
                                    factory.createOperation(), limits);
    AppRelease release;
    release.id = QStringLiteral("bench");
    release.versionName = QStringLiteral("9.9.9");
    release.versionCode = 999;
    release.sizeBytes = size;
    release.sha256 = QString::fromLatin1(lines[1]);
    release.downloadUrl = QStringLiteral("/files/orvik.msi");

    const double before = bench::peakResidentMb();
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    try {
        double peakWhileReceiving = 0;
        const QString path = orvik::testing::runTask(manager.downloadRelease(
            release, [] { return false; }, [&](double) { peakWhileReceiving = bench::peakResidentMb(); }));
        const double seconds = timer.elapsed() / 1000.0;
        std::printf("installer          %.0f MiB, %s\n", size / 1048576.0,
                    limits.sliceBytes > 0 ? "in Range slices of 8 MiB" : "in one request");
        std::printf("download+validate  %.2f s, %.1f MB/s\n", seconds, size / 1e6 / seconds);
        std::printf("peak resident      %.1f MB before, %.1f MB at the last chunk, %.1f MB after validation "
                    "(growth %.1f MB)\n",
                    before, peakWhileReceiving, bench::peakResidentMb(), bench::peakResidentMb() - before);
        QFile::remove(path);
    } catch (const OrvikError& e) {
        std::printf("failed: %s\n", e.what());
        status = 1;
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return status;
}

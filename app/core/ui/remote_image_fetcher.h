#pragma once

#include "core/base/url.h"
#include "services/network/http_client.h"

#include <QCoroTask>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace orvik {
class SharedCompletion;
}

namespace orvik::ui {

// How far a picture from outside (a logo, poster or backdrop named by a playlist, a
// panel or a guide) may go. A server can answer a logo with an endless body, a body
// that trickles, or never answer; none of them may hold memory or a request slot.
struct RemoteImageLimits {
    qint64 maxBytes = 4 * 1024 * 1024; // a poster is far smaller; an endless body stops here
    std::chrono::milliseconds head{10000};
    std::chrono::milliseconds chunk{10000};
    std::chrono::milliseconds total{60000};
    HttpProgressRule progress{32 * 1024, std::chrono::milliseconds{10000}};
    // Requests at once; with the body cap this bounds the memory of pictures on the way.
    int concurrent = 6;
    // Failed addresses remembered until the next start; beyond this the oldest goes,
    // so a playlist of a million broken logos cannot grow the list without end.
    int rememberedFailures = 10000;
};

// Fetches the bytes of outside pictures through our own HTTP client (never the QML
// engine's network access, which has no body limit and no time limits). Lives on the
// UI thread. An address that failed once is not asked again in this run: a broken
// logo in a grid that rebuilds its cards would otherwise be asked every few seconds.
class RemoteImageFetcher : public QObject {
public:
    explicit RemoteImageFetcher(std::unique_ptr<HttpClient> client, RemoteImageLimits limits = {});
    ~RemoteImageFetcher() override;

    const RemoteImageLimits& limits() const { return m_limits; }

    // Waits for a free request slot, then fetches the body of an http(s) address and
    // hands it to `use` while the slot is still held (the decoding, so pictures in
    // memory stay bounded too); `use` answers whether the bytes were a picture.
    // `isCancelled` is asked after every wait. True when `use` took a picture; false
    // for a refused, failed, cancelled or unusable one (only a cancelled fetch is not
    // remembered as failed). Never throws: a dropped exception in a coroutine that
    // nobody awaits would be lost.
    static QCoro::Task<bool> fetch(QPointer<RemoteImageFetcher> self, QString address, std::function<bool()> isCancelled,
                                   std::function<QCoro::Task<bool>(QByteArray)> use);

    // Safe from any thread: the engine's reader thread answers a known failure at
    // once, before it has even connected to the answer.
    bool hasFailed(const QString& address) const;
    void rememberFailure(const QString& address);

private:
    class Slot;
    QCoro::Task<void> acquireSlot();
    void releaseSlot();

    std::unique_ptr<HttpClient> m_client;
    RemoteImageLimits m_limits;
    mutable QMutex m_failedMutex;
    QSet<QString> m_failed;
    QQueue<QString> m_failedOrder;
    int m_busy = 0;
    QQueue<std::shared_ptr<SharedCompletion>> m_waiting;
};

} // namespace orvik::ui

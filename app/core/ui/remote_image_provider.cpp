#include "remote_image_provider.h"

#include "state/async_helpers.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QPointer>
#include <QPromise>
#include <QQmlEngine>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace orvik::ui {

namespace {

const QString kUnavailable = QStringLiteral("Imagem indisponível.");

// One picture asked for by the engine. Made on the engine's reader thread and moved at
// once to the fetcher's thread, where the fetch runs and where the engine's
// deleteLater lands, so the fetch never sees it half gone.
class RemoteImageResponse : public QQuickImageResponse {
public:
    RemoteImageResponse(QString address, QSize requested) : m_address(std::move(address)), m_requested(requested) {}

    QQuickTextureFactory* textureFactory() const override
    {
        return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_image.isNull() ? kUnavailable : QString(); }
    // The engine no longer needs the picture (its card went away): the fetch stops at
    // its next step. Called on the reader thread.
    void cancel() override { m_cancelled = true; }

    void start(const std::weak_ptr<RemoteImageFetcher>& fetcher)
    {
        const std::shared_ptr<RemoteImageFetcher> held = fetcher.lock();
        detach(run(this, held ? QPointer<RemoteImageFetcher>(held.get()) : nullptr), [](std::exception_ptr error) {
            qWarning("A picture could not be loaded: %s", qPrintable(failureSentence(error, QStringLiteral("falha sem descrição"))));
        });
    }

private:
    static QCoro::Task<> run(QPointer<RemoteImageResponse> self, QPointer<RemoteImageFetcher> fetcher)
    {
        const QString address = self->m_address;
        const QSize requested = self->m_requested;
        QImage image;
        // Made before it is awaited: GCC 12 destroys the temporaries of a co_await
        // expression twice.
        auto fetching = RemoteImageFetcher::fetch(
            fetcher, address, [self] { return !self || self->m_cancelled.load(); },
            [&image, requested](QByteArray bytes) -> QCoro::Task<bool> {
                auto decoding = decodeElsewhere(std::move(bytes), requested);
                image = co_await std::move(decoding);
                co_return !image.isNull();
            });
        const bool shown = co_await std::move(fetching);
        if (!self)
            co_return;
        if (shown)
            self->m_image = std::move(image);
        emit self->finished();
    }

    // Decoding takes tens of milliseconds for a large picture: never on the UI thread.
    static QCoro::Task<QImage> decodeElsewhere(QByteArray bytes, QSize requested)
    {
        auto promise = std::make_shared<QPromise<QImage>>();
        QFuture<QImage> future = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes), requested]() mutable {
            promise->addResult(RemoteImageProvider::decode(bytes, requested));
            bytes = QByteArray();
            promise->finish();
        });
        co_await qCoro(future).waitForFinished();
        co_return future.result();
    }

    const QString m_address;
    const QSize m_requested;
    std::atomic<bool> m_cancelled{false};
    QImage m_image;
};

// The size to decode at: the picture scaled down until it just covers the box it is
// shown in (a cropped poster needs its short side, a fitted logo less), never up.
// Whole numbers throughout, so a picture of the box's own proportions gets the box.
QSize coveringSize(QSize source, QSize box)
{
    const qint64 sw = source.width(), sh = source.height();
    qint64 bw = box.width(), bh = box.height();
    if (bw <= 0 && bh <= 0)
        return source;
    const auto ceilDiv = [](qint64 a, qint64 b) { return (a + b - 1) / b; };
    // The side whose ratio is the larger governs: box.w / sw >= box.h / sh.
    const bool widthGoverns = bh <= 0 || (bw > 0 && bw * sh >= bh * sw);
    QSize target = widthGoverns ? QSize(int(bw), int(std::max<qint64>(1, ceilDiv(sh * bw, sw))))
                                : QSize(int(std::max<qint64>(1, ceilDiv(sw * bh, sh))), int(bh));
    if (target.width() >= source.width() || target.height() >= source.height())
        return source;
    return target;
}

} // namespace

RemoteImageProvider::RemoteImageProvider(std::shared_ptr<RemoteImageFetcher> fetcher)
    : m_fetcher(std::move(fetcher)), m_home(QThread::currentThread())
{
}

void RemoteImageProvider::install(QQmlEngine& engine, std::unique_ptr<HttpClient> client, RemoteImageLimits limits)
{
    auto fetcher = std::make_shared<RemoteImageFetcher>(std::move(client), limits);
    // The last one installed serves (a test's harness installs one before the root
    // view brings the application's).
    if (engine.imageProvider(QString::fromLatin1(providerId)))
        engine.removeImageProvider(QString::fromLatin1(providerId));
    engine.addImageProvider(QString::fromLatin1(providerId), new RemoteImageProvider(std::move(fetcher)));
}

QUrl RemoteImageProvider::sourceFor(const QString& address)
{
    const QByteArray encoded =
        address.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(providerId), QString::fromLatin1(encoded)));
}

QString RemoteImageProvider::addressOf(const QString& id)
{
    const auto decoded = QByteArray::fromBase64Encoding(id.toLatin1(), QByteArray::Base64UrlEncoding
                                                                            | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? QString::fromUtf8(*decoded) : QString();
}

QImage RemoteImageProvider::decode(const QByteArray& bytes, QSize requested)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    // Raster formats only, told by the content: no vector or container format whose
    // decoder an outside file could steer.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    static const QList<QByteArray> allowed{"png", "jpeg", "jpg", "gif", "webp", "bmp"};
    if (!allowed.contains(format))
        return {};
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    const QSize source = reader.size();
    if (!source.isValid() || source.isEmpty() || qint64(source.width()) * source.height() > maxSourcePixels)
        return {};
    const QSize target = coveringSize(source, requested);
    if (target != source)
        reader.setScaledSize(target);
    QImage image = reader.read();
    return image;
}

QQuickImageResponse* RemoteImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    const QString address = addressOf(id);
    auto* response = new RemoteImageResponse(address, requestedSize);
    if (m_fetcher->hasFailed(address)) {
        // Finished before the engine connects to it, which the engine checks for;
        // finishing on another thread just then could be heard twice.
        emit response->finished();
        return response;
    }
    if (m_home != QThread::currentThread())
        response->moveToThread(m_home);
    std::weak_ptr<RemoteImageFetcher> fetcher = m_fetcher;
    QMetaObject::invokeMethod(response, [response, fetcher] { response->start(fetcher); }, Qt::QueuedConnection);
    return response;
}

} // namespace orvik::ui

#pragma once

#include "remote_image_fetcher.h"

#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>

class QQmlEngine;

namespace orvik::ui {

// Outside pictures for the screens, as "image://outside/<address>" (the address in
// base64url, so no part of it is read as a path or a query of ours). Bodies come
// through RemoteImageFetcher and are decoded off the UI thread at the size they are
// shown (the Image's sourceSize), so a 4000-pixel logo in a 60-pixel tile holds
// 60 pixels' worth of memory.
class RemoteImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char* providerId = "outside";
    // A picture whose full size would need more than this is not decoded at all:
    // a small compressed body can announce a huge image.
    static constexpr qint64 maxSourcePixels = 16 * 1024 * 1024;

    // Puts a provider on `engine` that fetches with `client` (in place of one already
    // there); the engine owns it.
    static void install(QQmlEngine& engine, std::unique_ptr<HttpClient> client, RemoteImageLimits limits = {});
    // The image source for an http(s) address, or an empty URL.
    static QUrl sourceFor(const QString& address);
    // The address an image source names, or an empty text.
    static QString addressOf(const QString& id);

    // The picture in `bytes` (PNG, JPEG, GIF, WebP or BMP by its content, whatever the
    // address says), scaled down to cover `requested` when that is valid; a null
    // image when it is none of those, is broken or too large.
    static QImage decode(const QByteArray& bytes, QSize requested);

    // The reader thread of the engine asks; the work runs on the fetcher's thread.
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    explicit RemoteImageProvider(std::shared_ptr<RemoteImageFetcher> fetcher);

    std::shared_ptr<RemoteImageFetcher> m_fetcher;
    QThread* m_home; // the fetcher's thread, where every response does its work
};

} // namespace orvik::ui

#pragma once

#include "core/base/url.h"
#include "data/models/epg_program.h"
#include "services/network/http_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace orvik {

struct EpgLimits {
    std::chrono::milliseconds headLimit{25000};
    qint64 downloadCap = 52428800;  // 50 MiB received
    qint64 unpackedCap = 157286400; // 150 MiB after gzip
    qsizetype maxPrograms = 200000;
    // The body has no time limit of its own, but one that trickles ends as a
    // time-out (see HttpProgressRule for the default).
    HttpProgressRule progress;
};

// Brings a source's XMLTV guide in: which addresses to try, the download (plain or
// gzip) and the parse on a one-shot worker, keeping the next two days of the channels
// the source has. Failures with a sentence for the guide status are FormatErrors.
class EpgService {
public:
    explicit EpgService(std::unique_ptr<HttpClient> client, EpgLimits limits = {});

    // The header addresses, then the one a panel-style playlist address implies;
    // distinct http(s) addresses only.
    static QStringList guideCandidates(const QStringList& epgUrls, const std::optional<Url>& playlistUri = std::nullopt);
    // ".../get.php?username=U&password=P" implies ".../xmltv.php?username=U&password=P".
    static QList<Url> discoverPlaylistGuideUris(const Url& playlistUri);

    // `channelIdentifiers`: the source's tvg ids and names, lower-cased and trimmed;
    // empty applies no filter.
    QCoro::Task<QList<EpgProgram>> download(QSet<QString> channelIdentifiers, QString sourceId, QString address);
    void close();

    static bool isGzip(QByteArrayView bytes);
    // Unpacks (when gzip) and parses, as the worker does; blocking.
    static QList<EpgProgram> parseBody(const QByteArray& body, const QString& sourceId,
                                       const QList<QString>& channelIdentifiers, Instant now, const EpgLimits& limits);

private:
    std::unique_ptr<HttpClient> m_client;
    EpgLimits m_limits;
};

} // namespace orvik

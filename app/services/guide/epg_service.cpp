/*
 * Downloads an XMLTV programme guide and turns it into a list of programmes. guideCandidates
 * gathers the addresses worth trying, including one derived from the playlist's own address;
 * download fetches a single address, checks the answer and has parseBody read the body on a worker
 * thread. A body may be gzip, told by its first bytes, and is then unpacked piece by piece
 * straight into the reader. The failures detected here are thrown as FormatError carrying a
 * Portuguese sentence.
 */
#include "services/guide/epg_service.h"

#include "core/base/errors.h"
#include "core/base/on_worker.h"
#include "core/base/text.h"
#include "services/guide/xmltv_parser.h"
#include "services/guide/xmltv_scanner.h"


#include <zlib.h>

namespace orvik {

namespace {

const QString invalidAddressMessage = QStringLiteral("O endereço do guia EPG não é válido.");
const QString timeoutMessage = QStringLiteral("Tempo esgotado ao baixar a programação.");
const QString failedMessage = QStringLiteral("Não foi possível baixar a programação.");
const QString tooLargeMessage = QStringLiteral("O arquivo de programação ultrapassa 50 MB.");
const QString emptyMessage = QStringLiteral("O arquivo de programação está vazio.");
const QString corruptMessage = QStringLiteral("O arquivo EPG compactado está inválido.");
const QString unpackedTooLargeMessage = QStringLiteral("A programação descompactada ultrapassa 150 MB.");

const HttpHeaders guideHeaders = {
    {"accept", "application/xml, text/xml, application/gzip, application/octet-stream, */*"},
    // The 50 MiB cap counts received bytes, so Qt must not unpack a gzip transfer.
    {"accept-encoding", "identity"},
};

// Unpacks gzip members one after another, handing each piece to `sink`; false from
// the sink stops early. Throws the corrupt-stream sentence.
template <typename Sink>
void gunzip(const QByteArray& packed, Sink&& sink)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and check the gzip trailer.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw FormatError(corruptMessage);
    // Frees zlib's state on every way out: the normal end, an early stop by the sink and a throw,
    // including one from the sink itself.
    struct End {
        z_stream* stream;
        ~End() { inflateEnd(stream); }
    } end{&stream};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = static_cast<uInt>(packed.size());
    QByteArray out(1 << 18, Qt::Uninitialized);
    for (;;) {
        // The same buffer is refilled each round, so a sink must use or copy its piece before it
        // returns.
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            throw FormatError(corruptMessage);
        const qsizetype produced = out.size() - stream.avail_out;
        if (produced > 0 && !sink(QByteArrayView(out.constData(), produced)))
            return;
        if (status == Z_STREAM_END) {
            // The end of a member is the end of the data only when no input is left; guides joined
            // from several gzip files carry on with the next one.
            if (stream.avail_in == 0)
                return;
            // The reset keeps the input position, so the next round starts at the following
            // member's header. Leftover bytes that are not a gzip header fail there as corrupt.
            if (inflateReset(&stream) != Z_OK) // another gzip member follows
                throw FormatError(corruptMessage);
        } else if (status == Z_BUF_ERROR || (produced == 0 && stream.avail_in == 0)) {
            // Each round offers an empty output buffer, so a lack of progress can only mean that
            // the input ran out.
            throw FormatError(corruptMessage); // the stream ends before its trailer
        }
    }
}

} // namespace

EpgService::EpgService(std::unique_ptr<HttpClient> client, EpgLimits limits)
    : m_client(std::move(client)), m_limits(limits)
{
}

void EpgService::close()
{
    m_client->close();
}

QStringList EpgService::guideCandidates(const QStringList& epgUrls, const std::optional<Url>& playlistUri)
{
    QStringList candidates;
    // Compares addresses as text and keeps the first, so the listed guides stay ahead of the one
    // derived from the playlist.
    auto take = [&](const std::optional<Url>& address) {
        if (address && address->isHttp() && !candidates.contains(address->toString()))
            candidates.append(address->toString());
    };
    for (const QString& text : epgUrls)
        take(Url::parse(text));
    if (playlistUri) {
        for (const Url& implied : discoverPlaylistGuideUris(*playlistUri))
            take(implied);
    }
    return candidates;
}

QList<Url> EpgService::discoverPlaylistGuideUris(const Url& playlistUri)
{
    if (!playlistUri.isHttp())
        return {};
    const QString path = playlistUri.path();
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString last = path.mid(slash + 1);
    // Only a playlist served by "get.php" has a guide address that can be derived. Its folder is
    // kept: "/panel/get.php" leads to "/panel/xmltv.php".
    if (slash < 0 || last.compare(u"get.php", Qt::CaseInsensitive) != 0)
        return {};
    auto parameter = [&](QStringView name) -> QString {
        // Key names match in either case, and the first match wins even if its value is empty.
        for (const auto& [key, value] : playlistUri.queryItems()) {
            if (text::lower(key) == name)
                return text::trim(value);
        }
        return {};
    };
    const QString username = parameter(u"username");
    const QString password = parameter(u"password");
    if (username.isEmpty() || password.isEmpty())
        return {};
    return {playlistUri.withPath(path.left(slash + 1) + QStringLiteral("xmltv.php"))
                .withQueryItems({{QStringLiteral("username"), username}, {QStringLiteral("password"), password}})
                .withFragment(std::nullopt)};
}

bool EpgService::isGzip(QByteArrayView bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

QList<EpgProgram> EpgService::parseBody(const QByteArray& body, const QString& sourceId,
                                        const QList<QString>& channelIdentifiers, Instant now, const EpgLimits& limits)
{
    // Hands the unpacked guide to `sink` piece by piece; false from the sink stops.
    auto unpack = [&](auto&& sink) {
        // A plain body goes to the sink in one piece.
        if (!isGzip(body)) {
            sink(QByteArrayView(body));
            return;
        }
        // Counted anew on each call, because a guide the scanner leaves is unpacked a second time.
        qint64 unpacked = 0;
        bool tooLarge = false;
        gunzip(body, [&](QByteArrayView piece) {
            unpacked += piece.size();
            // Tested before the piece is handed on, so the piece that crosses the cap is never
            // parsed. Returning false only stops gunzip, hence the flag that raises the error
            // afterwards.
            if (unpacked > limits.unpackedCap) {
                tooLarge = true;
                return false;
            }
            return sink(piece);
        });
        if (tooLarge)
            throw FormatError(unpackedTooLargeMessage);
    };
    {
        // The inner block destroys the scanner and whatever it has collected before the second
        // reader starts.
        XmltvScanner scanner(sourceId, channelIdentifiers, now, limits.maxPrograms);
        // The scanner can stop the unpacking early by returning false; that is not an error, and
        // finish then tells whether its result counts.
        unpack([&](QByteArrayView piece) { return scanner.addBytes(piece); });
        if (std::optional<QList<EpgProgram>> programs = scanner.finish())
            return std::move(*programs);
    }
    // What the scanner leaves (a malformed guide above all) is read again by
    // QXmlStreamReader, which gives the verdict.
    XmltvParser parser(sourceId, channelIdentifiers, now, limits.maxPrograms);
    unpack([&](QByteArrayView piece) {
        parser.addBytes(piece);
        return true;
    });
    return parser.finish();
}

// The parameters are taken by value because the coroutine suspends, and references to the caller's
// strings might not outlive that.
QCoro::Task<QList<EpgProgram>> EpgService::download(QSet<QString> channelIdentifiers, QString sourceId, QString address)
{
    const std::optional<Url> url = Url::parse(text::trim(address));
    if (!url || !url->isHttp())
        throw FormatError(invalidAddressMessage);
    const EpgLimits limits = m_limits;

    std::unique_ptr<HttpResponse> response;
    try {
        response = co_await m_client->get(*url, guideHeaders, {.head = limits.headLimit, .progress = limits.progress}, HttpRedirects::follow);
    } catch (const HttpError& error) {
        throw FormatError(error.isTimeout() ? timeoutMessage : failedMessage);
    }
    if (!response->isSuccess()) {
        // The refused answer's body is of no use, so the transfer is dropped instead of read.
        response->abort();
        throw FormatError(QStringLiteral("A origem da programação respondeu com HTTP %1.").arg(response->statusCode()));
    }
    QByteArray body;
    try {
        body = co_await response->readAll(limits.downloadCap);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::bodyTooLarge)
            throw FormatError(tooLargeMessage);
        // A body cut short (a Content-Length it never reaches) or ended by a limit
        // is a failed download like any other.
        throw FormatError(error.isTimeout() ? timeoutMessage : failedMessage);
    }
    // Lets go of the response before the parse, which needs only the bytes.
    response.reset();
    if (body.isEmpty())
        throw FormatError(emptyMessage);

    // The job owns the body and copies of the rest and does not capture the service, so parsing
    // touches none of its members.
    auto parsing = onWorker<QList<EpgProgram>>(
        QStringLiteral("orvik-xmltv-parser"),
        [body = std::move(body), sourceId, identifiers = channelIdentifiers, limits] {
            // Listed here, off the UI thread: a large library has hundreds of thousands.
            return parseBody(body, sourceId, identifiers.values(), Instant::now(), limits);
        });
    QList<EpgProgram> programs = co_await std::move(parsing);
    co_return programs;
}

} // namespace orvik

#include "services/ingestion/playlist_text_decoder.h"

#include "core/base/text.h"

#include <QStringDecoder>

#include <utility>

namespace orvik {

namespace {

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Valid UTF-8 as text; a byte-order mark at its start is a character, as it is
// anywhere but at the very start of the file (QString::fromUtf8 would drop it).
QString fromUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString decodeLine(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? fromUtf8(bytes) : text::fromUtf8OrSingleByte(bytes);
}

} // namespace

QString PlaylistTextDecoder::decode(QByteArrayView piece)
{
    qsizetype cut = piece.size();
    while (cut > 0 && !isLineEnd(piece[cut - 1]))
        --cut;
    if (cut == 0) {
        m_waiting.append(piece);
        return {};
    }
    QString text;
    if (m_waiting.isEmpty()) {
        text = decodeLines(piece.first(cut));
    } else {
        m_waiting.append(piece.first(cut));
        text = decodeLines(std::exchange(m_waiting, QByteArray()));
    }
    m_waiting = piece.sliced(cut).toByteArray();
    return text;
}

QString PlaylistTextDecoder::finish()
{
    if (m_waiting.isEmpty())
        return {};
    return decodeLines(std::exchange(m_waiting, QByteArray()));
}

QString PlaylistTextDecoder::decodeAll(QByteArrayView bytes)
{
    PlaylistTextDecoder decoder;
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    return text;
}

QString PlaylistTextDecoder::decodeLines(QByteArrayView bytes)
{
    if (!std::exchange(m_started, true) && bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Nearly every list is UTF-8 throughout: its lines go as one.
    if (bytes.isValidUtf8())
        return fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (!isLineEnd(bytes[i]))
            continue;
        text += decodeLine(bytes.sliced(start, i - start));
        text += QLatin1Char(bytes[i]);
        start = i + 1;
    }
    text += decodeLine(bytes.sliced(start));
    return text;
}

} // namespace orvik

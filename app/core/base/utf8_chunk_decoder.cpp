#include "core/base/utf8_chunk_decoder.h"

#include "core/base/text.h"

#include <QStringDecoder>

namespace orvik {

QString Utf8ChunkDecoder::decode(QByteArrayView piece)
{
    if (m_waiting.isEmpty()) {
        const qsizetype finished = text::utf8FinishedLength(piece);
        m_waiting = piece.sliced(finished).toByteArray();
        return decodeWhole(piece.first(finished));
    }
    QByteArray bytes = std::exchange(m_waiting, QByteArray());
    bytes.append(piece);
    const qsizetype finished = text::utf8FinishedLength(bytes);
    m_waiting = QByteArrayView(bytes).sliced(finished).toByteArray();
    return decodeWhole(QByteArrayView(bytes).first(finished));
}

QString Utf8ChunkDecoder::finish()
{
    const QByteArray rest = std::exchange(m_waiting, QByteArray());
    return decodeWhole(rest);
}

QString Utf8ChunkDecoder::decodeWhole(QByteArrayView bytes)
{
    // Each run ends outside any sequence, so it decodes on its own as it would inside
    // the whole text; only the text's very first mark is dropped.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (!m_started && !text.isEmpty()) {
        m_started = true;
        if (text.front() == QChar(0xFEFF))
            text.remove(0, 1);
    }
    return text;
}

} // namespace orvik

#include "core/base/utf8_chunk_decoder.h"

#include <QStringDecoder>

namespace orvik {
namespace {

// The length of the sequence a byte starts: 0 for a continuation byte, 1 for ASCII
// and for the bytes that start no sequence (C0, C1, F5 to FF).
int sequenceLength(unsigned char byte)
{
    if (byte < 0x80)
        return 1;
    if (byte < 0xC0)
        return 0;
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 1;
}

// How much of the bytes ends outside any sequence: all of them, or up to the last
// lead byte when the bytes end before its sequence does. A sequence is at most four
// bytes long, so only the last three can belong to an unfinished one.
qsizetype finishedLength(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const int length = sequenceLength(static_cast<unsigned char>(bytes[size - back]));
        if (length == 0)
            continue;
        return length > back ? size - back : size;
    }
    return size;
}

} // namespace

QString Utf8ChunkDecoder::decode(QByteArrayView piece)
{
    if (m_waiting.isEmpty()) {
        const qsizetype finished = finishedLength(piece);
        m_waiting = piece.sliced(finished).toByteArray();
        return decodeWhole(piece.first(finished));
    }
    QByteArray bytes = std::exchange(m_waiting, QByteArray());
    bytes.append(piece);
    const qsizetype finished = finishedLength(bytes);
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

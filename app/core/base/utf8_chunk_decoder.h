#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace orvik {

// UTF-8 that arrives in pieces (file chunks, network reads), decoded exactly as the
// whole text is decoded at once by QString::fromUtf8: malformed sequences become
// U+FFFD, a byte-order mark at the very start is dropped, and where the pieces are cut
// changes nothing. Qt 6.4's stateful QStringDecoder breaks the last rule: a sequence
// left incomplete at the end of one piece swallows the next piece's first character
// when that one does not continue it ("\xC3" then "<b" reads as U+FFFD "b"), and it
// drops an incomplete sequence at the end of the text instead of replacing it.
class Utf8ChunkDecoder {
public:
    // The characters the piece completes. A sequence the piece ends inside waits for
    // the next piece.
    QString decode(QByteArrayView piece);
    // The end of the text: a sequence still waiting becomes U+FFFD.
    QString finish();

private:
    QString decodeWhole(QByteArrayView bytes);

    QByteArray m_waiting; // the start of a sequence the last piece ended inside
    bool m_started = false;
};

} // namespace orvik

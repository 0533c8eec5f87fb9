#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace orvik {

// The text of a playlist, line by line: a line that is valid UTF-8 is read as UTF-8;
// in any other, the valid UTF-8 sequences are read as UTF-8 and every other byte as
// Windows-1252, the encoding of lists edited on Windows. So a list saved in either
// reads with its letters, and a stray byte pasted into a UTF-8 list costs only itself. Lines end at a line feed or a carriage return, bytes no UTF-8 sequence holds,
// so where the pieces are cut changes nothing. A UTF-8 byte-order mark at the very
// start is dropped; the line ends are kept as they are. Both parse paths read through
// it, so they read the same characters.
class PlaylistTextDecoder {
public:
    // The lines the piece ends, with their line ends; what follows the piece's last
    // line end waits for the next piece.
    QString decode(QByteArrayView piece);
    // The end of the text: the line still waiting, which has no line end.
    QString finish();

    // The whole text at once.
    static QString decodeAll(QByteArrayView bytes);

private:
    QString decodeLines(QByteArrayView bytes);

    QByteArray m_waiting; // the start of a line the last piece ended inside
    bool m_started = false;
};

} // namespace orvik

#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace orvik {

// A guide's bytes in UTF-8, by the encoding its XML declaration names. A guide that
// declares ISO-8859-1 (common among guide producers) or Windows-1252 is turned into
// UTF-8, both read as Windows-1252: producers label Windows text ISO-8859-1, and the
// two differ only in the control characters no guide holds. UTF-8, no declaration, a
// byte-order mark and any other name keep the rule of XML: the bytes pass unchanged,
// read as UTF-8. Both guide readers read through one, so they read the same characters.
class XmltvTranscoder {
public:
    // The UTF-8 bytes the piece gives, valid until the next call: none while the
    // declaration is still arriving.
    QByteArrayView add(QByteArrayView piece);
    // What is still held at the end of the document.
    QByteArrayView finish();

    // Whether the start of a document names an encoding read as Windows-1252; none
    // while its declaration may still be arriving (`whole`: nothing more comes).
    enum class Encoding { undecided, utf8, windows1252 };
    static Encoding encodingOf(QByteArrayView start, bool whole);

private:
    QByteArrayView pass(QByteArrayView bytes);
    // The bytes held while undecided, in UTF-8.
    QByteArrayView release();

    Encoding m_encoding = Encoding::undecided;
    QByteArray m_start; // the bytes read while the encoding was undecided
    QByteArray m_out;
};

} // namespace orvik

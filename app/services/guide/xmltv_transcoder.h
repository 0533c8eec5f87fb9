#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>

#include <array>
#include <optional>

namespace orvik {

// A guide's bytes in UTF-8, by the encoding its XML declaration names, by one rule
// whatever it names. ISO-8859-1 and Windows-1252 are both read as Windows-1252:
// producers label Windows text ISO-8859-1, and the two differ only in the control
// characters no guide holds. Every other encoding Qt's decoders know is read by its
// own decoder (ISO-8859-15, KOI8-R, Shift_JIS, EUC-KR...), a byte it cannot map
// costing only itself, as U+FFFD. Producers copy a header onto UTF-8 output, so
// whatever is declared, the bytes from the first one past ASCII are looked at first,
// and when they are mostly UTF-8 the guide is read as UTF-8, a byte that is not
// UTF-8 as the declared encoding gives it alone (or U+FFFD). UTF-8, no declaration,
// a byte-order mark, a name no decoder knows, an encoding that maps no byte past
// ASCII (US-ASCII by any name) and an encoding that does not read the declaration,
// itself read as ASCII, as ASCII (16- and 32-bit units by any of their names, EBCDIC)
// keep the rule of XML: the bytes pass unchanged, read as UTF-8. Both guide readers
// read through one, so they read the same characters.
class XmltvTranscoder {
public:
    // The UTF-8 bytes the piece gives, valid until the next call: none while the
    // declaration, or the bytes that tell UTF-8 from the declared encoding, are still
    // arriving.
    QByteArrayView add(QByteArrayView piece);
    // What is still held at the end of the document.
    QByteArrayView finish();

    // How many bytes from the first one past ASCII are looked at before a guide that
    // declares an encoding is read as UTF-8 or by that encoding.
    static constexpr qsizetype lookedAtBytes = 64 * 1024;

private:
    enum class Read { undecided, utf8, declared };
    enum class Look { looking, asUtf8, asDeclared };
    void decide(bool whole);
    void declare(const QByteArray& name, QByteArrayView declaration);
    QByteArrayView passStart(bool last);
    QByteArrayView pass(QByteArrayView bytes, bool last);
    void passDeclared(QByteArrayView bytes, bool last);
    void appendLookedAt(QByteArrayView bytes, bool last);
    void appendByEncoding(QByteArrayView bytes);

    Read m_read = Read::undecided;
    QByteArray m_start; // the bytes read while the encoding was undecided
    Look m_look = Look::looking;
    // What each byte 0x80 to 0xFF gives alone in the declared encoding (U+FFFD for one
    // it cannot map or that only starts a character).
    std::array<char16_t, 128> m_high{};
    // The declared encoding's decoder, when its bytes are not each one character with
    // ASCII below 0x80 (the table above reads those).
    std::optional<QStringDecoder> m_decoder;
    QByteArray m_held; // bytes looked at, or the start of a UTF-8 sequence a piece ended inside
    QByteArray m_out;
};

} // namespace orvik

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>

#include <array>
#include <optional>

namespace orvik {

// A guide's bytes in UTF-8, by the encoding its XML declaration names. ISO-8859-1 and
// Windows-1252 are both read as Windows-1252: producers label Windows text ISO-8859-1,
// and the two differ only in the control characters no guide holds. Every other
// encoding Qt's decoders know is read by its own table (ISO-8859-15, KOI8-R,
// Shift_JIS...). A guide that declares a single-byte encoding but whose bytes are UTF-8
// (producers copy a Latin-1 header onto UTF-8 output) is read as UTF-8: the bytes
// from the first one past ASCII are looked at first, and when they are valid UTF-8 the
// guide is read as UTF-8, a byte that later turns out not to be UTF-8 as the declared
// encoding gives it. UTF-8, no declaration, a byte-order mark and a name no decoder
// knows keep the rule of XML: the bytes pass unchanged, read as UTF-8. Both guide
// readers read through one, so they read the same characters.
class XmltvTranscoder {
public:
    // The UTF-8 bytes the piece gives, valid until the next call: none while the
    // declaration, or the bytes that tell UTF-8 from the declared encoding, are still
    // arriving.
    QByteArrayView add(QByteArrayView piece);
    // What is still held at the end of the document.
    QByteArrayView finish();

    // How many bytes from the first one past ASCII are looked at before a guide that
    // declares a single-byte encoding is read as UTF-8 or by its table.
    static constexpr qsizetype lookedAtBytes = 64 * 1024;

private:
    enum class Read { undecided, utf8, singleByte, decoder };
    enum class SingleByte { looking, asUtf8, byTable };
    void decide(bool whole);
    QByteArrayView passStart(bool last);
    QByteArrayView pass(QByteArrayView bytes, bool last);
    void passSingleByte(QByteArrayView bytes, bool last);
    void appendSingleByte(QByteArrayView bytes, bool last);

    Read m_read = Read::undecided;
    QByteArray m_start; // the bytes read while the encoding was undecided
    SingleByte m_singleByte = SingleByte::looking;
    std::array<char16_t, 128> m_high{}; // the declared single-byte encoding's bytes 0x80 to 0xFF
    QByteArray m_held; // bytes looked at, or the start of a UTF-8 sequence a piece ended inside
    std::optional<QStringDecoder> m_decoder;
    QByteArray m_out;
};

} // namespace orvik

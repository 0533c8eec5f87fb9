#include "services/guide/xmltv_transcoder.h"

#include "core/base/text.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace orvik {

namespace {

// A declaration is a few dozen bytes; one that has not ended by here is left to the
// readers as it is.
constexpr qsizetype kDeclarationLimit = 4096;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.' || c == ':';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// The names of ISO-8859-1 and Windows-1252 that guides are found to declare.
bool isWindows1252Name(std::string_view value)
{
    static constexpr std::array<std::string_view, 8> names = {
        "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1", "windows-1252", "cp1252",
    };
    std::string lowered;
    for (char c : value)
        lowered += lower(c);
    for (std::string_view name : names)
        if (lowered == name)
            return true;
    return false;
}

// The value of the "encoding" pseudo-attribute between "<?xml" and "?>"; empty when
// there is none.
std::string_view encodingName(std::string_view declaration)
{
    size_t p = 0;
    while (p < declaration.size()) {
        while (p < declaration.size() && isSpace(declaration[p]))
            ++p;
        const size_t nameStart = p;
        while (p < declaration.size() && isNameChar(declaration[p]))
            ++p;
        const std::string_view name = declaration.substr(nameStart, p - nameStart);
        while (p < declaration.size() && isSpace(declaration[p]))
            ++p;
        if (name.empty() || p == declaration.size() || declaration[p] != '=')
            return {};
        ++p;
        while (p < declaration.size() && isSpace(declaration[p]))
            ++p;
        if (p == declaration.size() || (declaration[p] != '"' && declaration[p] != '\''))
            return {};
        const char quote = declaration[p++];
        const size_t valueStart = p;
        while (p < declaration.size() && declaration[p] != quote)
            ++p;
        if (p == declaration.size())
            return {};
        const std::string_view value = declaration.substr(valueStart, p - valueStart);
        ++p;
        if (name == "encoding")
            return value;
    }
    return {};
}

enum class Opening { undecided, none, named };

// The encoding name the start of a document declares (empty when it names none) and
// the declaration's length, or undecided while its declaration may still be arriving
// (`whole`: nothing more comes).
Opening declaredName(QByteArrayView start, bool whole, QByteArray& name, qsizetype& declarationSize)
{
    static constexpr std::string_view opening = "<?xml";
    const std::string_view bytes(start.data(), size_t(start.size()));
    // A byte-order mark says UTF-8, whatever follows.
    const size_t compared = std::min(bytes.size(), opening.size());
    if (bytes.substr(0, compared) != opening.substr(0, compared))
        return Opening::none;
    if (bytes.size() <= opening.size())
        return whole ? Opening::none : Opening::undecided;
    if (!isSpace(bytes[opening.size()]))
        return Opening::none;
    const size_t close = bytes.find("?>");
    if (close == std::string_view::npos)
        return whole || bytes.size() >= size_t(kDeclarationLimit) ? Opening::none : Opening::undecided;
    const std::string_view value = encodingName(bytes.substr(opening.size(), close - opening.size()));
    name = QByteArray(value.data(), qsizetype(value.size()));
    declarationSize = qsizetype(close + 2);
    return Opening::named;
}

// ICU's decoders give U+001A for a byte they cannot map in a double-byte encoding;
// XML forbids that character, so it never stands for one of a guide's own.
constexpr char16_t kDecoderSubstitute = 0x1A;

// What the declared encoding makes of each byte on its own.
struct LoneBytes {
    std::array<char16_t, 128> high{}; // bytes 0x80 to 0xFF, U+FFFD where none
    bool asciiBelow = true; // bytes below 0x80 are ASCII, each alone
    bool oneCharacterEach = true; // every byte past ASCII is a whole character
    bool mapsPastAscii = false; // some byte past ASCII is a character
};

LoneBytes loneBytes(const QByteArray& name)
{
    LoneBytes lone;
    for (int byte = 0; byte <= 0xFF; ++byte) {
        QStringDecoder decoder(name.constData());
        const char c = char(byte);
        const QString decoded = decoder.decode(QByteArrayView(&c, 1));
        const bool character = decoded.size() == 1 && !decoder.hasError() && decoded.front() != kDecoderSubstitute;
        if (byte < 0x80) {
            lone.asciiBelow = lone.asciiBelow && character && decoded.front() == QChar(byte);
            continue;
        }
        // A byte that gives nothing alone starts a longer character.
        lone.oneCharacterEach = lone.oneCharacterEach && decoded.size() == 1;
        lone.mapsPastAscii = lone.mapsPastAscii || character;
        lone.high[size_t(byte - 0x80)] = character ? decoded.front().unicode() : char16_t(0xFFFD);
    }
    return lone;
}

// Whether the encoding reads the declaration, which was read as ASCII, as the same
// characters: what its units are (16- or 32-bit ones, EBCDIC's bytes) is asked of
// its decoder, whatever name it goes by.
bool readsAsAscii(const QByteArray& name, QByteArrayView declaration)
{
    const bool ascii = std::all_of(declaration.begin(), declaration.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const QByteArrayView probe = ascii ? declaration : QByteArrayView("<?xml version=\"1.0\"?>");
    QStringDecoder decoder(name.constData());
    const QString decoded = decoder.decode(probe);
    return !decoder.hasError() && decoded == QLatin1String(probe.data(), probe.size());
}

} // namespace

void XmltvTranscoder::decide(bool whole)
{
    QByteArray name;
    qsizetype declarationSize = 0;
    const Opening opening = declaredName(m_start, whole, name, declarationSize);
    if (opening == Opening::undecided)
        return;
    m_read = Read::utf8;
    if (opening == Opening::none || name.isEmpty())
        return;
    declare(name, QByteArrayView(m_start).first(declarationSize));
}

void XmltvTranscoder::declare(const QByteArray& name, QByteArrayView declaration)
{
    if (isWindows1252Name(std::string_view(name.constData(), size_t(name.size())))) {
        std::copy_n(text::windows1252High(), 128, m_high.begin());
        m_read = Read::declared;
        return;
    }
    // Qt's own encodings are the Unicode ones and Latin-1 (named above): UTF-8 is
    // read as UTF-8, and a document whose declaration was read as ASCII is in none
    // of UTF-16 or UTF-32.
    if (QStringConverter::encodingForName(name.constData()))
        return;
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid() || !readsAsAscii(name, declaration))
        return;
    const LoneBytes lone = loneBytes(name);
    // ASCII by any name: its bytes past ASCII are UTF-8's or stray.
    if (lone.asciiBelow && !lone.mapsPastAscii)
        return;
    m_high = lone.high;
    if (!lone.asciiBelow || !lone.oneCharacterEach)
        m_decoder.emplace(std::move(decoder));
    m_read = Read::declared;
}

QByteArrayView XmltvTranscoder::add(QByteArrayView piece)
{
    if (m_read != Read::undecided)
        return pass(piece, false);
    m_start.append(piece);
    decide(false);
    if (m_read == Read::undecided)
        return {};
    return passStart(false);
}

QByteArrayView XmltvTranscoder::finish()
{
    if (m_read == Read::undecided) {
        decide(true);
        return passStart(true);
    }
    return pass({}, true);
}

QByteArrayView XmltvTranscoder::passStart(bool last)
{
    const QByteArray start = std::exchange(m_start, QByteArray());
    if (m_read == Read::utf8) {
        m_out = start;
        return m_out;
    }
    return pass(start, last);
}

QByteArrayView XmltvTranscoder::pass(QByteArrayView bytes, bool last)
{
    switch (m_read) {
    case Read::undecided:
    case Read::utf8:
        return bytes;
    case Read::declared:
        m_out.clear();
        passDeclared(bytes, last);
        return m_out;
    }
    return {};
}

void XmltvTranscoder::passDeclared(QByteArrayView bytes, bool last)
{
    if (m_look == Look::looking) {
        if (m_held.isEmpty()) {
            // ASCII reads alike either way and goes at once (through the decoder,
            // which may be switching between character sets on it).
            qsizetype ascii = 0;
            while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80)
                ++ascii;
            appendByEncoding(bytes.first(ascii));
            bytes = bytes.sliced(ascii);
        }
        m_held.append(bytes);
        if (m_held.isEmpty() || (!last && m_held.size() < lookedAtBytes))
            return;
        // The same bytes whatever the pieces: the first lookedAtBytes, or all there are.
        const QByteArrayView window = QByteArrayView(m_held).first(std::min(m_held.size(), lookedAtBytes));
        const qsizetype finished = window.size() == m_held.size() && last ? window.size()
                                                                        : text::utf8FinishedLength(window);
        m_look = text::isMostlyUtf8(window.first(finished)) ? Look::asUtf8 : Look::asDeclared;
        bytes = {};
    }
    appendLookedAt(bytes, last);
}

void XmltvTranscoder::appendLookedAt(QByteArrayView bytes, bool last)
{
    QByteArray joined;
    if (!m_held.isEmpty()) {
        joined = std::exchange(m_held, QByteArray());
        joined.append(bytes);
        bytes = joined;
    }
    if (m_look == Look::asDeclared) {
        appendByEncoding(bytes);
        return;
    }
    // A sequence the piece ends inside waits for the next one.
    const qsizetype finished = last ? bytes.size() : text::utf8FinishedLength(bytes);
    const QByteArrayView whole = bytes.first(finished);
    if (whole.isValidUtf8())
        m_out.append(whole);
    else
        m_out.append(text::fromUtf8OrSingleByte(whole, m_high.data()).toUtf8());
    m_held = bytes.sliced(finished).toByteArray();
}

void XmltvTranscoder::appendByEncoding(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_decoder) {
        QString text = m_decoder->decode(bytes);
        text.replace(QChar(kDecoderSubstitute), QChar(0xFFFD));
        m_out.append(text.toUtf8());
        return;
    }
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* dst = text.data();
    for (char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        *dst++ = QChar(c < 0x80 ? char16_t(c) : m_high[c - 0x80]);
    }
    m_out.append(text.toUtf8());
}

} // namespace orvik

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

} // namespace

XmltvTranscoder::Encoding XmltvTranscoder::encodingOf(QByteArrayView start, bool whole)
{
    static constexpr std::string_view opening = "<?xml";
    const std::string_view bytes(start.data(), size_t(start.size()));
    // A byte-order mark says UTF-8, whatever follows.
    const size_t compared = std::min(bytes.size(), opening.size());
    if (bytes.substr(0, compared) != opening.substr(0, compared))
        return Encoding::utf8;
    if (bytes.size() <= opening.size())
        return whole ? Encoding::utf8 : Encoding::undecided;
    if (!isSpace(bytes[opening.size()]))
        return Encoding::utf8;
    const size_t close = bytes.find("?>");
    if (close == std::string_view::npos)
        return whole || bytes.size() >= size_t(kDeclarationLimit) ? Encoding::utf8 : Encoding::undecided;
    const std::string_view name = encodingName(bytes.substr(opening.size(), close - opening.size()));
    return isWindows1252Name(name) ? Encoding::windows1252 : Encoding::utf8;
}

QByteArrayView XmltvTranscoder::add(QByteArrayView piece)
{
    if (m_encoding != Encoding::undecided)
        return pass(piece);
    m_start.append(piece);
    m_encoding = encodingOf(m_start, false);
    if (m_encoding == Encoding::undecided)
        return {};
    return release();
}

QByteArrayView XmltvTranscoder::finish()
{
    if (m_encoding != Encoding::undecided)
        return {};
    m_encoding = encodingOf(m_start, true);
    return release();
}

QByteArrayView XmltvTranscoder::release()
{
    m_out = std::exchange(m_start, QByteArray());
    if (m_encoding == Encoding::windows1252)
        m_out = text::fromWindows1252(m_out).toUtf8();
    return m_out;
}

QByteArrayView XmltvTranscoder::pass(QByteArrayView bytes)
{
    if (m_encoding != Encoding::windows1252)
        return bytes;
    m_out = text::fromWindows1252(bytes).toUtf8();
    return m_out;
}

} // namespace orvik

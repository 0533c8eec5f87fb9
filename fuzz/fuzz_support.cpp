/*
 * Reports a broken property and aborts, and supplies the texts, Qt application and input splitting
 * that targets build on. The replay program names the current input first, so that a later failure
 * can print it. InputReader only narrows a view of the input and copies nothing, so the data must
 * outlive the reader and the parts it returns.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>

namespace orvik::fuzz {
namespace {

// Only the pointer is kept, so the caller's string must live until the input has run.
const char* currentInput = nullptr;

} // namespace

void setCurrentInput(const char* path)
{
    currentInput = path;
}

void fail(const char* property, const std::string& detail)
{
    std::fprintf(stderr, "\nproperty broken: %s\n%s\n", property, detail.c_str());
    if (currentInput)
        std::fprintf(stderr, "input: %s\n", currentInput);
    std::fflush(stderr);
    std::abort();
}

std::string show(const QString& text)
{
    // Long texts would bury the report; the input file holds the whole of it.
    const qsizetype shown = 2000;
    const QString cut = text.size() > shown ? text.first(shown) + QStringLiteral("…") : text;
    return '"' + cut.toStdString() + '"';
}

// Bytes outside the listed ones, letters, digits and ~ appear as %XX, a line feed as %0A, so the
// report stays printable.
std::string show(const QByteArray& bytes)
{
    return show(QString::fromLatin1(bytes.toPercentEncoding(" /:.,=#\"'<>-_")));
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "orvik-fuzz";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends, as libFuzzer never returns from its loop.
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

QString utf8Text(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

quint8 InputReader::byte()
{
    if (m_rest.isEmpty())
        return 0;
    const quint8 value = quint8(m_rest.front());
    m_rest = m_rest.sliced(1);
    return value;
}

// From "a\n----\nb" the first call gives "a", the second "b", and later ones an empty view.
QByteArrayView InputReader::part()
{
    static constexpr QByteArrayView separator("\n----\n");
    const qsizetype at = m_rest.indexOf(separator);
    if (at < 0) {
        const QByteArrayView whole = m_rest;
        m_rest = {};
        return whole;
    }
    const QByteArrayView taken = m_rest.first(at);
    m_rest = m_rest.sliced(at + separator.size());
    return taken;
}

} // namespace orvik::fuzz

#pragma once

// What every fuzz target shares. A target is one LLVMFuzzerTestOneInput; under
// libFuzzer a failed check is a crash that keeps its input, and in the plain build
// (fuzz_replay.cpp) it ends the replay of the corpus with the input's file name.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvik::fuzz {

// Reports the broken property with the input it came from, then aborts.
[[noreturn]] void fail(const char* property, const std::string& detail);
std::string show(const QString& text);
std::string show(const QByteArray& bytes);

// The file being replayed (set by the replay program; none under libFuzzer).
void setCurrentInput(const char* path);

// A Qt application for targets that need an event loop or worker threads, made once.
void ensureApplication();

// The input's bytes (copied: Qt may keep them) and the input read as UTF-8, malformed
// sequences replaced, nothing dropped.
inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}
QString utf8Text(QByteArrayView bytes);

// Takes the input apart: the first byte as a small number of choices, then parts cut
// at a separator line, so one input can carry several texts.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : m_rest(reinterpret_cast<const char*>(data), qsizetype(size)) {}
    // The next byte (0 when none is left).
    quint8 byte();
    // Everything up to the next "\n----\n" (or the end), which is consumed.
    QByteArrayView part();
    QByteArrayView rest() const { return m_rest; }

private:
    QByteArrayView m_rest;
};

} // namespace orvik::fuzz

// The property must hold for every input; `detail` is only built when it does not.
#define FUZZ_CHECK(property, detail)                                                                                 \
    do {                                                                                                             \
        if (!(property))                                                                                             \
            ::orvik::fuzz::fail(#property, (detail));                                                                \
    } while (false)

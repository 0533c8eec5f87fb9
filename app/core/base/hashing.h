#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace orvik::hashing {

// Lower-case hexadecimal SHA-256 of the bytes (64 characters).
QString sha256Hex(const QByteArray& bytes);
// Of the text's UTF-8 bytes.
QString sha256Hex(QStringView text);

// 32-bit FNV-1a over UTF-16 code units, each unit folded in as one value (not its
// bytes). Stable keys of playlist items are this hash, so it must never change.
quint32 fnv1a32(QStringView text);
// The hash as eight lower-case hexadecimal digits.
QString fnv1a32Hex(QStringView text);
QString hex8(quint32 value);

// The same hash fed piece by piece, so joined texts need not be built.
class Fnv1a32 {
public:
    Fnv1a32& add(QStringView text)
    {
        for (QChar c : text) {
            m_hash ^= c.unicode();
            m_hash *= 16777619u;
        }
        return *this;
    }
    quint32 value() const { return m_hash; }

private:
    quint32 m_hash = 2166136261u;
};

} // namespace orvik::hashing

namespace orvik::secure {

// Bytes from the operating system's secure random source.
QByteArray randomBytes(qsizetype count);
// base64url with padding, as the stored salts and envelopes use it.
QString base64Url(const QByteArray& bytes);

} // namespace orvik::secure

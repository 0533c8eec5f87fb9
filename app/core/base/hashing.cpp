/*
 * Turns bytes and text into fixed-length lower-case hex digests, and draws random bytes and their
 * base64url text for the secure helpers; the functions share no state.
 */
#include "core/base/hashing.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace orvik::hashing {

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString sha256Hex(QStringView text)
{
    return sha256Hex(text.toUtf8());
}

quint32 fnv1a32(QStringView text)
{
    return Fnv1a32().add(text).value();
}

QString fnv1a32Hex(QStringView text)
{
    return hex8(fnv1a32(text));
}

QString hex8(quint32 hash)
{
    static constexpr char16_t digits[] = u"0123456789abcdef";
    QString out(8, Qt::Uninitialized);
    QChar* dst = out.data();
    // Takes the top four bits first and keeps leading zeros, so 0x1a2b becomes 00001a2b.
    for (int shift = 28; shift >= 0; shift -= 4)
        *dst++ = QChar(digits[(hash >> shift) & 0xF]);
    return out;
}

} // namespace orvik::hashing

namespace orvik::secure {

QByteArray randomBytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    // QRandomGenerator::system() reads the operating system's cryptographic source.
    auto* generator = QRandomGenerator::system();
    // Each pass draws a new 32-bit number and keeps its low eight bits; a count of zero gives an
    // empty array.
    for (qsizetype i = 0; i < count; ++i)
        out[i] = static_cast<char>(generator->generate() & 0xFF);
    return out;
}

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

} // namespace orvik::secure

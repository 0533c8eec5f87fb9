#include "core/base/hashing.h"

#include <gtest/gtest.h>

using namespace orvik;

TEST(Hashing, KnownVectors)
{
    EXPECT_EQ(hashing::sha256Hex(QByteArray("abc")),
              u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hashing::fnv1a32Hex(u""), u"811c9dc5");
    EXPECT_EQ(hashing::fnv1a32Hex(u"a"), u"e40c292c");
    EXPECT_EQ(hashing::fnv1a32Hex(u"foobar"), u"bf9cf968");
    // Units are folded in as 16-bit values: "ç" (U+00E7) is one unit, not two bytes.
    quint32 expected = 2166136261u;
    expected = (expected ^ 0xE7u) * 16777619u;
    EXPECT_EQ(hashing::fnv1a32(u"ç"), expected);
}

TEST(Hashing, SecureRandomSaltsDiffer)
{
    const QByteArray a = secure::randomBytes(18);
    const QByteArray b = secure::randomBytes(18);
    EXPECT_EQ(a.size(), 18);
    EXPECT_NE(a, b);
    EXPECT_EQ(secure::base64Url(a).size(), 24);
}

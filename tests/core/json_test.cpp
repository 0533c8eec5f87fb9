#include "core/base/errors.h"
#include "core/base/json.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvik;

TEST(Json, WriterKeepsKeyOrderAndEscapesOnlyWhatItMust)
{
    ValueMap map{{u"z"_qs, 1}, {u"a"_qs, ValueList{Value(), true, 2.5, 3.0}}, {u"m"_qs, u"é \"q\" \\ / \n \u0001"_qs}};
    EXPECT_EQ(json::encode(map), uR"({"z":1,"a":[null,true,2.5,3.0],"m":"é \"q\" \\ / \n \u0001"})");
    // The resume-point identity is the compact text of [sourceId, stableKey].
    EXPECT_EQ(json::encode(ValueList{u"manual:1700000000123456"_qs, u"0a1b2c3d-ffeeddcc"_qs}),
              u"[\"manual:1700000000123456\",\"0a1b2c3d-ffeeddcc\"]");
}

TEST(Json, ReaderTellsIntegersFromDoubles)
{
    const Value value = json::decode(uR"( {"i": 7, "d": 7.0, "e": 1e2, "big": 12345678901234, "s": "\u00e7\ud83d\ude00", "n": null} )");
    const ValueMap& map = value.toMap();
    EXPECT_TRUE(map.value(u"i").isInt());
    EXPECT_TRUE(map.value(u"d").isDouble());
    EXPECT_TRUE(map.value(u"e").isDouble());
    EXPECT_EQ(map.value(u"big").toInt(), 12345678901234);
    EXPECT_EQ(map.value(u"s").toString(), u"ç😀");
    EXPECT_TRUE(map.value(u"n").isNull());
    EXPECT_EQ(map.keys(), (QStringList{u"i"_qs, u"d"_qs, u"e"_qs, u"big"_qs, u"s"_qs, u"n"_qs}));
}

TEST(Json, MalformedOrTooDeepDocumentsFailWithAFormatError)
{
    for (const char16_t* text : {u"", u"{", u"[1,]", u"{\"a\" 1}", u"01", u"\"\t\"", u"tru", u"1 2", u"\uFEFF{}"}) {
        EXPECT_THROW(json::decode(text), FormatError) << QString::fromUtf16(text).toStdString();
    }
    const QString deep = QString(1000, u'[') + QString(1000, u']');
    EXPECT_THROW(json::decode(deep), FormatError);
    EXPECT_NO_THROW(json::decode(QString(100, u'[') + QString(100, u']')));
}

// What the reader gives, the writer takes: a number no double holds is null, and the
// rest of the document stands.
TEST(Json, NumbersBeyondADoubleReadAsNull)
{
    const Value value = json::decode(uR"({"name": [1e999], "n": -1e400, "ok": 1e308, "tiny": 1e-400, "id": 7})");
    const ValueMap& map = value.toMap();
    ASSERT_EQ(map.value(u"name").toList().size(), 1);
    EXPECT_TRUE(map.value(u"name").toList().first().isNull());
    EXPECT_TRUE(map.value(u"n").isNull());
    EXPECT_EQ(map.value(u"ok").toDouble(), 1e308);
    EXPECT_EQ(map.value(u"tiny").toDouble(), 0.0);
    EXPECT_EQ(map.value(u"id").toInt(), 7);
    EXPECT_EQ(json::encode(value), uR"({"name":[null],"n":null,"ok":1e+308,"tiny":0.0,"id":7})");
}

// A JSON number read as an integer never leaves the integer's range: a double beyond
// it is the nearest end, not whatever the processor makes of the cast.
TEST(Json, NumbersReadAsIntegersStayInRange)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    const std::pair<const char16_t*, qint64> cases[] = {
        {u"1e300", largest},
        {u"-1e300", smallest},
        {u"1e308", largest},
        {u"9223372036854775808", largest}, // one past the largest: read as a double
        {u"9.2233720368547748e18", 9223372036854774784},
        {u"-9223372036854775808", smallest},
        {u"-9223372036854777856.0", smallest},
        {u"2.9", 2},
        {u"-2.9", -2},
        {u"1e-300", 0},
    };
    for (const auto& [text, expected] : cases) {
        const Value value = json::decode(u'[' + QString::fromUtf16(text) + u']').toList().first();
        EXPECT_TRUE(value.isNumber()) << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(value.toInt(), expected) << QString::fromUtf16(text).toStdString();
    }
    // No document holds these, but a value can.
    EXPECT_EQ(Value(std::numeric_limits<double>::quiet_NaN()).toInt(), 0);
    EXPECT_EQ(Value(std::numeric_limits<double>::infinity()).toInt(), largest);
    EXPECT_EQ(Value(-std::numeric_limits<double>::infinity()).toInt(), smallest);
}

// Objects keyed by id (panels send {"0": {...}, "1": {...}}) keep their order, and a
// repeated key replaces its value in place, small or large; reading 100000 keys is
// linear (a quadratic insert took tens of seconds).
TEST(Json, ObjectsKeepKeyOrderAtAnySize)
{
    for (int count : {3, 15, 16, 17, 1000, 100000}) {
        SCOPED_TRACE(count);
        QString text = u"{"_qs;
        for (int i = count - 1; i >= 0; --i)
            text += u"\"k"_qs + QString::number(i) + u"\":"_qs + QString::number(i) + u',';
        text += u"\"k0\":-1}"_qs; // the first key again, last
        const ValueMap map = json::decode(text).toMap();
        ASSERT_EQ(map.size(), count);
        EXPECT_EQ(map.keys().first(), u"k"_qs + QString::number(count - 1));
        EXPECT_EQ(map.keys().last(), u"k0");
        EXPECT_EQ(map.value(u"k0").toInt(), -1);
        EXPECT_EQ(map.value(u"k1").toInt(), count > 1 ? 1 : 0);
        EXPECT_FALSE(map.contains(u"k-1"));
        EXPECT_EQ(map.value(u"k"_qs + QString::number(count / 2)).toInt(), count / 2);
    }
}

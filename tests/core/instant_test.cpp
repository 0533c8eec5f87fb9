#include "core/base/instant.h"

#include <gtest/gtest.h>

using namespace orvik;

TEST(Instant, StoredFormHasMillisecondsAndMicrosecondsOnlyWhenPresent)
{
    EXPECT_EQ(Instant::epoch().toIsoString(), u"1970-01-01T00:00:00.000Z");
    EXPECT_EQ(Instant::fromMillis(1700000000123).toIsoString(), u"2023-11-14T22:13:20.123Z");
    EXPECT_EQ(Instant::fromMicros(1700000000123456).toIsoString(), u"2023-11-14T22:13:20.123456Z");
    EXPECT_EQ(Instant::fromMillis(-1).toIsoString(), u"1969-12-31T23:59:59.999Z");
    EXPECT_EQ(Instant::fromMillis(951782400000).toIsoString(), u"2000-02-29T00:00:00.000Z");
}

TEST(Instant, ParsesTheIsoFormsRecordsAndGuidesUse)
{
    struct Case {
        const char16_t* text;
        qint64 micros;
    };
    const Case cases[] = {
        {u"2023-11-14T22:13:20.123Z", 1700000000123000},
        {u"2023-11-14T22:13:20.123456Z", 1700000000123456},
        {u"2023-11-14 22:13:20Z", 1700000000000000},
        {u"2023-11-14T19:13:20-03:00", 1700000000000000},
        {u"2023-11-15T00:13:20+0200", 1700000000000000},
        {u"2023-11-14T23:13:20+01", 1700000000000000},
        {u"20231114T221320Z", 1700000000000000},
        {u"2023-11-14T22:13Z", 1699999980000000},
    };
    for (const Case& c : cases) {
        const auto parsed = Instant::parseIso(c.text);
        ASSERT_TRUE(parsed) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(parsed->micros(), c.micros) << QString::fromUtf16(c.text).toStdString();
    }
    // Round trip of the stored form.
    const Instant now = Instant::now();
    EXPECT_EQ(Instant::parseIso(now.toIsoString()), now);
}

TEST(Instant, TimeWithoutZoneIsLocalTime)
{
    const auto parsed = Instant::parseIso(u"2024-03-10T12:00:00");
    ASSERT_TRUE(parsed);
    const QDateTime local(QDate(2024, 3, 10), QTime(12, 0));
    EXPECT_EQ(parsed->millis(), local.toMSecsSinceEpoch());
}

TEST(Instant, RejectsMalformedTimes)
{
    for (const char16_t* text : {u"", u"2023", u"2023-13-01T00:00:00Z", u"2023-02-29T00:00:00Z", u"2023-11-14T25:00Z",
                                 u"2023-11-14T22:13:20.Z", u"2023-11-14T22:13:20Q", u"not a date",
                                 u"2023-11-14T22:13:20+25:00"}) {
        EXPECT_FALSE(Instant::parseIso(text)) << QString::fromUtf16(text).toStdString();
    }
}

// The stored form has four year digits: whatever makes an instant, what is written
// reads back.
TEST(Instant, EveryWrittenTimeReadsBack)
{
    for (const char16_t* text : {u"9999-12-31T23:59:59-2359", u"0000-01-01T00:00:00+2359", u"-0001-06-01T00:00:00Z",
                                 u"10000-01-01T00:00:00Z"})
        EXPECT_FALSE(Instant::parseIso(text)) << QString::fromUtf16(text).toStdString();

    const Instant last = *Instant::parseIso(u"9999-12-31T23:59:59.999999Z");
    const Instant first = *Instant::parseIso(u"0000-01-01T00:00:00Z");
    struct Case {
        const char* name;
        Instant made;
        Instant expected;
    };
    const Case cases[] = {
        {"past the last", last.plusSeconds(86400), last},
        {"before the first", first.plusMicros(-1), first},
        {"far past", Instant::fromMicros(-400000000000000000LL), first},
        {"far future", Instant::fromMillis(400000000000000LL), last},
        {"first", first, first},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made, c.expected) << c.name;
        EXPECT_EQ(Instant::parseIso(c.made.toIsoString()), c.made) << c.name << ' ' << c.made.toIsoString().toStdString();
    }
    EXPECT_EQ(last.toIsoString(), u"9999-12-31T23:59:59.999999Z");
    EXPECT_EQ(first.toIsoString(), u"0000-01-01T00:00:00.000Z");
}

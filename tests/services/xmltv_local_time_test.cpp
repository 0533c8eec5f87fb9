// Guide times without a zone are the device's wall time: the per-hour offsets give
// the system's answers on both sides of daylight-saving changes.
#include "services/guide/local_wall_clock.h"
#include "services/guide/xmltv_parser.h"
#include "support/qt_printers.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

using namespace orvik;

namespace {

// Sets the process's zone for one test and puts the old one back.
class ZoneScope {
public:
    explicit ZoneScope(const char* rule) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", rule);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Wall-clock seconds since 1970 of a zone-less ISO text.
qint64 wallSecondsOf(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text) + u'Z', Qt::ISODate).toSecsSinceEpoch();
}

qint64 offsetAt(qint64 utcSeconds)
{
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime).offsetFromUtc();
}

// Every UTC instant that reads as this wall time in the zone: one, or none in a
// skipped hour, or two in a repeated one.
std::set<qint64> readingsOf(qint64 wallSeconds)
{
    std::set<qint64> readings;
    for (qint64 probe = -4 * 3600; probe <= 4 * 3600; probe += 900) {
        const qint64 offset = offsetAt(wallSeconds - probe);
        if (offsetAt(wallSeconds - offset) == offset)
            readings.insert(wallSeconds - offset);
    }
    return readings;
}

// Whether `utc` is a fair answer for a wall time: its one reading, or, in a skipped
// or repeated hour (the system's to resolve), the wall time at one of the two
// offsets on either side of the change.
::testing::AssertionResult fairReading(qint64 wallSeconds, qint64 utc)
{
    const std::set<qint64> readings = readingsOf(wallSeconds);
    if (readings.size() == 1)
        return readings.count(utc) ? ::testing::AssertionSuccess()
                                   : ::testing::AssertionFailure() << "wall " << wallSeconds << " gave " << utc
                                                                   << " instead of " << *readings.begin();
    const std::set<qint64> offsets{offsetAt(wallSeconds - 12 * 3600), offsetAt(wallSeconds + 12 * 3600)};
    if (offsets.count(wallSeconds - utc))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wall " << wallSeconds << " near a change gave " << utc;
}

} // namespace

TEST(XmltvLocalTime, PerHourOffsetsMatchTheSystemAcrossDaylightSavingChanges)
{
    struct Case {
        const char* rule;
        const char* change; // a wall time near one of the zone's changes
    };
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-03-31T02:30:00"},      // skips 02:00-03:00
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-10-27T02:30:00"},      // repeats 02:00-03:00
        {"<-03>3<-02>,M10.3.0/0,M2.3.0/0", "2024-10-20T00:30:00"},  // skips midnight
        {"<-03>3<-02>,M10.3.0/0,M2.3.0/0", "2024-02-17T23:30:00"},  // repeats the hour before midnight
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2024-04-07T01:45:00"}, // half-hour change
        {"UTC0", "2024-06-01T12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + c.change);
        const ZoneScope zone(c.rule);
        LocalWallClock clock;
        const qint64 centre = wallSecondsOf(c.change);
        // Odd steps over a day and a half on each side.
        for (qint64 wall = centre - 36 * 3600; wall <= centre + 36 * 3600; wall += 317)
            ASSERT_TRUE(fairReading(wall, clock.toUtc(wall).seconds()));
    }
}

TEST(XmltvLocalTime, AGuideWithoutZonesReadsTheDevicesWallTime)
{
    const ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Half-hour programmes from before to after the autumn change.
    const qint64 first = wallSecondsOf("2024-10-26T22:00:00");
    QByteArray xml = "<tv>";
    for (int i = 0; i < 16; ++i) {
        auto text = [&](int step) {
            return QDateTime::fromSecsSinceEpoch(first + step * 1800, Qt::UTC).toString("yyyyMMddHHmmss").toLatin1();
        };
        xml += "<programme channel=\"um\" start=\"" + text(i) + "\" stop=\"" + text(i + 1)
            + "\"><title>P</title></programme>";
    }
    xml += "</tv>";
    XmltvParser parser("s1", {}, *XmltvParser::parseDate(u"20241026210000 +0000"));
    parser.addBytes(xml);
    const QList<EpgProgram> programs = parser.finish();
    ASSERT_EQ(programs.size(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(fairReading(first + i * 1800, programs[i].startsAt.seconds()));
}

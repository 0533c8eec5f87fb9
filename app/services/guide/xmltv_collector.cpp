/*
 * Builds guide programmes from the open, text and close events of an XML document. Opening a
 * programme starts a record with its channel and times; a direct child chooses the field for the
 * text that follows, and closing that child stores it. Closing the programme runs `keep`, which
 * drops records that are incomplete, from an unwanted channel or outside the time window. One
 * depth counter ties these steps together, so every `startElement` needs its `endElement`.
 */
#include "services/guide/xmltv_collector.h"

#include "core/base/errors.h"
#include "core/base/text.h"

#include <QDateTime>

namespace orvik {

namespace {

bool isSpace(QChar c)
{
    return text::isWhiteSpace(c.unicode());
}

// Most guide texts are already clean (single spaces, nothing around them): those are
// kept as they are, without a copy.
bool isClean(QStringView text)
{
    // Empty text must fail here: `cleaned` then reaches its own check and answers none, and
    // `front` and `back` are not called on nothing.
    if (text.isEmpty() || isSpace(text.front()) || isSpace(text.back()))
        return false;
    bool previousSpace = false;
    for (QChar c : text) {
        const bool space = isSpace(c);
        if (space && (c != u' ' || previousSpace))
            return false;
        previousSpace = space;
    }
    return true;
}

// Runs of white space become one space, then trimmed; none when nothing remains.
std::optional<QString> cleaned(const QString& text)
{
    if (isClean(text))
        return text;
    QString result = text::trim(text::collapseWhiteSpace(text));
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

using text::trimmedView;

QString trimmed(const QString& text)
{
    const QStringView view = trimmedView(text);
    return view.size() == text.size() ? text : view.toString();
}

// Reads exactly `count` ASCII digits and moves `at` past them. On failure `at` stops at the
// character that did not fit and `value` is only part of the number.
bool readDigits(QStringView text, qsizetype& at, int count, int& value)
{
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
        if (at >= text.size() || text[at] < u'0' || text[at] > u'9')
            return false;
        value = value * 10 + (text[at].unicode() - u'0');
    }
    return true;
}

// Days since 1970-01-01. Years start in March, so a leap day comes last, and are grouped in eras
// of 400 years or 146097 days. 2024-01-01 counts as year 2023: era 5, year 23, day 306, so 23 *
// 365 + 5 - 0 + 306 = 8706, and 5 * 146097 + 8706 - 719468 = 19723.
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day)
{
    // Months beyond 12 roll into the next years, as the date parts of a guide are read.
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    // The day is added unchecked and runs on into the next month: 32 January gives 306 + 31 = 337,
    // the same as 1 February.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The xmltv_ns form "season.episode.part/total", counted from zero.
std::optional<QString> xmltvNsLabel(QStringView text)
{
    const qsizetype firstDot = text.indexOf(u'.');
    if (firstDot < 0)
        return std::nullopt;
    const qsizetype secondDot = text.indexOf(u'.', firstDot + 1);
    const QStringView episodePart =
        text.sliced(firstDot + 1, (secondDot < 0 ? text.size() : secondDot) - firstDot - 1);
    bool seasonOk = false;
    bool episodeOk = false;
    // "1.4.0/2" holds season 1 and episode 4, shown as "T2 E5"; the part is ignored. A blank
    // season, as in ".4.", is no number and gives no label.
    const int season = trimmedView(text.first(firstDot)).toInt(&seasonOk);
    const int episode = trimmedView(episodePart).toInt(&episodeOk);
    if (!seasonOk || !episodeOk)
        return std::nullopt;
    return QLatin1StringView("T") + QString::number(qint64(season) + 1) + QLatin1StringView(" E")
        + QString::number(qint64(episode) + 1);
}

} // namespace

XmltvCollector::XmltvCollector(QString sourceId, const QList<QString>& channelIdentifiers, Instant now,
                               qsizetype maxPrograms)
    : m_sourceId(std::move(sourceId)),
      m_windowStart(now.plusSeconds(-windowBeforeSeconds)),
      m_windowEnd(now.plusSeconds(windowAfterSeconds)),
      m_maxPrograms(maxPrograms)
{
    // Blank identifiers are left out. If all of them are blank, the filter stays empty and lets
    // every channel through.
    for (const QString& identifier : channelIdentifiers) {
        const QString normalised = text::lower(text::trim(identifier));
        if (!normalised.isEmpty())
            m_filter.insert(normalised);
    }
}

std::optional<Instant> XmltvCollector::parseDate(QStringView raw)
{
    LocalWallClock clock;
    return parseDate(raw, clock);
}

// Takes fourteen digits, then an optional zone. "20240101200000 +0300" is 19723 days and 72000
// seconds of wall time, 1704139200; less the offset of 10800 that is 1704128400, or 17:00 UTC.
// With fewer digits there is no date.
std::optional<Instant> XmltvCollector::parseDate(QStringView raw, LocalWallClock& localClock)
{
    const QStringView text = trimmedView(raw);
    qsizetype at = 0;
    int year, month, day, hour, minute, second;
    if (!readDigits(text, at, 4, year) || !readDigits(text, at, 2, month) || !readDigits(text, at, 2, day)
        || !readDigits(text, at, 2, hour) || !readDigits(text, at, 2, minute) || !readDigits(text, at, 2, second))
        return std::nullopt;
    qsizetype zoneAt = at;
    while (zoneAt < text.size() && isSpace(text[zoneAt]))
        ++zoneAt;
    // Fields carry over instead of being checked for range: hour 24 of 1 January is 00:00 on 2
    // January.
    const qint64 wallSeconds =
        (daysFromCivil(year, month, day) * 86400) + hour * 3600 + minute * 60 + second;
    if (zoneAt < text.size() && (text[zoneAt] == u'+' || text[zoneAt] == u'-')) {
        qsizetype digitsAt = zoneAt + 1;
        int zoneHours = 0;
        int zoneMinutes = 0;
        if (readDigits(text, digitsAt, 2, zoneHours) && readDigits(text, digitsAt, 2, zoneMinutes)) {
            const qint64 offset = (zoneHours * 60 + zoneMinutes) * 60;
            const qint64 utc = text[zoneAt] == u'+' ? wallSeconds - offset : wallSeconds + offset;
            return Instant::fromMicros(utc * 1000000);
        }
    } else if (zoneAt < text.size() && text[zoneAt] == u'Z') {
        return Instant::fromMicros(wallSeconds * 1000000);
    }
    // No zone: the wall time is the device's.
    return localClock.toUtc(wallSeconds);
}

void XmltvCollector::refuse()
{
    throw FormatError(QStringLiteral("O arquivo XMLTV está inválido."));
}

void XmltvCollector::startElement(XmltvTag tag, const XmltvAttributes& attributes)
{
    // Counted before any early return, because `endElement` takes one off for skipped and ignored
    // elements too.
    if (++m_depth > maxDepth)
        refuse();
    if (m_skippedDepth)
        return;
    if (tag == XmltvTag::programme) {
        // A programme inside another is one producer's broken entry: it is skipped,
        // with whatever it holds, and the one around it and every other are kept.
        if (m_programmeDepth) {
            m_skippedDepth = m_depth;
            return;
        }
        m_programmeDepth = m_depth;
        if (m_kept.size() >= m_maxPrograms)
            return; // the rest is read only to check it is well formed
        Programme programme;
        programme.depth = m_depth;
        programme.channel = trimmed(attributes.value(QLatin1StringView("channel")));
        programme.start = parseDate(attributes.value(QLatin1StringView("start")), m_localClock);
        programme.stop = parseDate(attributes.value(QLatin1StringView("stop")), m_localClock);
        m_open = std::move(programme);
        return;
    }
    // Only direct children are fields. An element deeper down returns before the text is cleared,
    // so words in a nested element inside a title still join the title.
    if (!m_open || m_depth != m_open->depth + 1)
        return;
    Programme& programme = *m_open;
    switch (tag) {
    case XmltvTag::title:
        // The first title wins and counts as seen even when blank. A repeat sets no capture, so
        // its text is not collected; the description, category and icon follow the same rule.
        if (!std::exchange(programme.titleSeen, true))
            programme.capture = Capture::title;
        break;
    case XmltvTag::desc:
        if (!std::exchange(programme.descriptionSeen, true))
            programme.capture = Capture::description;
        break;
    case XmltvTag::category:
        if (!std::exchange(programme.categorySeen, true))
            programme.capture = Capture::category;
        break;
    case XmltvTag::episodeNum:
        programme.capture = Capture::episodeNumber;
        programme.captureSystem = attributes.value(QLatin1StringView("system"));
        break;
    case XmltvTag::icon:
        if (!std::exchange(programme.iconSeen, true))
            programme.icon = cleaned(attributes.value(QLatin1StringView("src")));
        break;
    case XmltvTag::programme:
    case XmltvTag::other: break;
    }
    programme.text.clear();
}

void XmltvCollector::characters(QStringView text)
{
    if (capturing())
        m_open->text += text;
}

// The first piece of a field hands over its buffer without a copy; later pieces are appended,
// since one text may arrive in several.
void XmltvCollector::characters(QString&& text)
{
    if (!capturing())
        return;
    QString& captured = m_open->text;
    if (captured.isEmpty())
        captured = std::move(text);
    else
        captured += text;
}

void XmltvCollector::endElement()
{
    if (m_skippedDepth) {
        // Compared before the depth goes down, so the skip ends with the element that began it.
        // That element lies inside a programme, at depth 2 or more, so the root cannot close on
        // this path.
        if (*m_skippedDepth == m_depth)
            m_skippedDepth.reset();
        --m_depth;
        return;
    }
    if (m_open) {
        Programme& programme = *m_open;
        // Holds only when the captured child itself closes; elements nested in it leave the
        // capture running.
        if (programme.capture != Capture::none && m_depth == programme.depth + 1) {
            switch (programme.capture) {
            case Capture::title: programme.title = cleaned(programme.text); break;
            case Capture::description: programme.description = cleaned(programme.text); break;
            case Capture::category: programme.category = cleaned(programme.text); break;
            case Capture::episodeNumber:
                programme.episodeNumbers.append({programme.captureSystem, programme.text});
                break;
            case Capture::none: break;
            }
            programme.capture = Capture::none;
        } else if (m_depth == programme.depth) {
            keep(programme);
            m_open.reset();
        }
    }
    if (m_programmeDepth == m_depth)
        m_programmeDepth.reset();
    if (--m_depth == 0)
        m_rootClosed = true;
}

// Looks the name up in lower case, as the filter stores it. The initial verdict for an empty name
// is never used, because `keep` turns empty channels away first.
bool XmltvCollector::channelWanted(const QString& channel)
{
    if (m_filter.isEmpty())
        return true;
    if (channel != m_lastChannel) {
        m_lastChannel = channel;
        m_lastChannelWanted = m_filter.contains(text::lower(channel));
    }
    return m_lastChannelWanted;
}

void XmltvCollector::keep(const Programme& programme)
{
    if (m_kept.size() >= m_maxPrograms || programme.channel.isEmpty() || !programme.title || !programme.start
        || !programme.stop)
        return;
    if (!channelWanted(programme.channel))
        return;
    // Touching the window is enough. With now at 12:00 the window opens at 10:00: a programme
    // ending at 10:00 stays, one ending at 09:59 goes.
    if (!(*programme.start < *programme.stop) || *programme.stop < m_windowStart || m_windowEnd < *programme.start)
        return;

    std::optional<QString> episodeLabel;
    // An onscreen number is ready to show, so it is preferred wherever it stands in the list;
    // xmltv_ns numbers are tried only when none has text.
    for (const auto& [system, raw] : programme.episodeNumbers) {
        if (system == u"onscreen") {
            if ((episodeLabel = cleaned(raw)))
                break;
        }
    }
    if (!episodeLabel) {
        for (const auto& [system, raw] : programme.episodeNumbers) {
            if (system == u"xmltv_ns") {
                if ((episodeLabel = xmltvNsLabel(trimmedView(raw))))
                    break;
            }
        }
    }

    EpgProgram kept;
    kept.sourceId = m_sourceId;
    kept.channelId = programme.channel;
    kept.title = *programme.title;
    kept.startsAt = *programme.start;
    kept.endsAt = *programme.stop;
    kept.description = programme.description;
    kept.category = programme.category;
    kept.iconUrl = programme.icon;
    kept.episodeLabel = episodeLabel;
    m_kept.append(std::move(kept));
}

} // namespace orvik

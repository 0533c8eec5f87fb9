#include "services/guide/xmltv_parser.h"

#include "core/base/errors.h"
#include "core/base/text.h"

#include <QDateTime>
#include <QTimeZone>

namespace orvik {

namespace {

const QString invalidMessage = QStringLiteral("O arquivo XMLTV está inválido.");

enum class Capture { none, title, description, category, episodeNumber };

std::optional<QString> cleaned(QStringView text)
{
    QString result = text::trim(text::collapseWhiteSpace(text));
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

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

qint64 daysFromCivil(qint64 year, qint64 month, qint64 day)
{
    // Months beyond 12 roll into the next years, as the date parts of a guide are read.
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The xmltv_ns form "season.episode.part/total", counted from zero.
std::optional<QString> xmltvNsLabel(QStringView text)
{
    const auto parts = text.split(u'.');
    if (parts.size() < 2)
        return std::nullopt;
    bool seasonOk = false;
    bool episodeOk = false;
    const int season = text::trim(parts[0]).toInt(&seasonOk);
    const int episode = text::trim(parts[1]).toInt(&episodeOk);
    if (!seasonOk || !episodeOk)
        return std::nullopt;
    return QStringLiteral("T%1 E%2").arg(season + 1).arg(episode + 1);
}

} // namespace

struct XmltvParser::Programme {
    int depth = 0;
    QString channel;
    std::optional<Instant> start;
    std::optional<Instant> stop;
    bool titleSeen = false;
    bool descriptionSeen = false;
    bool categorySeen = false;
    bool iconSeen = false;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> category;
    std::optional<QString> icon;
    QList<std::pair<QString, QString>> episodeNumbers; // system, raw text
    Capture capture = Capture::none;
    QString captureSystem;
    QString text;
};

XmltvParser::XmltvParser(QString sourceId, const QList<QString>& channelIdentifiers, Instant now, qsizetype maxPrograms)
    : m_sourceId(std::move(sourceId)),
      m_windowStart(now.plusSeconds(-windowBeforeSeconds)),
      m_windowEnd(now.plusSeconds(windowAfterSeconds)),
      m_maxPrograms(maxPrograms)
{
    for (const QString& identifier : channelIdentifiers) {
        const QString normalised = text::lower(text::trim(identifier));
        if (!normalised.isEmpty())
            m_filter.insert(normalised);
    }
}

XmltvParser::~XmltvParser() = default;

std::optional<Instant> XmltvParser::parseDate(QStringView raw)
{
    const QString trimmed = text::trim(raw);
    const QStringView text(trimmed);
    qsizetype at = 0;
    int year, month, day, hour, minute, second;
    if (!readDigits(text, at, 4, year) || !readDigits(text, at, 2, month) || !readDigits(text, at, 2, day)
        || !readDigits(text, at, 2, hour) || !readDigits(text, at, 2, minute) || !readDigits(text, at, 2, second))
        return std::nullopt;
    qsizetype zoneAt = at;
    while (zoneAt < text.size() && text::isWhiteSpace(text[zoneAt].unicode()))
        ++zoneAt;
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
    const QDate date = QDate(1970, 1, 1).addDays(wallSeconds / 86400 - (wallSeconds % 86400 < 0));
    const qint64 secondOfDay = ((wallSeconds % 86400) + 86400) % 86400;
    const QDateTime local(date, QTime(0, 0).addSecs(static_cast<int>(secondOfDay)), Qt::LocalTime);
    return Instant::fromDateTime(local);
}

void XmltvParser::addBytes(QByteArrayView bytes)
{
    if (m_failed)
        return;
    const QString decoded = m_decoder.decode(bytes);
    if (decoded.isEmpty())
        return;
    m_reader.addData(decoded);
    drain();
}

QList<EpgProgram> XmltvParser::finish()
{
    if (!m_failed) {
        const QString rest = m_decoder.decode(QByteArrayView());
        if (!rest.isEmpty())
            m_reader.addData(rest);
        drain();
    }
    // Incremental reading ends waiting for more; the document is whole when its root
    // element was closed and nothing malformed came before or after it.
    if (m_failed || !m_rootClosed)
        throw FormatError(invalidMessage);
    return std::move(m_kept);
}

void XmltvParser::drain()
{
    while (!m_failed) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::Invalid:
            if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                m_failed = true;
            return;
        case QXmlStreamReader::StartElement: startElement(); break;
        case QXmlStreamReader::EndElement: endElement(); break;
        case QXmlStreamReader::Characters:
            if (!m_open.empty() && m_open.back().capture != Capture::none)
                m_open.back().text += m_reader.text();
            break;
        case QXmlStreamReader::EndDocument: return;
        default: break;
        }
    }
}

void XmltvParser::startElement()
{
    ++m_depth;
    const QStringView name = m_reader.name();
    if (name == u"programme") {
        if (m_kept.size() >= m_maxPrograms)
            return; // the rest is read only to check it is well formed
        const QXmlStreamAttributes attributes = m_reader.attributes();
        Programme programme;
        programme.depth = m_depth;
        programme.channel = text::trim(attributes.value(QLatin1StringView("channel")));
        programme.start = parseDate(attributes.value(QLatin1StringView("start")));
        programme.stop = parseDate(attributes.value(QLatin1StringView("stop")));
        m_open.push_back(std::move(programme));
        return;
    }
    if (m_open.empty() || m_depth != m_open.back().depth + 1)
        return;
    Programme& programme = m_open.back();
    if (name == u"title" && !std::exchange(programme.titleSeen, true)) {
        programme.capture = Capture::title;
    } else if (name == u"desc" && !std::exchange(programme.descriptionSeen, true)) {
        programme.capture = Capture::description;
    } else if (name == u"category" && !std::exchange(programme.categorySeen, true)) {
        programme.capture = Capture::category;
    } else if (name == u"episode-num") {
        programme.capture = Capture::episodeNumber;
        programme.captureSystem = m_reader.attributes().value(QLatin1StringView("system")).toString();
    } else if (name == u"icon" && !std::exchange(programme.iconSeen, true)) {
        programme.icon = cleaned(m_reader.attributes().value(QLatin1StringView("src")));
    }
    programme.text.clear();
}

void XmltvParser::endElement()
{
    if (!m_open.empty()) {
        Programme& programme = m_open.back();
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
            m_open.pop_back();
        }
    }
    if (--m_depth == 0)
        m_rootClosed = true;
}

void XmltvParser::keep(const Programme& programme)
{
    if (m_kept.size() >= m_maxPrograms || programme.channel.isEmpty() || !programme.title || !programme.start
        || !programme.stop)
        return;
    if (!m_filter.isEmpty() && !m_filter.contains(text::lower(programme.channel)))
        return;
    if (!(*programme.start < *programme.stop) || *programme.stop < m_windowStart || m_windowEnd < *programme.start)
        return;

    std::optional<QString> episodeLabel;
    for (const auto& [system, raw] : programme.episodeNumbers) {
        if (system == u"onscreen") {
            if ((episodeLabel = cleaned(raw)))
                break;
        }
    }
    if (!episodeLabel) {
        for (const auto& [system, raw] : programme.episodeNumbers) {
            if (system == u"xmltv_ns") {
                if ((episodeLabel = xmltvNsLabel(text::trim(raw))))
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

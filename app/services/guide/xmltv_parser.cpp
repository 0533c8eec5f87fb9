#include "services/guide/xmltv_parser.h"

#include "core/base/errors.h"

namespace orvik {

namespace {

class ReaderAttributes final : public XmltvAttributes {
public:
    explicit ReaderAttributes(const QXmlStreamReader& reader) : m_reader(reader) {}
    QString value(QLatin1StringView name) const override
    {
        if (!m_attributes)
            m_attributes = m_reader.attributes();
        return m_attributes->value(name).toString();
    }

private:
    const QXmlStreamReader& m_reader;
    mutable std::optional<QXmlStreamAttributes> m_attributes;
};

} // namespace

XmltvParser::XmltvParser(QString sourceId, const QList<QString>& channelIdentifiers, Instant now, qsizetype maxPrograms)
    : m_collector(std::move(sourceId), channelIdentifiers, now, maxPrograms)
{
}

void XmltvParser::addBytes(QByteArrayView bytes)
{
    if (m_failed)
        return;
    const QString decoded = m_decoder.decode(bytes);
    if (decoded.isEmpty())
        return;
    m_guard.feed(decoded);
    m_reader.addData(decoded);
    drain();
}

QList<EpgProgram> XmltvParser::finish()
{
    if (!m_failed) {
        const QString rest = m_decoder.finish();
        if (!rest.isEmpty()) {
            m_guard.feed(rest);
            m_reader.addData(rest);
        }
        drain();
    }
    // Incremental reading ends waiting for more; the document is whole when its root
    // element was closed and nothing malformed came before or after it.
    if (m_failed || !m_collector.rootClosed())
        throw FormatError(QStringLiteral("O arquivo XMLTV está inválido."));
    return m_collector.takePrograms();
}

void XmltvParser::StartTagGuard::feed(QStringView text)
{
    for (QChar c : text)
        step(c.unicode());
}

void XmltvParser::StartTagGuard::step(char16_t c)
{
    static constexpr char16_t cdataOpening[] = u"[CDATA[";
    switch (m_state) {
    case State::text:
        if (c == u'<')
            m_state = State::open;
        return;
    case State::open:
        if (c == u'!') {
            m_state = State::bang;
        } else if (c == u'?') {
            m_state = State::instruction;
            m_run = 0;
        } else if (c == u'/') {
            m_state = State::endTag;
        } else {
            m_state = State::startTag;
            m_quote = 0;
            m_attributes = 0;
            step(c);
        }
        return;
    case State::bang:
        if (c == u'-') {
            m_state = State::bangDash;
        } else if (c == u'[') {
            m_state = State::cdataOpen;
            m_run = 1;
        } else {
            m_state = State::declaration;
            m_quote = 0;
            m_subsetDepth = 0;
            step(c);
        }
        return;
    case State::bangDash:
        if (c == u'-') {
            m_state = State::comment;
            m_run = 0;
        } else {
            m_state = State::declaration;
            m_quote = 0;
            m_subsetDepth = 0;
            step(c);
        }
        return;
    case State::comment:
    case State::subsetComment:
        if (c == u'>' && m_run >= 2)
            m_state = m_state == State::comment ? State::text : State::declaration;
        else
            m_run = c == u'-' ? m_run + 1 : 0;
        return;
    case State::cdataOpen:
        if (c != cdataOpening[m_run]) {
            m_state = State::declaration; // malformed: the reader says so
            m_quote = 0;
            m_subsetDepth = 0;
        } else if (++m_run == 7) {
            m_state = State::cdata;
            m_run = 0;
        }
        return;
    case State::cdata:
        if (c == u'>' && m_run >= 2)
            m_state = State::text;
        else
            m_run = c == u']' ? m_run + 1 : 0;
        return;
    case State::instruction:
    case State::subsetInstruction:
        if (c == u'>' && m_run > 0)
            m_state = m_state == State::instruction ? State::text : State::declaration;
        else
            m_run = c == u'?' ? 1 : 0;
        return;
    case State::endTag:
        if (c == u'>')
            m_state = State::text;
        return;
    case State::startTag:
        if (m_quote) {
            if (c == m_quote)
                m_quote = 0;
        } else if (c == u'"' || c == u'\'') {
            m_quote = c;
        } else if (c == u'=') {
            if (++m_attributes > XmltvCollector::maxAttributes)
                XmltvCollector::refuse();
        } else if (c == u'>') {
            m_state = State::text;
        }
        return;
    case State::declaration:
        if (m_quote) {
            if (c == m_quote)
                m_quote = 0;
        } else if (c == u'"' || c == u'\'') {
            m_quote = c;
        } else if (c == u'[') {
            ++m_subsetDepth;
        } else if (c == u']') {
            --m_subsetDepth;
        } else if (c == u'>' && m_subsetDepth <= 0) {
            m_state = State::text;
        } else if (c == u'<' && m_subsetDepth > 0) {
            m_state = State::subsetOpen;
        }
        return;
    case State::subsetOpen:
        if (c == u'!') {
            m_state = State::subsetBang;
        } else if (c == u'?') {
            m_state = State::subsetInstruction;
            m_run = 0;
        } else {
            m_state = State::declaration;
            step(c);
        }
        return;
    case State::subsetBang:
        m_state = c == u'-' ? State::subsetBangDash : State::declaration;
        if (m_state == State::declaration)
            step(c);
        return;
    case State::subsetBangDash:
        if (c == u'-') {
            m_state = State::subsetComment;
            m_run = 0;
        } else {
            m_state = State::declaration;
            step(c);
        }
        return;
    }
}

XmltvTag XmltvParser::tagOf(QStringView name) const
{
    if (name == u"programme")
        return XmltvTag::programme;
    if (name == u"title")
        return XmltvTag::title;
    if (name == u"desc")
        return XmltvTag::desc;
    if (name == u"category")
        return XmltvTag::category;
    if (name == u"episode-num")
        return XmltvTag::episodeNum;
    if (name == u"icon")
        return XmltvTag::icon;
    return XmltvTag::other;
}

void XmltvParser::drain()
{
    while (!m_failed) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::Invalid:
            if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                m_failed = true;
            return;
        case QXmlStreamReader::StartElement:
            m_collector.startElement(tagOf(m_reader.name()), ReaderAttributes(m_reader));
            break;
        case QXmlStreamReader::EndElement: m_collector.endElement(); break;
        case QXmlStreamReader::Characters:
            if (m_collector.capturing())
                m_collector.characters(m_reader.text());
            break;
        case QXmlStreamReader::EndDocument: return;
        default: break;
        }
    }
}

} // namespace orvik

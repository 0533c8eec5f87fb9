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
    if (m_failed || !m_collector.rootClosed())
        throw FormatError(QStringLiteral("O arquivo XMLTV está inválido."));
    return m_collector.takePrograms();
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

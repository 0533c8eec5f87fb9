/*
 * Parses an XMLTV guide that arrives in pieces of any size. Bytes pass through the transcoder and
 * the decoder to become text, which the start-tag guard scans before the XML reader gets it;
 * `drain` then turns the reader's tokens into collector events. Each stage keeps its state between
 * pieces, so a cut may fall anywhere. `finish` comes last: it flushes what the stages still hold
 * and either returns the programmes or throws. After a malformed piece, further input is ignored.
 */
#include "services/guide/xmltv_parser.h"

#include "core/base/errors.h"

#include <utility>

namespace orvik {

namespace {

// Fetches the attributes at the first question and reuses them for the rest of the element. It
// refers to the reader's current token, so it must not outlive the `startElement` call it is made
// for.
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
    if (!m_failed)
        addUtf8(m_transcoder.add(bytes));
}

void XmltvParser::addUtf8(QByteArrayView bytes)
{
    if (m_failed)
        return;
    QString text = m_decoder.decode(bytes);
    if (text.isEmpty())
        return;
    // QXmlStreamReader finds the "]]>" that content may not hold only when the three
    // come in one piece: given "x]" and then "]>y", it reads "x]]>y" as text. So the
    // last two brackets of a piece wait for the text after them; the rest of a longer
    // run of brackets goes on, and what is held stays this small.
    text.prepend(std::exchange(m_brackets, {}));
    // For "a]]]" `keep` goes from 4 to 2: "a]" is read now and "]]" waits. If the next piece
    // starts with ">", the reader then sees "]]>" whole.
    qsizetype keep = text.size();
    while (keep > 0 && text.size() - keep < 2 && text[keep - 1] == u']')
        --keep;
    m_brackets = text.sliced(keep);
    text.truncate(keep);
    read(text);
}

// The order matters: the transcoder's remainder goes through `addUtf8`, which may hold brackets
// back again, and only then are those brackets and the decoder's remainder read. The programmes
// are moved out, so this is called once.
QList<EpgProgram> XmltvParser::finish()
{
    if (!m_failed)
        addUtf8(m_transcoder.finish());
    if (!m_failed)
        read(std::exchange(m_brackets, {}) + m_decoder.finish());
    // Incremental reading ends waiting for more; the document is whole when its root
    // element was closed, nothing malformed came before or after it, and nothing was
    // left begun after it.
    if (m_failed || !m_collector.rootClosed() || !m_complete)
        throw FormatError(QStringLiteral("O arquivo XMLTV está inválido."));
    return m_collector.takePrograms();
}

void XmltvParser::StartTagGuard::feed(QStringView text)
{
    for (QChar c : text)
        step(c.unicode());
}

// Follows just enough XML syntax to know when a start tag is open, and counts the equals signs
// outside quotes there. A tag with b="x=y" and c='1' counts 2; the 65th sign refuses the guide.
// Signs in text, comments, CDATA sections and declarations do not count.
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
            // The character is stepped again because it already belongs to the tag: in "<>" it is
            // the one that closes it.
            step(c);
        }
        return;
    case State::bang:
        if (c == u'-') {
            m_state = State::bangDash;
        } else if (c == u'[') {
            m_state = State::cdataOpen;
            // The bracket just read is the first of the seven characters of the CDATA opening.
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
        // Two or more dashes right before the ">" end the comment, so "--->" does too. The state
        // it returns to depends on whether the comment stood in a declaration's subset.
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
        // Only the kind of quote that opened a value closes it; until then ">" and "=" are plain
        // text.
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
            // In a DOCTYPE with a bracketed subset, "[" raises the depth to 1, so the ">" of an
            // inner declaration does not end the outer one; after "]" the next ">" does. A stray
            // "]" makes the depth negative, which is why the test below accepts anything up to 0.
            --m_subsetDepth;
        } else if (c == u'>' && m_subsetDepth <= 0) {
            m_state = State::text;
        } else if (c == u'<' && m_subsetDepth > 0) {
            m_state = State::subsetOpen;
        }
        return;
    // Comments and instructions in the subset have states of their own, because an apostrophe in
    // one would otherwise open a quote and hide what follows.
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

void XmltvParser::read(const QString& text)
{
    if (!text.isEmpty()) {
        // The guard goes first, so an element with too many attributes is refused before the
        // reader holds its text.
        m_guard.feed(text);
        m_reader.addData(text);
        // New text withdraws an earlier verdict that the document was whole; the reader has to
        // report its end again.
        m_complete = false;
    }
    drain();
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
            // A premature end only means that the reader has used up its text and waits for the
            // next piece. Any other error is final.
            if (m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                m_failed = true;
                return;
            }
            // Text that comes after the reader reported the document's end gets a
            // premature end first and is read only when asked again; stopping there,
            // text that only the last read hands over (the replacement for a broken
            // character at the very end, say) would pass after the root.
            if (!std::exchange(m_ended, false))
                return;
            break;
        case QXmlStreamReader::StartElement:
            m_collector.startElement(tagOf(m_reader.name()), ReaderAttributes(m_reader));
            break;
        case QXmlStreamReader::EndElement: m_collector.endElement(); break;
        case QXmlStreamReader::Characters:
            // Text outside a captured field is passed over without being copied.
            if (m_collector.capturing())
                m_collector.characters(m_reader.text());
            break;
        case QXmlStreamReader::EndDocument:
            m_ended = true;
            m_complete = true;
            return;
        default: break;
        }
    }
}

} // namespace orvik

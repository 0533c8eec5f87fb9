#pragma once

#include "core/base/instant.h"
#include "core/base/utf8_chunk_decoder.h"
#include "data/models/epg_program.h"
#include "services/guide/xmltv_collector.h"
#include "services/guide/xmltv_transcoder.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

#include <optional>

namespace orvik {

// Reads an XMLTV guide with QXmlStreamReader as a stream of unpacked bytes, keeping
// the programmes of the next two days (from two hours ago) for the channels asked for.
// No document tree is built: guides reach 150 MiB unpacked. The guide worker asks
// the faster XmltvScanner first and comes here for whatever that one leaves to it.
// Runs on a worker thread; holds no shared state.
class XmltvParser {
public:
    static constexpr qint64 windowBeforeSeconds = XmltvCollector::windowBeforeSeconds;
    static constexpr qint64 windowAfterSeconds = XmltvCollector::windowAfterSeconds;
    static constexpr qsizetype defaultMaxPrograms = 200000;

    // `channelIdentifiers` lower-cased and trimmed by the caller's rule here again;
    // empty means every channel.
    XmltvParser(QString sourceId, const QList<QString>& channelIdentifiers, Instant now,
                qsizetype maxPrograms = defaultMaxPrograms);

    // Bytes are decoded as UTF-8, malformed sequences replaced, unless the document
    // declares another encoding it is read by (XmltvTranscoder); a character may be
    // split across calls.
    void addBytes(QByteArrayView bytes);
    // Throws FormatError("O arquivo XMLTV está inválido.") for a malformed document;
    // the cap on kept programmes never stops the well-formedness check.
    QList<EpgProgram> finish();

    // "20240101200000 +0300" and its kin; none when it does not match.
    static std::optional<Instant> parseDate(QStringView text) { return XmltvCollector::parseDate(text); }

    // Counts the attributes of each start tag in the text before QXmlStreamReader
    // reads it (the reader's own duplicate check is quadratic) and refuses a tag with
    // more than XmltvCollector::maxAttributes. Comments, CDATA sections, processing
    // instructions and the DOCTYPE with its internal subset are walked over, so only
    // real start tags count.
    class StartTagGuard {
    public:
        void feed(QStringView text);

    private:
        enum class State {
            text, open, bang, bangDash, comment, cdataOpen, cdata, instruction, endTag, startTag,
            declaration, subsetOpen, subsetBang, subsetBangDash, subsetComment, subsetInstruction,
        };
        void step(char16_t c);

        State m_state = State::text;
        char16_t m_quote = 0;  // the open quote of an attribute value or a declaration
        int m_run = 0;         // dashes, brackets or question marks just met; CDATA letters matched
        int m_subsetDepth = 0; // '[' open in the DOCTYPE
        qsizetype m_attributes = 0;
    };

private:
    void addUtf8(QByteArrayView bytes);
    void read(const QString& text);
    void drain();
    XmltvTag tagOf(QStringView name) const;

    XmltvCollector m_collector;
    XmltvTranscoder m_transcoder;
    Utf8ChunkDecoder m_decoder;
    StartTagGuard m_guard;
    QXmlStreamReader m_reader;
    // At most two ']' from the end of the last piece, which the reader gets only
    // with the text after them.
    QString m_brackets;
    bool m_ended = false; // the reader reported the document's end at the end of a piece
    // The reader reported the document's end and no text came after that report: text
    // after it that never forms a construct ("<", "<!-- x") ends in a premature end
    // only, which is the same answer as "more to come".
    bool m_complete = false;
    bool m_failed = false;
};

} // namespace orvik

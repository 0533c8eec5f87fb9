#pragma once

#include "core/base/instant.h"
#include "data/models/epg_program.h"
#include "services/guide/xmltv_collector.h"
#include "services/guide/xmltv_transcoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace orvik {

// A fast reader of the XML that guides are written in, straight from the UTF-8
// bytes (those of a guide in another encoding made so by XmltvTranscoder): elements,
// attributes in either quote, the predefined entities and character
// references, CDATA, comments, processing instructions and a DOCTYPE naming an
// external DTD. It accepts a document only when it is sure QXmlStreamReader would
// accept it and report the same content; anything else (a malformed document, an
// internal DTD subset, entities it cannot resolve, namespaces, names outside ASCII, a
// single construct over 1 MiB) it leaves to XmltvParser, which reads the guide again
// and gives the verdict. On Qt 6.4, QXmlStreamReader's tokenizing alone takes twice
// as long as this whole read of a typical guide.
class XmltvScanner {
public:
    static constexpr qsizetype maxPendingBytes = 1 << 20;

    XmltvScanner(QString sourceId, const QList<QString>& channelIdentifiers, Instant now, qsizetype maxPrograms);

    // False once the document holds something left to XmltvParser; more bytes are
    // then ignored. A guide that no reader may read on (XmltvCollector::refuse)
    // throws its verdict at once.
    bool addBytes(QByteArrayView bytes);
    // The kept programmes when the whole document was read here and is well formed;
    // none when it must be read by XmltvParser.
    std::optional<QList<EpgProgram>> finish();

    struct Span {
        qsizetype begin = 0;
        qsizetype size = 0;
    };
    struct Attribute {
        Span name;
        Span value;
        bool plain = true; // no reference or white space to replace
    };

private:
    enum class Step { done, needMore, unsure };

    bool addUtf8(QByteArrayView bytes);

    // An ASCII name from `p` (left after it); more is needed when the bytes end in it.
    static Step readName(const char* data, qsizetype size, qsizetype& p);
    qsizetype scan(const char* data, qsizetype size, bool final);
    Step construct(const char* data, qsizetype size, qsizetype& at);
    Step startTag(const char* data, qsizetype size, qsizetype& at);
    Step endTag(const char* data, qsizetype size, qsizetype& at);
    Step markup(const char* data, qsizetype size, qsizetype& at);
    Step instruction(const char* data, qsizetype size, qsizetype& at);
    Step declaration(const char* data, qsizetype size, qsizetype& at);
    Step doctype(const char* data, qsizetype size, qsizetype& at);
    bool text(const char* begin, const char* end);
    // Checks character data and keeps it when captured; `cdata`: inside a CDATA section.
    bool characters(const char* begin, const char* end, bool cdata);
    void flushText();

    XmltvCollector m_collector;
    XmltvTranscoder m_transcoder;
    QByteArray m_pending; // the unfinished construct carried to the next bytes
    bool m_unsure = false;
    bool m_begun = false;   // the byte-order mark and the declaration's place are behind
    bool m_rootSeen = false;
    bool m_doctypeSeen = false;
    std::vector<std::string> m_open; // names of the open elements
    std::vector<Attribute> m_attributes;
    std::string m_text; // captured text not handed over yet, as UTF-8
};

} // namespace orvik

#pragma once

#include "core/base/instant.h"
#include "data/models/epg_program.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <memory>
#include <vector>
#include <optional>

namespace orvik {

// Reads an XMLTV guide as a stream of unpacked bytes, keeping the programmes of the
// next two days (from two hours ago) for the channels asked for. No document tree is
// built: guides reach 150 MiB unpacked. Runs on a worker thread; holds no shared state.
class XmltvParser {
public:
    static constexpr qint64 windowBeforeSeconds = 7200;
    static constexpr qint64 windowAfterSeconds = 172800;
    static constexpr qsizetype defaultMaxPrograms = 200000;

    // `channelIdentifiers` lower-cased and trimmed by the caller's rule here again;
    // empty means every channel.
    XmltvParser(QString sourceId, const QList<QString>& channelIdentifiers, Instant now,
                qsizetype maxPrograms = defaultMaxPrograms);
    ~XmltvParser();

    // Bytes are decoded as UTF-8 whatever the document declares, malformed sequences
    // replaced; a character may be split across calls.
    void addBytes(QByteArrayView bytes);
    // Throws FormatError("O arquivo XMLTV está inválido.") for a malformed document;
    // the cap on kept programmes never stops the well-formedness check.
    QList<EpgProgram> finish();

    // "20240101200000 +0300" and its kin; none when it does not match.
    static std::optional<Instant> parseDate(QStringView text);

private:
    struct Programme;
    void drain();
    void startElement();
    void endElement();
    void keep(const Programme& programme);

    QString m_sourceId;
    QSet<QString> m_filter;
    Instant m_windowStart;
    Instant m_windowEnd;
    qsizetype m_maxPrograms;

    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QXmlStreamReader m_reader;
    bool m_failed = false;
    bool m_rootClosed = false;
    int m_depth = 0;
    std::vector<Programme> m_open; // programmes being read, innermost last
    QList<EpgProgram> m_kept;
};

} // namespace orvik

#pragma once

#include "core/base/instant.h"
#include "data/models/epg_program.h"
#include "services/guide/xmltv_collector.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>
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

    // Bytes are decoded as UTF-8 whatever the document declares, malformed sequences
    // replaced; a character may be split across calls.
    void addBytes(QByteArrayView bytes);
    // Throws FormatError("O arquivo XMLTV está inválido.") for a malformed document;
    // the cap on kept programmes never stops the well-formedness check.
    QList<EpgProgram> finish();

    // "20240101200000 +0300" and its kin; none when it does not match.
    static std::optional<Instant> parseDate(QStringView text) { return XmltvCollector::parseDate(text); }

private:
    void drain();
    XmltvTag tagOf(QStringView name) const;

    XmltvCollector m_collector;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QXmlStreamReader m_reader;
    bool m_failed = false;
};

} // namespace orvik

// The fast guide scanner against QXmlStreamReader (XmltvParser): whenever the scanner
// accepts a document, in any split into pieces, the reader accepts it too and keeps
// the same programmes; a guide the scanner refuses outright the reader refuses; and
// the guide worker's answer is always the reader's, for any document it does not
// take for gzip.
#include "fuzz_support.h"

#include "core/base/errors.h"
#include "services/guide/epg_service.h"
#include "services/guide/xmltv_parser.h"
#include "services/guide/xmltv_scanner.h"
#include "support/programme_lines.h"

using namespace orvik;
using orvik::fuzz::show;

namespace {

// None: malformed.
using Outcome = std::optional<QList<EpgProgram>>;
const QString invalid = QStringLiteral("O arquivo XMLTV está inválido.");

std::string describe(const Outcome& outcome)
{
    return outcome ? show(orvik::testing::programmeLines(*outcome)) : std::string("malformed");
}

template <typename Read> Outcome verdict(Read&& read)
{
    try {
        return read();
    } catch (const FormatError& error) {
        FUZZ_CHECK(error.message() == invalid, show(error.message()));
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Instant noon = *Instant::parseIso(u"2024-01-01T12:00:00Z");
    fuzz::InputReader input(data, size);
    // Pieces of 1 to 64 bytes, or the whole document at once.
    const quint8 split = input.byte();
    const QByteArray xml = input.rest().toByteArray();
    const qsizetype piece = split >= 64 ? xml.size() + 1 : qsizetype(split) + 1;
    const qsizetype maxPrograms = 200000;

    const Outcome reader = verdict([&]() -> Outcome {
        XmltvParser parser("s1", {}, noon, maxPrograms);
        for (qsizetype at = 0; at < xml.size(); at += piece)
            parser.addBytes(QByteArrayView(xml).sliced(at, std::min(piece, xml.size() - at)));
        return parser.finish();
    });

    bool refusedOutright = false;
    std::optional<Outcome> scanner;
    try {
        XmltvScanner scanning("s1", {}, noon, maxPrograms);
        for (qsizetype at = 0; at < xml.size(); at += piece)
            if (!scanning.addBytes(QByteArrayView(xml).sliced(at, std::min(piece, xml.size() - at))))
                break;
        if (Outcome kept = scanning.finish())
            scanner = std::move(kept);
    } catch (const FormatError& error) {
        FUZZ_CHECK(error.message() == invalid, show(error.message()));
        refusedOutright = true;
    }
    if (refusedOutright)
        FUZZ_CHECK(!reader.has_value(), "the scanner refuses what the reader reads as " + describe(reader));
    if (scanner) {
        FUZZ_CHECK(reader.has_value(), "accepted by the scanner only, in pieces of " + std::to_string(piece));
        FUZZ_CHECK(*scanner == reader, "in pieces of " + std::to_string(piece) + " the scanner keeps\n"
                                           + describe(*scanner) + "\nand the reader\n" + describe(reader));
    }

    // The worker unpacks a body that opens with gzip's magic number, so it reads
    // another document than the reader did, and refuses it in the sentences of
    // compressed guides.
    if (EpgService::isGzip(xml)) {
        try {
            EpgService::parseBody(xml, "s1", {}, noon, EpgLimits{});
        } catch (const FormatError&) {
        }
        return 0;
    }
    const Outcome worker = verdict([&]() -> Outcome {
        return EpgService::parseBody(xml, "s1", {}, noon, EpgLimits{});
    });
    FUZZ_CHECK(worker == reader, "the worker keeps\n" + describe(worker) + "\nand the reader\n" + describe(reader));
    return 0;
}

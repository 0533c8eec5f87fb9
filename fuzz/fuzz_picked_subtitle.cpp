// A subtitle file picked on the device, read off the UI thread and stored as an
// item's attachment: the read gives the file's bytes, and the store either refuses
// them with the sentence that says why or keeps exactly the text they decode to, in
// a file of its own folder.
#include "fuzz_support.h"

#include "core/base/errors.h"
#include "services/subtitles/external_subtitle_service.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace orvik;
using orvik::fuzz::show;

namespace {

// The names a picker hands over: either format in any letter case, a file that is no
// subtitle, and a name that is only its extension.
const char* const kNames[] = {"legenda.srt", "Filme (2024).VTT", "legenda.txt", ".srt"};

struct Outcome {
    std::optional<ExternalSubtitleAttachment> attachment;
    QString refusal;
};

Outcome stored(ExternalSubtitleService& service, QByteArray bytes, const QString& fileName)
{
    ChannelItem item;
    item.sourceId = QStringLiteral("manual:1");
    item.stableKey = QStringLiteral("filme-1");
    Outcome outcome;
    try {
        outcome.attachment = orvik::testing::runTask(
            service.saveBytes(std::move(bytes), fileName, item, ExternalSubtitleOrigin::device));
    } catch (const FormatError& error) {
        outcome.refusal = error.message();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid(), "no temporary folder");
    const QString root = folder.filePath(QStringLiteral("external_subtitles"));
    ExternalSubtitleService service({}, [root] { return root; });

    fuzz::InputReader input(data, size);
    const QString fileName = QString::fromUtf8(kNames[input.byte() % std::size(kNames)]);
    const QByteArray bytes = input.rest().toByteArray();
    const QString path = folder.filePath(fileName);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
                   "the picked file could not be written");
    }

    const std::optional<QByteArray> read = orvik::testing::runTask(ExternalSubtitleService::readPickedFile(path));
    FUZZ_CHECK(read && *read == bytes, "the read lost bytes of " + show(bytes));
    QFile::remove(path);

    const Outcome outcome = stored(service, *read, QFileInfo(path).fileName());
    const std::optional<ExternalSubtitleFormat> format = externalSubtitleFormatFromLocalName(fileName);
    const QString text = ExternalSubtitleService::decode(bytes);
    QString refusal;
    if (bytes.isEmpty())
        refusal = QStringLiteral("O arquivo de legenda está vazio.");
    else if (!format)
        refusal = QStringLiteral("Escolha uma legenda SRT ou WebVTT.");
    else if (!ExternalSubtitleService::looksValid(text, *format))
        refusal = QStringLiteral("O arquivo não contém uma legenda SRT/WebVTT válida.");
    FUZZ_CHECK(outcome.refusal == refusal, "refused with " + show(outcome.refusal) + " for " + show(bytes));
    if (!refusal.isEmpty())
        return 0;

    FUZZ_CHECK(outcome.attachment.has_value(), "nothing stored for " + show(bytes));
    const ExternalSubtitleAttachment& attachment = *outcome.attachment;
    FUZZ_CHECK(attachment.format == *format && attachment.origin == ExternalSubtitleOrigin::device
                   && attachment.enabled && attachment.offsetMilliseconds == 0,
               "the attachment's record for " + show(bytes));
    FUZZ_CHECK(service.holdsFile(attachment.filePath), "stored outside its folder: " + show(attachment.filePath));
    QFile kept(attachment.filePath);
    FUZZ_CHECK(kept.open(QIODevice::ReadOnly), "the stored file cannot be read");
    FUZZ_CHECK(kept.readAll() == text.toUtf8(), "the stored text differs from " + show(text));
    kept.close();
    QFile::remove(attachment.filePath);
    return 0;
}

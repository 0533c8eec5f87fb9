// Subtitle files as bytes: strict UTF-8, else Latin-1, and only one byte-order mark
// goes; every other character of the file stays.
#include "fuzz_support.h"

#include "services/subtitles/external_subtitle_service.h"

#include <QStringDecoder>

using namespace orvik;
using orvik::fuzz::show;

namespace {

// Drops every U+FEFF, so the first check compares all other characters and the marks are counted
// apart.
QString withoutMarks(QString text)
{
    text.remove(QChar(0xFEFF));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString decoded = ExternalSubtitleService::decode(bytes);

    // ConvertInitialBom keeps a leading mark as a character, and Stateless makes a sequence cut
    // off at the end an error instead of held-back input.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString everything = strict.decode(bytes);
    if (strict.hasError())
        everything = QString::fromLatin1(bytes);
    FUZZ_CHECK(withoutMarks(decoded) == withoutMarks(everything), "characters lost from " + show(bytes));
    // With two marks in the file, at least one must remain; with none, the bound is -1 and always
    // holds.
    FUZZ_CHECK(decoded.count(QChar(0xFEFF)) >= everything.count(QChar(0xFEFF)) - 1,
               "more than one byte-order mark removed from " + show(bytes));

    // The answer is ignored: the call only has to survive any text in either format.
    for (const ExternalSubtitleFormat format : {ExternalSubtitleFormat::subRip, ExternalSubtitleFormat::webVtt})
        ExternalSubtitleService::looksValid(decoded, format);
    return 0;
}

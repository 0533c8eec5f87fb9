#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

// Text rules shared by the whole catalog: trimming removes every Unicode white-space
// character and the byte-order mark (QString::trimmed keeps U+FEFF), lower-casing is
// full Unicode, and accent folding maps the Portuguese accented vowels and ç.
namespace orvik::text {

inline bool isWhiteSpace(char32_t c)
{
    // Printable ASCII comes first: it is nearly all the text.
    if (c > 0x20 && c < 0x85)
        return false;
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}
// The text without its leading and trailing white space, as a view of it.
QStringView trimmedView(QStringView text);
QString trim(QStringView text);
QString lower(QStringView text);
// lower() of UTF-8 text, written to `out` as UTF-8: SQL sees the catalog's texts as
// UTF-8, and a search folds its columns exactly as it folds the typed text.
void lowerUtf8(std::string_view utf8, std::string& out);
// The text as UTF-8 in `out`, exactly as QString::toUtf8 writes it (a lone
// surrogate becomes '?'), reusing the memory `out` already holds: the database
// binds each row's texts this way, without an allocation per text.
void toUtf8Into(QStringView text, QByteArray& out);
// The same, added to the end of what `out` holds.
void appendUtf8(QStringView text, QByteArray& out);
// Folds á à â ã ä, é è ê ë, í ì î ï, ó ò ô õ ö, ú ù û ü and ç (lower case only;
// callers lower-case first).
QString foldAccents(QStringView text);
// Lower-case, fold accents, turn every run of characters outside a-z 0-9 (and the
// extra characters given) into one space, trim.
QString foldToWords(QStringView text, QStringView alsoKeep = {});
// The words of a name as the catalog searches and orders them: every letter and digit
// of every script is kept, case-folded and without its marks, so Latin letters fold to
// their base letters as the Portuguese accents do ("Łódź" is "lodz", "España" is
// "espana", "Ελλάδα" is "ελλαδα", "Россия 1" is "россия 1", "Straße" is "strasse");
// every run of other characters is one space. Portuguese names keep the keys
// foldToWords gives them. So a name in any script has the words it is found and
// ordered by; symbols alone ("★★★") have none.
QString foldToKeyWords(QStringView text);
// Replaces every run of white space by one space.
QString collapseWhiteSpace(QStringView text);
bool isBlank(QStringView text);
// Windows-1252 text, the encoding of texts saved on Windows in Western languages:
// Latin-1, but for the typographic marks that take 0x80 to 0x9F (the five bytes it
// leaves unassigned stand for the control characters of their own value).
QString fromWindows1252(QByteArrayView bytes);
// The characters of bytes 0x80 to 0xFF in Windows-1252, in byte order.
const char16_t* windows1252High();
// Bytes read as UTF-8 wherever they form a valid sequence, and every other byte as
// the single-byte character `high` gives it (128 characters for 0x80 to 0xFF;
// Windows-1252 by default): one stray byte in UTF-8 text costs only itself.
QString fromUtf8OrSingleByte(QByteArrayView bytes, const char16_t* high = windows1252High());
// Whether bytes are UTF-8 but for a stray byte here and there: at most one byte past
// ASCII stands outside a valid UTF-8 sequence for every eight inside one. Text in a
// single-byte encoding forms such sequences only by chance, and text in a double-byte
// one (EUC-JP, Shift_JIS, GB2312, EUC-KR, Big5) leaves about half of its bytes outside
// them, while UTF-8 with a stray byte or two keeps nearly all of its own.
bool isMostlyUtf8(QByteArrayView bytes);
// How much of the bytes ends outside an unfinished UTF-8 sequence: all of them, or up
// to the lead byte of a sequence the bytes end inside (at most the last three bytes).
qsizetype utf8FinishedLength(QByteArrayView bytes);
// A count with the words that go with it: Portuguese takes the singular for exactly
// one ("1 item importado", "0 itens importados", "2 itens importados").
QString countText(qint64 count, QStringView one, QStringView other);

} // namespace orvik::text

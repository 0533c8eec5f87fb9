#pragma once

#include <QString>
#include <QStringView>

// Text rules shared by the whole catalog: trimming removes every Unicode white-space
// character and the byte-order mark (QString::trimmed keeps U+FEFF), lower-casing is
// full Unicode, and accent folding maps the Portuguese accented vowels and ç.
namespace orvik::text {

bool isWhiteSpace(char32_t c);
QString trim(QStringView text);
QString lower(QStringView text);
// Folds á à â ã ä, é è ê ë, í ì î ï, ó ò ô õ ö, ú ù û ü and ç (lower case only;
// callers lower-case first).
QString foldAccents(QStringView text);
// Lower-case, fold accents, turn every run of characters outside a-z 0-9 (and the
// extra characters given) into one space, trim.
QString foldToWords(QStringView text, QStringView alsoKeep = {});
// Replaces every run of white space by one space.
QString collapseWhiteSpace(QStringView text);
bool isBlank(QStringView text);

} // namespace orvik::text

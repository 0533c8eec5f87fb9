#include "text_fit.h"

#include "core/base/text.h"
#include "data/models/catalog_text.h"

#include <QFontMetricsF>
#include <QStringList>

namespace orvik::ui {

QString TextFit::wordLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    const QString words = text::collapseWhiteSpace(text::trim(text));
    if (words.isEmpty() || width <= 0 || maxLines < 1)
        return cappedText(words).toString();
    const QFontMetricsF metrics(font);
    // Half a pixel of slack: the scene draws at the same advances, rounded.
    const qreal room = width + 0.5;
    auto fits = [&](QStringView line) { return metrics.horizontalAdvance(line.toString()) <= room; };
    // No line shows more characters than this (that would take characters narrower
    // than half a pixel), so no more is measured: a name of any length costs what
    // the lines show.
    const qsizetype most = qsizetype(2 * width) + 8;
    auto shown = [&](QStringView line) {
        const QStringView measured = cappedText(line, most);
        return fits(measured) && measured.size() == line.size() ? line.toString()
                                                                : metrics.elidedText(measured.toString(), Qt::ElideRight, width);
    };
    const QStringView all(words);
    QStringList lines;
    qsizetype next = 0; // the start of the next word; words are separated by one space
    auto wordAt = [&](qsizetype at) {
        const qsizetype space = all.indexOf(u' ', at);
        return all.sliced(at, (space < 0 ? all.size() : space) - at);
    };
    while (next < all.size()) {
        if (lines.size() == maxLines - 1) {
            lines.append(shown(all.sliced(next)));
            break;
        }
        const QStringView first = wordAt(next);
        qsizetype end = next + first.size();
        if (first.size() > most || !fits(first)) {
            lines.append(shown(first));
        } else {
            while (end < all.size()) {
                const QStringView word = wordAt(end + 1);
                if (end + 1 + word.size() - next > most || !fits(all.sliced(next, end + 1 + word.size() - next)))
                    break;
                end += 1 + word.size();
            }
            lines.append(all.sliced(next, end - next).toString());
        }
        next = end + 1;
    }
    return lines.join(u'\n');
}

bool TextFit::wasCut(const QString& text, const QString& lines)
{
    QString joined = lines;
    joined.replace(u'\n', u' ');
    return joined != text::collapseWhiteSpace(text::trim(text));
}

} // namespace orvik::ui

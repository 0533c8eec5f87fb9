#include "text_fit.h"

#include "core/base/text.h"

#include <QFontMetricsF>
#include <QStringList>

namespace orvik::ui {

QString TextFit::wordLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    const QStringList words = text::collapseWhiteSpace(text::trim(text)).split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || width <= 0 || maxLines < 1)
        return text::trim(text);
    const QFontMetricsF metrics(font);
    // Half a pixel of slack: the scene draws at the same advances, rounded.
    const qreal room = width + 0.5;
    auto fits = [&](const QString& line) { return metrics.horizontalAdvance(line) <= room; };
    QStringList lines;
    qsizetype next = 0;
    while (next < words.size()) {
        if (lines.size() == maxLines - 1) {
            const QString rest = QStringList(words.mid(next)).join(u' ');
            lines.append(fits(rest) ? rest : metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        QString line = words[next++];
        if (!fits(line)) {
            lines.append(metrics.elidedText(line, Qt::ElideRight, width));
            continue;
        }
        while (next < words.size() && fits(line + u' ' + words[next]))
            line += u' ' + words[next++];
        lines.append(line);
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

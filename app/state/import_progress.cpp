/*
 * Turns the raw counts of an import report into a bar position and a Portuguese status line, using
 * nothing but the report's own fields.
 */
#include "state/import_progress.h"
#include "core/base/text.h"

#include <algorithm>

namespace orvik {

namespace {

// One MB is 1048576 bytes here, so 1572864 gives “1.5 MB”.
QString megabytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

std::optional<double> PlaylistImportProgress::fraction() const
{
    // A size of zero or less counts as unknown, which also avoids dividing by zero.
    if (!totalBytes || *totalBytes <= 0)
        return std::nullopt;
    // More bytes than announced, say 120 of 100, still give 1.0.
    return std::clamp(static_cast<double>(bytesRead) / static_cast<double>(*totalBytes), 0.0, 1.0);
}

QString PlaylistImportProgress::message() const
{
    switch (stage) {
    case PlaylistImportStage::finalizing:
        return QStringLiteral("Finalizando ") + name + u'…';
    case PlaylistImportStage::processing:
        return QStringLiteral("Analisando e salvando ") + name + QStringLiteral("… ")
            + text::countText(itemsParsed, u"item", u"itens");
    case PlaylistImportStage::downloading:
        break;
    }
    QString text = QStringLiteral("Baixando ") + name + QStringLiteral("… ") + megabytes(bytesRead);
    if (totalBytes && *totalBytes > 0)
        text += QStringLiteral(" de ") + megabytes(*totalBytes);
    return text;
}

} // namespace orvik

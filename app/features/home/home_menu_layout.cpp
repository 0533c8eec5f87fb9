/*
 * Computes the home menu's tile sizes from the space it is given, and the count line under a tile.
 * The functions keep no state, and rowWidth calls tileWidth, so a row and its tiles agree.
 */
#include "home_menu_layout.h"
#include "core/base/text.h"

#include <QtGlobal>

namespace orvik::home {

qreal HomeMenuLayout::tileHeight(qreal areaHeight)
{
    return qBound<qreal>(150, areaHeight - 92, 210);
}

qreal HomeMenuLayout::tileWidth(qreal boxWidth, int count)
{
    if (count <= 0)
        return 0;
    const qreal base = count < 6 ? 190 : 170;
    // Six tiles in 1080 could take (1080 - 50) / 6, about 171, so the cap of 170 decides.
    return qMin(base, qMax<qreal>(126, (boxWidth - (count - 1) * kGap) / count));
}

qreal HomeMenuLayout::rowWidth(qreal boxWidth, int count)
{
    // Tiles stop shrinking at 126, so a row can outgrow its box: 6 tiles in 600 need 6 * 126 + 50
    // = 806.
    return qMax(boxWidth, count * tileWidth(boxWidth, count) + qMax(0, count - 1) * kGap);
}

QString HomeMenuLayout::playlistsSubtitle(int sourceCount)
{
    if (sourceCount <= 0)
        return QStringLiteral("Nenhuma lista carregada");
    return text::countText(sourceCount, u"lista disponível", u"listas disponíveis");
}

QString HomeMenuLayout::downloadsSubtitle(int completedCount)
{
    if (completedCount <= 0)
        return QStringLiteral("Conteúdo para assistir offline");
    return text::countText(completedCount, u"item disponível", u"itens disponíveis");
}

} // namespace orvik::home

/*
 * Turns the library's state into what its views show: column counts, section ranges, view keys and
 * Portuguese text lines. The functions keep nothing between calls, so the same input gives the
 * same result. The sections are worked out in two steps: the controller's figures are first copied
 * into SectionInputs, and the division then runs on those plain values alone.
 */
#include "library_rules.h"

#include "core/base/text.h"
#include "state/app_controller.h"

#include <cmath>

namespace orvik::library {

int gridColumnCount(qreal width, qreal spacing, qreal maxExtent, qreal minExtent)
{
    const qreal effective = width > 0 ? width : maxExtent;
    // With spacing 13 and a maximum of 420, a width of 1000 gives 1000 / 433 = 2.3, so 3 columns.
    // A minimum of 396 then allows (1000 + 13) / (396 + 13) = 2.5, so 2.
    int count = qBound(1, int(std::ceil(effective / (maxExtent + spacing))), 100);
    if (minExtent > 0) {
        // Columns have one gap fewer than their number; adding one spacing to the width makes up
        // for it, so a plain division counts the columns that fit.
        const int fitting = int(std::floor((effective + spacing) / (minExtent + spacing)));
        count = qBound(1, qMin(count, fitting), 100);
    }
    return count;
}

qreal cardMinWidth(qreal titleCharacterWidth)
{
    // An unknown character width gives 0, which switches the minimum off in gridColumnCount. A
    // width of 8 gives 196 + 20 * 8 = 356.
    return titleCharacterWidth > 0 ? kCardChromeWidth + kCardTitleCharacters * titleCharacterWidth : 0;
}

QString kindWord(ContentKind kind)
{
    return contentKindLabel(kind);
}

QString catalogSectionTitle(ContentKind kind, CatalogSortMode mode)
{
    QString title;
    switch (kind) {
    case ContentKind::live: title = QStringLiteral("CANAIS"); break;
    case ContentKind::movies: title = QStringLiteral("FILMES"); break;
    case ContentKind::series: title = QStringLiteral("SÉRIES"); break;
    }
    title += QStringLiteral(" · ");
    switch (mode) {
    case CatalogSortMode::alphabeticalAscending: return title + QStringLiteral("A–Z");
    case CatalogSortMode::alphabeticalDescending: return title + QStringLiteral("Z–A");
    case CatalogSortMode::playlistOrder: return title + QStringLiteral("ORDEM DA PLAYLIST");
    case CatalogSortMode::recentMoviesThenAlphabetical: return title + QStringLiteral("LANÇAMENTOS PRIMEIRO");
    case CatalogSortMode::newestFirst: return title + QStringLiteral("MAIS RECENTES");
    }
    return title;
}

SectionInputs sectionInputs(const AppController& controller)
{
    const AppSnapshot& state = controller.state();
    return {state.selectedKind,
            state.favoritesOnly,
            controller.activeCatalogSortMode(),
            int(state.items.size()),
            controller.recentMovieCount(),
            controller.catalogRecentMovieCount(),
            controller.catalogItemCount(),
            controller.hasMoreChannels()};
}

QList<CatalogSection> catalogSections(const AppController& controller)
{
    return catalogSections(sectionInputs(controller));
}

QList<CatalogSection> catalogSections(const SectionInputs& in)
{
    QList<CatalogSection> sections;
    if (!in.favoritesOnly && in.kind == ContentKind::movies && in.mode == CatalogSortMode::recentMoviesThenAlphabetical) {
        // The recent count is capped by the loaded items, so the first section cannot reach past
        // the list. With 60 loaded of 500 and 20 recent of 25, the sections are 0..19 of 25 and
        // 20..59 of 475.
        const int loadedRecent = int(qMin<qint64>(in.recentLoaded, in.loaded));
        if (loadedRecent > 0 || in.recentTotal > 0)
            sections.append({QStringLiteral("LANÇAMENTOS RECENTES"), 0, loadedRecent, in.recentTotal});
        const int restLoaded = in.loaded - loadedRecent;
        const qint64 restTotal = in.total - in.recentTotal;
        // While more pages remain, this header waits for its first loaded card; once there are
        // none, it appears for the total alone.
        if (restLoaded > 0 || (restTotal > 0 && !in.hasMore))
            sections.append({QStringLiteral("CATÁLOGO · A–Z"), loadedRecent, restLoaded, qMax<qint64>(0, restTotal)});
        return sections;
    }
    const QString title =
        in.favoritesOnly ? QStringLiteral("FAVORITOS · A–Z") : catalogSectionTitle(in.kind, in.mode);
    sections.append({title, 0, in.loaded, in.total});
    return sections;
}

QString catalogScope(const AppSnapshot& state)
{
    // Callers compare the result as a whole and do not take it apart. The two favourites fields
    // are both in it, because favourites of one kind and favourites of all kinds are different
    // views.
    const QString bar = QStringLiteral("|");
    return kindWord(state.selectedKind) + bar + (state.favoritesKind ? kindWord(*state.favoritesKind) : QString()) +
           bar + (state.favoritesOnly ? QStringLiteral("true") : QStringLiteral("false")) + bar +
           state.selectedGroup.value_or(QString()) + bar + state.selectedSourceId.value_or(QString()) + bar +
           state.search;
}

QString catalogStorageKey(const AppSnapshot& state, bool seriesFolders)
{
    // The folder view needs no kind word, since its prefix already sets it apart. Without filters
    // or a search its key is "series-folders-all-all-all-".
    const QString view = seriesFolders ? (state.favoritesOnly ? QStringLiteral("favorites") : QStringLiteral("all"))
                                       : (state.favoritesOnly ? QStringLiteral("favorites") : kindWord(state.selectedKind));
    return (seriesFolders ? QStringLiteral("series-folders-") : QStringLiteral("catalog-")) + view + u'-' +
           state.selectedSourceId.value_or(QStringLiteral("all")) + u'-' +
           state.selectedGroup.value_or(QStringLiteral("all")) + u'-' + state.search;
}

QString cardKindLine(const ChannelItem& item)
{
    switch (item.kind) {
    case ContentKind::live: return QStringLiteral("● AO VIVO");
    case ContentKind::movies:
        return item.year ? QStringLiteral("FILME · ") + QString::number(*item.year) : QStringLiteral("FILME");
    case ContentKind::series: return QStringLiteral("SÉRIE");
    }
    return {};
}

QString cardGroupLine(const ChannelItem& item)
{
    // Both numbers are needed: group "Drama" with season 2 and episode 5 gives "Drama · T2 E5",
    // while a missing one leaves the group name alone.
    if (item.season && item.episode)
        return item.groupName + QStringLiteral(" · T") + QString::number(*item.season) + QStringLiteral(" E") +
               QString::number(*item.episode);
    return item.groupName;
}

QString folderCountsLine(const SeriesCollection& folder)
{
    // Zero counts under this prefix stand for details that are loaded on demand, so they are not
    // shown as an empty series.
    if (folder.seriesKey && folder.seriesKey->startsWith(QLatin1String("xtream:")) && folder.seasonCount == 0 &&
        folder.episodeCount == 0)
        return QStringLiteral("Temporadas e episódios por demanda");
    return text::countText(folder.seasonCount, u"temporada", u"temporadas") + QStringLiteral(" · ")
        + text::countText(folder.episodeCount, u"episódio", u"episódios");
}

static QString kindTitle(ContentKind kind)
{
    switch (kind) {
    case ContentKind::live: return QStringLiteral("TV ao vivo");
    case ContentKind::movies: return QStringLiteral("Filmes");
    case ContentKind::series: return QStringLiteral("Séries");
    }
    return {};
}

QString sectionTitle(const AppSnapshot& state)
{
    // Favourites narrowed to one kind carry that kind's title; only the mixed view is called
    // "Favoritos".
    if (state.favoritesOnly && !state.favoritesKind)
        return QStringLiteral("Favoritos");
    return kindTitle(state.selectedKind);
}

QString sourceLine(const std::optional<QString>& selectedSourceName)
{
    return QStringLiteral("BIBLIOTECA · ") + selectedSourceName.value_or(QStringLiteral("TODAS AS PLAYLISTS"));
}

QString loadingLine(const AppSnapshot& state)
{
    // Unlike sectionTitle, this names favourites even when they are narrowed to one kind.
    const QString view = state.favoritesOnly ? QStringLiteral("Favoritos") : kindTitle(state.selectedKind);
    return QStringLiteral("Carregando ") + text::lower(view) + u'…';
}

QString railAllLabel(ContentKind kind)
{
    switch (kind) {
    case ContentKind::live: return QStringLiteral("Todos os canais");
    case ContentKind::movies: return QStringLiteral("Todos os filmes");
    case ContentKind::series: return QStringLiteral("Todas as séries");
    }
    return {};
}

QString railFavoritesLabel(std::optional<qint64> favoritesCount)
{
    // No value means that the count is not known, which differs from a known count of zero.
    if (!favoritesCount)
        return QStringLiteral("Favoritos");
    return QStringLiteral("Favoritos · ") + text::countText(*favoritesCount, u"canal", u"canais");
}

HeaderLayout headerLayout(qreal width)
{
    HeaderLayout layout;
    // A narrow header is also medium: 700 gives a search width of 150 and the short label, 1000
    // gives 190 and the short label, 1200 gives 230 and the long one.
    layout.narrow = width < 820;
    layout.medium = width < 1120;
    layout.searchWidth = layout.narrow ? 150 : layout.medium ? 190 : 230;
    layout.refreshLabel = layout.medium ? QStringLiteral("Atualizar") : QStringLiteral("Atualizar listas");
    return layout;
}

qreal railWidth(qreal libraryWidth)
{
    return libraryWidth < 950 ? 188 : 224;
}

qreal folderHeight(qreal windowHeight)
{
    return windowHeight < 520 ? 210 : 270;
}

} // namespace orvik::library

#pragma once

#include "data/models/catalog_sort.h"
#include "data/models/channel_item.h"
#include "data/models/series_collection.h"

#include <QList>
#include <QString>
#include <optional>

namespace orvik {

class AppController;
struct AppSnapshot;

namespace library {

// Grid metrics of the catalog and the series folders.
inline constexpr qreal kCatalogSpacing = 13;
inline constexpr qreal kCatalogMaxExtent = 420;
inline constexpr qreal kCardHeight = 122;
inline constexpr qreal kFolderSpacing = 14;
inline constexpr qreal kFolderMaxExtent = 190;
inline constexpr qreal kGridSideInsets = 56;

// The part of an item card that is not its text: stripe, picture, heart, margins.
inline constexpr qreal kCardChromeWidth = 196;
// A card's text column holds about this many average characters of its title, so
// names are not all cut to the same first words.
inline constexpr int kCardTitleCharacters = 20;

// How many columns a grid of `width` shows: width / (maxExtent + spacing) rounded
// up, within 1..100; a width of 0 or less counts as maxExtent. With a minimum
// extent, fewer columns when that many would be narrower than it (at least one).
int gridColumnCount(qreal width, qreal spacing, qreal maxExtent, qreal minExtent = 0);
// The narrowest item card for a title font whose average character is that wide.
qreal cardMinWidth(qreal titleCharacterWidth);

QString kindWord(ContentKind kind);
// "CANAIS · A–Z" and the like.
QString catalogSectionTitle(ContentKind kind, CatalogSortMode mode);

struct CatalogSection {
    QString title;
    int start = 0;
    int length = 0;
    qint64 total = 0;
    friend bool operator==(const CatalogSection&, const CatalogSection&) = default;
};
// What the sections are made of.
struct SectionInputs {
    ContentKind kind = ContentKind::live;
    bool favoritesOnly = false;
    CatalogSortMode mode = CatalogSortMode::alphabeticalAscending;
    int loaded = 0;
    qint64 recentLoaded = 0; // recentMovieCount
    qint64 recentTotal = 0;  // catalogRecentMovieCount
    qint64 total = 0;        // catalogItemCount
    bool hasMore = false;
};
SectionInputs sectionInputs(const AppController& controller);
// The titled sections of the loaded items (the recent movies first in their order).
QList<CatalogSection> catalogSections(const SectionInputs& in);
QList<CatalogSection> catalogSections(const AppController& controller);

// Names the current view; a page load whose view changed while it ran gives up its
// focus hand-over.
QString catalogScope(const AppSnapshot& state);
// The scroll position key of a view.
QString catalogStorageKey(const AppSnapshot& state, bool seriesFolders);

// Card lines.
QString cardKindLine(const ChannelItem& item);
QString cardGroupLine(const ChannelItem& item);
QString folderCountsLine(const SeriesCollection& folder);
QString sectionTitle(const AppSnapshot& state);
QString sourceLine(const std::optional<QString>& selectedSourceName);
QString loadingLine(const AppSnapshot& state);
QString railAllLabel(ContentKind kind);
QString railFavoritesLabel(std::optional<qint64> favoritesCount);

// The header's look by its own width.
struct HeaderLayout {
    bool narrow = false;
    bool medium = false;
    qreal searchWidth = 230;
    QString refreshLabel;
};
HeaderLayout headerLayout(qreal width);
// The rail's column: 188 below 950 logical pixels of library width, else 224.
qreal railWidth(qreal libraryWidth);
// Folder height: 210 when the window is below 520 high, else 270.
qreal folderHeight(qreal windowHeight);

} // namespace library
} // namespace orvik

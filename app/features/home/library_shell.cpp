/*
 * Runs the library screen: it flattens the state object's catalog into header, card and load-more
 * rows, describes single cards on request and carries out what their buttons ask.
 * handleControllerChange is the meeting point, rebuilding the rows from the current state before
 * it signals a change. Actions start coroutines on the controller, and those that go on working
 * with the shell after a wait first check that it still exists. Focus moves rely on the items
 * handed to attachFocus and often wait for the next frame, because a new row has no item on screen
 * before that.
 */
#include "library_shell.h"
#include "core/base/text.h"
#include "data/catalog_search.h"

#include "core/orvik_app.h"
#include "core/ui/app_notice.h"
#include "core/ui/dialog_flow.h"
#include "core/ui/focus_navigator.h"
#include "core/ui/ui_clock.h"
#include "features/home/library_rules.h"
#include "core/ui/shell_destinations.h"
#include "features/parental/parental_pin_dialog.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace orvik::home {
namespace {

using Row = ui::StableListModel::Row;
using Shell = LibraryShellModel;

// The row builders below fill all ten roles, with neutral values where a role does not apply. A
// role added here needs a value in headerRow and appendCardRows too.
const ui::StableListModel::RoleNames kRowRoles{{Shell::KeyRole, "key"},       {Shell::TypeRole, "type"},
                                               {Shell::TitleRole, "title"},   {Shell::CountTextRole, "countText"},
                                               {Shell::SourceRole, "source"}, {Shell::StartRole, "start"},
                                               {Shell::LengthRole, "length"}, {Shell::SlotsRole, "slots"},
                                               {Shell::LabelRole, "label"},   {Shell::BusyRole, "busy"}};

// Besides making headers, this supplies the neutral values that plainRow starts from.
Row headerRow(const QString& key, const QString& title, const QString& countText)
{
    return {{Shell::KeyRole, key},          {Shell::TypeRole, Shell::HeaderRow},
            {Shell::TitleRole, title},      {Shell::CountTextRole, countText},
            {Shell::SourceRole, QString()}, {Shell::StartRole, 0},
            {Shell::LengthRole, 0},         {Shell::SlotsRole, 0},
            {Shell::LabelRole, QString()},  {Shell::BusyRole, false}};
}

// Card rows of `length` cards from `start`, `columns` to a row.
void appendCardRows(QList<Row>& rows, const QString& source, int start, int length, int columns)
{
    const Shell::RowType type = source == QLatin1String("folders") ? Shell::FoldersRow : Shell::CardsRow;
    // Seven cards from index 20 in 3 columns become rows starting at 20, 23 and 26 with lengths 3,
    // 3 and 1. The column count must be at least 1 or the loop would not advance; gridColumnCount
    // keeps it within 1..100.
    for (int offset = 0; offset < length; offset += columns) {
        const int first = start + offset;
        // The key is built from the source and the first card's index, such as "items:20".
        // Sections of one list start at different indexes, so their keys do not collide, and a
        // page added at the end leaves the keys of earlier full rows as they were. Slots keeps the
        // full column count even for a short last row.
        rows.append({{Shell::KeyRole, source + u':' + QString::number(first)},
                     {Shell::TypeRole, type},
                     {Shell::TitleRole, QString()},
                     {Shell::CountTextRole, QString()},
                     {Shell::SourceRole, source},
                     {Shell::StartRole, first},
                     {Shell::LengthRole, qMin(columns, length - offset)},
                     {Shell::SlotsRole, columns},
                     {Shell::LabelRole, QString()},
                     {Shell::BusyRole, false}});
    }
}

Row plainRow(const QString& key, Shell::RowType type, const QString& label = {}, bool busy = false)
{
    Row row = headerRow(key, QString(), QString());
    row[Shell::TypeRole] = type;
    row[Shell::LabelRole] = label;
    row[Shell::BusyRole] = busy;
    return row;
}

// An unknown word gives no kind, and openCategory then does nothing instead of falling back to
// some section.
std::optional<ContentKind> kindFromWord(const QString& word)
{
    if (word == QLatin1String("live"))
        return ContentKind::live;
    if (word == QLatin1String("movies"))
        return ContentKind::movies;
    if (word == QLatin1String("series"))
        return ContentKind::series;
    return std::nullopt;
}

// The last stop for a failed action that has no place of its own on the screen: it is only logged.
void reportFailure(std::exception_ptr error)
{
    qWarning("%s", qPrintable(failureSentence(error, QStringLiteral("Uma operação da biblioteca falhou."))));
}

bool seriesModeOf(const AppSnapshot& state)
{
    return browsing::seriesMode(state);
}

} // namespace

// KeyRole is the role by which the row model tells rows apart, so each row built here needs a key
// of its own.
LibraryShellModel::LibraryShellModel(QObject* parent) : QObject(parent), m_rows(kRowRoles, KeyRole)
{
    connect(this, &LibraryShellModel::viewChanged, this, [this] {
        // The shell's route guards the pop: it refuses while the library shows or
        // while leaving needs a confirmation, and hands a refused back press here.
        if (m_route)
            disconnect(m_route, nullptr, this, nullptr);
        // The old route is dropped before the search, so a view that is taken away or has no
        // suitable ancestor leaves none behind. Disconnecting it above keeps a former route from
        // still sending back presses here.
        m_route = nullptr;
        for (QQuickItem* p = m_view ? m_view->parentItem() : nullptr; p; p = p->parentItem()) {
            // The route is recognised by its signal and property, not by its type, and the nearest
            // ancestor that has both is taken. Renaming either in QML would silently end the back
            // handling.
            if (p->metaObject()->indexOfSignal("popRefused()") >= 0 && p->metaObject()->indexOfProperty("canPop") >= 0) {
                m_route = p;
                connect(p, SIGNAL(popRefused()), this, SLOT(popRefused()));
                // The route gets its value at once; from here on handleControllerChange keeps it
                // up to date.
                p->setProperty("canPop", canPop());
                break;
            }
        }
    });
}

LibraryShellModel::~LibraryShellModel()
{
    // A search typed less than the debounce before the shell goes is dropped.
    if (m_searchTimer)
        if (ui::UiClock* clock = ui::UiClock::forEngine(qmlEngine(this)))
            clock->cancel(m_searchTimer);
}

QObject* LibraryShellModel::controllerObject() const
{
    return m_state.controller();
}

// Accepts either the controller itself or the application state that holds one; anything else,
// null included, binds no controller. The first controller also decides whether the shell opens on
// the home menu and what the search field contains.
void LibraryShellModel::setControllerObject(QObject* object)
{
    AppController* controller = qobject_cast<AppController*>(object);
    if (!controller)
        if (auto* appState = qobject_cast<OrvikAppState*>(object))
            controller = appState->controller();
    // When the binding reports no change there is nothing to announce, and the rows stay as they
    // are.
    if (!m_state.bind(controller))
        return;
    // Read once, at the first build: the root view builds the shell only after the
    // start-up has loaded the preferences and the last search.
    if (controller && !m_built) {
        // Set once and not taken back here, so binding another controller later keeps the user's
        // current screen and typed search.
        m_built = true;
        m_showHome = !controller->state().openLastSection;
        m_searchText = controller->state().search;
        // A library that could not be opened is told once, where the user sees the
        // library empty: the home screen alone would pass it for a first start, and
        // nothing else says that the playlists and favourites were set aside.
        if (const auto& notice = controller->state().libraryNotice; notice && qmlEngine(this)) {
            // The notice is copied into the shell because the dialog may have to wait several
            // frames for a view.
            m_libraryNotice = *notice;
            showLibraryNotice();
        }
    }
    // The signals for the controller and the search text go out before the rebuild, whose changed
    // signal covers the rest.
    emit controllerChanged();
    emit searchTextChanged();
    handleControllerChange();
}

void LibraryShellModel::showLibraryNotice()
{
    // After the next frame: the shell is on its navigator by then, and the dialog
    // takes the focus from the first screen, not the other way round.
    if (QQmlEngine* engine = qmlEngine(this)) {
        // The callback is tied to this object as its context. Without a view it asks for another
        // frame, and so on until there is one to show the dialog on.
        ui::FrameScheduler::forEngine(engine)->afterNextFrame(this, [this] {
            if (!m_libraryNotice)
                return;
            if (!m_view) {
                showLibraryNotice();
                return;
            }
            // The message is taken out before the dialog opens, so a second callback that was
            // already waiting finds nothing and the notice appears once.
            const QString message = *std::exchange(m_libraryNotice, std::nullopt);
            ui::showModuleDialog(m_view, QStringLiteral("features/home/LibraryNoticeDialog.qml"),
                                 {{QStringLiteral("message"), message}});
        });
    }
}

void LibraryShellModel::setTitleCharacterWidth(qreal width)
{
    // qFuzzyCompare works relative to its arguments and is of no use against zero, the usual value
    // before layout, so both sides are moved up by 1. Ignoring equal widths also keeps a layout
    // pass from causing endless rebuilds.
    if (qFuzzyCompare(width + 1, m_titleCharacterWidth + 1))
        return;
    m_titleCharacterWidth = width;
    emit titleCharacterWidthChanged();
    handleControllerChange();
}

// The width decides the column count and with it how cards are spread over rows, so a real change
// rebuilds the whole list. The value includes the side insets, which rebuildRows takes off.
void LibraryShellModel::setGridWidth(qreal width)
{
    if (qFuzzyCompare(width + 1, m_gridWidth + 1))
        return;
    m_gridWidth = width;
    emit gridWidthChanged();
    handleControllerChange();
}

bool LibraryShellModel::canPop() const
{
    // Leaving directly is allowed only from the home menu and only when no confirmation is wanted.
    // In the other cases the route refuses, and popRefused decides what the back press does.
    return m_showHome && !(m_state.controller() && m_state.controller()->state().confirmExit);
}

QString LibraryShellModel::title() const
{
    return m_state.controller() ? library::sectionTitle(m_state.controller()->state()) : QString();
}

QString LibraryShellModel::sourceLine() const
{
    if (!m_state.controller())
        return library::sourceLine(std::nullopt);
    // With no source selected the line names all playlists.
    const auto source = m_state.controller()->selectedSource();
    return library::sourceLine(source ? std::optional<QString>(source->name) : std::nullopt);
}

QString LibraryShellModel::kindWord() const
{
    return m_state.controller() ? library::kindWord(m_state.controller()->state().selectedKind) : QStringLiteral("live");
}

bool LibraryShellModel::showRail() const
{
    // Groups belong to one kind, so the rail goes away only in the favourites view that mixes
    // kinds. Favourites of a single kind keep it.
    return m_state.controller() && !(m_state.controller()->state().favoritesOnly && !m_state.controller()->state().favoritesKind);
}

live::CategoryGroups LibraryShellModel::groups() const
{
    if (!m_state.controller())
        return {};
    const AppSnapshot& state = m_state.controller()->state();
    return {state.groups, state.groupCounts};
}

QVariant LibraryShellModel::selectedGroup() const
{
    // A null value, not an undefined one, reaches QML when no group is selected. selectGroup reads
    // null the same way, so the value can be passed back unchanged.
    if (!m_state.controller() || !m_state.controller()->state().selectedGroup)
        return QVariant::fromValue(nullptr);
    return *m_state.controller()->state().selectedGroup;
}

bool LibraryShellModel::favoritesOnly() const
{
    return m_state.controller() && m_state.controller()->state().favoritesOnly;
}

bool LibraryShellModel::railLoading() const
{
    // Only a load with no groups yet counts; a reload keeps the known groups on screen.
    return m_state.controller() && m_state.controller()->state().isLoading && m_state.controller()->state().groups.isEmpty();
}

QString LibraryShellModel::railAllLabel() const
{
    return m_state.controller() ? library::railAllLabel(m_state.controller()->state().selectedKind) : QString();
}

bool LibraryShellModel::isLoading() const
{
    return m_state.controller() && m_state.controller()->state().isLoading;
}

bool LibraryShellModel::importing() const
{
    // The state object reports an import by its progress alone (it does not mark the
    // library as loading meanwhile), so the banner follows the progress.
    return m_state.controller() && m_state.controller()->state().importProgress.has_value();
}

QString LibraryShellModel::importMessage() const
{
    return importing() ? m_state.controller()->state().importProgress->message() : QString();
}

double LibraryShellModel::importFraction() const
{
    // Minus one stands for both no import and an import whose size is unknown. importPercent turns
    // it into an empty text, while 0.426 becomes "43%".
    if (!importing())
        return -1;
    const auto fraction = m_state.controller()->state().importProgress->fraction();
    return fraction ? *fraction : -1;
}

QString LibraryShellModel::importPercent() const
{
    const double fraction = importFraction();
    return fraction < 0 ? QString() : QString::number(qRound(fraction * 100)) + u'%';
}

// The continue-watching row counts as content: an empty list with one item to continue still shows
// the grid. For the same reason a reload over existing cards does not go back to the loading view.
LibraryShellModel::GridMode LibraryShellModel::gridMode() const
{
    if (!m_state.controller())
        return Loading;
    const AppSnapshot& state = m_state.controller()->state();
    const bool series = seriesModeOf(state);
    const bool listEmpty = series ? state.seriesFolders.isEmpty() : state.items.isEmpty();
    const bool rowEmpty = m_state.controller()->continueWatchingFor(state.selectedKind).isEmpty();
    if (state.isLoading && listEmpty && rowEmpty)
        return Loading;
    if (listEmpty && rowEmpty)
        return Empty;
    return series ? Series : Catalog;
}

QString LibraryShellModel::loadingText() const
{
    return m_state.controller() ? library::loadingLine(m_state.controller()->state()) : QString();
}

bool LibraryShellModel::searching() const
{
    // A chosen group counts as a search here, because it can empty the view just as well and the
    // advice for an empty result names both.
    return m_state.controller() && (!m_state.controller()->state().search.isEmpty() || m_state.controller()->state().selectedGroup);
}

namespace {
// Holds pointers to string literals, so the table can be constexpr; the getters below make a
// QString when asked.
struct EmptyView {
    const char16_t* kind;
    const char16_t* title;
    const char16_t* line;
    const char16_t* icon;
};

constexpr EmptyView kEmptySearch{u"search", u"Nenhum resultado encontrado", u"Limpe a busca ou escolha outro grupo.",
                                 u"search"};
// An empty favourites view of a library that has sources is not an empty library:
// offering to import the first list there would be wrong.
constexpr EmptyView kEmptyFavorites{u"favorites", u"Nenhum favorito ainda",
                                    u"Mantenha OK pressionado em um item para adicioná-lo aos favoritos.",
                                    u"heartOutline"};
// An Xtream account's catalog is read by category: with none chosen the servers
// send nothing, which is no empty library either.
constexpr EmptyView kEmptyCategory{u"category", u"Escolha uma categoria",
                                   u"O catálogo desta conta é carregado por categoria: escolha uma ao lado.",
                                   u"grid"};
// Sources whose lists hold nothing for this section.
constexpr EmptyView kEmptySection{u"section", u"Nada nesta seção",
                                  u"As playlists desta biblioteca não trazem itens desta seção.", u"playlist"};
// A load that failed (an Xtream server that refused a category list) is no empty
// section: its own sentence is the line, with a way to try again.
constexpr EmptyView kLoadFailed{u"failure", u"Não foi possível carregar esta seção", u"", u"noConnection"};
constexpr EmptyView kEmptyLibrary{u"library", u"Sua biblioteca está vazia",
                                  u"Importe uma playlist neste aparelho ou receba uma lista pela web.", u"live"};
} // namespace

namespace {
// The order of the tests decides which text wins. A failure comes first because it explains the
// emptiness. The category hint comes after the search test, which also catches a chosen group, so
// it appears only while no group is chosen; favourites come before it, since choosing a category
// would not fill them.
const EmptyView& emptyViewOf(const LibraryShellModel& model)
{
    if (model.loadFailure())
        return kLoadFailed;
    if (model.searching())
        return kEmptySearch;
    // The empty-library text and its first-import button belong to a library
    // without sources only.
    if (!model.hasSources())
        return kEmptyLibrary;
    if (model.favoritesOnly())
        return kEmptyFavorites;
    if (model.controller() && model.controller()->usesRemoteCatalog())
        return kEmptyCategory;
    return kEmptySection;
}
} // namespace

bool LibraryShellModel::hasSources() const
{
    return m_state.controller() && !m_state.controller()->state().sources.isEmpty();
}

QString LibraryShellModel::emptyKind() const
{
    return QString::fromUtf16(emptyViewOf(*this).kind);
}

QString LibraryShellModel::emptyTitle() const
{
    return QString::fromUtf16(emptyViewOf(*this).title);
}

QString LibraryShellModel::emptyLine() const
{
    // The failure's entry has an empty line in the table, so the stored sentence must be returned
    // before the table is consulted.
    if (m_loadFailure)
        return *m_loadFailure;
    return QString::fromUtf16(emptyViewOf(*this).line);
}

QString LibraryShellModel::emptyIcon() const
{
    return QString::fromUtf16(emptyViewOf(*this).icon);
}

bool LibraryShellModel::hasMore() const
{
    return m_state.controller() && m_state.controller()->hasMoreChannels();
}

bool LibraryShellModel::isLoadingMore() const
{
    return m_state.controller() && m_state.controller()->state().isLoadingMore;
}

QString LibraryShellModel::storageKey() const
{
    return m_state.controller() ? library::catalogStorageKey(m_state.controller()->state(), seriesModeOf(m_state.controller()->state()))
                        : QString();
}

int LibraryShellModel::sourceCount() const
{
    return m_state.controller() ? int(m_state.controller()->state().sources.size()) : 0;
}

int LibraryShellModel::completedDownloadCount() const
{
    return m_state.controller() ? m_state.controller()->completedOfflineDownloadCount() : 0;
}

// The index of the first card of the newest page is valid only in the view that loaded it. When
// the kind, group, source or search changes, the scope differs and the index is ignored, as it
// would otherwise mark an unrelated card.
std::optional<int> LibraryShellModel::activeContinuationIndex() const
{
    if (!m_state.controller() || !m_continuationScope || *m_continuationScope != library::catalogScope(m_state.controller()->state()))
        return std::nullopt;
    return m_continuationIndex;
}

void LibraryShellModel::followStateSearch(const AppSnapshot& before, const AppSnapshot& now)
{
    // The state object cleared its search (another source is shown): the field
    // follows, unless the user is typing a new one.
    if (now.search != before.search && now.search.isEmpty() && !m_searchText.isEmpty() && !m_searchTimer) {
        m_searchText.clear();
        emit searchTextChanged();
    }
}

// Everything derived from the state is brought up to date here, so a change to any input of the
// rows, such as a width or the home flag, must end in this call.
void LibraryShellModel::handleControllerChange()
{
    // The rows and the revision come before the signal, so whoever reacts to it already reads the
    // new list.
    rebuildRows();
    ++m_revision;
    if (m_route)
        m_route->setProperty("canPop", canPop());
    emit changed();
    // A focus move that waits for cards gets another chance after each change, since this one may
    // have brought them.
    if (m_pendingCatalogFocus)
        scheduleCatalogFocus();
}

void LibraryShellModel::rebuildRows()
{
    QList<Row> rows;
    // On the home menu, or without a controller, the list stays empty and setRows below clears the
    // grid.
    if (m_state.controller() && !m_showHome) {
        const AppSnapshot& state = m_state.controller()->state();
        const GridMode mode = gridMode();
        // Before the first layout this is negative; gridColumnCount then counts with the maximum
        // extent and gives one column.
        const qreal width = m_gridWidth - library::kGridSideInsets;
        const int cardColumns = library::gridColumnCount(width, library::kCatalogSpacing, library::kCatalogMaxExtent,
                                                         library::cardMinWidth(m_titleCharacterWidth));
        const QList<PlaybackProgress> continuing = m_state.controller()->continueWatchingFor(state.selectedKind);
        if (mode == Catalog || mode == Series) {
            const bool series = mode == Series;
            if (!continuing.isEmpty()) {
                rows.append(headerRow(QStringLiteral("header:continue"), QStringLiteral("CONTINUAR ASSISTINDO"),
                                      series ? text::countText(continuing.size(), u"episódio", u"episódios")
                                             : text::countText(continuing.size(), u"item", u"itens")));
                // Continue-watching cards are item cards in both modes, so they use the item
                // columns even above the folders, which are narrower and have a count of their
                // own.
                appendCardRows(rows, QStringLiteral("continue"), 0, int(continuing.size()), cardColumns);
            }
            if (series) {
                // m_columns belongs to the main list, not to the continue row: card() reads it to
                // find the last row of cards. A width of 1000 gives 1000 / (190 + 14) = 4.9, so 5
                // folders to a row.
                m_columns = library::gridColumnCount(width, library::kFolderSpacing, library::kFolderMaxExtent);
                const QString title = state.favoritesOnly
                                          ? QStringLiteral("FAVORITOS · A–Z")
                                          : library::catalogSectionTitle(ContentKind::series,
                                                                         m_state.controller()->activeCatalogSortMode());
                rows.append(headerRow(QStringLiteral("header:series"), title,
                                      text::countText(m_state.controller()->catalogItemCount(), u"série", u"séries")));
                appendCardRows(rows, QStringLiteral("folders"), 0, int(state.seriesFolders.size()), m_columns);
                if (m_state.controller()->hasMoreChannels())
                    rows.append(plainRow(QStringLiteral("series-load-more"), LoadMoreRow,
                                         state.isLoadingMore ? QStringLiteral("Carregando séries…")
                                                             : QStringLiteral("Carregar mais séries"),
                                         state.isLoadingMore));
            } else {
                m_columns = cardColumns;
                for (const library::CatalogSection& section : library::catalogSections(*m_state.controller())) {
                    // Section titles differ within one catalog, which keeps these header keys
                    // unique. The count is the section's total, which can be larger than the cards
                    // loaded so far.
                    rows.append(headerRow(QStringLiteral("header:") + section.title, section.title,
                                          text::countText(section.total, u"item", u"itens")));
                    // The sections are ranges of one item list, so the start is passed on and a
                    // card's index can be used directly on state.items.
                    appendCardRows(rows, QStringLiteral("items"), section.start, section.length, cardColumns);
                }
                if (m_state.controller()->hasMoreChannels())
                    rows.append(plainRow(QStringLiteral("catalog-load-more"), LoadMoreRow,
                                         state.isLoadingMore ? QStringLiteral("Carregando…")
                                                             : QStringLiteral("Carregar mais"),
                                         state.isLoadingMore));
            }
            // Closes the list after the last card or load-more row, and is added only when the
            // grid has content.
            rows.append(plainRow(QStringLiteral("gap"), GapRow));
        }
    }
    m_rows.setRows(rows);
}

// Gives catalog and continue-watching cards the same set of fields. A negative progress means that
// none is stored, which differs from a playback that stands at 0.
QVariantMap LibraryShellModel::itemCard(const QString& source, int index, const ChannelItem& item, double progress,
                                        const QString& focusRole, bool loadMore) const
{
    return {{QStringLiteral("valid"), true},
            {QStringLiteral("source"), source},
            {QStringLiteral("index"), index},
            {QStringLiteral("key"), item.stableKey},
            {QStringLiteral("name"), item.name},
            {QStringLiteral("kind"), library::kindWord(item.kind)},
            {QStringLiteral("kindLine"), library::cardKindLine(item)},
            {QStringLiteral("groupLine"), library::cardGroupLine(item)},
            {QStringLiteral("logo"), item.logoUrl.value_or(QString())},
            {QStringLiteral("favorite"), item.isFavorite},
            {QStringLiteral("progress"), progress},
            {QStringLiteral("focusRole"), focusRole},
            {QStringLiteral("loadMore"), loadMore}};
}

QVariantMap LibraryShellModel::card(const QString& source, int index, int) const
{
    // A delegate can still ask for a card that has just left the list, so an index out of range
    // gets a map that says it is not valid instead of an error.
    if (!m_state.controller() || index < 0)
        return {{QStringLiteral("valid"), false}};
    const AppSnapshot& state = m_state.controller()->state();
    const bool hasMore = m_state.controller()->hasMoreChannels();
    if (source == QLatin1String("continue")) {
        const QList<PlaybackProgress> row = m_state.controller()->continueWatchingFor(state.selectedKind);
        if (index >= row.size())
            return {{QStringLiteral("valid"), false}};
        // When this row exists, its first card is where focus enters the grid. Its cards do not
        // trigger paging.
        return itemCard(source, index, row.at(index).item, row.at(index).fraction(),
                        index == 0 ? QStringLiteral("first") : QString(), false);
    }
    const bool noContinueRow = m_state.controller()->continueWatchingFor(state.selectedKind).isEmpty();
    const auto continuation = activeContinuationIndex();
    const auto roleFor = [&](int i) {
        // The first card of the list takes the "first" role only when no continue row stands above
        // it. That role goes before "firstNew", so one card does not carry both.
        if (i == 0 && noContinueRow)
            return QStringLiteral("first");
        if (continuation && *continuation == i)
            return QStringLiteral("firstNew");
        return QString();
    };
    if (source == QLatin1String("folders")) {
        if (index >= state.seriesFolders.size())
            return {{QStringLiteral("valid"), false}};
        const SeriesCollection& folder = state.seriesFolders.at(index);
        // Folders are identified by their title, which is also what folderAt compares. The last
        // row's worth of cards asks for the next page: with 23 folders in 5 columns these are
        // indexes 18 to 22.
        return {{QStringLiteral("valid"), true},
                {QStringLiteral("source"), source},
                {QStringLiteral("index"), index},
                {QStringLiteral("key"), folder.title},
                {QStringLiteral("name"), folder.title},
                {QStringLiteral("countsLine"), library::folderCountsLine(folder)},
                {QStringLiteral("logo"), folder.logoUrl.value_or(QString())},
                {QStringLiteral("favorite"), folder.isFavorite},
                {QStringLiteral("focusRole"), roleFor(index)},
                {QStringLiteral("loadMore"), hasMore && index >= state.seriesFolders.size() - m_columns}};
    }
    if (index >= state.items.size())
        return {{QStringLiteral("valid"), false}};
    const ChannelItem& item = state.items.at(index);
    bool loadMore = false;
    if (hasMore) {
        // The paging section is the last one that shows cards; its last cards, as
        // many as there are columns, load the next page on Down.
        const auto sections = library::catalogSections(*m_state.controller());
        // Walks back from the end because the last section can be a bare header without cards, as
        // when only its total is known.
        for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
            if (it->length <= 0)
                continue;
            const int i = index - it->start;
            // A section that starts at 20 with 40 cards in 3 columns gives true for i from 37,
            // which is indexes 57 to 59.
            loadMore = i >= 0 && i < it->length && i >= it->length - m_columns;
            break;
        }
    }
    const auto progress = m_state.controller()->playbackProgressFor(item);
    return itemCard(source, index, item, progress ? progress->fraction() : -1.0, roleFor(index), loadMore);
}

// Remembers the items that currently carry the roles card() gives out, and the load-more button. A
// delegate can later show another card, so the focus methods read the item's focusRole again
// before they trust a pointer.
void LibraryShellModel::attachFocus(const QString& role, QQuickItem* item)
{
    if (role == QLatin1String("first"))
        m_firstItemFocus = item;
    else if (role == QLatin1String("firstNew"))
        m_firstNewItemFocus = item;
    else if (role == QLatin1String("loadMore"))
        m_loadMoreFocus = item;
}

// Starts a task nobody waits for; its exception ends in the log. Loads go through runLoad instead,
// so their failure also reaches the screen.
void LibraryShellModel::run(QCoro::Task<> task)
{
    detach(std::move(task), &reportFailure);
}

void LibraryShellModel::runLoad(QCoro::Task<> load)
{
    run(loadTask(std::move(load)));
}

// Wraps a catalog load so that its failure becomes the text of the empty view. The task is taken
// by value and lives in this coroutine's frame until the load ends.
QCoro::Task<> LibraryShellModel::loadTask(QCoro::Task<> load)
{
    QPointer<LibraryShellModel> self = this;
    std::exception_ptr failure;
    try {
        co_await std::move(load);
    } catch (...) {
        failure = std::current_exception();
    }
    // The shell can be destroyed while the load runs, so members are touched only after this test.
    if (!self || !failure)
        co_return;
    reportFailure(failure);
    m_loadFailure = failureSentence(failure, QStringLiteral("Não foi possível carregar o catálogo."));
    handleControllerChange();
}

void LibraryShellModel::retryLoad()
{
    if (!m_state.controller())
        return;
    m_loadFailure.reset();
    // The failure is cleared and shown as cleared before the new load starts, so the old sentence
    // does not stay up meanwhile.
    handleControllerChange();
    // The button goes with the failure: the focus follows the load to the first
    // card (or to the button again when it fails again), not to whatever stood
    // nearest meanwhile.
    m_pendingCatalogFocus = true;
    runLoad(m_state.controller()->refreshLibrary({.showLoading = true}));
    // The change signalled above came before the focus was marked as pending, so the first attempt
    // has to be scheduled here.
    scheduleCatalogFocus();
}

// Home menu ---------------------------------------------------------------------

void LibraryShellModel::openCategory(const QString& word, bool favorites)
{
    const auto kind = kindFromWord(word);
    if (!kind || !m_state.controller())
        return;
    // The library is shown before the load starts, so its progress is visible there and not hidden
    // behind the home menu.
    setShowHome(false);
    runLoad(openCategoryTask(*kind, favorites));
}

QCoro::Task<> LibraryShellModel::openCategoryTask(ContentKind kind, bool favorites)
{
    QPointer<AppController> controller = m_state.controller();
    auto selecting = controller->selectCategory(kind, favorites);
    co_await std::move(selecting);
}

void LibraryShellModel::openSources()
{
    if (m_state.controller() && m_view)
        run(sourcesTask());
}

// Shows the sources dialog and acts on the word it closes with. An answer that matches none of the
// three, such as an empty one, changes nothing.
QCoro::Task<> LibraryShellModel::sourcesTask()
{
    QPointer<LibraryShellModel> self = this;
    auto showing = ui::showDialogAndWait(m_view, QStringLiteral("features/sources/SourcesDialog.qml"),
                                         {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(m_state.controller())}});
    const QString answer = (co_await std::move(showing)).toString();
    if (!self)
        co_return;
    if (answer == QLatin1String("import")) {
        openImport();
    } else if (answer == QLatin1String("web")) {
        auto destinations = shell::destinationsFor(qmlEngine(this));
        auto pairing = destinations->openFreePairing(m_view, *m_state.controller());
        co_await std::move(pairing);
    } else if (answer == QLatin1String("selected")) {
        // The state object has cleared its own search; the field follows, and a
        // search still waiting for its debounce would bring the old text back.
        if (m_searchTimer)
            ui::UiClock::forEngine(qmlEngine(this))->cancel(m_searchTimer);
        // A zero timer means that no typing is pending; followStateSearch and the destructor both
        // rely on that.
        m_searchTimer = 0;
        m_searchText.clear();
        emit searchTextChanged();
        setShowHome(false);
    }
}

void LibraryShellModel::openDownloads()
{
    if (!m_state.controller())
        return;
    auto destinations = shell::destinationsFor(qmlEngine(this));
    run(destinations->openDownloads(m_view, *m_state.controller()));
}

void LibraryShellModel::openSettings()
{
    if (!m_state.controller())
        return;
    auto destinations = shell::destinationsFor(qmlEngine(this));
    // When no update scope can be found from this view, the settings open with an empty one.
    run(destinations->openSettings(m_view, *m_state.controller(), destinations->updateScope(m_view).value_or(shell::UpdateScope{})));
}

// Header ------------------------------------------------------------------------

void LibraryShellModel::showHomeMenu()
{
    setShowHome(true);
}

void LibraryShellModel::setShowHome(bool show)
{
    if (m_showHome == show)
        return;
    m_showHome = show;
    // Rows and canPop are renewed before showHomeChanged, so a screen that switches on that signal
    // finds the right list. Going home empties the grid; coming back fills it from the current
    // state.
    handleControllerChange();
    emit showHomeChanged();
}

// Waits for a pause in typing before it loads, while the field's text is updated at once.
void LibraryShellModel::search(const QString& typed)
{
    ui::UiClock* clock = ui::UiClock::forEngine(qmlEngine(this));
    if (!clock || !m_state.controller())
        return;
    // A pasted page is cut where it is typed; the field shows what is searched.
    const QString text = CatalogSearch::capped(typed);
    if (m_searchTimer)
        clock->cancel(m_searchTimer);
    // The length test covers a paste that is cut back to the text already held: the value is
    // unchanged, yet the field must be told to drop the surplus.
    if (m_searchText != text || typed.size() != text.size()) {
        m_searchText = text;
        emit searchTextChanged();
    }
    // Each new text cancels the previous timer, so only the last one typed within the delay is
    // searched. The text is copied into the callback because the member can change before it runs.
    m_searchTimer = clock->start(kSearchDebounceMs, this, [this, text] {
        m_searchTimer = 0;
        if (m_state.controller())
            runLoad(m_state.controller()->setSearch(text));
    });
}

void LibraryShellModel::refresh()
{
    if (m_state.controller())
        run(refreshTask());
}

// Synchronises the remote lists and reports either outcome as a short notice. A failure is caught
// here and does not become a load failure, so the catalog on screen stays in place.
QCoro::Task<> LibraryShellModel::refreshTask()
{
    QPointer<LibraryShellModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    bool failed = false;
    try {
        auto syncing = controller->syncRemote();
        co_await std::move(syncing);
    } catch (...) {
        failed = true;
    }
    // The notice needs a view to appear on, and both the shell and its view can go while the lists
    // are fetched.
    if (!self || !m_view)
        co_return;
    ui::AppNotice* notices = ui::AppNotice::forEngine(qmlEngine(this));
    if (failed)
        notices->show(m_view, QStringLiteral("Não foi possível atualizar as listas. O conteúdo salvo foi mantido."), true);
    else
        notices->show(m_view, QStringLiteral("Listas atualizadas."));
}

void LibraryShellModel::openImport()
{
    if (m_state.controller() && m_view)
        run(importTask());
}

QCoro::Task<> LibraryShellModel::importTask()
{
    auto showing = ui::showDialogAndWait(m_view, QStringLiteral("features/import/ImportPlaylistDialog.qml"),
                                         {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(m_state.controller())}});
    // The dialog's answer is not needed; new content reaches the screen through the controller's
    // state.
    co_await std::move(showing);
}

// Rail --------------------------------------------------------------------------

void LibraryShellModel::selectGroup(const QVariant& group)
{
    if (!m_state.controller())
        return;
    // An undefined value and a null both mean all groups.
    const bool all = !group.isValid() || group.isNull();
    runLoad(selectGroupTask(all ? std::nullopt : std::optional<QString>(group.toString())));
}

QCoro::Task<> LibraryShellModel::selectGroupTask(std::optional<QString> group)
{
    QPointer<LibraryShellModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    // Only a named group is checked for parental access; going back to all groups asks for
    // nothing.
    if (group) {
        auto checking = parental::ensureParentalAccess(m_view, controller, group);
        const bool allowed = co_await std::move(checking);
        // The check can wait for the user, so a refusal, a destroyed shell and a destroyed
        // controller all end the task before the group changes.
        if (!allowed || !self || !controller)
            co_return;
    }
    auto setting = controller->setGroup(group);
    co_await std::move(setting);
}

void LibraryShellModel::showRailFavorites()
{
    if (m_state.controller())
        runLoad(m_state.controller()->showFavorites(m_state.controller()->state().selectedKind));
}

// Moves to the nearest focusable item on the left, except that entering the rail goes to its
// selected tile instead of the one that happens to lie at the same height.
void LibraryShellModel::moveLeftFrom(QQuickItem* from)
{
    if (!from || !m_view)
        return;
    QQuickItem* next = ui::FocusNavigator::findNext(m_view, from, ui::Remote::Left);
    if (!next)
        return;
    QVariant entered;
    if (m_rail && m_rail->isAncestorOf(next))
        QMetaObject::invokeMethod(m_rail, "focusSelected", Q_RETURN_ARG(QVariant, entered));
    // If the rail did not take the focus, or the neighbour lies outside it, the result stays false
    // and the neighbour itself gets the focus.
    if (entered.toBool())
        return;
    next->forceActiveFocus(Qt::OtherFocusReason);
    ui::FocusNavigator::scrollIntoView(next);
}

bool LibraryShellModel::focusFirstCatalogItem()
{
    // Without a registered item the grid is first scrolled to its first card row, which may create
    // the card and register it. An empty source asks rowOfIndex for the first card row of either
    // type.
    if (!m_firstItemFocus && m_rows.rowCount() > 0)
        showRow(rowOfIndex(QString(), 0));
    QQuickItem* item = m_firstItemFocus;
    // The pointer alone is not enough, because the item may by now show another card or be unable
    // to take focus. False tells the caller to try again later or elsewhere.
    if (!item || !ui::FocusNavigator::isFocusable(item) || item->property("focusRole").toString() != QLatin1String("first"))
        return false;
    item->forceActiveFocus(Qt::OtherFocusReason);
    m_pendingCatalogFocus = false;
    reveal(item, 0.18, 120);
    return true;
}

// Tries the first card, then the button of an empty view, and if neither is ready leaves a pending
// request for a later frame.
void LibraryShellModel::moveFromCategoryToCatalog()
{
    if (focusFirstCatalogItem())
        return;
    // An empty view's button ("Importar primeira lista") stands where the cards would.
    if (m_grid && gridMode() == Empty && ui::FocusNavigator::focusFirst(m_grid))
        return;
    m_pendingCatalogFocus = true;
    scheduleCatalogFocus();
}

void LibraryShellModel::scheduleCatalogFocus()
{
    // One callback at a time is enough: changes that come before it runs share it.
    if (!m_pendingCatalogFocus || m_catalogFocusScheduled)
        return;
    ui::FrameScheduler* frames = ui::FrameScheduler::forEngine(qmlEngine(this));
    if (!frames)
        return;
    m_catalogFocusScheduled = true;
    frames->afterNextFrame(this, [this] {
        m_catalogFocusScheduled = false;
        if (!m_pendingCatalogFocus)
            return;
        // While a load is running the request stays pending, and the next state change schedules
        // another attempt.
        if (focusFirstCatalogItem() || (m_state.controller() && m_state.controller()->state().isLoading))
            return;
        // With the load over and no card to focus, the request is given up, so cards that arrive
        // much later do not pull the focus away from the user.
        m_pendingCatalogFocus = false;
        // No card came: an empty view's button stands where they would.
        if (m_grid && gridMode() == Empty)
            ui::FocusNavigator::focusFirst(m_grid);
    });
}

void LibraryShellModel::focusLibraryStart()
{
    // Under a dialog the shell is disabled and the dialog keeps the focus.
    if (m_showHome || !m_view || !m_view->window() || !m_view->isEnabled())
        return;
    QQuickItem* active = m_view->window()->activeFocusItem();
    // A usable focus inside the shell is kept, so calling this again does not move the user.
    if (active && m_view->isAncestorOf(active) && ui::FocusNavigator::isFocusable(active))
        return;
    if (m_rail) {
        // The rail's tile marked for autofocus comes before the first card, which is tried only
        // when the rail has no such tile.
        for (QQuickItem* tile : ui::FocusNavigator::focusableItems(m_rail)) {
            if (tile->property("autofocus").toBool()) {
                tile->forceActiveFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    focusFirstCatalogItem();
}

// Grid --------------------------------------------------------------------------

int LibraryShellModel::rowOfIndex(const QString& source, int index) const
{
    const auto& rows = m_rows.rows();
    for (int r = 0; r < rows.size(); ++r) {
        const Row& row = rows.at(r);
        const auto type = RowType(row.value(TypeRole).toInt());
        if (type != CardsRow && type != FoldersRow)
            continue;
        // An empty source means the first row with cards, whatever the index.
        if (source.isEmpty())
            return r;
        const int start = row.value(StartRole).toInt();
        if (row.value(SourceRole).toString() == source && index >= start && index < start + row.value(LengthRole).toInt())
            return r;
    }
    return -1;
}

void LibraryShellModel::showRow(int row)
{
    // The grid's QML function is called by name, so its name and its single argument must match
    // this call.
    if (m_grid && row >= 0)
        QMetaObject::invokeMethod(m_grid, "showRow", Q_ARG(QVariant, row));
}

void LibraryShellModel::reveal(QQuickItem* item, double alignment, int durationMs)
{
    if (m_grid && item)
        QMetaObject::invokeMethod(m_grid, "revealItem", Q_ARG(QVariant, QVariant::fromValue<QObject*>(item)),
                                  Q_ARG(QVariant, alignment), Q_ARG(QVariant, durationMs));
}

void LibraryShellModel::loadMoreAndFocusContinuation()
{
    // A second press while a page is loading is ignored, so the same page is not requested twice.
    if (!m_state.controller() || m_state.controller()->state().isLoadingMore || !m_state.controller()->hasMoreChannels())
        return;
    run(loadMoreTask());
}

// Loads the next page like loadMoreAndFocusContinuation, but leaves the focus alone, because a
// pointer user has no focus to carry over.
void LibraryShellModel::loadMoreFromPointer()
{
    if (!m_state.controller() || m_state.controller()->state().isLoadingMore || !m_state.controller()->hasMoreChannels())
        return;
    run(m_state.controller()->loadMoreChannels());
}

// Loads a page and then moves the focus to its first card. For that the card gets the "firstNew"
// role, a frame passes so that it can appear, and only then is it focused.
QCoro::Task<> LibraryShellModel::loadMoreTask()
{
    QPointer<LibraryShellModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    const auto listLength = [&controller] {
        const AppSnapshot& state = controller->state();
        return int(seriesModeOf(state) ? state.seriesFolders.size() : state.items.size());
    };
    // The old length is also the index of the first new card: with 60 items loaded, the next page
    // begins at index 60.
    const int noted = listLength();
    const QString scope = library::catalogScope(controller->state());
    auto loading = controller->loadMoreChannels();
    co_await std::move(loading);
    // If the user changed the view meanwhile, or the page brought nothing, the noted index has no
    // meaning and the focus stays where it is. The two guards come first because the rest reads
    // the controller.
    if (!self || !controller || library::catalogScope(controller->state()) != scope || listLength() <= noted)
        co_return;
    m_continuationIndex = noted;
    m_continuationScope = scope;
    // The index and scope must be set before this call, because card() needs both to give out the
    // "firstNew" role.
    handleControllerChange();
    ui::FrameScheduler::forEngine(qmlEngine(this))->afterNextFrame(this, [this, noted] {
        // The view can still change during that one frame, so the scope is compared once more.
        if (!m_state.controller() || m_continuationScope != library::catalogScope(m_state.controller()->state()))
            return;
        const QString source = seriesModeOf(m_state.controller()->state()) ? QStringLiteral("folders") : QStringLiteral("items");
        // The card may be out of sight and have no item, or the pointer may be left from an
        // earlier page; scrolling to its row gives it a chance to register.
        if (!m_firstNewItemFocus || m_firstNewItemFocus->property("focusRole").toString() != QLatin1String("firstNew"))
            showRow(rowOfIndex(source, noted));
        QQuickItem* item = m_firstNewItemFocus;
        if (item && ui::FocusNavigator::isFocusable(item) &&
            item->property("focusRole").toString() == QLatin1String("firstNew")) {
            item->forceActiveFocus(Qt::OtherFocusReason);
            reveal(item, 0.18, 180);
        }
    });
}

// Finds the item a card stood for when it was pressed. The index is a shortcut and the key
// decides, because the list may have changed since the card was drawn.
std::optional<ChannelItem> LibraryShellModel::itemAt(const QString& source, int index, const QString& key) const
{
    if (!m_state.controller())
        return std::nullopt;
    QList<ChannelItem> list;
    if (source == QLatin1String("continue")) {
        for (const PlaybackProgress& progress : m_state.controller()->continueWatchingFor(m_state.controller()->state().selectedKind))
            list.append(progress.item);
    } else {
        list = m_state.controller()->state().items;
    }
    if (index >= 0 && index < list.size() && list.at(index).stableKey == key)
        return list.at(index);
    // When the item has moved, it is looked up by its key. If it is gone the result is empty and
    // the callers drop the action.
    for (const ChannelItem& item : list) {
        if (item.stableKey == key)
            return item;
    }
    return std::nullopt;
}

// Works like itemAt, with the folder's title as the key.
std::optional<SeriesCollection> LibraryShellModel::folderAt(int index, const QString& key) const
{
    if (!m_state.controller())
        return std::nullopt;
    const auto& folders = m_state.controller()->state().seriesFolders;
    if (index >= 0 && index < folders.size() && folders.at(index).title == key)
        return folders.at(index);
    for (const SeriesCollection& folder : folders) {
        if (folder.title == key)
            return folder;
    }
    return std::nullopt;
}

// A folder opens its series page, while an item starts playing. The queue is passed empty, which
// makes playTask look up the episodes of a series item.
void LibraryShellModel::play(const QString& source, int index, const QString& key)
{
    if (source == QLatin1String("folders")) {
        if (auto folder = folderAt(index, key))
            run(seriesTask(*folder));
        return;
    }
    if (auto item = itemAt(source, index, key))
        run(playTask(*item, {}));
}

void LibraryShellModel::openDetails(const QString& source, int index, const QString& key)
{
    if (auto item = itemAt(source, index, key))
        run(detailsTask(*item));
}

void LibraryShellModel::toggleFavorite(const QString& source, int index, const QString& key)
{
    if (!m_state.controller())
        return;
    // Folders and items have separate favourite calls on the controller, so the source has to be
    // tested first.
    if (source == QLatin1String("folders")) {
        if (auto folder = folderAt(index, key))
            run(m_state.controller()->toggleSeriesFavorite(*folder));
        return;
    }
    if (auto item = itemAt(source, index, key))
        run(m_state.controller()->toggleFavorite(*item));
}

// Checks parental access, then opens the live guide or the player. The item and queue are taken by
// value because the coroutine outlasts the list they came from.
QCoro::Task<> LibraryShellModel::playTask(ChannelItem item, QList<ChannelItem> episodeQueue)
{
    QPointer<LibraryShellModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    auto checking = parental::ensureParentalAccess(m_view, controller, std::nullopt, item);
    const bool allowed = co_await std::move(checking);
    if (!allowed || !self || !controller)
        co_return;
    // A queue given by the caller is used as it is; only an episode started on its own needs the
    // lookup. Without a series title the item's name is used for it.
    if (item.kind == ContentKind::series && episodeQueue.isEmpty()) {
        try {
            auto looking = controller->episodesForSeries(item.resolvedSeriesTitle().value_or(item.name), item.seriesKey);
            episodeQueue = co_await std::move(looking);
        } catch (...) {
            // A failed lookup still plays the episode, alone.
            episodeQueue.clear();
        }
        // The lookup was another wait, so the guards are tested again before the shell is used.
        if (!self || !controller)
            co_return;
    }
    auto destinations = shell::destinationsFor(qmlEngine(this));
    // Live channels end here: they have no playback progress to read again afterwards.
    if (item.kind == ContentKind::live) {
        auto opening = destinations->openLiveGuide(m_view, *controller, item);
        co_await std::move(opening);
        co_return;
    }
    auto opening = destinations->openPlayer(m_view, *controller, item, episodeQueue);
    co_await std::move(opening);
    if (!self || !controller)
        co_return;
    // Playing may have changed how far items were watched, so the progress is read again for the
    // cards and the continue row.
    auto refreshing = controller->refreshPlaybackProgress();
    co_await std::move(refreshing);
}

QCoro::Task<> LibraryShellModel::detailsTask(ChannelItem item)
{
    QPointer<LibraryShellModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    auto checking = parental::ensureParentalAccess(m_view, controller, std::nullopt, item);
    const bool allowed = co_await std::move(checking);
    if (!allowed || !self || !controller)
        co_return;
    auto destinations = shell::destinationsFor(qmlEngine(this));
    // The callback can run after the shell is gone, so it holds a guarded pointer and its own copy
    // of the item. It starts a separate task, and playTask checks the access once more.
    auto opening = destinations->openContentDetails(m_view, *controller, item, [self, item] {
        if (self)
            self->run(self->playTask(item, {}));
    });
    co_await std::move(opening);
}

// Access is checked by the folder's group and title, since no single item has been chosen yet.
QCoro::Task<> LibraryShellModel::seriesTask(SeriesCollection collection)
{
    QPointer<LibraryShellModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    auto checking = parental::ensureParentalAccess(m_view, controller, collection.groupName, std::nullopt,
                                                   collection.title);
    const bool allowed = co_await std::move(checking);
    if (!allowed || !self || !controller)
        co_return;
    auto destinations = shell::destinationsFor(qmlEngine(this));
    // The page hands back the chosen episode together with its list, so playTask has a queue and
    // does not look it up again.
    auto opening = destinations->openSeriesDetails(m_view, *controller, collection,
                                                   [self](ChannelItem episode, QList<ChannelItem> episodes) {
                                                       if (self)
                                                           self->run(self->playTask(episode, episodes));
                                                   });
    co_await std::move(opening);
}

// Back and exit -----------------------------------------------------------------

void LibraryShellModel::popRefused()
{
    // The first back press in the library only returns to the home menu; leaving the program is a
    // matter for the home menu.
    if (!m_showHome) {
        showHomeMenu();
        return;
    }
    // While the question is open, further back presses do not open a second one.
    if (m_state.controller() && m_state.controller()->state().confirmExit && !m_exitAsked)
        run(confirmExitTask());
}

QCoro::Task<> LibraryShellModel::confirmExitTask()
{
    QPointer<LibraryShellModel> self = this;
    m_exitAsked = true;
    auto asking = ui::showDialogAndWait(m_view, QStringLiteral("features/home/ExitConfirmDialog.qml"));
    const QVariant answer = co_await std::move(asking);
    if (!self)
        co_return;
    // Reset after the answer, so the question can be asked again once the user has declined.
    m_exitAsked = false;
    // A dialog closed without an answer gives an invalid value, which counts as staying.
    if (answer.isValid() && answer.toBool())
        emit exitRequested();
}

} // namespace orvik::home

#pragma once

#include "core/ui/stable_list_model.h"
#include "core/ui/state_binding.h"
#include "data/models/channel_item.h"
#include "data/models/series_collection.h"
#include "features/live/live_category_rail.h"
#include "state/app_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvik {

class AppController;

namespace home {

// The library shell's state and operations for its QML: home menu or library, the
// header, the rail's inputs, the grid's rows and cards, the import banner, the back
// and exit rules, the search debounce, the focus hand-over from the rail and from a
// page load, and every screen the shell opens. It reads the state object only;
// every change goes through it.
//
// The grid is a list of rows (section headers, card rows, the load-more button) so
// the list builds only what shows; a card row names its slice of the cards, and a
// card slot asks card() for its data, so a page appended or a favourite flipped
// changes a row's data without rebuilding the delegates that hold focus.
class LibraryShellModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY controllerChanged)
    Q_PROPERTY(QQuickItem* view MEMBER m_view NOTIFY viewChanged)
    // The grid list, so the shell can bring a row into being before focusing it.
    Q_PROPERTY(QQuickItem* grid MEMBER m_grid NOTIFY viewChanged)
    Q_PROPERTY(QQuickItem* rail MEMBER m_rail NOTIFY viewChanged)
    Q_PROPERTY(qreal gridWidth READ gridWidth WRITE setGridWidth NOTIFY gridWidthChanged)
    // The average character width of the cards' title font, which follows the text size.
    Q_PROPERTY(qreal titleCharacterWidth READ titleCharacterWidth WRITE setTitleCharacterWidth NOTIFY
                   titleCharacterWidthChanged)

    Q_PROPERTY(bool showHome READ showHome NOTIFY showHomeChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString sourceLine READ sourceLine NOTIFY changed)
    Q_PROPERTY(QString kindWord READ kindWord NOTIFY changed)
    Q_PROPERTY(bool showRail READ showRail NOTIFY changed)
    // The rail's groups and their counts, shared with the state.
    Q_PROPERTY(orvik::live::CategoryGroups groups READ groups NOTIFY changed)
    Q_PROPERTY(QVariant selectedGroup READ selectedGroup NOTIFY changed)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly NOTIFY changed)
    Q_PROPERTY(bool railLoading READ railLoading NOTIFY changed)
    Q_PROPERTY(QString railAllLabel READ railAllLabel NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool importing READ importing NOTIFY changed)
    Q_PROPERTY(QString importMessage READ importMessage NOTIFY changed)
    // -1 while the size is unknown (an indeterminate bar).
    Q_PROPERTY(double importFraction READ importFraction NOTIFY changed)
    Q_PROPERTY(QString importPercent READ importPercent NOTIFY changed)
    Q_PROPERTY(GridMode gridMode READ gridMode NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    // The empty view: "search" (nothing matches), "favorites" (no favourite in a
    // library that has sources), "category" (an Xtream view with no category
    // chosen), "section" (sources with nothing for this section) or "library"
    // (nothing imported yet, the only one that offers the first import).
    Q_PROPERTY(QString emptyKind READ emptyKind NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(QString storageKey READ storageKey NOTIFY changed)
    Q_PROPERTY(int columns READ columns NOTIFY changed)
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY changed)
    Q_PROPERTY(int completedDownloadCount READ completedDownloadCount NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(orvik::ui::StableListModel* rows READ rows CONSTANT)
public:
    static constexpr int kSearchDebounceMs = 320;

    enum GridMode { Loading, Empty, Catalog, Series };
    Q_ENUM(GridMode)
    // A row of the grid: a section header, a row of cards or series folders from
    // `start`, the load-more button or the gap below the last row.
    enum RowType { HeaderRow, CardsRow, FoldersRow, LoadMoreRow, GapRow };
    Q_ENUM(RowType)
    enum Roles {
        KeyRole = Qt::UserRole,
        TypeRole,
        TitleRole,
        CountTextRole,
        SourceRole,
        StartRole,
        LengthRole,
        SlotsRole,
        LabelRole,
        BusyRole,
    };

    explicit LibraryShellModel(QObject* parent = nullptr);
    ~LibraryShellModel() override;

    QObject* controllerObject() const;
    void setControllerObject(QObject* controller);
    AppController* controller() const { return m_state.controller(); }

    qreal gridWidth() const { return m_gridWidth; }
    qreal titleCharacterWidth() const { return m_titleCharacterWidth; }
    void setTitleCharacterWidth(qreal width);
    void setGridWidth(qreal width);

    bool showHome() const { return m_showHome; }
    bool canPop() const;
    QString searchText() const { return m_searchText; }
    QString title() const;
    QString sourceLine() const;
    QString kindWord() const;
    bool showRail() const;
    live::CategoryGroups groups() const;
    QVariant selectedGroup() const;
    bool favoritesOnly() const;
    bool railLoading() const;
    QString railAllLabel() const;
    bool isLoading() const;
    bool importing() const;
    QString importMessage() const;
    double importFraction() const;
    QString importPercent() const;
    GridMode gridMode() const;
    QString loadingText() const;
    bool searching() const;
    bool hasSources() const;
    bool loadFailure() const { return m_loadFailure.has_value(); }
    QString emptyKind() const;
    QString emptyTitle() const;
    QString emptyLine() const;
    QString emptyIcon() const;
    bool hasMore() const;
    bool isLoadingMore() const;
    QString storageKey() const;
    int columns() const { return m_columns; }
    int sourceCount() const;
    int completedDownloadCount() const;
    int revision() const { return m_revision; }
    ui::StableListModel* rows() { return &m_rows; }

    // A card slot's data: "continue" for the continue-watching row, "items" for the
    // catalog, "folders" for series folders. `revision` only makes the binding
    // follow the state object.
    Q_INVOKABLE QVariantMap card(const QString& source, int index, int revision = 0) const;
    // A card whose focus role is "first" or "firstNew" registers itself; so does the
    // load-more button ("loadMore").
    Q_INVOKABLE void attachFocus(const QString& role, QQuickItem* item);

    // Home menu.
    Q_INVOKABLE void openCategory(const QString& kindWord, bool favorites = false);
    Q_INVOKABLE void openSources();
    Q_INVOKABLE void openDownloads();
    Q_INVOKABLE void openSettings();
    // Header.
    Q_INVOKABLE void showHomeMenu();
    Q_INVOKABLE void search(const QString& text);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openImport();
    // Rail.
    Q_INVOKABLE void selectGroup(const QVariant& group);
    // Loads the view shown again after its load failed.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void showRailFavorites();
    Q_INVOKABLE void moveFromCategoryToCatalog();
    // Grid.
    Q_INVOKABLE void loadMoreAndFocusContinuation();
    // The next page for the wheel or a drag past the end: the focus stays where it is.
    Q_INVOKABLE void loadMoreFromPointer();
    Q_INVOKABLE void play(const QString& source, int index, const QString& key);
    Q_INVOKABLE void openDetails(const QString& source, int index, const QString& key);
    // Left from a card's information button: the card to its left, or, when the
    // rail is what lies that way, the rail's current choice rather than the tile
    // that happens to be level with the button.
    Q_INVOKABLE void moveLeftFrom(QQuickItem* from);
    Q_INVOKABLE void toggleFavorite(const QString& source, int index, const QString& key);
    // The first focus of the library: the rail's selected tile, else the first card.
    Q_INVOKABLE void focusLibraryStart();

    // The position of the first card of the last page loaded by Down, when the view
    // is still the one it was loaded in.
    std::optional<int> activeContinuationIndex() const;
    bool pendingCatalogFocus() const { return m_pendingCatalogFocus; }

public slots:
    // Back on the shell when its guard refused the pop.
    void popRefused();

signals:
    void controllerChanged();
    void viewChanged();
    void gridWidthChanged();
    void titleCharacterWidthChanged();
    void changed();
    void searchTextChanged();
    void showHomeChanged();
    // "Sair" in the exit confirmation: the window closes.
    void exitRequested();

private:
    void handleControllerChange();
    // The state object cleared its search: the field follows.
    void followStateSearch(const AppSnapshot& before, const AppSnapshot& now);
    void setShowHome(bool show);
    void rebuildRows();
    bool focusFirstCatalogItem();
    void scheduleCatalogFocus();
    void reveal(QQuickItem* item, double alignment, int durationMs);
    void showRow(int row);
    int rowOfIndex(const QString& source, int index) const;
    std::optional<ChannelItem> itemAt(const QString& source, int index, const QString& key) const;
    std::optional<SeriesCollection> folderAt(int index, const QString& key) const;
    QVariantMap itemCard(const QString& source, int index, const ChannelItem& item, double progress,
                         const QString& focusRole, bool loadMore) const;
    void run(QCoro::Task<> task);
    void showLibraryNotice();

    QCoro::Task<> openCategoryTask(ContentKind kind, bool favorites);
    QCoro::Task<> refreshTask();
    QCoro::Task<> selectGroupTask(std::optional<QString> group);
    QCoro::Task<> loadMoreTask();
    QCoro::Task<> playTask(ChannelItem item, QList<ChannelItem> episodeQueue);
    QCoro::Task<> detailsTask(ChannelItem item);
    QCoro::Task<> seriesTask(SeriesCollection collection);
    QCoro::Task<> confirmExitTask();
    QCoro::Task<> importTask();
    QCoro::Task<> sourcesTask();
    // Runs a load of the view shown; its failure stays on the empty view.
    void runLoad(QCoro::Task<> load);
    QCoro::Task<> loadTask(QCoro::Task<> load);

    ui::StateBinding m_state{this, [this](const AppSnapshot& before, const AppSnapshot& now) {
        followStateSearch(before, now);
        // A new load of the view replaces what the last one failed with.
        if (now.isLoading && !before.isLoading)
            m_loadFailure.reset();
        handleControllerChange();
    }};
    QPointer<QQuickItem> m_view;
    QPointer<QQuickItem> m_grid;
    QPointer<QQuickItem> m_rail;
    QPointer<QQuickItem> m_route;
    QPointer<QQuickItem> m_firstItemFocus;
    QPointer<QQuickItem> m_firstNewItemFocus;
    QPointer<QQuickItem> m_loadMoreFocus;
    qreal m_gridWidth = 0;
    qreal m_titleCharacterWidth = 0;
    int m_columns = 1;
    bool m_showHome = true;
    bool m_built = false;
    // The sentence about the library file, until its dialog is shown.
    std::optional<QString> m_libraryNotice;
    QString m_searchText;
    // The state object's search as last seen.
    int m_searchTimer = 0;
    bool m_pendingCatalogFocus = false;
    bool m_catalogFocusScheduled = false;
    bool m_exitAsked = false;
    std::optional<int> m_continuationIndex;
    std::optional<QString> m_continuationScope;
    int m_revision = 0;
    // The sentence of the last load of the view that failed; the empty view shows it
    // rather than an empty list.
    std::optional<QString> m_loadFailure;
    ui::StableListModel m_rows;
};

} // namespace home
} // namespace orvik

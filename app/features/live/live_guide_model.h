#pragma once

#include "core/ui/favorite_toggle.h"
#include "core/ui/lazy_list_model.h"
#include "core/ui/stable_list_model.h"
#include "core/ui/state_binding.h"
#include "data/models/channel_item.h"
#include "data/models/epg_program.h"
#include "features/live/guide_channels.h"
#include "features/live/live_category_rail.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvik {

namespace live {

// The rail's groups: names trimmed, blanks dropped, distinct by exact text, ordered
// by their lower-case forms (names equal in lower case keep their first order).
QStringList guideGroups(const QList<ChannelItem>& channels);
// The two steps of it: the distinct names in their first order, and those put in order.
QStringList distinctGroups(const QList<ChannelItem>& channels);
QStringList orderedGroups(const QStringList& groups);
// "21:00 – 22:30" in local time.
QString scheduleTimes(const EpgProgram& program);
// The channels the list shows: the favourites, all, or one group's; and where they
// stand in `channels`, ascending.
QList<int> visiblePositions(const QList<ChannelItem>& channels, bool favoritesOnly, const std::optional<QString>& group);
QList<ChannelItem> visibleChannels(const QList<ChannelItem>& channels, bool favoritesOnly,
                                   const std::optional<QString>& group);
// The source id, U+0000 and the stable key.
QString favoriteKey(const ChannelItem& item);
bool sameChannel(const ChannelItem& a, const ChannelItem& b);

// Starts and releases the picture of the guide's selected channel; the guide asks it
// to restart on every channel choice and to go when the page goes.
class GuidePreview {
public:
    virtual ~GuidePreview() = default;
    virtual QCoro::Task<> restart(ChannelItem item) = 0;
};

// The live guide's state for its QML: the rail's inputs, the channel list, the
// header and the selected channel's schedule.
class LiveGuideModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The page, for the parental check and notices.
    Q_PROPERTY(QQuickItem* view MEMBER m_view NOTIFY viewChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY selectionChanged)
    Q_PROPERTY(orvik::live::CategoryGroups groups READ railGroups NOTIFY catalogChanged)
    Q_PROPERTY(QVariant selectedGroup READ selectedGroup NOTIFY catalogChanged)
    Q_PROPERTY(bool favoritesOnly READ favoritesOnly NOTIFY catalogChanged)
    // The whole list is still being read; the rail waits for it, the channel list
    // shows its channels as they come.
    Q_PROPERTY(bool catalogLoading READ catalogLoading NOTIFY catalogChanged)
    // The channel list has nothing to show yet, and more is coming.
    Q_PROPERTY(bool channelsLoading READ channelsLoading NOTIFY catalogChanged)
    Q_PROPERTY(QString catalogError READ catalogError NOTIFY catalogChanged)
    Q_PROPERTY(int favoritesCount READ favoritesCount NOTIFY catalogChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY catalogChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY catalogChanged)
    Q_PROPERTY(orvik::ui::LazyListModel* channelRows READ channelRows CONSTANT)
    Q_PROPERTY(ScheduleState scheduleState READ scheduleState NOTIFY scheduleChanged)
    Q_PROPERTY(QString scheduleLoadingText READ scheduleLoadingText NOTIFY scheduleChanged)
    Q_PROPERTY(orvik::ui::StableListModel* scheduleRows READ scheduleRows CONSTANT)
public:
    static constexpr int kRefreshMs = 60000;

    enum ScheduleState { Disabled, Loading, Failed, Empty, Programs };
    Q_ENUM(ScheduleState)
    enum ChannelRoles {
        ChannelKeyRole = Qt::UserRole,
        ChannelPositionRole,
        ChannelNameRole,
        ChannelGroupRole,
        ChannelLogoRole,
        ChannelFavoriteRole,
        ChannelSelectedRole,
        ChannelPendingRole,
        ChannelFirstRole,
    };
    // The schedule shows only while it holds programs, in their order.
    enum ScheduleRoles {
        ScheduleOrderRole = Qt::UserRole,
        ScheduleTimesRole,
        ScheduleTitleRole,
        ScheduleDescriptionRole,
        ScheduleCurrentRole,
    };

    explicit LiveGuideModel(QObject* parent = nullptr);
    ~LiveGuideModel() override;

    void start(AppController* controller, ChannelItem item, GuidePreview* preview = nullptr);
    AppController* controller() const { return m_state.controller(); }
    const ChannelItem& selectedItem() const { return m_selectedItem; }
    // Every channel read, in the order received.
    QList<ChannelItem> channels() const { return m_channels.toList(); }
    int channelCount() const { return m_channels.size(); }

    QString selectedName() const { return m_selectedItem.name; }
    QString sourceName() const;
    QStringList groups() const { return m_groups; }
    // The rail's groups, with no counts.
    CategoryGroups railGroups() const { return {m_groups, {}}; }
    QVariant selectedGroup() const;
    bool favoritesOnly() const { return m_favoritesOnly; }
    bool catalogLoading() const { return m_catalogLoading; }
    bool channelsLoading() const { return m_catalogLoading && m_catalogError.isEmpty() && visibleCount() == 0; }
    QString catalogError() const { return m_catalogError; }
    int favoritesCount() const { return m_favoritesCount; }
    int visibleCount() const { return m_channelRows.rowCount(); }
    QString emptyText() const;
    ui::LazyListModel* channelRows() { return &m_channelRows; }
    ScheduleState scheduleState() const;
    QString scheduleLoadingText() const;
    ui::StableListModel* scheduleRows() { return &m_scheduleRows; }

    // The selected channel's row in the list, -1 when the list does not show it.
    Q_INVOKABLE int selectedRow() const;
    Q_INVOKABLE void showFavorites();
    // Null or undefined for all channels.
    Q_INVOKABLE void selectGroup(const QVariant& group);
    Q_INVOKABLE void activateChannel(const QString& key);
    // OK on the channel `key` is still moving the focus to the preview (the channel
    // starts first): a key pressed on it meanwhile acts from the preview.
    Q_INVOKABLE bool previewFocusPending(const QString& key) const { return m_previewFocusKey == key; }
    // The focus went elsewhere from the preview it was going to: the move is dropped.
    Q_INVOKABLE void dropPreviewFocus() { m_previewFocusKey.reset(); }
    Q_INVOKABLE void toggleFavorite(const QString& key);
    Q_INVOKABLE void reloadSchedule();
    Q_INVOKABLE void reloadCatalog();

signals:
    void viewChanged();
    void selectionChanged();
    void catalogChanged();
    void scheduleChanged();
    // The channel of row `key` is selected: the preview should take the focus if
    // that channel's tile still has it.
    void previewFocusRequested(const QString& key);

private:
    void handleStateChange(const AppSnapshot& before, const AppSnapshot& now);
    void showChannels();
    // A page of the list read: its channels join the list, and those the list shows
    // join its rows at the end.
    void appendChannels(QList<ChannelItem> page);
    QVariant channelValue(int position, int row, int role) const;
    // The rows that show `channel` read differently in `roles`.
    void channelChanged(const ChannelItem& channel, const QList<int>& roles);
    void rebuildSchedule();
    void armRefresh();
    std::optional<ChannelItem> channelByKey(const QString& key) const;
    QCoro::Task<> catalogTask(int generation);
    QCoro::Task<> scheduleTask(int generation);
    QCoro::Task<> groupTask(std::optional<QString> group);
    QCoro::Task<> selectTask(ChannelItem channel);
    void favoriteToggled(const ChannelItem& channel, bool stored);

    ui::StateBinding m_state{this, [this](const AppSnapshot& before, const AppSnapshot& now) {
        handleStateChange(before, now);
    }};
    QPointer<QQuickItem> m_view;
    // The preview when it is a screen object, watched so a preview that went first
    // is never reached.
    GuidePreview* m_preview = nullptr;
    QPointer<QObject> m_previewObject;
    GuidePreview* preview() const { return m_previewObject ? m_preview : nullptr; }
    bool m_started = false;
    ChannelItem m_selectedItem;
    std::optional<QString> m_previewFocusKey;
    // As the catalog handed it over, never copied: the list's rows are positions in it
    // and read their roles from it when shown.
    GuideChannels m_channels;
    int m_favoritesCount = 0;
    QStringList m_groups;
    // The rail's groups met so far in the pages read, in their first order.
    QStringList m_foundGroups;
    QSet<QString> m_seenGroups;
    std::optional<QString> m_selectedGroup;
    bool m_favoritesOnly = false;
    bool m_catalogLoading = true;
    QString m_catalogError;
    int m_catalogGeneration = 0;
    ui::FavoriteToggle m_favorites;
    // The schedule query: running, failed or answered.
    bool m_scheduleRunning = true;
    bool m_scheduleFailed = false;
    QList<EpgProgram> m_schedule;
    int m_scheduleGeneration = 0;
    int m_refreshTimer = 0;
    ui::LazyListModel m_channelRows;
    ui::StableListModel m_scheduleRows;
};

} // namespace live
} // namespace orvik

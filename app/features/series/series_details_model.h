#pragma once

#include "core/ui/favorite_toggle.h"
#include "core/ui/stable_list_model.h"
#include "core/ui/state_binding.h"
#include "data/models/channel_item.h"
#include "data/models/series_collection.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orvik {

namespace series {

// A missing season or episode number sorts after every real one.
inline constexpr qint64 kMissingNumber = qint64(1) << 30;

// Season, then episode number, then the names in lower case.
bool episodeBefore(const ChannelItem& a, const ChannelItem& b);
QList<ChannelItem> orderedEpisodes(QList<ChannelItem> episodes);
// The distinct seasons ascending, then none (the other episodes) when some episode
// has no season or no season number exists at all.
QList<std::optional<qint64>> seasonsOf(const QList<ChannelItem>& episodes);
// "T2 · E5", "EPISÓDIO 5" or "EPISÓDIO".
QString episodeCode(const ChannelItem& episode);

// The series page's state for its QML: the overview and the season and episode
// browser in one route. While the browser is open the route refuses to pop and back
// closes the browser instead.
class SeriesDetailsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString group READ group NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString poster READ poster NOTIFY changed)
    Q_PROPERTY(QString backdrop READ backdrop NOTIFY changed)
    Q_PROPERTY(QStringList pills READ pills NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool episodesOpen READ episodesOpen NOTIFY changed)
    Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
    Q_PROPERTY(QString seasonEmptyText READ seasonEmptyText NOTIFY changed)
    // For the episodes' download buttons.
    Q_PROPERTY(QObject* controller READ controllerObject NOTIFY changed)
    Q_PROPERTY(orvik::ui::StableListModel* seasonRows READ seasonRows CONSTANT)
    // The shown season's episodes.
    Q_PROPERTY(orvik::ui::StableListModel* episodeRows READ episodeRows CONSTANT)
public:
    enum SeasonRoles { SeasonKeyRole = Qt::UserRole, SeasonLabelRole, SeasonCountRole, SeasonSelectedRole, SeasonFirstRole };
    // EpisodeProgressRole is -1 for none.
    enum EpisodeRoles {
        EpisodeKeyRole = Qt::UserRole,
        EpisodeCodeRole,
        EpisodeLabelRole,
        EpisodeLogoRole,
        EpisodeProgressRole,
        EpisodeFavoriteRole,
        EpisodePendingRole,
        EpisodeFirstRole,
        EpisodeDownloadItemRole,
    };

    explicit SeriesDetailsModel(QObject* parent = nullptr);

    void start(AppController* controller, SeriesCollection collection,
               std::function<void(ChannelItem, QList<ChannelItem>)> onPlay);

    QString title() const { return m_collection.title; }
    QString group() const;
    QString description() const;
    QString poster() const { return m_collection.logoUrl.value_or(QString()); }
    QString backdrop() const { return m_collection.backdropUrl.value_or(QString()); }
    QStringList pills() const;
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool episodesOpen() const { return m_episodesOpen; }
    bool canPop() const { return !m_episodesOpen; }
    QString seasonEmptyText() const;
    ui::StableListModel* seasonRows() { return &m_seasonRows; }
    ui::StableListModel* episodeRows() { return &m_episodeRows; }
    const QList<ChannelItem>& episodes() const { return m_episodes; }

    QObject* controllerObject() const;

    Q_INVOKABLE void reload();
    Q_INVOKABLE void openEpisodes();
    // The header's back button, and a refused pop of the route.
    Q_INVOKABLE void back();
    Q_INVOKABLE void selectSeason(const QString& key);
    Q_INVOKABLE void play(const QString& key);
    Q_INVOKABLE void toggleFavorite(const QString& key);

signals:
    void changed();
    // The page leaves (back from the overview).
    void leave();
    // Focus requests for the page: "open" (the overview's button), "season" (the
    // first season button), "episode" (the first episode card).
    void focusRequested(const QString& target);

private:
    QCoro::Task<> loadTask();
    void favoriteToggled(const ChannelItem& episode, bool stored);
    void rebuild();
    std::optional<ChannelItem> episodeByKey(const QString& key) const;

    // Held for its operations and the episodes' resume points; the page rebuilds
    // after its own operations, not on every notification.
    ui::StateBinding m_state{this, {}};
    SeriesCollection m_collection;
    std::function<void(ChannelItem, QList<ChannelItem>)> m_onPlay;
    bool m_started = false;
    QList<ChannelItem> m_episodes;
    QList<std::optional<qint64>> m_seasons;
    std::optional<qint64> m_selectedSeason;
    bool m_loading = true;
    QString m_error;
    bool m_episodesOpen = false;
    ui::FavoriteToggle m_favorites;
    ui::StableListModel m_seasonRows;
    ui::StableListModel m_episodeRows;
};

} // namespace series
} // namespace orvik

/*
 * Loads the episodes of one series, orders them and presents them as a row list of seasons and a
 * row list of the selected season's episodes. start() binds the controller and triggers the first
 * load; loading, season selection and favourite changes then update m_episodes or m_selectedSeason
 * and call rebuild(), which derives both row lists from them. The page moves between a closed and
 * an open episode view, and focus requests go out by name as signals. Rows are addressed by string
 * keys, which are looked up again in the current data on every action.
 */
#include "series_details_model.h"
#include "core/base/text.h"

#include "core/ui/app_notice.h"
#include "features/downloads/download_action_button.h"
#include "core/ui/ui_clock.h"
#include "data/series_naming.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

#include <QLocale>
#include <QQmlEngine>

#include <algorithm>

namespace orvik::series {

namespace {

const ui::StableListModel::RoleNames kSeasonRoles{{SeriesDetailsModel::SeasonKeyRole, "key"},
                                                  {SeriesDetailsModel::SeasonLabelRole, "label"},
                                                  {SeriesDetailsModel::SeasonCountRole, "count"},
                                                  {SeriesDetailsModel::SeasonSelectedRole, "selected"},
                                                  {SeriesDetailsModel::SeasonFirstRole, "first"}};
const ui::StableListModel::RoleNames kEpisodeRoles{{SeriesDetailsModel::EpisodeKeyRole, "key"},
                                                   {SeriesDetailsModel::EpisodeCodeRole, "code"},
                                                   {SeriesDetailsModel::EpisodeLabelRole, "label"},
                                                   {SeriesDetailsModel::EpisodeLogoRole, "logo"},
                                                   {SeriesDetailsModel::EpisodeProgressRole, "progress"},
                                                   {SeriesDetailsModel::EpisodeFavoriteRole, "favorite"},
                                                   {SeriesDetailsModel::EpisodePendingRole, "pending"},
                                                   {SeriesDetailsModel::EpisodeFirstRole, "first"},
                                                   {SeriesDetailsModel::EpisodeDownloadItemRole, "downloadItem"}};

void reportFailure(std::exception_ptr error)
{
    qWarning("%s", qPrintable(failureSentence(error, QStringLiteral("Uma operação da página da série falhou."))));
}

// Gives a season a text key, "series-season-2" for season 2 and "series-season-other" for episodes
// without one. selectSeason() finds the season by building the same keys again, so both uses must
// stay in step.
QString seasonKey(const std::optional<qint64>& season)
{
    return QStringLiteral("series-season-") + (season ? QString::number(*season) : QStringLiteral("other"));
}

// Ids decide only when both sides have one; if either lacks it, source and stable key must both
// match.
bool sameEpisode(const ChannelItem& a, const ChannelItem& b)
{
    if (a.id && b.id)
        return *a.id == *b.id;
    return a.sourceId == b.sourceId && a.stableKey == b.stableKey;
}

} // namespace

// Compares season, then episode number, then the name without regard to case. A missing number is
// replaced by kMissingNumber on both sides, so two episodes without a season tie there and go on
// to the next criterion.
bool episodeBefore(const ChannelItem& a, const ChannelItem& b)
{
    const qint64 seasonA = a.season.value_or(kMissingNumber);
    const qint64 seasonB = b.season.value_or(kMissingNumber);
    if (seasonA != seasonB)
        return seasonA < seasonB;
    const qint64 episodeA = a.episode.value_or(kMissingNumber);
    const qint64 episodeB = b.episode.value_or(kMissingNumber);
    if (episodeA != episodeB)
        return episodeA < episodeB;
    return a.name.toLower() < b.name.toLower();
}

// The stable sort keeps episodes that tie on all three criteria in the order they were received.
QList<ChannelItem> orderedEpisodes(QList<ChannelItem> episodes)
{
    std::stable_sort(episodes.begin(), episodes.end(), episodeBefore);
    return episodes;
}

// Answers the distinct seasons in ascending order, with the entry for episodes without a season
// last: 2, none, 1, 2 gives 1, 2, none. An empty list gives that one entry alone, so the result
// has at least one element.
QList<std::optional<qint64>> seasonsOf(const QList<ChannelItem>& episodes)
{
    QList<qint64> numbers;
    bool missing = false;
    for (const ChannelItem& episode : episodes) {
        if (!episode.season)
            missing = true;
        else if (!numbers.contains(*episode.season))
            numbers.append(*episode.season);
    }
    std::sort(numbers.begin(), numbers.end());
    QList<std::optional<qint64>> seasons;
    for (qint64 number : numbers)
        seasons.append(number);
    if (missing || numbers.isEmpty())
        seasons.append(std::nullopt);
    return seasons;
}

// Season 1 with episode 4 gives "T1 · E4", and episode 4 alone gives "EPISÓDIO 4". A season
// without an episode number is not shown, leaving the bare word.
QString episodeCode(const ChannelItem& episode)
{
    if (episode.season && episode.episode)
        return QStringLiteral("T") + QString::number(*episode.season) + QStringLiteral(" · E") +
               QString::number(*episode.episode);
    if (episode.episode)
        return QStringLiteral("EPISÓDIO ") + QString::number(*episode.episode);
    return QStringLiteral("EPISÓDIO");
}

SeriesDetailsModel::SeriesDetailsModel(QObject* parent)
    : QObject(parent),
      m_favorites(this, &reportFailure),
      m_seasonRows(kSeasonRoles, SeasonKeyRole), m_episodeRows(kEpisodeRoles, EpisodeKeyRole)
{
}

// Takes effect once. A call without a controller is ignored before m_started is set, so a later
// call with one still works. The collection must be in place before reload(), because the load
// reads its title and key.
void SeriesDetailsModel::start(AppController* controller, SeriesCollection collection,
                               std::function<void(ChannelItem, QList<ChannelItem>)> onPlay)
{
    if (m_started || !controller)
        return;
    m_started = true;
    m_state.bind(controller);
    m_collection = std::move(collection);
    m_onPlay = std::move(onPlay);
    emit changed();
    reload();
}

// The locale is fixed, so the upper-case form does not depend on the system's language settings.
QString SeriesDetailsModel::group() const
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toUpper(m_collection.groupName);
}

QString SeriesDetailsModel::description() const
{
    if (m_collection.description && !m_collection.description->trimmed().isEmpty())
        return *m_collection.description;
    return QStringLiteral("A playlist não forneceu uma sinopse para esta série.");
}

// Until episodes are loaded the counts come from the collection; from then on they are taken from
// the loaded list, which may differ. Year, genre and rating are added only when present, and the
// two texts only when not blank.
QStringList SeriesDetailsModel::pills() const
{
    qint64 seasons = m_collection.seasonCount;
    qint64 episodes = m_collection.episodeCount;
    if (!m_episodes.isEmpty()) {
        seasons = 0;
        for (const auto& season : m_seasons) {
            // The entry of the other episodes counts only when one lacks a season.
            if (season || std::any_of(m_episodes.begin(), m_episodes.end(),
                                      [](const ChannelItem& e) { return !e.season; }))
                ++seasons;
        }
        episodes = m_episodes.size();
    }
    QStringList pills{text::countText(seasons, u"temporada", u"temporadas"),
                      text::countText(episodes, u"episódio", u"episódios")};
    if (m_collection.year)
        pills.append(QString::number(*m_collection.year));
    if (m_collection.genre && !m_collection.genre->trimmed().isEmpty())
        pills.append(*m_collection.genre);
    if (m_collection.rating && !m_collection.rating->trimmed().isEmpty())
        pills.append(QStringLiteral("Classificação ") + *m_collection.rating);
    return pills;
}

QString SeriesDetailsModel::seasonEmptyText() const
{
    return m_episodeRows.rowCount() == 0 ? QStringLiteral("Nenhum episódio encontrado nesta temporada.") : QString();
}

QObject* SeriesDetailsModel::controllerObject() const
{
    return m_state.controllerObject();
}

// The loading flag is set and announced before the task starts, so openEpisodes() refuses until
// the load has ended.
void SeriesDetailsModel::reload()
{
    if (!m_state.controller())
        return;
    m_loading = true;
    m_error.clear();
    emit changed();
    detach(loadTask(), &reportFailure);
}

// The request may outlive the model, so the result is kept in locals and members are touched only
// after self has been checked. A failure is noted in a flag and handled after that check.
QCoro::Task<> SeriesDetailsModel::loadTask()
{
    QPointer<SeriesDetailsModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    QList<ChannelItem> loaded;
    bool failed = false;
    try {
        auto asking = controller->episodesForSeries(m_collection.title, m_collection.seriesKey);
        loaded = co_await std::move(asking);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    m_loading = false;
    if (failed) {
        // What was loaded before stays.
        m_error = QStringLiteral("Não foi possível carregar os episódios desta série.");
        rebuild();
        co_return;
    }
    m_episodes = orderedEpisodes(std::move(loaded));
    m_seasons = seasonsOf(m_episodes);
    // Each successful load, a repeated one included, goes back to the first season: someone
    // viewing season 3 of 1 to 3 is shown season 1 again.
    m_selectedSeason = m_seasons.isEmpty() ? std::nullopt : m_seasons.first();
    m_error = m_episodes.isEmpty()
                  ? QStringLiteral("Nenhum episódio foi recebido para esta série. Tente carregar novamente.")
                  : QString();
    rebuild();
    // With the episode view open the focus is left where it is, since "open" belongs to the closed
    // view.
    if (!m_episodesOpen)
        emit focusRequested(QStringLiteral("open"));
}

// Must run after any change to the episodes, the selected season or a pending favourite, since the
// rows hold copies of these values. changed() comes last, so that listeners reading
// seasonEmptyText() see the new row count.
void SeriesDetailsModel::rebuild()
{
    QList<ui::StableListModel::Row> seasons;
    for (const auto& season : m_seasons) {
        // Two empty optionals compare equal, so the entry without a number counts exactly the
        // episodes that lack a season.
        const qint64 count = std::count_if(m_episodes.begin(), m_episodes.end(),
                                           [&season](const ChannelItem& e) { return e.season == season; });
        seasons.append({{SeasonKeyRole, seasonKey(season)},
                        {SeasonLabelRole, season ? QStringLiteral("Temporada ") + QString::number(*season)
                                          : QStringLiteral("Outros episódios")},
                        {SeasonCountRole, count},
                        {SeasonSelectedRole, season == m_selectedSeason},
                        {SeasonFirstRole, seasons.isEmpty()}});
    }
    m_seasonRows.setRows(seasons);

    QList<ui::StableListModel::Row> episodes;
    for (const ChannelItem& episode : m_episodes) {
        if (episode.season != m_selectedSeason)
            continue;
        // Without a controller or a stored progress the row gets -1.0, which tells "no progress"
        // apart from a fraction of 0.
        const auto progress = m_state.controller() ? m_state.controller()->playbackProgressFor(episode) : std::nullopt;
        episodes.append(
            {{EpisodeKeyRole, episode.stableKey},
             {EpisodeCodeRole, episodeCode(episode)},
             {EpisodeLabelRole,
              SeriesNaming::episodeLabel(episode.episode, episode.name, episode.season, m_collection.title)},
             {EpisodeLogoRole, episode.logoUrl.value_or(QString())},
             {EpisodeProgressRole, progress ? progress->fraction() : -1.0},
             {EpisodeFavoriteRole, episode.isFavorite},
             {EpisodePendingRole, m_favorites.isPending(episode.stableKey)},
             {EpisodeFirstRole, episodes.isEmpty()},
             {EpisodeDownloadItemRole, downloads::DownloadActionButtonModel::jsonOf(episode)}});
    }
    m_episodeRows.setRows(episodes);
    emit changed();
}

void SeriesDetailsModel::openEpisodes()
{
    if (m_loading || m_episodes.isEmpty())
        return;
    m_episodesOpen = true;
    emit changed();
    emit focusRequested(QStringLiteral("season"));
}

// Goes back one level at a time: an open episode view is closed first, and only a further call
// emits leave().
void SeriesDetailsModel::back()
{
    if (!m_episodesOpen) {
        emit leave();
        return;
    }
    m_episodesOpen = false;
    emit changed();
    emit focusRequested(QStringLiteral("open"));
}

// A key that matches no current season changes nothing, for example one from rows replaced by a
// reload.
void SeriesDetailsModel::selectSeason(const QString& key)
{
    for (const auto& season : m_seasons) {
        if (seasonKey(season) == key) {
            m_selectedSeason = season;
            rebuild();
            return;
        }
    }
}

// Searches the episodes of all seasons, not just the rows shown, and answers a copy of the first
// match.
std::optional<ChannelItem> SeriesDetailsModel::episodeByKey(const QString& key) const
{
    for (const ChannelItem& episode : m_episodes) {
        if (episode.stableKey == key)
            return episode;
    }
    return std::nullopt;
}

// The callback gets the whole ordered list, not only the selected season, so what follows the
// episode may lie in the next season.
void SeriesDetailsModel::play(const QString& key)
{
    const auto episode = episodeByKey(key);
    if (episode && m_onPlay)
        m_onPlay(*episode, m_episodes);
}

// Rebuilding as soon as the toggle is accepted lets the row pick up its pending state;
// favoriteToggled() rebuilds again once the outcome is known.
void SeriesDetailsModel::toggleFavorite(const QString& key)
{
    const auto episode = episodeByKey(key);
    if (episode && m_favorites.toggle(m_state.controller(), *episode, key,
                                      [this](const ChannelItem& each, bool stored) { favoriteToggled(each, stored); }))
        rebuild();
}

void SeriesDetailsModel::favoriteToggled(const ChannelItem& episode, bool stored)
{
    if (stored) {
        for (ChannelItem& each : m_episodes) {
            // The new value is the opposite of the copy handed in, not of each entry, so entries
            // for the same episode all end up alike even if they differed before.
            if (sameEpisode(each, episode))
                each = each.copyWith(!episode.isFavorite);
        }
    } else {
        ui::AppNotice::showIn(qmlEngine(this), QStringLiteral("Não foi possível alterar o favorito."), true);
    }
    // Needed after a failure as well, because the rows must read the pending state again although
    // the episodes are unchanged.
    rebuild();
}

} // namespace orvik::series

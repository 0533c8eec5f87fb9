/*
 * Prepares what a details page shows for one item: its texts, chips, programme guide and favourite
 * state. start takes the item and controller once, then loads the guide; a live channel reloads it
 * periodically, while other content asks for its track counts instead. The loads are coroutines
 * that can outlast the model, so they hold guarded pointers or copies across each wait. Every
 * guide change passes through guideChanged, which rebuilds the rows from the stored guide.
 */
#include "content_details_model.h"

#include "core/base/url.h"
#include "features/downloads/download_action_button.h"
#include "core/ui/ui_clock.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

#include <QLocale>

#include <algorithm>
#include <QQmlEngine>

namespace orvik::details {

namespace {

void reportFailure(std::exception_ptr error)
{
    // The sentence is passed as an argument, not as the format, so a percent sign in it is printed
    // as it stands.
    qWarning("%s", qPrintable(failureSentence(error, QStringLiteral("Uma operação da página de detalhes falhou."))));
}

QString upper(const QString& text)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toUpper(text);
}

} // namespace

// Minutes are rounded down and padded only after an hour: 3900 seconds is 65 minutes and reads "1h
// 05min", while 45 seconds reads "0min". Zero or a negative length counts as unknown and gives no
// chip.
std::optional<QString> durationText(qint64 seconds)
{
    if (seconds <= 0)
        return std::nullopt;
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("min");
    return QString::number(minutes / 60) + QStringLiteral("h ") + QString::number(minutes % 60).rightJustified(2, u'0') +
           QStringLiteral("min");
}

QList<Chip> metadataChips(const ChannelItem& item, const std::optional<MediaTrackCapabilities>& tracks)
{
    QList<Chip> chips;
    const auto add = [&chips](const QString& text, const QString& icon = {}, const QString& key = {}) {
        chips.append(Chip{text, icon, key});
    };
    if (item.year)
        add(QString::number(*item.year));
    if (item.genre && !item.genre->trimmed().isEmpty())
        add(*item.genre);
    if (item.rating && !item.rating->trimmed().isEmpty())
        add(QStringLiteral("Classificação ") + *item.rating);
    if (const auto duration = durationText(item.duration))
        add(*duration);
    if (item.season && item.episode)
        add(QStringLiteral("T") + QString::number(*item.season) + QStringLiteral(" E") + QString::number(*item.episode));
    // An unknown audio count is taken as 0, so the badge needs a known count of at least two.
    if (tracks && tracks->audioTrackCount.value_or(0) > 1)
        add(QStringLiteral("Dual áudio"), QStringLiteral("audio"), QStringLiteral("media-badge-dual-audio"));
    if (tracks && tracks->hasSubtitles())
        add(QStringLiteral("Legendas"), QStringLiteral("subtitles"), QStringLiteral("media-badge-subtitles"));
    return chips;
}

double programProgress(const EpgProgram& program, Instant now)
{
    const qint64 total = program.endsAt.seconds() - program.startsAt.seconds();
    // Rejects programmes that end when they start or earlier, which also keeps the division below
    // from dividing by zero.
    if (total < 1)
        return 0.0;
    const qint64 elapsed = now.seconds() - program.startsAt.seconds();
    // A programme from 1000 to 4600 seen at 1900 gives 900 / 3600 = 0.25. The clamp holds the
    // value at 0 before the start and at 1 after the end.
    return std::clamp(double(elapsed) / double(total), 0.0, 1.0);
}

QString timeOfDay(const QDateTime& local, bool use24Hour)
{
    // A fixed English locale makes the 12-hour marker read AM or PM whatever language the system
    // uses.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(local.time(), use24Hour ? QStringLiteral("HH:mm") : QStringLiteral("h:mm AP"));
}

bool systemUses24HourClock()
{
    // Qt writes the AM/PM marker in a time format as "AP" or "a", so an "a" of either case means a
    // 12-hour clock.
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    return !format.contains(u'a', Qt::CaseInsensitive);
}

ContentDetailsModel::ContentDetailsModel(QObject* parent)
    : QObject(parent), m_favorites(this, &reportFailure),
      m_guideRows({{GuideCurrentRole, "current"},
                   {GuideLabelRole, "label"},
                   {GuideTitleRole, "title"},
                   {GuideTimesRole, "times"},
                   {GuideDescriptionRole, "description"},
                   {GuideProgressRole, "progress"}},
                  GuideCurrentRole)
{
    // Connected in the constructor, before any outside listener can be, so the rows are already
    // rebuilt when later listeners hear the same signal.
    connect(this, &ContentDetailsModel::guideChanged, this, &ContentDetailsModel::rebuildGuide);
}

// The engine may be gone or never have been set, in which case there is no clock to cancel on.
ContentDetailsModel::~ContentDetailsModel()
{
    if (m_refreshTimer)
        if (auto* engine = qmlEngine(this))
            ui::UiClock::forEngine(engine)->cancel(m_refreshTimer);
}

void ContentDetailsModel::start(AppController* controller, ChannelItem item, std::function<void()> onPlay)
{
    // A call without a controller does not count as the start, so a later call with one still
    // works. After that, further calls are ignored and the page keeps its first item.
    if (m_started || !controller)
        return;
    m_started = true;
    // The controller and item must be in place before the signals and loads below, since the
    // chips, the guide and the track request all read them.
    m_state.bind(controller);
    m_item = std::move(item);
    m_onPlay = std::move(onPlay);
    emit itemChanged();
    emit chipsChanged();
    loadGuide();
    if (isLive()) {
        armRefresh();
    } else {
        detach(tracksTask(), &reportFailure);
    }
}

void ContentDetailsModel::armRefresh()
{
    auto* engine = qmlEngine(this);
    // Without a QML engine there is no clock, so the guide is loaded just once, by start.
    if (!engine)
        return;
    m_refreshTimer = ui::UiClock::forEngine(engine)->startPeriodic(kRefreshMs, this, [this] { loadGuide(); });
}

void ContentDetailsModel::loadGuide()
{
    if (!isLive()) {
        // Content that is not live has no guide: this settles on the empty state at once and asks
        // the controller nothing.
        m_guideLoading = false;
        m_guide = {};
        emit guideChanged();
        return;
    }
    // Announced before the request starts, so the page shows the loading state even if the answer
    // comes back without a wait.
    m_guideLoading = true;
    emit guideChanged();
    // Each load takes a new number, which makes the answer of an earlier load still under way
    // stale.
    detach(guideTask(++m_guideGeneration), &reportFailure);
}

QCoro::Task<> ContentDetailsModel::guideTask(int generation)
{
    // The model can be destroyed while the request is awaited, so after that point it is reached
    // only through this pointer, which then reads null.
    QPointer<ContentDetailsModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    if (!controller)
        co_return;
    ProgramGuide guide;
    try {
        auto asking = controller->guideFor(m_item);
        guide = co_await std::move(asking);
    } catch (...) {
        // Any failure reads as a channel without a guide.
        guide = {};
    }
    // The null test must come first, as the second test reads the model. If load 3 is slow and
    // load 4 has begun, the answer to 3 is dropped whether it comes before or after that of 4.
    if (!self || generation != self->m_guideGeneration)
        co_return;
    self->m_guide = guide;
    self->m_guideLoading = false;
    emit self->guideChanged();
}

QCoro::Task<> ContentDetailsModel::tracksTask()
{
    QPointer<AppController> controller = m_state.controller();
    if (!controller)
        co_return;
    // Copied into the coroutine, so the request does not depend on the model staying alive.
    // Nothing below touches the model again.
    const ChannelItem item = m_item;
    const auto address = Url::parse(item.streamUrl);
    try {
        // These addresses ask for a refresh; others, including one that does not parse, use the
        // plain load.
        if (address && address->scheme() == u"orvik-xtream") {
            auto refreshing = controller->refreshMediaTrackCapabilities(item);
            co_await std::move(refreshing);
        } else {
            auto loading = controller->loadMediaTrackCapabilities(item);
            co_await std::move(loading);
        }
    } catch (...) {
        // Without counts the badges stay absent.
    }
}

QString ContentDetailsModel::kind() const { return contentKindLabel(m_item.kind); }

QString ContentDetailsModel::headerLabel() const
{
    return isLive() ? QStringLiteral("INFORMAÇÕES DO CANAL") : QStringLiteral("DETALHES");
}

QString ContentDetailsModel::overline() const
{
    const QString group = upper(m_item.groupName);
    return isLive() ? QStringLiteral("AO VIVO · ") + group : group;
}

QString ContentDetailsModel::description() const
{
    // A description of nothing but white space counts as missing and gives the standard sentence.
    if (m_item.description && !m_item.description->trimmed().isEmpty())
        return *m_item.description;
    return isLive() ? QStringLiteral("A emissora não forneceu uma descrição para este canal.")
                    : QStringLiteral("A playlist não forneceu uma sinopse para este conteúdo.");
}

QString ContentDetailsModel::playText() const
{
    return isLive() ? QStringLiteral("Assistir ao canal") : QStringLiteral("Assistir agora");
}

QString ContentDetailsModel::favoriteText() const
{
    return m_item.isFavorite ? QStringLiteral("Remover dos favoritos") : QStringLiteral("Adicionar aos favoritos");
}

QVariantList ContentDetailsModel::chips() const
{
    QVariantList list;
    // A live channel, or a model not yet bound to a controller, has no track counts, so
    // metadataChips leaves out the audio and subtitle badges.
    const auto tracks = m_state.controller() && !isLive() ? m_state.controller()->cachedMediaTrackCapabilities(m_item)
                                                  : std::optional<MediaTrackCapabilities>();
    for (const Chip& chip : metadataChips(m_item, tracks))
        list.append(QVariantMap{{QStringLiteral("text"), chip.text},
                                {QStringLiteral("icon"), chip.icon},
                                {QStringLiteral("key"), chip.key}});
    return list;
}

ContentDetailsModel::GuideState ContentDetailsModel::guideState() const
{
    // Checked first because m_guide still holds the previous answer during a reload.
    if (m_guideLoading)
        return Loading;
    return m_guide.isEmpty() ? Empty : Programs;
}

// Gives at most two rows, the current programme before the next, and none while loading. The clock
// format is read on each rebuild, so a changed system setting shows at the next one.
void ContentDetailsModel::rebuildGuide()
{
    QList<ui::StableListModel::Row> rows;
    const Instant now = Instant::now();
    const bool use24Hour = systemUses24HourClock();
    const auto row = [&](const EpgProgram& program, bool current) {
        QString times = timeOfDay(program.startsAt.toLocal(), use24Hour) + QStringLiteral(" – ") +
                        timeOfDay(program.endsAt.toLocal(), use24Hour);
        if (program.episodeLabel && !program.episodeLabel->trimmed().isEmpty())
            times += QStringLiteral(" · ") + *program.episodeLabel;
        // Progress is -1 for the next programme, a value programProgress cannot return, so the two
        // cases stay distinct.
        return ui::StableListModel::Row{
            {GuideCurrentRole, current},
            {GuideLabelRole, current ? QStringLiteral("AGORA") : QStringLiteral("A SEGUIR")},
            {GuideTitleRole, program.title},
            {GuideTimesRole, times},
            {GuideDescriptionRole, program.description.value_or(QString()).trimmed()},
            {GuideProgressRole, current ? programProgress(program, now) : -1.0}};
    };
    if (!m_guideLoading && m_guide.current)
        rows.append(row(*m_guide.current, true));
    if (!m_guideLoading && m_guide.next)
        rows.append(row(*m_guide.next, false));
    m_guideRows.setRows(rows);
}

void ContentDetailsModel::play()
{
    // Calling an empty std::function throws, and the callback is empty until start has been given
    // one.
    if (m_onPlay)
        m_onPlay();
}

void ContentDetailsModel::toggleFavorite()
{
    // A second press while the first is stored would only write the same value.
    // On failure the button stays as it was; the page shows nothing else.
    const bool started = m_favorites.toggle(m_state.controller(), m_item, m_item.stableKey,
                                            [this](const ChannelItem& item, bool stored) {
                                                // The item changes only once the new value is
                                                // stored, but itemChanged is emitted on failure too,
                                                // so the page reads its state again either way.
                                                if (stored)
                                                    m_item = m_item.copyWith(!item.isFavorite);
                                                emit itemChanged();
                                            });
    if (started)
        emit itemChanged();
}

QObject* ContentDetailsModel::controllerObject() const
{
    return m_state.controllerObject();
}

QString ContentDetailsModel::downloadItem() const
{
    return downloads::DownloadActionButtonModel::jsonOf(m_item);
}

} // namespace orvik::details

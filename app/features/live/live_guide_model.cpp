/*
 * Reads the live channels page by page into one list, shows a filtered view of it as positions in
 * that list, and keeps the selected channel's schedule beside it. start() binds the controller and
 * the first channel, then sets the schedule, the catalog and the preview going without waiting for
 * one another. Each reload takes a new generation number, and a coroutine that wakes to find
 * another number, or the model gone, drops its result. Category, channel and favourite choices
 * write the shared members first and then notify the row models and QML, which read those members
 * back.
 */
#include "live_guide_model.h"

#include "core/base/on_worker.h"
#include "core/ui/app_notice.h"
#include "core/ui/ui_clock.h"
#include "data/catalog_ordering.h"
#include "features/parental/parental_pin_dialog.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

#include <QQmlEngine>

#include <algorithm>
#include <utility>

namespace orvik::live {

namespace {

const ui::LazyListModel::RoleNames kChannelRoles{
    {LiveGuideModel::ChannelKeyRole, "key"},           {LiveGuideModel::ChannelPositionRole, "position"},
    {LiveGuideModel::ChannelNameRole, "name"},         {LiveGuideModel::ChannelGroupRole, "group"},
    {LiveGuideModel::ChannelLogoRole, "logo"},         {LiveGuideModel::ChannelFavoriteRole, "favorite"},
    {LiveGuideModel::ChannelSelectedRole, "selected"}, {LiveGuideModel::ChannelPendingRole, "pending"},
    {LiveGuideModel::ChannelFirstRole, "first"}};

// ScheduleOrderRole has no name here: it goes to m_scheduleRows in the constructor and is not
// meant for the delegates.
const ui::StableListModel::RoleNames kScheduleRoles{{LiveGuideModel::ScheduleTimesRole, "times"},
                                                    {LiveGuideModel::ScheduleTitleRole, "title"},
                                                    {LiveGuideModel::ScheduleDescriptionRole, "description"},
                                                    {LiveGuideModel::ScheduleCurrentRole, "current"}};

// Takes what detached coroutines and the favourite toggle throw. The sentence goes through "%s",
// so a percent sign in it is not read as a format.
void reportFailure(std::exception_ptr error)
{
    qWarning("%s", qPrintable(failureSentence(error, QStringLiteral("Uma operação do guia ao vivo falhou."))));
}

// Source "s1" and stable key "42" give "s1-42". QML hands this key back to activateChannel and
// toggleFavorite, so hasRowKey must change together with it.
QString rowKey(const ChannelItem& item)
{
    return item.sourceId + u'-' + item.stableKey;
}

// rowKey(item) == key, without making the key.
bool hasRowKey(const ChannelItem& item, QStringView key)
{
    // The length comes first because it also makes at() valid: for "s1-42" it is 2 + 1 + 2 = 5, so
    // index 2, the dash, is sure to exist.
    return key.size() == item.sourceId.size() + 1 + item.stableKey.size() && key.endsWith(item.stableKey) &&
           key.startsWith(item.sourceId) && key.at(item.sourceId.size()) == u'-';
}

QString clockText(Instant instant)
{
    return instant.toLocal().time().toString(QStringLiteral("HH:mm"));
}

} // namespace

QStringList distinctGroups(const QList<ChannelItem>& channels)
{
    QStringList groups;
    // The set answers "seen before?" and the list keeps the order: " Esportes ", "Filmes",
    // "Esportes" give "Esportes", "Filmes". Names that differ in case stay apart.
    QSet<QString> seen;
    for (const ChannelItem& channel : channels) {
        const QString name = channel.groupName.trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        groups.append(name);
    }
    return groups;
}

QStringList orderedGroups(const QStringList& groups)
{
    // By the catalog's sort key, as the library's rail orders them, so "Árabes" stands
    // with the A's and not after "Zapping"; names of one key go by their lower case,
    // and names equal even then keep their order. Each name's keys are made once.
    struct Keyed {
        QString key;
        QString lower;
        // The name's index in the input: the last tie-break, and the way back to the original
        // spelling once the keys are sorted.
        qsizetype at;
    };
    QList<Keyed> keyed;
    keyed.reserve(groups.size());
    for (qsizetype i = 0; i < groups.size(); ++i)
        keyed.append({CatalogOrdering::sortKey(groups[i]), groups[i].toLower(), i});
    // std::sort does not keep equal elements in order by itself; comparing `at` last leaves no two
    // entries equal, so the result is the same on every run.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (const int byKey = a.key.compare(b.key); byKey != 0)
            return byKey < 0;
        if (const int byLower = a.lower.compare(b.lower); byLower != 0)
            return byLower < 0;
        return a.at < b.at;
    });
    QStringList ordered;
    ordered.reserve(keyed.size());
    for (const Keyed& entry : keyed)
        ordered.append(groups[entry.at]);
    return ordered;
}

QStringList guideGroups(const QList<ChannelItem>& channels)
{
    return orderedGroups(distinctGroups(channels));
}

QString scheduleTimes(const EpgProgram& program)
{
    return clockText(program.startsAt) + QStringLiteral(" – ") + clockText(program.endsAt);
}

namespace {

// The favourites come before the group: with favoritesOnly set, `group` is not looked at. Without
// either, every channel passes.
bool isVisible(const ChannelItem& channel, bool favoritesOnly, const std::optional<QString>& group)
{
    // The rail offers trimmed names, so a channel filed under " Esportes " belongs to
    // the "Esportes" tile.
    return favoritesOnly ? channel.isFavorite : !group || QStringView(channel.groupName).trimmed() == *group;
}

// A template so that it takes both a QList and the guide's own channel store. `from` lets a new
// page be scanned alone: with 500 channels held and 200 added, a start at 500 checks positions 500
// to 699.
template <typename Channels>
QList<int> positionsFrom(const Channels& channels, int from, bool favoritesOnly, const std::optional<QString>& group)
{
    QList<int> positions;
    for (int i = from; i < int(channels.size()); ++i) {
        if (isVisible(channels.at(i), favoritesOnly, group))
            positions.append(i);
    }
    return positions;
}

} // namespace

QList<int> visiblePositions(const QList<ChannelItem>& channels, bool favoritesOnly, const std::optional<QString>& group)
{
    return positionsFrom(channels, 0, favoritesOnly, group);
}

QList<ChannelItem> visibleChannels(const QList<ChannelItem>& channels, bool favoritesOnly,
                                   const std::optional<QString>& group)
{
    // With no filter the list itself is returned, which shares its data instead of copying each
    // channel.
    if (!favoritesOnly && !group)
        return channels;
    QList<ChannelItem> visible;
    for (const int position : visiblePositions(channels, favoritesOnly, group))
        visible.append(channels.at(position));
    return visible;
}

// Joined differently from rowKey, so the two keys are not interchangeable: this one is for the
// pending toggles, the other for rows and QML.
QString favoriteKey(const ChannelItem& item)
{
    return item.sourceId + QChar(u'\0') + item.stableKey;
}

bool sameChannel(const ChannelItem& a, const ChannelItem& b)
{
    // The keys first: the channels of one list mostly share their source.
    return a.stableKey == b.stableKey && a.sourceId == b.sourceId;
}

LiveGuideModel::LiveGuideModel(QObject* parent)
    : QObject(parent), m_favorites(this, &reportFailure),
      m_channelRows(kChannelRoles, ChannelKeyRole,
                    [this](int position, int row, int role) { return channelValue(position, row, role); }),
      m_scheduleRows(kScheduleRoles, ScheduleOrderRole)
{
    // Connected before anyone outside can connect, so the rows are already rebuilt when later
    // listeners hear scheduleChanged. Code that changes the schedule's state has only to emit the
    // signal.
    connect(this, &LiveGuideModel::scheduleChanged, this, &LiveGuideModel::rebuildSchedule);
}

LiveGuideModel::~LiveGuideModel()
{
    // Zero means that armRefresh started no timer, as happens when the model has no QML engine.
    if (m_refreshTimer)
        if (auto* engine = qmlEngine(this))
            ui::UiClock::forEngine(engine)->cancel(m_refreshTimer);
}

void LiveGuideModel::start(AppController* controller, ChannelItem item, GuidePreview* preview)
{
    // The first call with a controller counts and later ones do nothing. A call with a null
    // controller leaves m_started false, so start can be called again.
    if (m_started || !controller)
        return;
    m_started = true;
    m_state.bind(controller);
    m_preview = preview;
    // GuidePreview is not a QObject, so its life is watched through this cast. For a preview that
    // is no QObject the pointer stays null, and preview() then returns null.
    m_previewObject = dynamic_cast<QObject*>(preview);
    m_selectedItem = std::move(item);
    // Taken as the channel carries it, untrimmed; catalogTask drops it if it cannot match a name
    // of the rail.
    m_selectedGroup = m_selectedItem.groupName;
    emit selectionChanged();
    reloadSchedule();
    reloadCatalog();
    // `this->` is needed because the parameter of the same name hides the method.
    if (GuidePreview* shown = this->preview())
        detach(shown->restart(m_selectedItem), &reportFailure);
    armRefresh();
}

void LiveGuideModel::armRefresh()
{
    auto* engine = qmlEngine(this);
    if (!engine)
        return;
    // The schedule is read again every minute, also while the guide is off or the
    // page lies under the player.
    m_refreshTimer = ui::UiClock::forEngine(engine)->startPeriodic(kRefreshMs, this, [this] { reloadSchedule(); });
}

void LiveGuideModel::handleStateChange(const AppSnapshot& before, const AppSnapshot& now)
{
    // Only the step from syncing to not syncing counts; the start of a download and other state
    // changes pass without a read.
    if (before.epgSyncing && !now.epgSyncing) {
        // A guide download has just ended: read the schedule again once the page has
        // drawn what the notification changed.
        if (auto* engine = qmlEngine(this))
            ui::FrameScheduler::forEngine(engine)->afterNextFrame(this, [this] { reloadSchedule(); });
    }
}

QString LiveGuideModel::sourceName() const
{
    const auto source = m_state.controller() ? m_state.controller()->selectedSource() : std::nullopt;
    return source ? source->name : QString();
}

QVariant LiveGuideModel::selectedGroup() const
{
    return m_selectedGroup ? QVariant(*m_selectedGroup) : QVariant();
}

QString LiveGuideModel::emptyText() const
{
    return m_favoritesOnly ? QStringLiteral("Nenhum canal favorito.") : QStringLiteral("Nenhum canal nesta categoria.");
}

// Catalog -------------------------------------------------------------------------

void LiveGuideModel::reloadCatalog()
{
    if (!m_state.controller())
        return;
    m_catalogLoading = true;
    m_catalogError.clear();
    emit catalogChanged();
    // Raising the number here makes a catalog read still under way stale: its next page is refused
    // and its end changes nothing.
    detach(catalogTask(++m_catalogGeneration), &reportFailure);
}

QCoro::Task<> LiveGuideModel::catalogTask(int generation)
{
    // The task is detached and may outlive the model, so after each wait `self` is tested before a
    // member is touched.
    QPointer<LiveGuideModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    // The old list is swapped for an empty one at once and released on a worker, so that freeing a
    // large catalog does not hold up the interface.
    if (!m_channels.isEmpty())
        destroyOnWorker(std::exchange(m_channels, {}));
    if (!m_seenGroups.isEmpty())
        destroyOnWorker(std::exchange(m_seenGroups, {}));
    m_foundGroups = {};
    m_favoritesCount = 0;
    // The rail's names are trimmed and never blank: a played group that is neither is
    // none of them, and the list opens on every channel from its first page on.
    if (m_selectedGroup && (m_selectedGroup->isEmpty() || m_selectedGroup->trimmed() != *m_selectedGroup))
        m_selectedGroup.reset();
    // The rows are positions in m_channels, which has just been emptied, so they are reset before
    // the first wait.
    showChannels();
    bool failed = false;
    try {
        auto loading = controller->liveChannelsForGuide([self, generation](QList<ChannelItem> page) {
            // Refusing a late page keeps the channels of two reads from mixing in m_channels.
            if (!self || generation != self->m_catalogGeneration)
                return false;
            self->appendChannels(std::move(page));
            return true;
        });
        co_await std::move(loading);
    } catch (...) {
        // Only noted here and handled after the generation check, so a read that was overtaken
        // cannot put its error over the newer one.
        failed = true;
    }
    if (!self || generation != m_catalogGeneration)
        co_return;
    if (failed) {
        // Pages read before the failure stay in m_channels, but with an error text set
        // showChannels shows no rows and channelByKey finds nothing.
        m_catalogLoading = false;
        // Without this the rail and the list would spin for good; the header, the
        // preview and the schedule of the opened channel go on working.
        m_catalogError = QStringLiteral("Não foi possível carregar os canais.");
        showChannels();
        co_return;
    }
    // Ordering the names takes a few hundred ms for a list with a group per channel:
    // it is done on a worker, which takes the names found and gives them in order.
    auto ordering = onWorker<QStringList>(QStringLiteral("orvik-guide-worker"),
                                          [groups = std::exchange(m_foundGroups, {})] { return orderedGroups(groups); });
    QStringList ordered = co_await std::move(ordering);
    // Ordering is a second wait in which a reload may have begun; without this check the old names
    // would replace the state of the new read.
    if (!self || generation != m_catalogGeneration)
        co_return;
    m_catalogLoading = false;
    m_groups = std::move(ordered);
    destroyOnWorker(std::exchange(m_seenGroups, {}));
    // The group may be absent from this read, for example after a reload. Falling back to all
    // channels avoids an empty list under a category the rail does not offer. showChannels emits
    // catalogChanged itself, hence the bare emit in the other branch.
    if (m_selectedGroup && !m_groups.contains(*m_selectedGroup)) {
        m_selectedGroup.reset();
        showChannels();
    } else {
        emit catalogChanged();
    }
}

void LiveGuideModel::appendChannels(QList<ChannelItem> page)
{
    // Taken before the append, so it is the position of the page's first channel.
    const int from = int(m_channels.size());
    for (const ChannelItem& channel : page) {
        if (channel.isFavorite)
            ++m_favoritesCount;
        const QString name = channel.groupName.trimmed();
        if (!name.isEmpty() && !m_seenGroups.contains(name)) {
            m_seenGroups.insert(name);
            m_foundGroups.append(name);
        }
    }
    m_channels.append(std::move(page));
    if (!m_catalogError.isEmpty())
        return;
    // Without a filter the new total is enough; with one, just the new page is scanned and its
    // matches go after the rows already shown.
    if (!m_favoritesOnly && !m_selectedGroup)
        m_channelRows.appendAll(int(m_channels.size()));
    else
        m_channelRows.appendPositions(positionsFrom(m_channels, from, m_favoritesOnly, m_selectedGroup));
    emit catalogChanged();
}

// A choice of category is one reset: the list takes its rows' positions (none for
// every channel) and the tiles read their roles as they are built.
void LiveGuideModel::showChannels()
{
    // A failed catalog shows no rows, whatever the filter. Otherwise a filter becomes positions:
    // channels of groups A, B, A with A chosen give 0 and 2.
    if (!m_catalogError.isEmpty())
        m_channelRows.showPositions({});
    else if (!m_favoritesOnly && !m_selectedGroup)
        m_channelRows.showAll(int(m_channels.size()));
    else
        m_channelRows.showPositions(positionsFrom(m_channels, 0, m_favoritesOnly, m_selectedGroup));
    emit catalogChanged();
}

// `position` is the place in m_channels and `row` the place in the shown list. The number on a
// tile follows the row: the channel at position 7 shown third reads 3.
QVariant LiveGuideModel::channelValue(int position, int row, int role) const
{
    if (position >= m_channels.size())
        return {};
    const ChannelItem& channel = m_channels.at(position);
    switch (role) {
    case ChannelKeyRole: return rowKey(channel);
    case ChannelPositionRole: return row + 1;
    case ChannelNameRole: return channel.name;
    case ChannelGroupRole: return channel.groupName;
    case ChannelLogoRole: return channel.logoUrl.value_or(QString());
    case ChannelFavoriteRole: return channel.isFavorite;
    case ChannelSelectedRole: return sameChannel(channel, m_selectedItem);
    case ChannelPendingRole: return m_favorites.isPending(favoriteKey(channel));
    case ChannelFirstRole: return row == 0;
    }
    return {};
}

void LiveGuideModel::channelChanged(const ChannelItem& channel, const QList<int>& roles)
{
    // No stop at the first match: a channel listed more than once has each of its entries updated.
    for (int i = 0; i < int(m_channels.size()); ++i) {
        if (sameChannel(m_channels.at(i), channel))
            m_channelRows.positionChanged(i, roles);
    }
}

int LiveGuideModel::selectedRow() const
{
    // Walks the shown rows, not the whole catalog, so a channel hidden by the filter gives -1 and
    // a repeated one gives its first row.
    for (int row = 0; row < m_channelRows.rowCount(); ++row) {
        if (sameChannel(m_channels.at(m_channelRows.positionAt(row)), m_selectedItem))
            return row;
    }
    return -1;
}

std::optional<ChannelItem> LiveGuideModel::channelByKey(const QString& key) const
{
    // Only a channel of the list read can be chosen.
    if (!m_catalogError.isEmpty())
        return std::nullopt;
    for (int i = 0; i < m_channels.size(); ++i) {
        if (hasRowKey(m_channels.at(i), key))
            return m_channels.at(i);
    }
    return std::nullopt;
}

// Rail ----------------------------------------------------------------------------

void LiveGuideModel::showFavorites()
{
    // The chosen group stays stored but has no effect while this is set; groupTask clears the flag
    // when a category is picked.
    m_favoritesOnly = true;
    showChannels();
}

void LiveGuideModel::selectGroup(const QVariant& group)
{
    const bool all = !group.isValid() || group.isNull();
    detach(groupTask(all ? std::nullopt : std::optional<QString>(group.toString())), &reportFailure);
}

QCoro::Task<> LiveGuideModel::groupTask(std::optional<QString> group)
{
    QPointer<LiveGuideModel> self = this;
    // Showing all channels needs no check, so that choice takes effect without a wait. For a
    // group, a refusal returns before anything is written and the rail keeps its former choice.
    if (group) {
        auto checking = parental::ensureParentalAccess(m_view, m_state.controller(), group);
        const bool allowed = co_await std::move(checking);
        if (!allowed || !self)
            co_return;
    }
    m_favoritesOnly = false;
    m_selectedGroup = group;
    showChannels();
}

// Channels ------------------------------------------------------------------------

void LiveGuideModel::activateChannel(const QString& key)
{
    if (const auto channel = channelByKey(key)) {
        // Set before the task starts, so previewFocusPending already answers true during the
        // parental check and the preview's restart.
        m_previewFocusKey = rowKey(*channel);
        detach(selectTask(*channel), &reportFailure);
    }
}

QCoro::Task<> LiveGuideModel::selectTask(ChannelItem channel)
{
    QPointer<LiveGuideModel> self = this;
    auto checking = parental::ensureParentalAccess(m_view, m_state.controller(), std::nullopt, channel);
    const bool allowed = co_await std::move(checking);
    if (!self)
        co_return;
    if (!allowed) {
        // Clears just its own request: if another channel was activated during the check, the key
        // is that channel's and must stay.
        if (m_previewFocusKey == rowKey(channel))
            m_previewFocusKey.reset();
        co_return;
    }
    // OK on the channel already selected skips the restart and goes straight to moving the focus.
    if (!sameChannel(channel, m_selectedItem)) {
        // The selection must change before the calls below: the schedule is asked for
        // m_selectedItem and the rows compare with it. The old item is kept so that its tile can
        // lose the highlight.
        const ChannelItem before = std::exchange(m_selectedItem, channel);
        emit selectionChanged();
        reloadSchedule();
        channelChanged(before, {ChannelSelectedRole});
        channelChanged(channel, {ChannelSelectedRole});
        if (GuidePreview* shown = preview()) {
            auto restarting = shown->restart(channel);
            co_await std::move(restarting);
            if (!self)
                co_return;
        }
    }
    // Only while this selection still moves the focus: a later OK, or a key that
    // took the focus on from the preview, has the last word.
    if (m_previewFocusKey != rowKey(channel))
        co_return;
    // Reset before the signal, so a handler that asks previewFocusPending finds the move no longer
    // pending.
    m_previewFocusKey.reset();
    emit previewFocusRequested(rowKey(channel));
}

void LiveGuideModel::toggleFavorite(const QString& key)
{
    const auto channel = channelByKey(key);
    // The tile is redrawn as pending only if toggle returns true; favoriteToggled redraws it again
    // with the outcome.
    if (channel && m_favorites.toggle(m_state.controller(), *channel, favoriteKey(*channel),
                                      [this](const ChannelItem& each, bool stored) { favoriteToggled(each, stored); }))
        channelChanged(*channel, {ChannelPendingRole});
}

void LiveGuideModel::favoriteToggled(const ChannelItem& channel, bool stored)
{
    QQmlEngine* engine = qmlEngine(this);
    if (stored) {
        // `channel` is taken to hold the value from before the toggle, so the new one is its
        // opposite.
        const bool newValue = !channel.isFavorite;
        // Only the channel's own entries are written, so the list is copied only if
        // something else still shares it.
        const bool listed = m_catalogError.isEmpty();
        for (int i = 0; i < int(m_channels.size()); ++i) {
            // Entries that already have the new value, as after a reload in the meantime, are
            // skipped so that m_favoritesCount does not count them twice.
            if (!sameChannel(m_channels.at(i), channel) || m_channels.at(i).isFavorite == newValue)
                continue;
            m_channels.replace(i, m_channels.at(i).copyWith(newValue));
            m_favoritesCount += newValue ? 1 : -1;
            if (!m_favoritesOnly || !listed)
                continue;
            // The favourites' list gains or loses the channel, and the numbers below it
            // move.
            const int row = newValue ? -1 : m_channelRows.rowOf(i);
            if (newValue)
                m_channelRows.insertPosition(i);
            else
                m_channelRows.removePosition(i);
            m_channelRows.rowsChangedFrom(newValue ? m_channelRows.rowOf(i) : row,
                                          {ChannelPositionRole, ChannelFirstRole});
        }
        // The selected item is a copy apart from the list, so it needs the new value as well.
        if (sameChannel(m_selectedItem, channel))
            m_selectedItem = m_selectedItem.copyWith(newValue);
        ui::AppNotice::showIn(engine, channel.name + (newValue ? QStringLiteral(" adicionado aos favoritos.")
                                                               : QStringLiteral(" removido dos favoritos.")));
    } else {
        ui::AppNotice::showIn(engine, QStringLiteral("Não foi possível atualizar os favoritos. Tente novamente."), true);
    }
    // Runs after a failure too, since the pending mark has to be read again either way.
    channelChanged(channel, {ChannelFavoriteRole, ChannelPendingRole});
    emit catalogChanged();
}

// Schedule ------------------------------------------------------------------------

void LiveGuideModel::reloadSchedule()
{
    if (!m_state.controller())
        return;
    m_scheduleRunning = true;
    m_scheduleFailed = false;
    emit scheduleChanged();
    // When the channel changes during a read, the earlier channel's answer carries a lower number
    // and is dropped in scheduleTask.
    detach(scheduleTask(++m_scheduleGeneration), &reportFailure);
}

QCoro::Task<> LiveGuideModel::scheduleTask(int generation)
{
    QPointer<LiveGuideModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    QList<EpgProgram> programs;
    bool failed = false;
    try {
        auto asking = controller->scheduleFor(m_selectedItem);
        programs = co_await std::move(asking);
    } catch (...) {
        failed = true;
    }
    if (!self || generation != m_scheduleGeneration)
        co_return;
    m_scheduleRunning = false;
    m_scheduleFailed = failed;
    // A failed read also empties the list, so programs of the channel before cannot stay behind.
    m_schedule = failed ? QList<EpgProgram>() : programs;
    emit scheduleChanged();
}

LiveGuideModel::ScheduleState LiveGuideModel::scheduleState() const
{
    // The order of the tests sets the precedence: a disabled guide hides a running or failed
    // query, and a running query hides the outcome of the last one.
    if (m_state.controller() && !m_state.controller()->state().epgEnabled)
        return Disabled;
    if (m_scheduleRunning)
        return Loading;
    if (m_scheduleFailed)
        return Failed;
    // An empty answer while a guide download runs counts as loading, because programs may still
    // arrive; handleStateChange asks again when it ends.
    if (m_schedule.isEmpty())
        return m_state.controller() && m_state.controller()->state().epgSyncing ? Loading : Empty;
    return Programs;
}

QString LiveGuideModel::scheduleLoadingText() const
{
    return m_state.controller() && m_state.controller()->state().epgSyncing ? QStringLiteral("Atualizando a programação…")
                                                             : QStringLiteral("Carregando programação…");
}

void LiveGuideModel::rebuildSchedule()
{
    QList<ui::StableListModel::Row> rows;
    if (scheduleState() == Programs) {
        // One instant for the whole list, so that all rows are judged current against the same
        // moment.
        const Instant now = Instant::now();
        for (const EpgProgram& program : m_schedule) {
            // rows.size() is read before the append, so the programs are numbered 0, 1, 2 in their
            // order.
            rows.append({{ScheduleOrderRole, rows.size()},
                         {ScheduleTimesRole, scheduleTimes(program)},
                         {ScheduleTitleRole, program.title},
                         {ScheduleDescriptionRole, program.description.value_or(QString()).trimmed()},
                         {ScheduleCurrentRole, program.isCurrentAt(now)}});
        }
    }
    // Reached in every state: outside Programs the list is empty, which clears the rows shown
    // before.
    m_scheduleRows.setRows(rows);
}

} // namespace orvik::live

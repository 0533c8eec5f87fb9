#include "live_guide_model.h"

#include "core/base/on_worker.h"
#include "core/ui/app_notice.h"
#include "core/ui/ui_clock.h"
#include "features/parental/parental_pin_dialog.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

#include <QQmlEngine>

#include <algorithm>

namespace orvik::live {

namespace {

const ui::StableListModel::RoleNames kChannelRoles{
    {LiveGuideModel::ChannelKeyRole, "key"},           {LiveGuideModel::ChannelPositionRole, "position"},
    {LiveGuideModel::ChannelNameRole, "name"},         {LiveGuideModel::ChannelGroupRole, "group"},
    {LiveGuideModel::ChannelLogoRole, "logo"},         {LiveGuideModel::ChannelFavoriteRole, "favorite"},
    {LiveGuideModel::ChannelSelectedRole, "selected"}, {LiveGuideModel::ChannelPendingRole, "pending"},
    {LiveGuideModel::ChannelFirstRole, "first"}};

const ui::StableListModel::RoleNames kScheduleRoles{{LiveGuideModel::ScheduleTimesRole, "times"},
                                                    {LiveGuideModel::ScheduleTitleRole, "title"},
                                                    {LiveGuideModel::ScheduleDescriptionRole, "description"},
                                                    {LiveGuideModel::ScheduleCurrentRole, "current"}};

void reportFailure(std::exception_ptr error)
{
    qWarning("%s", qPrintable(failureSentence(error, QStringLiteral("Uma operação do guia ao vivo falhou."))));
}

QString rowKey(const ChannelItem& item)
{
    return item.sourceId + u'-' + item.stableKey;
}

QString clockText(Instant instant)
{
    return instant.toLocal().time().toString(QStringLiteral("HH:mm"));
}

} // namespace

QStringList guideGroups(const QList<ChannelItem>& channels)
{
    QStringList groups;
    QSet<QString> seen;
    for (const ChannelItem& channel : channels) {
        const QString name = channel.groupName.trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        groups.append(name);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return groups;
}

QString scheduleTimes(const EpgProgram& program)
{
    return clockText(program.startsAt) + QStringLiteral(" – ") + clockText(program.endsAt);
}

QList<ChannelItem> visibleChannels(const QList<ChannelItem>& channels, bool favoritesOnly,
                                   const std::optional<QString>& group)
{
    if (!favoritesOnly && !group)
        return channels;
    QList<ChannelItem> visible;
    for (const ChannelItem& channel : channels) {
        // The rail offers trimmed names, so a channel filed under " Esportes " belongs
        // to the "Esportes" tile.
        if (favoritesOnly ? channel.isFavorite : channel.groupName.trimmed() == *group)
            visible.append(channel);
    }
    return visible;
}

QString favoriteKey(const ChannelItem& item)
{
    return item.sourceId + QChar(u'\0') + item.stableKey;
}

bool sameChannel(const ChannelItem& a, const ChannelItem& b)
{
    return a.sourceId == b.sourceId && a.stableKey == b.stableKey;
}

LiveGuideModel::LiveGuideModel(QObject* parent)
    : QObject(parent), m_favorites(this, &reportFailure), m_channelRows(kChannelRoles, ChannelKeyRole),
      m_scheduleRows(kScheduleRoles, ScheduleOrderRole)
{
    connect(this, &LiveGuideModel::scheduleChanged, this, &LiveGuideModel::rebuildSchedule);
}

LiveGuideModel::~LiveGuideModel()
{
    if (m_refreshTimer)
        if (auto* engine = qmlEngine(this))
            ui::UiClock::forEngine(engine)->cancel(m_refreshTimer);
}

void LiveGuideModel::start(AppController* controller, ChannelItem item, GuidePreview* preview)
{
    if (m_started || !controller)
        return;
    m_started = true;
    m_state.bind(controller);
    m_preview = preview;
    m_previewObject = dynamic_cast<QObject*>(preview);
    m_selectedItem = std::move(item);
    m_selectedGroup = m_selectedItem.groupName;
    emit selectionChanged();
    reloadSchedule();
    reloadCatalog();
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

int LiveGuideModel::favoritesCount() const
{
    return int(std::count_if(m_channels.begin(), m_channels.end(), [](const ChannelItem& c) { return c.isFavorite; }));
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
    detach(catalogTask(++m_catalogGeneration), &reportFailure);
}

QCoro::Task<> LiveGuideModel::catalogTask(int generation)
{
    QPointer<LiveGuideModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    QList<ChannelItem> channels;
    bool failed = false;
    try {
        auto loading = controller->liveChannelsForGuide();
        channels = co_await std::move(loading);
    } catch (...) {
        failed = true;
    }
    if (!self || generation != m_catalogGeneration)
        co_return;
    if (failed) {
        m_catalogLoading = false;
        // Without this the rail and the list would spin for good; the header, the
        // preview and the schedule of the opened channel go on working.
        m_catalogError = QStringLiteral("Não foi possível carregar os canais.");
        m_rowKeys.clear();
        rebuildRows();
        co_return;
    }
    // The rail's groups and the keys of 100000 channels take a few hundred ms to make:
    // they are made on a worker, which gets its own share of the list.
    struct Prepared {
        QStringList groups;
        QHash<QString, int> rowKeys;
    };
    auto preparing = onWorker<Prepared>(QStringLiteral("orvik-guide-worker"), [channels] {
        Prepared prepared{guideGroups(channels), {}};
        prepared.rowKeys.reserve(channels.size());
        for (int i = 0; i < channels.size(); ++i)
            prepared.rowKeys.insert(rowKey(channels.at(i)), i);
        return prepared;
    });
    Prepared prepared = co_await std::move(preparing);
    if (!self || generation != m_catalogGeneration)
        co_return;
    m_catalogLoading = false;
    m_channels = std::move(channels);
    m_groups = std::move(prepared.groups);
    m_rowKeys = std::move(prepared.rowKeys);
    if (m_selectedGroup && !m_groups.contains(*m_selectedGroup))
        m_selectedGroup.reset();
    rebuildRows();
}

void LiveGuideModel::rebuildRows()
{
    QList<ui::StableListModel::Row> rows;
    if (!m_catalogLoading && m_catalogError.isEmpty()) {
        const QList<ChannelItem> visible = visibleChannels(m_channels, m_favoritesOnly, m_selectedGroup);
        rows.reserve(visible.size());
        for (const ChannelItem& channel : visible) {
            const QString key = rowKey(channel);
            rows.append({{ChannelKeyRole, key},
                         {ChannelPositionRole, rows.size() + 1},
                         {ChannelNameRole, channel.name},
                         {ChannelGroupRole, channel.groupName},
                         {ChannelLogoRole, channel.logoUrl.value_or(QString())},
                         {ChannelFavoriteRole, channel.isFavorite},
                         {ChannelSelectedRole, sameChannel(channel, m_selectedItem)},
                         {ChannelPendingRole, m_favorites.isPending(favoriteKey(channel))},
                         {ChannelFirstRole, rows.isEmpty()}});
        }
    }
    m_channelRows.setRows(rows);
    emit catalogChanged();
}

int LiveGuideModel::selectedRow() const
{
    for (int i = 0; i < m_channelRows.rowCount(); ++i) {
        if (m_channelRows.value(i, ChannelSelectedRole).toBool())
            return i;
    }
    return -1;
}

std::optional<ChannelItem> LiveGuideModel::channelByKey(const QString& key) const
{
    // Only a channel the list shows can be chosen.
    if (m_catalogLoading || !m_catalogError.isEmpty())
        return std::nullopt;
    const auto found = m_rowKeys.constFind(key);
    if (found == m_rowKeys.constEnd())
        return std::nullopt;
    return m_channels.at(*found);
}

// Rail ----------------------------------------------------------------------------

void LiveGuideModel::showFavorites()
{
    m_favoritesOnly = true;
    rebuildRows();
}

void LiveGuideModel::selectGroup(const QVariant& group)
{
    const bool all = !group.isValid() || group.isNull();
    detach(groupTask(all ? std::nullopt : std::optional<QString>(group.toString())), &reportFailure);
}

QCoro::Task<> LiveGuideModel::groupTask(std::optional<QString> group)
{
    QPointer<LiveGuideModel> self = this;
    if (group) {
        auto checking = parental::ensureParentalAccess(m_view, m_state.controller(), group);
        const bool allowed = co_await std::move(checking);
        if (!allowed || !self)
            co_return;
    }
    m_favoritesOnly = false;
    m_selectedGroup = group;
    rebuildRows();
}

// Channels ------------------------------------------------------------------------

void LiveGuideModel::activateChannel(const QString& key)
{
    if (const auto channel = channelByKey(key))
        detach(selectTask(*channel), &reportFailure);
}

QCoro::Task<> LiveGuideModel::selectTask(ChannelItem channel)
{
    QPointer<LiveGuideModel> self = this;
    auto checking = parental::ensureParentalAccess(m_view, m_state.controller(), std::nullopt, channel);
    const bool allowed = co_await std::move(checking);
    if (!allowed || !self)
        co_return;
    if (!sameChannel(channel, m_selectedItem)) {
        m_selectedItem = channel;
        emit selectionChanged();
        reloadSchedule();
        rebuildRows();
        if (GuidePreview* shown = preview()) {
            auto restarting = shown->restart(channel);
            co_await std::move(restarting);
            if (!self)
                co_return;
        }
    }
    emit previewFocusRequested(rowKey(channel));
}

void LiveGuideModel::toggleFavorite(const QString& key)
{
    const auto channel = channelByKey(key);
    if (channel && m_favorites.toggle(m_state.controller(), *channel, favoriteKey(*channel),
                                      [this](const ChannelItem& each, bool stored) { favoriteToggled(each, stored); }))
        rebuildRows();
}

void LiveGuideModel::favoriteToggled(const ChannelItem& channel, bool stored)
{
    QQmlEngine* engine = qmlEngine(this);
    if (stored) {
        const bool newValue = !channel.isFavorite;
        for (ChannelItem& each : m_channels) {
            if (sameChannel(each, channel))
                each = each.copyWith(newValue);
        }
        if (sameChannel(m_selectedItem, channel))
            m_selectedItem = m_selectedItem.copyWith(newValue);
        ui::AppNotice::showIn(engine, channel.name + (newValue ? QStringLiteral(" adicionado aos favoritos.")
                                                               : QStringLiteral(" removido dos favoritos.")));
    } else {
        ui::AppNotice::showIn(engine, QStringLiteral("Não foi possível atualizar os favoritos. Tente novamente."), true);
    }
    rebuildRows();
}

// Schedule ------------------------------------------------------------------------

void LiveGuideModel::reloadSchedule()
{
    if (!m_state.controller())
        return;
    m_scheduleRunning = true;
    m_scheduleFailed = false;
    emit scheduleChanged();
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
    m_schedule = failed ? QList<EpgProgram>() : programs;
    emit scheduleChanged();
}

LiveGuideModel::ScheduleState LiveGuideModel::scheduleState() const
{
    if (m_state.controller() && !m_state.controller()->state().epgEnabled)
        return Disabled;
    if (m_scheduleRunning)
        return Loading;
    if (m_scheduleFailed)
        return Failed;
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
        const Instant now = Instant::now();
        for (const EpgProgram& program : m_schedule) {
            rows.append({{ScheduleOrderRole, rows.size()},
                         {ScheduleTimesRole, scheduleTimes(program)},
                         {ScheduleTitleRole, program.title},
                         {ScheduleDescriptionRole, program.description.value_or(QString()).trimmed()},
                         {ScheduleCurrentRole, program.isCurrentAt(now)}});
        }
    }
    m_scheduleRows.setRows(rows);
}

} // namespace orvik::live

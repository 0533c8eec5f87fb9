/*
 * Feeds the downloads screen and carries out its card actions. rebuild reads the controller's
 * downloads, puts them in the order shownOrder gives and turns each into one row, identified by
 * its download key. A press looks the record up afresh by that key and hands a coroutine to run,
 * which detaches it and passes uncaught exceptions to showError. This model's coroutines hold weak
 * pointers to the model and the controller, because either may be gone after a wait.
 */
#include "downloads_page.h"

#include "core/ui/app_notice.h"
#include "core/ui/dialog_flow.h"
#include "download_texts.h"
#include "core/ui/shell_destinations.h"
#include "features/parental/parental_pin_dialog.h"
#include "state/async_helpers.h"

#include <QQmlEngine>

namespace orvik::downloads {

DownloadsPageModel::DownloadsPageModel(QObject* parent)
    : QObject(parent),
      m_rows({{KeyRole, "key"},
              {NameRole, "name"},
              {SeriesRole, "series"},
              {StatusRole, "status"},
              {FailedRole, "failed"},
              {ShowProgressRole, "showProgress"},
              {ProgressRole, "progress"},
              {BadgesRole, "badges"},
              {ActionLabelRole, "actionLabel"},
              {ActionIconRole, "actionIcon"},
              {ActionKindRole, "actionKind"}},
             KeyRole)
{
}

void DownloadsPageModel::setControllerObject(QObject* object)
{
    if (m_state.bind(object))
        rebuild();
}

bool DownloadsPageModel::empty() const
{
    return !m_state.controller() || m_state.controller()->state().offlineDownloads.isEmpty();
}

namespace {

// What a copy is doing, as far as the order of the cards goes: queued and
// downloading are one run.
int phaseOf(OfflineDownloadStatus status)
{
    return isRunning(status) ? int(OfflineDownloadStatus::downloading) : int(status);
}

QVariantMap badge(const QString& icon, const QString& label)
{
    return {{QStringLiteral("icon"), icon}, {QStringLiteral("label"), label}};
}

} // namespace

// Keeps the cards in place while their state is steady: the incoming order is taken only when the
// count, a key or a phase changes. With A and B both downloading, a list that arrives as B, A
// still shows A, B; once B pauses, its phase differs and the incoming order replaces the old one.
// Each call overwrites m_phases, so the next call compares against this one.
QStringList DownloadsPageModel::shownOrder(const QList<OfflineDownload>& downloads)
{
    QHash<QString, int> phases;
    QStringList order;
    bool reorder = downloads.size() != m_order.size();
    for (const OfflineDownload& download : downloads) {
        const int phase = phaseOf(download.status);
        const auto before = m_phases.constFind(download.downloadKey);
        // An unknown key catches a removal and an addition that together leave the count
        // unchanged.
        if (before == m_phases.constEnd() || *before != phase)
            reorder = true;
        phases.insert(download.downloadKey, phase);
        order.append(download.downloadKey);
    }
    m_phases = phases;
    if (reorder)
        m_order = order;
    return m_order;
}

// Needs a controller; rebuild calls it only after checking for one.
QVariantList DownloadsPageModel::badgesFor(const ChannelItem& item) const
{
    QVariantList badges;
    const std::optional<MediaTrackCapabilities> tracks = m_state.controller()->cachedMediaTrackCapabilities(item);
    if (tracks && tracks->audioTrackCount.value_or(0) > 1)
        badges.append(badge(QStringLiteral("audio"), QStringLiteral("Dual áudio")));
    // The external subtitle wins, so a copy with both kinds shows one subtitle badge.
    if (m_state.controller()->cachedExternalSubtitleAttachment(item))
        badges.append(badge(QStringLiteral("subtitles"), QStringLiteral("Legenda externa offline")));
    else if (tracks && tracks->hasSubtitles())
        badges.append(badge(QStringLiteral("subtitles"), QStringLiteral("Legendas")));
    return badges;
}

void DownloadsPageModel::rebuild()
{
    QList<ui::StableListModel::Row> rows;
    if (m_state.controller()) {
        const QList<OfflineDownload>& downloads = m_state.controller()->state().offlineDownloads;
        // The pointers reach into the controller's list, so they hold only while that list stays
        // unchanged; they are not kept beyond this block.
        QHash<QString, const OfflineDownload*> byKey;
        for (const OfflineDownload& download : downloads)
            byKey.insert(download.downloadKey, &download);
        for (const QString& key : shownOrder(downloads)) {
            // As long as download keys are unique, shownOrder returns just the keys of this list,
            // so the lookup finds a record.
            const OfflineDownload& download = *byKey.value(key);
            const CardAction action = cardAction(download.status);
            const auto progress = download.progress();
            // A paused copy of unknown size shows no bar: a moving one would say it runs.
            const bool showProgress =
                isRunning(download.status) || (download.status == OfflineDownloadStatus::paused && progress);
            // Progress is -1 when unknown, which sets it apart from a real 0.
            rows.append({{KeyRole, download.downloadKey},
                         {NameRole, download.item.name},
                         {SeriesRole, download.item.kind == ContentKind::series},
                         {StatusRole, statusText(download)},
                         {FailedRole, download.status == OfflineDownloadStatus::failed},
                         {ShowProgressRole, showProgress},
                         {ProgressRole, progress ? *progress : -1.0},
                         {BadgesRole, badgesFor(download.item)},
                         {ActionLabelRole, action.label},
                         {ActionIconRole, action.icon},
                         {ActionKindRole, action.kind}});
        }
    }
    // Without a controller the list is empty here, which clears the rows.
    m_rows.setRows(rows);
    emit changed();
}

std::optional<OfflineDownload> DownloadsPageModel::downloadFor(const QString& key) const
{
    if (!m_state.controller())
        return std::nullopt;
    // The record is returned by value, so a task can hold it while the controller's list changes.
    for (const OfflineDownload& download : m_state.controller()->state().offlineDownloads)
        if (download.downloadKey == key)
            return download;
    return std::nullopt;
}

void DownloadsPageModel::run(QCoro::Task<> task)
{
    QPointer<DownloadsPageModel> self = this;
    // The callback may run after the model is destroyed, so it checks the weak pointer first.
    orvik::detach(std::move(task), [self](std::exception_ptr error) {
        if (self)
            self->showError(error);
    });
}

void DownloadsPageModel::showError(std::exception_ptr error)
{
    if (!m_view)
        return;
    const QString sentence = failureSentence(error, QStringLiteral("Não foi possível concluir a ação."));
    if (QQmlEngine* engine = qmlEngine(m_view))
        ui::AppNotice::showIn(engine, sentence, true);
}

void DownloadsPageModel::activate(const QString& key)
{
    const std::optional<OfflineDownload> download = downloadFor(key);
    if (!download)
        return;
    // The action follows the status at the time of the press, which may differ from what the row
    // last showed.
    const QString action = cardAction(download->status).action;
    if (action == QLatin1String("play"))
        run(playTask(*download));
    else if (action == QLatin1String("pause"))
        run(m_state.controller()->pauseOfflineDownload(*download));
    else
        run(resumeTask(*download));
}

QCoro::Task<> DownloadsPageModel::playTask(OfflineDownload download)
{
    QPointer<DownloadsPageModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    auto checking = parental::ensureParentalAccess(m_view, controller, std::nullopt, download.item);
    const bool allowed = co_await std::move(checking);
    // The page may close or the controller go away during the check, so each pointer used below is
    // tested again.
    if (!allowed || !self || !controller || !m_view)
        co_return;
    QString path;
    try {
        path = controller->offlinePlaybackPath(download);
    } catch (const FormatError& error) {
        // FormatError is shown with its own message and ends the task; other exceptions reach
        // showError through run.
        ui::AppNotice::showIn(qmlEngine(m_view), error.message(), true);
        co_return;
    }
    auto destinations = shell::destinationsFor(qmlEngine(m_view));
    auto opening = destinations->openOfflinePlayer(m_view, *controller, download.item, path);
    co_await std::move(opening);
}

QCoro::Task<> DownloadsPageModel::resumeTask(OfflineDownload download)
{
    QPointer<DownloadsPageModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    try {
        auto resuming = controller->resumeOfflineDownload(download);
        co_await std::move(resuming);
    } catch (const FormatError& error) {
        // Once the page is gone the error is dropped, as there is no view to show it on.
        if (self && m_view)
            ui::AppNotice::showIn(qmlEngine(m_view), error.message(), true);
    }
}

void DownloadsPageModel::confirmDelete(const QString& key)
{
    if (const std::optional<OfflineDownload> download = downloadFor(key))
        run(deleteTask(*download));
}

QCoro::Task<> DownloadsPageModel::deleteTask(OfflineDownload download)
{
    QPointer<DownloadsPageModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    QVariantMap properties;
    properties.insert(QStringLiteral("itemName"), download.item.name);
    auto asking = ui::showDialogAndWait(m_view, QStringLiteral("features/downloads/DeleteDownloadDialog.qml"),
                                        properties);
    const QVariant answer = co_await std::move(asking);
    // Only a true answer deletes; another one leaves the copy as it is.
    if (!self || !controller || answer != QVariant(true))
        co_return;
    auto deleting = controller->deleteOfflineDownload(download);
    co_await std::move(deleting);
}

} // namespace orvik::downloads

#include "downloads_page.h"

#include "core/ui/app_notice.h"
#include "download_texts.h"
#include "features/common/dialog_flow.h"
#include "features/home/shell_destinations.h"
#include "features/parental/parental_pin_dialog.h"
#include "state/async_helpers.h"

#include <QQmlEngine>

namespace orvik::downloads {

DownloadsPageModel::DownloadsPageModel(QObject* parent)
    : QObject(parent),
      m_rows({QStringLiteral("key"), QStringLiteral("name"), QStringLiteral("series"), QStringLiteral("status"),
              QStringLiteral("failed"), QStringLiteral("showProgress"), QStringLiteral("progress"),
              QStringLiteral("actionLabel"), QStringLiteral("actionIcon"), QStringLiteral("actionKind")},
             QStringLiteral("key"))
{
}

void DownloadsPageModel::setControllerObject(QObject* object)
{
    auto* controller = qobject_cast<AppController*>(object);
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (controller)
        connect(controller, &AppController::changed, this, &DownloadsPageModel::rebuild);
    rebuild();
}

bool DownloadsPageModel::empty() const
{
    return !m_controller || m_controller->state().offlineDownloads.isEmpty();
}

void DownloadsPageModel::rebuild()
{
    QList<QVariantMap> rows;
    if (m_controller) {
        for (const OfflineDownload& download : m_controller->state().offlineDownloads) {
            const CardAction action = cardAction(download.status);
            const auto progress = download.progress();
            rows.append({{QStringLiteral("key"), download.downloadKey},
                         {QStringLiteral("name"), download.item.name},
                         {QStringLiteral("series"), download.item.kind == ContentKind::series},
                         {QStringLiteral("status"), statusText(download)},
                         {QStringLiteral("failed"), download.status == OfflineDownloadStatus::failed},
                         {QStringLiteral("showProgress"),
                          isRunning(download.status) || download.status == OfflineDownloadStatus::paused},
                         {QStringLiteral("progress"), progress ? *progress : -1.0},
                         {QStringLiteral("actionLabel"), action.label},
                         {QStringLiteral("actionIcon"), action.icon},
                         {QStringLiteral("actionKind"), action.kind}});
        }
    }
    m_rows.setRows(rows);
    emit changed();
}

std::optional<OfflineDownload> DownloadsPageModel::downloadFor(const QString& key) const
{
    if (!m_controller)
        return std::nullopt;
    for (const OfflineDownload& download : m_controller->state().offlineDownloads)
        if (download.downloadKey == key)
            return download;
    return std::nullopt;
}

void DownloadsPageModel::run(QCoro::Task<> task)
{
    QPointer<DownloadsPageModel> self = this;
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
    const QString action = cardAction(download->status).action;
    if (action == QLatin1String("play"))
        run(playTask(*download));
    else if (action == QLatin1String("pause"))
        run(m_controller->pauseOfflineDownload(*download));
    else
        run(resumeTask(*download));
}

QCoro::Task<> DownloadsPageModel::playTask(OfflineDownload download)
{
    QPointer<DownloadsPageModel> self = this;
    QPointer<AppController> controller = m_controller;
    auto checking = parental::ensureParentalAccess(m_view, controller, std::nullopt, download.item);
    const bool allowed = co_await std::move(checking);
    if (!allowed || !self || !controller || !m_view)
        co_return;
    QString path;
    try {
        path = controller->offlinePlaybackPath(download);
    } catch (const FormatError& error) {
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
    QPointer<AppController> controller = m_controller;
    try {
        auto resuming = controller->resumeOfflineDownload(download);
        co_await std::move(resuming);
    } catch (const FormatError& error) {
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
    QPointer<AppController> controller = m_controller;
    QVariantMap properties;
    properties.insert(QStringLiteral("itemName"), download.item.name);
    auto asking = ui::showDialogAndWait(m_view, QStringLiteral("features/downloads/DeleteDownloadDialog.qml"),
                                        properties);
    const QVariant answer = co_await std::move(asking);
    if (!self || !controller || answer != QVariant(true))
        co_return;
    auto deleting = controller->deleteOfflineDownload(download);
    co_await std::move(deleting);
}

} // namespace orvik::downloads

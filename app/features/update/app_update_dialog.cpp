/*
 * Drives the update dialog through ready, downloading, installing and error, and words each stage
 * for display. downloadAndInstall() prepares the state and starts downloadTask(), which reports
 * progress, opens the installer and maps each failure back to a stage. Cancelling works through a
 * shared flag that the download reads, so the request and its effect are separate moments. The
 * flag and the manager are held by shared pointers because the download may outlive the model.
 */
#include "app_update_dialog.h"

#include "state/async_helpers.h"

#include <cmath>

namespace orvik {
namespace {

const QString genericFailure = QStringLiteral("Não foi possível concluir a atualização. Tente novamente.");

} // namespace

AppUpdateDialogModel::AppUpdateDialogModel(AppRelease release, InstalledAppVersion installed,
                                           std::shared_ptr<DesktopAppUpdateManager> manager, QObject* parent)
    : QObject(parent), m_release(std::move(release)), m_installed(std::move(installed)), m_manager(std::move(manager))
{
}

AppUpdateDialogModel::~AppUpdateDialogModel()
{
    dispose();
}

// Only raises the flag and returns without waiting. The coroutine has its own share of the flag,
// so this also works from the destructor.
void AppUpdateDialogModel::dispose()
{
    *m_cancelRequested = true;
}

QString AppUpdateDialogModel::stageName() const
{
    switch (m_stage) {
    case Stage::ready: return QStringLiteral("ready");
    case Stage::downloading: return QStringLiteral("downloading");
    case Stage::installing: return QStringLiteral("installing");
    case Stage::error: return QStringLiteral("error");
    }
    return {};
}

QString AppUpdateDialogModel::sizeText(qint64 bytes)
{
    // One MB is 1024 × 1024 bytes here, so 1,572,864 bytes give "1,5 MB". QString::number ignores
    // the locale and writes a point, hence the replacement.
    return QString::number(double(bytes) / 1048576.0, 'f', 1).replace(u'.', u',') + QStringLiteral(" MB");
}

QString AppUpdateDialogModel::versionLine() const
{
    return QStringLiteral("Orvik ") + m_release.versionName;
}

QString AppUpdateDialogModel::summary() const
{
    return QStringLiteral("Você está usando a versão ") + m_installed.version + QStringLiteral(". A nova versão tem ")
           + sizeText(m_release.sizeBytes) + u'.';
}

QString AppUpdateDialogModel::notes() const
{
    return m_release.notes.isEmpty() ? QStringLiteral("Melhorias de estabilidade e funcionamento.") : m_release.notes;
}

bool AppUpdateDialogModel::canInstall() const
{
    // False without a manager. downloadAndInstall() relies on this, since downloadTask() uses the
    // manager without checking it again.
    return m_manager && m_manager->canInstall();
}

QString AppUpdateDialogModel::statusLine() const
{
    if (m_stage == Stage::installing)
        return QStringLiteral("Abrindo o instalador do Windows…");
    if (m_stage != Stage::downloading)
        return {};
    if (*m_cancelRequested)
        return QStringLiteral("Cancelando download…");
    // A fraction of 0.426 shows 43%. Rounding can show 100% from 0.995 on, but the text changes to
    // validating only when the fraction reaches 1.
    const double done = m_progress.value_or(0);
    if (done >= 1)
        return QStringLiteral("Validando atualização…");
    return QStringLiteral("Baixando… ") + QString::number(qRound(done * 100)) + u'%';
}

double AppUpdateDialogModel::progressValue() const
{
    // The bar has a value only while downloading; during installation it turns indeterminate
    // although m_progress keeps its last fraction.
    if (m_stage == Stage::downloading)
        return m_progress.value_or(0);
    return -1;
}

QString AppUpdateDialogModel::accessibleLabel() const
{
    if (m_stage == Stage::installing)
        return QStringLiteral("Abrindo o instalador do Windows");
    return m_stage == Stage::downloading ? QStringLiteral("Baixando atualização") : QString();
}

QString AppUpdateDialogModel::accessibleValue() const
{
    // Unlike progressValue(), this still gives a percentage while installing, taken from the last
    // fraction of the download.
    if (m_stage != Stage::downloading && m_stage != Stage::installing)
        return {};
    return QString::number(qRound(m_progress.value_or(0) * 100)) + QStringLiteral(" por cento");
}

void AppUpdateDialogModel::downloadAndInstall()
{
    // Allowed from ready and from error, so the same call serves as the retry. A second click
    // during a run cannot start another download.
    if (m_stage == Stage::downloading || m_stage == Stage::installing || !canInstall())
        return;
    // All state is reset before the task starts, because the task reads the cancel flag: one left
    // raised would stop the new download.
    m_stage = Stage::downloading;
    m_progress = 0;
    m_errorText.reset();
    *m_cancelRequested = false;
    emit changed();
    detach(downloadTask(), {});
}

void AppUpdateDialogModel::cancelDownload()
{
    // The stage stays at downloading after a request; it returns to ready only when the download
    // itself ends with the cancelled exception. The signal lets the status line say so meanwhile.
    if (m_stage != Stage::downloading || *m_cancelRequested)
        return;
    *m_cancelRequested = true;
    emit changed();
}

QCoro::Task<> AppUpdateDialogModel::downloadTask()
{
    QPointer<AppUpdateDialogModel> self = this;
    // Local copies keep the manager and the flag alive for the whole coroutine, even if the model
    // is destroyed during a wait.
    std::shared_ptr<DesktopAppUpdateManager> manager = m_manager;
    std::shared_ptr<bool> cancel = m_cancelRequested;
    std::optional<QString> failure;
    bool wasCancelled = false;
    try {
        auto downloading = manager->downloadRelease(
            m_release, [cancel] { return *cancel; },
            [self](double fraction) {
                if (!self)
                    return;
                self->m_progress = fraction;
                emit self->changed();
            });
        const QString file = co_await std::move(downloading);
        // If the model has gone, the installer is not opened, even though the download finished.
        if (!self)
            co_return;
        m_downloadedFile = file;
        m_stage = Stage::installing;
        m_errorText.reset();
        emit changed();
        auto installing = manager->installRelease(file);
        co_await std::move(installing);
        if (!self)
            co_return;
        // The stage is left at installing, so canClose() remains false and the dialog is closed by
        // whoever handles this signal.
        emit installed();
        co_return;
    } catch (const AppUpdateCancelledException&) {
        wasCancelled = true;
    } catch (const AppUpdateException& e) {
        failure = e.message();
    } catch (...) {
        failure = genericFailure;
    }
    if (!self)
        co_return;
    // A cancel is not an error: it returns to ready with no message and no progress, while other
    // failures keep their sentence in m_errorText.
    if (wasCancelled) {
        m_stage = Stage::ready;
        m_progress.reset();
        m_errorText.reset();
    } else {
        m_stage = Stage::error;
        m_errorText = failure;
    }
    *m_cancelRequested = false;
    emit changed();
}

} // namespace orvik

/*
 * Runs the state and the press of one item's download button. The item arrives as JSON or as a
 * ChannelItem, and labels, icon and flags are worked out at each read from the controller's
 * current record, so no download state is cached here. A press goes through activate to a detached
 * coroutine that pauses a running download or otherwise starts one, and a failure ends as a notice
 * on the button's view.
 */
#include "download_action_button.h"

#include "core/base/json.h"
#include "core/ui/app_notice.h"
#include "download_texts.h"
#include "state/async_helpers.h"

#include <QQmlEngine>

namespace orvik::downloads {

DownloadActionButtonModel::DownloadActionButtonModel(QObject* parent) : QObject(parent) {}

void DownloadActionButtonModel::setControllerObject(QObject* object)
{
    if (m_state.bind(object))
        emit changed();
}

void DownloadActionButtonModel::setItemJson(const QString& text)
{
    if (text == m_itemJson)
        return;
    // The text is kept even when it does not decode, so setting the same bad text again returns
    // early; m_item is then empty and available() is false.
    m_itemJson = text;
    try {
        const Value value = json::decode(text);
        m_item = value.isMap() ? std::optional<ChannelItem>(ChannelItem::fromMap(value.toMap())) : std::nullopt;
    } catch (...) {
        m_item.reset();
    }
    emit changed();
}

void DownloadActionButtonModel::setChannelItem(const ChannelItem& item)
{
    m_itemJson = jsonOf(item);
    m_item = item;
    emit changed();
}

QString DownloadActionButtonModel::jsonOf(const ChannelItem& item)
{
    return json::encode(Value(item.toMap()));
}

namespace {

DownloadButtonLabels labelsFor(const AppController* controller, const std::optional<ChannelItem>& item)
{
    // Without a controller or an item the labels are those of an item with no download; enabled()
    // still turns the button off then.
    if (!controller || !item)
        return downloadButtonLabels(std::nullopt);
    return downloadButtonLabels(controller->offlineDownloadFor(*item));
}

} // namespace

QString DownloadActionButtonModel::longLabel() const { return labelsFor(m_state.controller(), m_item).longLabel; }
QString DownloadActionButtonModel::shortLabel() const { return labelsFor(m_state.controller(), m_item).shortLabel; }
QStringList DownloadActionButtonModel::compactLabels()
{
    // The texts depend on no item, so they are built on the first call and reused after that.
    static const QStringList labels = compactButtonLabels();
    return labels;
}
QString DownloadActionButtonModel::icon() const { return labelsFor(m_state.controller(), m_item).icon; }
bool DownloadActionButtonModel::enabled() const { return m_state.controller() && available() && labelsFor(m_state.controller(), m_item).enabled; }

bool DownloadActionButtonModel::completed() const
{
    const AppController* controller = m_state.controller();
    if (!controller || !m_item)
        return false;
    const std::optional<OfflineDownload> download = controller->offlineDownloadFor(*m_item);
    return download && download->status == OfflineDownloadStatus::completed;
}

QString DownloadActionButtonModel::failureText() const
{
    const AppController* controller = m_state.controller();
    if (!controller || !m_item)
        return QString();
    const std::optional<OfflineDownload> download = controller->offlineDownloadFor(*m_item);
    return download && download->status == OfflineDownloadStatus::failed ? statusText(*download) : QString();
}

void DownloadActionButtonModel::activate()
{
    if (!m_state.controller() || !available() || !enabled())
        return;
    // The task gets its own copy of the item, because m_item may be replaced while the task is
    // suspended.
    orvik::detach(activateTask(*m_item), {});
}

QCoro::Task<> DownloadActionButtonModel::activateTask(ChannelItem item)
{
    QPointer<DownloadActionButtonModel> self = this;
    QPointer<AppController> controller = m_state.controller();
    QString failure;
    try {
        const std::optional<OfflineDownload> download = controller->offlineDownloadFor(item);
        // Queued or downloading pauses; no record, paused and failed go through
        // startOfflineDownload. A completed download does not get this far, since enabled() is
        // false for it.
        if (download && isRunning(download->status)) {
            auto pausing = controller->pauseOfflineDownload(*download);
            co_await std::move(pausing);
        } else {
            auto starting = controller->startOfflineDownload(item);
            co_await std::move(starting);
        }
    } catch (const FormatError& error) {
        // FormatError brings its own message for the notice; another exception gets the general
        // sentence.
        failure = error.message();
    } catch (...) {
        failure = startFailedMessage;
    }
    // Notices only while the button is still on screen.
    if (!failure.isEmpty() && self && self->m_view && qmlEngine(self->m_view))
        ui::AppNotice::showIn(qmlEngine(self->m_view), failure, true);
}

} // namespace orvik::downloads

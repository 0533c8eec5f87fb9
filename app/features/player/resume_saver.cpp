/*
 * Decides when a playback position is worth storing and hands the write to a background coroutine.
 * due() filters and paces the values, saveIfDue() passes on what it returns, and forget() goes
 * straight to write() with a completed snapshot, which clears the stored point instead of
 * recording one.
 */
#include "resume_saver.h"

#include "state/app_controller.h"
#include "state/async_helpers.h"

namespace orvik::player {
namespace {

using namespace std::chrono_literals;

void reportFailure(std::exception_ptr error)
{
    qCWarning(lcPlayer).noquote() << failureSentence(error, QStringLiteral("falha sem descrição"));
}

// Only values copied before the first wait: the page and its controller may be gone
// by the time the write runs.
QCoro::Task<void> writeSnapshot(QPointer<AppController> controller, ChannelItem item, ResumeSaver::Snapshot snapshot)
{
    if (!controller)
        co_return;
    if (snapshot.completed) {
        auto clearing = controller->clearPlaybackProgress(item);
        co_await std::move(clearing);
        co_return;
    }
    auto recording = controller->recordPlaybackProgress(item, snapshot.duration, snapshot.position);
    co_await std::move(recording);
}

} // namespace

ResumeSaver::ResumeSaver(QPointer<AppController> controller, ChannelItem item)
    : m_controller(std::move(controller)), m_item(std::move(item))
{
}

std::optional<ResumeSaver::Snapshot> ResumeSaver::due(const video::VideoValue& value, qint64 now, bool force)
{
    if (m_item.kind == ContentKind::live || !value.initialized || value.duration <= 0ms)
        return std::nullopt;
    Snapshot snapshot{value.duration, value.position, value.completed};
    // Completion skips the minimum position and the pacing, and leaves the pacing marks as they
    // were.
    if (value.completed)
        return snapshot;
    if (value.position < std::chrono::milliseconds(m_timings.minimumSaveMs))
        return std::nullopt;
    // An unforced save must pass both limits. Before the first save there is no time limit, and
    // the distance counts from 0.
    if (!force) {
        if (m_lastSavedAt && now - *m_lastSavedAt < m_timings.saveIntervalMs)
            return std::nullopt;
        const auto distance = value.position - m_lastSavedPosition;
        // The absolute distance lets a jump backwards count as much as one forwards.
        if (std::chrono::abs(distance) < std::chrono::milliseconds(m_timings.saveDistanceMs))
            return std::nullopt;
    }
    // Forced saves reach this point too, so the next unforced one is paced from them.
    m_lastSavedAt = now;
    m_lastSavedPosition = value.position;
    return snapshot;
}

void ResumeSaver::write(const Snapshot& snapshot) const
{
    detach(writeSnapshot(m_controller, m_item, snapshot), &reportFailure);
}

void ResumeSaver::saveIfDue(const video::VideoValue& value, qint64 now, bool force)
{
    if (const auto snapshot = due(value, now, force))
        write(*snapshot);
}

void ResumeSaver::forget() const
{
    Snapshot ended;
    ended.completed = true;
    write(ended);
}

} // namespace orvik::player

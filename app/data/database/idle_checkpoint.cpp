#include "data/database/idle_checkpoint.h"

#include "data/database/sql_connection.h"

namespace orvik {

namespace {

// A log of this many 4 KiB frames (4 MiB) is worth folding back when idle: smaller
// writes (a setting, a favourite) add a few frames each and wait for the next time.
constexpr int kDueFrames = 1000;
// The log's size past which a commit folds it back itself: 64 MiB, the size SQLite
// was set to checkpoint at before.
constexpr int kBoundFrames = 16384;

} // namespace

IdleCheckpoint::IdleCheckpoint() : m_log(std::make_shared<Log>()) {}

void IdleCheckpoint::watch(SqlConnection& connection)
{
    *m_log = Log{};
    // The watcher outlives nothing it needs: it shares the log's state.
    connection.watchLog([log = m_log](int frames) {
        const bool alreadyPastBound = log->frames >= kBoundFrames;
        log->frames = alreadyPastBound ? 0 : frames;
        // A log that grew past the bound stays that size on the disk after it is
        // folded back here, until a later write starts it over: the idle moment cuts it.
        log->oversized = log->oversized || frames > kBoundFrames;
        return alreadyPastBound;
    });
}

bool IdleCheckpoint::due() const
{
    return m_log->frames >= kDueFrames || m_log->oversized;
}

void IdleCheckpoint::run(SqlConnection& connection)
{
    if (connection.inTransaction())
        return;
    // A reader in the middle of its read keeps the frames it may still need; what is
    // left is tried again after the next commit.
    // A log past the bound is cut back to nothing once it is folded in, so a large
    // write leaves no log of its size on the disk; one a reader kept from that is due
    // again at the next idle moment.
    const bool cut = connection.checkpointLog(kBoundFrames);
    m_log->frames = 0;
    m_log->oversized = m_log->oversized && !cut;
}

} // namespace orvik

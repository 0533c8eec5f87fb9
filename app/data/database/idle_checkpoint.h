#pragma once

#include <memory>

namespace orvik {

class SqlConnection;

// Folds the write-ahead log back into the file once the database thread has had
// nothing to do for a moment after a large write, instead of inside the commit that
// takes the log past a set size. That commit is the next large write (a guide
// replacing the previous one, an import over an earlier import) and paid for copying
// its predecessor's pages as well as its own: about a third of a guide replacement.
// Checkpointed when idle, the log starts again from its beginning at the next write.
//
// Should the thread never become idle, a commit that finds the log already past the
// bound left by the one before folds it back there and then, so the log stays bounded.
//
// Database thread only.
class IdleCheckpoint {
public:
    IdleCheckpoint();

    // Watches the writer's commits from now on (again after the file is reopened).
    void watch(SqlConnection& connection);
    // Whether the log holds enough since the last checkpoint to be folded back.
    bool due() const;
    // Checkpoints passively, when no transaction is open on the connection: a held
    // write that spans jobs is never interrupted, and its commit makes it due again.
    void run(SqlConnection& connection);

private:
    struct Log {
        int frames = 0; // frames in the log after the last commit
        bool oversized = false; // the log grew past the bound and has not been cut since
    };
    std::shared_ptr<Log> m_log;
};

} // namespace orvik

#pragma once

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvik {

// A database thread: runs queued jobs one after another, in the order they came,
// so a job (a whole transaction) never has another statement land inside it.
class DatabaseWorker : public QThread {
public:
    using Job = std::function<void()>;

    // Work for the thread's idle moments: `due` says whether there is any, `run` does
    // it once the queue has stayed empty for `quiet` after a job. All three run on the
    // thread; `quiet` keeps it out of the short gaps between the jobs of one long write.
    struct IdleWork {
        std::function<bool()> due;
        std::function<void()> run;
        std::function<std::chrono::milliseconds()> quiet;
    };

    explicit DatabaseWorker(QString name);
    DatabaseWorker(QString name, IdleWork idle);
    ~DatabaseWorker() override;

    void enqueue(Job job);
    // Calls `then` once nothing is queued and no idle work is due or running: on this
    // thread, or at once on the caller's when the thread already waits for work.
    void whenIdle(Job then);

protected:
    void run() override;

private:
    // Runs the idle work when it is due and the queue stays empty for its quiet time.
    void runIdleWork(std::unique_lock<std::mutex>& lock);

    const IdleWork m_idle;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::deque<Job> m_idleWaiters;
    bool m_waiting = false; // waits for work with nothing due
    bool m_stopping = false;
};

} // namespace orvik

#pragma once

#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvik {

// The database thread: runs queued jobs one after another, in the order they came,
// so a job (a whole transaction) never has another statement land inside it.
class DatabaseWorker : public QThread {
public:
    using Job = std::function<void()>;

    DatabaseWorker();
    ~DatabaseWorker() override;

    void enqueue(Job job);

protected:
    void run() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
};

} // namespace orvik

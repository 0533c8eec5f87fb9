/*
 * Runs queued jobs one at a time on a thread the constructor starts, fitting idle work and idle
 * waiters in between. Each pass of the loop offers the idle work first, then answers waiters while
 * the queue is empty, then sleeps until a job or a stop arrives. One mutex guards both queues and
 * both flags, and is released while a job runs.
 */
#include "data/database/database_worker.h"

namespace orvik {

DatabaseWorker::DatabaseWorker(QString name) : DatabaseWorker(std::move(name), IdleWork{}) {}

DatabaseWorker::DatabaseWorker(QString name, IdleWork idle) : m_idle(std::move(idle))
{
    setObjectName(name);
    start();
}

DatabaseWorker::~DatabaseWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // Jobs already queued still run, so no caller is left waiting on a lost answer.
    wait();
}

void DatabaseWorker::enqueue(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void DatabaseWorker::whenIdle(Job then)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_waiting) {
            m_idleWaiters.push_back(std::move(then));
            return;
        }
    }
    then();
}

void DatabaseWorker::runIdleWork(std::unique_lock<std::mutex>& lock)
{
    // The due and quiet callbacks run with the mutex held, so neither may call enqueue or
    // whenIdle, which would lock it again.
    if (!m_idle.run || m_stopping || !m_jobs.empty() || !m_idle.due())
        return;
    const bool interrupted =
        m_wake.wait_for(lock, m_idle.quiet ? m_idle.quiet() : std::chrono::milliseconds(0),
                        [this] { return m_stopping || !m_jobs.empty(); });
    if (interrupted)
        return;
    lock.unlock();
    m_idle.run();
    lock.lock();
}

void DatabaseWorker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            runIdleWork(lock);
            // The queue is checked again before each waiter, since a job may arrive while the lock
            // is released.
            while (m_jobs.empty() && !m_idleWaiters.empty()) {
                const Job waiter = std::move(m_idleWaiters.front());
                m_idleWaiters.pop_front();
                lock.unlock();
                waiter();
                lock.lock();
            }
            m_waiting = true;
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            m_waiting = false;
            // With two jobs left at a stop, both run before this branch is reached.
            if (m_jobs.empty()) {
                // Stopping: whoever still waits for idleness is answered too.
                for (const Job& waiter : std::exchange(m_idleWaiters, {}))
                    waiter();
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace orvik

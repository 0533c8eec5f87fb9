#pragma once

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QCoreApplication>
#include <QString>
#include <coroutine>
#include <memory>

namespace orvik {

// Lets work on one key (a source) run one at a time on the UI thread, while work
// on other keys goes on: a caller awaits its turn and holds it until its guard goes.
class KeyedTurns {
    struct State {
        // A key present is held; its list holds the coroutines waiting for it, in order.
        QHash<QString, QList<std::coroutine_handle<>>> waiting;
    };

public:
    class Turn {
    public:
        Turn(std::shared_ptr<State> state, QString key) : m_state(std::move(state)), m_key(std::move(key)) {}
        Turn(Turn&& other) noexcept = default;
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        ~Turn()
        {
            if (!m_state)
                return;
            auto found = m_state->waiting.find(m_key);
            if (found->isEmpty()) {
                m_state->waiting.erase(found);
                return;
            }
            // The key passes straight to the next waiter; it resumes from the event
            // loop rather than inside this destructor.
            const std::coroutine_handle<> next = found->takeFirst();
            QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
        }

    private:
        std::shared_ptr<State> m_state;
        QString m_key;
    };

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, QString key) : m_state(std::move(state)), m_key(std::move(key)) {}
        bool await_ready()
        {
            if (m_state->waiting.contains(m_key))
                return false;
            m_state->waiting.insert(m_key, {});
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { m_state->waiting[m_key].append(handle); }
        Turn await_resume() { return Turn(m_state, m_key); }

    private:
        std::shared_ptr<State> m_state;
        QString m_key;
    };

    Awaiter acquire(const QString& key) { return Awaiter(m_state, key); }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace orvik

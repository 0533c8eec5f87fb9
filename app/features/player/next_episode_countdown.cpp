/*
 * Counts down on clock timers, each tick arming the next, until the opener is called.
 */
#include "next_episode_countdown.h"

#include "core/ui/ui_clock.h"

namespace orvik::player {

NextEpisodeCountdown::NextEpisodeCountdown(ui::UiClock* clock, QObject* context, std::function<void()> changed,
                                           std::function<void(ChannelItem)> open)
    : m_clock(clock), m_context(context), m_changed(std::move(changed)), m_open(std::move(open))
{
}

void NextEpisodeCountdown::start(ChannelItem next, int tickMs)
{
    stop();
    // The count shows 5, 4, 3, 2, 1, one step per tick; the fifth tick finds 1 and opens.
    m_left = 5;
    tick(std::move(next), tickMs);
}

void NextEpisodeCountdown::tick(ChannelItem next, int tickMs)
{
    if (!m_clock || !m_context)
        return;
    m_timer = m_clock->start(tickMs, m_context, [this, next, tickMs] {
        // Cleared first, since this timer has fired and a stop from a callback has nothing to
        // cancel.
        m_timer = 0;
        const int left = m_left.value_or(1);
        if (left <= 1) {
            if (m_open)
                m_open(next);
            return;
        }
        m_left = left - 1;
        if (m_changed)
            m_changed();
        tick(next, tickMs);
    });
}

void NextEpisodeCountdown::stop()
{
    if (m_timer && m_clock)
        m_clock->cancel(m_timer);
    m_timer = 0;
}

bool NextEpisodeCountdown::cancel()
{
    // stop leaves m_left as it was, so it still tells whether a count was shown.
    stop();
    const bool had = m_left.has_value();
    m_left.reset();
    return had;
}

} // namespace orvik::player

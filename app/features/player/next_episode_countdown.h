#pragma once

#include "data/models/channel_item.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace orvik::ui {
class UiClock;
}

namespace orvik::player {

// The five-second countdown at the end of an episode: one step per tick, then the
// next episode opens unless it was cancelled first.
class NextEpisodeCountdown {
public:
    // `changed` runs after every step; `open` when the count reaches its end.
    NextEpisodeCountdown(ui::UiClock* clock, QObject* context, std::function<void()> changed,
                         std::function<void(ChannelItem)> open);
    ~NextEpisodeCountdown() { stop(); }
    NextEpisodeCountdown(const NextEpisodeCountdown&) = delete;
    NextEpisodeCountdown& operator=(const NextEpisodeCountdown&) = delete;

    void start(ChannelItem next, int tickMs);
    // Stops the count and hides it; true when one was shown.
    bool cancel();
    // Stops the count where it is.
    void stop();
    // The seconds left while the count shows.
    std::optional<int> secondsLeft() const { return m_left; }

private:
    void tick(ChannelItem next, int tickMs);

    QPointer<ui::UiClock> m_clock;
    QPointer<QObject> m_context;
    std::function<void()> m_changed;
    std::function<void(ChannelItem)> m_open;
    std::optional<int> m_left;
    int m_timer = 0;
};

} // namespace orvik::player

/*
 * Routes the remote's keys over the player overlay and hides that overlay after a wait.
 * handleKey() tries the media keys first, then the next-episode prompt, then the loading and
 * failure states, and only then the transport, so an earlier state takes a key from a later one.
 * Playback itself is reached through the Page callbacks, and a change of the shown state is
 * reported with changed(). One hide timer is shared by all paths: starting it again cancels the
 * wait before it. After stop(), keys, focus moves and new timers are refused.
 */
#include "player_controls.h"

#include "core/ui/remote_control.h"
#include "core/ui/ui_clock.h"

#include <QQuickWindow>

namespace orvik::player {

PlayerControls::PlayerControls(ui::UiClock* clock, Page page, QObject* parent)
    : QObject(parent), m_clock(clock), m_page(std::move(page))
{
}

PlayerControls::~PlayerControls()
{
    stop();
}

void PlayerControls::stop()
{
    cancelHide();
    m_stopped = true;
}

void PlayerControls::changed()
{
    if (!m_stopped && m_page.changed)
        m_page.changed();
}

void PlayerControls::focus(QQuickItem* target)
{
    // Enabled, not visible: the transport fades in after the key that shows it, and
    // takes the focus before it is drawn.
    if (target && !m_stopped && target->window() && target->isEnabled())
        target->forceActiveFocus(Qt::OtherFocusReason);
}

bool PlayerControls::covered() const
{
    // Without a player item there is nothing to judge by, and the page counts as uncovered.
    return m_playerFocus && !m_playerFocus->isEnabled();
}

bool PlayerControls::holdsFocus(const QQuickItem* target) const
{
    // hasActiveFocus() is also true for a focus scope whose child has the focus. Comparing with
    // the window's own active item keeps the page from claiming keys that a button inside it
    // holds.
    return target && target->hasActiveFocus() && target->window() && target->window()->activeFocusItem() == target;
}

bool PlayerControls::handleKey(const QKeyEvent& event)
{
    // A key held down acts once: its repeats are left unhandled, so holding rewind seeks 10
    // seconds and no more.
    if (m_stopped || event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return false;
    const bool live = m_page.live();
    switch (event.key()) {
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
        m_page.togglePlay();
        return true;
    case Qt::Key_AudioRewind:
        if (!live)
            m_page.seekBy(-10000);
        // A live stream cannot seek, so the key is reported as unhandled there.
        return !live;
    case Qt::Key_AudioForward:
        if (!live)
            m_page.seekBy(10000);
        return !live;
    default:
        break;
    }
    const std::optional<ui::RemoteDirection> direction = ui::remoteDirectionOf(event);
    const bool playerHasFocus = holdsFocus(m_playerFocus);
    const bool activation = ui::isRemoteActivationEvent(event);
    // The next-episode prompt holds the arrows while it shows: they move between its
    // two buttons, which answer OK themselves.
    if (m_page.promptShown() && direction) {
        const bool towardsCancel = *direction == ui::Remote::Right || *direction == ui::Remote::Down;
        focus(towardsCancel ? m_nextEpisodeCancelFocus.data() : m_nextEpisodeFocus.data());
        return true;
    }
    // Loading or failed: there is no transport to select; the error's retry button
    // (or whatever button has the focus) takes the keys.
    const bool failed = m_page.failed();
    if (m_page.loading() || failed) {
        // Only keys that land on the page itself are sent to the retry button. Once a button has
        // the focus, false lets that button answer.
        if (failed && playerHasFocus && (direction || activation)) {
            focus(m_retryFocus);
            return true;
        }
        return false;
    }
    // A button outside the transport (back, tracks, mute) answers OK itself.
    const bool transportHasFocus = playerHasFocus || holdsFocus(m_seekBackwardFocus) || holdsFocus(m_playFocus)
        || holdsFocus(m_seekForwardFocus);
    // The first arrow only brings the controls up, with play/pause selected, whichever direction
    // it was.
    if (direction && !m_visible) {
        show();
        if (live)
            focus(m_playFocus);
        else
            selectVodTransport(1);
        return true;
    }
    // Left and Right stop at the ends: from index 1, Right gives 2 and a second Right stays at 2.
    // Up and Down drop the selection and go on to the checks below.
    if (direction && !live && m_visible) {
        if (*direction == ui::Remote::Left) {
            selectVodTransport(std::max(0, m_transportIndex - 1));
            return true;
        }
        if (*direction == ui::Remote::Right) {
            selectVodTransport(std::min(2, m_transportIndex + 1));
            return true;
        }
        m_transportSelected = false;
        changed();
    }
    if (direction && playerHasFocus) {
        // The shown controls mark play/pause as the selection, so Up goes from there:
        // straight to "Áudio e legendas" above it.
        if (*direction == ui::Remote::Up && !live && m_visible && m_tracksFocus && m_tracksFocus->isVisible())
            focus(m_tracksFocus);
        else
            focus(m_playFocus);
        return true;
    }
    if (activation && !live && m_visible && m_transportSelected && transportHasFocus) {
        if (m_transportIndex == 0)
            m_page.seekBy(-10000);
        else if (m_transportIndex == 1)
            m_page.togglePlay();
        else
            m_page.seekBy(10000);
        return true;
    }
    // Reached when no transport button took the OK, for example on a live stream or with the
    // controls hidden.
    if (activation && playerHasFocus) {
        m_page.togglePlay();
        return true;
    }
    return false;
}

void PlayerControls::selectVodTransport(int index)
{
    m_transportSelected = true;
    m_transportIndex = std::clamp(index, 0, 2);
    changed();
    focus(m_transportIndex == 0 ? m_seekBackwardFocus.data()
                                : m_transportIndex == 1 ? m_playFocus.data() : m_seekForwardFocus.data());
    scheduleHide();
}

void PlayerControls::toggle()
{
    m_visible = !m_visible;
    changed();
    if (m_visible) {
        scheduleHide();
    } else {
        m_transportSelected = false;
        focus(m_playerFocus);
    }
}

void PlayerControls::show()
{
    if (!m_visible) {
        m_visible = true;
        changed();
    }
    scheduleHide();
}

void PlayerControls::focusPlayer(bool clearSelection)
{
    if (clearSelection)
        m_transportSelected = false;
    focus(m_playerFocus);
}

void PlayerControls::restoreFocus()
{
    if (m_page.promptShown())
        focus(m_nextEpisodeFocus);
    else if (m_page.failed())
        focus(m_retryFocus);
    else
        focusPlayer(false);
}

void PlayerControls::releaseHiddenFocus()
{
    // An item can keep the active focus after it was hidden, and would then swallow the next OK.
    if (QQuickWindow* window = m_playerFocus ? m_playerFocus->window() : nullptr) {
        QQuickItem* active = window->activeFocusItem();
        if (active && (active == m_retryFocus || !active->isVisible()))
            focusPlayer();
    }
}

void PlayerControls::cancelHide()
{
    if (m_hideTimer && m_clock)
        m_clock->cancel(m_hideTimer);
    m_hideTimer = 0;
}

void PlayerControls::scheduleHide()
{
    cancelHide();
    if (!m_clock || m_stopped)
        return;
    m_hideTimer = m_clock->start(m_page.hideAfterSeconds() * 1000, this, [this] {
        // The timer has fired, so its id is cleared before any return; cancelHide() would
        // otherwise cancel a spent id.
        m_hideTimer = 0;
        // Under a dialog the controls stay; it schedules the hide again as it closes.
        if (m_stopped || !m_page.playing() || covered())
            return;
        // The focus moves to the page before the controls go, so no hidden button is left holding
        // it.
        m_transportSelected = false;
        focus(m_playerFocus);
        m_visible = false;
        changed();
    });
}

} // namespace orvik::player

#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvik::ui {
class UiClock;
}

namespace orvik::player {

// The player's overlay and the remote's keys on it: whether the controls show, which
// transport button is selected, hiding them after the set time while the item plays,
// and where each key goes. The page hands in its focus targets.
//
// Every focus move of the player goes through here and lands only on a target that is
// enabled: the navigator disables the page under a dialog ("Áudio e legendas"), and a
// timer, the next-episode prompt or a failure under it must not take the keys from
// what is on top. Once the page is on top again, restoreFocus() places it.
class PlayerControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player page")
    // The page itself, the three transport buttons, the next-episode prompt's two
    // buttons, the failure's retry button and "Áudio e legendas".
    Q_PROPERTY(QQuickItem* playerFocus MEMBER m_playerFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* seekBackwardFocus MEMBER m_seekBackwardFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* playFocus MEMBER m_playFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* seekForwardFocus MEMBER m_seekForwardFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* nextEpisodeFocus MEMBER m_nextEpisodeFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* nextEpisodeCancelFocus MEMBER m_nextEpisodeCancelFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* retryFocus MEMBER m_retryFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* tracksFocus MEMBER m_tracksFocus NOTIFY focusTargetsChanged)

public:
    // What the keys act on and what the overlay asks of the page.
    struct Page {
        std::function<bool()> live;
        std::function<bool()> loading;
        std::function<bool()> failed;
        std::function<bool()> promptShown;
        std::function<bool()> playing;
        std::function<int()> hideAfterSeconds;
        std::function<void()> togglePlay;
        std::function<void(int)> seekBy;
        std::function<void()> changed;
    };

    PlayerControls(ui::UiClock* clock, Page page, QObject* parent = nullptr);
    ~PlayerControls() override;

    bool visible() const { return m_visible; }
    bool transportSelected() const { return m_transportSelected; }
    int transportIndex() const { return m_transportIndex; }
    QQuickItem* playerFocus() const { return m_playerFocus; }

    // True when handled.
    bool handleKey(const QKeyEvent& event);

    void show();
    // Shown, without changing when they hide.
    void reveal() { m_visible = true; }
    void toggle();
    void selectVodTransport(int index);
    // Hides after the set time if the item still plays then.
    void scheduleHide();
    void cancelHide();
    // The focus goes back to the page itself, by default with no transport button
    // selected any more.
    Q_INVOKABLE void focusPlayer(bool clearSelection = true);
    void focusNextEpisode() { focus(m_nextEpisodeFocus); }
    // The failure's "Tentar novamente", as soon as it shows.
    Q_INVOKABLE void focusRetry() { focus(m_retryFocus); }
    // Back on top (a dialog closed): the prompt's "Assistir agora" while it counts
    // down, the retry while a failure shows, else the page itself.
    Q_INVOKABLE void restoreFocus();
    // An open starts or ends: a focus left on the hidden retry button (or any hidden
    // item) goes to the page itself. While loading, OK there does nothing; the back
    // and "Áudio e legendas" buttons that Qt would hand it to would leave the player
    // or open a dialog without a stream.
    void releaseHiddenFocus();
    // Stops every wait; nothing changes afterwards.
    void stop();

signals:
    void focusTargetsChanged();

private:
    void focus(QQuickItem* target);
    bool holdsFocus(const QQuickItem* target) const;
    // A dialog lies over the page.
    bool covered() const;
    void changed();

    QPointer<ui::UiClock> m_clock;
    Page m_page;
    bool m_visible = true;
    bool m_transportSelected = false;
    int m_transportIndex = 1;
    int m_hideTimer = 0;
    bool m_stopped = false;
    QPointer<QQuickItem> m_playerFocus;
    QPointer<QQuickItem> m_seekBackwardFocus;
    QPointer<QQuickItem> m_playFocus;
    QPointer<QQuickItem> m_seekForwardFocus;
    QPointer<QQuickItem> m_nextEpisodeFocus;
    QPointer<QQuickItem> m_nextEpisodeCancelFocus;
    QPointer<QQuickItem> m_retryFocus;
    QPointer<QQuickItem> m_tracksFocus;
};

} // namespace orvik::player

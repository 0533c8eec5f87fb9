/*
 * Filters one window's key events and keeps a set of the keys that are down. A first press enters
 * its key in the set and goes through; another press with no release between is swallowed and sent
 * again marked as an auto-repeat, which the same filter then lets pass. A real release takes its
 * key out of the set, and a loss of focus empties it.
 */
#include "key_repeat_guard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#ifdef ORVIK_HAVE_XCB_XKB
#include <xcb/xcb.h>
// The XKB header names a member "explicit".
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit
#endif

#include <cstdlib>

namespace orvik::ui {
namespace {

// A key by where it is when the platform says so, else by what it means.
quint64 identityOf(const QKeyEvent& event)
{
    // Bit 32 keeps the two kinds of number apart: scan code 36 becomes 0x100000024, while a bare
    // key code stays below 0x100000000. The scan code comes first because key() can differ between
    // press and release when a modifier changes.
    if (event.nativeScanCode() != 0)
        return (quint64(1) << 32) | event.nativeScanCode();
    return quint64(quint32(event.key()));
}

} // namespace

KeyRepeatGuard::~KeyRepeatGuard()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void KeyRepeatGuard::attach(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    // A key still down in the old window is released there, unseen here; left in the set, its
    // first press in the new window would count as a repeat.
    m_held.clear();
    m_window = window;
    if (window) {
        window->installEventFilter(this);
        requestDetectableAutoRepeat();
    }
}

bool KeyRepeatGuard::requestDetectableAutoRepeat()
{
#ifdef ORVIK_HAVE_XCB_XKB
    // The first call's answer, even false, is kept for the whole process.
    static const bool granted = [] {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return false;
        // Qt has already agreed the XKB version on this connection for its keymap.
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_xkb_per_client_flags_reply(
            connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), &error);
        // A failed request gives a null reply, and std::free accepts null.
        const bool on = reply && (reply->value & flag);
        std::free(reply);
        std::free(error);
        if (!on)
            qWarning("The X server does not send held keys as repeats alone; a held OK may count twice.");
        return on;
    }();
    return granted;
#else
    return false;
#endif
}

bool KeyRepeatGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat())
            return false;
        const quint64 id = identityOf(*key);
        if (!m_held.contains(id)) {
            m_held.insert(id);
            return false;
        }
        QKeyEvent repeat(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(),
                         key->nativeVirtualKey(), key->nativeModifiers(), key->text(), true, key->count(),
                         key->device());
        repeat.setTimestamp(key->timestamp());
        // This send re-enters the filter and returns at the isAutoRepeat() test, so it cannot
        // loop. It is synchronous, so the event may live on the stack.
        QCoreApplication::sendEvent(m_window, &repeat);
        key->setAccepted(repeat.isAccepted());
        return true;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat())
            m_held.remove(identityOf(*key));
        return false;
    }
    case QEvent::FocusOut:
        // Keys let go while another window has the keyboard are never seen.
        m_held.clear();
        return false;
    default:
        return false;
    }
}

} // namespace orvik::ui

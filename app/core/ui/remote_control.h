#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvik::ui {

// The four directions of a remote's pad, in this order.
class Remote : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("directions only")
public:
    enum Direction { Up, Down, Left, Right };
    Q_ENUM(Direction)
    enum Phase { KeyDown, KeyRepeat, KeyUp };
    Q_ENUM(Phase)
};

using RemoteDirection = Remote::Direction;
using RemotePhase = Remote::Phase;

// A key's place on the keyboard as a USB HID usage (page, id).
struct HidUsage {
    quint16 page;
    quint32 id;
    friend bool operator==(HidUsage a, HidUsage b) { return a.page == b.page && a.id == b.id; }
};

// The physical key of an event, from the platform's native scan code (X11 and
// evdev codes on Linux, set-1 scan codes on Windows); none when unknown.
std::optional<HidUsage> physicalKeyOf(const QKeyEvent& event);

// X11 sends a release and a press for every auto-repeat of a held key; Qt marks both
// as auto-repeated, and both count as a repeat, never as the key going up.
RemotePhase phaseOf(const QKeyEvent& event);

// The remote's keys by what they mean or where they are; modifiers are not looked at.
bool isRemoteActivationEvent(const QKeyEvent& event);
bool isRemoteBackEvent(const QKeyEvent& event);
std::optional<RemoteDirection> remoteDirectionOf(const QKeyEvent& event);

// The same predicates for QML key handlers, which see the key, its native scan code
// and whether it repeats.
class RemoteKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE bool isActivation(int key, quint32 nativeScanCode = 0) const;
    Q_INVOKABLE bool isBack(int key, quint32 nativeScanCode = 0) const;
    // -1 when the key is no direction.
    Q_INVOKABLE int directionOf(int key, quint32 nativeScanCode = 0) const;
};

} // namespace orvik::ui

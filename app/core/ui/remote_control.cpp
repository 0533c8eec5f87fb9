/*
 * Sorts key events into the few meanings a remote needs: activate, go back, or move in a
 * direction. Each test compares Qt's key value first, then falls back to the key's physical place,
 * looked up from the native scan code in a table chosen by platform. The functions for C++ events
 * and the methods for QML end in the same private predicates, so both sides get the same answers.
 * No state is kept between keys.
 */
#include "remote_control.h"

#include <QGuiApplication>

#include <array>

namespace orvik::ui {
namespace {

constexpr quint16 kKeyboard = 0x07;
constexpr quint16 kConsumer = 0x0C;
constexpr quint16 kButton = 0x05;

// The platform tables below share these places. kSelect and kGameButtonA have a row only in the
// Linux table, so on Windows a select key counts by its Qt key value alone.
constexpr HidUsage kSelect{kKeyboard, 0x77};
constexpr HidUsage kEnter{kKeyboard, 0x28};
constexpr HidUsage kKeypadEnter{kKeyboard, 0x58};
constexpr HidUsage kSpace{kKeyboard, 0x2C};
constexpr HidUsage kGameButtonA{kButton, 0xFF11};
constexpr HidUsage kEscape{kKeyboard, 0x29};
constexpr HidUsage kBrowserBack{kConsumer, 0x224};
constexpr HidUsage kArrowUp{kKeyboard, 0x52};
constexpr HidUsage kArrowDown{kKeyboard, 0x51};
constexpr HidUsage kArrowLeft{kKeyboard, 0x50};
constexpr HidUsage kArrowRight{kKeyboard, 0x4F};

struct NativeCode {
    quint32 code;
    HidUsage usage;
};

// Linux input codes of the keys the remote uses; X11 key codes are these plus 8.
constexpr std::array kLinuxCodes{
    NativeCode{353, kSelect},      NativeCode{28, kEnter},       NativeCode{96, kKeypadEnter},
    NativeCode{57, kSpace},        NativeCode{304, kGameButtonA}, NativeCode{1, kEscape},
    NativeCode{158, kBrowserBack}, NativeCode{103, kArrowUp},    NativeCode{108, kArrowDown},
    NativeCode{105, kArrowLeft},   NativeCode{106, kArrowRight},
};

// Windows set-1 scan codes, extended keys with 0x100 as Qt reports them.
constexpr std::array kWindowsCodes{
    NativeCode{0x1C, kEnter},      NativeCode{0x11C, kKeypadEnter}, NativeCode{0x39, kSpace},
    NativeCode{0x01, kEscape},     NativeCode{0x16A, kBrowserBack}, NativeCode{0x148, kArrowUp},
    NativeCode{0x150, kArrowDown}, NativeCode{0x14B, kArrowLeft},   NativeCode{0x14D, kArrowRight},
};

std::optional<HidUsage> physicalKey(quint32 native)
{
    // Zero stands for no scan code, as when QML leaves the argument out; the key value then
    // decides alone.
    if (native == 0)
        return std::nullopt;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("windows")) {
        for (const auto& entry : kWindowsCodes) {
            if (entry.code == native)
                return entry.usage;
        }
        return std::nullopt;
    }
    // Takes off X11's offset: 36 becomes 28, the row of kEnter. A value below 8 wraps round to a
    // huge unsigned number and matches no row.
    const quint32 linuxCode = platform == QLatin1String("xcb") ? native - 8 : native;
    for (const auto& entry : kLinuxCodes) {
        if (entry.code == linuxCode)
            return entry.usage;
    }
    return std::nullopt;
}

// One match is enough, by value or by place. A key that the layout has given another value
// therefore still counts when it sits at a listed place, and a listed value counts wherever the
// key sits.
template <size_t N> bool matches(int key, quint32 native, const std::array<int, N>& keys,
                                 std::initializer_list<HidUsage> usages)
{
    for (int k : keys) {
        if (k == key)
            return true;
    }
    const auto usage = physicalKey(native);
    if (!usage)
        return false;
    for (const HidUsage& u : usages) {
        if (u == *usage)
            return true;
    }
    return false;
}

// Qt has no key values for Accept, NavigateIn/Out/Previous/Next or a game pad's A;
// those keys count by their physical place where they have one.
bool activation(int key, quint32 native)
{
    return matches(key, native, std::array{int(Qt::Key_Select), int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space)},
                   {kSelect, kEnter, kKeypadEnter, kSpace, kGameButtonA});
}

bool back(int key, quint32 native)
{
    return matches(key, native, std::array{int(Qt::Key_Escape), int(Qt::Key_Back)}, {kEscape, kBrowserBack});
}

// The order settles a disagreement between value and place: a key with the value Key_Down at the
// place of the up arrow gives Up, because both tests for Up run before those for Down.
std::optional<RemoteDirection> direction(int key, quint32 native)
{
    if (matches(key, native, std::array{int(Qt::Key_Up)}, {kArrowUp}))
        return Remote::Up;
    if (matches(key, native, std::array{int(Qt::Key_Down)}, {kArrowDown}))
        return Remote::Down;
    if (matches(key, native, std::array{int(Qt::Key_Left)}, {kArrowLeft}))
        return Remote::Left;
    if (matches(key, native, std::array{int(Qt::Key_Right)}, {kArrowRight}))
        return Remote::Right;
    return std::nullopt;
}

} // namespace

std::optional<HidUsage> physicalKeyOf(const QKeyEvent& event)
{
    return physicalKey(event.nativeScanCode());
}

RemotePhase phaseOf(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return Remote::KeyRepeat;
    return event.type() == QEvent::KeyRelease ? Remote::KeyUp : Remote::KeyDown;
}

bool isRemoteActivationEvent(const QKeyEvent& event)
{
    return activation(event.key(), event.nativeScanCode());
}

bool isRemoteBackEvent(const QKeyEvent& event)
{
    return back(event.key(), event.nativeScanCode());
}

std::optional<RemoteDirection> remoteDirectionOf(const QKeyEvent& event)
{
    return direction(event.key(), event.nativeScanCode());
}

bool RemoteKeys::isActivation(int key, quint32 nativeScanCode) const
{
    return activation(key, nativeScanCode);
}

bool RemoteKeys::isBack(int key, quint32 nativeScanCode) const
{
    return back(key, nativeScanCode);
}

int RemoteKeys::directionOf(int key, quint32 nativeScanCode) const
{
    const auto d = direction(key, nativeScanCode);
    // Up is 0 and Right is 3, so -1 cannot be mistaken for a direction; QML must compare with -1
    // and not test for truth.
    return d ? int(*d) : -1;
}

} // namespace orvik::ui

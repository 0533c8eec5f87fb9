#pragma once

#include "remote_control.h"

#include <QList>
#include <QRectF>

class QQuickItem;

namespace orvik::ui {

// Moves the focus by direction inside one scope (the top page or dialog), choosing by
// scene geometry: the nearest focusable item that lies beyond the focused one in that
// direction, items in line with it first. Inside a scrolling list the list's own
// items come first: when none is built in that direction the list scrolls a step and
// looks again, so lazily made delegates are reached before anything outside the list.
// An item with a "navigateUp", "navigateDown", "navigateLeft" or "navigateRight"
// property that names a focusable item in the scope goes there instead. A list with
// a true "stopsAtEnds" keeps Up and Down inside it; a container with a true
// "readingOrder" moves Up and Down line by line, entering each line at its first
// control from the left that switches nothing off, and a "focusLine" inside it is
// one line that Left and Right go along (see focus_navigator.cpp). With nothing to
// focus that way inside a page that scrolls further, the page scrolls a step.
class FocusNavigator {
public:
    // Focusable means visible, enabled and taking focus by Tab (activeFocusOnTab).
    static bool isFocusable(const QQuickItem* item);
    static QList<QQuickItem*> focusableItems(QQuickItem* root);

    // The best candidate, or null; scrolls lists while it looks.
    static QQuickItem* findNext(QQuickItem* scope, QQuickItem* focused, RemoteDirection direction);
    // Focuses the next item and scrolls it into view; false when nothing lies that way.
    static bool moveFocus(QQuickItem* scope, QQuickItem* focused, RemoteDirection direction);
    // Focuses the first focusable item of `scope` in reading order.
    static bool focusFirst(QQuickItem* scope);
    // The focusable item of `scope` nearest to `sceneRect` (the place of an item that
    // went away); null when none. An item with a true "destructive" property (a
    // button that deletes, clears or cancels, a switch that is on) is never chosen:
    // the focus handed on unasked lands where a second OK, meant for the control that
    // went, loses nothing and switches nothing off.
    static QQuickItem* nearestTo(QQuickItem* scope, const QRectF& sceneRect);
    static bool isDestructive(const QQuickItem* item);
    // Scrolls every scrolling ancestor of `item` so that the item is inside its viewport.
    static void scrollIntoView(QQuickItem* item);

    // Scrolls a flickable by `delta` along one axis within its bounds; false when it
    // could not move.
    static bool scrollBy(QQuickItem* flickable, bool verticalAxis, qreal delta);

    static QRectF sceneRect(const QQuickItem* item);
};

} // namespace orvik::ui

#include "focus_navigator.h"

#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <optional>
#include <limits>
#include <utility>

namespace orvik::ui {
namespace {

// A focused item grows while it is highlighted (cards scale up a little), so its
// neighbours may overlap it by a few pixels.
constexpr qreal kOverlapTolerance = 6.0;

bool isFlickable(const QQuickItem* item)
{
    return item && item->inherits("QQuickFlickable");
}

bool isAncestor(const QQuickItem* ancestor, const QQuickItem* item)
{
    for (const QQuickItem* p = item; p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

struct Score {
    bool inLine;
    qreal distance;
    qreal offset;
    bool operator<(const Score& o) const
    {
        if (inLine != o.inLine)
            return inLine;
        if (!qFuzzyCompare(distance + 1, o.distance + 1))
            return distance < o.distance;
        return offset < o.offset;
    }
};

std::optional<Score> score(const QRectF& from, const QRectF& to, RemoteDirection direction)
{
    qreal gap = 0;
    qreal lowA = 0, highA = 0, lowB = 0, highB = 0;
    switch (direction) {
    case Remote::Right:
        if (to.left() < from.right() - kOverlapTolerance && to.center().x() < from.right())
            return std::nullopt;
        gap = to.left() - from.right();
        lowA = from.top(), highA = from.bottom(), lowB = to.top(), highB = to.bottom();
        break;
    case Remote::Left:
        if (to.right() > from.left() + kOverlapTolerance && to.center().x() > from.left())
            return std::nullopt;
        gap = from.left() - to.right();
        lowA = from.top(), highA = from.bottom(), lowB = to.top(), highB = to.bottom();
        break;
    case Remote::Down:
        if (to.top() < from.bottom() - kOverlapTolerance && to.center().y() < from.bottom())
            return std::nullopt;
        gap = to.top() - from.bottom();
        lowA = from.left(), highA = from.right(), lowB = to.left(), highB = to.right();
        break;
    case Remote::Up:
        if (to.bottom() > from.top() + kOverlapTolerance && to.center().y() > from.top())
            return std::nullopt;
        gap = from.top() - to.bottom();
        lowA = from.left(), highA = from.right(), lowB = to.left(), highB = to.right();
        break;
    }
    const qreal overlap = qMin(highA, highB) - qMax(lowA, lowB);
    const qreal across = overlap > 0 ? 0 : -overlap;
    const qreal centreA = (lowA + highA) / 2;
    const qreal centreB = (lowB + highB) / 2;
    return Score{overlap > 0, qMax<qreal>(0, gap) + 2 * across, std::abs(centreA - centreB)};
}

QQuickItem* best(const QList<QQuickItem*>& candidates, QQuickItem* focused, RemoteDirection direction)
{
    const QRectF from = FocusNavigator::sceneRect(focused);
    QQuickItem* chosen = nullptr;
    std::optional<Score> chosenScore;
    for (QQuickItem* candidate : candidates) {
        if (candidate == focused || isAncestor(candidate, focused))
            continue;
        const auto s = score(from, FocusNavigator::sceneRect(candidate), direction);
        if (s && (!chosenScore || *s < *chosenScore)) {
            chosen = candidate;
            chosenScore = s;
        }
    }
    return chosen;
}

bool vertical(RemoteDirection direction)
{
    return direction == Remote::Up || direction == Remote::Down;
}

// Moves a flickable one step in the direction; false at its end.
bool scrollStep(QQuickItem* flickable, RemoteDirection direction, qreal step)
{
    const qreal forward = (direction == Remote::Down || direction == Remote::Right) ? 1 : -1;
    if (!FocusNavigator::scrollBy(flickable, vertical(direction), forward * step))
        return false;
    if (flickable->metaObject()->indexOfMethod("forceLayout()") >= 0)
        QMetaObject::invokeMethod(flickable, "forceLayout");
    return true;
}

// A list's candidates are the items that show in its viewport: delegates it built
// beyond it (or let go and not yet deleted) are reached by scrolling first.
QList<QQuickItem*> itemsInViewport(QQuickItem* list)
{
    const QRectF viewport = FocusNavigator::sceneRect(list);
    QList<QQuickItem*> visible;
    for (QQuickItem* item : FocusNavigator::focusableItems(list)) {
        const QRectF r = FocusNavigator::sceneRect(item).intersected(viewport);
        if (r.width() > 0.5 && r.height() > 0.5)
            visible.append(item);
    }
    return visible;
}

// A container with `readingOrder: true` (a page of stacked rows whose controls sit
// at the left or the right) moves Up and Down line by line, lines from the top, so a
// control beside the line is never skipped. Items inside one with `focusGroup: true`
// (a segmented selector) are one stop, entered at its `focusTarget` or its first
// item. The stops inside one with `focusLine: true` (a row of buttons, wrapped or
// not) are one line, gone through in reading order by Left and Right. A line is
// entered at its first stop from the left that switches nothing off, so going down
// or up the page never lands on the remove button at the end of a row: it is
// reached by a key along its row.
QQuickItem* readingOrderContainer(QQuickItem* scope, QQuickItem* focused)
{
    for (QQuickItem* p = focused->parentItem(); p && p != scope; p = p->parentItem()) {
        if (p->property("readingOrder").toBool())
            return p;
    }
    return nullptr;
}

QQuickItem* markedAncestor(QQuickItem* container, QQuickItem* item, const char* marker)
{
    for (QQuickItem* p = item->parentItem(); p && p != container; p = p->parentItem()) {
        if (p->property(marker).toBool())
            return p;
    }
    return nullptr;
}

QQuickItem* groupOf(QQuickItem* container, QQuickItem* item)
{
    return markedAncestor(container, item, "focusGroup");
}

struct Stop {
    QQuickItem* item;
    QRectF rect;
    QQuickItem* entry;
};

struct Line {
    QQuickItem* marked; // the `focusLine` container, or null for a line of the layout
    QRectF rect;
    QList<Stop> stops;
};

// A line of the layout reads from the left; a row of buttons that wrapped reads its
// rows from the top (the buttons of one row stand at the same height).
bool readsBefore(const Stop& a, const Stop& b)
{
    return std::pair{qRound(a.rect.top()), a.rect.left()} < std::pair{qRound(b.rect.top()), b.rect.left()};
}

bool leftOf(const Stop& a, const Stop& b)
{
    return a.rect.left() < b.rect.left();
}

// The container's lines from the top, each with its stops in reading order.
QList<Line> readingLines(QQuickItem* container)
{
    QList<Stop> stops;
    for (QQuickItem* candidate : FocusNavigator::focusableItems(container)) {
        QQuickItem* group = groupOf(container, candidate);
        QQuickItem* stopItem = group ? group : candidate;
        if (std::any_of(stops.begin(), stops.end(), [stopItem](const Stop& s) { return s.item == stopItem; }))
            continue;
        QQuickItem* entry = candidate;
        if (group) {
            auto* target = qvariant_cast<QQuickItem*>(group->property("focusTarget"));
            if (FocusNavigator::isFocusable(target) && isAncestor(group, target))
                entry = target;
        }
        stops.append({stopItem, FocusNavigator::sceneRect(stopItem), entry});
    }
    std::sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.rect.center().y() < b.rect.center().y(); });
    QList<Line> lines;
    for (const Stop& stop : stops) {
        QQuickItem* marked = markedAncestor(container, stop.item, "focusLine");
        const auto same = std::find_if(lines.begin(), lines.end(), [marked](const Line& l) { return marked && l.marked == marked; });
        if (same != lines.end()) {
            same->stops.append(stop);
            same->rect |= stop.rect;
            continue;
        }
        // Otherwise a stop whose middle lies within the height of the line above
        // joins it.
        if (!marked && !lines.isEmpty() && !lines.last().marked) {
            const QRectF& first = lines.last().stops.first().rect;
            if (stop.rect.center().y() >= first.top() && stop.rect.center().y() <= first.bottom()) {
                lines.last().stops.append(stop);
                lines.last().rect |= stop.rect;
                continue;
            }
        }
        lines.append({marked, stop.rect, {stop}});
    }
    for (Line& line : lines)
        std::sort(line.stops.begin(), line.stops.end(), line.marked ? readsBefore : leftOf);
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.rect.top() < b.rect.top(); });
    return lines;
}

QQuickItem* entryOf(const Line& line)
{
    const auto harmless = std::find_if(line.stops.begin(), line.stops.end(),
                                       [](const Stop& s) { return !FocusNavigator::isDestructive(s.entry); });
    return harmless != line.stops.end() ? harmless->entry : line.stops.first().entry;
}

QQuickItem* readingOrderNext(QQuickItem* container, QQuickItem* focused, RemoteDirection direction)
{
    const QList<Line> lines = readingLines(container);
    QQuickItem* group = groupOf(container, focused);
    QQuickItem* current = group ? group : focused;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<Stop>& stops = lines[i].stops;
        const auto at = std::find_if(stops.begin(), stops.end(), [current](const Stop& s) { return s.item == current; });
        if (at == stops.end())
            continue;
        switch (direction) {
        case Remote::Down:
            return i + 1 < lines.size() ? entryOf(lines[i + 1]) : nullptr;
        case Remote::Up:
            return i > 0 ? entryOf(lines[i - 1]) : nullptr;
        case Remote::Right:
            // Along a row of buttons; from its last one the keys go on by geometry.
            return lines[i].marked && std::next(at) != stops.end() ? std::next(at)->entry : nullptr;
        case Remote::Left:
            return lines[i].marked && at != stops.begin() ? std::prev(at)->entry : nullptr;
        }
    }
    return nullptr;
}

} // namespace

QRectF FocusNavigator::sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// A list keeps delegates it let go (for reuse, or until it deletes them) as children
// of its content item, undrawn where they last stood; only the delegates it shows
// now are on screen. (No list of the application has a header or footer item.)
static bool shownByItsList(const QQuickItem* item)
{
    for (const QQuickItem* p = item; p && p->parentItem(); p = p->parentItem()) {
        QQuickItem* content = p->parentItem();
        QQuickItem* view = content->parentItem();
        if (!view || !view->inherits("QQuickItemView"))
            continue;
        if (qvariant_cast<QQuickItem*>(view->property("contentItem")) != content)
            continue;
        const QPointF centre = p->position() + QPointF(p->width() / 2, p->height() / 2);
        QQuickItem* shown = nullptr;
        QMetaObject::invokeMethod(view, "itemAt", Q_RETURN_ARG(QQuickItem*, shown), Q_ARG(qreal, centre.x()),
                                  Q_ARG(qreal, centre.y()));
        if (shown != p)
            return false;
    }
    return true;
}

bool FocusNavigator::isFocusable(const QQuickItem* item)
{
    return item && item->isVisible() && item->isEnabled() && item->activeFocusOnTab() && item->width() > 0 &&
           item->height() > 0 && shownByItsList(item);
}

QList<QQuickItem*> FocusNavigator::focusableItems(QQuickItem* root)
{
    QList<QQuickItem*> found;
    if (!root || !root->isVisible() || !root->isEnabled())
        return found;
    const auto children = root->childItems();
    for (QQuickItem* child : children) {
        if (isFocusable(child))
            found.append(child);
        found.append(focusableItems(child));
    }
    return found;
}

// An item may name where a direction leads from it ("navigateDown" and so on), for
// layouts whose geometry alone would lead elsewhere; a target that is not
// focusable itself stands for its first focusable item.
static QQuickItem* namedTarget(QQuickItem* scope, QQuickItem* focused, RemoteDirection direction)
{
    const char* name = direction == Remote::Up     ? "navigateUp"
                       : direction == Remote::Down ? "navigateDown"
                       : direction == Remote::Left ? "navigateLeft"
                                                   : "navigateRight";
    if (focused->metaObject()->indexOfProperty(name) < 0)
        return nullptr;
    auto* target = qvariant_cast<QQuickItem*>(focused->property(name));
    if (!target || !isAncestor(scope, target))
        return nullptr;
    if (FocusNavigator::isFocusable(target))
        return target;
    const QList<QQuickItem*> inside = FocusNavigator::focusableItems(target);
    return inside.isEmpty() ? nullptr : inside.first();
}

QQuickItem* FocusNavigator::findNext(QQuickItem* scope, QQuickItem* focused, RemoteDirection direction)
{
    if (!scope || !focused)
        return nullptr;
    if (QQuickItem* named = namedTarget(scope, focused, direction))
        return named;
    if (QQuickItem* container = readingOrderContainer(scope, focused)) {
        if (QQuickItem* next = readingOrderNext(container, focused, direction))
            return next;
    }
    for (QQuickItem* list = focused->parentItem(); list && list != scope; list = list->parentItem()) {
        if (!isFlickable(list))
            continue;
        const bool scrollsThatWay = vertical(direction)
                                        ? list->property("contentHeight").toReal() > list->height()
                                        : list->property("contentWidth").toReal() > list->width();
        if (QQuickItem* next = best(itemsInViewport(list), focused, direction))
            return next;
        if (!scrollsThatWay) {
            if (vertical(direction) && list->property("stopsAtEnds").toBool())
                return nullptr;
            continue;
        }
        const qreal step = qMax<qreal>(1, vertical(direction) ? focused->height() : focused->width());
        const QPointF start(list->property("contentX").toReal(), list->property("contentY").toReal());
        // Bounded: a list of any length is stepped at most a viewport and a half ahead.
        const qreal viewport = vertical(direction) ? list->height() : list->width();
        const int maxSteps = qMax(1, int(std::ceil(1.5 * viewport / step)));
        for (int i = 0; i < maxSteps && scrollStep(list, direction, step); ++i) {
            if (QQuickItem* next = best(itemsInViewport(list), focused, direction))
                return next;
        }
        list->setProperty("contentX", start.x());
        list->setProperty("contentY", start.y());
        // A list that keeps Up and Down to itself ends there.
        if (vertical(direction) && list->property("stopsAtEnds").toBool())
            return nullptr;
    }
    return best(focusableItems(scope), focused, direction);
}

bool FocusNavigator::moveFocus(QQuickItem* scope, QQuickItem* focused, RemoteDirection direction)
{
    QQuickItem* next = findNext(scope, focused, direction);
    if (!next) {
        // Nothing to focus that way, but the page goes on (a text, a card without
        // controls): it scrolls a step so the remote reaches its end too.
        for (QQuickItem* list = focused->parentItem(); list && list != scope; list = list->parentItem()) {
            if (isFlickable(list) &&
                scrollStep(list, direction, 0.4 * (vertical(direction) ? list->height() : list->width())))
                return true;
        }
        return false;
    }
    next->forceActiveFocus(Qt::OtherFocusReason);
    scrollIntoView(next);
    return true;
}

bool FocusNavigator::scrollBy(QQuickItem* flickable, bool verticalAxis, qreal delta)
{
    if (!flickable)
        return false;
    const char* position = verticalAxis ? "contentY" : "contentX";
    const qreal origin = flickable->property(verticalAxis ? "originY" : "originX").toReal();
    const qreal extent = flickable->property(verticalAxis ? "contentHeight" : "contentWidth").toReal();
    const qreal viewport = verticalAxis ? flickable->height() : flickable->width();
    const qreal current = flickable->property(position).toReal();
    const qreal next = qBound(origin, current + delta, origin + qMax<qreal>(0, extent - viewport));
    if (qFuzzyCompare(next + 1, current + 1))
        return false;
    flickable->setProperty(position, next);
    return true;
}

bool FocusNavigator::focusFirst(QQuickItem* scope)
{
    QQuickItem* first = nullptr;
    QRectF firstRect;
    for (QQuickItem* candidate : focusableItems(scope)) {
        const QRectF r = sceneRect(candidate);
        if (!first || r.top() < firstRect.top() - 0.5 ||
            (std::abs(r.top() - firstRect.top()) <= 0.5 && r.left() < firstRect.left())) {
            first = candidate;
            firstRect = r;
        }
    }
    if (!first)
        return false;
    first->forceActiveFocus(Qt::OtherFocusReason);
    scrollIntoView(first);
    return true;
}

bool FocusNavigator::isDestructive(const QQuickItem* item)
{
    return item && item->property("destructive").toBool();
}

QQuickItem* FocusNavigator::nearestTo(QQuickItem* scope, const QRectF& where)
{
    // Distance between the two boxes (0 when they overlap), then between centres.
    const auto distance = [&where](const QRectF& r) {
        const qreal dx = qMax<qreal>(0, qMax(r.left() - where.right(), where.left() - r.right()));
        const qreal dy = qMax<qreal>(0, qMax(r.top() - where.bottom(), where.top() - r.bottom()));
        const QPointF c = r.center() - where.center();
        return std::pair{std::hypot(dx, dy), std::hypot(c.x(), c.y())};
    };
    QQuickItem* chosen = nullptr;
    std::pair<qreal, qreal> chosenDistance;
    for (QQuickItem* candidate : focusableItems(scope)) {
        if (isDestructive(candidate))
            continue;
        const auto d = distance(sceneRect(candidate));
        if (!chosen || d < chosenDistance) {
            chosen = candidate;
            chosenDistance = d;
        }
    }
    return chosen;
}

void FocusNavigator::scrollIntoView(QQuickItem* item)
{
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (!isFlickable(p))
            continue;
        const QRectF r = item->mapRectToItem(p, QRectF(0, 0, item->width(), item->height()));
        const auto adjust = [&](const char* position, const char* originName, const char* extentName, qreal low,
                                qreal high, qreal viewport) {
            const qreal current = p->property(position).toReal();
            qreal delta = 0;
            if (low < 0)
                delta = low;
            else if (high > viewport)
                delta = qMin(high - viewport, low);
            if (delta == 0)
                return;
            const qreal origin = p->property(originName).toReal();
            const qreal maxPos = origin + qMax<qreal>(0, p->property(extentName).toReal() - viewport);
            p->setProperty(position, qBound(origin, current + delta, maxPos));
        };
        adjust("contentY", "originY", "contentHeight", r.top(), r.bottom(), p->height());
        adjust("contentX", "originX", "contentWidth", r.left(), r.right(), p->width());
    }
}

} // namespace orvik::ui

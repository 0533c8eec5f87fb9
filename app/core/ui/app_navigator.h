#pragma once

#include <QJSValue>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvik::ui {

// The one navigator of the application: a stack of routes, full-screen pages and
// dialogs alike, each an item filling the navigator. A page hides what lies below
// it; a dialog leaves it visible but out of reach. Focus moves into each new route
// and comes back to where it was when the route above closes.
//
// Pop guard: a route whose `canPop` property is false refuses a pop asked through
// maybePop(); the navigator then calls its `popRefused()` (the route decides what a
// refused back press does). The first route is never popped.
// What the user reads when a screen of the application cannot be built.
inline constexpr const char* kScreenUnavailable =
    "Não foi possível abrir esta janela: um componente do aplicativo não está instalado.";

class AppNavigator : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQmlComponent* initialRoute READ initialRoute WRITE setInitialRoute NOTIFY initialRouteChanged)
    Q_PROPERTY(QQuickItem* topItem READ topItem NOTIFY depthChanged)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
public:
    explicit AppNavigator(QQuickItem* parent = nullptr);
    ~AppNavigator() override;

    QQmlComponent* initialRoute() const { return m_initialRoute; }
    void setInitialRoute(QQmlComponent* component);
    QQuickItem* topItem() const;
    int depth() const { return int(m_entries.size()); }

    // `onClosed(result)` runs when the route leaves, with what close() was given
    // (undefined when it was popped by a back key). Returns the route's item.
    Q_INVOKABLE QQuickItem* push(QQmlComponent* component, const QVariantMap& properties = {},
                                 const QJSValue& onClosed = {});
    Q_INVOKABLE QQuickItem* showDialog(QQmlComponent* component, const QVariantMap& properties = {},
                                       const QJSValue& onClosed = {});
    // Puts a new route in the place of `route`: the new one inherits its place in the
    // stack, what runs when it closes and where focus goes back to; the old one leaves
    // without its close callback (the chain goes on). Returns the new route's item, or
    // null when `route` is not on the navigator.
    Q_INVOKABLE QQuickItem* replace(QQuickItem* route, QQmlComponent* component, const QVariantMap& properties = {});
    // Pops the top route when its guard allows it; true when it popped.
    Q_INVOKABLE bool maybePop();
    // Closes `route` (the top one when null) whatever its guard says.
    Q_INVOKABLE void close(QQuickItem* route = nullptr, const QJSValue& result = {});

    // The navigator that holds `item`, if any.
    static AppNavigator* of(QQuickItem* item);

    // Ties an overlay that lives outside the stack (a popup of the window, such as
    // the file picker) to the route that holds `from`: `dismiss` runs when that route
    // leaves (closed, popped or replaced), before the focus moves on, so nothing of a
    // screen that has gone stays over the one that follows. The tie lasts as long as
    // the returned object.
    [[nodiscard]] static std::unique_ptr<QObject> holdOverlay(QQuickItem* from, std::function<void()> dismiss);

signals:
    void initialRouteChanged();
    void depthChanged();
    void routeClosed(QQuickItem* route);
    void routeReplaced(QQuickItem* route, QQuickItem* replacement);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    struct HeldOverlay {
        QPointer<QObject> hold;
        std::function<void()> dismiss;
    };
    struct Entry {
        QPointer<QQuickItem> item;
        bool dialog;
        QJSValue onClosed;
        QPointer<QQuickItem> focusBelow;
        // Where that item stood, for a neighbour when it has gone meanwhile.
        QRectF focusBelowRect;
        std::vector<HeldOverlay> overlays = {};
    };
    QQuickItem* create(QQmlComponent* component, const QVariantMap& properties, bool dialog, const QJSValue& onClosed);
    void restack();
    // Everything shown over `route` on its behalf goes before it does: the overlays
    // it holds and, for a page, the dialogs above it (they are its own; one left
    // above would hold the keys over a screen that can never have them).
    void closeOverlaysOf(QQuickItem* route);

    QPointer<QQmlComponent> m_initialRoute;
    std::vector<Entry> m_entries;
};

} // namespace orvik::ui

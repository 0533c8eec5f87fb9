#pragma once

#include "state/app_controller.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace orvik::ui {

// Binds a screen model to the application's state object. On every notification it
// hands the model the snapshot it saw last and the new one, so a model that reacts
// to an edge (a guide download that has just ended, a search the state object
// cleared) compares the two instead of remembering earlier values itself.
//
// Holding the last snapshot costs nothing: the state object copies it before its
// next change only when someone still holds it.
class StateBinding {
public:
    using Handler = std::function<void(const AppSnapshot& before, const AppSnapshot& now)>;

    // `owner` is the model: the connection goes with it.
    StateBinding(QObject* owner, Handler onChange);
    ~StateBinding();
    StateBinding(const StateBinding&) = delete;
    StateBinding& operator=(const StateBinding&) = delete;

    // Follows `controller` from now on (none unbinds); false when it was already bound.
    bool bind(AppController* controller);
    // The QML side of bind(): anything that is not a state object unbinds.
    bool bind(QObject* object) { return bind(qobject_cast<AppController*>(object)); }

    AppController* controller() const { return m_controller; }
    QObject* controllerObject() const { return m_controller.data(); }

private:
    void handleChange();

    QObject* m_owner;
    Handler m_onChange;
    QPointer<AppController> m_controller;
    std::shared_ptr<const AppSnapshot> m_last;
    QMetaObject::Connection m_connection;
};

} // namespace orvik::ui

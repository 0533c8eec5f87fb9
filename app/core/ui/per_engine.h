#pragma once

#include <QQmlEngine>
#include <QVariant>

namespace orvik::ui {

// One instance of T per QML engine, owned by the engine, reachable from C++ (by
// engine) and from QML (as the singleton's create()). Screens of two engines in one
// process (tests) never share state.
template <typename T> T* perEngine(QQmlEngine* engine, const char* slot)
{
    if (!engine)
        return nullptr;
    const QVariant held = engine->property(slot);
    if (held.isValid())
        return static_cast<T*>(held.value<QObject*>());
    auto* instance = new T(engine);
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    engine->setProperty(slot, QVariant::fromValue<QObject*>(instance));
    return instance;
}

} // namespace orvik::ui

#pragma once

// What the engine hands the application's one exported entry. The host and the
// application are built together, so the entry takes plain C++ objects.

#include <QString>
#include <QStringList>

class QQmlEngine;
class QQuickWindow;

namespace orvik::embedding {

class BinaryMessenger;

struct AppLaunch {
    QQmlEngine* qmlEngine = nullptr;
    QQuickWindow* window = nullptr;
    BinaryMessenger* messenger = nullptr;
    // The application's assets folder inside the project's data folder.
    QString assetsFolder;
    // The host's command line less the program name; the application reads none.
    QStringList arguments;
    // Plugins the host registered, by name, before the entry runs.
    QStringList plugins;
};

// The entry returns 0 when its root view is running.
using AppEntryFunction = int (*)(const AppLaunch* launch);
inline constexpr const char* kAppEntrySymbol = "orvik_app_entry";

} // namespace orvik::embedding

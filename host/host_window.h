#pragma once

#include "embedding/engine.h"
#include "embedding/method_channel.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

namespace orvik::host {

// Where a window asked for at `wanted` goes on a screen whose free area is
// `available`: where it was asked for when it fits there, else no larger than the
// area and moved inside it.
QRect fittedWindowGeometry(const QRect& wanted, const QRect& available);

// The main window: the engine's view at the given logical geometry (fitted to the
// screen's free area), hidden until the engine's first frame, with the plugins and
// the diagnostics channel set up.
class HostWindow {
public:
    explicit HostWindow(embedding::EngineProject project);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // False when the engine has no view (the application could not be loaded).
    bool createTopLevel(const QString& title, QPoint origin, QSize size);
    void destroy();

    embedding::EngineViewController* viewController() const { return m_controller.get(); }

private:
    embedding::EngineProject m_project;
    std::unique_ptr<embedding::EngineViewController> m_controller;
    std::unique_ptr<embedding::MethodChannel> m_diagnostics;
};

} // namespace orvik::host

#pragma once

class QQuickWindow;

namespace orvik::video {

// Registers the QML types ("import Orvik.Video": VideoView, and VideoController as a
// type screens receive but cannot create). Safe to call more than once.
void registerVideoQmlTypes();

// The window whose render thread makes the controllers' render contexts. Views set it
// too when they enter a window; the host sets it before any screen opens a stream.
void setVideoWindow(QQuickWindow* window);

} // namespace orvik::video

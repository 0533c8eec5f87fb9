#pragma once

#include "state/app_state.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

// How a video surface lays its picture out: Fit shows all of it at its aspect
// ratio, Fill covers the surface and cuts the edges, Zoom is Fill enlarged.
class DisplayMode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("modes only")
public:
    enum Mode { Fit, Fill, Zoom };
    Q_ENUM(Mode)

    // The layout for the stored preference.
    static Mode of(VideoDisplayMode preference);
};

} // namespace orvik::ui

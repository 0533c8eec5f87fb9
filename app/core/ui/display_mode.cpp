/*
 * Maps the stored video preference to a layout mode, with Fit for whatever is neither fill nor
 * zoom.
 */
#include "display_mode.h"

namespace orvik::ui {

DisplayMode::Mode DisplayMode::of(VideoDisplayMode preference)
{
    switch (preference) {
    case VideoDisplayMode::fill:
        return Fill;
    case VideoDisplayMode::zoom:
        return Zoom;
    case VideoDisplayMode::fit:
        break;
    }
    return Fit;
}

} // namespace orvik::ui

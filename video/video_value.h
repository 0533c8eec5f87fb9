#pragma once

#include <QSize>
#include <QString>

#include <chrono>
#include <optional>

namespace orvik::video {

// What a controller reports, as one value replaced on every change.
struct VideoValue {
    bool initialized = false; // the stream or file is open (and can be played)
    bool playing = false;     // not paused by anyone and not at the end
    bool buffering = false;   // paused by the player to fill its cache
    // Playing, but the picture stands still for want of data: the cache ran dry, or
    // the first frames after the open (or a seek) have not come. A stream that cannot
    // be read stays so from its start.
    bool waiting = false;
    bool completed = false;   // reached the end (the last frame stays shown)
    // The server closed the stream before the length it announced: an end that
    // follows is a cut, not the end of the content.
    bool truncated = false;
    std::chrono::milliseconds position{0}; // never negative
    std::chrono::milliseconds duration{0}; // zero when unknown
    QSize size;                            // display size of the picture, empty when unknown
    std::optional<QString> errorDescription; // set when playback failed
    QString caption;                         // the external caption shown now, or empty

    // Width over height; zero while the size is unknown.
    double aspectRatio() const
    {
        return size.width() > 0 && size.height() > 0 ? double(size.width()) / double(size.height()) : 0.0;
    }
    bool hasError() const { return errorDescription.has_value(); }
    friend bool operator==(const VideoValue&, const VideoValue&) = default;
};

} // namespace orvik::video

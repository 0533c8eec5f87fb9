#pragma once

namespace orvik::embedding {
class Engine;
}

namespace orvik::host {

inline constexpr const char* kVideoLibrariesPlugin = "OrvikVideoLibraries";
inline constexpr const char* kVideoOutputPlugin = "OrvikVideoOutput";

// Registers the libmpv-backed video plugins on the engine, the libraries first and
// then the video output, before the application's entry runs.
void registerVideoPlugins(embedding::Engine& engine);

} // namespace orvik::host

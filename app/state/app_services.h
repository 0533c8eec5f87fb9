#pragma once

#include "core/base/instant.h"
#include "services/ingestion/m3u_stream_parser.h"

#include <chrono>
#include <functional>
#include <memory>

namespace orvik {

class AppDatabase;
class ControlApi;
class DeviceIdentityService;
class DirectXtreamCatalog;
class EpgService;
class ExternalSubtitleService;
class FreePairingService;
class M3uParser;
class OfflineDownloadRepository;
class OfflineMediaDownloader;
class PlaylistDownloader;
class PlaylistRepository;

// The services the application state runs on, handed over once and owned by it for
// the whole run. Members are destroyed in reverse order, so the database, which the
// two repositories share, goes last.
struct AppServices {
    AppServices();
    AppServices(AppServices&&) noexcept;
    AppServices& operator=(AppServices&&) noexcept;
    ~AppServices();

    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<PlaylistRepository> playlistRepository;
    std::unique_ptr<DeviceIdentityService> deviceIdentityService;
    std::unique_ptr<ControlApi> controlApi;
    std::unique_ptr<PlaylistDownloader> playlistDownloader;
    std::unique_ptr<M3uParser> m3uParser;
    std::unique_ptr<EpgService> epgService;
    std::unique_ptr<OfflineDownloadRepository> offlineDownloadRepository;
    std::unique_ptr<OfflineMediaDownloader> offlineMediaDownloader; // may be absent
    bool offlineDownloadsEnabled = true;
    std::unique_ptr<FreePairingService> freePairingService;
    // Built by the controller with their defaults when not given.
    std::unique_ptr<DirectXtreamCatalog> xtreamCatalog;
    std::unique_ptr<ExternalSubtitleService> externalSubtitleService;
};

// Limits and clocks of the application state; tests shorten them.
struct AppControllerOptions {
    // The screens' guide reads give up after this.
    std::chrono::milliseconds guideReadLimit{8000};
    // Import progress reaches the banner at most this often.
    std::chrono::milliseconds importProgressInterval{180};
    // Xtream guides older than this are fetched again at start-up.
    std::chrono::microseconds staleGuideAge{14400000000LL};
    M3uStreamOptions streamOptions;
    std::function<Instant()> clock = &Instant::now;
};

} // namespace orvik

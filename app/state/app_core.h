#pragma once

#include "services/xtream/xtream_credentials.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/async_helpers.h"
#include "state/favorites_and_progress.h"
#include "state/guide_jobs.h"
#include "state/library_browser.h"
#include "state/offline_downloads.h"
#include "state/ordered_map.h"
#include "state/playlist_imports.h"
#include "state/preferences_and_parental.h"
#include "state/startup_sequence.h"
#include "state/track_choices.h"
#include "state/xtream_catalog_view.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvik {

class PlaylistRepository;

// The interior of the application state behind AppController: the services, the
// state snapshot, the bookkeeping nobody reads, and one part per concern.
//
// It lives in a shared pointer and every running operation holds it, so a
// coroutine that resumes after the controller was destroyed still finds its
// services and state; only the listeners are gone by then.
class AppCore : public std::enable_shared_from_this<AppCore> {
public:
    AppCore(AppServices services, AppControllerOptions options);
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    std::shared_ptr<AppCore> hold() { return shared_from_this(); }

    // State. edit() copies the snapshot first when a screen still holds it.
    const AppSnapshot& state() const { return *m_state; }
    std::shared_ptr<const AppSnapshot> snapshot() const { return m_state; }
    AppSnapshot& edit();

    // Calls the listener, when there still is one.
    void notify();
    // Runs a task nobody waits for; its failure is reported, and the core stays
    // alive until it ends.
    void detach(QCoro::Task<> task);
    void reportFailure(std::exception_ptr error);

    bool disposed = false;
    // Whether a reload of `generation` must leave the state alone.
    bool isStale(int generation) const { return disposed || generation != refreshGeneration; }
    void dispose();

    PlaylistRepository& repository() const { return *services.playlistRepository; }
    Instant now() const { return options.clock(); }

    AppServices services;
    AppControllerOptions options;

    std::function<void()> onChanged;
    std::function<void(const QString&)> onFailure;

    // Bookkeeping.
    int refreshGeneration = 0;
    QHash<QString, qint64> remoteGroupCountMemo;
    std::optional<Instant> lastImportProgressAt;
    bool playlistImportRunning = false;
    // By the UUID part of the source id, in the order the accounts were loaded or
    // added: browsing, playback and metadata use the first, guide jobs the second.
    OrderedMap<XtreamDirectCredentials> xtreamCredentials;
    OrderedMap<XtreamDirectCredentials> guideCredentials;
    QSet<QString> localXtreamIds;

    LibraryBrowser library{*this};
    XtreamCatalogView xtreamView{*this};
    PlaylistImports imports{*this};
    GuideJobs guide{*this};
    FavoritesAndProgress progress{*this};
    PreferencesAndParental preferences{*this};
    OfflineDownloads offline{*this};
    StartupSequence startup{*this};
    TrackChoices tracks{*this};

private:
    std::shared_ptr<AppSnapshot> m_state = std::make_shared<AppSnapshot>();
};

} // namespace orvik

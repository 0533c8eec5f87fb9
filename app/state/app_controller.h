/*
 * Gives the screens a single QObject for reading the application state and starting operations on
 * it, while the state, the services and the per-concern parts live in an AppCore behind a shared
 * pointer. Plain const methods answer at once; work that may have to wait comes back as a
 * QCoro::Task. An operation changes the core's snapshot and then notifies, which brings the
 * screens back to read the new values. Failures of work that nobody awaits have a signal of their
 * own, since no caller is left to catch them.
 */
#pragma once

#include "data/models/catalog_sort.h"
#include "data/models/channel_item.h"
#include "data/models/epg_program.h"
#include "data/models/offline_download.h"
#include "data/models/playback_progress.h"
#include "data/models/playlist_source.h"
#include "data/models/series_collection.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/library_browser.h"
#include "state/playlist_imports.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace orvik {

// AppCore can stay incomplete here: a std::shared_ptr captures its deleter when it is created, so
// code that includes this header never needs the full type to destroy a controller.
class AppCore;
class DirectXtreamCatalog;
class ExternalSubtitleService;
class FreePairingService;
class ControlApi;

// The application's one state object. Screens read its snapshot and rebuild on
// `changed`, which is emitted synchronously after every change of state; its
// operations are tasks the screens await.
//
// Operations still running when the controller is disposed or destroyed keep its
// interior alive until they end; after dispose nothing reaches the listeners.
class AppController : public QObject {
    Q_OBJECT
public:
    // AppServices holds unique pointers and can only be moved, so the caller passes it with
    // std::move and has no services of its own left afterwards.
    explicit AppController(AppServices services, AppControllerOptions options = {}, QObject* parent = nullptr);
    ~AppController() override;

    // Start-up; never fails. Called once, right after construction.
    QCoro::Task<> initializeFree();
    void dispose();
    bool isDisposed() const;
    // For the end of the process: disposes, then waits at most `limit` for the
    // database to close with its log folded in, so the next start has no log to
    // replay. Whether it closed in time.
    bool closeForExit(std::chrono::milliseconds limit);

    // Meant for reading at once. If a screen also holds the current snapshot, the core's next edit
    // swaps in a copy, and this reference then shows old values and dies with the last holder; if
    // nobody does, the same object changes under the reader. Keep the pointer from snapshot()
    // across a co_await instead.
    const AppSnapshot& state() const;
    std::shared_ptr<const AppSnapshot> snapshot() const;
    std::optional<PlaylistSource> selectedSource() const;

    // Services the screens reach through the controller.
    FreePairingService* freePairingService() const;
    // The service stays owned by the core, so callers must not delete it. Check for null first:
    // the core allows for a missing service when it shuts down.
    ControlApi* controlApi() const;

    // Browsing and paging.
    QCoro::Task<> refreshLibrary(RefreshOptions options = {});
    // Late results are told apart by AppCore::isStale, which compares the generation a reload
    // started under with the current one. Work started under 7 is stale once refreshGeneration is
    // 8, or after dispose, and must then leave the state alone.
    QCoro::Task<> loadMoreChannels();
    QCoro::Task<> setGroup(std::optional<QString> group);
    QCoro::Task<> showFavorites(ContentKind kind);
    QCoro::Task<> setSearch(QString text);
    QCoro::Task<> selectCategory(ContentKind kind, bool favoritesOnly = false);
    QCoro::Task<> syncRemote();
    bool hasMoreChannels() const;
    bool usesRemoteCatalog() const;
    CatalogSortMode activeCatalogSortMode() const;
    qint64 recentMovieCount() const;
    qint64 catalogItemCount() const;
    qint64 catalogRecentMovieCount() const;
    QList<PlaybackProgress> continueWatchingFor(ContentKind kind) const;
    // Tasks here take their arguments by value because a coroutine copies its parameters into its
    // frame. A const reference could dangle once the task suspends and the caller's object is
    // gone.
    QCoro::Task<QList<ChannelItem>> episodesForSeries(QString title, std::optional<QString> seriesKey = std::nullopt);
    // The channels arrive only through onPage, as the task itself yields nothing; the overload
    // below returns them as one list.
    QCoro::Task<> liveChannelsForGuide(GuidePages onPage);
    QCoro::Task<QList<ChannelItem>> liveChannelsForGuide();

    // Imports and sources.
    QCoro::Task<ImportSummary> importBytes(QByteArray bytes, QString name);
    // The name comes first here but last in importBytes. Name and address are both QString, so
    // swapping them still compiles.
    QCoro::Task<ImportSummary> importUrl(QString name, QString url, ImportProgressHandler onProgress = {});
    QCoro::Task<> importXtream(XtreamAccountInput input);
    QCoro::Task<> selectSource(std::optional<QString> id);
    QCoro::Task<> deleteSource(PlaylistSource source);
    qint64 itemCountForSource(const PlaylistSource& source) const;
    bool sourceLoadsOnDemand(const PlaylistSource& source) const;

    // Guide.
    QCoro::Task<> refreshGuides();
    QCoro::Task<> clearGuideCache();
    QCoro::Task<> setEpgEnabled(bool enabled);
    // The screens' guide reads are bounded by guideReadLimit, 8000 ms by default. Past a limit,
    // withTimeout throws TimeoutError, while the overtaken read runs on to its end and its outcome
    // is dropped.
    QCoro::Task<QList<EpgProgram>> scheduleFor(ChannelItem item);
    QCoro::Task<ProgramGuide> guideFor(ChannelItem item);

    // Favourites, resume points, playback addresses.
    QCoro::Task<> toggleFavorite(ChannelItem item);
    QCoro::Task<> toggleSeriesFavorite(SeriesCollection folder);
    QCoro::Task<> refreshPlaybackProgress(bool notify = true);
    // Both times have the same type and the duration comes first, so swapped arguments compile
    // unnoticed. For a film of 90 minutes stopped at 10, pass 90 minutes and then 10.
    QCoro::Task<> recordPlaybackProgress(ChannelItem item, PlaybackProgress::Duration duration,
                                         PlaybackProgress::Duration position);
    QCoro::Task<> clearPlaybackProgress(ChannelItem item);
    std::optional<PlaybackProgress> playbackProgressFor(const ChannelItem& item) const;
    // This result has no empty form, so a caller that must tell a missing resume point from one at
    // zero asks playbackProgressFor.
    PlaybackProgress::Duration resumePositionFor(const ChannelItem& item) const;
    QStringList playbackUris(const ChannelItem& item) const;
    QString playbackUri(const ChannelItem& item) const;

    // Offline copies.
    std::optional<OfflineDownload> offlineDownloadFor(const ChannelItem& item) const;
    int completedOfflineDownloadCount() const;
    QString offlinePlaybackPath(const OfflineDownload& download) const;
    // The services may come without an offlineMediaDownloader, so code behind the download
    // operations cannot assume there is one.
    QCoro::Task<> startOfflineDownload(ChannelItem item);
    QCoro::Task<> pauseOfflineDownload(OfflineDownload download);
    QCoro::Task<> resumeOfflineDownload(OfflineDownload download);
    QCoro::Task<> deleteOfflineDownload(OfflineDownload download);

    // Track choices.
    std::optional<MediaTrackCapabilities> cachedMediaTrackCapabilities(const ChannelItem& item) const;
    QCoro::Task<std::optional<MediaTrackCapabilities>> loadMediaTrackCapabilities(ChannelItem item);
    QCoro::Task<std::optional<MediaTrackCapabilities>> refreshMediaTrackCapabilities(ChannelItem item);
    // std::nullopt is distinct from 0: the first gives no count, the second states that there are
    // no such tracks. The three counts share a type, so their order matters.
    QCoro::Task<std::optional<MediaTrackCapabilities>> rememberMediaTrackCapabilities(
        ChannelItem item, std::optional<qint64> audioTrackCount = std::nullopt,
        std::optional<qint64> embeddedSubtitleTrackCount = std::nullopt,
        std::optional<qint64> externalSubtitleCount = std::nullopt);
    QCoro::Task<std::optional<PlaybackTrackPreference>> playbackTrackPreferenceFor(ChannelItem item);
    QCoro::Task<> rememberPlaybackExternalSubtitle(ChannelItem item);
    QCoro::Task<> rememberPlaybackSubtitle(ChannelItem item);
    std::optional<ExternalSubtitleAttachment> cachedExternalSubtitleAttachment(const ChannelItem& item) const;
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> externalSubtitleAttachmentFor(ChannelItem item);
    QCoro::Task<QList<ExternalSubtitleSource>> externalSubtitleSourcesFor(ChannelItem item);
    QCoro::Task<ExternalSubtitleAttachment> attachExternalSubtitleBytes(ChannelItem item, QByteArray bytes,
                                                                       QString fileName);
    QCoro::Task<ExternalSubtitleAttachment> downloadExternalSubtitle(ChannelItem item, ExternalSubtitleSource source);
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> setExternalSubtitleEnabled(ChannelItem item, bool enabled);
    // Coarser units convert by themselves, so 250 ms arrives as 250000 microseconds; a finer unit
    // needs an explicit duration_cast. The type is signed and can carry a negative offset.
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> setExternalSubtitleOffset(ChannelItem item,
                                                                                    std::chrono::microseconds offset);
    QCoro::Task<> removeExternalSubtitle(ChannelItem item);

    // Preferences.
    QCoro::Task<> setVideoDisplayMode(VideoDisplayMode mode);
    QCoro::Task<> setPreferredPlaybackLanguage(PlaybackLanguagePreference preference);
    QCoro::Task<> setConfirmExit(bool enabled);
    QCoro::Task<> setOpenLastSection(bool enabled);
    QCoro::Task<> setReduceMotion(bool enabled);
    QCoro::Task<> setControlsTimeout(int seconds);
    QCoro::Task<> setSafeAreaPadding(double padding);
    QCoro::Task<> setInterfaceScale(double scale);
    QCoro::Task<> setCatalogSortPreference(ContentKind kind, CatalogSortPreference preference);

    // Parental control.
    bool requiresParentalUnlock(std::optional<QString> group = std::nullopt, const ChannelItem* item = nullptr,
                                std::optional<QString> title = std::nullopt) const;
    bool unlockParentalSession(const QString& pin);
    void lockParentalSession();
    QCoro::Task<> enableParentalControl(QString pin);
    QCoro::Task<bool> disableParentalControl(QString pin);
    QCoro::Task<bool> changeParentalPin(QString currentPin, QString newPin);
    QCoro::Task<bool> setParentalAdultContentLocked(bool locked, QString pin = {});

    // For tests and diagnostics: the guide jobs waiting, in order.
    QStringList queuedGuideSources() const;
    bool isGuideQueueRunning() const;

signals:
    // A directly connected slot runs inside the operation that changed the state, before that
    // operation goes on, so slow work in the slot holds it up.
    void changed();
    // Work nobody waited for failed (a guide job, the start-up); the sentence only.
    void backgroundFailure(const QString& sentence);

private:
    // Must be a shared pointer: running operations take their own reference through
    // AppCore::hold(), which relies on shared_from_this.
    std::shared_ptr<AppCore> m_core;
};

} // namespace orvik

/*
 * Presents the application core to its users as one QObject. Each call is handed to the part of
 * AppCore that does the work, such as library, imports, guide, progress, offline, preferences or
 * tracks, and the answer or task comes back as that part made it. News travels the other way
 * through two callbacks, which the constructor turns into the signals changed and
 * backgroundFailure. Shutdown goes through dispose, which the destructor and closeForExit both
 * call. The methods here are plain functions returning the part's task, not coroutines of their
 * own.
 */
#include "state/app_controller.h"

#include "data/database/app_database.h"
#include "state/app_core.h"

#include <QPointer>

namespace orvik {

// Services and options are moved into the core, which is complete before the callbacks below are
// set; whatever it does while being constructed therefore raises no signal here.
AppController::AppController(AppServices services, AppControllerOptions options, QObject* parent)
    : QObject(parent), m_core(std::make_shared<AppCore>(std::move(services), std::move(options)))
{
    // The core is held by shared pointer, so its callbacks could still be called after this object
    // is gone. QPointer turns null once the QObject is destroyed, where a captured this would
    // dangle.
    QPointer<AppController> self(this);
    m_core->onChanged = [self] {
        if (self)
            emit self->changed();
    };
    m_core->onFailure = [self](const QString& sentence) {
        if (self)
            emit self->backgroundFailure(sentence);
    };
}

AppController::~AppController()
{
    // After closeForExit this is the second dispose, so AppCore::dispose has to tolerate being
    // called again. The disconnects simply find nothing left to do.
    dispose();
}

QCoro::Task<> AppController::initializeFree() { return m_core->startup.initializeFree(); }

void AppController::dispose()
{
    // The core goes first, so a last notification raised while it shuts down still reaches the
    // listeners. The two disconnects then drop all receivers of these signals; other signals of
    // the object, such as destroyed, keep theirs.
    m_core->dispose();
    disconnect(this, &AppController::changed, nullptr, nullptr);
    disconnect(this, &AppController::backgroundFailure, nullptr, nullptr);
}

bool AppController::closeForExit(std::chrono::milliseconds limit)
{
    // The core is disposed before its database is closed, so the order must stay. The limit is
    // passed to the database only and doesn't bound the dispose step.
    dispose();
    // With no database there is nothing to wait for and the answer is true; otherwise the
    // database's own result is returned.
    return !m_core->services.database || m_core->services.database->closeForExit(limit);
}

bool AppController::isDisposed() const { return m_core->disposed; }
const AppSnapshot& AppController::state() const { return m_core->state(); }
// The shared pointer keeps this snapshot alive for as long as the caller holds it. The reference
// from state gives no such hold, so code that suspends or stores the state should take this one.
std::shared_ptr<const AppSnapshot> AppController::snapshot() const { return m_core->snapshot(); }
std::optional<PlaylistSource> AppController::selectedSource() const { return m_core->library.selectedSource(); }
// This pointer and the one below are borrowed: the services keep ownership, so callers must not
// delete them, and must expect null when the service isn't set.
FreePairingService* AppController::freePairingService() const { return m_core->services.freePairingService.get(); }
ControlApi* AppController::controlApi() const { return m_core->services.controlApi.get(); }

QCoro::Task<> AppController::refreshLibrary(RefreshOptions options) { return m_core->library.refreshLibrary(options); }
QCoro::Task<> AppController::loadMoreChannels() { return m_core->library.loadMoreChannels(); }
// An empty optional and an empty text are different arguments, and both are passed on as they are.
QCoro::Task<> AppController::setGroup(std::optional<QString> group) { return m_core->library.setGroup(std::move(group)); }
QCoro::Task<> AppController::showFavorites(ContentKind kind) { return m_core->library.showFavorites(kind); }
QCoro::Task<> AppController::setSearch(QString text) { return m_core->library.setSearch(std::move(text)); }
QCoro::Task<> AppController::selectCategory(ContentKind kind, bool favoritesOnly)
{
    return m_core->library.selectCategory(kind, favoritesOnly);
}
QCoro::Task<> AppController::syncRemote() { return m_core->library.syncRemote(); }
bool AppController::hasMoreChannels() const { return m_core->library.hasMoreChannels(); }
bool AppController::usesRemoteCatalog() const { return m_core->library.usesRemoteCatalog(); }
CatalogSortMode AppController::activeCatalogSortMode() const { return m_core->library.activeCatalogSortMode(); }
qint64 AppController::recentMovieCount() const { return m_core->library.recentMovieCount(); }
qint64 AppController::catalogItemCount() const { return m_core->library.catalogItemCount(); }
qint64 AppController::catalogRecentMovieCount() const { return m_core->library.catalogRecentMovieCount(); }
QList<PlaybackProgress> AppController::continueWatchingFor(ContentKind kind) const
{
    return m_core->library.continueWatchingFor(kind);
}
// Tasks take their items and texts by value because they may suspend and go on after the caller's
// own objects are gone. Const references are kept for methods that answer at once; a new method
// should follow the same split.
QCoro::Task<QList<ChannelItem>> AppController::episodesForSeries(QString title, std::optional<QString> seriesKey)
{
    return m_core->library.episodesForSeries(std::move(title), std::move(seriesKey));
}
// The argument selects the overload: this task yields no list of its own, while the one without
// onPage yields the channels as its result.
QCoro::Task<> AppController::liveChannelsForGuide(GuidePages onPage)
{
    return m_core->library.liveChannelsForGuide(std::move(onPage));
}
QCoro::Task<QList<ChannelItem>> AppController::liveChannelsForGuide() { return m_core->library.liveChannelsForGuide(); }

// Here the name comes last, but importUrl takes it first. There name and url are both QString, so
// swapping them would still compile.
QCoro::Task<ImportSummary> AppController::importBytes(QByteArray bytes, QString name)
{
    return m_core->imports.importBytes(std::move(bytes), std::move(name));
}
QCoro::Task<ImportSummary> AppController::importUrl(QString name, QString url, ImportProgressHandler onProgress)
{
    return m_core->imports.importUrl(std::move(name), std::move(url), std::move(onProgress));
}
QCoro::Task<> AppController::importXtream(XtreamAccountInput input) { return m_core->imports.importXtream(std::move(input)); }
QCoro::Task<> AppController::selectSource(std::optional<QString> id) { return m_core->imports.selectSource(std::move(id)); }
QCoro::Task<> AppController::deleteSource(PlaylistSource source) { return m_core->imports.deleteSource(std::move(source)); }
// Asked of the class rather than of the core's imports object, so the answer needs no instance;
// the same holds for sourceLoadsOnDemand.
qint64 AppController::itemCountForSource(const PlaylistSource& source) const
{
    return PlaylistImports::itemCountForSource(source);
}
bool AppController::sourceLoadsOnDemand(const PlaylistSource& source) const
{
    return PlaylistImports::sourceLoadsOnDemand(source);
}

QCoro::Task<> AppController::refreshGuides() { return m_core->guide.refreshGuides(); }
QCoro::Task<> AppController::clearGuideCache() { return m_core->guide.clearGuideCache(); }
QCoro::Task<> AppController::setEpgEnabled(bool enabled) { return m_core->guide.setEpgEnabled(enabled); }
QCoro::Task<QList<EpgProgram>> AppController::scheduleFor(ChannelItem item) { return m_core->guide.scheduleFor(std::move(item)); }
QCoro::Task<ProgramGuide> AppController::guideFor(ChannelItem item) { return m_core->guide.guideFor(std::move(item)); }

QCoro::Task<> AppController::toggleFavorite(ChannelItem item) { return m_core->progress.toggleFavorite(std::move(item)); }
QCoro::Task<> AppController::toggleSeriesFavorite(SeriesCollection folder)
{
    return m_core->progress.toggleSeriesFavorite(std::move(folder));
}
QCoro::Task<> AppController::refreshPlaybackProgress(bool notify) { return m_core->progress.refreshPlaybackProgress(notify); }
// The length comes before the position, and both have the same type, so a swap goes unnoticed by
// the compiler. For a 90 minute film stopped at minute 10, pass 90 minutes first, then 10.
QCoro::Task<> AppController::recordPlaybackProgress(ChannelItem item, PlaybackProgress::Duration duration,
                                                    PlaybackProgress::Duration position)
{
    return m_core->progress.recordPlaybackProgress(std::move(item), duration, position);
}
QCoro::Task<> AppController::clearPlaybackProgress(ChannelItem item)
{
    return m_core->progress.clearPlaybackProgress(std::move(item));
}
std::optional<PlaybackProgress> AppController::playbackProgressFor(const ChannelItem& item) const
{
    return m_core->progress.playbackProgressFor(item);
}
// A plain duration has no empty form. To tell a missing record from a stored one, ask
// playbackProgressFor, which returns an optional.
PlaybackProgress::Duration AppController::resumePositionFor(const ChannelItem& item) const
{
    return m_core->progress.resumePositionFor(item);
}
QStringList AppController::playbackUris(const ChannelItem& item) const { return m_core->progress.playbackUris(item); }
QString AppController::playbackUri(const ChannelItem& item) const { return m_core->progress.playbackUri(item); }

std::optional<OfflineDownload> AppController::offlineDownloadFor(const ChannelItem& item) const
{
    return m_core->offline.offlineDownloadFor(item);
}
int AppController::completedOfflineDownloadCount() const { return m_core->offline.completedOfflineDownloadCount(); }
QString AppController::offlinePlaybackPath(const OfflineDownload& download) const
{
    return m_core->offline.offlinePlaybackPath(download);
}
// Starting needs the catalog item, while pausing, resuming and deleting need the download record;
// offlineDownloadFor leads from the one to the other.
QCoro::Task<> AppController::startOfflineDownload(ChannelItem item)
{
    return m_core->offline.startOfflineDownload(std::move(item));
}
QCoro::Task<> AppController::pauseOfflineDownload(OfflineDownload download)
{
    return m_core->offline.pauseOfflineDownload(std::move(download));
}
QCoro::Task<> AppController::resumeOfflineDownload(OfflineDownload download)
{
    return m_core->offline.resumeOfflineDownload(std::move(download));
}
QCoro::Task<> AppController::deleteOfflineDownload(OfflineDownload download)
{
    return m_core->offline.deleteOfflineDownload(std::move(download));
}

QCoro::Task<> AppController::setVideoDisplayMode(VideoDisplayMode mode) { return m_core->preferences.setVideoDisplayMode(mode); }
QCoro::Task<> AppController::setPreferredPlaybackLanguage(PlaybackLanguagePreference preference)
{
    return m_core->preferences.setPreferredPlaybackLanguage(preference);
}
QCoro::Task<> AppController::setConfirmExit(bool enabled) { return m_core->preferences.setConfirmExit(enabled); }
QCoro::Task<> AppController::setOpenLastSection(bool enabled) { return m_core->preferences.setOpenLastSection(enabled); }
QCoro::Task<> AppController::setReduceMotion(bool enabled) { return m_core->preferences.setReduceMotion(enabled); }
// The number is in seconds and goes on without conversion or clamping at this level, as do the
// padding and the scale below.
QCoro::Task<> AppController::setControlsTimeout(int seconds) { return m_core->preferences.setControlsTimeout(seconds); }
QCoro::Task<> AppController::setSafeAreaPadding(double padding) { return m_core->preferences.setSafeAreaPadding(padding); }
QCoro::Task<> AppController::setInterfaceScale(double scale) { return m_core->preferences.setInterfaceScale(scale); }
QCoro::Task<> AppController::setCatalogSortPreference(ContentKind kind, CatalogSortPreference preference)
{
    return m_core->preferences.setCatalogSortPreference(kind, preference);
}

// The item is a borrowed pointer, used only for the length of this synchronous call and not
// dereferenced here. Group and title share a type, so their places on either side of it matter.
bool AppController::requiresParentalUnlock(std::optional<QString> group, const ChannelItem* item,
                                           std::optional<QString> title) const
{
    return m_core->preferences.requiresParentalUnlock(std::move(group), item, std::move(title));
}
// The answer is immediate here, while the methods that change the lock return tasks.
bool AppController::unlockParentalSession(const QString& pin) { return m_core->preferences.unlockParentalSession(pin); }
void AppController::lockParentalSession() { m_core->preferences.lockParentalSession(); }
QCoro::Task<> AppController::enableParentalControl(QString pin)
{
    return m_core->preferences.enableParentalControl(std::move(pin));
}
// The bool arrives only when the task is awaited; a caller that drops the task never learns the
// outcome. enableParentalControl carries no such answer.
QCoro::Task<bool> AppController::disableParentalControl(QString pin)
{
    return m_core->preferences.disableParentalControl(std::move(pin));
}
// The current PIN comes first and the new one second; both are QString, so the order is the only
// thing telling them apart.
QCoro::Task<bool> AppController::changeParentalPin(QString currentPin, QString newPin)
{
    return m_core->preferences.changeParentalPin(std::move(currentPin), std::move(newPin));
}
QCoro::Task<bool> AppController::setParentalAdultContentLocked(bool locked, QString pin)
{
    return m_core->preferences.setParentalAdultContentLocked(locked, std::move(pin));
}

// The keys are copied into a list at the moment of the call, so it doesn't follow later changes to
// the queue.
QStringList AppController::queuedGuideSources() const { return m_core->guide.queue().keys(); }
bool AppController::isGuideQueueRunning() const { return m_core->guide.isQueueRunning(); }

// Answers at once and can be used where nothing may suspend; loading and refreshing below return
// tasks and take their own copy of the item.
std::optional<MediaTrackCapabilities> AppController::cachedMediaTrackCapabilities(const ChannelItem& item) const
{
    return m_core->tracks.cachedMediaTrackCapabilities(item);
}
QCoro::Task<std::optional<MediaTrackCapabilities>> AppController::loadMediaTrackCapabilities(ChannelItem item)
{
    return m_core->tracks.loadMediaTrackCapabilities(std::move(item));
}
QCoro::Task<std::optional<MediaTrackCapabilities>> AppController::refreshMediaTrackCapabilities(ChannelItem item)
{
    return m_core->tracks.refreshMediaTrackCapabilities(std::move(item));
}
// The counts are optional so that an unset one stays distinct from zero: 2, nullopt, 0 gives two
// audio tracks, leaves the embedded subtitles open and states that there are no external ones. All
// three share a type, so keep their order.
QCoro::Task<std::optional<MediaTrackCapabilities>> AppController::rememberMediaTrackCapabilities(
    ChannelItem item, std::optional<qint64> audioTrackCount, std::optional<qint64> embeddedSubtitleTrackCount,
    std::optional<qint64> externalSubtitleCount)
{
    return m_core->tracks.rememberMediaTrackCapabilities(std::move(item), audioTrackCount, embeddedSubtitleTrackCount,
                                                         externalSubtitleCount);
}

QCoro::Task<std::optional<PlaybackTrackPreference>> AppController::playbackTrackPreferenceFor(ChannelItem item)
{
    return m_core->tracks.playbackTrackPreferenceFor(std::move(item));
}
QCoro::Task<> AppController::rememberPlaybackExternalSubtitle(ChannelItem item)
{
    return m_core->tracks.rememberPlaybackExternalSubtitle(std::move(item));
}
QCoro::Task<> AppController::rememberPlaybackSubtitle(ChannelItem item)
{
    return m_core->tracks.rememberPlaybackSubtitle(std::move(item));
}
std::optional<ExternalSubtitleAttachment> AppController::cachedExternalSubtitleAttachment(const ChannelItem& item) const
{
    return m_core->tracks.cachedExternalSubtitleAttachment(item);
}
QCoro::Task<std::optional<ExternalSubtitleAttachment>> AppController::externalSubtitleAttachmentFor(ChannelItem item)
{
    return m_core->tracks.externalSubtitleAttachmentFor(std::move(item));
}
QCoro::Task<QList<ExternalSubtitleSource>> AppController::externalSubtitleSourcesFor(ChannelItem item)
{
    return m_core->tracks.externalSubtitleSourcesFor(std::move(item));
}
// The result isn't an optional, unlike that of externalSubtitleAttachmentFor, so there is no empty
// answer for the caller to test.
QCoro::Task<ExternalSubtitleAttachment> AppController::attachExternalSubtitleBytes(ChannelItem item, QByteArray bytes,
                                                                                  QString fileName)
{
    return m_core->tracks.attachExternalSubtitleBytes(std::move(item), std::move(bytes), std::move(fileName));
}
// The source is of the type externalSubtitleSourcesFor lists, so a caller can pass on an entry
// chosen from there.
QCoro::Task<ExternalSubtitleAttachment> AppController::downloadExternalSubtitle(ChannelItem item,
                                                                               ExternalSubtitleSource source)
{
    return m_core->tracks.downloadExternalSubtitle(std::move(item), std::move(source));
}
QCoro::Task<std::optional<ExternalSubtitleAttachment>> AppController::setExternalSubtitleEnabled(ChannelItem item,
                                                                                               bool enabled)
{
    return m_core->tracks.setExternalSubtitleEnabled(std::move(item), enabled);
}
// Coarser chrono units convert by themselves, so 250 milliseconds arrive as 250000 microseconds. A
// bare number doesn't compile, which keeps the unit explicit.
QCoro::Task<std::optional<ExternalSubtitleAttachment>> AppController::setExternalSubtitleOffset(
    ChannelItem item, std::chrono::microseconds offset)
{
    return m_core->tracks.setExternalSubtitleOffset(std::move(item), offset);
}
QCoro::Task<> AppController::removeExternalSubtitle(ChannelItem item)
{
    return m_core->tracks.removeExternalSubtitle(std::move(item));
}

} // namespace orvik

/*
 * Defines the special members of AppServices where the service types are complete, because
 * std::unique_ptr needs the full type to destroy what it owns and the header only forward-declares
 * them.
 */
#include "state/app_services.h"

#include "data/database/app_database.h"
#include "data/repositories/offline_download_repository.h"
#include "data/repositories/playlist_repository.h"
#include "services/control/control_api.h"
#include "services/guide/epg_service.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/playlist_downloader.h"
#include "services/offline/offline_media_downloader.h"
#include "services/pairing/free_pairing_service.h"
#include "services/security/device_identity_service.h"
#include "services/subtitles/external_subtitle_service.h"
#include "services/xtream/direct_xtream_catalog.h"

namespace orvik {

// Construction needs the complete types too, since members already built are destroyed if a later
// one throws.
AppServices::AppServices() = default;
AppServices::AppServices(AppServices&&) noexcept = default;
AppServices& AppServices::operator=(AppServices&&) noexcept = default;
AppServices::~AppServices() = default;

} // namespace orvik

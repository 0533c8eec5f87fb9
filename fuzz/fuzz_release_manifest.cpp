// The control server's release manifest: it either fails with the update sentence or
// gives an installer release whose size, digest and address can be checked against.
#include "fuzz_support.h"

#include "services/update/desktop_app_update_manager.h"

using namespace orvik;
using orvik::fuzz::show;

// A manifest can end in three ways: the one known exception, no release at all, or a release whose
// fields must agree with each other. Another exception type would end the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzz::bytesOf(data, size);
    std::optional<AppRelease> release;
    try {
        release = DesktopAppUpdateManager::releaseFromManifest(body);
    } catch (const AppUpdateException& error) {
        FUZZ_CHECK(error.message() == u"O servidor enviou dados inválidos sobre a atualização.",
                   show(error.message()) + " for " + show(body));
        return 0;
    }
    // No release is an accepted answer, so nothing is left to check.
    if (!release)
        return 0;
    FUZZ_CHECK(release->installer.has_value(), show(body));
    const AppInstallerRelease& installer = *release->installer;
    // Up to 2^53, 9007199254740992, a double holds every integer exactly.
    constexpr qint64 largestExact = qint64(1) << 53;
    FUZZ_CHECK(release->sizeBytes >= 1 && release->sizeBytes <= largestExact, show(body));
    FUZZ_CHECK(release->sizeBytes == installer.installerSizeBytes, show(body));
    // Unlike the size, which starts at 1, a version code may be zero or negative.
    FUZZ_CHECK(release->versionCode >= -largestExact && release->versionCode <= largestExact, show(body));
    // Digests must come out in upper case, so one still holding "ab" fails.
    for (const QString& digest : {release->sha256, installer.installerSha256}) {
        FUZZ_CHECK(isSha256Hex(digest) && digest == digest.toUpper(), show(digest));
    }
    FUZZ_CHECK(release->sha256 == installer.installerSha256 && release->downloadUrl == installer.installerUrl,
               show(body));
    return 0;
}

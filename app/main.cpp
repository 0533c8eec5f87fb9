// The application's entry, called once by the engine on its UI thread.
#include "core/orvik_app.h"
#include "core/ui/ui_preferences.h"
#include "core/base/address_redaction.h"
#include "core/base/errors.h"
#include "core/base/private_files.h"
#include "embedding/app_launch.h"
#include "services/network/compatible_http_client_factory.h"
#include "video/video_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>

#include <sqlite3.h>

namespace {

// Loads the SQLite library early: an in-memory database opened and closed at once.
void warmUpSqlite()
{
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK || db)
        sqlite3_close(db);
}

// The per-user application-support folder, owner-only when this run creates it.
QString supportFolder()
{
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("Orvik"));
    if (QCoreApplication::applicationName().isEmpty() || QCoreApplication::applicationName() == QLatin1String("OrvikFree"))
        QCoreApplication::setApplicationName(QStringLiteral("OrvikFree"));
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    orvik::makePrivateFolder(support);
    return support;
}

// The player verifies https streams against the same roots as our own requests.
void shareTrustWithThePlayer(const orvik::CompatibleHttpClientFactory& factory, const QString& support)
{
    const QString roots = QDir(support).filePath(QStringLiteral("trusted-roots.pem"));
    if (factory.writeTrustedRoots(roots))
        orvik::video::VideoController::setTrustedRootsFile(roots);
    else
        qWarning("The trusted roots could not be written for the player; it verifies streams with the system's roots only.");
}

} // namespace

extern "C" __attribute__((visibility("default"))) int orvik_app_entry(const orvik::embedding::AppLaunch* launch)
{
    if (!launch || !launch->qmlEngine || !launch->window)
        return 1;
    // Qt's own messages name whole picture and stream addresses, tokens included.
    orvik::installAddressRedactingMessageHandler();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    orvik::ui::AppAssets::forEngine(launch->qmlEngine)->setFolder(launch->assetsFolder);
    warmUpSqlite();
    const QString support = supportFolder();
    const QString databases = QDir(support).filePath(QStringLiteral("databases"));
    try {
        auto factory = orvik::CompatibleHttpClientFactory::load();
        shareTrustWithThePlayer(factory, support);
        auto* state = new orvik::OrvikAppState(std::move(factory), databases);
        state->setUp();
        if (!orvik::createRootView(*launch->qmlEngine, *launch->window, *state)) {
            delete state;
            return 1;
        }
    } catch (const orvik::OrvikError& e) {
        qWarning("The application could not start: %s", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

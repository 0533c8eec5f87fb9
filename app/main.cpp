// The application's entry, called once by the engine on its UI thread.
#include "core/orvik_app.h"
#include "core/ui/ui_preferences.h"
#include "core/base/errors.h"
#include "embedding/app_launch.h"
#include "services/network/compatible_http_client_factory.h"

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

QString databasesFolder()
{
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("Orvik"));
    if (QCoreApplication::applicationName().isEmpty() || QCoreApplication::applicationName() == QLatin1String("OrvikFree"))
        QCoreApplication::setApplicationName(QStringLiteral("OrvikFree"));
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(support).filePath(QStringLiteral("databases"));
}

} // namespace

extern "C" __attribute__((visibility("default"))) int orvik_app_entry(const orvik::embedding::AppLaunch* launch)
{
    if (!launch || !launch->qmlEngine || !launch->window)
        return 1;
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    orvik::ui::AppAssets::forEngine(launch->qmlEngine)->setFolder(launch->assetsFolder);
    warmUpSqlite();
    const QString databases = databasesFolder();
    try {
        auto factory = orvik::CompatibleHttpClientFactory::load();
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

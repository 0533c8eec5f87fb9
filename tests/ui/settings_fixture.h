#pragma once

#include "ui_harness.h"

#include "core/orvik_app.h"
#include "core/ui/app_navigator.h"
#include "features/home/library_shell.h"
#include "features/settings/settings_page.h"
#include "services/network/compatible_http_client_factory.h"
#include "state/state_harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace orvik::testing {

// The whole root view as the program builds it (its own state object over a
// database in a temporary folder), with the settings page opened from the home
// menu. Time and frames stand still until the test moves them.
class SettingsFixture {
public:
    // `arrange` prepares the databases folder before the state object starts.
    explicit SettingsFixture(const std::function<void(const QString& databases)>& arrange = {})
    {
        if (arrange)
            arrange(databases());
        ui = std::make_unique<UiHarness>();
        state = new OrvikAppState(CompatibleHttpClientFactory::load(), databases());
        state->setUp();
        root = createRootView(ui->engine(), ui->window(), *state);
        EXPECT_TRUE(root);
        EXPECT_TRUE(waitFor([&] { return state->startupFinished(); }));
        ui->frames().pumpFrame();
        ui->settle();
    }
    ~SettingsFixture()
    {
        // The state object goes with the root; its database closes behind it.
        delete root;
        ui.reset();
        const QString log = QDir(databases()).filePath(QString::fromLatin1(AppDatabase::kFileName) + QStringLiteral("-wal"));
        waitUntil([&] { return !QFile::exists(log); });
    }

    QString databases() const { return QDir(dir.path()).filePath(QStringLiteral("databases")); }
    AppController& controller() const { return *state->controller(); }
    ui::AppNavigator* navigator() const
    {
        return qobject_cast<ui::AppNavigator*>(UiHarness::findItem(root, QStringLiteral("navigator")));
    }
    home::LibraryShellModel* shell() const
    {
        QQuickItem* item = UiHarness::findItem(root, QStringLiteral("libraryShell"));
        return item ? qobject_cast<home::LibraryShellModel*>(item->property("shellState").value<QObject*>()) : nullptr;
    }
    QQuickItem* find(const QString& name) const
    {
        ui::AppNavigator* nav = navigator();
        QQuickItem* top = nav ? nav->topItem() : nullptr;
        QQuickItem* found = top ? UiHarness::findItem(top, name) : nullptr;
        return found ? found : UiHarness::findItem(root, name);
    }
    QString text(const QString& name) const
    {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    settings::SettingsPageModel* page() const
    {
        ui::AppNavigator* nav = navigator();
        QQuickItem* top = nav ? nav->topItem() : nullptr;
        return top ? qobject_cast<settings::SettingsPageModel*>(top->property("settings").value<QObject*>()) : nullptr;
    }
    bool waitFor(const std::function<bool()>& done) { return ui->waitFor(done); }
    // Waits for the named item (on the top page first) to be built and shown.
    QQuickItem* waitForItem(const QString& name) { return ui->waitForItem([&] { return find(name); }); }
    // The helpers that assert are called through ASSERT_NO_FATAL_FAILURE.
    void openSettings()
    {
        ASSERT_TRUE(shell());
        shell()->openSettings();
        ASSERT_TRUE(waitFor([&] { return page() != nullptr; }));
        ui->frames().pumpFrame();
        ui->settle();
    }
    void activate(const QString& name)
    {
        QQuickItem* item = waitForItem(name);
        ASSERT_TRUE(item) << name.toStdString();
        item->forceActiveFocus();
        ui->tap(Qt::Key_Return);
        ui->settle();
    }
    std::optional<QString> stored(const QString& key)
    {
        SideDatabase side(databases());
        return runTask(side.repository().setting(key));
    }
    void enterPin(const QString& digits)
    {
        ASSERT_TRUE(waitForItem(QStringLiteral("pinConfirm")));
        for (QChar digit : digits)
            ASSERT_NO_FATAL_FAILURE(activate(QStringLiteral("pinKey-") + digit));
        ASSERT_NO_FATAL_FAILURE(activate(QStringLiteral("pinConfirm")));
        ui->settle();
    }

    QTemporaryDir dir;
    std::unique_ptr<UiHarness> ui;
    OrvikAppState* state = nullptr;
    QQuickItem* root = nullptr;
};

} // namespace orvik::testing

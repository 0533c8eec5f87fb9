#include "ui_harness.h"

#include "features/import/import_playlist_dialog.h"
#include "core/ui/playlist_file_picker.h"
#include "state/async_helpers.h"
#include "state/state_harness.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvik;
using orvik::testing::UiHarness;

namespace {

// Every QML file the application's module holds, found in its resources, so a
// screen added anywhere under app/ is covered without naming it here.
QStringList applicationQmlFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/Orvik"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// A copy of the system's QML import folder made of links, leaving out one module
// (its path as folder names), as on a machine where its package is not installed.
bool linkAllBut(const QString& from, const QString& to, const QStringList& leftOut)
{
    const QDir dir(from);
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + entry;
        if (!leftOut.isEmpty() && entry == leftOut.first()) {
            if (leftOut.size() > 1 && !(QDir().mkpath(target) && linkAllBut(dir.filePath(entry), target, leftOut.mid(1))))
                return false;
            continue;
        }
        if (!QFile::link(dir.filePath(entry), target))
            return false;
    }
    return true;
}

} // namespace

TEST(ApplicationQml, EveryFileOfTheModuleCompiles)
{
    UiHarness ui;
    const QStringList files = applicationQmlFiles();
    ASSERT_TRUE(files.contains(QStringLiteral(":/Orvik/core/ui/FileDialogParts.qml")))
        << "the module's files are read from its resources";
    for (const QString& file : files) {
        QQmlComponent component(&ui.engine(), QUrl(QStringLiteral("qrc") + file), QQmlComponent::PreferSynchronous);
        EXPECT_TRUE(component.isReady()) << file.toStdString() << ": " << component.errorString().toStdString();
    }
    EXPECT_EQ(import::QuickFilePicker::dialogProblem(&ui.engine()), std::nullopt);
}

// With the file dialog's own module missing, choosing a file tells the user in the
// dialog's error line; opening Qt's drawn dialog then would end the program. Run by
// the test below in a process of its own.
TEST(ApplicationQml, DISABLED_AFileDialogThatCannotBeBuiltInAFreshProcess)
{
    const QString system = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    QTemporaryDir folder;
    ASSERT_TRUE(linkAllBut(system, folder.path(), QStringLiteral("Qt/labs/folderlistmodel").split(u'/')));
    UiHarness ui;
    QStringList paths = ui.engine().importPathList();
    paths.replaceInStrings(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(system) + u'$'),
                           folder.path());
    ui.engine().setImportPathList(paths);
    ASSERT_TRUE(import::QuickFilePicker::dialogProblem(&ui.engine()).value_or(QString()).contains(
        QStringLiteral("folderlistmodel")));

    QQuickItem* root = ui.load(R"(
RemoteControlBoundary {
    navigator: nav
    AppNavigator { id: nav; objectName: "nav"; anchors.fill: parent
        initialRoute: Component { ImportPlaylistDialog { objectName: "dialog" } } }
})");
    ASSERT_TRUE(root);
    QQuickItem* dialog = ui.find(QStringLiteral("dialog"));
    ASSERT_TRUE(dialog);
    auto* form = qobject_cast<import::ImportPlaylistDialogModel*>(qvariant_cast<QObject*>(dialog->property("form")));
    ASSERT_TRUE(form);
    form->setMode(1);
    form->chooseFile();
    ASSERT_TRUE(ui.waitFor([&] { return !form->errorText().isEmpty(); }));
    EXPECT_EQ(form->errorText(),
              QStringLiteral("Não foi possível abrir a escolha de arquivos: um componente do aplicativo não está instalado."));
    EXPECT_FALSE(form->hasFile());
}

// The QML module registry is the process's own, not an engine's: once any engine has
// built the file dialog, its folder-list module stays registered and every later
// engine finds it without its folder. A missing module is only seen where no test
// has built the dialog yet, so the case runs in a fresh run of this program.
TEST(ApplicationQml, AFileDialogThatCannotBeBuiltIsToldInTheDialog)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ApplicationQml.DISABLED_AFileDialogThatCannotBeBuiltInAFreshProcess")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

// Every QML module the application imports, directly or through the modules it
// uses, comes from a package that the install script installs.
TEST(ApplicationQml, TheInstallScriptListsThePackageOfEveryImportedModule)
{
    const QString scanner = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/qmlimportscanner");
    const QString dpkg = QStandardPaths::findExecutable(QStringLiteral("dpkg"));
    ASSERT_TRUE(QFile::exists(scanner)) << "qmlimportscanner comes with qt6-declarative-dev-tools";
    if (dpkg.isEmpty())
        GTEST_SKIP() << "packages are checked on Debian only";
    const QString source = QStringLiteral(ORVIK_SOURCE_DIR);
    const QString system = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);

    QProcess scan;
    scan.start(scanner, {QStringLiteral("-rootPath"), source + QStringLiteral("/app"), QStringLiteral("-importPath"), system});
    ASSERT_TRUE(scan.waitForFinished(60000));
    const QJsonArray imports = QJsonDocument::fromJson(scan.readAllStandardOutput()).array();
    ASSERT_FALSE(imports.isEmpty());

    // What our own files import, to tell a missing module of ours from one that only
    // a file of Qt's that we never use asks for.
    QString ownImports;
    QDirIterator files(source + QStringLiteral("/app"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            ownImports += QString::fromUtf8(file.readAll());
    }
    QFile scriptFile(source + QStringLiteral("/scripts/install-deps.sh"));
    ASSERT_TRUE(scriptFile.open(QIODevice::ReadOnly));
    const QString script = QString::fromUtf8(scriptFile.readAll());

    // The installed modules' folders, asked of dpkg in one call.
    QStringList qmldirs;
    QHash<QString, QString> moduleOf;
    for (const QJsonValue& value : imports) {
        const QJsonObject module = value.toObject();
        const QString name = module.value(QStringLiteral("name")).toString();
        const QString path = module.value(QStringLiteral("path")).toString();
        // The application's own modules (Orvik, Orvik.Video, ...) come from this build.
        const bool ours = name == QLatin1String("Orvik") || name.startsWith(QLatin1String("Orvik."));
        if (module.value(QStringLiteral("type")).toString() != QLatin1String("module") || ours)
            continue;
        if (path.isEmpty()) {
            const QRegularExpression imported(QStringLiteral("(^|\\n)\\s*import\\s+") + QRegularExpression::escape(name) +
                                              QStringLiteral("(\\s|$)"));
            EXPECT_FALSE(imported.match(ownImports).hasMatch()) << name.toStdString() << " is imported but not installed";
            continue;
        }
        qmldirs.append(path + QStringLiteral("/qmldir"));
        moduleOf.insert(qmldirs.last(), name);
    }
    ASSERT_FALSE(qmldirs.isEmpty());
    QProcess owners;
    owners.start(dpkg, QStringList{QStringLiteral("-S")} + qmldirs);
    ASSERT_TRUE(owners.waitForFinished(60000));
    int checked = 0;
    // "package:arch: /path/qmldir"; a module from no package (built here, copied by
    // hand) has no line.
    for (const QString& line : QString::fromUtf8(owners.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype cut = line.indexOf(QStringLiteral(": /"));
        if (cut < 0)
            continue;
        const QString package = line.left(cut).section(u':', 0, 0).trimmed();
        const QString qmldir = line.mid(cut + 2).trimmed();
        const QRegularExpression listed(QStringLiteral("(^|\\s)") + QRegularExpression::escape(package) +
                                        QStringLiteral("(\\s|$)"));
        EXPECT_TRUE(listed.match(script).hasMatch())
            << "scripts/install-deps.sh does not install " << package.toStdString() << " (QML module "
            << moduleOf.value(qmldir).toStdString() << ")";
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

/*
 * Builds the window and QML engine the UI tests run in, and turns the test's calls into loaded
 * items, key events and rounds of the event loop. The constructor makes time and frames manual
 * before any QML is loaded. load() then puts one root item into the window, and the lookups walk
 * the visual tree from it. The waits are built on settle(), which runs before each check of a
 * condition.
 */
#include "ui_harness.h"

#include "core/ui/remote_image_provider.h"
#include "state/state_harness.h"
#include "video/video_qml.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QTest>

#include <gtest/gtest.h>

namespace orvik::testing {

UiHarness::UiHarness() : m_engine(std::make_unique<QQmlEngine>()), m_window(std::make_unique<QQuickWindow>())
{
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    video::registerVideoQmlTypes();
    // Screens loaded alone fetch their pictures as the root view's do.
    ui::RemoteImageProvider::install(*m_engine, std::make_unique<HttpClient>());
    clock().setManual(true);
    frames().setManual(true);
    frames().setWindow(m_window.get());
    m_window->resize(1280, 720);
    m_window->show();
    m_window->requestActivate();
    // A window never exposed leaves every screen unlaid: said here, not in a wait.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get())) << "the test window was never exposed";
}

UiHarness::~UiHarness()
{
    // The root goes first, while its window and engine still exist. setParentItem gives it a
    // visual parent but no owner, so it has to be deleted here.
    delete m_root;
    m_window.reset();
    m_engine.reset();
}

QQuickItem* UiHarness::load(const QByteArray& qml)
{
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nimport Orvik\n" + qml, QUrl(QStringLiteral("qrc:/test/Test.qml")));
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    QObject* object = component.create();
    m_root = qobject_cast<QQuickItem*>(object);
    // The cast gives null both when creation failed and when the root is some other QObject.
    // Deleting the object covers both, since deleting null does nothing.
    if (!m_root) {
        ADD_FAILURE() << "the test QML is no item";
        delete object;
        return nullptr;
    }
    m_root->setParentItem(m_window->contentItem());
    m_root->setSize(m_window->size());
    settle();
    return m_root;
}

// Depth first, each item before its children, so the first match in that order wins when a name
// occurs twice.
QQuickItem* UiHarness::findItem(QQuickItem* from, const QString& objectName)
{
    if (!from)
        return nullptr;
    if (from->objectName() == objectName)
        return from;
    const auto children = from->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

QString UiHarness::focusedName() const
{
    QQuickItem* item = focused();
    return item ? item->objectName() : QString();
}

// sendEvent delivers at once, so the handlers have run by the time the accepted flag is read.
static bool sendKey(QQuickWindow& window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool repeat)
{
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent event(type, key, modifiers, text, repeat);
    QCoreApplication::sendEvent(&window, &event);
    return event.isAccepted();
}

bool UiHarness::press(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    return sendKey(*m_window, QEvent::KeyPress, key, modifiers, autoRepeat);
}

bool UiHarness::release(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    return sendKey(*m_window, QEvent::KeyRelease, key, modifiers, autoRepeat);
}

void UiHarness::tap(int key, Qt::KeyboardModifiers modifiers)
{
    press(key, modifiers);
    release(key, modifiers);
}

void UiHarness::settle()
{
    QCoreApplication::processEvents();
    // processEvents leaves deleteLater objects alive when no event loop is running, so their
    // deletion is asked for here. The polish after it schedules a layout pass for the second
    // round.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (m_root)
        m_root->polish();
    QCoreApplication::processEvents();
}

bool UiHarness::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return waitUntil(
        [&] {
            settle();
            return done();
        },
        limit);
}

QQuickItem* UiHarness::waitForItem(const std::function<QQuickItem*()>& find)
{
    QQuickItem* shown = nullptr;
    waitFor([&] {
        // Looked up afresh in each round, because the item may be rebuilt between two checks. An
        // item that exists but is hidden, itself or through a parent, counts as not found yet.
        QQuickItem* item = find();
        shown = item && item->isVisible() ? item : nullptr;
        return shown != nullptr;
    });
    return shown;
}

QQuickItem* UiHarness::waitForItem(const QString& objectName)
{
    return waitForItem([&] { return find(objectName); });
}

} // namespace orvik::testing

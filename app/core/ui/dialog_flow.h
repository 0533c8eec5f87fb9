#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QQmlComponent;

namespace orvik::ui {

// The application's QML component at `path` under the module (e.g.
// "features/parental/ParentalPinDialog.qml"), made once per engine.
QQmlComponent* moduleComponent(QQuickItem* from, const QString& path);

// Shows the dialog at `path` on the navigator that holds `from` and returns it at
// once (null when there is no navigator, or when the dialog cannot be built: then
// the user is told with an error notice and the QML error is logged).
QQuickItem* showModuleDialog(QQuickItem* from, const QString& path, const QVariantMap& properties = {});

// Pushes the full-screen page at `path` on the navigator that holds `from` and
// returns its route at once (null when there is no navigator).
QQuickItem* pushModulePage(QQuickItem* from, const QString& path, const QVariantMap& properties = {});

// Waits until `route` leaves its navigator (or is destroyed) and gives its `answer`
// property at that moment.
QCoro::Task<QVariant> waitForClose(QPointer<QQuickItem> route);

// Shows the dialog and waits until it closes, however it closes. The result is the
// dialog's `answer` property at that moment: what its own buttons set before
// closing; invalid when it closed otherwise (a back key, a tap outside).
QCoro::Task<QVariant> showDialogAndWait(QPointer<QQuickItem> from, QString path, QVariantMap properties = {});

} // namespace orvik::ui

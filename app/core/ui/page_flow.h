#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>

namespace orvik::ui {

// Pushes the page at `path` (under the module) on the navigator that holds `from`,
// lets `setUp` hand it its inputs, and waits until the page has left, however it
// left (back keys, its own back button, the window torn down). Ends at once when
// there is no navigator or the page does not load.
QCoro::Task<> pushPageAndWait(QPointer<QQuickItem> from, QString path, std::function<void(QQuickItem*)> setUp);

} // namespace orvik::ui

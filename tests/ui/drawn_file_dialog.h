#pragma once

#include "ui_harness.h"

#include <QByteArray>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <functional>

namespace orvik::testing {

inline QQuickItem* findWhere(QQuickItem* from, const std::function<bool(QQuickItem*)>& match)
{
    if (!from)
        return nullptr;
    if (match(from))
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findWhere(child, match))
            return found;
    return nullptr;
}

// The home folder (where the file dialog first opens) for the test's life.
class HomeFolder {
public:
    explicit HomeFolder(const QString& path) : m_before(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(path)); }
    ~HomeFolder() { qputenv("HOME", m_before); }

private:
    QByteArray m_before;
};

// Qt's drawn file dialog as it is on screen: its list, its folder, its popup.
struct DrawnFileDialog {
    QQuickItem* list = nullptr;
    QQuickItem* popup = nullptr;
    QObject* dialog = nullptr;

    static DrawnFileDialog in(QQuickWindow& window)
    {
        DrawnFileDialog found;
        found.list = UiHarness::findItem(window.contentItem(), QStringLiteral("fileDialogListView"));
        if (!found.list || !found.list->isVisible())
            return {};
        found.popup = found.list;
        while (found.popup->parentItem() && !found.popup->parentItem()->inherits("QQuickOverlay"))
            found.popup = found.popup->parentItem();
        for (QObject* p = found.popup; p && !found.dialog; p = p->parent())
            if (p->inherits("QQuickFileDialogImpl"))
                found.dialog = p;
        return found;
    }
    QString folder() const { return dialog ? dialog->property("currentFolder").toUrl().toLocalFile() : QString(); }
    bool holdsFocus(QQuickWindow& window) const
    {
        QQuickItem* focused = window.activeFocusItem();
        return focused && (focused == list || list->isAncestorOf(focused));
    }
    // The row of the list that shows `name`, once the folder is listed.
    QQuickItem* row(const QString& name) const
    {
        return findWhere(list, [&](QQuickItem* item) { return item->property("fileName").toString() == name; });
    }
};

// Presses Back until the picker closes (each press first goes up a folder), then
// waits for it to be gone; `f` is the test's fixture.
template <typename Fixture>
bool backOutOf(Fixture& f, const DrawnFileDialog& drawn)
{
    const QPointer<QQuickItem> shown = drawn.popup;
    for (int up = 0; up < 64 && shown && shown->isVisible(); ++up) {
        f.ui->tap(Qt::Key_Escape);
        f.settle();
    }
    return f.waitFor([&] { return !shown || !shown->isVisible(); });
}

} // namespace orvik::testing

/*
 * Gives QML the layout functions of orvik::library through a stateless singleton, so the
 * breakpoints stay in one place for C++ and QML.
 */
#pragma once

#include "features/home/library_rules.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvik::home {

// The library's layout rules for its QML.
class LibraryLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static int gridColumnCount(qreal width, qreal spacing, qreal maxExtent)
    {
        // The minimum extent stays at its default of 0, so columns counted here have no lower
        // limit on their width.
        return library::gridColumnCount(width, spacing, maxExtent);
    }
    Q_INVOKABLE static qreal railWidth(qreal libraryWidth) { return library::railWidth(libraryWidth); }
    Q_INVOKABLE static qreal folderHeight(qreal windowHeight) { return library::folderHeight(windowHeight); }
    // Each of the three header calls computes a new HeaderLayout, so they agree only when given
    // the same width.
    Q_INVOKABLE static bool headerNarrow(qreal width) { return library::headerLayout(width).narrow; }
    Q_INVOKABLE static qreal searchWidth(qreal width) { return library::headerLayout(width).searchWidth; }
    Q_INVOKABLE static QString refreshLabel(qreal width) { return library::headerLayout(width).refreshLabel; }
};

} // namespace orvik::home

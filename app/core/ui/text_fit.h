#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

// Lays a name out in a few lines the way a reader expects: lines break between
// words only, a word wider than the line is cut with an ellipsis instead of being
// split, and whatever does not fit in the last line ends in an ellipsis. The text
// element wraps mid-word ("Documentário" / "s") or lets a long word overflow.
class TextFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // The text in at most `maxLines` lines of `width` in `font`, joined by "\n".
    Q_INVOKABLE static QString wordLines(const QString& text, const QFont& font, qreal width, int maxLines);
    // Whether wordLines() left part of the text out.
    Q_INVOKABLE static bool wasCut(const QString& text, const QString& lines);
};

} // namespace orvik::ui

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvik::home {

// The home menu's tile metrics and count lines, kept out of QML so they can be
// checked by themselves.
class HomeMenuLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static constexpr qreal kGap = 10;
    static constexpr qreal kMaxRowBox = 1080;

    // Tile height from the tile area's height: H − 92, kept within 150..210.
    Q_INVOKABLE static qreal tileHeight(qreal areaHeight);
    // Tile width inside a box of width W for n tiles, and the width of their row.
    Q_INVOKABLE static qreal tileWidth(qreal boxWidth, int count);
    Q_INVOKABLE static qreal rowWidth(qreal boxWidth, int count);

    Q_INVOKABLE static QString playlistsSubtitle(int sourceCount);
    Q_INVOKABLE static QString downloadsSubtitle(int completedCount);
};

} // namespace orvik::home

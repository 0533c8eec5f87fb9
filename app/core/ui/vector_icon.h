#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

// The symbols the interface font has no glyph for, drawn as small vector shapes in
// one colour so they sit beside the font's own symbols at any size.
class VectorIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name MEMBER m_name NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    // Whether the name is one of the drawn symbols (the icon shows nothing otherwise).
    Q_PROPERTY(bool drawn READ drawn NOTIFY changed)
public:
    explicit VectorIcon(QQuickItem* parent = nullptr);

    static bool draws(const QString& name);
    bool drawn() const { return draws(m_name); }
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QString m_name;
    QColor m_color = Qt::white;
};

} // namespace orvik::ui

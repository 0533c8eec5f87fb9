// Draws the dark "cinema" background: a deep green room lit by two soft stage lights
// from the upper left, a faint screen glow and fine film grain. Run with the output
// path; the picture is the same on every run.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QLinearGradient>
#include <QRandomGenerator>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const int width = 1920;
    const int height = 1080;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient room(0, 0, width, height);
    room.setColorAt(0.0, QColor(0x0B, 0x24, 0x19));
    room.setColorAt(0.55, QColor(0x07, 0x16, 0x10));
    room.setColorAt(1.0, QColor(0x03, 0x0A, 0x07));
    painter.fillRect(image.rect(), room);

    const auto light = [&](QPointF centre, qreal radius, QColor colour) {
        QRadialGradient glow(centre, radius);
        glow.setColorAt(0.0, colour);
        colour.setAlpha(0);
        glow.setColorAt(1.0, colour);
        painter.fillRect(image.rect(), glow);
    };
    light({width * 0.18, height * 0.12}, width * 0.55, QColor(0x46, 0xD8, 0x89, 70));
    light({width * 0.42, height * 0.05}, width * 0.35, QColor(0x2A, 0xB8, 0xA0, 45));
    light({width * 0.80, height * 0.70}, width * 0.45, QColor(0x9B, 0xCB, 0x62, 18));

    // Rows of seats as soft dark arcs along the bottom.
    painter.setPen(Qt::NoPen);
    for (int row = 0; row < 5; ++row) {
        const qreal y = height * (0.80 + row * 0.05);
        painter.setBrush(QColor(0, 0, 0, 40 + row * 12));
        painter.drawEllipse(QPointF(width * 0.5, y + height * 0.5), width * 0.9, height * 0.5);
    }

    QRandomGenerator grain(20240607);
    for (int i = 0; i < width * height / 40; ++i) {
        const int x = grain.bounded(width);
        const int y = grain.bounded(height);
        const int shade = grain.bounded(2) ? 255 : 0;
        image.setPixelColor(x, y, QColor::fromRgb(image.pixel(x, y)).lighter(shade ? 108 : 100).darker(shade ? 100 : 108));
    }
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}

#pragma once
#include <QByteArray>
namespace orvik::bench {
QByteArray generatePlaylist(int entries, unsigned seed = 42);
}

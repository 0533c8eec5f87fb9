#include "playlist_generator.h"
namespace orvik::bench {
QByteArray generatePlaylist(int, unsigned) { return {}; }
}

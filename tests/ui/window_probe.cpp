// Finds the top-level window titled as given on the X display, waits until it is
// mapped, checks its size and its pixels, then asks it to close. Exit 0 when the
// window showed what was asked for.
//   window_probe "Orvik Free" 1280 720 RRGGBB MIN_PIXELS TIMEOUT_S
#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The 0 lets the server create the atom if the name is unknown. A failed request gives
// XCB_ATOM_NONE.
static xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto cookie = xcb_intern_atom(c, 0, std::strlen(name), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Tries the UTF-8 title first, then the older WM_NAME, and returns an empty array when neither has
// a value. The length of 256 counts 32-bit units, so at most 1024 bytes of a title are read.
static QByteArray titleOf(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netName, xcb_atom_t utf8)
{
    for (auto [property, type] : {std::pair{netName, utf8}, std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
        auto cookie = xcb_get_property(c, 0, w, property, type, 0, 256);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
        if (reply && xcb_get_property_value_length(reply) > 0) {
            // The value has no terminating zero, so its length is passed along, and the bytes are
            // copied before the reply is freed.
            QByteArray t(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
            std::free(reply);
            return t;
        }
        std::free(reply);
    }
    return {};
}

int main(int argc, char** argv)
{
    // Exit 2 means the probe could not start, through missing arguments or no display. Exit 1
    // means the time ran out.
    if (argc < 7)
        return 2;
    const QByteArray wanted = argv[1];
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const QColor colour(QStringLiteral("#") + QString::fromLatin1(argv[4]));
    const int minPixels = std::atoi(argv[5]);
    const int timeoutMs = std::atoi(argv[6]) * 1000;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");

    QElapsedTimer clock;
    clock.start();
    // Stays -1 until a window with the right title and size has been examined, so the final
    // message tells "not found" from "found with 0 matching pixels".
    int best = -1;
    while (clock.elapsed() < timeoutMs) {
        // Asked again each round, as the window may appear at any time. The reply lists only
        // direct children of the root.
        auto tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
        const int count = tree ? xcb_query_tree_children_length(tree) : 0;
        xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t w = children[i];
            if (titleOf(c, w, netName, utf8) != wanted)
                continue;
            auto attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            // Viewable means the window and all its ancestors are mapped, which reading its pixels
            // below requires.
            const bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
            if (!mapped)
                continue;
            auto geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            const int gw = geometry ? geometry->width : 0;
            const int gh = geometry ? geometry->height : 0;
            std::free(geometry);
            // The size must match exactly. A mismatch is not final: the window may still be
            // resized before a later round.
            if (gw != width || gh != height) {
                std::fprintf(stderr, "window is %dx%d\n", gw, gh);
                continue;
            }
            auto image = xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, gw, gh, ~0u), nullptr);
            int matches = 0;
            // Each pixel is read as 32 bits with the colour in the low 24, so 1280x720 gives
            // 3686400 bytes and 921600 pixels. A failed read leaves matches at 0.
            if (image && image->depth >= 24) {
                const auto* pixels = reinterpret_cast<const quint32*>(xcb_get_image_data(image));
                const int n = xcb_get_image_data_length(image) / 4;
                for (int p = 0; p < n; ++p) {
                    const QColor px = QColor::fromRgb(pixels[p] & 0xFFFFFF);
                    // Each channel may differ by up to 6: a wanted red of 32 accepts 26 to 38.
                    if (std::abs(px.red() - colour.red()) <= 6 && std::abs(px.green() - colour.green()) <= 6 &&
                        std::abs(px.blue() - colour.blue()) <= 6)
                        ++matches;
                }
            }
            std::free(image);
            best = std::max(best, matches);
            if (matches >= minPixels) {
                std::printf("window shown: %d pixels of #%s\n", matches, argv[4]);
                // Ask it to close, again every half second until the window is gone.
                const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
                const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");
                // Forty tries of half a second give the window up to 20 seconds to go. The pixels
                // have already decided the result, so the exit code is 0 either way.
                for (int attempt = 0; attempt < 40; ++attempt) {
                    xcb_client_message_event_t close{};
                    close.response_type = XCB_CLIENT_MESSAGE;
                    close.format = 32;
                    close.window = w;
                    close.type = protocols;
                    // A WM_PROTOCOLS message carries the protocol asked for in its first value and
                    // a timestamp in its second.
                    close.data.data32[0] = deleteWindow;
                    close.data.data32[1] = XCB_CURRENT_TIME;
                    // With an empty event mask the server sends the event to the client that
                    // created the window.
                    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
                    // xcb only queues the request, so without the flush it could still be unsent
                    // during the sleep.
                    xcb_flush(c);
                    QThread::msleep(500);
                    auto still = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
                    // No reply means the window was destroyed. One that is merely unmapped counts
                    // as gone too.
                    const bool gone = !still || still->map_state != XCB_MAP_STATE_VIEWABLE;
                    std::free(still);
                    if (gone)
                        break;
                }
                std::free(tree);
                xcb_disconnect(c);
                return 0;
            }
        }
        std::free(tree);
        // Pauses between rounds. The timeout is checked only when a new round starts, so a round
        // under way is finished first.
        QThread::msleep(200);
    }
    std::fprintf(stderr, "no window \"%s\" showing it (best %d pixels)\n", wanted.constData(), best);
    xcb_disconnect(c);
    return 1;
}

// Draws the tray icon's fixed-size pictures from its SVG, in the form GTK tints: black with the
// drawing's coverage as alpha (a ".symbolic.png"). The pictures are kept in resources/ beside the
// SVG; run this again when the SVG changes:
//
//   cmake --build build/debug --target velmora_draw_tray_pictures
//   build/debug/apps/desktop/velmora_draw_tray_pictures apps/desktop/resources
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <string>

#include "shell/tray_pictures.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string svg = folder + "/tray-symbolic.svg";
    for (int size : velmora::desktop::kTrayPictureSizes) {
        GError* error = nullptr;
        GdkPixbuf* drawn = gdk_pixbuf_new_from_file_at_size(svg.c_str(), size, size, &error);
        if (drawn == nullptr || !gdk_pixbuf_get_has_alpha(drawn) ||
            gdk_pixbuf_get_n_channels(drawn) != 4) {
            std::fprintf(stderr, "%s could not be drawn at %d: %s\n", svg.c_str(), size,
                         error != nullptr ? error->message : "no alpha");
            return 1;
        }
        const int width = gdk_pixbuf_get_width(drawn);
        const int height = gdk_pixbuf_get_height(drawn);
        const int stride = gdk_pixbuf_get_rowstride(drawn);
        guchar* pixels = gdk_pixbuf_get_pixels(drawn);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                guchar* pixel = pixels + y * stride + x * 4;
                pixel[0] = pixel[1] = pixel[2] = 0;
            }
        }
        const std::string out = folder + "/tray-symbolic-" + std::to_string(size) + ".png";
        if (!gdk_pixbuf_save(drawn, out.c_str(), "png", &error, nullptr)) {
            std::fprintf(stderr, "%s could not be written: %s\n", out.c_str(), error->message);
            return 1;
        }
        g_object_unref(drawn);
        std::printf("%s\n", out.c_str());
    }
    return 0;
}

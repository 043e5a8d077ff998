// The tray icon's PNGs against its SVG: each is the SVG drawn at its size, in the form GTK tints.
#include "shell/tray_pictures.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace velmora::desktop {
namespace {

struct PixbufFree {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufFree>;

// Size 0 keeps the dimensions stored in the data. A positive size makes the loader scale to it,
// which for an SVG means drawing it at that size. The result is null when the data does not
// decode.
Pixbuf read_picture(std::string_view bytes, int size) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (size > 0)
        gdk_pixbuf_loader_set_size(loader, size, size);
    const bool written = gdk_pixbuf_loader_write(
        loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    // Closing tells the loader that the data is complete. It has its own statement so that it also
    // runs after a failed write, since a loader must be closed before its last reference goes.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns the pixbuf it hands out, so a reference is taken before the loader is
    // released. PixbufFree gives it back.
    if (pixbuf != nullptr)
        g_object_ref(pixbuf);
    g_object_unref(loader);
    return Pixbuf(pixbuf);
}

bool svg_readable() {
    bool found = false;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f != nullptr; f = f->next) {
        gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
        found = found || std::string(name) == "svg";
        g_free(name);
    }
    // Only the list belongs to the caller; the formats in it stay with gdk-pixbuf.
    g_slist_free(formats);
    return found;
}

TEST(TrayPictures, EachIsTheDrawingAtItsSizeInBlackWithItsCoverage) {
    if (!svg_readable())
        GTEST_SKIP() << "gdk-pixbuf has no SVG loader here, so the drawing cannot be compared";
    for (int size : kTrayPictureSizes) {
        SCOPED_TRACE(size);
        // Read with size 0, so that the width and height checks below see the file's real
        // dimensions.
        Pixbuf picture = read_picture(tray_picture(size), 0);
        Pixbuf drawn = read_picture(tray_drawing(), size);
        ASSERT_TRUE(picture && drawn);
        ASSERT_EQ(gdk_pixbuf_get_width(picture.get()), size);
        ASSERT_EQ(gdk_pixbuf_get_height(picture.get()), size);
        ASSERT_EQ(gdk_pixbuf_get_n_channels(picture.get()), 4);
        ASSERT_EQ(gdk_pixbuf_get_width(drawn.get()), size);
        const int ps = gdk_pixbuf_get_rowstride(picture.get());
        const int ds = gdk_pixbuf_get_rowstride(drawn.get());
        const guchar* p = gdk_pixbuf_read_pixels(picture.get());
        const guchar* d = gdk_pixbuf_read_pixels(drawn.get());
        int covered = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Rows may be padded and the two strides may differ, so each picture is stepped by
                // its own.
                const guchar* pp = p + y * ps + x * 4;
                const guchar* dp = d + y * ds + x * 4;
                // Black is what GTK replaces with the panel's colour; any other colour would be
                // mixed with its status colours.
                ASSERT_EQ(pp[0] | pp[1] | pp[2], 0) << x << "," << y;
                // A renderer of another version may round the edges a little differently.
                ASSERT_LE(std::abs(int(pp[3]) - int(dp[3])), 24) << x << "," << y;
                covered += pp[3] > 0;
            }
        }
        // Two empty pictures would pass the comparison above. At size 16, for example, more than
        // 32 of the 256 pixels must be covered.
        EXPECT_GT(covered, size * size / 8);
    }
}

}  // namespace
}  // namespace velmora::desktop

// The game's message box on a virtual desktop (Xvfb): the save failure's Japanese text is drawn
// in the box font, found glyph for glyph in a screenshot of the screen, and a long text wraps so
// that the box lies inside a 1024-pixel screen.
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "platform/win32.h"
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#if __has_include(<gtk/gtk.h>)
#include <gtk/gtk.h>

namespace {

std::string U8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}

struct SXvfb {
    pid_t pid = -1;
    std::string display;
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        ssize_t n = 0, got;
        while (n < ssize_t(sizeof buf - 1) && (got = read(fds[0], buf + n, 1)) == 1 &&
               buf[n] != '\n')
            ++n;
        close(fds[0]);
        if (n <= 0) return false;
        display = ":" + std::string(buf, size_t(n));
        return true;
    }
    ~SXvfb() {
        if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
    }
};

struct SImage {
    int w = 0, h = 0, stride = 0, channels = 0;
    const guchar* px = nullptr;
    int Lum(int x, int y) const {
        const guchar* p = px + size_t(y) * stride + size_t(x) * channels;
        return (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100;
    }
};

// The text in the box font as GTK draws it on this screen: dark (true) and light pixels.
struct SMask {
    int w = 0, h = 0;
    std::vector<signed char> v; // 1 ink, 0 paper, -1 in between (not compared)
};
SMask RenderText(const std::string& utf8) {
    PangoContext* ctx = gdk_pango_context_get();
    PangoLayout* layout = pango_layout_new(ctx);
    const std::string font = std::string(MESSAGE_BOX_LATIN_FONT) + "," + MESSAGE_BOX_FONT + " " +
                             std::to_string(MESSAGE_BOX_FONT_POINTS);
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, utf8.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(s);
    SMask m{w, h, std::vector<signed char>(size_t(w) * h)};
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int l = data[size_t(y) * stride + size_t(x) * 4 + 1]; // grey: any channel
            m.v[size_t(y) * w + x] = l < 90 ? 1 : l > 230 ? 0 : -1;
        }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    pango_font_description_free(desc);
    g_object_unref(layout);
    g_object_unref(ctx);
    return m;
}

// The best share of mask pixels that agree with the picture, over the places in the box.
double BestMatch(const SImage& img, const SMask& m, int x0, int y0, int x1, int y1) {
    double best = 0;
    for (int oy = y0; oy + m.h <= y1; ++oy)
        for (int ox = x0; ox + m.w <= x1; ++ox) {
            int agree = 0, total = 0, ink = 0;
            for (int y = 0; y < m.h; ++y)
                for (int x = 0; x < m.w; ++x) {
                    const signed char v = m.v[size_t(y) * m.w + x];
                    if (v < 0) continue;
                    ++total;
                    const bool dark = img.Lum(ox + x, oy + y) < 128;
                    agree += dark == (v == 1);
                    ink += v == 1 && dark;
                }
            if (total && ink > 0) best = std::max(best, double(agree) / total);
        }
    return best;
}

class MessageBoxOnADesktop : public ::testing::Test {
  protected:
    SXvfb x;
    std::string shot, savedDriver;
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(x.Start());
        shot = std::filesystem::temp_directory_path() /
               ("kt4_box_" + std::to_string(getpid()) + ".png");
        const char* d = std::getenv("SDL_VIDEODRIVER");
        savedDriver = d ? d : "";
        setenv("DISPLAY", x.display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("KT4_MESSAGE_BOX_SHOT", shot.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KT4_MESSAGE_BOX_SHOT");
        setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
        std::filesystem::remove(shot);
    }
    // The box's bounding box on the black root window, and the picture.
    GdkPixbuf* Show(const std::string& textUtf8, SImage* img, int box[4]) {
        std::filesystem::remove(shot);
        MessageBoxA(nullptr, Utf8ToCp932(textUtf8).c_str(), Utf8ToCp932(U8(u8"テスト")).c_str(),
                    MB_OK | MB_ICONHAND);
        GdkPixbuf* pb = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
        if (!pb) return nullptr;
        *img = {gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb), gdk_pixbuf_get_rowstride(pb),
                gdk_pixbuf_get_n_channels(pb), gdk_pixbuf_get_pixels(pb)};
        box[0] = img->w, box[1] = img->h, box[2] = -1, box[3] = -1;
        for (int y = 0; y < img->h; ++y)
            for (int x0 = 0; x0 < img->w; ++x0)
                if (img->Lum(x0, y) > 40) {
                    box[0] = std::min(box[0], x0), box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x0), box[3] = std::max(box[3], y);
                }
        return pb;
    }
};

} // namespace

TEST_F(MessageBoxOnADesktop, JapaneseIsDrawnInTheBoxFontAndALongTextWraps) {
    const std::string first = U8(u8"セーブに失敗しました。セーブフォルダを確認して下さい。");
    const std::string text = first + U8(u8"\nセーブファイルのパスは以下の通り\n") +
                             "~/.local/share/Quorel/KT_VELM2/SVDAT001.SAV";
    SImage img;
    int box[4];
    GdkPixbuf* pb = Show(text, &img, box);
    ASSERT_NE(pb, nullptr) << "no screenshot of the box";
    ASSERT_GT(box[2], box[0]) << "nothing on the screen";
    // The first line's glyphs, as the box font draws them, are found in the box; another text of
    // the same font is not (the check tells texts apart).
    const double same = BestMatch(img, RenderText(U8(u8"セーブに失敗しました。")), box[0], box[1],
                                  box[2] + 1, box[3] + 1);
    const double other = BestMatch(img, RenderText(U8(u8"ロードに成功しました。")), box[0], box[1],
                                   box[2] + 1, box[3] + 1);
    EXPECT_GT(same, 0.97) << "the glyphs are the box font's";
    EXPECT_LT(other, same - 0.03);
    g_object_unref(pb);

    // A text far wider than the screen on one line wraps: the box stays inside the screen.
    std::string wide = "The game cannot start: archives failed.\nGame data folder: ~/games/kt4\n";
    for (int i = 0; i < 6; ++i)
        wide += "Set KT4_GAME_DIR to the folder that holds the game's archives. ";
    pb = Show(wide, &img, box);
    ASSERT_NE(pb, nullptr);
    EXPECT_GT(box[0], 0);
    EXPECT_LT(box[2], img.w - 1) << "the box is cut at the screen's right edge";
    EXPECT_LT(box[3], img.h - 1);
    EXPECT_LT(box[2] - box[0], 800) << "the lines wrap";
    g_object_unref(pb);
}

#endif

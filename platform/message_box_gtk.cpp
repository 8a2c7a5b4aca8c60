// The toolkit's message box (compiled with UTF-8 literals, as GTK takes them).
#include "platform/message_box.h"
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef KT4_HAVE_GTK
#include <gtk/gtk.h>

namespace {

// What the screenshot timer needs, passed to TakeShot as its user data.
struct SShot {
    const char* path;
    GtkWidget* dialog;
    int answer; // the default button's response
};

// Saves the whole screen once the box has been drawn, then answers it.
gboolean TakeShot(gpointer data) {
    SShot* s = static_cast<SShot*>(data);
    GdkWindow* root = gdk_get_default_root_window();
    const int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
    if (GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, w, h)) {
        // Written under a temporary name and then renamed, so that a process waiting for the file
        // never sees a half-written image.
        const std::string tmp = std::string(s->path) + ".tmp";
        if (gdk_pixbuf_save(pb, tmp.c_str(), "png", nullptr, nullptr))
            std::rename(tmp.c_str(), s->path);
        g_object_unref(pb);
    }
    // Answered even when the capture or the save failed; otherwise gtk_dialog_run would wait for a
    // person in a headless run.
    gtk_dialog_response(GTK_DIALOG(s->dialog), s->answer);
    return G_SOURCE_REMOVE;
}

// Walks the widget tree: a label is set up, a container passes each child back to this function,
// and other widgets are left alone.
void WrapLabels(GtkWidget* w, gpointer) {
    if (GTK_IS_LABEL(w)) {
        GtkLabel* l = GTK_LABEL(w);
        gtk_label_set_line_wrap(l, TRUE);
        gtk_label_set_line_wrap_mode(l, PANGO_WRAP_WORD_CHAR); // Japanese has no spaces
        // Wrapping alone does not narrow the box, since a label still asks for the width of its
        // whole text; this cap makes long lines break.
        gtk_label_set_max_width_chars(l, MESSAGE_BOX_LINE_CHARS);
        gtk_label_set_selectable(l, TRUE);
    } else if (GTK_IS_CONTAINER(w)) {
        gtk_container_foreach(GTK_CONTAINER(w), WrapLabels, nullptr);
    }
}

void ApplyFont(GtkWidget* dialog) {
    // Created once and kept for the life of the process; later boxes attach the same provider
    // again.
    static GtkCssProvider* css = nullptr;
    if (!css) {
        css = gtk_css_provider_new();
        // The order of the families matters: a character is taken from the first font that has it,
        // so Japanese falls through to the second.
        const std::string rule = std::string("* { font-family: \"") + MESSAGE_BOX_LATIN_FONT +
                                 "\", \"" + MESSAGE_BOX_FONT +
                                 "\"; font-size: " + std::to_string(MESSAGE_BOX_FONT_POINTS) +
                                 "pt; }";
        gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    }
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(dialog),
                                              GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace

bool ShowToolkitMessageBox(const char* text, const char* caption, EMessageBoxKind kind, bool yesNo,
                           bool* yes) {
    // The result of the first try is kept, so after a failure later calls return false without
    // trying the display again.
    static int s_nInit = 0; // 0 untried, 1 up, -1 no display
    if (s_nInit == 0) s_nInit = gtk_init_check(nullptr, nullptr) ? 1 : -1;
    if (s_nInit < 0) return false;
    const GtkMessageType type = kind == MESSAGE_BOX_ERROR     ? GTK_MESSAGE_ERROR
                                : kind == MESSAGE_BOX_WARNING ? GTK_MESSAGE_WARNING
                                                              : GTK_MESSAGE_INFO;
    // The text goes through "%s" so that a percent sign in it is shown and not read as a format.
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                          text ? text : "");
    gtk_window_set_title(GTK_WINDOW(d), caption ? caption : "");
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
    if (yesNo) {
        gtk_dialog_add_buttons(GTK_DIALOG(d), "はい", GTK_RESPONSE_YES, "いいえ", GTK_RESPONSE_NO,
                               nullptr);
        // Enter answers No unless the user moves to the other button.
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_NO);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(d), "OK", GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    }
    ApplyFont(d);
    // Only the message area is walked, so the button labels neither wrap nor become selectable.
    WrapLabels(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(d)), nullptr);
    SShot shot{std::getenv("KT4_MESSAGE_BOX_SHOT"), d, yesNo ? GTK_RESPONSE_NO : GTK_RESPONSE_OK};
    // The timer fires inside the loop of gtk_dialog_run below; the delay gives the box time to be
    // drawn.
    if (shot.path && *shot.path) g_timeout_add(1500, TakeShot, &shot);
    const int r = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    // Destroying only queues work for the display; the pending events are run here so that the box
    // leaves the screen even if the caller runs no GTK loop.
    while (gtk_events_pending())
        gtk_main_iteration();
    // Closing the window gives another response code, which counts as No.
    if (yes) *yes = r == GTK_RESPONSE_YES;
    return true;
}

#else

bool ShowToolkitMessageBox(const char*, const char*, EMessageBoxKind, bool, bool*) {
    return false;
}

#endif

// With HOME "/home/u/", "/home/u/save" becomes "~/save", while "/home/u2/save" stays as it is
// because the character after the prefix is not a slash.
std::string UserFormPath(const std::string& hostPath) {
    std::string p = hostPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::string h = home;
        while (h.size() > 1 && h.back() == '/')
            h.pop_back();
        if (p.compare(0, h.size(), h) == 0 && (p.size() == h.size() || p[h.size()] == '/'))
            p = "~" + p.substr(h.size());
    }
    return p;
}

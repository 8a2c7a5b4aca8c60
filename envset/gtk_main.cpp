// The settings tool's program: single instance, start-up window, main window with its three tabs
// and buttons, and the event routing of the binding captures. Compiled with UTF-8 text.
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>
#include <glib-unix.h>

#include "envset/config_app.h"
#include "envset/config_devices.h"
#include "envset/folder_opener.h"
#include "envset/gtk_pages.h"
#include "envset/input_pages.h"
#include "envset/pad_input.h"
#include "platform/keymap_evdev.h"
#include "platform/win32.h"

namespace {

// Null until MainWindow has returned and again after main has destroyed the window. Message and
// OnRaise test it: a SIGUSR1 handled while the splash pumps events finds no main window yet.
GtkWidget* s_window = nullptr;
GtkWidget* s_tabs = nullptr;
GtkWidget* s_okButton = nullptr;
GtkWidget* s_cancelButton = nullptr;
// Source id of the running pad timer, 0 when none runs; it keeps UpdatePadTimer from adding a
// second one and lets main remove a leftover.
guint s_padTimer = 0;
// Set by Quit and returned by main only after the loop has ended and everything is released.
int s_exitCode = 0;

// Text that is already valid UTF-8, ASCII included, passes unchanged; other text is converted from
// CP932. For example, a string starting with byte 0x83 cannot be UTF-8, so it is converted. If the
// conversion fails, the original bytes are returned.
std::string Utf8(const char* cp932) {
    if (g_utf8_validate(cp932, -1, nullptr)) return cp932;
    gchar* u = g_convert(cp932, -1, "UTF-8", "CP932", nullptr, nullptr, nullptr);
    std::string s = u ? u : cp932;
    g_free(u);
    return s;
}

// Blocks until the box is closed. The text goes through "%s" because it can hold paths and error
// words, where a percent sign would otherwise be read as a format.
void Message(GtkMessageType type, const std::string& text) {
    GtkWidget* d =
        gtk_message_dialog_new(s_window ? GTK_WINDOW(s_window) : nullptr, GTK_DIALOG_MODAL, type,
                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), "Orvanne TALVIEN 環境設定");
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
}

// Passed to CreateDirect3D, which runs before the main window exists, so the box has no parent and
// is kept above other windows instead. Both strings go through Utf8 first.
void D3DErrorBox(const char* text, const char* title) {
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_OK, "%s", Utf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(d), Utf8(title).c_str());
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
}

// Handles what is queued without entering the main loop, so windows get laid out and drawn while
// start-up or Snapshot is still busy.
void PumpEvents() {
    while (gtk_events_pending())
        gtk_main_iteration();
}

// Runs one step of the capture and shows its result. The timer lives only as long as
// CaptureTimerTick returns true.
gboolean OnPadTimer(gpointer) {
    bool more = CaptureTimerTick();
    SyncPages();
    if (more) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE destroys the source, so its id is forgotten first; a stale id
    // would stop UpdatePadTimer from starting a new timer and make main remove a source that is
    // gone.
    s_padTimer = 0;
    return G_SOURCE_REMOVE;
}

// Called after each event, since any click or key may have started a capture. Ticks come every 10
// ms.
void UpdatePadTimer() {
    if (CaptureWantsTicks() && !s_padTimer) s_padTimer = g_timeout_add(10, OnPadTimer, nullptr);
}

// GDK numbers the buttons left 1, middle 2, right 3, while the result is a mask of left 1, right
// 2, middle 4. So button 3 gives 2, button 2 gives 4, and further buttons give 0.
int MouseButtonBit(guint button) {
    return button == 1 ? 1 : button == 3 ? 2 : button == 2 ? 4 : 0;
}

// Every event passes here first: key and button events feed the captures, and while a capture
// is in any state they are swallowed, so no key or click reaches the dialog's widgets.
void OnGdkEvent(GdkEvent* e, gpointer) {
    bool swallow = false;
    switch (e->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
        // The hardware keycode names the physical key, so the scancode does not depend on the
        // keyboard layout or on held modifiers.
        swallow = CaptureKeyEvent(KeymapScancodeFromX11(e->key.hardware_keycode),
                                  e->type == GDK_KEY_PRESS);
        break;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
        swallow = CaptureButtonEvent(MouseButtonBit(e->button.button), e->type == GDK_BUTTON_PRESS);
        break;
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
        // GDK sends these in addition to the plain presses, which the capture has already been
        // given. They are only held back from the widgets, not counted as another press.
        swallow = g_Capture.phase != CAPTURE_IDLE;
        break;
    case GDK_FOCUS_CHANGE:
        // Once the focus is gone, key releases go to another window, so the capture has to be
        // told. The event itself is not swallowed, because GTK needs it for its own focus
        // handling.
        if (!e->focus_change.in) {
            CaptureFocusLost();
            SyncPages();
        }
        break;
    default:
        break;
    }
    // The capture may have changed the page models, and no widget signal will follow for a
    // swallowed event, so the widgets are refreshed here.
    if (swallow) {
        SyncPages();
        UpdatePadTimer();
        return;
    }
    // This handler stands in for GTK's own, so whatever is not swallowed must be passed on, or the
    // widgets would neither redraw nor react.
    gtk_main_do_event(e);
    UpdatePadTimer();
}

// Only asks the loop to end; the caller goes on running, and main does the clean-up and returns
// the code.
void Quit(int code) {
    s_exitCode = code;
    gtk_main_quit();
}

// The box of a settings file that cannot be written names it as the user's own path.
void SaveFailedBox() {
    Message(GTK_MESSAGE_ERROR, "設定ファイルを書き込めませんでした。\n" + ConfigHostPath() +
                                   "\nフォルダの空きと書き込み権限を確かめてください。");
}

// The tool ends only when the game has started. Each other result shows its box and leaves the
// window open, so the user can correct the cause and press the button again.
void OnStartGame(GtkButton*, gpointer) {
    gtk_window_present(GTK_WINDOW(s_window));
    std::string error;
    switch (ConfigStartGame(&error)) {
    case GAME_STARTED:
        return Quit(0);
    case GAME_RUNNING:
        return Message(GTK_MESSAGE_WARNING, "ゲームが起動中です。\nゲームを終了してから、もう一度"
                                            "「ゲーム開始」を押してください。");
    case GAME_SAVE_FAILED:
        return SaveFailedBox();
    case GAME_START_FAILED:
        return Message(GTK_MESSAGE_ERROR,
                       "ゲームを起動できませんでした。\n" + error + "\n設定は保存されました。");
    }
}

void OnSaveFolder(GtkButton*, gpointer) {
    std::string folder;
    if (!GetSaveFolder(&folder))
        return Message(GTK_MESSAGE_ERROR, "セーブフォルダが見つかりませんでした。");
    std::string why;
    if (OpenFolderInFileManager(folder, &why)) return;
    // The reason also goes to stderr, where it remains after the box is closed.
    fprintf(stderr, "envset: cannot open the save folder %s: %s\n", folder.c_str(), why.c_str());
    Message(GTK_MESSAGE_ERROR, "セーブフォルダを開けませんでした。\n" + folder + "\n" + why);
}

// A failed save keeps the window open, so the user's changes are not lost and OK can be pressed
// again.
void OnOk(GtkButton*, gpointer) {
    if (ConfigSavePages()) return Quit(0);
    SaveFailedBox();
}

void OnCancel(GtkButton*, gpointer) {
    Quit(0);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
    Quit(0); // closing is "キャンセル": nothing is written
    // TRUE keeps GTK from destroying the window itself; main still uses it after the loop and
    // destroys it there.
    return TRUE;
}

void OnTab(GtkNotebook*, GtkWidget*, guint index, gpointer) {
    // Index 2 is the input tab, by the order in which MainWindow appends the pages.
    if (index == 2) g_InputPage.OnActivate();
    SyncPages();
}

// Stays installed after a signal, so later starts of the tool can raise the window too.
gboolean OnRaise(gpointer) {
    if (s_window) gtk_window_present(GTK_WINDOW(s_window));
    return G_SOURCE_CONTINUE;
}

// Ctrl+C and SIGTERM end the tool as its close box does (nothing is written), with the status
// of the signal.
gboolean OnStopSignal(gpointer signo) {
    fprintf(stderr, "envset: stopped by signal %d; nothing was saved\n", GPOINTER_TO_INT(signo));
    // The shell's convention for a signal's status: SIGINT (2) gives 130, SIGTERM (15) gives 143.
    Quit(128 + GPOINTER_TO_INT(signo));
    return G_SOURCE_CONTINUE;
}

GtkWidget* TabLabel(const char* icon, const char* text) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
    gtk_image_set_pixel_size(GTK_IMAGE(image), 16);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(text), FALSE, FALSE, 0);
    // The notebook's tab labels are not reached by the gtk_widget_show_all of the window, so the
    // icon and text are shown here.
    gtk_widget_show_all(box);
    return box;
}

// A page with its small picture in the lower left corner.
GtkWidget* WithPicture(GtkWidget* page) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), page, TRUE, TRUE, 0);
    GtkWidget* image = gtk_image_new_from_icon_name("applications-games", GTK_ICON_SIZE_DND);
    gtk_image_set_pixel_size(GTK_IMAGE(image), 32);
    gtk_widget_set_halign(image, GTK_ALIGN_START);
    gtk_widget_set_margin_start(image, 6);
    gtk_widget_set_margin_bottom(image, 6);
    gtk_box_pack_end(GTK_BOX(box), image, FALSE, FALSE, 0);
    return box;
}

GtkWidget* Banner() {
    GtkWidget* l = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(l), "<span size='x-large' weight='bold'>Orvanne TALVIEN</span>\n"
                                       "<span size='small'>環境設定</span>");
    gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
    gtk_widget_set_margin_top(l, 8);
    gtk_widget_set_margin_bottom(l, 8);
    return l;
}

GtkWidget* Splash() {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
    gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(w), 220, 240);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 16);
    gtk_box_pack_start(GTK_BOX(box), Banner(), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Harnvale環境設定ツール  起動中・・・"), FALSE,
                       FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w), box);
    gtk_widget_show_all(w);
    // The main loop is not running yet; without this the splash would not be drawn before the
    // slower start-up steps that follow.
    PumpEvents();
    return w;
}

// Builds the window without showing it. The page builders register their widgets here, so this
// must run before the first SyncPages that is to fill them.
GtkWidget* MainWindow() {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "Orvanne TALVIEN 環境設定");
    gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
    gtk_window_set_icon_name(GTK_WINDOW(w), "preferences-desktop");
    gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
    g_signal_connect(w, "delete-event", G_CALLBACK(OnDelete), nullptr);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 8);
    gtk_box_pack_start(GTK_BOX(box), Banner(), FALSE, FALSE, 0);
    s_tabs = gtk_notebook_new();
    gtk_notebook_append_page(GTK_NOTEBOOK(s_tabs), WithPicture(BuildScreenPage()),
                             TabLabel("video-display", "画面"));
    gtk_notebook_append_page(GTK_NOTEBOOK(s_tabs), WithPicture(BuildSoundPage()),
                             TabLabel("audio-volume-high", "サウンド"));
    gtk_notebook_append_page(GTK_NOTEBOOK(s_tabs), WithPicture(BuildInputPage()),
                             TabLabel("input-keyboard", "入力"));
    // Connected after the pages are appended, so building the notebook does not call OnTab.
    g_signal_connect(s_tabs, "switch-page", G_CALLBACK(OnTab), nullptr);
    gtk_box_pack_start(GTK_BOX(box), s_tabs, TRUE, TRUE, 0);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* start = gtk_button_new_with_label("ゲーム開始");
    GtkWidget* folder = gtk_button_new_with_label("セーブフォルダ");
    GtkWidget* ok = gtk_button_new_with_label("OK");
    GtkWidget* cancel = gtk_button_new_with_label("キャンセル");
    g_signal_connect(start, "clicked", G_CALLBACK(OnStartGame), nullptr);
    g_signal_connect(folder, "clicked", G_CALLBACK(OnSaveFolder), nullptr);
    g_signal_connect(ok, "clicked", G_CALLBACK(OnOk), nullptr);
    g_signal_connect(cancel, "clicked", G_CALLBACK(OnCancel), nullptr);
    // Kept for EndSnapshot, which presses these buttons itself.
    s_okButton = ok;
    s_cancelButton = cancel;
    gtk_box_pack_start(GTK_BOX(buttons), start, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), folder, FALSE, FALSE, 0);
    // Packing from the end puts the first one outermost: cancel at the right edge, OK to its left.
    gtk_box_pack_end(GTK_BOX(buttons), cancel, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(buttons), ok, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w), box);

    // A widget must be allowed to be the default before the window accepts it as such. The default
    // button is the one Enter activates.
    gtk_widget_set_can_default(start, TRUE);
    gtk_window_set_default(GTK_WINDOW(w), start);
    return w;
}

// Runs once from the idle queue, so the main loop is already running when the pressed button calls
// gtk_main_quit. Any word other than "close" or "cancel" presses OK, which saves the settings.
gboolean EndSnapshot(gpointer how) {
    const char* end = static_cast<const char*>(how);
    if (!strcmp(end, "close"))
        gtk_window_close(GTK_WINDOW(s_window)); // as the close box does
    else
        gtk_button_clicked(GTK_BUTTON(!strcmp(end, "cancel") ? s_cancelButton : s_okButton));
    return G_SOURCE_REMOVE;
}

// Test and documentation aid: with KT4_ENVSET_SNAPSHOT set to a folder, every page is drawn into
// a PNG there (screen.png, sound.png, keyboard.png, mouse.png, pad.png), then the dialog ends
// through its OK button, or as KT4_ENVSET_SNAPSHOT_END says: "cancel" or "close".
int Snapshot(const char* folder) {
    // tab is the page of the main notebook; sub counts only when tab is 2 and picks the keyboard,
    // mouse or pad page inside it.
    static const struct {
        int tab, sub;
        const char* name;
    } kShots[] = {
        {0, 0, "screen"}, {1, 0, "sound"}, {2, 0, "keyboard"}, {2, 1, "mouse"}, {2, 2, "pad"}};
    for (const auto& s : kShots) {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(s_tabs), s.tab);
        if (s.tab == 2) SelectInputSubPage(s.sub);
        PumpEvents();
        // Changing the page can change the size the window needs. The pending resize is carried
        // out and its events handled before the size is read, so the image matches the page.
        gtk_container_check_resize(GTK_CONTAINER(s_window));
        PumpEvents();
        int w = gtk_widget_get_allocated_width(s_window);
        int h = gtk_widget_get_allocated_height(s_window);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(surface);
        // The surface starts black and has no alpha, so white is laid under whatever the widgets
        // leave undrawn.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        gtk_widget_draw(s_window, cr);
        cairo_destroy(cr);
        std::string path = std::string(folder) + "/" + s.name + ".png";
        cairo_status_t st = cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
        // The first failed picture ends the run with status 1; the loop is never entered, so
        // nothing is saved.
        if (st != CAIRO_STATUS_SUCCESS) {
            fprintf(stderr, "envset: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const char* end = getenv("KT4_ENVSET_SNAPSHOT_END");
    // An unset or empty variable means "ok". The string is a literal or belongs to the
    // environment, so it outlives this call.
    g_idle_add(EndSnapshot, const_cast<char*>(end && *end ? end : "ok"));
    gtk_main();
    return s_exitCode;
}

} // namespace

int main(int argc, char** argv) {
    // SDL's own SIGINT/SIGTERM handlers would turn them into quit events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A second start raises the first one's window and ends.
    if (HANDLE other = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, CONFIG_MUTEX_NAME)) {
        // Only the handle opened for the test is closed; the first instance still holds its own,
        // so the name stays taken.
        CloseHandle(other);
        if (HWND w = FindWindowA(nullptr, CONFIG_MUTEX_NAME)) SetForegroundWindow(w);
        return 0;
    }
    // Unlike gtk_init, this returns when there is no display, so the tool can print its own hint.
    // The check for a second instance comes earlier and needs no display.
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "envset: no display (set DISPLAY, or run it under xvfb-run)\n");
        return 1;
    }
    // Held until the end of main: the name exists while this handle is open, and that is what a
    // second start looks for.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, CONFIG_MUTEX_NAME);
    g_unix_signal_add(SIGUSR1, OnRaise, nullptr);
    for (int sig : {SIGINT, SIGTERM})
        g_unix_signal_add(sig, OnStopSignal, GINT_TO_POINTER(sig));

    GtkWidget* splash = Splash();
    CreateDirect3D(D3DErrorBox); // without it the screen page's lists stay empty
    s_window = MainWindow();
    InitPadInput(reinterpret_cast<HWND>(s_window));
    // The order matters: the capture is reset before events can reach it, the models are loaded,
    // and SyncPages then copies them into the widgets before the window is first shown.
    ResetCapture();
    ConfigLoadPages();
    SyncPages();
    gtk_widget_show_all(s_window);
    // From here on events go to OnGdkEvent; everything it uses has been set up above.
    gdk_event_handler_set(OnGdkEvent, nullptr, nullptr);
    gtk_widget_destroy(splash);

    if (const char* snap = getenv("KT4_ENVSET_SNAPSHOT"); snap && *snap)
        s_exitCode = Snapshot(snap);
    else
        gtk_main();

    // Still running if the tool ended in the middle of a capture; it goes before the pad input it
    // polls is released.
    if (s_padTimer) g_source_remove(s_padTimer);
    gtk_widget_destroy(s_window);
    s_window = nullptr;
    ReleaseDirect3D();
    ReleasePadInput();
    if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    return s_exitCode;
}

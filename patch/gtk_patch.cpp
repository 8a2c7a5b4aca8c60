// The update installer's program: single instance, then the flow with GTK's question, folder
// chooser, progress window and messages. "--yes" runs it without a display: the question counts
// as answered yes, messages go to the terminal and there is no folder chooser.
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <glib-unix.h>

#include "patch/patch_install.h"

namespace {

// Null while no progress window is open. Info uses it as the parent of its message, and
// ProgressClose tests it before destroying anything.
GtkWidget* s_progress = nullptr;
GtkWidget* s_progressText = nullptr;
GtkWidget* s_progressBar = nullptr;
GtkWidget* s_current = nullptr; // the window shown now, raised by a second start
// Kept at 1 or more because ProgressStep divides by it.
int s_steps = 1;

// No main loop runs while the installer works, so repaints and raise requests are handled only
// here and inside gtk_dialog_run. The pending test matters: gtk_main_iteration would block with
// nothing queued.
void Pump() {
    while (gtk_events_pending())
        gtk_main_iteration();
}

// Takes over d and destroys it, so the caller must not use it afterwards. s_current goes back to
// the earlier window before the destroy and the Pump, so a raise request handled there never
// reaches a dead widget. The Pump also lets the dialog leave the screen before work goes on.
int RunDialog(GtkWidget* d) {
    gtk_window_set_title(GTK_WINDOW(d), PATCH_TITLE);
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
    GtkWidget* before = s_current;
    s_current = d;
    int r = gtk_dialog_run(GTK_DIALOG(d));
    s_current = before;
    gtk_widget_destroy(d);
    Pump();
    return r;
}

// Closing the dialog without an answer counts as no. The text is passed through "%s", so percent
// signs in it are printed as they are.
bool Ask(const char* text, void*) {
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_YES_NO, "%s", text);
    return RunDialog(d) == GTK_RESPONSE_YES;
}

void Info(const char* text, void*) {
    GtkWidget* d =
        gtk_message_dialog_new(s_progress ? GTK_WINDOW(s_progress) : nullptr, GTK_DIALOG_MODAL,
                               GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text);
    RunDialog(d);
}

// Does not go through RunDialog, because the chosen name has to be read before the dialog is
// destroyed. On cancel *folder is left untouched.
bool ChooseFolder(std::string* folder, void*) {
    GtkWidget* d =
        gtk_file_chooser_dialog_new("修正版をインストールするフォルダを選択してください", nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "キャンセル",
                                    GTK_RESPONSE_CANCEL, "選択", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    GtkWidget* before = s_current;
    s_current = d;
    bool ok = false;
    if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            *folder = name;
            // GTK returns a newly allocated string, which the caller must free.
            g_free(name);
            ok = true; // without a file-system path the choice counts as cancelled
        }
    }
    s_current = before;
    gtk_widget_destroy(d);
    Pump();
    return ok;
}

// Must come before ProgressStep, which uses the label and bar made here. The close button is
// removed, and the Pump gets the window painted before the first step.
void ProgressOpen(int steps, void*) {
    s_steps = steps > 0 ? steps : 1;
    s_progress = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(s_progress), "インストール中");
    gtk_window_set_position(GTK_WINDOW(s_progress), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(s_progress), 300, -1);
    gtk_window_set_deletable(GTK_WINDOW(s_progress), FALSE);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 8);
    s_progressText = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(s_progressText), 0);
    s_progressBar = gtk_progress_bar_new();
    gtk_box_pack_start(GTK_BOX(box), s_progressText, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), s_progressBar, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(s_progress), box);
    gtk_widget_show_all(s_progress);
    s_current = s_progress;
    Pump();
}

void ProgressStep(int index, const char* name, void*) {
    gtk_label_set_text(GTK_LABEL(s_progressText), name);
    // index counts from 0, so the bar shows the steps already finished: index 1 of 4 gives 25%.
    // The full bar comes from ProgressClose.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(s_progressBar), (double)index / s_steps);
    Pump();
}

// Also works when no window was opened. The pointers are cleared before the last Pump, so OnRaise
// finds nothing to present.
void ProgressClose(void*) {
    if (s_progress) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(s_progressBar), 1.0);
        Pump();
        gtk_widget_destroy(s_progress);
    }
    s_progress = s_progressText = s_progressBar = nullptr;
    s_current = nullptr;
    Pump();
}

// GLib calls this from the main loop and not inside the signal handler, so GTK calls are allowed.
// Returning G_SOURCE_CONTINUE keeps it installed for the next request.
gboolean OnRaise(gpointer) {
    if (s_current) gtk_window_present(GTK_WINDOW(s_current));
    return G_SOURCE_CONTINUE;
}

// --yes: the terminal in place of the dialogs.
bool AskYes(const char* text, void*) {
    printf("%s\n", text);
    return true;
}
void InfoPrint(const char* text, void*) {
    printf("%s\n", text);
}
// Returning false has the same meaning as a cancelled folder dialog.
bool NoChooser(std::string*, void*) {
    fprintf(stderr, "patch: no install folder is set; write it as KT_VELM2=<folder> under "
                    "[Usrloc] in $XDG_CONFIG_HOME/Quorel/Usrloc.ini, or run without --yes\n");
    return false;
}
void ProgressNone(int, void*) {}
void StepPrint(int index, const char* name, void*) {
    printf("[%d/%d] %s\n", index + 1, g_PatchPayloadCount, name);
}
void CloseNone(void*) {}

// SIGINT, SIGTERM, SIGHUP: during the install the stop is handed to it (it removes its
// temporaries or undoes its renames); before or after it the program ends at once.
void OnStopSignal(int signo) {
    if (InstallIsRunning()) {
        RequestInstallStop(signo);
        return;
    }
    static const char kLine[] = "patch: stopped by a signal\n";
    // Only write and _exit are used on this path, since a signal handler may not call stdio or
    // exit. A failed write changes nothing.
    if (write(2, kLine, sizeof kLine - 1) < 0) {
    }
    // The shell convention of 128 plus the signal: SIGINT gives 130, SIGTERM 143. main returns the
    // same codes for a stopped install.
    _exit(128 + signo);
}

void CatchStopSignals() {
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    bool yes = argc > 1 && strcmp(argv[1], "--yes") == 0;
    // Set before the lock is taken, because a second start can signal as soon as it finds a
    // holder, and the default action of SIGUSR1 would end this process.
    signal(SIGUSR1, SIG_IGN); // a raise request of a second start; GTK mode handles it below
    CatchStopSignals();
    int holder = -1;
    int lock = TakeLock(PATCH_TITLE, &holder);
    if (lock < 0) {
        // Only a positive number is a single process; kill with 0 or -1 would signal whole groups.
        if (holder > 0) {
            kill(holder, SIGUSR1); // the running copy raises its window
            fprintf(stderr,
                    "patch: an installer is already running (process %d); let it finish "
                    "first\n",
                    holder);
            return PATCH_EXIT_FAILED;
        }
        fprintf(stderr, "patch: cannot take the instance lock %s\n",
                LockFilePath(PATCH_TITLE).c_str());
        return PATCH_EXIT_FAILED;
    }
    int code;
    if (yes) {
        SPatchUi ui{AskYes, InfoPrint, NoChooser, ProgressNone, StepPrint, CloseNone, nullptr};
        code = RunPatch(ui, g_PatchPayload, g_PatchPayloadCount);
    } else {
        // Unlike gtk_init, this returns on a missing display instead of ending the program, so the
        // lock can be dropped first.
        if (!gtk_init_check(&argc, &argv)) {
            fprintf(stderr, "patch: no display (set DISPLAY, or run \"patch --yes\")\n");
            DropLock(lock);
            return PATCH_EXIT_FAILED;
        }
        g_unix_signal_add(SIGUSR1, OnRaise, nullptr);
        SPatchUi ui{Ask, Info, ChooseFolder, ProgressOpen, ProgressStep, ProgressClose, nullptr};
        code = RunPatch(ui, g_PatchPayload, g_PatchPayloadCount);
    }
    DropLock(lock);
    if (code == PATCH_EXIT_STOPPED) {
        int signo = InstallStopSignal();
        fprintf(stderr,
                "patch: the install was stopped (signal %d); the folder keeps the old "
                "version\n",
                signo);
        return 128 + (signo > 0 ? signo : 0);
    }
    return code;
}

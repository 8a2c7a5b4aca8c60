// The settings tool's main dialog: load, save, game start and save folder.
#include "envset/config_app.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

#include "core/globals.h"
#include "core/settings.h"
#include "core/user_folder.h"
#include "platform/atomic_file.h"
#include "platform/win32.h"

extern char** environ;

CScreenPage g_ScreenPage;
CSoundPage g_SoundPage;
CInputPage g_InputPage;

namespace {
std::string s_toolFolder;
}

void ConfigLoadPages() {
    LoadRegistry();
    g_ScreenPage.Init(g_Config);
    g_SoundPage.Init(g_Config);
    g_InputPage.Init(g_Config);
}

// The pages overwrite only their own fields of the freshly loaded g_Config, so the load must come
// first; loading after the saves would discard the edits.
bool ConfigSavePages() {
    LoadRegistry();
    g_ScreenPage.Save(g_Config);
    g_SoundPage.Save(g_Config);
    g_InputPage.Save(g_Config);
    return SaveRegistryAll();
}

// Opening never creates the mutex, so asking does not itself take the lock. The handle is closed
// at once because an open handle would keep the mutex in existence.
bool IsGameRunning() {
    HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, GAME_TITLE);
    if (!h) return false;
    CloseHandle(h);
    return true;
}

std::string GetToolFolder() {
    if (!s_toolFolder.empty()) return s_toolFolder;
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink adds no terminator, which is why one byte of the buffer was held back for it.
    if (n <= 0) return "./";
    path[n] = 0;
    std::string folder(path);
    return folder.substr(0, folder.rfind('/') + 1);
}

void SetToolFolder(const char* hostFolder) {
    s_toolFolder = hostFolder ? hostFolder : "";
    // Callers append file names directly, so "/opt/game" is stored as "/opt/game/". Null or an
    // empty string removes the override.
    if (!s_toolFolder.empty() && s_toolFolder.back() != '/') s_toolFolder += '/';
}

EGameStart ConfigStartGame(std::string* error) {
    if (IsGameRunning()) return GAME_RUNNING;
    if (!ConfigSavePages()) return GAME_SAVE_FAILED;
    std::string folder = GetToolFolder();
    std::string program = folder + "kt4_main";
    // Checked before spawning so that a missing or non-executable program is reported with its own
    // errno text.
    if (access(program.c_str(), X_OK) != 0) {
        if (error) *error = program + ": " + strerror(errno);
        return GAME_START_FAILED;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error code instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        if (error) *error = program + ": " + strerror(rc);
        return GAME_START_FAILED;
    }
    return GAME_STARTED;
}

bool GetSaveFolder(std::string* out) {
    char path[MAX_PATH], folder[MAX_PATH];
    if (!GetSavePath(path, folder, "")) return false;
    return GamePathToHostPath(folder, *out);
}

// Global memory, module and user information, drives, version and message boxes.
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "platform/win32_internal.h"
#include <SDL2/SDL.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

// ---- global memory

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    // A request for 0 bytes allocates 1, so that a null result means failure and nothing else.
    void* p = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                      : std::malloc(bytes ? bytes : 1);
    if (!p) win32::SetError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}
LPVOID GlobalLock(HGLOBAL mem) {
    // The handle is the memory pointer itself, so locking has nothing to convert and GlobalFree
    // can pass it straight to free.
    return mem;
}
BOOL GlobalUnlock(HGLOBAL) {
    return FALSE;
} // lock count now 0
HGLOBAL GlobalFree(HGLOBAL mem) {
    std::free(mem);
    return nullptr;
}

// ---- module, user, drives

DWORD GetModuleFileNameA(HMODULE, LPSTR buf, DWORD size) {
    if (!buf || size == 0) {
        win32::SetError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    char path[4096];
    // readlink does not terminate its result, hence the byte kept back here and the zero written
    // at path[n].
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        buf[0] = 0;
        win32::SetError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    path[n] = 0;
    for (ssize_t i = 0; i < n; ++i)
        if (path[i] == '/') path[i] = '\\';
    // The terminator needs a place too, so n equal to size is already too small. With a
    // 10-character path and size 10, 9 characters and a zero are copied and 10 is returned; with
    // size 11 the whole path fits and the result is also 10, but with ERROR_SUCCESS.
    if ((DWORD)n >= size) {
        std::memcpy(buf, path, size - 1);
        buf[size - 1] = 0;
        win32::SetError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buf, path, (size_t)n + 1);
    win32::SetError(ERROR_SUCCESS);
    return (DWORD)n;
}

BOOL GetUserNameA(LPSTR buf, LPDWORD size) {
    if (!size) return FALSE;
    std::string name;
    passwd pw, *res = nullptr;
    char tmp[1024];
    // The account database is asked first and USER serves as the fallback. If neither has a name,
    // the result is an empty string with a size of 1.
    if (getpwuid_r(getuid(), &pw, tmp, sizeof tmp, &res) == 0 && res && res->pw_name)
        name = res->pw_name;
    else if (const char* u = std::getenv("USER"))
        name = u;
    // Sizes here include the terminator: a 4-character name needs 5. The needed size is stored on
    // failure as well, so the caller can allocate and call again.
    DWORD need = (DWORD)name.size() + 1;
    if (!buf || *size < need) {
        *size = need;
        win32::SetError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buf, name.c_str(), need);
    *size = need;
    return TRUE;
}

UINT GetDriveTypeA(LPCSTR root) {
    return root ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buf) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    size_t n = std::strlen(cwd);
    for (size_t i = 0; i < n; ++i)
        if (cwd[i] == '/') cwd[i] = '\\';
    // The two results differ by one: a buffer too small returns the size needed with the
    // terminator, success returns the length without it. For a 9-character directory that is 10
    // and 9.
    if (!buf || n + 1 > size) return (DWORD)(n + 1);
    std::memcpy(buf, cwd, n + 1);
    return (DWORD)n;
}

BOOL SetCurrentDirectoryA(LPCSTR) {
    // Reports success for any path and leaves the working directory as it is, so
    // GetCurrentDirectoryA keeps its answer.
    return TRUE;
}

void OutputDebugStringA(LPCSTR text) {
    // The variable only has to exist; its value is not looked at.
    if (text && std::getenv("KT4_DEBUG_OUTPUT")) std::fputs(Cp932ToUtf8(text).c_str(), stderr);
}

const char* GetProductVersionString() {
    return "1.0.2.1";
}

// ---- signals

static void OnCloseSignal(int) {
    // Only sets an atomic flag. The WM_CLOSE is posted later by PeekMessageA, outside the signal
    // handler, where taking locks is allowed.
    RequestCloseFromSignal();
}

void RouteCloseSignals() {
    // Has to be set before SDL starts, since SDL installs its handlers during initialisation.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // SDL must not turn them into its own quit
    struct sigaction sa {};
    sa.sa_handler = OnCloseSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// ---- message boxes

// SDL takes UTF-8; plain literals here are CP932.
static const char* Utf8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    std::string t = Cp932ToUtf8(text ? text : ""), c = Cp932ToUtf8(caption ? caption : "");
    std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
    // The low four bits of type choose the buttons. Every set other than MB_YESNO is shown as a
    // single OK.
    bool yesNo = (type & 0xF) == MB_YESNO;
    // Headless runs have nobody to answer: the box is only printed.
    const char* drv = std::getenv("SDL_VIDEODRIVER");
    if (drv && (!std::strcmp(drv, "offscreen") || !std::strcmp(drv, "dummy")))
        return yesNo ? IDNO : IDOK;
    UINT icon = type & 0xF0;
    // The toolkit's box first: its font shows the Japanese on any desktop.
    const EMessageBoxKind kind = icon == MB_ICONHAND          ? MESSAGE_BOX_ERROR
                                 : icon == MB_ICONEXCLAMATION ? MESSAGE_BOX_WARNING
                                                              : MESSAGE_BOX_INFO;
    bool yes = false;
    if (ShowToolkitMessageBox(t.c_str(), c.c_str(), kind, yesNo, &yes)) {
        // The pair leaves the display count unchanged. What matters is that the second call
        // applies the visibility again from the old count and cursor.
        ShowCursor(TRUE); // puts back the game's own cursor visibility
        ShowCursor(FALSE);
        return yesNo ? (yes ? IDYES : IDNO) : IDOK;
    }
    // With no way to show a box, a question is answered with No and a notice with OK, the same
    // answers as in a headless run.
    if (!EnsureSdlVideo()) return yesNo ? IDNO : IDOK;
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (icon == MB_ICONHAND)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == MB_ICONEXCLAMATION)
        flags = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (yesNo) {
        // The Windows result codes serve as button ids, so the id SDL reports can be returned
        // directly. Return chooses Yes and Escape chooses No.
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, Utf8(u8"はい")};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, Utf8(u8"いいえ")};
        count = 2;
    } else {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                          SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                      IDOK, "OK"};
        count = 1;
    }
    SDL_MessageBoxData data{flags, nullptr, c.c_str(), t.c_str(), count, buttons, nullptr};
    // SDL_ShowCursor is called directly so the game's own display count stays untouched; the
    // ShowCursor pair after the box relies on that.
    int pressed = 0;
    // The system cursor is visible while the box is up.
    SDL_ShowCursor(SDL_ENABLE);
    int rc = SDL_ShowMessageBox(&data, &pressed);
    ShowCursor(TRUE); // puts back the game's own cursor visibility
    ShowCursor(FALSE);
    if (rc != 0) return yesNo ? IDNO : IDOK;
    return pressed;
}

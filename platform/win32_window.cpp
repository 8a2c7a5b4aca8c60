// Windows, classes, the message queue and SDL event translation, cursor and key state.
#include "platform/dinput.h"
#include "platform/text_codec.h"
#include "platform/virtual_clock.h"
#include "platform/win32_internal.h"
#include <SDL2/SDL.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace {
// Fixed table sizes. A full class or window table makes creation fail with an error, while a full
// hook table leaves the new hook out.
constexpr int kMaxClasses = 16;
constexpr int kMaxWindows = 16;
constexpr int kMaxHooks = 8;

// A registered class. CreateWindowExA copies proc and name into the window, so a window keeps
// working after its class is unregistered.
struct WindowClass {
    bool used = false;
    char name[64] = {};
    WNDPROC proc = nullptr;
    UINT style = 0;
};

WindowClass g_classes[kMaxClasses];
// A null entry is a free slot. The first non-null entry is the main window for everything that
// needs one, such as the cursor functions and close requests.
HWND g_windows[kMaxWindows];

// Guards the queue and the quit fields. It is not recursive, so Post and PostQuitMessage must be
// called without it.
std::mutex g_queueLock;
std::deque<MSG> g_queue;
// A quit is a flag, not a queue entry, so it can be held back until no queued message matches.
bool g_quitPosted = false;
int g_quitCode = 0;

// Set by signal handlers and consumed by ServiceRequests. A handler may do little more than store
// to an atomic.
std::atomic<bool> g_closeRequested{false};
std::atomic<bool> g_raiseRequested{false};
std::atomic<uint8_t> g_keyDown[256];
std::atomic<uint8_t> g_keyPressed[256]; // pressed since the last GetAsyncKeyState

void (*g_eventHooks[kMaxHooks])(const SDL_Event&) = {};
void (*g_prePumpHook)() = nullptr;

// The Windows display count: the cursor can show only while this is 0 or more and g_cursor is not
// null.
int g_showCount = 0;
HCURSOR g_cursor = nullptr;
POINT g_virtualCursor = {0, 0}; // used without a window
// The part of the window, in window coordinates, where the back buffer is drawn. With the back
// buffer size it converts between window and game coordinates.
RECT g_presentShown = {0, 0, 0, 0};
// The pointer in window coordinates as the events the pump took left it (and as warps set it):
// SDL's own mouse state does not follow events pushed into its queue.
bool g_pointerKnown = false;
POINT g_pointer = {0, 0};
int g_backBufferW = 0, g_backBufferH = 0;
bool g_imeEnabled = true;

// Another process's window found through its instance lock: it can only be raised.
HWND__ g_remoteWindow;
int g_remotePid = 0;

bool g_videoUp = false;
// True between SDL's focus gained and focus lost events.
bool g_activeApp = false;

bool IsOurWindow(HWND h) {
    if (!h) return false;
    for (HWND w : g_windows)
        if (w == h) return true;
    return false;
}

HWND FirstWindow() {
    for (HWND w : g_windows)
        if (w) return w;
    return nullptr;
}

HWND WindowFromSdlId(Uint32 id) {
    // Falls back to the first window when the id is unknown, so events without a window of ours
    // still reach the game.
    for (HWND w : g_windows)
        if (w && w->sdl && SDL_GetWindowID(w->sdl) == id) return w;
    return FirstWindow();
}

WindowClass* FindClass(const char* name) {
    if (!name) return nullptr;
    for (WindowClass& c : g_classes)
        if (c.used && !strcasecmp(c.name, name)) return &c;
    return nullptr;
}

// Frame sizes of our styles, as a classic Windows desktop draws them.
void FrameMetrics(DWORD style, int& left, int& top, int& right, int& bottom) {
    int frame = 0, caption = 0;
    // WS_CAPTION consists of the WS_BORDER and WS_DLGFRAME bits together, so both must be set, and
    // this test has to come before the single ones. A caption alone gives 3 at the sides and 22 on
    // top; adding WS_THICKFRAME gives 4 and 23.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        frame = 3;
        caption = 19;
    } else if (style & WS_BORDER) {
        frame = 1;
    } else if (style & WS_DLGFRAME) {
        frame = 3;
    }
    if (style & WS_THICKFRAME) frame += 1;
    left = right = bottom = frame;
    top = frame + caption;
}

void Post(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = w;
    m.lParam = l;
    m.time = timeGetTime();
    std::lock_guard<std::mutex> lk(g_queueLock);
    // Motion messages are merged: only the latest position matters.
    if (message == WM_MOUSEMOVE || message == WM_SETCURSOR) {
        size_t n = g_queue.size();
        // Looks at the last two entries only, because each motion posts WM_SETCURSOR and then
        // WM_MOUSEMOVE. If the queue ends with that pair, the next motion overwrites both in
        // place. If a button message came after them, the new pair is appended, so the click keeps
        // its place between the two positions.
        for (size_t i = n; i > 0 && i + 2 > n; --i)
            if (g_queue[i - 1].message == message && g_queue[i - 1].hwnd == hwnd) {
                g_queue[i - 1] = m;
                return;
            }
    }
    g_queue.push_back(m);
}

void SetKey(int vk, bool down) {
    if (vk <= 0 || vk > 255) return;
    g_keyDown[vk] = down;
    // Remembered separately from the current state, so a press and release between two polls is
    // not lost.
    if (down) g_keyPressed[vk] = 1;
    // The generic modifier codes follow their left and right keys.
    auto pair = [](int a, int b) { return g_keyDown[a] || g_keyDown[b]; };
    // Recomputed from both sides each time: with both Shift keys held, releasing the left one
    // leaves VK_SHIFT down.
    g_keyDown[VK_SHIFT] = pair(VK_LSHIFT, VK_RSHIFT);
    g_keyDown[VK_CONTROL] = pair(VK_LCONTROL, VK_RCONTROL);
    g_keyDown[VK_MENU] = pair(VK_LMENU, VK_RMENU);
}

void ClearKeys() {
    for (auto& k : g_keyDown)
        k = 0;
}

void ApplyCursorVisibility() {
    // Nothing is applied before video is up; EnsureSdlVideo calls this again once it is.
    if (g_videoUp) SDL_ShowCursor((g_showCount >= 0 && g_cursor) ? SDL_ENABLE : SDL_DISABLE);
}

int GenericVk(int vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

LPARAM MouseLParam(int x, int y) {
    // x goes to the low word and y to the high word, each as a signed 16-bit value, so positions
    // left of or above the origin keep their sign.
    return MAKELONG((SHORT)x, (SHORT)y);
}

WPARAM MouseKeys() {
    WPARAM k = 0;
    if (g_keyDown[VK_LBUTTON]) k |= MK_LBUTTON;
    if (g_keyDown[VK_RBUTTON]) k |= MK_RBUTTON;
    if (g_keyDown[VK_MBUTTON]) k |= MK_MBUTTON;
    if (g_keyDown[VK_SHIFT]) k |= MK_SHIFT;
    if (g_keyDown[VK_CONTROL]) k |= MK_CONTROL;
    return k;
}

void TranslateSdlEvent(const SDL_Event& e) {
    // Hooks see every event first, including those that produce no message below.
    for (auto hook : g_eventHooks)
        if (hook) hook(e);
    switch (e.type) {
    case SDL_QUIT: {
        HWND w = FirstWindow();
        // The window gets WM_CLOSE so that its procedure can decide. Only without a window does
        // the loop end directly.
        if (w)
            Post(w, WM_CLOSE, 0, 0);
        else
            PostQuitMessage(0);
        break;
    }
    case SDL_WINDOWEVENT: {
        HWND w = WindowFromSdlId(e.window.windowID);
        if (!w) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            Post(w, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_MOVED:
            // Each unwanted move uses up one try and asks for the wanted place again. The retries
            // end when the window arrives there, the time runs out or the tries are used up, so a
            // desktop that insists on its own place cannot cause an endless exchange.
            if (w->placeTries > 0 && w->sdl) {
                // Put back from full screen and moved by the frame the desktop added since.
                if (SDL_TICKS_PASSED(SDL_GetTicks(), w->placeUntil) ||
                    (e.window.data1 == w->placeX && e.window.data2 == w->placeY)) {
                    w->placeTries = 0;
                } else {
                    --w->placeTries;
                    SDL_SetWindowPosition(w->sdl, w->placeX, w->placeY);
                }
            }
            Post(w, WM_MOVE, 0, MouseLParam(e.window.data1, e.window.data2));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Post(w, WM_SIZE, SIZE_RESTORED, MAKELONG(e.window.data1, e.window.data2));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            Post(w, WM_SIZE, SIZE_MINIMIZED, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            Post(w, WM_PAINT, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            g_activeApp = true;
            SDL_DisableScreenSaver(); // the screen does not blank while playing
            Post(w, WM_ACTIVATEAPP, 1, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            g_activeApp = false;
            ClearKeys(); // key releases are not seen while another program has the focus
            SDL_EnableScreenSaver();
            Post(w, WM_ACTIVATEAPP, 0, 0);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        HWND w = WindowFromSdlId(e.key.windowID);
        int vk = VirtualKeyFromScancode(e.key.keysym.scancode);
        if (!vk) break;
        bool down = e.type == SDL_KEYDOWN;
        // The key state is updated before the window check, so polling works even when there is
        // nobody to receive a message.
        SetKey(vk, down);
        if (!w) break;
        // The vk tests are needed because the release of Alt itself can arrive with the modifier
        // already cleared, and it must still be a system key message.
        bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_LMENU || vk == VK_RMENU;
        bool sys = alt || vk == VK_F10;
        UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        // The low word is the repeat count. Bit 29 says Alt is held, bit 30 that the key was down
        // before, and bit 31 that it is being released. A release therefore sets both 30 and 31.
        LPARAM lp = 1;
        if (alt && down) lp |= 1 << 29;
        if (e.key.repeat) lp |= 1 << 30;
        if (!down) lp |= (LPARAM)((DWORD)3u << 30);
        // The message carries the generic code, VK_SHIFT for either Shift key; which side it was
        // can only be read from the key state.
        Post(w, msg, (WPARAM)GenericVk(vk), lp);
        break;
    }
    case SDL_MOUSEMOTION: {
        g_pointer = POINT{e.motion.x, e.motion.y};
        g_pointerKnown = true;
        HWND w = WindowFromSdlId(e.motion.windowID);
        if (!w) break;
        // As on Windows, the cursor message precedes the move: the low word of its parameter is
        // the hit test, the high word the mouse message behind it.
        Post(w, WM_SETCURSOR, (WPARAM)w, MAKELONG(HTCLIENT, WM_MOUSEMOVE));
        Post(w, WM_MOUSEMOVE, MouseKeys(), MouseLParam(e.motion.x, e.motion.y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        HWND w = WindowFromSdlId(e.button.windowID);
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        UINT msg = 0;
        int vk = 0;
        switch (e.button.button) {
        case SDL_BUTTON_LEFT:
            msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            vk = VK_LBUTTON;
            break;
        case SDL_BUTTON_RIGHT:
            msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            vk = VK_RBUTTON;
            break;
        case SDL_BUTTON_MIDDLE:
            msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            vk = VK_MBUTTON;
            break;
        default:
            break;
        }
        if (!vk) break;
        // Comes before Post so that MouseKeys already counts the button on a press and no longer
        // counts it on a release.
        SetKey(vk, down);
        if (w) Post(w, msg, MouseKeys(), MouseLParam(e.button.x, e.button.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        HWND w = WindowFromSdlId(e.wheel.windowID);
        int dy = e.wheel.y;
        // A flipped direction means SDL reports the scroll with the opposite sign; this undoes it.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
        if (!w || dy == 0) break;
        POINT pt;
        // Unlike the other mouse messages, the wheel message carries screen coordinates, so the
        // position comes from GetCursorPos.
        GetCursorPos(&pt);
        // One step is WHEEL_DELTA, 120, in the high word as a signed value: two steps back give
        // -240. The held keys are in the low word.
        Post(w, WM_MOUSEWHEEL, MAKELONG(MouseKeys(), (SHORT)(dy * WHEEL_DELTA)),
             MouseLParam(pt.x, pt.y));
        break;
    }
    default:
        break;
    }
}

void PumpSdl() {
    if (!g_videoUp) return;
    // Runs before the events are fetched, so events it pushes into SDL's queue are handled in the
    // same pump.
    if (g_prePumpHook) g_prePumpHook();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        DInputFeedSdlEvent(e);
        TranslateSdlEvent(e);
    }
}

bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    // A null hwnd accepts every message. The value -1 accepts only those posted without a window.
    if (hwnd && hwnd != (HWND)(intptr_t)-1 && m.hwnd != hwnd) return false;
    if (hwnd == (HWND)(intptr_t)-1 && m.hwnd) return false;
    // lo and hi both 0 mean no filter; otherwise the range includes both ends.
    if ((lo || hi) && (m.message < lo || m.message > hi)) return false;
    return true;
}

bool TakeQueued(LPMSG out, HWND hwnd, UINT lo, UINT hi, bool remove) {
    std::lock_guard<std::mutex> lk(g_queueLock);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (!Matches(*it, hwnd, lo, hi)) continue;
        *out = *it;
        // erase invalidates the iterator, so the function has to return right after it.
        if (remove) g_queue.erase(it);
        return true;
    }
    return false;
}

bool TakeQuit(LPMSG out, UINT lo, UINT hi, bool remove) {
    std::lock_guard<std::mutex> lk(g_queueLock);
    if (!g_quitPosted) return false;
    if ((lo || hi) && (WM_QUIT < lo || WM_QUIT > hi)) return false;
    std::memset(out, 0, sizeof *out);
    out->message = WM_QUIT;
    out->wParam = (WPARAM)g_quitCode;
    out->time = timeGetTime();
    // A peek without removal keeps the flag, so the quit is reported again. Once removed it is
    // gone until the next PostQuitMessage.
    if (remove) g_quitPosted = false;
    return true;
}

// To the front, out of the task bar first when it was minimised (raising alone leaves it there).
void RaiseAndRestore(SDL_Window* window) {
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
}

void ServiceRequests() {
    // exchange reads and clears in one step, so a signal arriving meanwhile sets the flag anew and
    // is served next time. Several signals before this point count as one.
    if (g_closeRequested.exchange(false)) {
        HWND w = FirstWindow();
        if (w)
            Post(w, WM_CLOSE, 0, 0);
        else
            PostQuitMessage(0);
    }
    if (g_raiseRequested.exchange(false)) {
        HWND w = FirstWindow();
        if (w && w->sdl) RaiseAndRestore(w->sdl);
    }
}

// A full-screen window is the screen: its client area starts at (0, 0), as in a display mode of
// its own, whichever display it covers.
void ClientOrigin(HWND hwnd, int& x, int& y) {
    x = y = 0;
    // A missing window, or one without an SDL window, keeps the (0, 0) set above.
    if (hwnd && hwnd->sdl && !(SDL_GetWindowFlags(hwnd->sdl) & SDL_WINDOW_FULLSCREEN))
        SDL_GetWindowPosition(hwnd->sdl, &x, &y);
}
} // namespace

namespace win32 {
void RequestRaiseFromSignal() {
    g_raiseRequested = true;
}
} // namespace win32

bool EnsureSdlVideo() {
    if (g_videoUp) return true;
    // The game's own SIGINT/SIGTERM handlers turn signals into WM_CLOSE.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "kt4: SDL video: %s\n", SDL_GetError());
        return false;
    }
    // Must be set before the next call, because ApplyCursorVisibility does nothing while it is
    // false.
    g_videoUp = true;
    ApplyCursorVisibility();
    // SDL starts with text input on; keep the state the game asked for.
    if (g_imeEnabled)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
    return true;
}

void ResetWindowSystem() {
    for (HWND& w : g_windows) {
        if (!w) continue;
        if (w->sdl) SDL_DestroyWindow(w->sdl);
        // Windows go without WM_DESTROY here, and handles the program still keeps become invalid.
        // The event hooks and SDL's video stay in place.
        delete w;
        w = nullptr;
    }
    for (WindowClass& c : g_classes)
        c = WindowClass{};
    {
        std::lock_guard<std::mutex> lk(g_queueLock);
        g_queue.clear();
        g_quitPosted = false;
        g_quitCode = 0;
    }
    g_closeRequested = false;
    g_raiseRequested = false;
    for (auto& k : g_keyDown)
        k = 0;
    for (auto& k : g_keyPressed)
        k = 0;
    g_showCount = 0;
    g_cursor = nullptr;
    g_virtualCursor = {0, 0};
    g_presentShown = {0, 0, 0, 0};
    g_backBufferW = g_backBufferH = 0;
    g_pointerKnown = false;
    g_pointer = {0, 0};
    g_imeEnabled = true;
    g_remotePid = 0;
}

void AddSdlEventHook(void (*hook)(const SDL_Event&)) {
    // The first pass keeps a hook from being added twice, which would run it twice for each event.
    // The second takes the first free slot; with all eight taken nothing is added.
    for (auto& h : g_eventHooks)
        if (h == hook) return;
    for (auto& h : g_eventHooks)
        if (!h) {
            h = hook;
            return;
        }
}

void SetSdlPrePumpHook(void (*hook)()) {
    g_prePumpHook = hook;
}

void RemoveSdlEventHook(void (*hook)(const SDL_Event&)) {
    // Only empties the slot instead of moving the others up, so a hook may remove itself while
    // TranslateSdlEvent walks the table.
    for (auto& h : g_eventHooks)
        if (h == hook) h = nullptr;
}

void RequestCloseFromSignal() {
    g_closeRequested = true;
}

void SetPresentMapping(const RECT& shown, int bbW, int bbH) {
    g_presentShown = shown;
    g_backBufferW = bbW;
    g_backBufferH = bbH;
}

// ---- classes and windows

ATOM RegisterClassA(const WNDCLASSA* wc) {
    // The name must fit with its terminator, so 63 characters is the longest allowed. The strcpy
    // below depends on this check.
    if (!wc || !wc->lpszClassName || std::strlen(wc->lpszClassName) >= sizeof g_classes[0].name) {
        win32::SetError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindClass(wc->lpszClassName)) {
        win32::SetError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    for (int i = 0; i < kMaxClasses; ++i) {
        WindowClass& c = g_classes[i];
        if (c.used) continue;
        c.used = true;
        std::strcpy(c.name, wc->lpszClassName);
        c.proc = wc->lpfnWndProc;
        c.style = wc->style;
        // The base keeps the result above 0, which is the failure value, and each slot gives a
        // different atom.
        return (ATOM)(0xC000 + i);
    }
    win32::SetError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    WindowClass* c = FindClass(className);
    if (!c) return FALSE;
    *c = WindowClass{};
    return TRUE;
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    return name ? (HICON)(uintptr_t)0x1000 : nullptr;
}
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    // A made-up handle that is only tested against null: passing it to SetCursor allows the cursor
    // to show, passing null hides it.
    return name ? (HCURSOR)(uintptr_t)0x2000 : nullptr;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    WindowClass* wc = FindClass(className);
    if (!wc) {
        win32::SetError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    int slot = -1;
    for (int i = 0; i < kMaxWindows; ++i)
        if (!g_windows[i]) {
            slot = i;
            break;
        }
    // The slot is looked for first, so a full table fails before any SDL window exists that would
    // need destroying.
    if (slot < 0 || !EnsureSdlVideo()) {
        win32::SetError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    int l, t, r, b;
    FrameMetrics(style, l, t, r, b);
    // Windows sizes include the frame while SDL sizes are the client area. With a plain caption,
    // 646 by 505 becomes 640 by 480. CW_USEDEFAULT gives that client size directly.
    int cw = width == CW_USEDEFAULT ? 640 : width - l - r;
    int ch = height == CW_USEDEFAULT ? 480 : height - t - b;
    if (cw < 1) cw = 1;
    if (ch < 1) ch = 1;
    int sx = x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : x + l;
    // Tests x on purpose: on Windows, CW_USEDEFAULT in x makes the system choose both coordinates
    // and y is ignored.
    int sy = x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : y + t;
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= (style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    std::string utf8 = Cp932ToUtf8(title ? title : "");
    SDL_Window* sdl = SDL_CreateWindow(utf8.c_str(), sx, sy, cw, ch, flags | SDL_WINDOW_OPENGL);
    if (!sdl) {
        std::fprintf(stderr, "kt4: OpenGL window: %s; trying without OpenGL\n", SDL_GetError());
        // The second attempt leaves out the OpenGL flag, so a system without it still gets a
        // window.
        sdl = SDL_CreateWindow(utf8.c_str(), sx, sy, cw, ch, flags);
    }
    if (!sdl) {
        std::fprintf(stderr, "kt4: window: %s\n", SDL_GetError());
        win32::SetError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HWND w = new HWND__;
    w->sdl = sdl;
    w->proc = wc->proc;
    w->style = (LONG)style;
    w->exStyle = (LONG)exStyle;
    w->framed = !(flags & SDL_WINDOW_BORDERLESS);
    std::snprintf(w->className, sizeof w->className, "%s", wc->name);
    std::snprintf(w->title, sizeof w->title, "%s", title ? title : "");
    g_windows[slot] = w;
    // Until a back buffer size is known, the whole client area maps one to one, which gives the
    // cursor functions a usable conversion.
    if (g_backBufferW == 0) SetPresentMapping(RECT{0, 0, cw, ch}, cw, ch);
    return w;
}

BOOL DestroyWindow(HWND hwnd) {
    if (!IsOurWindow(hwnd)) return FALSE;
    // Sent while the handle is still in the table, because SendMessageA ignores windows it does
    // not find there.
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    for (HWND& w : g_windows)
        if (w == hwnd) w = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_queueLock);
        // Drops what is still queued for this window; such a message would otherwise carry a
        // pointer to the object deleted below.
        for (auto it = g_queue.begin(); it != g_queue.end();)
            it = it->hwnd == hwnd ? g_queue.erase(it) : it + 1;
    }
    if (hwnd->sdl) SDL_DestroyWindow(hwnd->sdl);
    delete hwnd;
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    // The remote window is not in g_windows, so the functions that check IsOurWindow refuse it. It
    // passes here so that callers can go on to raise it.
    return IsOurWindow(hwnd) || (hwnd && hwnd == &g_remoteWindow);
}

LONG GetWindowLongA(HWND hwnd, int index) {
    if (!IsOurWindow(hwnd)) return 0;
    if (index == GWL_STYLE) return hwnd->style;
    if (index == GWL_EXSTYLE) return hwnd->exStyle;
    return 0;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    if (!IsOurWindow(hwnd)) return 0;
    LONG old = 0;
    if (index == GWL_STYLE) {
        old = hwnd->style;
        hwnd->style = value;
        DWORD s = (DWORD)value;
        if (hwnd->sdl) {
            // Full screen is the device's business: the frame the style asks for is put on when
            // the window leaves it.
            const bool framed = (s & WS_CAPTION) == WS_CAPTION;
            const bool wasFramed = ((DWORD)old & WS_CAPTION) == WS_CAPTION;
            if (!(SDL_GetWindowFlags(hwnd->sdl) & SDL_WINDOW_FULLSCREEN)) {
                // A framed window losing its frame is about to go full screen: its place is
                // where it comes back to.
                if (wasFramed && !framed) {
                    SDL_GetWindowPosition(hwnd->sdl, &hwnd->windowedX, &hwnd->windowedY);
                    SDL_GetWindowSize(hwnd->sdl, &hwnd->windowedW, &hwnd->windowedH);
                }
                SDL_SetWindowBordered(hwnd->sdl, framed ? SDL_TRUE : SDL_FALSE);
                hwnd->framed = framed;
            }
            // Show and hide are called only when WS_VISIBLE changes, so a style update that leaves
            // the bit alone does not touch the window.
            if ((s & WS_VISIBLE) && !((DWORD)old & WS_VISIBLE)) SDL_ShowWindow(hwnd->sdl);
            if (!(s & WS_VISIBLE) && ((DWORD)old & WS_VISIBLE)) SDL_HideWindow(hwnd->sdl);
        }
    } else if (index == GWL_EXSTYLE) {
        old = hwnd->exStyle;
        hwnd->exStyle = value;
    }
    return old;
}

HMENU GetMenu(HWND) {
    return nullptr;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD) {
    if (!rect) return FALSE;
    int l, t, r, b;
    FrameMetrics(style, l, t, r, b);
    if (menu) t += 19;
    // Grows a client rectangle to the outer one. With a plain caption, (0, 0, 640, 480) becomes
    // (-3, -22, 643, 483), and CreateWindowExA takes the same amounts off again.
    rect->left -= l;
    rect->top -= t;
    rect->right += r;
    rect->bottom += b;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    if (!IsOurWindow(hwnd)) return FALSE;
    int l, t, r, b;
    FrameMetrics((DWORD)hwnd->style, l, t, r, b);
    bool fullScreen = hwnd->sdl && (SDL_GetWindowFlags(hwnd->sdl) & SDL_WINDOW_FULLSCREEN);
    if (!(flags & SWP_NOSIZE) && hwnd->sdl && !fullScreen) {
        // The size given includes the frame. A result below 1 is raised to 1, since SDL rejects
        // empty windows.
        int cw = cx - l - r, ch = cy - t - b;
        SDL_SetWindowSize(hwnd->sdl, cw < 1 ? 1 : cw, ch < 1 ? 1 : ch);
    }
    // x and y name the outer corner, SDL places the client area, so the frame's left and top are
    // added. In full screen neither place nor size is changed.
    if (!(flags & SWP_NOMOVE) && hwnd->sdl && !fullScreen)
        SDL_SetWindowPosition(hwnd->sdl, x + l, y + t);
    if ((flags & SWP_SHOWWINDOW) && hwnd->sdl) {
        SDL_ShowWindow(hwnd->sdl);
        hwnd->style |= (LONG)WS_VISIBLE;
    }
    if ((flags & SWP_HIDEWINDOW) && hwnd->sdl) {
        SDL_HideWindow(hwnd->sdl);
        hwnd->style &= ~(LONG)WS_VISIBLE;
    }
    // As on Windows, the window hears of its new place and size at once.
    if (!(flags & SWP_NOMOVE)) {
        // Reports where the window is now, not the values asked for; the two can differ, for
        // example in full screen.
        int ox, oy;
        ClientOrigin(hwnd, ox, oy);
        SendMessageA(hwnd, WM_MOVE, 0, MouseLParam(ox, oy));
    }
    if (!(flags & SWP_NOSIZE)) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELONG(rc.right, rc.bottom));
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL) {
    return SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER);
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    if (!IsOurWindow(hwnd)) return FALSE;
    // Taken before anything changes, since the result is the earlier visibility and not success.
    // Minimising leaves WS_VISIBLE set, as a minimised window still counts as visible.
    BOOL wasVisible = (hwnd->style & (LONG)WS_VISIBLE) != 0;
    if (!hwnd->sdl) return wasVisible;
    switch (cmd) {
    case SW_HIDE:
        SDL_HideWindow(hwnd->sdl);
        hwnd->style &= ~(LONG)WS_VISIBLE;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        SDL_MinimizeWindow(hwnd->sdl);
        break;
    case SW_SHOWMAXIMIZED:
        SDL_MaximizeWindow(hwnd->sdl);
        break;
    case SW_RESTORE:
        SDL_RestoreWindow(hwnd->sdl);
        [[fallthrough]];
    default:
        SDL_ShowWindow(hwnd->sdl);
        hwnd->style |= (LONG)WS_VISIBLE;
        break;
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) {
    return IsOurWindow(hwnd);
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect || !IsOurWindow(hwnd)) return FALSE;
    int w = 0, h = 0;
    if (hwnd->sdl) SDL_GetWindowSize(hwnd->sdl, &w, &h);
    *rect = RECT{0, 0, w, h};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect || !IsOurWindow(hwnd)) return FALSE;
    int x, y, w = 0, h = 0;
    ClientOrigin(hwnd, x, y);
    if (hwnd->sdl) SDL_GetWindowSize(hwnd->sdl, &w, &h);
    int l, t, r, b;
    FrameMetrics((DWORD)hwnd->style, l, t, r, b);
    // Full screen has no frame around it, whatever the style bits say.
    if (hwnd->sdl && (SDL_GetWindowFlags(hwnd->sdl) & SDL_WINDOW_FULLSCREEN)) l = t = r = b = 0;
    *rect = RECT{x - l, y - t, x + w + r, y + h + b};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    if (!pt || !IsOurWindow(hwnd)) return FALSE;
    int x, y;
    ClientOrigin(hwnd, x, y);
    pt->x += x;
    pt->y += y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    if (!pt || !IsOurWindow(hwnd)) return FALSE;
    int x, y;
    ClientOrigin(hwnd, x, y);
    pt->x -= x;
    pt->y -= y;
    return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsOurWindow(hwnd)) return FALSE;
    std::snprintf(hwnd->title, sizeof hwnd->title, "%s", text ? text : "");
    // Converts the stored title, which may have been cut to fit, so the title bar shows the text
    // that FindWindowA compares.
    if (hwnd->sdl) SDL_SetWindowTitle(hwnd->sdl, Cp932ToUtf8(hwnd->title).c_str());
    return TRUE;
}

BOOL SystemParametersInfoA(UINT action, UINT, LPVOID value, UINT) {
    if (action == SPI_GETWORKAREA) {
        if (!value) return FALSE;
        RECT* rc = static_cast<RECT*>(value);
        // This default is what the caller gets when video cannot be started.
        SDL_Rect r{0, 0, 640, 480};
        HWND w = FirstWindow();
        int display = (w && w->sdl) ? SDL_GetWindowDisplayIndex(w->sdl) : 0;
        // The usable area leaves out task bars and panels of the display the window is on. If SDL
        // cannot tell, the full first display is used.
        if (EnsureSdlVideo() && SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &r) != 0)
            SDL_GetDisplayBounds(0, &r);
        *rc = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
        return TRUE;
    }
    if (action == SPI_GETSCREENSAVEACTIVE) {
        if (value) *static_cast<BOOL*>(value) = g_videoUp ? SDL_IsScreenSaverEnabled() : TRUE;
        return TRUE;
    }
    if (action == SPI_SETSCREENSAVEACTIVE) return TRUE;
    return FALSE;
}

int GetSystemMetrics(int index) {
    SDL_Rect r{0, 0, 640, 480};
    if (EnsureSdlVideo()) SDL_GetDisplayBounds(0, &r);
    if (index == SM_CXSCREEN) return r.w;
    if (index == SM_CYSCREEN) return r.h;
    return 0;
}

HWND FindWindowA(LPCSTR className, LPCSTR title) {
    for (HWND w : g_windows) {
        if (!w) continue;
        // A null class name or title matches everything. Class names ignore case, titles must be
        // identical.
        if (className && strcasecmp(w->className, className)) continue;
        if (title && std::strcmp(w->title, title)) continue;
        return w;
    }
    // A first copy of the game in another process: its instance lock is named like its title.
    if (title) {
        int pid = win32::LockHolderPid(title);
        // A holder whose pid is unknown is reported as -1 and cannot be signalled, so it counts as
        // not found.
        if (pid > 0) {
            g_remotePid = pid;
            std::snprintf(g_remoteWindow.title, sizeof g_remoteWindow.title, "%s", title);
            // There is just one such object, so a later search that succeeds replaces the process
            // it stands for.
            return &g_remoteWindow;
        }
    }
    return nullptr;
}

static BOOL Raise(HWND hwnd) {
    // The process that took the name's lock installed a SIGUSR1 handler, which sets its raise
    // flag; its next PeekMessageA brings the window forward. The test above 0 matters because kill
    // treats 0 and negative values as process groups. Success means only that the signal was sent.
    if (hwnd == &g_remoteWindow) return g_remotePid > 0 && kill(g_remotePid, SIGUSR1) == 0;
    if (!IsOurWindow(hwnd)) return FALSE;
    if (hwnd->sdl) RaiseAndRestore(hwnd->sdl);
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
    return Raise(hwnd);
}
BOOL SetForegroundWindow(HWND hwnd) {
    return Raise(hwnd);
}
HWND SetActiveWindow(HWND hwnd) {
    return IsOurWindow(hwnd) ? hwnd : nullptr;
}
HWND SetFocus(HWND hwnd) {
    // Asks for the focus only while the program already has it, so it is not taken from another
    // program.
    if (IsOurWindow(hwnd) && hwnd->sdl && g_activeApp) SDL_SetWindowInputFocus(hwnd->sdl);
    return IsOurWindow(hwnd) ? hwnd : nullptr;
}
HWND GetForegroundWindow() {
    return g_activeApp ? FirstWindow() : nullptr;
}
HWND GetDesktopWindow() {
    return nullptr;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (ps) {
        std::memset(ps, 0, sizeof *ps);
        GetClientRect(hwnd, &ps->rcPaint);
    }
    // Not a real device context, only a value that is not null, so a caller's failure test passes.
    // The paint rectangle is the whole client area.
    return (HDC)(uintptr_t)0x3000;
}
BOOL EndPaint(HWND, const PAINTSTRUCT*) {
    return TRUE;
}
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    if (!IsOurWindow(hwnd)) return FALSE;
    // The rectangle is ignored, and Post does not merge paint messages, so each call queues one
    // more.
    Post(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}
BOOL ValidateRect(HWND hwnd, const RECT*) {
    return IsOurWindow(hwnd);
}

// ---- messages

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT flags) {
    if (!msg) return FALSE;
    bool remove = (flags & PM_REMOVE) != 0;
    // Order matters: requests from signals first, then queued messages, then the quit. SDL is
    // pumped only when nothing matched, so messages already waiting are delivered before new input
    // is read.
    ServiceRequests();
    if (TakeQueued(msg, hwnd, lo, hi, remove)) return TRUE;
    if (TakeQuit(msg, lo, hi, remove)) return TRUE;
    PumpSdl();
    ServiceRequests();
    // Looks at the queue alone, so a quit posted during the pump comes out of the next call.
    return TakeQueued(msg, hwnd, lo, hi, remove) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
    while (!PeekMessageA(msg, hwnd, lo, hi, PM_REMOVE)) {
        // With a null event SDL waits for input but leaves it in its queue for the next pump. The
        // 10 ms limit lets flags set by signals and messages from other threads be noticed. Under
        // a virtual clock Sleep is needed, as time would otherwise stand still.
        if (g_videoUp && !VirtualClockOn()) // a virtual clock moves only by sleeps
            SDL_WaitEventTimeout(nullptr, 10);
        else
            Sleep(10);
    }
    return msg->message != WM_QUIT;
}

BOOL TranslateMessage(const MSG* msg) {
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
}

LRESULT DispatchMessageA(const MSG* msg) {
    // Messages posted without a window, or for one destroyed meanwhile, are dropped with result 0.
    if (!msg || !IsOurWindow(msg->hwnd) || !msg->hwnd->proc) return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (!IsOurWindow(hwnd) || !hwnd->proc) return 0;
    return hwnd->proc(hwnd, message, w, l);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (hwnd && !IsOurWindow(hwnd)) return FALSE;
    Post(hwnd, message, w, l);
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_CLOSE:
        // Destroying sends WM_DESTROY but posts no quit; the window procedure has to call
        // PostQuitMessage to end the loop.
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the window through the system command, as on Windows.
        if (w == VK_F4 && (l & (1 << 29))) SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command internally, so they are masked off before
        // comparing.
        switch (w & 0xFFF0) {
        case SC_CLOSE:
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            if (IsOurWindow(hwnd) && hwnd->sdl) SDL_MinimizeWindow(hwnd->sdl);
            break;
        case SC_RESTORE:
            if (IsOurWindow(hwnd) && hwnd->sdl) SDL_RestoreWindow(hwnd->sdl);
            break;
        default:
            break;
        }
        return 0;
    case WM_SETCURSOR:
        return FALSE;
    default:
        return 0;
    }
}

void PostQuitMessage(int code) {
    std::lock_guard<std::mutex> lk(g_queueLock);
    g_quitPosted = true;
    g_quitCode = code;
}

// ---- cursor and keys

int ShowCursor(BOOL show) {
    // Calls must balance: after two hides the count is -2, and it takes two shows to make the
    // cursor visible again.
    g_showCount += show ? 1 : -1;
    ApplyCursorVisibility();
    return g_showCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = g_cursor;
    g_cursor = cursor;
    ApplyCursorVisibility();
    return old;
}

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) return FALSE;
    HWND w = FirstWindow();
    if (!w || !w->sdl || !g_videoUp) {
        *pt = g_virtualCursor;
        return TRUE;
    }
    int mx = g_pointer.x, my = g_pointer.y;
    // Before the first motion event or warp there is no recorded position, so SDL's own state
    // fills in.
    if (!g_pointerKnown) SDL_GetMouseState(&mx, &my);
    int sw = g_presentShown.right - g_presentShown.left;
    int sh = g_presentShown.bottom - g_presentShown.top;
    int bx = mx, by = my;
    if (sw > 0 && sh > 0 && g_backBufferW > 0 && g_backBufferH > 0) {
        // Floor division, so that the pixel left of the picture is -1, not 0.
        auto scale = [](int v, int num, int den) {
            // The product is formed in 64 bits. For a 640-wide back buffer shown 1280 wide from
            // 100, pointer 740 gives 640 * 640 / 1280 = 320. Pointer 99 gives p = -640, and -(1919
            // / 1280) = -1.
            int64_t p = (int64_t)v * num;
            return (int)(p >= 0 ? p / den : -((-p + den - 1) / den));
        };
        bx = scale(mx - g_presentShown.left, g_backBufferW, sw);
        by = scale(my - g_presentShown.top, g_backBufferH, sh);
        // Full screen the pointer cannot leave the screen: in the bars beside the picture it
        // stands at the picture's edge.
        if (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN) {
            bx = bx < 0 ? 0 : bx >= g_backBufferW ? g_backBufferW - 1 : bx;
            by = by < 0 ? 0 : by >= g_backBufferH ? g_backBufferH - 1 : by;
        }
    }
    int ox, oy;
    ClientOrigin(w, ox, oy);
    *pt = POINT{ox + bx, oy + by};
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    HWND w = FirstWindow();
    if (!w || !w->sdl || !g_videoUp) {
        g_virtualCursor = POINT{x, y};
        return TRUE;
    }
    int ox, oy;
    ClientOrigin(w, ox, oy);
    int bx = x - ox, by = y - oy;
    int sw = g_presentShown.right - g_presentShown.left;
    int sh = g_presentShown.bottom - g_presentShown.top;
    int mx = bx, my = by;
    if (sw > 0 && sh > 0 && g_backBufferW > 0 && g_backBufferH > 0) {
        // The reverse of the conversion in GetCursorPos: with a 640-wide back buffer shown 1280
        // wide from 100, game position 320 becomes 100 + 640 = 740.
        mx = g_presentShown.left + (int)((int64_t)bx * sw / g_backBufferW);
        my = g_presentShown.top + (int)((int64_t)by * sh / g_backBufferH);
    }
    // The desktop may refuse the warp (Wayland); callers work without it.
    SDL_WarpMouseInWindow(w->sdl, mx, my);
    // Recorded at once, so a GetCursorPos right after this sees the new place without waiting for
    // a motion event.
    g_pointer = POINT{mx, my};
    g_pointerKnown = true;
    return TRUE;
}

SHORT GetAsyncKeyState(int vk) {
    if (vk <= 0 || vk > 255) return 0;
    SHORT r = g_keyDown[vk] ? (SHORT)0x8000 : 0;
    // Reading clears the mark, so each press is reported in bit 0 to one caller only. A key
    // pressed and released since the last call returns 1 without the high bit.
    if (g_keyPressed[vk].exchange(0)) r |= 1;
    return r;
}

SHORT GetKeyState(int vk) {
    if (vk <= 0 || vk > 255) return 0;
    // Reads the same current state as GetAsyncKeyState but leaves the press mark alone, so it does
    // not take a press away from that function.
    return g_keyDown[vk] ? (SHORT)0x8000 : 0;
}

void FeedAsyncKeyState(int vk, bool down) {
    SetKey(vk, down);
}

UINT MapVirtualKeyA(UINT, UINT) {
    return 0;
}

void keybd_event(BYTE vk, BYTE, DWORD flags, DWORD_PTR) {
    // Changes the polled key state only; no keyboard message is queued.
    SetKey(vk, !(flags & KEYEVENTF_KEYUP));
}

// ---- input method editor

BOOL WINNLSEnableIME(HWND, BOOL enable) {
    BOOL old = g_imeEnabled;
    // Kept even when video is not up yet; EnsureSdlVideo then starts or stops text input to match.
    g_imeEnabled = enable != FALSE;
    if (g_videoUp) {
        if (enable)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }
    return old;
}

BOOL WINNLSGetEnableStatus(HWND) {
    return g_imeEnabled;
}

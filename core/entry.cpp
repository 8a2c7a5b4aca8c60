/*
 * Takes the program from process entry to exit, and holds the window procedure and the release and
 * rebuild of device-bound resources. WinMain takes the one-copy lock and calls GameMain, which
 * runs start-up in a fixed order and then repeats title menu and game until one of them ends it.
 * Small adapter functions here are handed to the archive, device and sound modules as hooks before
 * those modules are first used. A failed start-up step goes through StopStartup, which leaves an
 * exit code in s_nStartFailure for WinMain. ShutdownSystem runs after GameMain whether it returned
 * normally, stopped early or threw an int.
 */
#include "core/entry.h"
#include "platform/message_box.h"
#include "battle/battle.h"
#include "core/archive_check.h"
#include "core/chip_pool.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/loading_screen.h"
#include "core/order_trace.h"
#include "core/movie.h"
#include "core/main_loop.h"
#include "core/pending.h"
#include "core/resources.h"
#include "core/sound_env.h"
#include "core/text_table.h"
#include "core/system.h"
#include "core/work_area.h"
#include "field/map_cache.h"
#include "field/pending.h"
#include "menu/pending.h"
#include "menu/title.h"
#include "minigame/fishing.h"
#include "minigame/casino_games.h"
#include "minigame/pending.h"
#include "platform/text_codec.h"
#include "platform/win32.h"
#include "render/default_state.h"
#include "render/device_objects.h"
#include "render/model_effects.h"
#include "render/effect_placement.h"
#include "render/effect_shapes.h"
#include "render/pending.h"
#include "render/texture_cache.h"
#include "script/pending.h"
#include "ui/font.h"
#include "ui/pending.h"
#include "ui/window.h"
#include "ui/shared_windows.h"
#include "ui/window_renderer_d3d.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// ---- command line

void ParseCommandLine(const char* cmdLine, int argc, char** argv) {
    // The defaults are set first, so the three switches depend on this command line alone. strstr
    // looks for plain substrings: "/LOGX" turns the log on as well.
    g_bLogOn = 0;
    g_bFullScreen = 1;
    g_bUseLib = 1;
    if (cmdLine && *cmdLine) {
        if (std::strstr(cmdLine, "/WINDOW_MODE")) g_bFullScreen = 0;
        if (std::strstr(cmdLine, "/LOG")) g_bLogOn = 1;
        if (std::strstr(cmdLine, "/NOLIB")) g_bUseLib = 0;
    }
    // Starts at 1 because argument 0 is the program name. A null vector ends the loop at once, and
    // null entries are skipped.
    for (int i = 1; i < argc && argv; ++i) {
        if (!argv[i] || std::strcmp(argv[i], "/DEBUG")) continue;
        if (i + 1 < argc && argv[i + 1]) {
            // Decimal only: text without a leading number gives 0, and the cast keeps the low 16
            // bits, so 65537 becomes 1.
            g_wDebugFlags = (WORD)std::atoi(argv[i + 1]);
            DebugTrace("/DEBUG %d\n", g_wDebugFlags);
        } else {
            DebugTrace("/DEBUG デバッグフラグ指定が間違っています。\n");
        }
        // The first "/DEBUG" settles it, with or without a value; later ones are not looked at.
        break;
    }
}

// With the arguments {"kt4", "/LOG", "a b"} the result is /LOG "a b". An argc of 0 or 1 gives an
// empty string. The entries from 1 up to argc must be non-null, as strchr reads them without a
// test.
std::string BuildCommandLine(int argc, char** argv) {
    std::string cmd;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) cmd += ' ';
        bool quote = std::strchr(argv[i], ' ') || std::strchr(argv[i], '\t');
        if (quote) cmd += '"';
        cmd += argv[i];
        if (quote) cmd += '"';
    }
    return cmd;
}

// ---- archives, files and the services that read them

namespace {
// These three wrap the global timer's members as plain functions, the form in which
// ConnectCoreServices passes them to the file hooks.
bool TimerPaused() {
    return g_FrameTimer.m_bPaused != 0;
}
void PauseTimer() {
    g_FrameTimer.Pause();
}
void ResumeTimer() {
    g_FrameTimer.Resume(0);
}
// The hook behind ErrorMessageBox, which hands it UTF-8, while MessageBoxA takes code-page bytes;
// hence the conversion. ShowCursor works on a counter, so the TRUE and FALSE calls must stay
// paired or the pointer would remain visible, or hidden, afterwards.
void ShowErrorBox(const char* text, const char* caption) {
    ShowCursor(TRUE);
    MessageBoxA(nullptr, Utf8ToCp932(text).c_str(), Utf8ToCp932(caption).c_str(),
                MB_ICONERROR | MB_SETFOREGROUND | MB_SYSTEMMODAL);
    ShowCursor(FALSE);
}
// Font files are unpacked into the chip work area (free during start-up), then copied out.
bool LoadFontFile(const char* name, std::vector<BYTE>* out) {
    // 0x1000000 is 16 MB (16,777,216 bytes). The same figure limits the load and checks the
    // returned length.
    constexpr DWORD kLimit = 0x1000000;
    DWORD n = LoadDataNameBZ(g_pChipWork, 0x20, name, kLimit);
    // A length of 0 counts as failure. One above the limit is refused before the copy, which would
    // otherwise read beyond the range the load was given.
    if (!n || n > kLimit) return false;
    out->assign(g_pChipWork, g_pChipWork + n);
    return true;
}
// Bridges two argument orders: the sound code passes the limit before the file id, LoadDataRaw
// takes the id first.
uint32_t LoadSoundMember(BYTE* buf, uint32_t limit, uint32_t fileId) {
    return LoadDataRaw(buf, fileId, limit);
}
// Must run after InitStartPaths and AllocWorkAreas, since it passes on the folders and work-area
// pointers as they are now, and before LoadArchiveDirs. Until it has run, ErrorMessageBox uses its
// built-in box instead of ShowErrorBox.
void ConnectCoreServices() {
    SetArchiveWorkAreas(g_pLibHeader, g_pTempBuff, 0x600000);
    SetArchiveFolder(g_szExeDir);
    SetLooseDataFolder(g_szDataDir);
    SetFileHooks({TimerPaused, PauseTimer, ResumeTimer, Sleep});
    SetErrorMessageBoxHook(ShowErrorBox);
    SetFieldServicesGameState(reinterpret_cast<BYTE*>(&g_GameState));
    SetFontFileLoader(LoadFontFile);
    SetSoundMemberLoader(LoadSoundMember);
}
} // namespace

// ---- Direct3D device

namespace {
// The two size arguments are ignored, because CreateGameWindow works from g_nScreenWidth and
// g_nScreenHeight. Null tells the device code that no window could be made.
HWND CreateGameWindowForDevice(bool windowed, int, int) {
    return CreateGameWindow(windowed) ? g_hWnd : nullptr;
}
// Unlike ShowErrorBox this passes the text on unconverted, so the caller must supply it in the
// encoding MessageBoxA expects.
void ShowD3DErrorBox(const char* text, const char* caption) {
    ShowCursor(TRUE);
    MessageBoxA(nullptr, text, caption, MB_ICONHAND | MB_SETFOREGROUND);
    ShowCursor(FALSE);
}
void ConnectDeviceServices() {
    SD3DVideoSettings& v = g_D3DVideoSettings;
    // The values are copied once, so a later change in g_Config does not reach g_D3DVideoSettings
    // until it is copied again.
    v.Adapter = g_Config.Adapter;
    v.Device = g_Config.Device;
    v.ScreenMode = g_Config.ScreenMode;
    v.DeviceID = g_Config.DeviceID;
    v.TextureFilter = g_Config.TextureFilter;
    v.FullAntiAlias = g_Config.FullAntiAlias;
    // These three switches count as on only when the stored value is exactly 1; a 2 gives false.
    v.WaitVSync = g_Config.WaitVSync == 1;
    v.HardwareVertexShader = g_Config.HardwareVertexShader == 1;
    v.WindowMode = g_Config.WindowMode == 1;
    g_D3DDeviceHooks.createGameWindow = CreateGameWindowForDevice;
    g_D3DDeviceHooks.errorBox = ShowD3DErrorBox;
    g_D3DDeviceHooks.initVertexShader = CreateDeviceVertexShaders;
    g_D3DDeviceHooks.initPixelShader = CreateDevicePixelShaders;
    g_D3DDeviceHooks.setDefaultRenderStates = SetDefaultRenderStates;
    // The step time goes in as an address, so DrawFps reads the current value on each call. The
    // null entries leave Now() on the system's monotonic clock and let DrawDebugLines empty its
    // list without drawing.
    SetDebugHooks({nullptr, &g_FrameTimer.m_fStepTime, ClearDebugTextureImage, nullptr});
}
} // namespace

// ---- sound services

namespace {
HWND GameWindow() {
    return g_hWnd;
}
// A table value other than SeList selects the BGM table. The size starts at 0, so the caller gets
// 0 bytes if the lookup sets none; bytes itself may be null.
const BYTE* SoundTableFromTextTables(SoundTable table, uint32_t* bytes) {
    DWORD size = 0;
    const BYTE* p = GetTextTable(table == SoundTable::SeList ? TBL_SELIST : TBL_BGMTBL, &size);
    if (bytes) *bytes = size;
    return p;
}
// The range test must come before the cast: cut to 16 bits, 0x10000 would ask for flag 0 and -1
// for flag 0xFFFF. Numbers outside the range count as not set.
bool TestScenarioFlag(int flag) {
    return flag >= 0 && flag <= 0xFFFF && IsScenarioFlagSet((WORD)flag);
}
// GameMain calls this before DirectSoundEnable, and also when sound is switched off. The settings
// go in as addresses and the window as a function, so the sound code can look at their present
// state and not at a snapshot from start-up.
void ConnectSoundEnv() {
    SetSoundLoadBuffer(g_pBuffWork, 0x1000000);
    SetSoundSettingBytes(&g_Config.BgmOff, &g_Config.SeOff, &g_Config.SoftwareSoundBuffer);
    SetSoundTimerFunctions(timeSetEvent, timeKillEvent);
    SetSoundWindowSource(GameWindow);
    SetSoundFlagTest(TestScenarioFlag);
    SetSoundTableSource(SoundTableFromTextTables);
}
} // namespace

// ---- folders

namespace {
// The game folder in backslash form with its trailing backslash; false when it does not fit.
bool GetGameFolder(char* out, size_t outSize) {
    // An unset variable and an empty one are treated alike: both fall back to the program's own
    // folder. Past this test the path has at least one character, which path[0] and path.back()
    // rely on.
    const char* env = std::getenv("KT4_GAME_DIR");
    if (!env || !*env) return GetExeDir(g_hInstance, out, outSize);
    std::string path = env;
    // A relative folder is completed with the current one: "data" started from /home/x becomes
    // /home/x/data, and after the steps below \home\x\data\.
    if (path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return false;
        path = std::string(cwd) + "/" + path;
    }
    for (char& c : path)
        if (c == '/') c = '\\';
    if (path.back() != '\\') path += '\\';
    // The comparison is >= because the terminating null needs a byte too: a buffer of 260 holds a
    // path of at most 259. The output is emptied, so that callers can tell that no folder was
    // found.
    if (path.size() >= outSize) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

bool InitStartPaths() {
    // Cleared first, because GameMain reads the cause of a failure from which of the two folders
    // is still empty.
    g_szDataDir[0] = 0;
    if (!GetGameFolder(g_szExeDir, sizeof g_szExeDir)) {
        DebugLogPrintf("InitStartPaths: program folder too long\n");
        return false;
    }
    // The parent folder: from the third-last character back to the first backslash.
    char parent[GAME_PATH_SIZE];
    // Worked example: "C:\games\kt4\" has 13 characters, so the search starts at index 10. That
    // skips the trailing backslash at 12, which would otherwise be found first, and stops at the
    // backslash at 8. The parent is "C:\games\" and the data folder "C:\games\data\".
    std::strcpy(parent, g_szExeDir);
    int len = (int)std::strlen(parent);
    int cut = -1;
    for (int i = len - 3; i >= 0; --i)
        if (parent[i] == '\\') {
            cut = i;
            break;
        }
    // With no backslash found the whole folder serves as its own parent: for "C:\" the search
    // looks only at index 0, and the data folder becomes "C:\data\".
    if (cut >= 0) parent[cut + 1] = 0;
    if (!MakePath(g_szDataDir, "data\\", parent, sizeof g_szDataDir)) {
        DebugLogPrintf("InitStartPaths: data folder too long\n");
        return false;
    }
    // CheckStartDrive answers true when the start is refused, hence the negation. By now both
    // folders are filled, which is how GameMain knows that a box has been shown already.
    return !CheckStartDrive(g_szExeDir);
}

// True means that the program must not run from here and that the player has been told. Only the
// first character of the folder matters: "C:\games\" is tested as "C:\".
bool CheckStartDrive(const char* folder) {
    char root[8];
    std::snprintf(root, sizeof root, "%c:\\", folder && *folder ? folder[0] : '\\');
    if (GetDriveType(root) != DRIVE_CDROM) return false;
    char caption[128];
    std::snprintf(caption, sizeof caption, "%s 起動エラー", GAME_TITLE);
    ShowCursor(TRUE);
    MessageBox(nullptr, "このプログラムはＣＤ－ＲＯＭ上から実行できません。", caption,
               MB_ICONERROR | MB_SETFOREGROUND);
    ShowCursor(FALSE);
    return true;
}

// ---- window

bool RegisterGameWindowClass() {
    // Fields not set here stay zero. Without a background brush Windows does not erase the window
    // before painting, and without a class cursor the pointer's shape is left to WndProc.
    WNDCLASSA wc{};
    wc.style = CS_OWNDC | CS_BYTEALIGNCLIENT;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = g_hInstance;
    wc.hIcon = LoadIcon(g_hInstance, MAKEINTRESOURCE(GAME_ICON_ID));
    wc.lpszClassName = GAME_WINDOW_CLASS;
    return RegisterClass(&wc) != 0;
}

// Can be called again: an existing window is kept and only its style is set anew, so the class is
// registered only while there is no window. False means that the class or the window could not be
// created.
bool CreateGameWindow(bool windowed) {
    if (!g_hWnd) {
        if (!RegisterGameWindowClass()) return false;
        // Created as a bare popup in both modes; SetWindowModeStyle adds the frame afterwards.
        // WndProc already receives messages during this call, while g_hWnd is still null, so its
        // move and size handling works with the hwnd argument.
        g_hWnd = CreateWindowEx(WS_EX_APPWINDOW, GAME_WINDOW_CLASS, GAME_TITLE,
                                WS_POPUP | WS_VISIBLE, 0, 0, g_nScreenWidth, g_nScreenHeight,
                                nullptr, nullptr, g_hInstance, nullptr);
        if (!g_hWnd) return false;
    }
    SetWindowModeStyle(windowed);
    SetActiveWindow(g_hWnd);
    SetFocus(g_hWnd);
    return true;
}

// Leaving window mode changes only the style bits; position and size are not touched here.
// Entering it also sizes the window for its frame and pulls it into the work area.
bool SetWindowModeStyle(bool windowed) {
    if (!windowed) {
        SetWindowLong(g_hWnd, GWL_STYLE, (LONG)(WS_POPUP | WS_VISIBLE));
        return true;
    }
    const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    SetWindowLong(g_hWnd, GWL_STYLE, (LONG)style);
    RECT rc{0, 0, g_nScreenWidth, g_nScreenHeight};
    // Grows the wanted client area outward by the frame, so left and top turn negative. A result
    // of (-3, -26)-(643, 483) for 640 by 480 makes a window of 646 by 509. Using the screen size
    // directly would make the picture area too small.
    AdjustWindowRect(&rc, style, GetMenu(g_hWnd) != nullptr);
    SetWindowPos(g_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT wr, work;
    GetWindowRect(g_hWnd, &wr);
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    // Only the left and top edges are tested, which keeps the caption within reach. A window at
    // (-3, -26) with a work area starting at (0, 0) moves to (0, 0); a coordinate already inside
    // keeps its value.
    if (wr.left < work.left || wr.top < work.top) {
        int x = wr.left < work.left ? work.left : wr.left;
        int y = wr.top < work.top ? work.top : wr.top;
        SetWindowPos(g_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    return true;
}

namespace {
// The rectangle starts zeroed, so a failed query is logged as zeros. The mode printed is the
// current g_bFullScreen, which is why ToggleWindowMode calls this both before and after the flip.
void LogWindowPlace(const char* when) {
    RECT rc{};
    GetWindowRect(g_hWnd, &rc);
    DebugLogPrintf("ToggleWindowMode: %s %s, window (%d, %d)-(%d, %d), style %08X\n", when,
                   g_bFullScreen ? "full screen" : "window", (int)rc.left, (int)rc.top,
                   (int)rc.right, (int)rc.bottom, (unsigned)GetWindowLong(g_hWnd, GWL_STYLE));
}
} // namespace

void ToggleWindowMode() {
    // The timer is paused so that the time spent on the switch does not count as game time.
    g_FrameTimer.Pause();
    LogWindowPlace("from");
    // The flip comes before the branch, since the new mode is what has to be applied. The XOR
    // relies on the flag being 0 or 1. If the device rebuild then fails, the throw ends the game
    // by way of WinMain's handler.
    g_bFullScreen ^= 1;
    if (!g_pD3DDevice)
        SetWindowModeStyle(!g_bFullScreen); // no device yet: only the window changes
    else if (!RebulidDirect3DDeivce(true))
        throw THROW_ABORT_PROGRAM;
    LogWindowPlace("to");
    g_FrameTimer.Resume(0);
}

INT GetImeEnableStatus() {
    return WINNLSGetEnableStatus(nullptr);
}
bool EnableIme(HWND hwnd, bool enable) {
    return WINNLSEnableIME(hwnd, enable) != FALSE;
}

// Cases that break do their own work and then still get the default handling at the end; those
// that return withhold the message from it. Mouse input is only noted in globals here, for the
// game to read later.
LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Returning 0 keeps DefWindowProc from destroying the window on WM_CLOSE. The window stays,
    // and the quit message posted here lets the program end through its normal shutdown.
    case WM_CLOSE:
    case WM_DESTROY:
        // The instance lock stays held until the process ends, so that a second copy started
        // while this one writes its settings does not run beside it.
        PostQuitMessage(0);
        return 0;
    case WM_MOVE:
    case WM_SIZE:
        // g_rcWindow is the picture area in screen coordinates. In window mode a 640 by 480 client
        // area whose corner lies at (100, 50) gives (100, 50)-(740, 530). Both corners need
        // converting, as client coordinates start at 0.
        if (g_bFullScreen) {
            g_rcWindow = RECT{0, 0, g_nScreenWidth, g_nScreenHeight};
        } else {
            RECT rc;
            GetClientRect(hwnd, &rc);
            POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
            ClientToScreen(hwnd, &tl);
            ClientToScreen(hwnd, &br);
            g_rcWindow = RECT{tl.x, tl.y, br.x, br.y};
        }
        break;
    case WM_PAINT: {
        // Nothing is drawn here. The pair marks the area as painted; without it Windows would keep
        // sending WM_PAINT.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        SetCursor(nullptr);
        break;
    }
    case WM_ACTIVATEAPP:
        // In window mode the input state is reset on leaving, before the devices are told, and the
        // devices then follow the active state. In full screen only the flag and a log line
        // result.
        g_bAppActive = wParam == 1;
        if (g_bFullScreen) {
            DebugLogPrintf("ActiveApp %d\n", (int)wParam);
        } else {
            if (!g_bAppActive) ResetInputState();
            AcquireInputDevices(g_bAppActive);
        }
        break;
    case WM_SETCURSOR:
        // Hides the pointer over the picture only. Over the frame DefWindowProc sets the usual
        // shapes, and over the client area it has no class cursor to bring back.
        if (LOWORD(lParam) == HTCLIENT) SetCursor(nullptr);
        break;
    case WM_KEYDOWN:
        if (wParam == VK_NUMLOCK) ReleaseStuckKeys();
        break;
    case WM_SYSKEYDOWN:
        if (wParam == VK_RETURN) {
            // Alt+Enter. The flag stops a second switch while one is under way, as messages can
            // arrive during it. The WM_MOVE sent to itself refreshes g_rcWindow for the new mode,
            // and the input lock and cleared button words keep the key press from acting in the
            // game.
            if (!g_bModeSwitching) {
                g_bModeSwitching = 1;
                ToggleWindowMode();
                SendMessage(hwnd, WM_MOVE, 0, 0);
                g_GameState.dwInputLock = 500;
                g_dwButtonTrig = g_dwButtonHold = 0;
                g_bModeSwitching = 0;
            }
            break;
        }
        [[fallthrough]];
    case WM_SYSKEYUP:
        // Alt+F4 passes on to DefWindowProc, which turns it into WM_CLOSE; other system keys end
        // here.
        if (wParam != VK_F4) return 0; // no system menu by Alt or F10
        break;
    case WM_SYSCOMMAND:
        // Returning here keeps DefWindowProc from starting the screen saver or switching the
        // monitor off during play.
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) return 1;
        break;
    case WM_LBUTTONDOWN:
        g_bMsgMouseLeft = 1;
        // The release clears only g_bMsgMouseLeft. This flag stays set, so a press and release
        // between two looks at it can still be noticed.
        g_bMouseClicked = 1;
        break;
    case WM_LBUTTONUP:
        g_bMsgMouseLeft = 0;
        break;
    case WM_RBUTTONDOWN:
        g_bMsgMouseRight = 1;
        break;
    case WM_RBUTTONUP:
        g_bMsgMouseRight = 0;
        break;
    case WM_MOUSEWHEEL:
        if (g_Config.UseWheel) {
            // Only the direction is kept: a delta of 120 and one of 240 both give 1. The value
            // stays until it is reset, which UpdateCameraRotateInput does through its hook.
            SHORT delta = GET_WHEEL_DELTA_WPARAM(wParam);
            if (delta > 0)
                g_nMsgMouseWheel = 1;
            else if (delta < 0)
                g_nMsgMouseWheel = -1;
        }
        break;
    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// ---- signals

void InstallCloseSignals() {
    RouteCloseSignals();
}

// ---- start-up

namespace {
int s_nStartFailure = 0; // the exit code of a start-up that stopped

// A failed start-up step ends GameMain. The log says which; the player is told in a message box
// (on stderr when headless) what went wrong and how to mend it, and the program ends with a
// failing exit code. A member that failed to load is named before anything else, and a data
// problem says where the game looked and how to point it elsewhere.
enum EStop { STOP_DATA, STOP_DEVICE, STOP_OTHER, STOP_SHOWN, STOP_NO_DIRECT3D };
void StopStartup(const char* step, const char* detail, EStop kind) {
    DebugLogPrintf("GameMain: %s failed\n", step);
    s_nStartFailure = 1;
    char member[256];
    // A recorded member failure replaces the caller's detail and kind, because it is the likelier
    // cause: a device step that fails for want of a member is reported as a data problem. The
    // buffer belongs to this function, so detail stays valid until the text is built.
    if (TakeMemberFailure(member, sizeof member)) {
        detail = member;
        kind = STOP_DATA;
    }
    WatchMemberFailures(false);
    if (kind == STOP_NO_DIRECT3D) // its own box names the missing Direct3D; say what that means
        std::fprintf(stderr, "kt4: no display or OpenGL could be opened through SDL2. Start the "
                             "game inside a desktop session, or without one set "
                             "SDL_VIDEODRIVER=offscreen.\n");
    // In both cases the player has already seen a box, so only the log line, the exit code and,
    // for Direct3D, the hint on stderr are added.
    if (kind == STOP_SHOWN || kind == STOP_NO_DIRECT3D) return;
    std::string text = "The game cannot start: " + std::string(step) + " failed.\n";
    if (detail) text += std::string(detail) + "\n";
    if (kind == STOP_DATA) {
        std::string folder;
        // g_szExeDir has backslash form, so it is mapped to the real folder for display. If it is
        // empty or cannot be mapped, the variable's raw text is shown, or a general phrase when
        // that is unset too.
        if (!g_szExeDir[0] || !MapGamePath(nullptr, g_szExeDir, folder)) {
            const char* env = std::getenv("KT4_GAME_DIR");
            folder = env && *env ? env : "(the program's folder)";
        }
        text += "Game data folder: " + UserFormPath(folder) +
                "\nSet KT4_GAME_DIR to the folder that holds the game's KT4_DT*.DIR and "
                "KT4_DT*.DAT archives, or start the game with scripts/run to play on the sample "
                "data set. ";
    } else if (kind == STOP_DEVICE) {
        text +=
            "No display mode or OpenGL device could be used (the game needs OpenGL 3.0 or "
            "later through SDL2; over SSH or without a desktop set SDL_VIDEODRIVER=offscreen). ";
    }
    text += "Start with /LOG for the details in KT42TXT.LOG.";
    char caption[128];
    std::snprintf(caption, sizeof caption, "%s 起動エラー", GAME_TITLE);
    ShowCursor(TRUE);
    MessageBox(nullptr, Utf8ToCp932(text).c_str(), caption, MB_ICONERROR | MB_SETFOREGROUND);
    ShowCursor(FALSE);
}
void DeviceStop(const char* step) {
    StopStartup(step, nullptr, STOP_DEVICE);
}
} // namespace

// Each step is followed by a progress call, so the screen keeps moving between loads; a new step
// should get one too. Nothing is returned: GameMain afterwards asks TakeMemberFailure and checks
// the fonts to learn whether the loads worked.
void LoadBehindLoadingScreen() {
    CLoadingTimer::Start(nullptr);
    InitSoundEffect();
    LoadingScreenProgress();
    InitSeVolume(g_Config.SeVolume);
    LoadingScreenProgress();
    g_Font.Initialize();
    LoadingScreenProgress();
    LoadMinimap();
    LoadingScreenProgress();
    CEmotion::Load();
    LoadingScreenProgress();
    InitFaceCache();
    LoadingScreenProgress();
    LoadSystemEffects();
    LoadingScreenProgress();
    StopBgm(1000);
    LoadingScreenProgress();
    WaitBgmFade();
    LoadingScreenProgress();
    g_Script.Init();
    LoadingScreenProgress();
    InitLantern();
    LoadingScreenProgress();
    ShowMouseCursor();
    LoadingScreenProgress();
    SetCursorShape(24);
    LoadingScreenProgress();
    ResetChrChipPool();
    LoadingScreenProgress();
    InitChrChipPatLoadNPL(1);
    LoadingScreenProgress();
    CLoadingTimer::Stop();
}

// The table order is the creation order. The names are string literals, so the returned pointer
// stays valid after the local table is gone. Objects made before the failing step are left for
// ShutdownSystem to release.
const char* CreateStartupDeviceObjects() {
    struct {
        bool (*fn)();
        const char* name;
    } const deviceSteps[] = {
        {CreateShadowMeshBuffer, "CreateShadowMeshBuffer"},
        {CreateWorkTextures, "CreateWorkTextures"},
        {InitViewport, "InitViewport"},
        {CaptureCreate, "CaptureCreate"},
        {CreateDebugWindow256, "CreateDebugWindow256"},
        {CreateChrSprite, "CreateChrSprite"},
        {CreateGameWindowVB, "CreateGameWindowVB"},
        {CreateDebugWindow512, "CreateDebugWindow512"},
        {InitPrimitiveDraw, "InitPrimitiveDraw"},
    };
    for (const auto& step : deviceSteps) {
        // Recorded before the step runs, so a recorded order also contains the step that failed.
        if (g_pfnOrderRecorder) g_pfnOrderRecorder(step.name);
        if (!step.fn()) return step.name;
    }
    return nullptr;
}

void GameMain(const char* cmdLine) {
    // The switches come first because OpenDebugLog depends on g_bLogOn, and the log in turn must
    // be open before the first step that may report a failure.
    ParseCommandLine(cmdLine, g_nArgc, g_ppArgv);
    OpenDebugLog();
    FlushDebugWorkList();
    // An empty g_szExeDir means that the game folder failed, an empty g_szDataDir alone that the
    // data folder did; both are reported as data problems. Both filled means that the drive check
    // refused the start, so no second box appears.
    if (!InitStartPaths()) {
        // A start from a CD-ROM drive has shown its own box.
        return StopStartup("InitStartPaths",
                           g_szExeDir[0] ? nullptr : "The game folder's name is too long.",
                           g_szExeDir[0] && g_szDataDir[0] ? STOP_SHOWN : STOP_DATA);
    }
    if (!AllocWorkAreas())
        return StopStartup("AllocWorkAreas", "Not enough memory for the work areas.", STOP_OTHER);
    ConnectCoreServices();

    // With a status of -1 the input method is left alone, here and in WinMain, which switches it
    // back on under the same test.
    g_nImeStatus = GetImeEnableStatus();
    if (g_nImeStatus != -1) EnableIme(g_hWnd, false);

    LoadRegistry();
    WatchMemberFailures(true); // a member that fails to load during start-up stops it
    LoadArchiveDirs();
    {
        char problem[256];
        int missing = 0;
        // When all the archives are missing the folder itself is probably wrong, so one general
        // sentence replaces the text about a single pair.
        if (!CheckArchivePairs(g_szExeDir, problem, sizeof problem, &missing))
            return StopStartup(
                "the archive check",
                missing == LIB_ARCHIVE_COUNT
                    ? "No game data there: the KT4_DT*.DIR/.DAT archives are missing."
                    : problem,
                STOP_DATA);
    }

    // The hooks and settings go in before the device is created, because they supply its window,
    // shaders and default render states. The window therefore comes into being through
    // CreateGameWindowForDevice and not by a direct call here.
    ConnectDeviceServices();
    if (!g_D3DDeviceMngr.CreateDirectX8())
        return StopStartup("CreateDirectX8", nullptr, STOP_NO_DIRECT3D);
    if (!g_D3DDeviceMngr.CreateDirect3D(0)) return DeviceStop("CreateDirect3D");
    if (!InitBackBaffer()) return DeviceStop("InitBackBaffer");
    InitRenderTarget();
    InitModelEffects();
    if (const char* failed = CreateStartupDeviceObjects()) return DeviceStop(failed);
    InitD3DWindowRenderer();
    SetWindowDeviceCheck(CheckDeviceLost); // a device waiting for a reset is rebuilt first

    ResetMapFade();
    InitFadeWork();
    InitEffectMngr();
    CPortraitMngr::Init();
    InitPlaceName();
    InitCutIns();

    ConnectSoundEnv();
    // Sound is optional: if DirectSoundEnable fails, the Ogg and BGM set-up is skipped and
    // start-up goes on.
    if (!g_Config.NotUseDirectSound) {
        DebugLogWrite("InitDirectSound\n");
        if (DirectSoundEnable()) {
            g_bSoundOn = 1;
            g_OggVorbis.Init();
            InitBgmDriver();
        }
    } else {
        DebugLogWrite("Not InitDirectSound\n");
    }
    DebugLogWrite("\n");
    InitDirectInput();
    DebugLogWrite("\n");
    ApplyKeyConfig();

    if (!LoadResources()) return StopStartup("LoadResources", nullptr, STOP_DATA);

    InitMapObjects();
    InitCameraTransform();
    CloseAllWindows();
    InitGameState();
    SaveDataImageInit();
    g_Camera.SelectParam(&g_GameState.camera);
    // UpdateCameraRotateInput reads the buttons and wheel settings through these addresses on each
    // call. The lambda captures nothing, so it converts to a plain function pointer.
    SetCameraInputHooks({&g_dwButtonHold, &g_nMsgMouseWheel, &g_Config.WheelReverse,
                         [](float degrees) { g_Camera.RotateInput(degrees); }});
    CreateZSortBuffers();
    InitSharedWindows();
    SetBgmVolume(g_Config.BgmVolume);
    // Centre of the screen, scaled from a 640 by 480 layout: 800 by 600 gives (400, 300).
    // Multiplying before dividing keeps the integer result exact.
    MoveCursorTo(g_nScreenWidth * 320 / 640, g_nScreenHeight * 240 / 480);
    PlayMovie("kt4_2_logo.avi", 0, 70, 1);

    LoadBehindLoadingScreen();
    {
        char what[256];
        if (TakeMemberFailure(what, sizeof what))
            return StopStartup("loading the game data", what, STOP_DATA);
        // A font member can load without error and still not be a usable font, so each size is
        // asked for separately.
        for (int i = 0; i < FONT_SIZE_COUNT; ++i)
            if (!g_Font.HasSize(i)) {
                std::snprintf(what, sizeof what, "KT4_DT%02x.DAT, member %s: not a font",
                              FONT_ARCHIVE, g_aszFontFile[i]);
                return StopStartup("loading the fonts", what, STOP_DATA);
            }
    }
    // From here on a member that fails to load no longer counts as a start-up failure.
    WatchMemberFailures(false);

    // One turn is a title menu and the game started from it. The title's answer 0 begins a new
    // turn, 2 leaves, and other values enter MainLoop; there true leads back to the title and
    // false ends the program. State left by the previous game is reset before the menu.
    for (;;) {
        ResetFpsCounter();
        DWORD fixedSeed;
        // A fixed seed makes the random sequence repeatable from run to run; without one the tick
        // count varies it. Seeding happens again on every return to the title.
        SeedRandom(GetFixedRandomSeed(&fixedSeed) ? fixedSeed : GetTickCount());
        g_FrameTimer.Start();
        g_FrameTimer.Resume(0);
        g_Script.m_bReturnToTitle = 0;
        SetScreenFadeLevel(0);
        GameOver::Reset();
        InitPartyDefaults();
        g_Script.m_nCurrentScript = -1;
        int choice = RunTitleMenu();
        if (choice == 0) continue;
        if (choice == 2) break;
        LoadPartyChipPat();
        OpenMinimap(0);
        if (!MainLoop()) break;
    }
    // Reached only by leaving the cycle through one of its breaks. A start-up that stopped or an
    // aborting throw does not save the settings here.
    SaveRegistry();
}

// ---- shutdown and the device rebuild

void ShutdownSystem() {
    // This also runs after a start-up that stopped halfway, so a release added here must cope with
    // an object that was never created. Objects made from the device go before Direct3DDisable,
    // which needs to come after their last use.
    ORDERED(FreeMeshList());
    ORDERED(CLoadingTimer::Stop());
    ORDERED(CaptureRelease());
    ORDERED(ReleaseShadowMeshBuffer());
    ORDERED(g_Battle.Release());
    ORDERED(g_Script.FreeBuffers());
    ORDERED(ReleaseSystemEffects());
    ORDERED(ReleaseEPS());
    ORDERED(ReleaseResources());
    ORDERED(ReleaseMovie()); // a movie left open: its decoder stops before sound and Direct3D go
    ORDERED(ReleaseFadeResources());
    ORDERED(CloseAllWindows());
    ORDERED(ReleaseInputDevices());
    ORDERED(ReleaseBgmDriver());
    ORDERED(ReleaseSoundEffect());
    DebugLogPrintf("DirectSound release OK\n");
    DebugLogPrintf("Texture 全確保 %d\n", g_TextureMngr.GetTextureCount());
    DebugLogPrintf("VertexBuffer 全確保 %d (%d)\n", GetVertexBufferAliveCount(),
                   GetVertexBufferCreatedCount());
    ORDERED(ReleaseD3DWindowRenderer());
    ORDERED(Direct3DDisable());
    ORDERED(g_D3DDeviceMngr.ReleaseDirectX8());
    ORDERED(g_Font.Release());
    // Last, because ConnectCoreServices and ConnectSoundEnv gave other modules pointers to work
    // buffers.
    ORDERED(FreeWorkAreas());
}

void ReleaseResources() {
    // The counterpart of RebuildResources, also used by ShutdownSystem. Both choose their branches
    // by the battle and title bits of dwState, so these bits must not change between a release and
    // its rebuild, or one side's objects would be rebuilt without having been released. The
    // numbered log lines show how far a release got.
    ORDERED(ReleaseRenderTargets());
    ORDERED(CaptureReleaseTextures());
    ORDERED(SaveDataImageRelease());
    DebugLogPrintf("ReleaseResources 1\n");
    if ((g_GameState.dwState & GS_FLAG_IN_BATTLE))
        ORDERED(g_Battle.ReleaseDeviceResources());
    else
        ORDERED(g_Script.ReleaseChrChips());
    DebugLogPrintf("ReleaseResources 2\n");
    ORDERED(FreeWorkTextures());
    ORDERED(ReleaseEncountResources());
    DebugLogPrintf("ReleaseResources 3\n");
    ORDERED(ReleaseMinimap());
    ORDERED(CEmotion::ReleaseTexture());
    DebugLogPrintf("ReleaseResources 4\n");
    ORDERED(g_MapCache.ReleaseAll());
    DebugLogPrintf("ReleaseResources 5\n");
    ORDERED(ReleaseMapObjects(1));
    DebugLogPrintf("ReleaseResources 6\n");
    ORDERED(g_TextureMngr.ReleaseAll());
    ORDERED(g_TextureMngr.ClearEntries());
    DebugLogPrintf("ReleaseResources 7\n");
    ORDERED(ReleaseDebugVertexBuffers());
    ORDERED(ReleaseChrSprite());
    DebugLogPrintf("ReleaseResources 8\n");
    ORDERED(ReleaseGameWindowVB());
    ORDERED(ReleaseZSortBuffers());
    // Counted after the vertex buffer releases above, so a number other than 0 means that some are
    // still held. It is only logged; the release carries on.
    if (int alive = GetVertexBufferAliveCount())
        DebugLogPrintf("VertexBuffer 開放忘れ [%d]\n", alive);
    DebugLogPrintf("ReleaseResources 9\n");
    ORDERED(CPortraitMngr::ReleaseTextures());
    ORDERED(ReleasePlaceNameTexture());
    ORDERED(ReleaseCutInPictures()); // the names stay: the rebuild loads them again
    if ((g_GameState.dwState & GS_FLAG_TITLE)) ORDERED(CTitle::ReleaseTextures());
    ORDERED(MovieRelease());
}

bool RebuildResources() {
    // Only these three loads decide the result. The || stops at the first failure, and nothing
    // after it is rebuilt.
    if (!ORDERED(LoadWindow()) || !ORDERED(LoadMouse()) || !ORDERED(LoadMiniFont())) return false;
    if ((g_GameState.dwState & GS_FLAG_TITLE)) ORDERED(CTitle::LoadTextures());
    ORDERED(ReloadMinimap());
    ORDERED(CEmotion::Reload());
    ORDERED(CreateZSortBuffers());
    ORDERED(RestoreEffects());
    ORDERED(EncountTestReload());
    if ((g_GameState.dwState & GS_FLAG_IN_BATTLE)) {
        ORDERED(g_Battle.RebuildDeviceResources());
    } else {
        ORDERED(g_Script.RebuildMap());
        // The minigame rebuilds run whenever no battle is on, whichever game is open, so each must
        // accept being called while its own game is not running.
        ORDERED(RebuildRouletteTextures());
        ORDERED(RebuildSlotMachineTextures());
        ORDERED(RebuildBlackjackTextures());
        ORDERED(RebuildFishingTextures());
        ORDERED(RebuildPokerTextures());
    }
    ORDERED(CPortraitMngr::RebuildAll());
    ORDERED(RebuildCutIns());
    ORDERED(CaptureInit(0));
    ORDERED(SaveDataImageInit());
    ORDERED(CPlaceName::Open());
    ORDERED(MovieRebuild());
    DebugLogPrintf("RebuildResources 1\n");
    return true;
}

// ---- entry

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int) {
    InstallCloseSignals();
    // The named mutex serves purely as a sign that a copy is running; nobody waits on it. The
    // handle opened for the test is closed at once, so this process does not keep the name alive
    // itself.
    HANDLE existing = OpenMutex(MUTEX_ALL_ACCESS, FALSE, GAME_TITLE);
    bool second = existing != nullptr;
    if (existing) CloseHandle(existing);
    if (!second) {
        g_hInstanceMutex = CreateMutex(nullptr, FALSE, GAME_TITLE);
        // Two copies started at the same moment: the one that lost the lock is the second.
        if (g_hInstanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(g_hInstanceMutex);
            g_hInstanceMutex = nullptr;
            second = true;
        }
    }
    if (second) {
        // The second copy brings the running one forward and leaves with 0 before touching any
        // game state. The window may not exist yet if the first copy is still starting.
        HWND first = FindWindow(GAME_WINDOW_CLASS, GAME_TITLE);
        if (first) {
            BringWindowToTop(first);
            SetForegroundWindow(first);
        }
        return 0;
    }
    g_hInstance = hInstance;

    // The handler takes ints only, so code below GameMain that wants to end the program through
    // here must throw an int such as THROW_ABORT_PROGRAM. The clean-up after it runs in either
    // case.
    try {
        GameMain(lpCmdLine);
    } catch (int e) {
        if (e == THROW_ABORT_PROGRAM)
            DebugLogWrite("THROW_ABORT_PROGRAM\n");
        else
            DebugLogWrite("最上位層で不正な THROW を検出した");
    }
    if (g_nImeStatus != -1) EnableIme(g_hWnd, true);
    ShutdownSystem();
    // Meaningful only after ShutdownSystem, when memory still counted was not given back. The log
    // closes after this so that the line can be written.
    if (g_nMemoryTotal != 0) DebugLogPrintf("解放忘れメモリ[残り%8d]\n", (int)g_nMemoryTotal);
    CloseDebugLog();
    if (g_hInstanceMutex) CloseHandle(g_hInstanceMutex);
    g_hInstanceMutex = nullptr;
    // The quit message's code; a cycle that ended by itself leaves the last message of some
    // other kind here (a key's code), which is no exit status.
    if (s_nStartFailure) return s_nStartFailure;
    return g_Msg.message == WM_QUIT ? (int)g_Msg.wParam : 0;
}

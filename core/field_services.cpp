/*
 * Shows error boxes, prepares a new game, turns the camera from input and keeps the developer
 * display's text, lines and work records. It reaches the rest of the game through hooks and
 * pointers kept in file-wide statics, which the Set functions fill. A missing hook means a
 * built-in fallback or no action. InitFieldServices clears all of them, so the Set calls must come
 * after it.
 */
#include "core/field_services.h"
#include "core/debug_log.h"
#include "platform/win32.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <string>

SDebugTextScreen g_DebugScreen;
char g_DebugText[2][DEBUG_SCREEN_LINES * DEBUG_SCREEN_COLUMNS];

namespace {

const char kCaption[] = "Harnvale Orvanne TALVIEN";

void (*s_showBox)(const char*, const char*) = nullptr;
BYTE* s_gameState = nullptr;
SCameraInputHooks s_camera = {};
SDebugHooks s_debug = {};

// Start of the running interval in ms, the frames counted in it, and the count of the last
// finished interval, which is the rate shown.
struct SFpsCounter {
    DWORD start;
    int frames;
    int rate;
} s_fps;

// Borrowed pointers: a record must stay in place until FlushDebugWorkList has wiped it.
BYTE* s_workList[DEBUG_WORK_LIST_MAX];
int s_workCount = 0;

struct SDebugLine {
    float from[3], to[3];
    DWORD color;
} s_lines[DEBUG_LINE_MAX];
int s_lineCount = 0;

// The first bytes of CP932 double-byte characters. 0xA0 to 0xDF lie between the two ranges and
// count as single bytes.
bool IsLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// CP932 to UTF-8 for the edge; a cut double-byte character at the end is dropped, and bytes
// that are no CP932 become '?'.
std::string ToUtf8(const char* text) {
    // Walks whole characters to find a cut one: for "A" plus a lone lead byte n goes 1, then 3,
    // past the size of 2, and the last byte is dropped. Text cut to a fixed buffer can end like
    // that.
    std::string in(text);
    size_t n = 0;
    while (n < in.size())
        n += IsLead(static_cast<unsigned char>(in[n])) ? 2 : 1;
    if (n > in.size()) in.pop_back();
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == (iconv_t)-1) return in;
    // Three output bytes per input byte cover the worst case, a one-byte katakana that takes three
    // in UTF-8.
    std::string out(in.size() * 3 + 4, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft) {
        // On a bad byte iconv stops with the pointers moved up to it, so the next pass resumes
        // just after the replaced byte.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != (size_t)-1) break;
        if (!dstLeft) break;
        *dst++ = '?'; // skip one byte that does not convert
        --dstLeft;
        ++src;
        --srcLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

// Without a hook: the system's box (it prints the text too), the cursor shown meanwhile.
void DefaultShowBox(const char* cp932Text, const char* caption) {
    ShowCursor(TRUE);
    MessageBoxA(nullptr, cp932Text, caption, MB_ICONHAND | MB_SETFOREGROUND | MB_SYSTEMMODAL);
    ShowCursor(FALSE);
}

// Milliseconds in 32 bits wrap after about 49.7 days; callers should compare times by unsigned
// subtraction, which stays right across the wrap.
DWORD Now() {
    if (s_debug.time) return s_debug.time();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<DWORD>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// memcpy works at any offset, aligned or not. Both helpers need s_gameState to be set.
void Put32(DWORD offset, DWORD value) {
    std::memcpy(s_gameState + offset, &value, 4);
}
DWORD Get32(DWORD offset) {
    DWORD v;
    std::memcpy(&v, s_gameState + offset, 4);
    return v;
}

void ClearScreenText(SDebugTextScreen* s) {
    std::memset(s->text, 0, sizeof(s->text));
    s->lines = 0;
    s->column = 0;
}

} // namespace

// --- Error message box ---

void ErrorMessageBox(const char* fmt, ...) {
    // Longer messages are cut to 255 bytes, and a formatting error shows an empty text. The hook
    // gets UTF-8 that lives only for the call, so it must not keep the pointer; the built-in box
    // gets the unconverted bytes.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n < 0) buf[0] = '\0';
    if (s_showBox)
        s_showBox(ToUtf8(buf).c_str(), kCaption);
    else
        DefaultShowBox(buf, kCaption);
}

void SetErrorMessageBoxHook(void (*show)(const char*, const char*)) {
    s_showBox = show;
}

// --- New game ---

void SetFieldServicesGameState(BYTE* block) {
    s_gameState = block;
}

// Returns true even without a block, when it only logs. The entry bit is ORed in, so the other
// state bits survive.
bool SetNewGameStart() {
    if (!s_gameState) {
        DebugLogPrintf("SetNewGameStart: no game-state block\n");
        return true;
    }
    Put32(GS_OFFSET_MAP_FILE_ID, NEW_GAME_MAP_FILE_ID);
    Put32(GS_OFFSET_ENTRY_NUMBER, 0);
    Put32(GS_OFFSET_STATE_WORD, Get32(GS_OFFSET_STATE_WORD) | GS_FLAG_MAP_ENTRY_BIT);
    return true;
}

// --- Camera rotation by input ---

void SetCameraInputHooks(const SCameraInputHooks& hooks) {
    s_camera = hooks;
}

// Held keys turn by time, 0.08 degrees per ms, so a 16 ms step gives 1.28. A wheel step is a fixed
// 12 degrees, reversed on request. Keys go before the wheel, and both keys together stop all
// turning.
void UpdateCameraRotateInput(float stepMs) {
    if (!s_camera.buttonHold || !s_camera.rotate) return;
    DWORD hold = *s_camera.buttonHold;
    bool dec = hold & BTN_CAMERA_DEC_BIT, inc = hold & BTN_CAMERA_INC_BIT;
    bool reverse = s_camera.wheelReverse && *s_camera.wheelReverse;
    if (dec && inc) return;
    if (inc) {
        s_camera.rotate(stepMs * 0.08f);
    } else if (dec) {
        s_camera.rotate(stepMs * -0.08f);
    } else if (hold & BTN_WHEEL_UP_BIT) {
        // Clearing the stored wheel value keeps one notch from turning the camera again on the
        // next call.
        if (s_camera.wheelValue) *s_camera.wheelValue = 0;
        s_camera.rotate(reverse ? -12.0f : 12.0f);
    } else if (hold & BTN_WHEEL_DOWN_BIT) {
        if (s_camera.wheelValue) *s_camera.wheelValue = 0;
        s_camera.rotate(reverse ? 12.0f : -12.0f);
    }
}

// --- Developer display ---

void SetDebugHooks(const SDebugHooks& hooks) {
    s_debug = hooks;
}

void ResetFpsCounter() {
    s_fps.start = Now();
    s_fps.frames = 0;
    s_fps.rate = 0;
}

void DrawFps() {
    ++s_fps.frames;
    DWORD now = Now();
    // The rate changes only when at least a second has passed; until then the previous figure
    // stays on display.
    if (now - s_fps.start >= 1000) {
        s_fps.rate = s_fps.frames;
        s_fps.frames = 0;
        s_fps.start = now;
    }
    float step = s_debug.stepTime ? *s_debug.stepTime : 0.0f;
    std::snprintf(g_DebugText[0], DEBUG_SCREEN_COLUMNS, "FPS %d %f", s_fps.rate,
                  static_cast<double>(step));
}

int GetFpsRate() {
    return s_fps.rate;
}

void ClearDebugTexture() {
    std::memset(g_DebugText, 0, sizeof(g_DebugText));
    if (s_debug.clearTexture && !s_debug.clearTexture()) DebugLogWrite("DebugTexture LockError : ");
}

void ClearDebugScreen(SDebugTextScreen* screen) {
    ClearDebugTexture();
    if (screen) ClearScreenText(screen);
}

void DebugScreenPrintf(SDebugTextScreen* screen, const char* fmt, ...) {
    if (!screen) return;
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n <= 0) return;
    // lines counts the rows in use, so the current row is lines - 1. A cleared screen has 0 and
    // starts at 1 here.
    if (screen->lines <= 0 || screen->lines > DEBUG_SCREEN_LINES) {
        screen->lines = 1;
        screen->column = 0;
    }
    auto newLine = [screen] {
        // On the last row the text scrolls: rows move up by one, the top one is lost and the
        // bottom one is cleared.
        if (screen->lines == DEBUG_SCREEN_LINES) {
            std::memmove(screen->text[0], screen->text[1],
                         sizeof(screen->text) - sizeof(screen->text[0]));
            std::memset(screen->text[DEBUG_SCREEN_LINES - 1], 0, DEBUG_SCREEN_COLUMNS);
        } else {
            ++screen->lines;
        }
        screen->column = 0;
    };
    for (const char* p = buf; *p; ++p) {
        if (*p == '\n') {
            newLine();
            continue;
        }
        // A full line of 64 characters continues on the next one.
        if (screen->column < 0 || screen->column >= DEBUG_SCREEN_COLUMNS) newLine();
        screen->text[screen->lines - 1][screen->column++] = *p;
    }
}

void ResetDebugOverlay() {
    ResetFpsCounter();
    s_lineCount = 0;
    ClearScreenText(&g_DebugScreen);
}

// False for null or a full list; the pointer is stored, not the record.
bool AddDebugWorkRecord(BYTE* actorRecord) {
    if (!actorRecord || s_workCount >= DEBUG_WORK_LIST_MAX) return false;
    s_workList[s_workCount++] = actorRecord;
    return true;
}

void FlushDebugWorkList() {
    for (int i = 0; i < DEBUG_WORK_LIST_MAX && s_workCount > 0; ++i) {
        BYTE* rec = s_workList[--s_workCount];
        // Wipes the first 200 bytes, so a record must be at least that long. The free mark at 0x20
        // lies inside them and has to be written afterwards.
        std::memset(rec, 0, 200);
        const WORD freeFlag = 0x80;
        std::memcpy(rec + 0x20, &freeFlag, 2);
    }
}

int GetDebugWorkCount() {
    return s_workCount;
}

bool AddDebugLine(const float from[3], const float to[3], DWORD color) {
    if (!from || !to || s_lineCount >= DEBUG_LINE_MAX) return false;
    SDebugLine& l = s_lines[s_lineCount++];
    std::memcpy(l.from, from, sizeof(l.from));
    std::memcpy(l.to, to, sizeof(l.to));
    l.color = color;
    return true;
}

void DrawDebugLines() {
    if (s_debug.drawLine)
        for (int i = 0; i < s_lineCount; ++i)
            s_debug.drawLine(s_lines[i].from, s_lines[i].to, s_lines[i].color);
    // Emptied even when no hook draws, so lines must be added again for each frame and the list
    // cannot stay full.
    s_lineCount = 0;
}

int GetDebugLineCount() {
    return s_lineCount;
}

// The game never sets the developer-display bits these are drawn under; they draw nothing.
void DrawBattleGridDebug() {}
void DrawDebugDigits(int, int, int) {}

// Also drops the hooks and the game-state pointer, which must then be set again.
// ReleaseFieldServices does the same, so no stale pointer is used after it.
void InitFieldServices() {
    s_showBox = nullptr;
    s_gameState = nullptr;
    s_camera = SCameraInputHooks{};
    s_debug = SDebugHooks{};
    s_fps = SFpsCounter{};
    s_workCount = 0;
    s_lineCount = 0;
    ClearScreenText(&g_DebugScreen);
    std::memset(g_DebugText, 0, sizeof(g_DebugText));
}

void ReleaseFieldServices() {
    InitFieldServices();
}

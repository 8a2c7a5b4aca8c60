// Small services beside the debug log: the error message box, the new-game map request, the
// camera rotation by buttons and wheel, and the developer display's counters and text screens
// (kept and filled, never shown by the game).
#pragma once
#include "platform/wintypes.h"

// --- Error message box ---

// Formats into 256 bytes (longer text is cut at 255) and shows a system-modal error box
// captioned "Harnvale Orvanne TALVIEN". The text is CP932, shown as UTF-8.
void ErrorMessageBox(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Where the box goes (UTF-8 text and caption). Null: SDL's message box, and stderr.
void SetErrorMessageBoxHook(void (*show)(const char* text, const char* caption));

// --- New game ---

constexpr DWORD NEW_GAME_MAP_FILE_ID = 0x210002;
constexpr DWORD GS_OFFSET_STATE_WORD = 0x24;
constexpr DWORD GS_OFFSET_MAP_FILE_ID = 0x25374;
constexpr DWORD GS_OFFSET_ENTRY_NUMBER = 0x25378;
constexpr DWORD GS_FLAG_MAP_ENTRY_BIT = 0x1000;

// The game-state block (160,800 bytes) that SetNewGameStart writes into.
void SetFieldServicesGameState(BYTE* block);
// Map file id := 0x210002, entry number := 0, state word |= GS_FLAG_MAP_ENTRY. Always true.
bool SetNewGameStart();

// --- Camera rotation by input ---

constexpr DWORD BTN_CAMERA_DEC_BIT = 0x400;
constexpr DWORD BTN_CAMERA_INC_BIT = 0x800;
constexpr DWORD BTN_WHEEL_DOWN_BIT = 0x40000000;
constexpr DWORD BTN_WHEEL_UP_BIT = 0x80000000;

struct SCameraInputHooks {
    const DWORD* buttonHold;       // g_dwButtonHold
    int* wheelValue;               // the window message's wheel value, cleared when used
    const BYTE* wheelReverse;      // the setting WheelReverse
    void (*rotate)(float degrees); // CCamera::RotateInput of the one camera
};
void SetCameraInputHooks(const SCameraInputHooks& hooks);
// One update step of stepMs: the camera buttons turn 0.08 degrees per ms, a wheel notch 12.
void UpdateCameraRotateInput(float stepMs);

// --- Developer display ---

constexpr int DEBUG_SCREEN_LINES = 60;
constexpr int DEBUG_SCREEN_COLUMNS = 64;

struct SDebugTextScreen {
    char text[DEBUG_SCREEN_LINES][DEBUG_SCREEN_COLUMNS]; // 3,840 bytes
    int lines;                                           // lines in use
    int column;                                          // write position in the last line
};
extern SDebugTextScreen g_DebugScreen; // the text-screen object DebugScreenPrintf writes
extern char g_DebugText[2][DEBUG_SCREEN_LINES * DEBUG_SCREEN_COLUMNS]; // the two text screens

struct SDebugHooks {
    DWORD (*time)();        // timeGetTime; null: the monotonic clock
    const float* stepTime;  // the frame timer's step time (ms)
    bool (*clearTexture)(); // clears the 512 x 512 debug texture; false when it cannot lock
    void (*drawLine)(const float* from, const float* to, DWORD color);
};
void SetDebugHooks(const SDebugHooks& hooks);

void ResetFpsCounter();
// Counts a frame; once a second keeps the frames of the last second; writes "FPS", the rate and
// the step time into the first text screen.
void DrawFps();
int GetFpsRate();
void ClearDebugTexture();
void ClearDebugScreen(SDebugTextScreen* screen);
// Appends formatted text (256 bytes at most): a newline or the 64th character starts a new line;
// past 60 lines the oldest scrolls out.
void DebugScreenPrintf(SDebugTextScreen* screen, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
void ResetDebugOverlay();

// Actor records waiting to be freed (200 bytes each; nothing in the game adds to it).
constexpr int DEBUG_WORK_LIST_MAX = 64;
bool AddDebugWorkRecord(BYTE* actorRecord);
// Each listed record, the last first: zeroed, flags (+0x20) := 0x80 (free); the list empties.
void FlushDebugWorkList();
int GetDebugWorkCount();

// Lines of the developer display, drawn and dropped by DrawDebugLines.
constexpr int DEBUG_LINE_MAX = 256;
bool AddDebugLine(const float from[3], const float to[3], DWORD color);
void DrawDebugLines();
int GetDebugLineCount();
// Developer displays of the battle grid and of small numbers: the game never enables them.
void DrawBattleGridDebug();
void DrawDebugDigits(int x, int y, int value);

// Clears every state of this file (tests start clean).
void InitFieldServices();
void ReleaseFieldServices();

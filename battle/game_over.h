// The game-over screen after a lost battle: the last battle picture darkening over 3 s, the
// party's message, the game-over picture and the choice of retry, title or going on.
#pragma once
#include "platform/wintypes.h"
#include "ui/list_window.h"

constexpr WORD GAME_OVER_ACTIVE = 0x1;
constexpr WORD GAME_OVER_FADING = 0x2;
constexpr WORD GAME_OVER_CHOICE = 0x4;
constexpr WORD GAME_OVER_GO_ON = 0x8;
constexpr float GAME_OVER_FADE_MS = 3000.0f;
constexpr DWORD GAME_OVER_PICTURE = 0x240050;
constexpr int GAME_OVER_MUSIC = 48;
constexpr int GAME_OVER_RETRY = 0;
constexpr int GAME_OVER_TITLE = 1;
constexpr int GAME_OVER_GO_ON_CHOICE = 2;

struct SGameOverWork {
    int32_t nChoice; // -1 while nothing is chosen
    WORD wFlags;
    BYTE bMessage;
    BYTE byStage; // 0 message, 1 picture opened, 2 choice window open
    float fTimer; // ms
    float fLevel; // 0-1
    char szMessage[256];
};
extern SGameOverWork g_GameOver;
// A button pressed while the system message box is up: the box's window swallows the pulses, so
// the rising edge of the held buttons counts too.
bool PressedOverMessage();
extern CListWindow g_GameOverChoice;

struct GameOver {
    static void Reset();
    static void Open(int result, bool third);
    // Always false: the choice is taken by the battle's finish.
    static bool Update(float stepMs);
    static void PollChoice();
    static void Draw();
    static void OpenChoice(bool third);
    static void CloseChoice();
    static int GetChoice();
    static void ClosePicture();
};

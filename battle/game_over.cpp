/*
 * Runs the defeat sequence as a small state machine held in g_GameOver. Open captures the scene
 * and starts the fade, Update moves from message to picture to choice window, and PollChoice
 * stores what the player picked for the battle to read. The fade runs beside the stages and does
 * not hold them back, so without a message the picture and the choice open on the first Update.
 */
#include "battle/game_over.h"

#include "core/bgm.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "field/frame_draw.h"
#include "menu/caption_window.h"
#include "ui/capture.h"
#include "ui/system_message.h"
#include <cstring>

SGameOverWork g_GameOver;
CListWindow g_GameOverChoice;

namespace {
CPictureWindow s_Picture;
char s_szRetry[] = "リトライ";
char s_szTitle[] = "タイトルに戻る";
char s_szGoOn[] = "先に進める";
// The list returns an index into this array, so the order has to match GAME_OVER_RETRY,
// GAME_OVER_TITLE and GAME_OVER_GO_ON_CHOICE.
char* s_apChoice[3] = {s_szRetry, s_szTitle, s_szGoOn};
DWORD s_dwPrevHold;
} // namespace

// Each call also stores the held buttons for the next comparison, so a button that stays down
// gives one rising edge: 1 held before and 3 held now yields 2.
bool PressedOverMessage() {
    const DWORD rising = g_dwButtonHold & ~s_dwPrevHold;
    s_dwPrevHold = g_dwButtonHold;
    return (rising & BTN_MASK_ANY) != 0 || IsAnyButtonPressed();
}

void GameOver::Reset() {
    SGameOverWork& g = g_GameOver;
    g.nChoice = -1;
    g.wFlags = 0;
    g.fLevel = g.fTimer = 0;
    g.byStage = 0;
    g.bMessage = 0;
}

void GameOver::Open(int result, bool third) {
    SGameOverWork& g = g_GameOver;
    CaptureSceneFrame(0);
    g.wFlags =
        GAME_OVER_ACTIVE | GAME_OVER_FADING | GAME_OVER_CHOICE | (third ? GAME_OVER_GO_ON : 0);
    g.nChoice = -1;
    g.bMessage = 0;
    g.szMessage[0] = 0;
    // Other results leave bMessage at 0, and Update then skips the wait for a button.
    if (result == 1) {
        SetCursorShape(24);
        std::strcpy(g.szMessage, "パーティは全滅しました・・・");
        SystemMessagePrintf("%s", g.szMessage);
        DebugLogPrintf("GameOver: message %s\n", g.szMessage);
        g.bMessage = 1;
    }
    PlayBgm(GAME_OVER_MUSIC, 0);
    g.fTimer = GAME_OVER_FADE_MS;
    g.fLevel = 0;
    g.byStage = 0;
    s_dwPrevHold = g_dwButtonHold; // a key held into the screen is no press
    DebugLogPrintf("GameOver::Open\n");
}

bool GameOver::Update(float stepMs) {
    SGameOverWork& g = g_GameOver;
    if (!(g.wFlags & GAME_OVER_ACTIVE)) return false;
    if (g.wFlags & GAME_OVER_FADING) {
        g.fTimer -= stepMs;
        if (g.fTimer > 0) {
            g.fLevel = 1.0f - g.fTimer / GAME_OVER_FADE_MS;
        } else {
            g.fTimer = 0;
            g.fLevel = 1.0f;
            g.wFlags &= ~GAME_OVER_FADING;
            DebugLogPrintf("GameOver: faded in\n");
        }
    }
    if (g.byStage == 0) {
        if (g.bMessage) {
            // Leaving here holds the stage at 0, while the fade above still advances on each call.
            if (!PressedOverMessage()) return false;
            CloseSystemMessage();
            g.bMessage = 0;
        }
        s_Picture.Open(0, 0, 0.4f, GAME_OVER_PICTURE);
        g.byStage = 1;
        DebugLogPrintf("GameOver: picture\n");
    }
    if (g.byStage == 1 && (g.wFlags & GAME_OVER_CHOICE)) {
        OpenChoice((g.wFlags & GAME_OVER_GO_ON) != 0);
        g.byStage = 2;
    }
    return false;
}

void GameOver::OpenChoice(bool third) {
    CListWindow& w = g_GameOverChoice;
    SetCursorShape(24);
    const int n = third ? 3 : 2;
    SWindowLayout l{240, 296, n, 14, n, 0, 0, 0, s_apChoice, nullptr};
    w.SetLayout(&l);
    w.Center(true, false);
    AddWindow(&w, 1, 0);
    w.Open(true, false);
    w.m_nLastResult = LIST_NOTHING;
    // Wipes the button state so that the press that dismissed the message is not taken as a choice
    // as well.
    g_dwButtonHold = g_dwButtonTrig = 0;
    g_GameState.dwInputLock = 20;
    DebugLogPrintf("GameOver: choice of %d\n", n);
}

void GameOver::CloseChoice() {
    CListWindow& w = g_GameOverChoice;
    w.Close();
    w.m_nLastResult = LIST_NOTHING;
    RemoveWindow(&w);
}

int GameOver::GetChoice() {
    const CListWindow& w = g_GameOverChoice;
    if (!IsWindowOpen(&w)) return -1;
    return w.m_nLastResult >= 0 && w.m_nLastResult < w.m_nItems ? w.m_nLastResult : -1;
}

void GameOver::PollChoice() {
    // Keeps the first valid choice; later list results are ignored until Open or Reset puts
    // nChoice back to -1.
    if (g_GameOver.byStage == 2 && g_GameOver.nChoice < 0) g_GameOver.nChoice = GetChoice();
}

void GameOver::ClosePicture() {
    if (IsWindowOpen(&s_Picture)) CloseWindowFade(&s_Picture, 0.8f);
}

void GameOver::Draw() {
    const SGameOverWork& g = g_GameOver;
    if (!(g.wFlags & GAME_OVER_ACTIVE)) return;
    // The fade level becomes the alpha of a fixed grey: 0.5 gives 127, so the colour is
    // 0x7FA0A0A0.
    const DWORD a = static_cast<DWORD>(g.fLevel * 255.0f) & 0xFF;
    DrawCaptureImage(a << 24 | 0xA0A0A0);
}

/*
 * Runs the inn's menu: the player can exchange sepith through the workshop's page or pay for a
 * night. RunInn takes the money and closes its screen before RunInnRest darkens the picture, heals
 * the party, waits out the night and brings music and picture back.
 */
#include "menu/inn.h"
#include "core/bgm.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/inventory.h"
#include "core/system.h"
#include "field/follow_trail.h"
#include "field/frame_draw.h"
#include "menu/factory.h"
#include "menu/menu_common.h"
#include "menu/question.h"
#include "menu/town_service.h"
#include "platform/win32.h"
#include "script/expression.h"
#include "script/scenario.h"
#include "script/script.h"
#include "ui/menu_loop.h"
#include "ui/screen_fade.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr int NIGHT_TIMER = 2;
} // namespace

DWORD InnCost(DWORD pricePerMember) {
    // The product is formed in 64 bits and capped: four members at 0x50000000 would wrap to
    // 0x40000000 in 32 bits, but cost 0xFFFFFFFF here.
    const uint64_t cost = uint64_t(GetPartyCount()) * pricePerMember;
    return DWORD(std::min<uint64_t>(cost, 0xFFFFFFFFu));
}

void InnRefillParty() {
    for (DWORD id : g_GameState.adwPartyOrder) {
        if (id > 14) continue;
        SChrStatus& st = g_GameState.status[id];
        st.dwHp = st.dwHpMax;
        st.wEp = st.wEpMax;
        st.dwStatus = 0;
    }
}

void RunInnRest() {
    FadeOutBgmSwap(-1, 1000, 0);
    MenuSound(SE_INN_REST);
    FadeOut(0.8f, 255, 0x000000);
    WaitFadeEnd(nullptr);
    // Healing and moving the party wait until the fade has ended, so the change happens behind a
    // black screen.
    InnRefillParty();
    SGameState& gs = g_GameState;
    if (!(gs.chr[0].wFlags & CHR_FLAG_FREE)) g_FollowTrail.ResetTo(&gs.chr[0]);
    // The others are put on the leader's spot, facing the same way; the direction is kept in both
    // actor and chr, so both are set.
    for (int i = 1; i < MAX_PARTY; ++i) {
        if (gs.adwPartyOrder[i] == PARTY_EMPTY) continue;
        std::memcpy(gs.actor[i].vPos, gs.actor[0].vPos, sizeof gs.actor[i].vPos);
        gs.actor[i].fDirection = gs.actor[0].fDirection;
        gs.chr[i].fDirection = gs.chr[0].fDirection;
    }
    DebugLogPrintf("Inn: the party rests\n");
    g_FrameTimer.SetInterval(NIGHT_TIMER, INN_REST_MS);
    while (!g_FrameTimer.IsIntervalOver(NIGHT_TIMER)) {
        MessagePump();
        // Sleeps at most 20 at a time so messages keep being handled, and less near the end: with
        // 5 left it sleeps 5.
        Sleep(std::min<DWORD>(g_FrameTimer.IntervalRemaining(NIGHT_TIMER), 20));
    }
    WORD bgm = 0;
    if (const SScpHeader* h = reinterpret_cast<const SScpHeader*>(g_Script.m_pHeader)) {
        bgm = h->wBgm;
        // The number may be replaced here, so the test for 0, meaning no music, comes afterwards.
        ReplaceBgmNo(&bgm);
    }
    if (bgm) PlayBgm(bgm, 0);
    FadeIn(0.8f, 0x000000);
    // This loop has to advance the timer and the fade itself, or the fade would never finish.
    while (IsFadeBusy()) {
        Sleep(0);
        MessagePump();
        g_FrameTimer.Update(true, true);
        g_FrameTimer.Step();
        UpdateScreenFade();
        DrawFrame(1, 1);
    }
    DebugLogPrintf("Inn: morning\n");
}

void RunInn() {
    static char rows[2][16] = {" 休　む", " 換  金"};
    static char* apRows[2] = {rows[0], rows[1]};
    static const char* const help[2] = {"休憩して回復をします。", "何をしますか？"};
    int enables[2] = {1, 1};
    OpenSepithServiceScreen(g_ShopService.name);
    DebugLogPrintf("Inn: %s open\n", g_ShopService.name);
    bool rest = false;
    for (;;) {
        const int r = RunServiceMenu(apRows, enables, 2, help, "何をしますか？");
        if (r == LIST_CANCEL) break;
        if (r == 1) {
            RunFactoryPage(6, 0);
            ShowServiceSepithRates();
            RedrawServiceMoney();
            continue;
        }
        if (r != 0) continue;
        const DWORD cost = InnCost(DWORD(g_ShopService.count));
        char q[160];
        std::snprintf(q, sizeof q, "%c#0C宿泊料は#3C%uミラ#0Cとなります。よろしいですか？", 6,
                      cost);
        if (!ServiceAsk(1, q)) continue;
        // The money is checked only after the player agrees; when short, nothing is taken and the
        // menu returns.
        if (g_GameState.dwMoney < cost) {
            MenuSound(SE_MENU_REFUSE);
            ServiceMessage("%cミラが足りません。", 6);
            continue;
        }
        SubMoney(cost);
        RedrawServiceMoney();
        DebugLogPrintf("Inn: paid %u\n", cost);
        rest = true;
        break;
    }
    CloseSepithServiceScreen();
    if (rest) RunInnRest();
}

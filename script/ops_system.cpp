// The operations that hand control to other parts of the game: the scripted battle, the save
// screen and the camp menu's item list, the town services, the party order store, the picture
// window, the return to the title, the minigames and the system commands.
#include "battle/battle.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/save_file.h"
#include "core/settings.h"
#include "menu/camp_menu.h"
#include "menu/caption_window.h"
#include "menu/save_menu.h"
#include "menu/town_service.h"
#include "minigame/fishing.h"
#include "minigame/map_game.h"
#include "minigame/casino_games.h"
#include "minigame/pending.h"
#include "render/chip_texture.h"
#include "script/expression.h"
#include "script/ops_party.h"
#include "script/script.h"
#include "ui/minimap.h"
#include "ui/place_name.h"
#include "ui/screen_fade.h"
#include "ui/transition.h"
#include <cstring>

namespace {

constexpr int SYSCOMMAND_OPERANDS = 8;
constexpr DWORD FISH_SUM_MAX = 0xFFFF;

bool Next(SScpTask* t, const SScpReader& r) {
    SetPcFrom(t, r);
    return true;
}

// int32 set, int32 script file, u8 type, u16 flags, u8 character. The pc moves on first so that
// the script continues after the battle at its next command; the battle runs on the main loop's
// next pass.
bool OpBattle(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int32_t set = r.I32();
    const DWORD file = r.U32();
    const BYTE type = r.U8();
    const WORD flags = r.U16();
    const BYTE chr = r.U8();
    SetPcFrom(t, r);
    if (!r.ok) return false;
    BattleEntry(set, file, type, chr, WORD(flags | 0x1));
    return false;
}

bool OpSaveMenu(CScript*, SScpTask* t) {
    SetPcFrom(t, TaskReader(t));
    RunSaveMenu();
    return true;
}

// three operand bytes, not read; the choice is read with wait_item_choice
bool OpItemList(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    r.U8(), r.U8(), r.U8();
    SetPcFrom(t, r);
    if (!r.ok) return false;
    OpenScriptItemList();
    return true;
}

bool OpTownService(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE service = r.U8();
    SetPcFrom(t, r);
    if (!r.ok) return false;
    s->m_nResult = RunTownService(service, -1) == 1 ? 1 : 0;
    return true;
}

bool OpTownServiceArg(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE service = r.U8();
    const WORD argument = r.U16();
    SetPcFrom(t, r);
    if (!r.ok) return false;
    s->m_nResult = RunTownService(service, argument) == 1 ? 1 : 0;
    return true;
}

bool OpPartySave(CScript* s, SScpTask* t) {
    std::memcpy(s->m_adwSavedParty, g_GameState.adwPartyOrder, sizeof s->m_adwSavedParty);
    return Next(t, TaskReader(t));
}

bool OpPartyRestore(CScript* s, SScpTask* t) {
    std::memcpy(g_GameState.adwPartyOrder, s->m_adwSavedParty, sizeof s->m_adwSavedParty);
    return Next(t, TaskReader(t));
}

// u32 picture, u16 x, u16 y, int32 fade ms
bool OpPictureOpen(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const DWORD picture = r.U32();
    const WORD x = r.U16(), y = r.U16();
    const int32_t ms = r.I32();
    if (r.ok) g_PictureWindow.Open(x, y, float(ms) / 1000.0f, picture);
    return Next(t, r);
}

bool OpPictureClose(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int32_t ms = r.I32();
    if (r.ok) CloseWindowFade(&g_PictureWindow, float(ms) / 1000.0f);
    return Next(t, r);
}

// Back to the title; mode 1 first switches the menu setting on and writes the settings file.
bool OpTitle(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8();
    SetPcFrom(t, r);
    HideLetterbox();
    ResetLetterbox();
    if (r.ok && mode == 1) {
        SetMenuSettingOn();
        if (!SaveRegistry()) DebugLogPrintf("Script: the settings file could not be written\n");
    }
    s->m_bReturnToTitle = 1;
    CScript::EndTask(t);
    return false;
}

bool OpCampMenuExit(CScript*, SScpTask* t) {
    RequestCampMenuExit();
    g_MinimapWork.w18 = 0; // the marker word
    return Next(t, TaskReader(t));
}

// u8 clear, u32 mask
bool OpFlags2Set(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE clear = r.U8();
    const DWORD mask = r.U32();
    if (r.ok) {
        if (clear == 0)
            g_GameState.dwFlags2 |= mask;
        else
            g_GameState.dwFlags2 &= ~mask;
    }
    return Next(t, r);
}

// Sub-command 16: the party from work integers; 255 leaves an operand out.
void RebuildParty(const int32_t v[SYSCOMMAND_OPERANDS]) {
    ClearParty();
    for (int k = 0; k < 4; ++k) {
        if (v[k] == 255) continue;
        const int32_t id = GetWorkInt(uint32_t(v[k]));
        if (id < 0 || id >= MAX_CHR_ID) {
            DebugLogPrintf("Script: party rebuild skips character id %d\n", id);
            continue;
        }
        AddPartyMember(WORD(id), 255);
        if (v[k + 4] != 255) SetPartner(GetWorkInt(uint32_t(v[k + 4])), WORD(id));
    }
}

// Sub-command 18: the catches of a fish at every spot (the record's 50 counters), saturating at
// 0xFFFF. The minigames' view of the record counts its offsets from 2 bytes before the record's
// own layout; the counters are the same bytes.
int32_t FishRecordSum(int32_t fish) {
    if (fish < 0 || fish >= int32_t(sizeof g_GameState.fish / sizeof g_GameState.fish[0]))
        return 0;
    DWORD sum = 0;
    for (BYTE c : g_GameState.fish[fish].abyCount)
        sum += c;
    return int32_t(sum > FISH_SUM_MAX ? FISH_SUM_MAX : sum);
}

// Sub-command 2: true once a decide or cancel press arrives with the leader within e of (b, c, d).
bool PressedNear(const int32_t v[SYSCOMMAND_OPERANDS]) {
    if (!(g_dwButtonTrig & (BTN_MASK_DECIDE | BTN_MASK_CANCEL))) return false;
    const float* p = g_GameState.actor[0].vPos;
    const float dx = p[0] - float(v[0]) * 0.001f, dy = p[1] - float(v[1]) * 0.001f,
                dz = p[2] - float(v[2]) * 0.001f;
    const float r = float(v[3]) * 0.001f;
    return dx * dx + dy * dy + dz * dz <= r * r;
}

void RefillAllCharacters() {
    for (int i = 0; i < 32; ++i) {
        SChrStatus& st = g_GameState.status[i];
        st.dwStatus = 0;
        st.dwHp = st.dwHpMax;
        st.wEp = st.wEpMax;
    }
}

// u8 sub, 8 x int32 (b, c, d, e, f, g, h, l); 34 bytes in all.
bool OpSysCommand(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE sub = r.U8();
    int32_t v[SYSCOMMAND_OPERANDS];
    for (int32_t& x : v)
        x = r.I32();
    if (!r.ok) return Next(t, r);
    switch (sub) {
    case 1:
        RequestCampMenuExit();
        break;
    case 2:
        if (!PressedNear(v)) return false; // waits on this command
        break;
    case 11:
        RunRoulette();
        break;
    case 12:
        RunSlotMachine(v[0]);
        break;
    case 13:
        RunBlackjack();
        break;
    case 14:
        s->m_nResult = RunFishing(BYTE(v[0]), float(v[1]) * 0.001f, float(v[2]) * 0.001f,
                                  float(v[3]) * 0.001f, WORD(v[4]), float(v[5]) * 0.001f,
                                  float(v[6]) * 0.001f, float(v[7]) * 0.001f)
                           ? 1
                           : 0;
        break;
    case 15:
        RunPoker();
        break;
    case 16:
        RebuildParty(v);
        break;
    case 17:
        RunMapGame();
        break;
    case 18:
        s->m_nResult = FishRecordSum(v[0]);
        break;
    case 19:
        if (RunCampMenu(1, true, v[0]) == CAMP_TITLE) {
            SetPcFrom(t, r);
            s->m_bReturnToTitle = 1;
            CScript::EndTask(t);
            return false;
        }
        break;
    case 20:
        StartSwirlFadeOut(float(v[0]) * 0.001f);
        break;
    case 21:
        RefillAllCharacters();
        break;
    case 22: {
        SetPcFrom(t, r);
        const bool wasPaused = g_FrameTimer.m_bPaused != 0;
        g_FrameTimer.Pause();
        AutoSave();
        ShowNotice();
        if (!wasPaused) g_FrameTimer.Resume();
        return true;
    }
    case 23:
        ResetChipTextureSlots();
        break;
    default:
        break;
    }
    return Next(t, r);
}

} // namespace

void InstallSystemOps() {
    ScpOpHandler* o = g_ScpOpTable;
    o[0x0f] = OpBattle;
    o[0x17] = OpSaveMenu;
    o[0x18] = OpItemList;
    o[0xa9] = OpTownService;
    o[0xaa] = OpPartySave;
    o[0xab] = OpPartyRestore;
    o[0xad] = OpPictureOpen;
    o[0xae] = OpPictureClose;
    o[0xaf] = OpTownServiceArg;
    o[0xb4] = OpTitle;
    o[0xc0] = OpSysCommand;
    o[0xc2] = OpCampMenuExit;
    o[0xc4] = OpFlags2Set;
}

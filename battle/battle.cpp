/*
 * Carries a battle from the request made in the field to a board that is ready to run, and tears
 * it down again. BattleEntry records the request and backs up the game state; StartBattle then
 * clears the battle object, resolves the setting through BattleEntrySub and chooses the music,
 * after which SetupBattle loads the data, places the units and starts their scripts. Release
 * undoes the set-up and hands the camera back to the field. The steps share g_Battle, g_BtRequest
 * and the parallel arrays ChrWork and g_BtDispWork, where one unit number selects both the rules
 * record and the display record. The order matters, since the reset wipes what BattleEntrySub
 * fills in and the music choice reads the set it has picked.
 */
#include "battle/battle.h"
#include "battle/break_map.h"
#include "battle/tutorial.h"
#include "battle/draw_bar.h"
#include "battle/condition.h"
#include "battle/battle_command.h"
#include "battle/info_window.h"
#include "battle/hit_delay.h"

#include "battle/at_bar.h"
#include "battle/battle_load.h"
#include "battle/magic_algo.h"
#include "battle/summon.h"
#include "battle/screen_geometry.h"
#include "battle/battle_result.h"
#include "core/bgm.h"
#include "core/chip_pool.h"
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "field/chr_sprite.h"
#include "field/pending.h"
#include "render/texture_cache.h"
#include "ui/menu_loop.h"
#include "ui/pending.h"
#include <cmath>
#include <cstring>

SBtRequest g_BtRequest;
BYTE g_byBattleChr = 0xFF;
CBattle g_Battle;

// The eight cells are distinct and lie within x 7-9 and y 6-9, around the middle of the 17 by 17
// board, so two party slots can't share a cell.
const SBtPlace g_BackAttackPlace[BT_PARTY_SLOTS] = {
    {8, 6, 180}, {8, 9, 0}, {7, 7, 225}, {9, 8, 45},
    {8, 7, 180}, {8, 8, 0}, {7, 8, 315}, {9, 7, 120},
};
namespace {
// Extra members (flag 0x2000) by their number and order.
const BYTE kExtraPlace[4][4][2] = {
    {{8, 1}},
    {{7, 1}, {9, 1}},
    {{7, 1}, {9, 1}, {8, 0}},
    {{7, 1}, {9, 1}, {7, 0}, {9, 0}},
};
constexpr float kFirstCaptionMs = 1500.0f;
} // namespace

// Puts the fields into the "nothing chosen" state before a first request arrives. Indices use -1
// because 0 is a valid unit, while m_nPrevCursorUnit gets -11 so that it differs from
// m_nCursorUnit right after a reset. Reset repeats much of this per battle; what it leaves out
// carries over from one battle to the next.
CBattle::CBattle() {
    std::memset(m_abSBreakRequest, 0, sizeof m_abSBreakRequest);
    m_bExtraKnockedOut = m_bEnemyRanAway = m_bPartyEscaped = m_bFlagUnitKnockedOut = 0;
    m_bCriticalRequest = m_bRetry = m_bRetryAsked = m_bGameOver = m_bWonNoItems = 0;
    m_bSCraftByte = 0;
    m_byFallenParty = 0;
    for (SBtScpBlock& b : m_aBlock) {
        b.dwSize = 0;
        for (SBtScpThread& t : b.thread)
            t = SBtScpThread{};
    }
    m_dwSetNo = m_dwControlId = m_dwSetupSetNo = 0;
    m_byMonsterSet = m_byEncounter = m_nResult = 0;
    m_fPhaseTimer = 0;
    m_nScanUnit = 0;
    m_nState = m_nPhase = m_nStep = 0;
    m_nActor = m_nPrevActor = m_nCursorUnit = -1;
    m_nPrevCursorUnit = -11;
    m_nTargetInfoWanted = m_nTargetInfoShown = m_nPassiveUnit = -1;
    m_anCursorCell[0] = m_anCursorCell[1] = -1;
    m_dwFixedDamage = m_dwFixedActor = 0;
    m_dwClock = m_dwLastTimer = 0;
    m_byTurnUI = 0;
    m_bFirstFrame = false;
    ResetScreenState();
    std::memset(m_awSepith, 0, sizeof m_awSepith);
    std::memset(m_awDrop, 0, sizeof m_awDrop);
    // Filling with 0xFF bytes makes each word 0xFFFF, so an unused row can't be taken for entry 0.
    std::memset(m_awLearned, 0xFF, sizeof m_awLearned);
    std::memset(m_awGetExp, 0, sizeof m_awGetExp);
    m_nResultIndex = 0;
    m_byPinch = m_byPinchArmed = m_byPinchMayEnd = 0;
    m_nMusic = m_nPinchReturnMusic = 0;
    m_fPinchTimer = 0;
    m_nFieldMusic = -1;
    ResetCommandState();
    m_dwFieldMusicPos = 0;
    m_dwFlags = 0;
    m_nHoldPoint = 0;
    m_wSetFlags = m_wTutorialMask = m_wTutorialPage = m_wScriptParam = m_wChainWord = 0;
    m_fCameraYaw = 0;
    m_fTimeScale = 1.0f;
    m_nChainCount = 0;
    m_dwTurnLimit = m_dwActions = 0;
    m_bySummons = 0;
    for (int& m : m_anMarks)
        m = -1;
    m_nMarkCount = 0;
    std::memset(m_afSunLight, 0, sizeof m_afSunLight);
    std::memset(m_adwGauge, 0, sizeof m_adwGauge);
    std::memset(&m_MapHit, 0, sizeof m_MapHit);
    std::memset(m_abyMapBounds, 0, sizeof m_abyMapBounds);
    std::memset(m_anRouteGrid, 0, sizeof m_anRouteGrid);
    ResetBoardState();
    m_nChipCache = 0;
    for (DWORD& c : m_adwChipCache)
        c = 0xFFFFFFFF;
    for (auto& t : m_apTexture)
        t = nullptr;
    ResetLoopState();
    m_bFirstPass = 0;
}

// Shared by the constructor and Reset. m_bFirstPass is deliberately absent from the list: a retry
// sets it, and clearing it here would lose it when the battle is reset. A new loop field belongs
// here if it must not leak into the next battle.
void CBattle::ResetLoopState() {
    m_nSavedPhase = m_nSavedStep = 0;
    m_fStepTime = 0;
    m_dwTurnElapsed = 0;
    m_dwSceneColour = 0;
    m_byKnockBackCtx = 255;
    m_byPassiveRunning = 0;
    m_bIntroDone = 0;
    m_wTutorialWait = 0;
    std::memset(m_abyNoPause, 0, sizeof m_abyNoPause);
    std::memset(m_abyTurnCount, 0, sizeof m_abyTurnCount);
    std::memset(m_afHome, 0, sizeof m_afHome);
    m_fStoredCameraAngle = 0;
    m_dwImmunityOverride = 0;
    m_dwPhaseSteps = 0;
    m_wForcedChoice = 0;
    m_TPoint = {0, 0, {0, 0, 0}};
    ResetMagicState();
    ResetSummonState();
    m_AimPoint = {0, 0, 0};
}

// The program's shutdown calls Release while the device and the pools live; at exit nothing is
// left to free, and the other global records may be gone already.
CBattle::~CBattle() = default;

// --- entry ---

void BattleEntry(int setNo, DWORD controlId, int encounter, int chr, WORD flags) {
    DebugLogPrintf("BattleEntry No[%d] Chr[%d]\n", setNo, chr);
    CloseScriptWindows();
    g_byBattleChr = static_cast<BYTE>(chr);
    g_Battle.m_byTurnUI = 0;
    HideMouseCursor();
    CloseMinimap(800);
    HideNotice();
    // The flag has to be tested on the argument, because the request record is filled in further
    // down.
    if (!(flags & BATTLE_FLAG_KEEP_SOUND)) SoundEffectStopAll();
    StartSceneFadeOut();
    // The copy is taken before the dwState changes below, so the backup holds the field's camera
    // flags and no battle request.
    std::memcpy(&g_GameStateBattle, &g_GameState, sizeof(SGameState));
    // StartBattle narrows this to 16 bits again, so battle flags from 0x10000 upwards can't come
    // in through a request.
    g_BtRequest.dwFlags = flags;
    g_BtRequest.dwSetNo = static_cast<DWORD>(setNo);
    g_BtRequest.dwControlId = controlId;
    g_BtRequest.byEncounter = static_cast<BYTE>(encounter);
    g_GameState.dwState &= ~GS_FLAG_CAMERA_FOLLOW;
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT | GS_FLAG_BATTLE_REQUEST;
    DebugLogWrite("BattleEntry ... end\n");
}

// Weighted draw over running sums, with zero weights skipped. Weights {30, 0, 50, 20} give sums
// {30, 80, 100} for sets {0, 2, 3}: a draw of 29 picks set 0, 30 to 79 picks set 2, and 80 picks
// set 3.
int DrawMonsterSet(const BYTE weights[4]) {
    int sums[4], sets[4], n = 0, total = 0;
    for (int i = 0; i < MONSTER_SET_COUNT; ++i) {
        if (!weights[i]) continue;
        total += weights[i];
        sums[n] = total;
        sets[n++] = i;
    }
    // Leaves before the draw, so RandomN isn't called with a range of 0.
    if (n == 0) return -1;
    int r = RandomN(static_cast<WORD>(total));
    for (int i = 0; i < n; ++i)
        if (r < sums[i]) return sets[i];
    return sets[n - 1];
}

// Set numbers from BATTLE_SCRIPTED_SET up are looked up in the second table and take no weighted
// draw. On failure the identity fields are already overwritten, but the set flags, the state and
// the camera limits are not, so the caller must act on the false.
bool BattleEntrySub(DWORD setNo, BYTE monsterSet, DWORD controlId, BYTE encounter) {
    CBattle& b = g_Battle;
    b.m_dwSetNo = setNo;
    b.m_dwControlId = controlId;
    b.m_byEncounter = encounter;
    WORD setFlags = 0;
    if (setNo >= static_cast<DWORD>(BATTLE_SCRIPTED_SET)) {
        const BYTE* rec = FindBtlSet2(static_cast<int>(setNo), nullptr);
        if (!rec) return false;
        setFlags = reinterpret_cast<const SBtlSetting2*>(rec)->flags;
        b.m_byMonsterSet = 0;
    } else {
        const BYTE* rec = FindBtlSet(static_cast<int>(setNo), nullptr);
        if (!rec) {
            DebugLogPrintf("BattleEntrySub(): no battle setting %u\n", setNo);
            return false;
        }
        const SBtlSetting* set = reinterpret_cast<const SBtlSetting*>(rec);
        setFlags = set->flags;
        // 255 asks for a draw by weight. It has to be handled before the range check below, which
        // would turn it into set 0.
        if (monsterSet == 255) {
            int n = DrawMonsterSet(set->weight);
            if (n < 0) {
                DebugLogWrite("BattleEntrySub(): 戦闘設定にモンスターセットが見つかりません。\n");
                return false;
            }
            monsterSet = static_cast<BYTE>(n);
        }
        // A number passed in by the caller that is out of range falls back to the first set
        // instead of failing.
        if (monsterSet >= MONSTER_SET_COUNT) monsterSet = 0;
        b.m_byMonsterSet = monsterSet;
    }
    b.m_wSetFlags = setFlags;
    g_GameState.dwState &= ~GS_FLAG_CAMERA_FOLLOW;
    g_GameState.dwState |= 0x20020;
    b.m_nState = b.m_nPhase = b.m_nStep = 0;
    // Opens the yaw limits to the full circle, replacing limits the field may have set.
    g_GameState.camera.wYawMin = 0;
    g_GameState.camera.wYawMax = 360;
    ResetInputState();
    SuppressMouseDecide();
    return true;
}

// Turns the pending request into a battle. The seed comes first because BattleEntrySub may draw
// the monster set; Reset comes before BattleEntrySub because it zeroes the set number, monster set
// and setting flags; the music comes last because it reads all three.
void CBattle::StartBattle() {
    m_bRetry = 0;
    if (DWORD seed; GetFixedRandomSeed(&seed)) {
        SeedRandom(seed); // a recorded run: the same battle whatever the field drew before
        DebugLogPrintf("Battle: random seed %u\n", seed);
    }
    Reset(static_cast<WORD>(g_BtRequest.dwFlags));
    if (!BattleEntrySub(g_BtRequest.dwSetNo, 255, g_BtRequest.dwControlId,
                        g_BtRequest.byEncounter)) {
        // An unknown setting skips set-up and goes straight to the finish state with result 5,
        // BATTLE_SCRIPT_END. The fade level is set to 0 and the music choice is never reached, so
        // the field's track isn't swapped.
        SetScreenFadeLevel(0);
        m_nState = BATTLE_STATE_FINISH;
        m_nResult = 5;
        return;
    }
    StartBattleMusic(false);
}

// Clears one battle's state. It does not itself write m_bRetry, m_bFirstPass or the remembered
// field music and its position, which have to outlast a reset. The state is set to
// BATTLE_STATE_SETUP at the end; StartBattle may still replace it with the finish state.
void CBattle::Reset(WORD flags) {
    ResetBtRuleState();
    m_dwClock = 0;
    m_dwSetNo = 0;
    m_byMonsterSet = 0;
    m_nMusic = 0;
    m_dwSetupSetNo = 0;
    m_bySummons = 0;
    m_wScriptParam = 0;
    m_byPinch = m_byPinchArmed = 0;
    m_bRetryAsked = m_bGameOver = 0;
    m_bExtraKnockedOut = m_bWonNoItems = m_bSCraftByte = 0;
    m_byFallenParty = 0;
    m_wChainWord = 0;
    m_nChainCount = 0;
    m_dwTurnLimit = m_dwActions = 0;
    m_nActor = m_nPrevActor = m_nCursorUnit = -1;
    m_anCursorCell[0] = m_anCursorCell[1] = -1;
    ResetBoardState();
    m_nTargetInfoWanted = m_nTargetInfoShown = m_nPassiveUnit = -1;
    m_nPrevCursorUnit = -11;
    ResetCommandState();
    m_nMarkCount = 0;
    for (int& m : m_anMarks)
        m = -1;
    ResetAllDispWork();
    ResetAllUnits();
    m_wTutorialPage = m_wTutorialMask = m_wSetFlags = 0;
    // A plain assignment, so bits the last battle gathered, such as BATTLE_FLAG_LIVE,
    // BATTLE_FLAG_CONTROL and BATTLE_FLAG_FIXED_MUSIC, are dropped along with the old request
    // flags.
    m_dwFlags = flags;
    m_fTimeScale = 1.0f;
    CameraResetCommands();
    g_GameState.dwState &= ~GS_FLAG_NO_FIELD_ACTION;
    g_GameState.dwFlags2 &= ~0x20u;
    InitLantern();
    InitCutIns();
    ResetPassiveState();
    ResetScreenState();
    m_bEnemyRanAway = m_bPartyEscaped = 0;
    m_nResult = 0;
    m_nHoldPoint = 0;
    ResetLoopState();
    m_nState = BATTLE_STATE_SETUP;
}

// --- music ---

void CBattle::PlayBattleMusic() {
    // 0 means that no music was found for the setting, and the current track is then left alone.
    if (m_nMusic > 0) PlayBgm(m_nMusic, 0);
}

// Picks the battle track and, on a first start, remembers the field's track and position for
// later. A retry skips that part, so the values noted at the first start survive. When the field
// already plays the battle's track, nothing is faded and the pinch check is skipped, so the music
// runs on unbroken.
void CBattle::StartBattleMusic(bool retry) {
    m_byPinch = m_byPinchArmed = 0;
    m_fPinchTimer = 0;
    m_nMusic = 0;
    if (m_dwSetNo >= static_cast<DWORD>(BATTLE_SCRIPTED_SET)) {
        if (const BYTE* rec = FindBtlSet2(static_cast<int>(m_dwSetNo), nullptr)) {
            m_nMusic = static_cast<int>(reinterpret_cast<const SBtlSetting2*>(rec)->music);
            m_wSetFlags = reinterpret_cast<const SBtlSetting2*>(rec)->flags;
        }
    } else if (const BYTE* rec = FindBtlSet(static_cast<int>(m_dwSetNo), nullptr)) {
        if (const SMonsterSet* set = GetMonsterSet(rec, m_byMonsterSet))
            m_nMusic = static_cast<int>(set->music);
        m_wSetFlags = reinterpret_cast<const SBtlSetting*>(rec)->flags;
    }
    bool same = false;
    if (!retry) {
        m_nFieldMusic = GetBgmNo();
        same = m_nFieldMusic == m_nMusic;
        if (!same) {
            m_nFieldMusic = GetBgmNo();
            // -1 means that no field track is playing, so there is no position to keep.
            if (m_nFieldMusic != -1) m_dwFieldMusicPos = FadeOutBgmSwap(0, 1000, 0);
        }
    }
    // The units aren't loaded yet at this point, so the party is filled in from the game state
    // just long enough for the pinch check to judge its HP. The two resets at the end of the block
    // wipe these temporary records before SetupBattle loads the real ones.
    if (!same) {
        for (int k = 0; k < BT_PARTY_SLOTS; ++k) {
            DWORD chr = g_GameState.adwPartyOrder[k];
            // Party order entries of 15 and above hold no character; using one would index past
            // the status records meant here.
            if (chr >= 15) continue;
            SBtObjWork& u = ChrWork[k];
            u.wFlags = static_cast<WORD>((u.wFlags & 0x3FFF) | SIDE_PARTY);
            u.stLive = g_GameState.status[chr];
            SetLevelStatus(&u.stBase, static_cast<int>(chr), &u.stLive);
            // The pinch count goes by the down condition, so a member at 0 HP needs it set. The
            // test on the maximum keeps a blank status record from counting as knocked out.
            if (u.stLive.dwHp == 0 && u.stLive.dwHpMax > 0)
                SetCondition(&u, 0, CONDITION_DEAD, 0, 0);
        }
        // The enemy slots get 1 HP for the same check: with the whole party down, UpdatePinchMusic
        // goes on only if ListLiveEnemies finds someone.
        for (int k = BT_ENEMY_FIRST; k < BT_SIDE_UNITS; ++k) {
            ChrWork[k].stLive.dwHp = 1;
            ChrWork[k].wFlags = static_cast<WORD>((ChrWork[k].wFlags & 0x6FFF) | SIDE_ENEMY);
        }
        // With init set, this changes just the number in m_nMusic; no track is started or swapped
        // here.
        UpdatePinchMusic(true, 0);
        ResetAllDispWork();
        ResetAllUnits();
    }
    // From here on UpdatePinchMusic returns early on this flag, so the track isn't switched during
    // the battle.
    if (m_wSetFlags & BTLSET_FLAG_FIXED_MUSIC) m_dwFlags |= BATTLE_FLAG_FIXED_MUSIC;
}

namespace {
// low and down never count the same unit. The HP sums are 64 bits wide, so adding several 32-bit
// values can't wrap.
struct SPinchCount {
    int units = 0, low = 0, down = 0;
    uint64_t hp = 0, hpMax = 0;
};
// Tallies the present units from first to last, both included. A unit is low when its HP is
// strictly under lowRate of its maximum: at 0.3 and a maximum of 1000, 299 is low and 310 is not.
// Downed units still add their maximum to hpMax, which pulls the group's share down.
SPinchCount CountPinch(int first, int last, float lowRate, bool needParty) {
    SPinchCount c;
    for (int i = first; i <= last; ++i) {
        const SBtObjWork& u = ChrWork[i];
        if (!IsUnitPresent(u) || (needParty && !(u.wFlags & SIDE_PARTY))) continue;
        ++c.units;
        if (HasCondition(&u, CONDITION_DEAD))
            ++c.down;
        else if (static_cast<float>(u.stLive.dwHp) < lowRate * static_cast<float>(u.stLive.dwHpMax))
            ++c.low;
        c.hp += u.stLive.dwHp;
        c.hpMax += u.stLive.dwHpMax;
    }
    return c;
}
} // namespace

// Switches between the normal and the pinch track, with m_byPinch as the current side. It begins
// at 30 percent and ends above 60, so HP hovering around one limit doesn't flip the music back and
// forth. init makes the check run at once and choose a number without touching playback.
void CBattle::UpdatePinchMusic(bool init, float stepMs) {
    if (init) {
        m_byPinchArmed = 1;
        m_fPinchTimer = BATTLE_PINCH_INTERVAL_MS;
    }
    m_fPinchTimer += stepMs;
    // The timer returns to 0 only when a switch happens. The interval is therefore a minimum gap
    // between switches; once it has passed, the test runs on each call.
    if (m_fPinchTimer < BATTLE_PINCH_INTERVAL_MS) return;
    if ((m_dwFlags & BATTLE_FLAG_FIXED_MUSIC) || (m_wSetFlags & BTLSET_FLAG_NO_PINCH)) return;
    if (m_byPinch == 0 && m_byPinchArmed) {
        SPinchCount c = CountPinch(0, 3, 0.3f, false);
        // A party can be in a pinch as a whole while one member is well. With maxima of 100 and HP
        // of 10, 10, 10 and 80, the sum 110 is under 120, so all four count as low.
        if (static_cast<double>(c.hp) <= 0.3 * static_cast<double>(c.hpMax)) c.low = c.units;
        // Rounded up: three units give 2, and a single unit gives 1.
        int half = (c.units + 1) / 2;
        // False when the whole party is down and no live enemy is left, so the pinch track doesn't
        // begin then.
        bool standing = c.units > c.down || ListLiveEnemies(nullptr) > 0;
        if (c.units > 0 && standing && (c.low > 0 || c.down > 0) &&
            (c.low + c.down >= c.units || c.down >= half)) {
            DebugLogWrite("BGM変更：ピンチ\n");
            // During init the field's track may still be the current one, so the return track is
            // the one just chosen for this battle, not what GetBgmNo reports.
            m_nPinchReturnMusic = init ? m_nMusic : GetBgmNo();
            if (init)
                m_nMusic = BATTLE_PINCH_MUSIC;
            else {
                m_nMusic = BATTLE_PINCH_MUSIC;
                FadeOutBgmSwap(BATTLE_PINCH_MUSIC, 600, 0);
            }
            m_fPinchTimer = 0;
            m_byPinch = 1;
        }
    } else if (m_byPinch == 1 && m_byPinchMayEnd) {
        SPinchCount c = CountPinch(0, 3, 0.6f, true);
        int half = (c.units + 1) / 2;
        // All three conditions must hold to go back: total HP above 60 percent, at least one unit
        // neither low nor down, and fewer than half of the units down.
        if (static_cast<double>(c.hp) > 0.6 * static_cast<double>(c.hpMax) &&
            c.low + c.down < c.units && c.down < half) {
            DebugLogPrintf("BGM変更：通常 %d\n", m_nPinchReturnMusic);
            m_nMusic = m_nPinchReturnMusic;
            if (!init) FadeOutBgmSwap(m_nMusic, 1500, 0);
            m_fPinchTimer = 0;
            m_byPinch = 0;
        }
    }
}

// Subtracts without going below 0, since the HP is unsigned and would wrap to a huge value. The
// down condition is not set here; a unit left at 0 HP is for FindNewlyDownedUnit to notice. A hit
// on a party unit also arms the pinch check.
void CBattle::LoseHP(int unit, DWORD n) {
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return;
    u->stLive.dwHp = u->stLive.dwHp > n ? u->stLive.dwHp - n : 0;
    // Gauges exist for the side units alone, so a higher unit number would write past the array.
    if (unit < BT_SIDE_UNITS) m_adwGauge[unit][1] = u->stLive.dwHp;
    if (u->wFlags & SIDE_PARTY) m_byPinchArmed = 1;
}

// --- set-up ---

void AddATDelay(int unit, int base) {
    AddUnitATDelay(GetBtlUnit(unit), static_cast<DWORD>(base));
}

// Board y goes to the third coordinate; the second is height. Neither the unit number nor the cell
// is checked, so callers clamp first, as PlaceUnits does.
void PlaceUnit(int unit, int x, int y, int facing) {
    SBtDispWork& d = g_BtDispWork[unit];
    d.vPos[0] = static_cast<float>(x); // cells are centred on whole numbers
    d.vPos[1] = 0.0f;
    d.vPos[2] = static_cast<float>(y);
    d.fFacing = static_cast<float>(facing);
    for (int i = 0; i < 3; ++i) {
        d.vModelPos[i] = d.vPos[i];
        // Travel and walk points are set to the same spot, so the unit stands still and keeps no
        // route from an earlier position.
        ChrWork[unit].vTravelStart[i] = ChrWork[unit].vTravelEnd[i] = d.vPos[i];
        ChrWork[unit].vWalkTo[i] = d.vPos[i];
    }
}

// Truncates, which is exact for positions written by PlaceUnit. A unit between cells, at x 8.7,
// reads as cell 8.
void GetUnitCell(int unit, int* x, int* y) {
    const SBtDispWork& d = g_BtDispWork[unit];
    *x = static_cast<int>(d.vPos[0]);
    *y = static_cast<int>(d.vPos[2]);
}

namespace {

// A back attack uses the fixed table for every party slot, guests included. Otherwise guests take
// the cells reserved for their number, and the rest stand by the player's formation.
void PlaceUnits(CBattle& b) {
    bool back = b.m_byEncounter == BATTLE_ENCOUNTER_BACK;
    int extras = CountExtraMembers(false), extra = 0;
    // The cell table has rows for one to four extra members; guests beyond the fourth fall through
    // to the formation branch.
    if (extras > 4) extras = 4;
    for (int k = 0; k < BT_PARTY_SLOTS; ++k) {
        SBtObjWork& u = ChrWork[k];
        if (!IsUnitPresent(u)) continue;
        if (back) {
            PlaceUnit(k, g_BackAttackPlace[k].x, g_BackAttackPlace[k].y,
                      g_BackAttackPlace[k].facing);
        } else if ((u.wFlags & UNIT_GUEST) && extras > 0 && extra < extras) {
            // The row depends on how many guests there are, so the group stays balanced around x
            // 8: two guests use row 1 and stand at (7, 1) and (9, 1).
            PlaceUnit(k, kExtraPlace[extras - 1][extra][0], kExtraPlace[extras - 1][extra][1], 0);
            ++extra;
        } else {
            // Shifts the small formation grid onto the board: formation cell (3, 1) becomes (8,
            // 3). The clamp keeps the result within 0 to 16.
            int x = g_GameState.abyFormation[2 * k] + 5;
            int y = g_GameState.abyFormation[2 * k + 1] + 2;
            PlaceUnit(k, x < BATTLE_GRID ? x : BATTLE_GRID - 1,
                      y < BATTLE_GRID ? y : BATTLE_GRID - 1, 0);
        }
    }
    for (int k = BT_ENEMY_FIRST; k < BT_SIDE_UNITS; ++k) {
        if (!IsUnitPresent(ChrWork[k])) continue;
        // One packed value: x in the low byte, y in the next, and the facing as a signed upper
        // half. 0x00B40508 is cell (8, 5) facing 180.
        DWORD p = GetMonsterSetPlacement(static_cast<int>(b.m_dwSetNo), b.m_byMonsterSet,
                                         back ? 1 : 0, k - BT_ENEMY_FIRST);
        int x = p & 0xFF, y = (p >> 8) & 0xFF;
        int facing = static_cast<SHORT>(p >> 16);
        PlaceUnit(k, x < BATTLE_GRID ? x : BATTLE_GRID - 1, y < BATTLE_GRID ? y : BATTLE_GRID - 1,
                  facing);
    }
}

// Gives the present units their opening AT delay, so they must be loaded already. The surprise
// bonus is a second addition on top of the base of 3 or 4, and AddATDelay scales both by speed.
void FirstDelays(CBattle& b) {
    for (int k = 0; k < BT_SIDE_UNITS; ++k) {
        if (!IsUnitPresent(ChrWork[k])) continue;
        AddATDelay(k, Random() % 2 + 3);
    }
    if (b.m_byEncounter == BATTLE_ENCOUNTER_BACK || b.m_byEncounter == BATTLE_ENCOUNTER_FIRST) {
        bool back = b.m_byEncounter == BATTLE_ENCOUNTER_BACK;
        for (int k = 0; k < BT_SIDE_UNITS; ++k) {
            SBtObjWork& u = ChrWork[k];
            if (!IsUnitPresent(u)) continue;
            // The larger delay goes to the side caught out: in a back attack the party gets 20
            // against 10, in a first strike the enemies get 40 against 5.
            if (back)
                AddATDelay(k, (u.wFlags & SIDE_PARTY) ? 20 : 10);
            else
                AddATDelay(k, (u.wFlags & SIDE_ENEMY) ? 40 : 5);
        }
        BtShowCaption(back ? "背後をとられた！" : "先制攻撃！", kFirstCaptionMs);
    }
}

} // namespace

// Builds the board for the set BattleEntrySub resolved. Units must be cleared before loading, and
// loaded before placement, delays and scripts, since those steps skip units that aren't present.
// On a false return GS_FLAG_IN_BATTLE is still set; Release is what clears it.
bool CBattle::SetupBattle(DWORD setNo) {
    DebugLogPrintf("Battle Entry %u\n", setNo);
    g_GameState.dwState |= GS_FLAG_IN_BATTLE;
    m_dwSetupSetNo = setNo;
    CloseScriptWindows();
    // The timer is started and paused at once, so loading time doesn't count as battle time. Both
    // ways out of this method must resume it.
    g_FrameTimer.Start();
    g_FrameTimer.Pause();
    ResetChrChipPool();
    InitChrChipPatLoadNPL(true);
    ResetAllDispWork();
    ResetAllUnits();
    ClearUnitStatusBlocks();
    ClearScriptBlocks();
    m_nMarkCount = 0;
    for (int& m : m_anMarks)
        m = -1;
    m_afSunLight[0] = -0.5f;
    m_afSunLight[1] = -1.0f;
    m_afSunLight[2] = -0.5f;
    m_afSunLight[3] = 128.0f;
    g_GameState.dwState &= ~GS_FLAG_FOG;

    // The loaders run in this order and stop at the first failure.
    if (!LoadBattleData() || !LoadSystemData() || !LoadMagicScp()) {
        g_FrameTimer.Resume(0);
        return false;
    }

    // Scripted sets have no placement record to read here, so their units keep the positions they
    // already have.
    if (setNo < static_cast<DWORD>(BATTLE_SCRIPTED_SET)) PlaceUnits(*this);
    FirstDelays(*this);
    SetupTutorialBattle();

    for (int k = 0; k < BT_SIDE_UNITS; ++k) {
        ChrWork[k].wActType = 0;
        m_abSBreakRequest[k] = 0;
    }
    m_byTurnUI = 1;
    m_dwClock = 0;
    // Lines the clock up with the timer, so the first clock step measures from here and not from
    // an earlier battle.
    m_dwLastTimer = g_FrameTimer.m_dwPlayTime;
    g_GameState.dwState &= ~GS_FLAG_CAMERA_FOLLOW;

    for (int k = 0; k < BT_DISP_UNITS; ++k) {
        if (!IsUnitPresent(ChrWork[k])) continue;
        StartUnitScript(k, 0, 0, 0);
    }
    m_nState = BATTLE_STATE_RUN;
    for (int k = 0; k < BT_SIDE_UNITS; ++k) {
        // Copied after loading, so the gauges open at the current HP instead of sliding up from 0.
        m_adwGauge[k][0] = ChrWork[k].stLive.dwHpMax;
        m_adwGauge[k][1] = ChrWork[k].stLive.dwHp;
    }
    InitBattleGauges();
    // Members who enter the battle knocked out get script entry 4 on thread 1, on top of the entry
    // 0 started above. The condition is added just when HP is 0 without it, so it isn't applied
    // twice.
    for (int k = 0; k < BT_PARTY_SLOTS; ++k) {
        SBtObjWork& u = ChrWork[k];
        if (!IsUnitPresent(u) || !(u.wFlags & SIDE_PARTY)) continue;
        if (HasCondition(&u, CONDITION_DEAD) || u.stLive.dwHp == 0) {
            if (!HasCondition(&u, CONDITION_DEAD)) SetCondition(&u, 0, CONDITION_DEAD, 0, 0);
            StartUnitScript(k, 4, 0, 1);
        }
    }
    ClearBattleRewards();
    g_GameState.dwState |= GS_FLAG_CAMERA_SCRIPT;
    m_dwFlags &= ~BATTLE_FLAG_SBREAK;
    m_dwFlags |= BATTLE_FLAG_LIVE;
    m_dwFixedDamage = m_dwFixedActor = 0;
    m_bFirstFrame = true;

    if (m_dwControlId) {
        m_dwFlags |= BATTLE_FLAG_CONTROL;
        StartControlScript(-1, 0, 0);
        // Rounds to the nearest cell: 7.4 becomes 7 and 7.6 becomes 8. Without this, GetUnitCell
        // would cut 7.6 down to 7.
        for (int k = 0; k < BT_DISP_UNITS; ++k) {
            SBtDispWork& d = g_BtDispWork[k];
            // cells are centred on whole numbers, as normal placement has them
            d.vPos[0] = std::floor(d.vPos[0] + 0.5f);
            d.vPos[2] = std::floor(d.vPos[2] + 0.5f);
        }
    }
    // 0x220 is BATTLE_FLAG_DEMO together with BATTLE_FLAG_NO_PLATES.
    if (setNo >= static_cast<DWORD>(BATTLE_SCRIPTED_SET)) m_dwFlags |= 0x220;
    g_ActTurnWindow.Init(true); // scripted battles show the bar too
    InitATBonus(1, 0);          // the markers of places 0-9
    OpenPlayerHud();

    if (m_bRetry)
        FadeIn(1.0f, 0);
    else
        StartSceneFadeIn(0.5f);
    g_FrameTimer.Resume(0);

    // Blindness goes to the party slots alone; enemies are not affected, and a unit wearing
    // ITEM_DARK_SIGHT is spared.
    if (g_GameState.dwFlags2 & 0x1) {
        for (int k = 0; k < BT_PARTY_SLOTS; ++k) {
            SBtObjWork& u = ChrWork[k];
            if (!IsUnitPresent(u) || UnitWearsItem(&u, ITEM_DARK_SIGHT)) continue; // the lantern
            SetCondition(&u, 0, CONDITION_BLIND, 0xFFFF, 0);
        }
    }
    return true;
}

// Undoes SetupBattle and the flags BattleEntry raised, and returns the camera to following. It
// needs a live device and live pools, which is why the destructor doesn't call it. m_nResult is
// left alone and can still be read afterwards.
void CBattle::Release() {
    ClosePlayerHud();
    CloseScriptWindows();
    ResetChrChipPool();
    InitChrChipPatLoadNPL(true);
    for (int i = 0; i < BT_DISP_UNITS; ++i)
        ReleaseUnit(i);
    // The two template units are released by name because the loop over the display units doesn't
    // cover them.
    ReleaseUnit(BT_TEMPLATE_A);
    ReleaseUnit(BT_TEMPLATE_B);
    ClearCutIns();
    ClearAfterImages(); // images of battle chips would outlive their chip pool
    BattleBreakMap_Release();
    ReleaseBattleData();
    m_dwFlags &= ~BATTLE_FLAG_LIVE;
    g_GameState.dwState &= ~(GS_FLAG_BATTLE_REQUEST | GS_FLAG_IN_BATTLE);
    g_GameState.dwState |= GS_FLAG_CAMERA_FOLLOW;
}

// --- unit utilities ---

int FindPartyUnit(int chr) {
    // Searches the first four slots only, so a character in a later slot is not found. The 255 for
    // "none" must be checked before it is used as an index.
    for (int k = 0; k < 4; ++k) {
        const SBtObjWork& u = ChrWork[k];
        if (IsUnitPresent(u) && (u.wFlags & SIDE_PARTY) && u.wChrId == chr) return k;
    }
    return 255;
}

// Leaves guests out by their flag, unlike ListPartyUnits, which goes by the party side bit; the
// two counts can differ.
int CountPartyUnits(bool withDowned) {
    int n = 0;
    for (int k = 0; k < BT_PARTY_SLOTS; ++k) {
        const SBtObjWork& u = ChrWork[k];
        if (!IsUnitPresent(u) || (u.wFlags & UNIT_GUEST)) continue;
        if (!withDowned && HasCondition(&u, CONDITION_DEAD)) continue;
        ++n;
    }
    return n;
}

// withEmpty also counts slots that are marked for a guest but hold no present unit.
int CountExtraMembers(bool withEmpty) {
    int n = 0;
    for (int k = 0; k < BT_PARTY_SLOTS; ++k) {
        const SBtObjWork& u = ChrWork[k];
        if (!(u.wFlags & UNIT_GUEST)) continue;
        if (!withEmpty && !IsUnitPresent(u)) continue;
        ++n;
    }
    return n;
}

// Writes unit numbers in ascending order and returns how many there are. out may be null to get
// the count alone; otherwise it needs room for BT_PARTY_SLOTS entries.
int ListPartyUnits(int* out, bool withDowned) {
    int n = 0;
    for (int k = 0; k < BT_PARTY_SLOTS; ++k) {
        const SBtObjWork& u = ChrWork[k];
        if (!IsUnitPresent(u) || !(u.wFlags & SIDE_PARTY)) continue;
        if (!withDowned && HasCondition(&u, CONDITION_DEAD)) continue;
        if (out) out[n] = k;
        ++n;
    }
    return n;
}

// Like ListPartyUnits, but for enemies and without the downed ones. out needs room for
// BT_SIDE_UNITS - BT_ENEMY_FIRST entries.
int ListLiveEnemies(int* out) {
    int n = 0;
    for (int k = BT_ENEMY_FIRST; k < BT_SIDE_UNITS; ++k) {
        const SBtObjWork& u = ChrWork[k];
        if (!IsUnitPresent(u) || HasCondition(&u, CONDITION_DEAD)) continue;
        if (out) out[n] = k;
        ++n;
    }
    return n;
}

// Numbers below 1000 go to the shared table, and the unit plays no part. From 1000 up the result
// points into the unit's own record, so it changes with that record: 1002 is the unit's craft 2.
const SMagicData* GetBtlMagicData(int unit, int number) {
    const SBtObjWork* u = GetBtlUnit(unit);
    if (number >= 1000) {
        // the unit's own craft: its first 32 bytes have the MAGIC record's size
        if (!u || number - 1000 >= BT_OWN_CRAFTS) return nullptr;
        // Guards the size alone; the field layouts of the two structures must be kept in step by
        // hand.
        static_assert(sizeof(SBtOwnCraft) == sizeof(SMagicData));
        return reinterpret_cast<const SMagicData*>(&u->aCraft[number - 1000]);
    }
    return GetMagicData(number);
}

// Uses the same split at 1000 and the same bounds as GetBtlMagicData, so a number valid there
// finds its name here.
const char* GetBtlMagicName(int unit, int number) {
    const SBtObjWork* u = GetBtlUnit(unit);
    if (number >= 1000) {
        if (!u || number - 1000 >= BT_OWN_CRAFTS) return nullptr;
        return u->aCraftText[number - 1000].szName;
    }
    return GetMagicName(number);
}

// Hands out the live array, not a copy, so writes through the pointer change the unit.
WORD* GetBtlUnitEquip(int unit) {
    SBtObjWork* u = GetBtlUnit(unit);
    return u && IsUnitPresent(*u) ? u->awEquip : nullptr;
}

WORD* GetBtlUnitQuartz(int unit) {
    SBtObjWork* u = GetBtlUnit(unit);
    return u && IsUnitPresent(*u) ? u->awQuartz : nullptr;
}

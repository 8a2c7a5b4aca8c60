/*
 * Runs a whole fishing visit as a loop inside one call. RunFishing stores the spot and positions
 * in g_Fishing; each pass then reads the input, calls FishingStep, lets FishingInput work an open
 * chooser and draws the frame. FishingStep switches on byStep, and Next and Goto change it and
 * restart the clock nT0 that timed steps measure from. Steps pass data on through g_Fishing: rod
 * and bait come from the choosers, fish and size from DecideFish, and these settle the record, the
 * items given and whether the visit goes on.
 */
#include "minigame/fishing.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/main_loop.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "field/camera.h"
#include "minigame/fish_screen.h"
#include "platform/win32.h"
#include "render/effect_data.h"
#include "render/screenshot.h"
#include "render/texture_cache.h"
#include "script/expression.h"
#include "script/motion_state.h"
#include "script/scenario.h"
#include "script/script.h"
#include "ui/emotion.h"
#include "ui/item_icons.h"
#include "ui/menu_loop.h"
#include "ui/portrait.h"
#include "ui/screen_fade.h"
#include "ui/system_message.h"
#include "ui/window.h"
#include <cmath>
#include <cstdio>
#include <cstring>

SFishingState g_Fishing = {};
// Kept from one visit to the next, as InitFishing leaves them alone; the choosers open with the
// cursor on these items.
int32_t g_nLastRod = -1;
int32_t g_nLastBait = -1;

namespace {

constexpr int FISHING_ARCHIVE = 58;
constexpr DWORD FISHING_COLOR_KEY = 0xFFFF0000;
constexpr const char* BANNER_TEXTURE = "M03_0000._DS";
constexpr const char* FLOAT_EFFECT = "map\\mp071_02.eff";
constexpr const char* LEAVE_EFFECT = "map\\mp071_03.eff";

void Sound(int n) {
    SoundEffectPlay(n, 1, 0, 0, 0);
}

// Step state + 1 with a fresh clock.
void Next() {
    // Restarts the clock that After and Past read, so the delays of successive steps add up.
    g_Fishing.nT0 = FishingNow();
    ++g_Fishing.byStep;
}

void Goto(BYTE state) {
    g_Fishing.nT0 = FishingNow();
    g_Fishing.byStep = state;
}

bool After(int ms) {
    return FishingNow() - g_Fishing.nT0 >= ms;
}
bool Past(int ms) {
    return FishingNow() > g_Fishing.nT0 + ms;
}

bool ButtonWithSound() {
    if (!IsAnyButtonPressed()) return false;
    Sound(0);
    return true;
}

void LoadBannerTexture() {
    if (g_Fishing.pBanner) return;
    if (FAILED(g_TextureMngr.LoadTextureArchive(1, BANNER_TEXTURE, &g_Fishing.pBanner,
                                                FISHING_ARCHIVE, FISHING_COLOR_KEY)))
        DebugLogPrintf("fishing: %s cannot be loaded\n", BANNER_TEXTURE);
}

void PutFishingEffect(EffectHandle* h, SEffectData* data) {
    if (!data) return;
    const D3DXVECTOR3 pos(g_Fishing.vFloat[0], g_Fishing.vFloat[1], g_Fishing.vFloat[2]);
    const D3DXVECTOR3 rot(0, 0, 0), scale(1, 1, 1);
    PutEffectAt(h, nullptr, &pos, nullptr, nullptr, &rot, &scale, nullptr, data, nullptr, 0, 0,
                false);
}

// The angler's actor takes the angler place and faces the direction; the rest of the party hides.
void PlaceParty() {
    SGameState& gs = g_GameState;
    for (int slot = 0; slot < MAX_PARTY; ++slot) {
        if (gs.adwPartyOrder[slot] == PARTY_EMPTY) continue;
        SActorRecord& a = gs.actor[slot];
        // Character 0 is the angler. The 0x0008 flag set on the others stays until RunFishing
        // clears it after the loop.
        if (gs.adwPartyOrder[slot] != 0) {
            a.wFlags |= 0x0008;
            continue;
        }
        for (int k = 0; k < 3; ++k)
            a.vPos[k] = g_Fishing.vAngler[k];
        a.fDirection = float(g_Fishing.wDirection);
        gs.chr[slot].fDirection = float(g_Fishing.wDirection);
    }
}

void CommonEnding() {
    Sound(262);
    g_FishingAngler.PlayPattern(6, 6, 1.0f, 1);
    // Set without a fresh clock, since step 199 waits for a button and not for time.
    g_Fishing.byStep = 199;
}

void ShowCatchPortrait() {
    char name[32];
    std::snprintf(name, sizeof name, "Fish%02d._DS", g_Fishing.nFish);
    CPortraitMngr::Create(0, -96, -48, 160, 80, 320, 256, 256, 256, 0, 0, 256, 128, 0xFFFFFFFF,
                          FISHING_ARCHIVE, 26, name);
    CPortraitMngr::Animate(0, 1, 0, 0, 0);
    CPortraitMngr::Animate(0, 1, 1000, 1000, 500);
    CPortraitMngr::Animate(0, 2, 1080000, 500, 0);
}

} // namespace

int32_t FishingNow() {
    return int32_t(g_FrameTimer.m_dwNow);
}

// Fish count as bait too; items of the bait kind count only when effect1 is 1.
bool IsBaitItem(int item) {
    if (item < FISH_BAIT_FIRST || item > FISH_BAIT_LAST) return false;
    const SItemData* d = GetItemData(item);
    if (!d) return false;
    return d->kind == ITEM_KIND_FISH || (d->kind == ITEM_KIND_BAIT && d->effect1 == 1);
}

bool HasAnyRod() {
    for (int item = FISH_ROD_FIRST; item <= FISH_ROD_LAST; ++item)
        if (GetItemCount(item, false) > 0) return true;
    return false;
}

bool HasAnyBait() {
    for (int item = FISH_BAIT_FIRST; item <= FISH_BAIT_LAST; ++item)
        if (GetItemCount(item, false) > 0 && IsBaitItem(item)) return true;
    return false;
}

// Draws a fish by weight from those that both the spot and the bait allow. Weights 30 and 70 give
// running sums 30 and 100: a draw of 29 takes the first, 30 the second. A false result means no
// bite, and the size may have been written even then.
bool DecideFish(int16_t* fishOut, int16_t* sizeOut) {
    *fishOut = -1;
    if (g_Fishing.bySpot >= FISH_SPOTS) {
        DebugLogPrintf("fishing: spot %d refused, spots are 0-%d\n", g_Fishing.bySpot,
                       FISH_SPOTS - 1);
        return false;
    }
    const SFishSpot* spot = GetFishSpotData(g_Fishing.bySpot);
    const SFishBait* bait = FindFishKeyData(g_Fishing.nBait);
    if (!spot || !bait || bait->end == FISH_BAIT_END) return false;
    struct {
        WORD code;
        DWORD sum;
    } cand[10 * 8];
    int n = 0;
    DWORD sum = 0;
    for (const auto& pair : bait->catchable) {
        if (!pair.fish) continue;
        for (WORD code : spot->fish)
            if (code == pair.fish) {
                // A code listed twice for the spot is entered twice and so counts with double
                // weight.
                sum += pair.weight;
                cand[n++] = {code, sum};
            }
    }
    // With no match the sum is 0, nothing exceeds the draw, and the fish stays -1. RandomN takes
    // 16 bits, so larger sums are capped at 65535.
    const DWORD r = sum ? DWORD(RandomN(WORD(sum > 0xFFFF ? 0xFFFF : sum))) : 0;
    int fish = -1;
    for (int i = 0; i < n; ++i)
        if (cand[i].sum > r) {
            fish = int(cand[i].code) - FISH_CODE_BASE;
            break;
        }
    if (fish < 0) return false;
    if (fish >= FISH_RECORDS) {
        DebugLogPrintf("fishing: fish code %d is outside the fish records\n",
                       fish + FISH_CODE_BASE);
        return false;
    }
    const SFishData* f = GetFishData(fish);
    if (!f) {
        DebugLogPrintf("fishing: fish %d has no record\n", fish);
        return false;
    }
    if (f->maxSize < f->minSize) {
        DebugLogPrintf("fishing: fish %d refused, its maximum size %d is below its minimum %d\n",
                       fish, f->maxSize, f->minSize);
        return false;
    }
    // Both ends count: sizes 20 to 50 give a span of 31.
    const int span = int(f->maxSize) - int(f->minSize) + 1;
    int size = int(f->minSize) + int(RandomN(WORD(span > 0xFFFF ? 0xFFFF : span)));
    if (size > 0x7FFF) size = 0x7FFF; // the visit keeps the size in 16 signed bits
    *sizeOut = int16_t(size);
    // The flag is set in step 202 after a catch, so this fish can be caught once; later draws of
    // it end as no bite.
    if (fish == FISH_MASTER && IsScenarioFlagSet(FLAG_FISH_MASTER)) return false;
    *fishOut = int16_t(fish);
    return true;
}

// An equal size is no record. Ask before SetFishRecord is given the new size, as step 71 does.
bool IsNewFishRecord(int fish, int size) {
    if (fish < 0 || fish >= FISH_RECORDS) return false;
    return int(g_GameState.fish[fish].wLargest) < size;
}

// Takes the rod as an index, not as an item number. The two times add up, and a missing record
// adds 0.
int GetBiteWindow(int fish, int rod) {
    const SFishRod* r = GetFishExtData(rod);
    const SFishData* f = GetFishData(fish);
    return (r ? r->biteMs : 0) + (f ? f->biteMs : 0);
}

// Gives the item of the first band whose upper limit reaches the size. With minimum 20 and
// threshold 10 the limit is 30: size 30 belongs to the band, 31 moves on to the next. Bands
// without an item are passed over. Returns the item, or -1 when nothing is given, and step 200
// branches on that.
int SpitOutItem(int fish, int size) {
    if (fish < 0) return -1;
    const SFishData* f = GetFishData(fish);
    if (!f) return -1;
    const char* fishName = GetItemName(f->item);
    for (const auto& band : f->band) {
        if (WORD(f->minSize + band.threshold) < size || band.item == 0) continue;
        const int count = band.count;
        char line[224];
        static const char* const kSepith[7] = {"%c#2C#56Iセピス(地) x%d #0Cを吐き出した。",
                                               "%c#2C#57Iセピス(水) x%d #0Cを吐き出した。",
                                               "%c#2C#58Iセピス(火) x%d #0Cを吐き出した。",
                                               "%c#2C#59Iセピス(風) x%d #0Cを吐き出した。",
                                               "%c#2C#62Iセピス(時) x%d #0Cを吐き出した。",
                                               "%c#2C#60Iセピス(空) x%d #0Cを吐き出した。",
                                               "%c#2C#61Iセピス(幻) x%d #0Cを吐き出した。"};
        // The offset from FISH_SEPITH_FIRST picks both the kind to add and its line in kSepith, so
        // the order of the table must match.
        if (band.item >= FISH_SEPITH_FIRST && band.item < FISH_SEPITH_ALL) {
            AddSepith(band.item - FISH_SEPITH_FIRST, DWORD(count));
            std::snprintf(line, sizeof line, kSepith[band.item - FISH_SEPITH_FIRST], 6, count);
        } else if (band.item == FISH_SEPITH_ALL) {
            AddSepith(255, DWORD(count));
            std::snprintf(line, sizeof line,
                          "%c#2C\n#56Iセピス(地) x%d \n#57Iセピス(水) x%d \n#58Iセピス(火) x%d "
                          "\n#59Iセピス(風) x%d \n#62Iセピス(時) x%d \n#60Iセピス(空) x%d "
                          "\n#61Iセピス(幻) x%d \n#0Cを吐き出した。",
                          6, count, count, count, count, count, count, count);
        } else {
            AddItem(band.item, count);
            const char* name = GetItemName(band.item);
            std::snprintf(line, sizeof line, "%c#%dI#2C%s#0Cを、%d個吐き出した。", 6,
                          GetItemIconNo(band.item), name ? name : "", count);
        }
        SystemMessagePrintf("#11C%s#0Cが %s", fishName ? fishName : "", line);
        return band.item;
    }
    return -1;
}

void InitFishing() {
    g_Fishing.byLoop = FISH_LOOP_FIRST;
    g_Fishing.byStep = 0;
    g_Fishing.nBannerStart = -1;
    g_Fishing.nSize = -1;
    g_Fishing.nFish = -1;
    g_Fishing.nRod = g_Fishing.nBait = -1;
    g_Fishing.byAnglerReady = 0;
    g_Fishing.nT0 = FishingNow();
    // a recorded run (KT4_RANDOM_SEED) fishes the same way every time
    DWORD seed;
    SetRandomSeed(GetFixedRandomSeed(&seed) ? seed : GetTickCount());
    LoadBannerTexture();
    ResetHookBanner();
    CPortraitMngr::Remove(PORTRAIT_ALL);
    if (!LoadEffect(&g_Fishing.pFloatData, FLOAT_EFFECT, false))
        DebugLogPrintf("fishing: %s cannot be loaded\n", FLOAT_EFFECT);
    if (!LoadEffect(&g_Fishing.pLeaveData, LEAVE_EFFECT, false))
        DebugLogPrintf("fishing: %s cannot be loaded\n", LEAVE_EFFECT);
    // Set last; until then RebuildFishingTextures does nothing.
    g_Fishing.bActive = true;
}

void ReleaseFishing() {
    g_Fishing.bActive = false;
    if (g_Fishing.pBanner) g_TextureMngr.ReleaseTexture(&g_Fishing.pBanner);
    g_Fishing.pBanner = nullptr;
    CEffectMngr::Release(&g_Fishing.pFloatData);
    CEffectMngr::Release(&g_Fishing.pLeaveData);
    g_Fishing.pFloatData = g_Fishing.pLeaveData = nullptr;
}

void RebuildFishingTextures() {
    if (!g_Fishing.bActive) return;
    // LoadBannerTexture returns at once while the pointer is set, so it has to be cleared before
    // the call.
    g_Fishing.pBanner = nullptr; // the texture table was emptied by the reset
    LoadBannerTexture();
    if (g_Fishing.byAnglerReady) SetupFishingAngler();
}

void EndFishing() {
    CloseLayerWindows();
    // Restore needs the actor that ReleaseChips lets go, so this order is fixed. If no angler was
    // set up, both return at once.
    g_FishingAngler.Restore();
    g_FishingAngler.ReleaseChips();
    g_Fishing.byAnglerReady = 0;
}

// Runs one step per call and returns false only from step 255. Steps 0-12 check the inventory and
// choose the rod, 20-32 the bait, 40-45 cast and wait, 50-51 handle the bite, and 60-73 land the
// fish. 100 and 120 are the two failures, 199-202 clear up and give any extra item. Steps 10 and
// 30 do nothing here, because FishingInput moves them on.
bool FishingStep() {
    SFishingState& s = g_Fishing;
    g_FishingAngler.Update();
    const int32_t now = FishingNow();
    switch (s.byStep) {
    case 0:
        BuildRodList();
        if (!HasAnyRod()) {
            SystemMessagePrintf("竿を持っていません");
            Goto(9);
        } else if (!HasAnyBait()) {
            SystemMessagePrintf("エサを持っていません");
            Goto(9);
        } else {
            Goto(1);
            // Enters step 1 in the same frame; the depth is one, as step 1 does not call back.
            return FishingStep();
        }
        break;
    case 1:
        StartCrossFade(0.3f);
        PlaceParty();
        SystemMessagePrintf("どの竿を使いますか？");
        Next();
        break;
    case 2:
        if (!ButtonWithSound()) break;
        Next();
        [[fallthrough]];
    case 3:
        CloseLayerWindows();
        g_RodSelector.SetSelected(int16_t(g_nLastRod));
        g_RodSelector.OpenList();
        g_RodSelector.OpenDescription();
        g_RodSelector.OpenTitle("　　　竿　の　選　択　　　");
        DebugLogPrintf("fishing: rod choice\n");
        Goto(10);
        break;
    case 9:
        if (!IsAnyButtonPressed()) break;
        s.byAnglerReady = 0;
        Goto(255);
        break;
    case 10:
        break; // FishingInput decides
    case 11:
        SetCursorShape(24);
        Next();
        [[fallthrough]];
    case 12:
        if (s.nRod < 0) {
            s.byAnglerReady = 0;
            Goto(255);
            break;
        }
        g_nLastRod = s.nRod;
        g_RodSelector.Close();
        Goto(20);
        break;
    case 20:
        SystemMessagePrintf("どのエサをつけますか？");
        Next();
        break;
    case 21:
        if (!ButtonWithSound()) break;
        Next();
        [[fallthrough]];
    // Also the way back in after each attempt, so the rod is kept and only the bait is asked for.
    // The list is rebuilt because a bite uses up one bait.
    case 22:
        CloseLayerWindows();
        BuildBaitList();
        g_BaitSelector.SetSelected(int16_t(g_nLastBait));
        g_BaitSelector.OpenList();
        g_BaitSelector.OpenDescription();
        g_BaitSelector.OpenTitle("　　エ　サ　の　選　択　　");
        MarkUsableBaits(s.nRod);
        StartScreenshotClock("fish_bait");
        DebugLogPrintf("fishing: bait choice\n");
        Goto(30);
        break;
    case 30:
        break;
    case 31:
        SetCursorShape(24);
        Next();
        [[fallthrough]];
    case 32:
        // Cancelling the bait goes back to the rod list, skipping its question; cancelling the rod
        // ends the visit.
        if (s.nBait < 0) {
            Goto(3);
            break;
        }
        g_BaitSelector.Close();
        OpenFishingInfo(s.nRod, s.nBait);
        g_nLastBait = s.nBait;
        // Done at the first cast only; later casts reuse the attached actor and its chips.
        if (!s.byAnglerReady) {
            SetupFishingAngler();
            s.byAnglerReady = 1;
        }
        g_FishingAngler.PlayPattern(0, 0, 1.0f, 1);
        g_FishingAngler.SetPosition(s.vAngler[0], s.vAngler[1], s.vAngler[2]);
        Goto(40);
        break;
    case 40:
        if (!After(1000)) break;
        // Starts the cast, which takes about 766 ms. Each following step restarts the clock, so
        // the first sound comes 400 ms after this, the float 800 ms later and the wait balloon
        // 1500 ms after that, 2700 ms in all.
        g_FishingAngler.PlayPattern(0, 6, 1.5f, 1);
        Next();
        break;
    case 41:
        if (!After(400)) break;
        Sound(132);
        Next();
        break;
    case 42:
        if (!After(800)) break;
        Sound(25);
        PutFishingEffect(&s.hFloat, s.pFloatData);
        Next();
        break;
    case 43:
        if (!After(1500)) break;
        g_FishingAngler.ShowWaitBalloon();
        // The bite comes 3500 to 6499 ms from now.
        s.nBiteTime = now + 3500 + int32_t(Random() % 3000);
        DebugLogPrintf("fishing: waiting for a bite\n");
        Next();
        break;
    case 44:
        if (now < s.nBiteTime) {
            // A press in the last 500 ms puts the bite off by 500 to 1499 ms, so tapping ahead of
            // it does not help.
            if (s.nBiteTime - now <= 500 && IsAnyButtonPressed())
                s.nBiteTime += 500 + int32_t(Random() % 1000);
            break;
        }
        Next();
        [[fallthrough]];
    case 45: {
        int16_t fish = -1, size = -1;
        if (DecideFish(&fish, &size)) {
            s.nFish = fish;
            s.nSize = size;
            // Bait is used up only when a fish bites; a cast without a bite keeps it.
            RemoveItem(s.nBait, 1);
            Goto(50);
        } else {
            s.nFish = -1;
            s.nSize = size;
            Goto(100);
        }
        break;
    }
    case 50:
        g_FishingAngler.ShowBiteBalloon();
        s.nT0 = now;
        // The rod shakes faster for a bigger fish: size 30 gives rate 1, size 120 gives rate 2.
        // The loop count of 0 keeps it going until another pattern replaces it.
        g_FishingAngler.PlayPattern(5, 6, std::sqrt(float(s.nSize) * 0.033333335f), 0);
        DebugLogPrintf("fishing: a bite\n");
        s.byStep = 51;
        [[fallthrough]];
    case 51:
        // A press inside the window hooks the fish. Once it has passed, the angler goes still, but
        // the step waits for a press before it reports the escape.
        if (now < s.nT0 + GetBiteWindow(s.nFish, s.nRod - FISH_ROD_FIRST)) {
            if (IsAnyButtonPressed()) Goto(60);
        } else {
            g_FishingAngler.PlayPattern(6, 6, 1.0f, 1);
            if (IsAnyButtonPressed()) Goto(120);
        }
        break;
    case 60:
        s.nT0 = now;
        s.nBannerStart = now;
        Sound(264);
        StartScreenshotClock("fish_hooked");
        DebugLogPrintf("fishing: hooked\n");
        s.byStep = 61;
        break;
    // The banner needs 1000 ms and then about 213 ms to slide out, so it is gone before this wait
    // ends.
    case 61:
        if (!Past(1500)) break;
        s.nT0 = now;
        g_FishingAngler.PlayPattern(6, 1, 1.5f, 1);
        s.byStep = 70;
        break;
    case 70:
        if (!Past(150)) break;
        PutFishingEffect(&s.hLeave, s.pLeaveData);
        Sound(24);
        Next();
        break;
    case 71:
        if (!Past(1000)) break;
        g_FishingAngler.PlayPattern(16, 18, 1.5f, 1);
        // Asked before SetFishRecord on the next line, so the comparison is with the earlier best.
        if (IsNewFishRecord(s.nFish, s.nSize)) g_FishingAngler.ShowRecordBalloon();
        SetFishRecord(s.nFish, WORD(s.nSize), s.nBait - FISH_BAIT_FIRST, s.bySpot, true);
        Next();
        break;
    case 72:
        if (!Past(250)) break;
        Next();
        break;
    case 73: {
        ShowCatchPortrait();
        const char* name = GetItemName(GetFishKind(s.nFish));
        SystemMessagePrintf("#5C%s#0C(#3C%d#0Cリジュ)が釣れた\n\n\n\n\n", name ? name : "",
                            s.nSize);
        Sound(23);
        AddItem(GetFishKind(s.nFish), 1);
        s.byCaught = 1;
        StartScreenshotClock("fish_caught");
        DebugLogPrintf("fishing: caught fish %d, size %d\n", s.nFish, s.nSize);
        Goto(199);
        break;
    }
    case 100:
        SystemMessagePrintf("釣れそうな気配がない");
        DebugLogPrintf("fishing: no fish\n");
        CommonEnding();
        break;
    case 120:
        SystemMessagePrintf("逃げられてしまった");
        DebugLogPrintf("fishing: the fish got away\n");
        // Clears the fish so that step 200 gives no item and step 202 does not set the flag for
        // FISH_MASTER.
        s.nFish = -1;
        CommonEnding();
        break;
    case 199:
        if (!ButtonWithSound()) break;
        CPortraitMngr::Remove(PORTRAIT_ALL);
        CloseLayerWindows();
        Goto(200);
        break;
    case 200:
        // An item given has posted a message, and step 201 waits for it to be read; otherwise that
        // wait is skipped.
        Goto(SpitOutItem(s.nFish, s.nSize) >= 0 ? 201 : 202);
        break;
    case 201:
        if (ButtonWithSound()) Goto(202);
        break;
    case 202:
        // Catching this fish ends the visit; in other cases the next bait is chosen.
        if (s.nFish == FISH_MASTER) {
            SetScenarioFlag(FLAG_FISH_MASTER);
            Goto(255);
        } else {
            Goto(22);
        }
        break;
    case 255:
        EndFishing();
        return false;
    default:
        break;
    }
    return true;
}

// Blocks until the visit ends and returns whether at least one fish was caught. The party, camera
// target and field of view are set again before it returns.
bool RunFishing(BYTE spot, float x, float y, float z, WORD direction, float fx, float fy,
                float fz) {
    SFishingState& s = g_Fishing;
    s.bySpot = spot;
    s.vAngler[0] = x, s.vAngler[1] = y, s.vAngler[2] = z;
    s.wDirection = direction;
    s.vFloat[0] = fx, s.vFloat[1] = fy, s.vFloat[2] = fz;
    s.byCaught = 0;
    CloseFieldWindows();
    InitFishing();
    int kinds = 0;
    for (const SFishRecord& r : g_GameState.fish)
        for (BYTE c : r.abyCount)
            if (c) {
                ++kinds;
                break;
            }
    DebugLogPrintf("fishing: spot %d, %d kinds of fish caught before\n", spot, kinds);
    StartScreenshotClock("fishing");
    // Starts one interval in the past, so the first pass already reads the input.
    float lastInput = -FRAME_STEP_MAX;
    DWORD latched = 0; // buttons held when a step changed: the choosers wait for their release
    while (s.byLoop != FISH_LOOP_DONE) {
        Sleep(0);
        MessagePump();
        if (!CheckAppActive()) {
            Sleep(16);
            continue;
        }
        g_FrameTimer.Update(true, true);
        g_FrameTimer.Step();
        const float now = float(g_FrameTimer.m_dwNow);
        // Input is read at most once per FRAME_STEP_MAX. Passes in between clear the triggers, so
        // one press is not handled twice.
        if (now - lastInput >= FRAME_STEP_MAX) {
            g_dwButtonHold = GetInputButtons(nullptr);
            g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
            lastInput = now;
        } else {
            g_dwButtonTrig = 0;
        }
        UpdateMenuWait();
        if (s.byLoop == FISH_LOOP_FIRST) s.byLoop = FISH_LOOP_RUN;
        const BYTE before = s.byStep;
        // The last step leaves before the draw, because EndFishing has already given the angler
        // back.
        if (!FishingStep()) {
            s.byLoop = FISH_LOOP_DONE;
            break;
        }
        // A chooser takes a press made after it opened: the button that answered the question
        // before it, still held, must not also choose.
        if (s.byStep != before) latched = g_dwButtonHold;
        // A button drops out once it is released and stays out until the step changes again. Held
        // across the change, it is masked from the chooser; let go and pressed anew, it gets
        // through.
        latched &= g_dwButtonHold;
        if (s.byStep == before) {
            const DWORD trig = g_dwButtonTrig;
            g_dwButtonTrig &= ~latched;
            FishingInput();
            // The mask applies to the chooser only; the frame drawn next sees the full triggers.
            g_dwButtonTrig = trig;
        }
        DrawFishingFrame();
    }
    ReleaseFishing();
    StartCrossFade(0.5f);
    SGameState& gs = g_GameState;
    for (int slot = 0; slot < MAX_PARTY; ++slot)
        if (gs.adwPartyOrder[slot] != PARTY_EMPTY) gs.actor[slot].wFlags &= ~0x0008;
    GatherParty(true);
    // Read after GatherParty, so the camera aims at where actor 0 stands once the party has been
    // gathered.
    const D3DXVECTOR3 lead(gs.actor[0].vPos[0], gs.actor[0].vPos[1], gs.actor[0].vPos[2]);
    g_Camera.SetTargetV(&lead);
    if (g_Script.m_pEntry) {
        SScpEntry e;
        std::memcpy(&e, g_Script.m_pEntry, sizeof e);
        // nFov is in thousandths of a degree: 45000 becomes 45 degrees, about 0.785 radians.
        g_Camera.SetFov(float(e.nFov * 0.001 * 3.14159265358979 / 180.0));
    }
    DebugLogPrintf("fishing: ends, caught %d\n", s.byCaught);
    return s.byCaught != 0;
}

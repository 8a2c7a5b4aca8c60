/*
 * Shows and steps what the player sees while fishing. BuildRodList and BuildBaitList fill a
 * selector from the inventory, OpenList turns its entries into rows, and FishingInput writes the
 * pick into g_Fishing and moves byStep on, which hands control back to the fishing steps. The
 * angler borrows a field actor: Attach and SetChips save its state, PlayPattern and Update run its
 * frames, and Restore followed by ReleaseChips gives it back. The hook banner waits until
 * g_Fishing.nBannerStart is 0 or more and is drawn inside the field's own frame.
 */
#include "minigame/fish_screen.h"
#include "battle/pending.h"
#include "core/chip_pool.h"
#include "core/data_tables.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/inventory.h"
#include "core/mouse_cursor.h"
#include "core/sound_effect.h"
#include "field/camera.h"
#include "field/frame_draw.h"
#include "field/chr_sprite.h"
#include "field/lights.h"
#include "field/map_object.h"
#include "field/monster_symbol.h"
#include "field/scene_color.h"
#include "minigame/fishing.h"
#include "minigame/map_game.h"
#include "render/device_mngr.h"
#include "render/effect_work.h"
#include "render/fog.h"
#include "render/render_mode.h"
#include "render/sprite2d.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "script/event_area.h"
#include "script/expression.h"
#include "script/motion_state.h"
#include "script/script.h"
#include "ui/emotion.h"
#include "ui/place_name.h"
#include "ui/portrait.h"
#include "ui/screen_fade.h"
#include "ui/window_surface.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CFishingItemSelector g_RodSelector;
CFishingItemSelector g_BaitSelector;
CFishingInfoWindow g_FishingInfo;
CFishingAngler g_FishingAngler;
SHookBanner g_HookBanner = {0, 0};

namespace {

// On failure the struct goes back as constructed, so callers test bits before drawing. The surface
// stays locked on return; the window's Draw method unlocks it.
STextBits LockedBits(CWindow* w) {
    STextBits b;
    WORD* p = w->LockSurface();
    if (!p || !w->m_pTextSurface) return b;
    b.bits = p;
    b.pitch = w->m_nLockPitch;
    b.width = w->m_pTextSurface->width;
    b.height = w->m_pTextSurface->height;
    return b;
}

void OpenTextWindow(CWindow& w, int x, int y, int rows, int width, int items, char** lines) {
    w.SetFontSize(2);
    SWindowLayout l{x, y, rows, width, items, -1, 0, 0, lines, nullptr};
    w.SetLayout(&l);
    w.m_fFadeSpeed = 0.8f;
    w.m_wFlags = WORD((w.m_wFlags | CWND_NOGREY) & ~CWND_GLIDE);
    w.m_wFlags |= CWND_DIRTY;
    AddWindow(&w, 1, 0);
    w.Open(false, false);
}

// Puts empty entries (0 or below) behind filled ones, because Count and the icon loop stop at the
// first empty entry. Filled ones rise by slotLevel: 3 against 5 gives -2, so the 3 comes first.
// Items without data compare as equal.
int CompareFishingItems(const void* pa, const void* pb) {
    const int a = *static_cast<const int16_t*>(pa), b = *static_cast<const int16_t*>(pb);
    if (b <= 0) return -1;
    if (a <= 0) return 1;
    const SItemData* da = GetItemData(a);
    const SItemData* db = GetItemData(b);
    if (!da || !db) return 0;
    if (da->kind != 24 && da->kind != 25) return 0;
    return int(da->slotLevel) - int(db->slotLevel);
}

// The row is the result of AnglerQuadrant; the columns are the chip file and the pattern file
// handed to SetChips.
constexpr uint32_t kAnglerChips[4][2] = {
    {0x260232, 0x260237}, {0x260233, 0x260238}, {0x260234, 0x260239}, {0x2601AA, 0x2601AF}};

} // namespace

// --- Selector ---

CFishingItemSelector::CFishingItemSelector() {
    m_pEntries = m_anEntry;
    m_List.m_pEntries = m_anEntry;
    for (int i = 0; i < FISH_SELECTOR_ENTRIES; ++i) {
        m_apRow[i] = m_aszRow[i];
        m_aszRow[i][0] = 0;
        m_anEnable[i] = 1;
    }
    for (int i = 0; i < 2; ++i) {
        m_apDescription[i] = m_aszDescription[i];
        m_apTitle[i] = m_aszTitle[i];
        std::strcpy(m_aszTitle[i], " ");
    }
    Reset();
}

// Covers all 1025 elements. AddItem stops at index 1023, so a -1 remains behind even a full list.
void CFishingItemSelector::ClearList() {
    for (int16_t& e : m_anEntry)
        e = -1;
}

// Also forgets the remembered item, which ClearList leaves alone so that a rebuilt list can keep
// its selection.
void CFishingItemSelector::Reset() {
    ClearList();
    m_nSelected = -1;
    std::strcpy(m_aszDescription[0], " ");
    std::strcpy(m_aszDescription[1], " ");
}

// Takes the first slot that holds -1; when all 1024 are taken, the item is dropped without notice.
void CFishingItemSelector::AddItem(int item) {
    for (int i = 0; i < FISH_SELECTOR_ENTRIES; ++i)
        if (m_anEntry[i] == -1) {
            m_anEntry[i] = int16_t(item);
            return;
        }
}

void CFishingItemSelector::Sort() {
    std::qsort(m_anEntry, FISH_SELECTOR_ENTRIES + 1, sizeof(int16_t), CompareFishingItems);
}

int CFishingItemSelector::Count() const {
    int n = 0;
    while (n < FISH_SELECTOR_ENTRIES && m_anEntry[n] > 0)
        ++n;
    return n;
}

// Needs the list built and sorted first, because rows, icons and results share the index into
// m_anEntry. It enables each row again, so MarkUsableBaits has to run after it.
void CFishingItemSelector::OpenList() {
    const int n = Count();
    for (int i = 0; i < FISH_SELECTOR_ENTRIES; ++i) {
        char* row = m_aszRow[i];
        m_anEnable[i] = 1;
        if (i >= n) {
            std::strcpy(row, " ");
            continue;
        }
        const int item = m_anEntry[i];
        const char* name = GetItemName(item);
        char text[64];
        std::snprintf(text, sizeof text, "  %s", name ? name : "");
        int len = int(std::strlen(text));
        // Padding writes over the terminator, and the count printed behind it puts one back. A
        // 4-byte name is 6 bytes long with its two blanks, gets 16 spaces, and its count starts at
        // byte 22.
        while (len < 22)
            text[len++] = ' ';
        if (len > 22) len = 22; // a long name is overwritten by the count
        std::snprintf(text + len, sizeof text - size_t(len), "x%d", GetItemCount(item, false));
        std::snprintf(row, 64, "%s", text);
    }
    // Brings the remembered item back under the cursor in a view of 10 rows. Index 4 gives top 0
    // and cursor 4; index 12 gives top 3 and cursor 9. If nothing is remembered or the item is no
    // longer listed, the first row is taken.
    int top = 0, cursor = 0;
    for (int k = 0; k < n; ++k)
        if (m_nSelected >= 0 && m_anEntry[k] == m_nSelected) {
            if (k >= 10)
                top = k - 9, cursor = 9;
            else
                cursor = k;
            break;
        }
    m_List.SetFontSize(2);
    SWindowLayout l{200, 100, 10, 26, n, cursor, top, 0, m_apRow, m_anEnable};
    m_List.SetLayout(&l);
    m_List.m_fFadeSpeed = 0.8f;
    m_List.m_wFlags |= CWND_NOGREY | CWND_DIRTY;
    AddWindow(&m_List, 1, 0);
    m_List.Open(true, false);
}

void CFishingItemSelector::OpenDescription() {
    std::strcpy(m_aszDescription[0], " ");
    std::strcpy(m_aszDescription[1], " ");
    OpenTextWindow(m_Description, 64, 360, 2, 60, 2, m_apDescription);
}

void CFishingItemSelector::OpenTitle(const char* text) {
    std::snprintf(m_aszTitle[0], sizeof m_aszTitle[0], "%s", text ? text : "");
    std::strcpy(m_aszTitle[1], " ");
    OpenTextWindow(m_Title, 200, 32, 1, 26, 1, m_apTitle);
}

// The line break in the text is two characters, a backslash and the letter n, not a newline. A
// break at byte 10 puts bytes 0-9 on the first line and starts the second at byte 12. Later breaks
// stay in the text as they are.
void CFishingItemSelector::SetDescription(const char* text) {
    if (!text) text = " ";
    const char* br = std::strstr(text, "\\n");
    if (br) {
        const size_t n = std::min(size_t(br - text), sizeof m_aszDescription[0] - 1);
        std::memcpy(m_aszDescription[0], text, n);
        m_aszDescription[0][n] = 0;
        std::snprintf(m_aszDescription[1], sizeof m_aszDescription[1], "%s", br + 2);
    } else {
        std::snprintf(m_aszDescription[0], sizeof m_aszDescription[0], "%s", text);
        std::strcpy(m_aszDescription[1], " ");
    }
    m_Description.m_wFlags |= CWND_DIRTY;
}

int CFishingItemSelector::ProcessInput() {
    const POINT pt = GetLastCursorPos();
    SetCursorShape(m_List.ClickArea(pt));
    const int r = m_List.ProcessInput(g_dwButtonTrig, pt.x, pt.y);
    m_List.PlayResultSound(r, 1);
    const int row = m_List.m_nCursor;
    if (row >= 0 && row < FISH_SELECTOR_ENTRIES) {
        // The cursor counts from the top of the view, so cursor 9 with scroll 3 means entry 12.
        // Index 1024 is allowed because the closing -1 sits there and gives a blank description.
        const int k = row + m_List.m_nScrollTop;
        const int item = k >= 0 && k <= FISH_SELECTOR_ENTRIES ? m_anEntry[k] : -1;
        SetDescription(item > 0 ? GetItemHelp(item) : " ");
    } else {
        SetDescription(" ");
    }
    return r;
}

// Call it after ProcessInput has returned 0 or more. The stored result indexes the whole list, so
// no scroll is added.
int CFishingItemSelector::GetChosenItem() const {
    const int k = m_List.m_nLastResult;
    if (k < 0 || k > FISH_SELECTOR_ENTRIES) return -1;
    return m_anEntry[k];
}

void CFishingItemSelector::Close() {
    m_List.Close();
    m_Description.Close();
    m_Title.Close();
}

void CFishingListWindow::Draw() {
    DrawFrame();
    CreateTextSurface();
    // Sampled before DrawContents, so the icons are still painted over the text if that call
    // clears the flag.
    const bool dirty = (m_wFlags & CWND_DIRTY) != 0;
    DrawContents();
    if (dirty && m_pEntries && m_pTextSurface) {
        const STextBits b = LockedBits(this);
        for (int i = 0; i < m_nRows && b.bits; ++i) {
            const int n = m_nScrollTop + i;
            if (n < 0 || n >= m_nItems || n >= FISH_SELECTOR_ENTRIES || m_pEntries[n] <= 0) break;
            DrawIconWork(b, 0, i * m_nLineHeight + 2, GetItemKind(m_pEntries[n]));
        }
    }
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
    DrawCursorBar();
    DrawScrollBar();
    DrawCursorIcon();
}

// --- "Fishing Items" ---

void CFishingInfoWindow::Open(int rod, int bait) {
    for (int i = 0; i < 3; ++i)
        m_apLine[i] = m_aszLine[i];
    m_anItem[0] = 0, m_anItem[1] = rod, m_anItem[2] = bait;
    std::strcpy(m_aszLine[0], " ");
    const char* r = GetItemName(rod);
    const char* b = GetItemName(bait);
    std::snprintf(m_aszLine[1], sizeof m_aszLine[1], "%s", r ? r : " ");
    std::snprintf(m_aszLine[2], sizeof m_aszLine[2], "%s", b ? b : " ");
    SetFontSize(2);
    SWindowLayout l{16, 378, 3, 18, 3, -1, 0, 0, m_apLine, nullptr};
    SetLayout(&l);
    m_fFadeSpeed = 0.8f;
    m_wFlags = WORD((m_wFlags | CWND_NOGREY | CWND_DIRTY) & ~CWND_GLIDE);
    AddWindow(this, 1, 0);
    // The qualifier matters: a plain Open(false, false) would convert both values to int and call
    // this method again without end.
    CWindow::Open(false, false);
}

void CFishingInfoWindow::DrawContents() {
    if (!(m_wFlags & CWND_DIRTY)) return;
    LockSurface();
    ClearSurface();
    SetFontSize(1);
    // Text rows fall at y 6, 24 and 42. The icons below use 22 and 40, two above the rod and bait
    // rows, so a change of spacing has to move both.
    for (int i = 0; i < m_nRows && i < 3; ++i)
        DrawText(20, 18 * i + 6, m_apLine[i], 0, 400);
    SetFontSize(0);
    DrawText(0, 4, "◆━━　　　　　　　　　　　　━━◆", 10, 400);
    SetFontSize(1);
    DrawText(33, 0, "Fishing Items", 10, 400);
    SetFontSize(2);
    const STextBits b = LockedBits(this);
    if (b.bits) {
        if (m_anItem[1] > 0) DrawIconWork(b, 4, 22, GetItemKind(m_anItem[1]));
        if (m_anItem[2] > 0) DrawIconWork(b, 4, 40, GetItemKind(m_anItem[2]));
    }
}

void CFishingInfoWindow::Draw() {
    DrawFrame();
    CreateTextSurface();
    DrawContents();
    UnlockSurface();
    BlitContents(m_fX + 16, m_fY + 16);
}

void OpenFishingInfo(int rod, int bait) {
    g_FishingInfo.Open(rod, bait);
}

// --- Lists ---

void BuildRodList() {
    g_RodSelector.ClearList();
    for (int item = FISH_ROD_FIRST; item <= FISH_ROD_LAST; ++item)
        if (GetItemCount(item, false) > 0) g_RodSelector.AddItem(item);
    g_RodSelector.Sort();
}

void BuildBaitList() {
    g_BaitSelector.ClearList();
    for (int item = FISH_BAIT_FIRST; item <= FISH_BAIT_LAST; ++item)
        if (GetItemCount(item, false) > 0 && IsBaitItem(item)) g_BaitSelector.AddItem(item);
    g_BaitSelector.Sort();
}

// Call it after OpenList, which sets the flags back to 1. The rod is an item number and becomes an
// index by taking off FISH_ROD_FIRST; without data for it, each listed bait is disabled.
void MarkUsableBaits(int rod) {
    const SFishRod* r = GetFishExtData(rod - FISH_ROD_FIRST);
    for (int i = 0; i < FISH_SELECTOR_ENTRIES; ++i) {
        const int bait = g_BaitSelector.m_anEntry[i];
        if (bait <= 0) continue;
        bool ok = false;
        if (r)
            for (WORD b : r->bait)
                if (b == bait) ok = true;
        g_BaitSelector.m_anEnable[i] = ok ? 1 : 0;
    }
    g_BaitSelector.m_List.m_wFlags |= CWND_DIRTY;
}

// Only steps 10 and 30 have a chooser. A choice and a cancel both go on to the next step, which
// tells them apart by the stored value: below 0 means cancelled. After a choice the windows stay
// open until step 12 or 32 closes them.
void FishingInput() {
    SFishingState& s = g_Fishing;
    CFishingItemSelector* sel = s.byStep == 10   ? &g_RodSelector
                                : s.byStep == 30 ? &g_BaitSelector
                                                 : nullptr;
    if (!sel) return;
    int32_t& chosen = s.byStep == 10 ? s.nRod : s.nBait;
    const int r = sel->ProcessInput();
    if (r == LIST_CANCEL) {
        chosen = -1;
        sel->Close();
        s.nT0 = FishingNow();
        ++s.byStep;
    } else if (r >= 0) {
        chosen = sel->GetChosenItem();
        s.nT0 = FishingNow();
        ++s.byStep;
    }
}

// --- Angler ---

void CFishingAngler::Reset() {
    m_nSavedChip = -1;
    m_pActor = nullptr;
}

void CFishingAngler::Attach(WORD actor) {
    m_wActor = actor;
    m_pActor = &g_GameState.actor[actor >= 128 ? 0 : actor];
    m_fSavedRate = m_pActor->fAnimSpeed;
    if (g_pPlayerActor)
        for (int k = 0; k < 3; ++k)
            m_vSavedPlayer[k] = g_pPlayerActor->vPos[k];
}

void CFishingAngler::SetChips(uint32_t chipFile, uint32_t patternFile) {
    if (!m_pActor) return;
    // Saved once only, so a second call after a texture rebuild does not take the fishing chip for
    // the original.
    if (m_nSavedChip < 0) m_nSavedChip = int16_t(m_pActor->wChip);
    const int chip = LoadChrChip(chipFile, 255);
    LoadChrPat(patternFile, 255);
    if (chip >= 0) m_pActor->wChip = WORD(chip);
    m_pActor->wChipBase = 0;
    m_pActor->wWalkFrame = 0;
    m_pActor->w30 = 0;
}

// Frames become cycle values, 10 per frame. From 0 to 6 at rate 1.5 runs from 0 to 69 and lasts 69
// / 1.5 / 60 s, about 766 ms; from 6 to 1 runs backwards from 60 to 19. A loop count of 0 means
// without end. A rate of 0 gives duration 0, and Update then shows the last frame at once.
void CFishingAngler::PlayPattern(int from, int to, float rate, int loops) {
    if (!m_pActor) return;
    m_nFrom = from, m_nTo = to;
    m_nLoops = loops == 0 ? -1 : loops;
    m_pActor->wFlags |= 0x0002;
    m_pActor->fAnimSpeed = rate;
    m_fFrameFrom = float(from * 10);
    m_fFrameTo = float((to + 1) * 10 - 1);
    m_pActor->fWalkCycle = m_fFrameFrom;
    m_dwElapsed = 0;
    m_nDuration =
        rate > 0 ? int32_t(std::fabs(m_fFrameTo - m_fFrameFrom) / rate * (1.0f / 60.0f) * 1000.0f)
                 : 0;
}

void CFishingAngler::Update() {
    if (!m_pActor) return;
    m_dwElapsed += uint32_t(g_FrameTimer.m_fStepTime);
    float cycle;
    const float f = m_nDuration ? float(m_dwElapsed) / float(m_nDuration) : 1.0f;
    if (m_nDuration != 0 && f < 1.0f) {
        cycle = std::floor(m_fFrameFrom + (m_fFrameTo - m_fFrameFrom) * f);
    } else {
        cycle = m_fFrameTo;
        // With 1 loop the count drops to 0, the clock is not reset and the last frame stays. A
        // count of -1 is never lowered, so the pattern starts over each time.
        if (m_nLoops > 0) --m_nLoops;
        if (m_nLoops != 0 && m_nDuration != 0) m_dwElapsed = 0;
    }
    m_pActor->fWalkCycle = cycle;
    m_pActor->wWalkFrame = WORD(cycle * 0.1f);
}

// Moves the player actor, not the attached record; Restore puts back the position that Attach
// saved.
void CFishingAngler::SetPosition(float x, float y, float z) {
    if (!m_pActor || !g_pPlayerActor) return;
    g_pPlayerActor->vPos[0] = x, g_pPlayerActor->vPos[1] = y, g_pPlayerActor->vPos[2] = z;
}

void CFishingAngler::Restore() {
    if (!m_pActor) return;
    if (m_nSavedChip >= 0) m_pActor->wChip = WORD(m_nSavedChip);
    m_pActor->wWalkFrame = 0;
    m_pActor->fWalkCycle = 0;
    m_pActor->wFlags &= ~0x0002;
    m_pActor->fAnimSpeed = m_fSavedRate;
    if (g_pPlayerActor)
        for (int k = 0; k < 3; ++k)
            g_pPlayerActor->vPos[k] = m_vSavedPlayer[k];
}

// Run it after Restore, which does nothing once m_pActor is null. The same test limits the pop to
// once per Attach, so leaving before the angler is set up pops nothing.
void CFishingAngler::ReleaseChips() {
    if (!m_pActor) return;
    PopChrChipPool();
    m_pActor = nullptr;
    m_nSavedChip = -1;
}

void CFishingAngler::ShowWaitBalloon() {
    if (m_pActor) CEmotion::Add(m_wActor, 0.0f, 2.0f, 24, 27, 250, 3);
}
void CFishingAngler::ShowBiteBalloon() {
    if (!m_pActor) return;
    CEmotion::Add(m_wActor, 0.0f, 2.0f, 2, 7, 80, 1);
    SoundEffectPlay(39, 1, 0, 0, 0);
}
void CFishingAngler::ShowRecordBalloon() {
    if (m_pActor) CEmotion::Add(m_wActor, 0.0f, 2.0f, 8, 9, 250, 2);
}

// Direction 10 with yaw 100 gives -90, wrapped to 270, so quadrant 3. Values that are not finite
// or too large give 0, because converting them to int is undefined.
int AnglerQuadrant(float direction, float cameraYaw) {
    const float d = direction - cameraYaw;
    int q = std::isfinite(d) && std::fabs(d) < 1.0e9f ? int(d) % 360 : 0;
    if (q < 0) q += 360;
    return q / 90;
}

void SetupFishingAngler() {
    const float yaw = g_Camera.Param() ? g_Camera.Param()->fYaw : g_GameState.camera.fYaw;
    const int q = AnglerQuadrant(float(g_Fishing.wDirection), yaw);
    const int slot = GetPartySlot(0);
    g_FishingAngler.Attach(WORD(slot == 255 ? 0 : slot));
    g_FishingAngler.SetChips(kAnglerChips[q][0], kAnglerChips[q][1]);
}

// --- Hook banner ---

void ResetHookBanner() {
    g_HookBanner.nPhase = 0;
    g_HookBanner.nPhaseStart = 0;
}

// nBannerStart only switches the banner on; time runs from nPhaseStart, taken at the first call
// after that. When the result is false, x and alpha are not written.
bool StepHookBanner(int32_t now, float* x, int* alpha, int* flash) {
    *flash = 0;
    if (g_Fishing.nBannerStart < 0) {
        g_HookBanner.nPhase = 0;
        return false;
    }
    SHookBanner& b = g_HookBanner;
    if (b.nPhase == 0) {
        b.nPhaseStart = now;
        b.nPhase = 1;
    }
    if (b.nPhase == 1) {
        // Three units per millisecond. After 100 ms d is 300 and x is -148; at 640, about 213 ms
        // in, x reaches 192 and stays. The flash starts there near 255, loses 1 for every 2 units
        // and is gone at 1150.
        const int d = 3 * (now - b.nPhaseStart);
        if (d <= 640) {
            *x = float(d - 448);
        } else {
            *x = 192.0f;
            const int f = 255 - (d - 640) / 2;
            *flash = f > 0 ? f : 0;
        }
        *alpha = 255;
        if (now - b.nPhaseStart > 1000) {
            b.nPhaseStart = now;
            b.nPhase = 2;
        }
        return true;
    }
    const int d = 3 * (now - b.nPhaseStart);
    if (d > 640) {
        b.nPhase = 0;
        // Without this the idle phase would start the banner again on the next draw.
        g_Fishing.nBannerStart = -1;
        return false;
    }
    *x = float(192 + d);
    *alpha = d / 2 >= 255 ? 0 : 255 - d / 2;
    return true;
}

void DrawHookBanner() {
    float x = 0;
    int alpha = 0, flash = 0;
    // Stepped before the texture is checked, so the banner runs its course even with no texture to
    // draw.
    if (!StepHookBanner(FishingNow(), &x, &alpha, &flash)) return;
    if (!g_pD3DDevice || !g_Fishing.pBanner) return;
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g_TextureMngr.SetTexture(0, g_Fishing.pBanner);
    CSprite2D s;
    s.Init(0, 0, 256, 256, 0, 0, 1, 1, DWORD(alpha) << 24 | 0xFFFFFF, 0);
    s.SetPos(int16_t(x), 112);
    s.Draw();
    if (flash > 0) {
        SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_ONE);
        s.Init(0, 0, 256, 256, 0, 0, 1, 1, DWORD(flash) << 24 | 0xFFFFFF, 0);
        s.SetPos(int16_t(x), 112);
        s.Draw();
        SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
}

// --- The frame ---

void UpdateFishingWorld() {
    // RunFishing keeps control until the visit ends, so the field's updates have to be run from
    // here, all with the same step time.
    const float step = g_FrameTimer.m_fStepTime;
    UpdateScreenFade();
    CPortraitMngr::Update(step);
    UpdatePlaceName(step);
    UpdateSceneColor();
    UpdateSubColor();
    UpdateSunLight(step);
    g_Fog.Update(step);
    g_Script.StepTaskStates(false);
    SyncActorMapObjects();
    UpdateMapAnimation(step);
    g_Script.StepTaskStates(true);
    UpdateChrAttachments();
    MoveMonsterSymbols();
    UpdateChrEffects(step);
    g_Camera.UpdateCommands();
    g_Camera.Update(false, 0);
    UpdateTriggerZones(step);
    UpdateEffects(step);
    UpdateScreenTint(step);
}

void DrawFishingWorld() {
    // The field's own frame, with the banner through the minigame hook.
    SetMapGameDrawHook(DrawHookBanner);
    DrawFrame(1, 1);
    // Taken out at once, so that only frames drawn through this function carry the banner.
    SetMapGameDrawHook(nullptr);
}

void DrawFishingFrame() {
    UpdateFishingWorld();
    DrawFishingWorld();
}

/*
 * Keeps and draws the bar that shows in which order units act, together with the bonus markers
 * beside it. Icons live in a fixed pool, and a separate array of pointers is sorted into turn
 * order with the acting unit in entry 0. An icon carries a copy of its unit's delay, so a change
 * to the unit shows only after the copy is renewed. A preview puts second icons into the same
 * pool; FixTurnt makes it real, or the saved history takes it back. Update runs movement and
 * fading and decides when the bar counts as settled.
 */
#include "battle/at_bar.h"

#include "battle/battle.h"
#include "battle/battle_load.h"
#include "battle/action_state.h"
#include "battle/battle_overlay.h"
#include "battle/chain_craft.h"
#include "battle/popup.h"
#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "core/common.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/system.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include <algorithm>
#include <cstring>

CActTurnWindow g_ActTurnWindow;
SATBonus g_ATBonus;
DWORD g_dwATBonusCounter = 0;

namespace {

SATIcon s_EmptyIcon; // entry 0 until the first full sort

// wFlags 0 is what marks a pool entry as free for Add; number 255 means the icon has none.
void ClearIcon(SATIcon& icon) {
    std::memset(&icon, 0, sizeof icon);
    icon.dwDelay = AT_DELAY_EMPTY;
    icon.byNumber = 255;
}

bool InUse(const SATIcon* i) {
    return i->wFlags & AT_ICON_IN_USE;
}

bool IsPreview(const SATIcon* i) {
    return i->wFlags & AT_ICON_PREVIEW;
}

// Sort order: in use first, smaller delay, smaller priority, lower unit slot.
bool Before(const SATIcon* a, const SATIcon* b) {
    if (InUse(a) != InUse(b)) return InUse(a);
    if (a->dwDelay != b->dwDelay) return a->dwDelay < b->dwDelay;
    if (a->byPriority != b->byPriority) return a->byPriority < b->byPriority;
    int ua = a->pUnit ? a->pUnit->wNo : BT_UNIT_COUNT,
        ub = b->pUnit ? b->pUnit->wNo : BT_UNIT_COUNT;
    return ua < ub;
}

// Lands exactly on target when the time runs out, so rounding in the summed steps leaves no
// offset. running is only ever set, so one flag can serve both axes of an icon.
void StepAxis(float step, float& pos, float speed, float& left, int32_t& out, int32_t target,
              bool& running) {
    if (left <= 0.0f) return;
    left -= step;
    pos += step * speed;
    if (left <= 0.0f) {
        left = 0.0f;
        pos = static_cast<float>(target);
    } else {
        running = true;
    }
    out = static_cast<int32_t>(pos);
}

} // namespace

CActTurnWindow::CActTurnWindow() : m_bSettled(1), m_bShown(0), m_byHistoryDepth(0) {
    for (SATIcon& i : m_aIcon)
        ClearIcon(i);
    ClearIcon(s_EmptyIcon);
    // Entry 0 points at a real object from the start, so code may read m_apOrder[0] without a null
    // test even when nobody is on top.
    m_apOrder[0] = &s_EmptyIcon;
    for (int i = 1; i < AT_ICONS; ++i)
        m_apOrder[i] = &m_aIcon[i - 1];
    for (int h = 0; h < AT_HISTORY; ++h) {
        // The history starts as copies of the empty bar, so UndoPreview has a valid state to
        // restore even before the first SaveState.
        std::memcpy(m_aHistory[h], m_aIcon, sizeof m_aIcon);
        std::memcpy(m_apHistoryOrder[h], m_apOrder, sizeof m_apOrder);
    }
    for (SATPlan& p : m_aPlan)
        p = SATPlan{0, AT_PLAN_PRIORITY, 0, 0};
}

// The top place stands apart, places 1 to 8 are 34 apart and later ones pile up 1 apart: place 1
// is at y 58, 2 at 92, 8 at 296, 9 at 330, 10 at 331.
void CActTurnWindow::PlacePosition(int place, int32_t* x, int32_t* y) {
    *x = 10;
    if (place <= 0)
        *y = 16;
    else if (place <= 8)
        *y = 58 + 34 * (place - 1);
    else
        *y = 330 + (place - 9);
}

// Sends an icon to a place in ms milliseconds. Mode 0 jumps, 1 slides in from x 64 at the height
// of the place, 2 moves from where the icon is, and 3 does so in y alone. A time of 0 jumps in any
// mode.
void CActTurnWindow::MoveTo(SATIcon& icon, int place, float ms, int mode) {
    int32_t x, y;
    PlacePosition(place, &x, &y);
    icon.byPlace = static_cast<BYTE>(place);
    if (mode == 0) {
        icon.fX = static_cast<float>(x);
        icon.fY = static_cast<float>(y);
    } else if (mode == 1) {
        icon.fX = 64.0f;
        icon.fY = static_cast<float>(y);
    }
    if (ms <= 0.0f || mode == 0) {
        icon.x = x;
        icon.y = y;
        icon.fX = static_cast<float>(x);
        icon.fY = static_cast<float>(y);
        icon.fXTime = icon.fYTime = 0.0f;
        return;
    }
    if (mode == 3) {
        icon.fXTime = 0.0f;
    } else {
        icon.fXSpeed = (static_cast<float>(x) - icon.fX) / ms;
        icon.fXTime = ms;
    }
    icon.fYSpeed = (static_cast<float>(y) - icon.fY) / ms;
    icon.fYTime = ms;
    icon.wFlags |= AT_ICON_ANIMATING;
}

// The icon loses its in-use flag at once, so sorting and searches pass it over, but it keeps its
// drawn flag and its pool entry until Update has faded it out: from alpha 255 at -1.275 per ms,
// 200 ms reach 0.
void CActTurnWindow::Leave(SATIcon& icon) {
    icon.byFade = 3;
    icon.dwDelay = AT_DELAY_LEAVING;
    icon.wFlags =
        static_cast<WORD>((icon.wFlags & ~(AT_ICON_IN_USE | AT_ICON_PREVIEW)) | AT_ICON_ANIMATING);
    icon.fAlpha = icon.byAlpha;
    icon.fAlphaSpeed = -icon.byAlpha * 0.005f;
    icon.fAlphaTime = 200.0f;
}

// An entry is free only when wFlags is 0, so a fading icon cannot be overwritten. Faces lie 8 to a
// row, 32 texels each: slot 10 starts at (64, 32). The caller must set the position and gets null
// when the pool is full.
SATIcon* CActTurnWindow::Add(SBtObjWork* unit) {
    for (SATIcon& i : m_aIcon) {
        if (i.wFlags) continue;
        ClearIcon(i);
        i.pUnit = unit;
        i.wFlags = AT_ICON_IN_USE | AT_ICON_DRAWN;
        i.dwDelay = unit->dwATDelay;
        i.byAlpha = 255;
        int n = unit->wNo;
        i.afTexRect[0] = static_cast<float>(n % 8 * 32);
        i.afTexRect[1] = static_cast<float>(n / 8 * 32);
        i.afTexRect[2] = i.afTexRect[0] + 32.0f;
        i.afTexRect[3] = i.afTexRect[1] + 32.0f;
        return &i;
    }
    DebugLogWrite("CActTurnWindow::Add 空きのアイコンなし\n");
    return nullptr;
}

// Checks for a free entry first, so the result of Add needs no test. Mode 2 appears at full alpha;
// the other modes fade in at 0.85 per ms for 300 ms, which makes 255.
SATIcon* CActTurnWindow::Add2(SBtObjWork* unit, int mode) {
    bool full = true;
    for (const SATIcon& i : m_aIcon)
        full &= i.wFlags != 0;
    if (full) {
        DebugLogWrite("CActTurnWindow::Add2() 空きのアイコンなし\n");
        return nullptr;
    }
    SATIcon* i = Add(unit);
    i->wFlags = AT_ICON_IN_USE | AT_ICON_DRAWN | AT_ICON_ANIMATING;
    i->byFade = 1;
    if (mode == 2) return i;
    i->fAlpha = 0.0f;
    i->byAlpha = 0;
    i->fAlphaSpeed = 0.85f;
    i->fAlphaTime = 300.0f;
    if (mode == 1) {
        i->fX = 64.0f;
        i->x = 64;
        i->fXSpeed = -0.1866667f;
        i->fXTime = 300.0f;
    }
    return i;
}

// Gives icons to the present, living units that belong on the bar, as long as the pool lasts, and
// sorts them by delay. Places start at 1, as nobody is on top yet.
void CActTurnWindow::Init(bool shown) {
    m_bShown = shown ? 1 : 0;
    m_bSettled = 0;
    m_byHistoryDepth = 0;
    for (SATIcon& i : m_aIcon)
        ClearIcon(i);
    int place = 1;
    for (int u = 0; u < BT_UNIT_COUNT; ++u) {
        SBtObjWork& unit = ChrWork[u];
        if (!IsUnitPresent(unit) || (unit.wFlags2 & UNIT2_NOT_ON_BAR) ||
            HasCondition(&unit, CONDITION_DEAD))
            continue;
        SATIcon* icon = Add(&unit);
        if (!icon) break;
        icon->byFade = 1;
        icon->fAlpha = 0.0f;
        icon->fAlphaSpeed = 0.85f;
        icon->fAlphaTime = 300.0f;
        icon->byPriority = static_cast<BYTE>(u);
        icon->wFlags |= AT_ICON_ANIMATING;
        icon->x = 10;
        MoveTo(*icon, place++, 500.0f, 2);
    }
    m_apOrder[0] = &s_EmptyIcon;
    for (int i = 1; i < AT_ICONS; ++i)
        m_apOrder[i] = &m_aIcon[i - 1];
    for (SATIcon& i : m_aIcon)
        if (InUse(&i)) i.dwDelay = i.pUnit->dwATDelay;
    Sort(false);
    int p = 1;
    // A time of 0 puts the icon on its final place at once, while the fade-in started above still
    // runs.
    for (int i = 1; i < AT_ICONS; ++i)
        if (InUse(m_apOrder[i])) MoveTo(*m_apOrder[i], p++, 0.0f, 2);
    SaveState(255);
}

// Without entry 0 in the sort, whoever is on top stays there whatever the delays say.
void CActTurnWindow::Sort(bool withEntry0) {
    SATIcon** first = m_apOrder + (withEntry0 ? 0 : 1);
    std::stable_sort(first, m_apOrder + AT_ICONS, Before);
    int rank = InUse(m_apOrder[0]) ? 0 : 1;
    for (int i = 0; i < AT_ICONS; ++i) {
        SATIcon* icon = m_apOrder[i];
        if (!InUse(icon) || icon == &s_EmptyIcon) continue;
        icon->byPlace = static_cast<BYTE>(rank++);
        // The sorted index becomes the priority, so icons with equal delays keep their present
        // order in the next sort.
        icon->byPriority = static_cast<BYTE>(i);
    }
    Number();
}

// Icons marked as an old place get no number, so during a preview the numbers read as if the move
// had already happened.
void CActTurnWindow::Number() {
    BYTE n = 1;
    for (SATIcon* i : m_apOrder)
        i->byNumber = InUse(i) && !(i->wFlags & AT_ICON_OLD_PLACE) ? n++ : 255;
}

// Hands out places from 0 in sorted order. Skipped icons use up no place, so the rest close the
// gap.
void CActTurnWindow::Renumber(float ms, int mode, bool previewsKeep) {
    int place = 0;
    for (SATIcon* icon : m_apOrder) {
        if (!InUse(icon) || icon->byFade == 3 || icon == &s_EmptyIcon) continue;
        if (previewsKeep && IsPreview(icon)) continue;
        MoveTo(*icon, place++, ms, mode);
    }
}

// Reloads the delays from the units unless the caller wants those on the icons kept, then sorts
// and moves. Without bothAxes only y changes and previews stay where they are.
void CActTurnWindow::Refresh(bool bothAxes, bool keepDelays) {
    if (!m_bShown) return;
    if (!keepDelays)
        for (SATIcon& i : m_aIcon)
            i.dwDelay = InUse(&i) && i.pUnit ? i.pUnit->dwATDelay : AT_DELAY_LEAVING;
    Sort(true);
    Renumber(500.0f, bothAxes ? 2 : 3, !bothAxes);
}

void CActTurnWindow::RemoveUnit(const SBtObjWork* unit) {
    for (SATIcon& i : m_aIcon)
        if (InUse(&i) && i.pUnit == unit) Leave(i);
}

void CActTurnWindow::Update(float stepMs) {
    bool any = false;
    for (SATIcon& i : m_aIcon) {
        if (!(i.wFlags & AT_ICON_ANIMATING)) continue;
        bool running = false;
        int32_t tx, ty;
        PlacePosition(i.byPlace, &tx, &ty);
        StepAxis(stepMs, i.fX, i.fXSpeed, i.fXTime, i.x, tx, running);
        StepAxis(stepMs, i.fY, i.fYSpeed, i.fYTime, i.y, ty, running);
        i.byAlpha = 255;
        if (i.byFade == 1 || i.byFade == 3) {
            i.fAlphaTime -= stepMs;
            i.fAlpha = std::clamp(i.fAlpha + stepMs * i.fAlphaSpeed, 0.0f, 255.0f);
            i.byAlpha = static_cast<BYTE>(i.fAlpha);
            if (i.fAlphaTime > 0.0f) {
                running = true;
            } else if (i.byFade == 1) {
                i.byFade = 2;
                i.byAlpha = 255;
            } else {
                // The faded icon's entry goes back to the pool here.
                ClearIcon(i);
                continue;
            }
        }
        if (!running) i.wFlags &= ~AT_ICON_ANIMATING;
        any |= running;
    }
    // The bonus markers count too, so the bar settles only when icons and markers have both come
    // to rest.
    m_bSettled = any || IsATBonusAnimating() ? 0 : 1;
}

// Ranks the unit behind the icons already marked as front and ahead of those after them. If the
// last front icon has priority 2, the new icon gets 3 and the rest 4, 5 and so on. Priority
// decides only between equal delays, as Before compares the delay first.
void CActTurnWindow::InsertSBreak(SBtObjWork* unit, int mode) {
    for (int e = 1; e < AT_ICONS; ++e)
        if (InUse(m_apOrder[e]) && m_apOrder[e]->pUnit == unit) Leave(*m_apOrder[e]);
    // A unit already on top needs no new icon; the delays are reloaded and the order stays.
    if (mode == 1 && InUse(m_apOrder[0]) && m_apOrder[0]->pUnit == unit) {
        for (SATIcon& i : m_aIcon)
            if (InUse(&i) && !IsPreview(&i) && i.pUnit) i.dwDelay = i.pUnit->dwATDelay;
        return;
    }
    int last = -1;
    for (int e = AT_ICONS - 1; e >= 0; --e)
        if (InUse(m_apOrder[e]) && m_apOrder[e]->byFront) {
            last = e;
            break;
        }
    const int f = last >= 0 ? m_apOrder[last]->byPriority : 0;
    int k = 0;
    for (int e = last + 1; e < AT_ICONS; ++e)
        if (InUse(m_apOrder[e])) m_apOrder[e]->byPriority = static_cast<BYTE>(f + 2 + k++);
    SATIcon* icon = Add2(unit, 1);
    if (icon) {
        icon->byPriority = static_cast<BYTE>(f + 1);
        icon->byFront = 1;
        icon->byFade = 0;
        icon->byAlpha = 255;
    }
    Sort(true);
    int place = 0;
    for (int e = 0; e < AT_ICONS; ++e) {
        SATIcon* i = m_apOrder[e];
        if (!InUse(i) || i == &s_EmptyIcon) continue;
        MoveTo(*i, place++, 500.0f, i == icon && e != 0 ? 1 : 2);
    }
    SaveState(255);
}

// If an icon in use already has priority 0, nothing moves up. Zero is never lowered, which keeps
// the BYTE from wrapping to 255.
void CActTurnWindow::ShiftPriorities() {
    bool zero = false;
    for (const SATIcon& i : m_aIcon)
        zero |= InUse(&i) && i.byPriority == 0;
    if (!zero)
        for (SATIcon& i : m_aIcon)
            if (i.byPriority) --i.byPriority;
    m_apOrder[0]->byFront = 0;
}

void CActTurnWindow::ClearFrontMark(const SBtObjWork* unit) {
    for (SATIcon& i : m_aIcon)
        if (i.pUnit == unit) i.byFront = 0;
}

void CActTurnWindow::EndActor() {
    if (!m_bShown) return;
    // Cleared now, not at the next Update, so nobody asking in between takes the bar for settled
    // while the icon leaves.
    m_bSettled = 0;
    if (InUse(m_apOrder[0])) Leave(*m_apOrder[0]);
}

void CActTurnWindow::SetDelay(const SBtObjWork* unit, DWORD delay) {
    for (SATIcon& i : m_aIcon)
        if (InUse(&i) && i.pUnit == unit) {
            i.dwDelay = delay;
            return;
        }
}

void CActTurnWindow::SetFlags(const SBtObjWork* unit, WORD bits) {
    for (SATIcon* i : m_apOrder) {
        // Stopping here relies on a full sort, which puts the icons in use first.
        if (!InUse(i)) break;
        if (i->pUnit == unit) i->wFlags |= bits;
    }
}

bool CActTurnWindow::IsAnimating() const {
    if (IsATBonusAnimating()) return true;
    for (const SATIcon& i : m_aIcon)
        if (i.wFlags & AT_ICON_ANIMATING) return true;
    return false;
}

namespace {

// The member places of the chain craft the unit on top is choosing (craft 140-142 naming more
// than one member, in the command and partner phases), 0 when no chain boxes show.
int ChainBoxCount(const SMagicData** record) {
    const int p = g_Battle.m_nPhase;
    if (p != PHASE_TARGET_SETUP && p != PHASE_ACTION_LIST && p != PHASE_CHAIN_PARTNERS &&
        p != PHASE_TUTORIAL)
        return 0;
    const int top = g_ActTurnWindow.GetCurrentUnit();
    const SBtObjWork* actor = GetBtlUnit(top);
    if (!actor || actor->wUseMagic < 140 || actor->wUseMagic > 142) return 0;
    const SMagicData* rec = GetBtlMagicData(top, actor->wUseMagic);
    // The member count is a 16-bit value, low byte first, limited to 4: bytes 3 and 0 give 3
    // boxes, while 1 and 0 give none.
    const int places = rec ? std::min(rec->aby8[4] | rec->aby8[5] << 8, 4) : 0;
    if (places < 2) return 0;
    if (record) *record = rec;
    return places;
}

void VQuad(float x0, float y0, float x1, float y1, const DWORD c[4], float u0 = 0, float v0 = 0,
           float u1 = 0, float v1 = 0) {
    const DWORD s[4] = {0, 0, 0, 0};
    DrawQuad2DGradient(VirtualToPixelX(x0), VirtualToPixelY(y0), VirtualToPixelX(x1),
                       VirtualToPixelY(y1), u0, v0, u1, v1, c, s);
}

// A w x h cell of the HUD texture at texel (tx, ty), mirrored left to right when asked.
void HudCell(float x, float y, float w, float h, int tx, int ty, const DWORD c[4],
             bool mirrored = false) {
    float u0 = tx / 256.0f, u1 = (tx + w) / 256.0f;
    if (mirrored) std::swap(u0, u1);
    VQuad(x, y, x + w, y + h, c, u0, ty / 256.0f, u1, (ty + h) / 256.0f);
}

// While the unit on top chooses a chain craft (140-142) for more than one member: a box per
// member place right of the top icon (32 x 32 from x 42, y 16) with the member's face once
// chosen, the place's frame and its CP cost.
void DrawChainBoxes(IDirect3DTexture8* faces, IDirect3DTexture8* hud) {
    const SMagicData* rec = nullptr;
    const int places = ChainBoxCount(&rec);
    if (!places) return;
    const DWORD white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    for (int k = 0; k < places; ++k) {
        const float x = 42.0f + 32.0f * k, y = 16.0f;
        // A negative entry means the place is still open: frame and cost are drawn, the face is
        // not.
        const int m = g_Battle.m_anChainMember[k];
        if (const SBtObjWork* u = m >= 0 ? GetBtlUnit(m) : nullptr) {
            const int n = u->wNo;
            g_TextureMngr.SetTexture(0, faces);
            VQuad(x, y, x + 32, y + 32, white, n % 8 * 32 / 256.0f, n / 8 * 32 / 256.0f,
                  (n % 8 * 32 + 32) / 256.0f, (n / 8 * 32 + 32) / 256.0f);
        }
        if (hud) {
            g_TextureMngr.SetTexture(0, hud);
            HudCell(x, y, 32, 32, AT_FRAME_CELL[0][0], AT_FRAME_CELL[0][1], white);
        }
        DrawNumber5(ChainCPCost(rec, k), x + 16, y + 24, 8, 16, 2, 0.0f, 1, 0xFFFFFFFF, 0);
    }
}

void VRect(float x0, float y0, float x1, float y1, DWORD colour) {
    const DWORD c[4] = {colour, colour, colour, colour};
    VQuad(x0, y0, x1, y1, c);
}

} // namespace

void CActTurnWindow::Draw() const {
    if (!m_bShown) return;
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g_TextureMngr.SetTexture(0, nullptr);
    const DWORD outer[4] = {0xAA555588, 0xAA555588, 0x44111144, 0x44111144};
    const DWORD inner[4] = {0xAA222266, 0xAA222266, 0x44222266, 0x44222266};
    VQuad(6, 0, 6 + 46, 480, outer);
    VQuad(12, 0, 12 + 38, 480, inner);
    IDirect3DTexture8* faces = g_Battle.m_apTexture[BT_SYMBOL_TEXTURE];
    IDirect3DTexture8* hud = g_Battle.m_apTexture[BT_TEX_HUD];
    DrawChainBoxes(faces, hud);
    // Runs from 0 to 7, one step per 100 ms; at clock 1234 it is 12 % 8 = 4. It shifts the arrows
    // by that many units.
    const int phase = static_cast<int>(g_Battle.m_dwClock / 100 % 8);
    // Drawn from last to first, so where icons overlap the earlier one in turn order lies on top.
    for (int e = AT_ICONS - 1; e >= 0; --e) {
        const SATIcon* i = m_apOrder[e];
        // Tests the drawn flag, not the in-use flag, so that leaving icons are seen while they
        // fade.
        if (!(i->wFlags & AT_ICON_DRAWN) || !i->pUnit) continue;
        const DWORD c = static_cast<DWORD>(i->byAlpha) << 24 | 0xFFFFFF;
        const DWORD cc[4] = {c, c, c, c};
        const float* r = i->afTexRect;
        const float x = static_cast<float>(i->x), y = static_cast<float>(i->y);
        g_TextureMngr.SetTexture(0, faces);
        VQuad(x, y, x + 32.0f, y + 32.0f, cc, r[0] / 256.0f, r[1] / 256.0f, r[2] / 256.0f,
              r[3] / 256.0f);
        if (!hud) continue;
        g_TextureMngr.SetTexture(0, hud);
        const int* f = AT_FRAME_CELL[(i->pUnit->wFlags & SIDE_PARTY) ? 0 : 1];
        HudCell(x, y, 32, 32, f[0], f[1], cc);
        const WORD state = i->pUnit->wActState;
        const int badge = i->byFront                  ? 0
                          : state == ACT_STATE_ARIA   ? 1
                          : state == ACT_STATE_CHARGE ? 2
                                                      : -1;
        if (badge >= 0)
            HudCell(x - 1, y + 17, 16, 16, AT_BADGE_CELL[badge][0], AT_BADGE_CELL[badge][1], cc);
        if ((i->wFlags & AT_ICON_PREVIEW) && !(i->wFlags & AT_ICON_NO_ARROW))
            HudCell(x + 24 - phase, y + 14, 16, 16, AT_ARROW_CELL[0], AT_ARROW_CELL[1], cc);
        if (i->wFlags & AT_ICON_OLD_PLACE)
            HudCell(x + 24 + phase, y + 14, 16, 16, AT_ARROW_CELL[0], AT_ARROW_CELL[1], cc, true);
    }
    g_TextureMngr.SetTexture(0, nullptr);
    const SATIcon* top = m_apOrder[0];
    if (m_bSettled && InUse(top) && top->pUnit) {
        const DWORD c = (top->pUnit->wFlags & SIDE_PARTY) ? 0xFF0044FF : 0xFFFF4400;
        const float x = static_cast<float>(top->x), y = static_cast<float>(top->y);
        VRect(x - 2, y - 2, x + 34, y, c);
        VRect(x - 2, y + 32, x + 34, y + 34, c);
        VRect(x - 2, y, x, y + 32, c);
        VRect(x + 32, y, x + 34, y + 32, c);
    }
}

int CActTurnWindow::GetCurrentUnit() const {
    const SATIcon* i = m_apOrder[0];
    return InUse(i) && i->pUnit ? i->pUnit->wNo : 255;
}

// A unit can have two icons during a preview, its real one and the previewed one, so the flag says
// which is wanted.
SATIcon* CActTurnWindow::FindIcon(const SBtObjWork* unit, bool preview) {
    SATIcon* found = nullptr;
    for (SATIcon& i : m_aIcon)
        if (InUse(&i) && i.pUnit == unit && IsPreview(&i) == preview) found = &i;
    DebugTrace("Find[%d] %d %d\n", unit ? unit->wNo : -1, preview ? 1 : 0, found ? 1 : 0);
    return found;
}

// Icons and order pointers are saved together. The pointers aim into m_aIcon, so they fit again
// only because the icons are copied back into the same entries. A full history drops the new state
// without notice.
void CActTurnWindow::SaveState(int mode) {
    if (mode == 255) m_byHistoryDepth = 0;
    if (m_byHistoryDepth >= AT_HISTORY) return;
    std::memcpy(m_aHistory[m_byHistoryDepth], m_aIcon, sizeof m_aIcon);
    std::memcpy(m_apHistoryOrder[m_byHistoryDepth], m_apOrder, sizeof m_apOrder);
    ++m_byHistoryDepth;
}

// -1 returns to the base state and leaves the depth alone; any other index goes back one step, so
// depth 2 becomes 1 and entry 1 is restored.
void CActTurnWindow::UndoPreview(int index) {
    DebugTrace("UndoPreview %d\n", index);
    if (!m_bShown) return;
    int h = 0;
    if (index != -1) {
        if (m_byHistoryDepth > 0) --m_byHistoryDepth;
        h = m_byHistoryDepth;
    }
    std::memcpy(m_aIcon, m_aHistory[h], sizeof m_aIcon);
    std::memcpy(m_apOrder, m_apHistoryOrder[h], sizeof m_apOrder);
}

// Lets time pass until the next unit is due: delays 300, 500 and 800 become 0, 200 and 500, and
// 300 is returned. Icons with priority 0 are left out. The minimum has to be known before the
// first delay is lowered.
DWORD CActTurnWindow::AdvanceClock() {
    DWORD least = AT_DELAY_EMPTY;
    for (const SATIcon& i : m_aIcon)
        if (InUse(&i) && i.byPriority != 0 && i.pUnit) least = std::min(least, i.pUnit->dwATDelay);
    if (least == AT_DELAY_EMPTY) return 0;
    for (const SATIcon& i : m_aIcon)
        if (InUse(&i) && i.byPriority != 0 && i.pUnit) LowerATDelay(i.pUnit->wNo, least);
    return least;
}

// The delay stops at 0, as an unsigned value would wrap, but dwWaited grows by the full n.
void LowerATDelay(int unit, DWORD n) {
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return;
    u->dwATDelay = u->dwATDelay > n ? u->dwATDelay - n : 0;
    u->dwWaited += n;
}

// --- the preview ---

namespace {

bool HasEffect(const SMagicData* rec, BYTE kind) {
    return rec && (rec->effect1 == kind || rec->effect2 == kind);
}

void PlanActor(SBtObjWork* unit, WORD kind, WORD number, bool aria) {
    SATPlan& p = g_ActTurnWindow.m_aPlan[unit->wNo];
    const DWORD d = unit->dwATDelay + GetATDelay(unit, GetActionDelay(unit, kind, number, aria));
    p.dwDelay = std::min<DWORD>(d, BATTLE_AT_DELAY_MAX);
    p.bChanged = 1;
    // Tells FixTurnt that this unit's preview becomes real.
    p.bMark = 1;
}

} // namespace

// Shows where units would stand after the action. Plans are made first, then changed units get a
// second icon with the planned delay, and after a sort the numbers before and after are compared
// to drop second icons that change nothing. Icons and plans change here, while the units keep
// their dwATDelay.
void PreviewInit(SBtObjWork* unit, WORD kind, WORD number, bool aria) {
    DebugTrace("PreviewInit ChrNo[%d] wActType[%d] wUseMagic[%d]\n", unit ? unit->wNo : -1, kind,
               number);
    CActTurnWindow& bar = g_ActTurnWindow;
    if (!unit || !bar.m_bShown) return;
    for (int u = 0; u < BT_UNIT_COUNT; ++u)
        bar.m_aPlan[u] = SATPlan{ChrWork[u].dwATDelay, AT_PLAN_PRIORITY, 0, 0};
    if (kind != 9) {
        const SMagicData* rec = kind == 5 ? nullptr : GetBtlMagicData(unit->wNo, number);
        if (HasEffect(rec, 7)) {
            const DWORD add = GetActionFields(rec).wDelay;
            for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i) {
                SBtObjWork* t = GetBtlUnit(unit->awTarget[i]);
                // Units with the guard condition or flag 0x0800 keep their delay in the preview.
                if (!t || (t->wFlags2 & 0x0800) || HasCondition(t, CONDITION_GUARD)) continue;
                SATPlan& p = bar.m_aPlan[t->wNo];
                p.dwDelay = std::min<DWORD>(t->dwATDelay + GetATDelay(t, add), BATTLE_AT_DELAY_MAX);
                p.bChanged = 1;
            }
        }
        if (HasEffect(rec, 35)) {
            // Effect 35 brings its targets to delay 0. Priorities 25, 26 and so on follow the
            // bar's order, so they keep their order among themselves; a target that effect 7 has
            // already planned is skipped.
            BYTE prio = 25;
            for (SATIcon* icon : bar.m_apOrder) {
                if (!InUse(icon) || !icon->pUnit || IsPreview(icon)) continue;
                const int n = icon->pUnit->wNo;
                bool target = false;
                for (int i = 0; i < unit->byTargetCount && i < BT_TARGETS; ++i)
                    target |= unit->awTarget[i] == n;
                if (!target || bar.m_aPlan[n].bChanged) continue;
                bar.m_aPlan[n] = SATPlan{0, prio++, 1, 0};
            }
        }
    }
    // A chain craft plans each member alike; the members are the actor until chains exist.
    PlanActor(unit, kind, number, aria);
    bar.m_aPlan[unit->wNo].byPriority = 0;

    SATIcon copy[AT_ICONS];
    std::memcpy(copy, bar.m_aIcon, sizeof copy);
    for (int i = 0; i < AT_ICONS; ++i) {
        const SATIcon& ic = bar.m_aIcon[i];
        // A unit planned again loses its earlier preview icon: the entry returns to what it held
        // in the base state.
        if (IsPreview(&ic) && ic.pUnit && bar.m_aPlan[ic.pUnit->wNo].bChanged)
            bar.m_aIcon[i] = bar.m_aHistory[0][i];
    }
    for (int u = 0; u < BT_UNIT_COUNT; ++u) {
        SBtObjWork* w = &ChrWork[u];
        const SATPlan& p = bar.m_aPlan[u];
        if (!p.bChanged || !IsUnitPresent(*w) || HasCondition(w, CONDITION_DEAD)) continue;
        if (w != unit)
            for (int e = 0; e < AT_ICONS; ++e) {
                SATIcon* o = bar.m_apOrder[e];
                // Real icons of the other planned units are ranked by their current index, so
                // equal delays do not shuffle them.
                if (InUse(o) && o->pUnit == w && !IsPreview(o))
                    o->byPriority = static_cast<BYTE>(AT_PLAN_PRIORITY + e);
            }
        SATIcon* icon = bar.Add(w);
        if (!icon) continue;
        icon->wFlags |= AT_ICON_PREVIEW;
        icon->dwDelay = p.dwDelay;
        icon->byPriority = p.byPriority;
        icon->byFront = 1;
    }
    // Entry 0 is left out, so the acting unit stays on top while the rest is rearranged.
    bar.Sort(false);
    for (SATIcon& o : bar.m_aIcon) {
        if (!InUse(&o) || IsPreview(&o)) continue;
        for (const SATIcon& pv : bar.m_aIcon)
            if (InUse(&pv) && IsPreview(&pv) && pv.pUnit == o.pUnit) o.wFlags |= AT_ICON_OLD_PLACE;
    }
    bar.Number();
    for (SATIcon& pv : bar.m_aIcon) {
        if (!InUse(&pv) || !IsPreview(&pv)) continue;
        BYTE before = 254; // never a number
        for (const SATIcon& c : copy)
            if ((c.wFlags & AT_ICON_IN_USE) && !(c.wFlags & AT_ICON_PREVIEW) && c.pUnit == pv.pUnit)
                before = c.byNumber;
        // An equal number means the unit would not move, for example 3 before and 3 after. The
        // second icon is then dropped and the real one takes over its delay and priority; the
        // actor keeps both icons, but its preview loses the arrow.
        if (pv.byNumber != before) continue;
        pv.wFlags |= AT_ICON_UNCHANGED;
        if (pv.pUnit == unit) {
            pv.wFlags |= AT_ICON_NO_ARROW;
            continue;
        }
        for (SATIcon& o : bar.m_aIcon)
            if (InUse(&o) && (o.wFlags & AT_ICON_OLD_PLACE) && o.pUnit == pv.pUnit) {
                o.dwDelay = pv.dwDelay;
                o.byPriority = pv.byPriority;
                o.byNumber = pv.byNumber;
                o.wFlags &= ~AT_ICON_OLD_PLACE;
            }
        ClearIcon(pv);
    }
    bar.Sort(true);
    bar.Number();
    int place = 0;
    for (SATIcon* i : bar.m_apOrder) {
        if (!InUse(i) || i == &s_EmptyIcon) continue;
        if (i->wFlags & AT_ICON_UNCHANGED) {
            i->wFlags &= ~AT_ICON_UNCHANGED;
            bar.MoveTo(*i, place++, 0.0f, 0);
        } else {
            bar.MoveTo(*i, place++, 500.0f, IsPreview(i) ? 1 : 2);
        }
    }
}

// Makes the last preview real for units with bMark: the preview icon stays and the old one leaves.
// For the others it is the reverse, so their old place is valid again. Relies on the plans of the
// latest PreviewInit.
void FixTurnt() {
    DebugTrace("FixTurnt()\n");
    CActTurnWindow& bar = g_ActTurnWindow;
    auto kept = [&](const SATIcon& i) { return i.pUnit && bar.m_aPlan[i.pUnit->wNo].bMark; };
    for (SATIcon& i : bar.m_aIcon) {
        if (!InUse(&i)) continue;
        if (IsPreview(&i)) {
            if (kept(i)) {
                i.wFlags &= ~AT_ICON_PREVIEW;
                i.byFront = 0;
            } else {
                bar.Leave(i);
            }
        } else if (i.wFlags & AT_ICON_OLD_PLACE) {
            if (kept(i))
                bar.Leave(i);
            else
                i.wFlags &= ~AT_ICON_OLD_PLACE;
        }
    }
    for (SATIcon& i : bar.m_aIcon)
        i.wFlags &= ~AT_ICON_PREVIEW;
}

// --- the AT bonus markers ---

namespace {

BYTE PickBonusKind() {
    if (g_ATBonus.bScripted) {
        ++g_dwATBonusCounter;
        // Counting from 0, the second, fifth and eighth picks give kind 11 or 1, the ones between
        // give 0.
        if (g_dwATBonusCounter % 3 == 2) return RandomN(100) > 50 ? 11 : 1;
        return 0;
    }
    const BYTE* pc =
        GetMonsterSetExtra(static_cast<int>(g_Battle.m_dwSetNo), g_Battle.m_byMonsterSet);
    if (!pc) return 0;
    // Weights are summed until the roll falls below the sum: with 70, 20, 10 a roll of 75 passes
    // 70 and stops at 90, kind 1. Weights below 100 in total leave the rest to kind 0.
    const int roll = Random() % 100;
    int sum = 0;
    for (int k = 0; k < AT_BONUS_KINDS; ++k) {
        sum += pc[k];
        if (roll < sum) return static_cast<BYTE>(k);
    }
    return 0;
}

float MarkerY(int place) {
    int32_t x, y;
    CActTurnWindow::PlacePosition(place, &x, &y);
    return static_cast<float>(y + 16);
}

void MarkerTo(SATBonusMarker& m, int place) {
    m.byPlace = static_cast<BYTE>(place);
    m.fYSpeed = (MarkerY(place) - m.fY) / 500.0f;
    m.fYTime = 500.0f;
    m.bAnimating = 1;
}

void MarkerEnter(SATBonusMarker& m, int place) {
    m = SATBonusMarker{};
    m.bActive = 1;
    // The kind is drawn once on entry, so it is fixed while the marker moves up.
    m.byKind = PickBonusKind();
    m.fScale = 0.0f;
    m.fScaleSpeed = 1.0f / 500.0f;
    m.fScaleTime = 500.0f;
    m.fY = MarkerY(place);
    m.byPlace = static_cast<BYTE>(place);
    m.bAnimating = 1;
}

} // namespace

// Kinds are picked during this call, so bScripted has to be set before it.
void InitATBonus(int enable, int value) {
    for (SATBonusMarker& m : g_ATBonus.aMarker)
        m = SATBonusMarker{0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0};
    g_ATBonus.bEnabled = enable ? 1 : 0;
    if (!g_ATBonus.bEnabled) return;
    for (int p = 0; p < AT_BONUS_MARKERS; ++p)
        MarkerEnter(g_ATBonus.aMarker[p], p);
    DebugTrace("InitATBonus %d\n", value);
}

void UpdateATBonus(float stepMs) {
    for (SATBonusMarker& m : g_ATBonus.aMarker) {
        if (!m.bActive || !m.bAnimating) continue;
        bool running = false;
        if (m.fScaleTime > 0.0f) {
            m.fScaleTime -= stepMs;
            m.fScale = std::clamp(m.fScale + m.fScaleSpeed * stepMs, 0.0f, 1.0f);
            if (m.fScaleTime > 0.0f)
                running = true;
            else
                m.fScale = m.bLeaving ? 0.0f : 1.0f;
        }
        if (m.fYTime > 0.0f) {
            m.fYTime -= stepMs;
            m.fY += m.fYSpeed * stepMs;
            if (m.fYTime > 0.0f)
                running = true;
            else
                m.fY = MarkerY(m.byPlace);
        }
        if (!running) {
            m.bAnimating = 0;
            if (m.bLeaving) m = SATBonusMarker{0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0};
        }
    }
}

void NextATBonus() {
    if (!g_ATBonus.bEnabled) return;
    for (SATBonusMarker& m : g_ATBonus.aMarker) {
        if (!m.bActive || m.bLeaving) continue;
        if (m.byPlace == 0) {
            m.bLeaving = 1;
            m.bAnimating = 1;
            m.fScaleSpeed = -1.0f / 500.0f;
            m.fScaleTime = 500.0f;
            // 255 takes the marker out of the places at once, so GetCurrentATBonus already reads
            // the next one while this one shrinks.
            m.byPlace = 255;
        } else if (m.byPlace != 255) {
            MarkerTo(m, m.byPlace - 1);
        }
    }
    // One new marker enters at the end, in an entry that is inactive; the leaving one still holds
    // its own.
    for (SATBonusMarker& m : g_ATBonus.aMarker)
        if (!m.bActive) {
            MarkerEnter(m, AT_BONUS_MARKERS - 1);
            break;
        }
}

int GetCurrentATBonus() {
    for (const SATBonusMarker& m : g_ATBonus.aMarker)
        if (m.bActive && !m.bLeaving && m.byPlace == 0) return m.byKind;
    return 0;
}

void DrawATBonus() {
    if (!g_ATBonus.bEnabled || !g_ActTurnWindow.m_bShown) return;
    IDirect3DTexture8* hud = g_Battle.m_apTexture[BT_TEX_HUD];
    if (!hud) return;
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    g_TextureMngr.SetTexture(0, hud);
    int32_t px, py;
    CActTurnWindow::PlacePosition(0, &px, &py);
    const float cx = static_cast<float>(px + 46);
    const DWORD white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const int chain = ChainBoxCount(nullptr);
    for (const SATBonusMarker& m : g_ATBonus.aMarker) {
        if (!m.bActive || m.byKind >= AT_BONUS_KINDS || m.fScale <= 0.0f) continue;
        const float u = AT_BONUS_CELL[m.byKind][0] / 256.0f,
                    v = AT_BONUS_CELL[m.byKind][1] / 256.0f;
        // The scale acts on the width alone, so a marker opens and closes sideways at full height.
        const float half = 8.0f * m.fScale;
        // The top marker stands right of the chain members' boxes while they show.
        const float x = m.byPlace == 0 && chain ? 42.0f + 32.0f * chain + 8.0f : cx;
        VQuad(x - half, m.fY - 16.0f, x + half, m.fY + 16.0f, white, u, v, u + 16.0f / 256.0f,
              v + 32.0f / 256.0f);
    }
    g_TextureMngr.SetTexture(0, nullptr);
}

bool IsATBonusAnimating() {
    for (const SATBonusMarker& m : g_ATBonus.aMarker)
        if (m.bActive && m.bAnimating) return true;
    return false;
}

#include "battle/at_bar.h"

#include "core/debug_log.h"
#include <algorithm>
#include <cstring>

CActTurnWindow g_ActTurnWindow;

namespace {

SATIcon s_EmptyIcon; // entry 0 until the first full sort

void ClearIcon(SATIcon& icon) {
    std::memset(&icon, 0, sizeof icon);
    icon.dwDelay = AT_DELAY_EMPTY;
    icon.byNumber = 255;
}

bool InUse(const SATIcon* i) {
    return i->wFlags & AT_ICON_IN_USE;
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
    m_apOrder[0] = &s_EmptyIcon;
    for (int i = 1; i < AT_ICONS; ++i)
        m_apOrder[i] = &m_aIcon[i - 1];
}

void CActTurnWindow::PlacePosition(int place, int32_t* x, int32_t* y) {
    *x = 10;
    if (place <= 0)
        *y = 16;
    else if (place <= 8)
        *y = 58 + 34 * (place - 1);
    else
        *y = 330 + (place - 9);
}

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
    icon.fXSpeed = (static_cast<float>(x) - icon.fX) / ms;
    icon.fYSpeed = (static_cast<float>(y) - icon.fY) / ms;
    icon.fXTime = icon.fYTime = ms;
    icon.wFlags |= AT_ICON_ANIMATING;
}

void CActTurnWindow::Leave(SATIcon& icon) {
    icon.byFade = 3;
    icon.dwDelay = AT_DELAY_LEAVING;
    icon.wFlags =
        static_cast<WORD>((icon.wFlags & ~(AT_ICON_IN_USE | AT_ICON_PREVIEW)) | AT_ICON_ANIMATING);
    icon.fAlpha = icon.byAlpha;
    icon.fAlphaSpeed = -icon.byAlpha * 0.005f;
    icon.fAlphaTime = 200.0f;
}

SATIcon* CActTurnWindow::Add(SBtObjWork* unit) {
    for (SATIcon& i : m_aIcon) {
        if (i.wFlags) continue;
        ClearIcon(i);
        i.pUnit = unit;
        i.wFlags = AT_ICON_IN_USE | AT_ICON_DRAWN;
        i.dwDelay = unit->dwATDelay;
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
    for (int i = 1; i < AT_ICONS; ++i)
        if (InUse(m_apOrder[i])) MoveTo(*m_apOrder[i], p++, 0.0f, 2);
}

void CActTurnWindow::Sort(bool withEntry0) {
    SATIcon** first = m_apOrder + (withEntry0 ? 0 : 1);
    std::stable_sort(first, m_apOrder + AT_ICONS, Before);
    int rank = 0;
    for (int i = 0; i < AT_ICONS; ++i) {
        SATIcon* icon = m_apOrder[i];
        if (!InUse(icon) || icon == &s_EmptyIcon) continue;
        icon->byPlace = static_cast<BYTE>(withEntry0 ? rank : rank + 1);
        icon->byPriority = static_cast<BYTE>(i);
        ++rank;
    }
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
                ClearIcon(i);
                continue;
            }
        }
        if (!running) i.wFlags &= ~AT_ICON_ANIMATING;
        any |= running;
    }
    m_bSettled = any ? 0 : 1;
}

bool CActTurnWindow::IsAnimating() const {
    for (const SATIcon& i : m_aIcon)
        if (i.wFlags & AT_ICON_ANIMATING) return true;
    return false;
}

int CActTurnWindow::GetCurrentUnit() const {
    const SATIcon* i = m_apOrder[0];
    return InUse(i) && i->pUnit ? i->pUnit->wNo : 255;
}

DWORD CActTurnWindow::AdvanceClock() {
    DWORD least = AT_DELAY_EMPTY;
    for (const SATIcon& i : m_aIcon)
        if (InUse(&i) && i.byPriority != 0 && i.pUnit) least = std::min(least, i.pUnit->dwATDelay);
    if (least == AT_DELAY_EMPTY) return 0;
    for (const SATIcon& i : m_aIcon)
        if (InUse(&i) && i.byPriority != 0 && i.pUnit) LowerATDelay(i.pUnit->wNo, least);
    return least;
}

void LowerATDelay(int unit, DWORD n) {
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u) return;
    u->dwATDelay = u->dwATDelay > n ? u->dwATDelay - n : 0;
    u->dwWaited += n;
}

/*
 * Keeps a ring of places the leader passed and finds the one a follower should take now. Push
 * advances the shared trail clock and stamps a point with it; GetFollowerPos walks back from the
 * newest point to one old enough. The resets fill the whole ring with one place, so a lookup
 * straight after a reset returns that place.
 */
#include "field/follow_trail.h"
#include "core/frame_timer.h"
#include "script/expression.h"
#include <cstring>

CFollowTrail g_FollowTrail;

namespace {

void Fill(CFollowTrail& t, const SActorRecord* a, const SChrRecord* c, bool stamped) {
    const DWORD clock = g_FrameTimer.m_dwTrailTime;
    for (int i = 0; i < TRAIL_POINTS; ++i) {
        STrailPoint& p = t.m_Points[i];
        std::memcpy(p.vPos, a->vPos, sizeof p.vPos);
        std::memcpy(p.vInterp, a->vPos, sizeof p.vInterp);
        p.dwTime = stamped ? clock - DWORD(i) : 0;
        p.fDirection = c->fDirection;
        p.fSpeed = stamped ? c->fSpeed : 0.0f;
    }
    t.m_nNext = TRAIL_START;
}

} // namespace

void CFollowTrail::ResetTo(SChrRecord* mover) {
    if (!mover) return;
    // The index comes from pointer subtraction, so mover must point into g_GameState.chr.
    const SActorRecord* a = GetChrActor(int(mover - g_GameState.chr));
    if (!a) return;
    Fill(*this, a, mover, false);
}

void CFollowTrail::ResetToLeader() {
    const SChrRecord& c = g_GameState.chr[0];
    const SActorRecord* a = GetChrActor(0);
    if ((c.wFlags & CHR_FLAG_FREE) || !a) return;
    Fill(*this, a, &c, true);
}

void CFollowTrail::Push(SChrRecord* chr) {
    const SActorRecord* a = chr ? GetChrActor(int(chr - g_GameState.chr)) : nullptr;
    if (!a) return;
    g_FrameTimer.m_dwTrailTime += DWORD(g_FrameTimer.m_fStepTime);
    if (m_nNext < 0 || m_nNext >= TRAIL_POINTS) m_nNext = 0;
    STrailPoint& p = m_Points[m_nNext];
    std::memcpy(p.vPos, a->vPos, sizeof p.vPos);
    p.dwTime = g_FrameTimer.m_dwTrailTime;
    p.fDirection = chr->fDirection;
    p.fSpeed = chr->fSpeed;
    if (++m_nNext >= TRAIL_POINTS) m_nNext = 0;
}

float GetFollowDelay(int count) {
    // Falls in a straight line from 280 ms at count 0 to 130 ms at count 8; a party of 4 gives 205
    // ms.
    return 130.0f + (280.0f - 130.0f) * float(8 - count) * 0.125f;
}

STrailPoint* CFollowTrail::GetFollowerPos(int n) {
    int i = m_nNext - 1;
    if (i < 0 || i >= TRAIL_POINTS) i = TRAIL_POINTS - 1;
    const DWORD back = DWORD(GetFollowDelay(GetPartyCount()) * float(n));
    const DWORD clock = g_FrameTimer.m_dwTrailTime;
    const DWORD target = clock > back ? clock - back : 0;
    // With 4 members and n = 2, a clock of 1000 gives the target 1000 - 410 = 590. The step limit
    // ends the walk even when no point is old enough.
    for (int k = 0; k < TRAIL_POINTS && m_Points[i].dwTime > target; ++k)
        i = i == 0 ? TRAIL_POINTS - 1 : i - 1;
    STrailPoint& p = m_Points[i];
    std::memcpy(p.vInterp, p.vPos, sizeof p.vInterp);
    const STrailPoint& q = m_Points[i + 1 < TRAIL_POINTS ? i + 1 : 0];
    // Blends only when the target lies strictly between two stamps: 580 and 600 around 590 give f
    // = 0.5. Direction and speed stay those of the older point.
    if (p.dwTime != q.dwTime && p.dwTime < target && target < q.dwTime) {
        const float f = float(target - p.dwTime) / float(q.dwTime - p.dwTime);
        for (int k = 0; k < 3; ++k)
            p.vInterp[k] = p.vPos[k] + f * (q.vPos[k] - p.vPos[k]);
    }
    return &p;
}

void InitFollowTrail() {
    std::memset(static_cast<void*>(&g_FollowTrail), 0, sizeof g_FollowTrail);
}

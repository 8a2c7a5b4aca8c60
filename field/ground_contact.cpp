/*
 * Keeps field actors on the floor and tests places they want to take. SnapChrToGround takes the
 * higher floor of octree and map objects, snaps to it or continues a fall, resolves contacts with
 * a sphere and ends with IsChrPosFree. CanChrMoveTo tests floor and walls only, so other actors
 * need IsChrPosFree or FindPushableChr. A fall lives in the character record and the actor's
 * on-ground flag, and StartChrFall must run before GetFallHeight.
 */
#include "field/ground_contact.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "field/map_cache.h"
#include "field/octree.h"
#include "field/pending.h"
#include "script/scenario.h"
#include <cmath>

namespace {

// The actors that can block: g_nActors records from the player's, kept inside the block.
void BlockingRange(SActorRecord** first, int* count) {
    // A null player pointer or one outside the array falls back to record 0, and the count is cut
    // so the range ends within MAX_ACTOR.
    SActorRecord* base = g_pPlayerActor ? g_pPlayerActor : &g_GameState.actor[0];
    ptrdiff_t at = base - g_GameState.actor;
    if (at < 0 || at >= MAX_ACTOR) base = &g_GameState.actor[0], at = 0;
    int n = g_nActors;
    if (n < 0) n = 0;
    if (n > MAX_ACTOR - at) n = int(MAX_ACTOR - at);
    *first = base;
    *count = n;
}

bool Blocks(const SActorRecord* self, const SActorRecord* other) {
    if (other == self) return false;
    if (other->wFlags & (ACTOR_FLAG_PASS_THROUGH | ACTOR_FLAG_HIDDEN)) return false;
    // Two actors that both carry the group flag do not block each other; one member still blocks
    // an outsider.
    return !((self->wFlags & ACTOR_FLAG_GROUP) && (other->wFlags & ACTOR_FLAG_GROUP));
}

float DistanceTo(const SActorRecord* a, float x, float y, float z) {
    float dx = a->vPos[0] - x, dy = a->vPos[1] - y, dz = a->vPos[2] - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

SChrRecord* ActorChr(const SActorRecord* actor) {
    WORD k = WORD(actor->dwChrIndex);
    return k < MAX_CHR ? &g_GameState.chr[k] : nullptr;
}

bool SnapChrToGround(SActorRecord* actor, bool jumping) {
    if (!actor || (actor->wFlags & (ACTOR_FLAG_HIDDEN | ACTOR_FLAG_ATTACHED)) || !g_pMoveOct)
        return false;
    SChrRecord* chr = ActorChr(actor);
    if (!chr) {
        DebugLogPrintf("SnapChrToGround: actor %d has character index %u\n",
                       int(actor - g_GameState.actor), unsigned(actor->dwChrIndex));
        return false;
    }
    float* pos = actor->vPos;
    const D3DXVECTOR3 start(pos[0], pos[1], pos[2]);
    const float r = actor->fRadius;
    // Starting above the feet lets a slightly higher floor count as ground; a jump starts higher
    // still.
    D3DXVECTOR3 p0(pos[0], pos[1] + (jumping ? 1.75f : CHR_FOOT_LIFT), pos[2]);
    D3DXVECTOR3 p1(pos[0], g_pMoveOct->GetLowestHeight() - 0.1f, pos[2]);
    ClearChrStandFrame(int(chr - g_GameState.chr));

    D3DXVECTOR3 floor(0, 0, 0), objFloor(0, 0, 0);
    // GetFloor gets p1 by address, so the object search keeps its own copy of the end point.
    const D3DXVECTOR3 q1 = p1;
    if (g_pMoveOct->GetFloor(&p0, &p1, &floor)) {
        if (GetMapObjectFloor(actor, &p0, &q1, &objFloor) && objFloor.y > floor.y) floor = objFloor;
    } else if (GetMapObjectFloor(actor, &p0, &q1, &objFloor)) {
        floor = objFloor;
    } else {
        // With no floor below, the fall ends and the actor keeps its height.
        EndChrFall(chr);
        return false;
    }
    if (jumping) {
        pos[1] = floor.y;
        return false;
    }

    const D3DXVECTOR3 c0(pos[0], pos[1] + r + CHR_FOOT_LIFT, pos[2]);
    float h;
    // The radius cancels out. With r 0.5, feet at 10 and floor at 9.5, 11.25 - 9.5 = 1.75 is below
    // 2, so h is 10.75 and the feet land at 10.75 - 1.25 = 9.5.
    if (c0.y - floor.y < r + 1.5f) {
        h = floor.y + r + CHR_FOOT_LIFT;
        EndChrFall(chr);
    } else {
        if (!(chr->wFlags & CHR_FLAG_FALLING)) StartChrFall(chr);
        h = GetFallHeight(chr);
        actor->wFlags &= ~ACTOR_FLAG_ON_GROUND;
    }
    const D3DXVECTOR3 c1(pos[0], h, pos[2]);
    D3DXVECTOR3 objContact(0, 0, 0);
    const bool onObject = HitMapObjectSphere(actor, &c0, &c1, &objContact);
    const float lift = r + CHR_FOOT_LIFT;
    // Contacts are sphere centres, so lift is subtracted to get the feet; an octree contact wins
    // over the object's.
    if (g_pMoveOct->HitRadius(&c0, &c1, r)) {
        D3DXVECTOR3 contact;
        if (g_pMoveOct->SweepSphere(&c0, &c1, r, &contact, true)) {
            pos[0] = contact.x, pos[1] = contact.y - lift, pos[2] = contact.z;
        } else if (onObject) {
            pos[0] = objContact.x, pos[1] = objContact.y - lift, pos[2] = objContact.z;
        }
    } else if (onObject) {
        pos[0] = objContact.x, pos[1] = objContact.y - lift, pos[2] = objContact.z;
    } else {
        pos[1] = h - lift;
    }
    if (!IsChrPosFree(actor, pos[0], pos[1], pos[2])) {
        // Only the position is undone; flags changed above stay.
        pos[0] = start.x, pos[1] = start.y, pos[2] = start.z;
        return true;
    }
    return false;
}

bool CanChrMoveTo(SActorRecord* actor, float x, float y, float z) {
    if ((actor->wFlags & ACTOR_FLAG_PASS_THROUGH) || !g_pMoveOct) return true;
    D3DXVECTOR3 p0(x, y + CHR_FOOT_LIFT, z), p1(x, g_pMoveOct->GetLowestHeight() + 0.1f, z);
    const D3DXVECTOR3 q1 = p1;
    D3DXVECTOR3 floor(0, 0, 0);
    // A target with no floor below it is refused.
    if (!g_pMoveOct->GetFloor(&p0, &p1, &floor) && !GetMapObjectFloor(actor, &p0, &q1, &floor))
        return false;
    const float r = actor->fRadius, lift = r + CHR_FOOT_LIFT;
    const D3DXVECTOR3 c0(actor->vPos[0], actor->vPos[1] + lift, actor->vPos[2]);
    const D3DXVECTOR3 c1(x, y + lift, z);
    return !g_pMoveOct->HitRadius(&c0, &c1, r);
}

bool IsChrPosFree(SActorRecord* actor, float x, float y, float z) {
    if (actor->wFlags & ACTOR_FLAG_PASS_THROUGH) return true;
    SActorRecord* first;
    int count;
    BlockingRange(&first, &count);
    for (int i = 0; i < count; ++i)
        if (Blocks(actor, &first[i]) && DistanceTo(&first[i], x, y, z) < CHR_BLOCK_DISTANCE)
            return false;
    return true;
}

SActorRecord* FindPushableChr(SActorRecord* actor, float x, float y, float z) {
    SActorRecord* first;
    int count;
    BlockingRange(&first, &count);
    for (int i = 0; i < count; ++i) {
        SActorRecord* o = &first[i];
        // The first match in record order is returned, not the nearest.
        if (!Blocks(actor, o) || DistanceTo(o, x, y, z) >= CHR_BLOCK_DISTANCE) continue;
        const SChrRecord* c = ActorChr(o);
        if (c && (c->wFlags & CHR_FLAG_PUSHABLE)) return o;
    }
    return nullptr;
}

void StartChrFall(SChrRecord* chr) {
    chr->wFlags |= CHR_FLAG_FALLING;
    chr->dwFallTime = 0;
    const SActorRecord* a = GetChrActor(int(chr - g_GameState.chr));
    // The base is the sphere's centre, as is h in SnapChrToGround.
    if (a) chr->fFallBase = a->fRadius + a->vPos[1] + CHR_FOOT_LIFT;
}

void EndChrFall(SChrRecord* chr) {
    SActorRecord* a = GetChrActor(int(chr - g_GameState.chr));
    if (a) a->wFlags |= ACTOR_FLAG_ON_GROUND;
    chr->wFlags &= ~CHR_FLAG_FALLING;
}

float GetFallHeight(SChrRecord* chr) {
    // Each call advances the fall by one step, so a second call in a frame would speed it up. At a
    // time of 400, t is 1 and the centre is 9.81 below the base.
    chr->dwFallTime += DWORD(g_FrameTimer.m_fStepTime);
    const float t = float(chr->dwFallTime) * 0.0025f;
    return chr->fFallBase - 9.81f * t * t;
}

void DropChrToFloor(SActorRecord* actor) {
    if (g_GameState.dwState & GS_FLAG_IN_BATTLE) {
        actor->vPos[1] = 0.0f;
        return;
    }
    if (!g_pMoveOct || (actor->wFlags & ACTOR_FLAG_ON_GROUND)) return;
    const float low = g_pMoveOct->GetLowestHeight() + 0.1f;
    if (actor->vPos[1] + 0.005f < low) return;
    // The small lift lets a floor level with the feet be found. Map objects are not searched and
    // the on-ground flag is not set.
    D3DXVECTOR3 p0(actor->vPos[0], actor->vPos[1] + 0.005f, actor->vPos[2]);
    D3DXVECTOR3 p1(actor->vPos[0], low, actor->vPos[2]), floor(0, 0, 0);
    if (g_pMoveOct->GetFloor(&p0, &p1, &floor)) actor->vPos[1] = floor.y;
}

float GetActorDistance(const SActorRecord* a, const SActorRecord* b) {
    return DistanceTo(a, b->vPos[0], b->vPos[1], b->vPos[2]);
}

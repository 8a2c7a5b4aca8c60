/*
 * Drives the monster symbols of a map: each pass of MoveMonsterSymbols sets their transparency and
 * then, unless an event runs or they are held still, hands each one to the routine of its move
 * type. Those routines form a state machine over wMoveState and dwSymbolTimer. StartSymbolAction
 * picks a target and sets state, speed, heading and time, SymbolWait and SymbolWalk use the time
 * up, and StepSymbol does the actual move. A walk that ends or is blocked becomes an arrival, from
 * which the next wait or chase starts. Home position and battle setting are read from the script's
 * monster record.
 */
#include "field/monster_symbol.h"
#include "core/data_tables.h"
#include "core/frame_timer.h"
#include "core/orbment.h"
#include "core/system.h"
#include "field/ground_contact.h"
#include "field/map_cache.h"
#include "field/octree.h"
#include "field/party_move.h"
#include "field/pending.h"
#include "render/vec_math.h"
#include "script/pending.h"
#include <cmath>
#include <cstring>

// DefaultLookup reads a battle setting through the symbol setting type, so these four fields, the
// ones used below, must lie at the same offsets in both.
static_assert(offsetof(SBtlSetting, flags) == offsetof(SSymbolSetting, wFlags) &&
              offsetof(SBtlSetting, radius) == offsetof(SSymbolSetting, wRadius) &&
              offsetof(SBtlSetting, viewAngle) == offsetof(SSymbolSetting, wViewAngle) &&
              offsetof(SBtlSetting, moveType) == offsetof(SSymbolSetting, wMoveType));

namespace {

constexpr int QUARTZ_WIDE_SIGHT = 720;

const SSymbolSetting* DefaultLookup(WORD key) {
    return reinterpret_cast<const SSymbolSetting*>(FindBtlSet(key, nullptr));
}
// Never null, because SetSymbolSettingLookup puts the default back when given null. SymbolSetting
// can therefore call it unchecked.
const SSymbolSetting* (*s_lookup)(WORD) = DefaultLookup;

bool Quartz(int q) {
    return PartyHasQuartz(q, nullptr);
}

// Copied bytewise because a script record need not be aligned for a 32-bit read.
int32_t Read32(const BYTE* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
WORD Read16(const BYTE* p) {
    return WORD(p[0] | p[1] << 8);
}

// The record begins with x, y and z as integers in thousandths of a unit: 12500 is 12.5.
D3DXVECTOR3 Home(const BYTE* m) {
    return D3DXVECTOR3(Read32(m) * 0.001f, Read32(m + 4) * 0.001f, Read32(m + 8) * 0.001f);
}

SActorRecord* Player() {
    return g_pPlayerActor ? g_pPlayerActor : GetChrActor(0);
}

// The index comes from pointer arithmetic, so c has to be an element of g_GameState.chr; null must
// be ruled out beforehand.
SActorRecord* ActorOf(SChrRecord* c) {
    return GetChrActor(int(c - g_GameState.chr));
}

float DistanceTo(const SActorRecord* a, const D3DXVECTOR3& p) {
    return GetDistance(a->vPos[0], a->vPos[1], a->vPos[2], p.x, p.y, p.z);
}

// The fraction is dropped: a step of 16.7 ms takes 16 off a timer.
DWORD StepMs() {
    return DWORD(g_FrameTimer.m_fStepTime);
}

void Chase(int i) {
    StartSymbolAction(SymbolChr(i), i, SYMBOL_ACT_CHASE, -1);
}

void WanderOrReturn(int i) {
    StartSymbolAction(SymbolChr(i), i, (Random() & 1) ? SYMBOL_ACT_RETURN : SYMBOL_ACT_WANDER, -1);
}

void StartWait(SChrRecord* c, int span) {
    SActorRecord* a = ActorOf(c);
    if (a) a->wChipBase = 0;
    c->wMoveState = SYMBOL_WAIT;
    // With a span of 3000, a random value of 7250 gives 1250 + 500 = 1750 ms. The span must not be
    // 0.
    c->dwSymbolTimer = DWORD(Random() % span + 500);
}

} // namespace

void SetSymbolSettingLookup(const SSymbolSetting* (*lookup)(WORD key)) {
    s_lookup = lookup ? lookup : DefaultLookup;
}

const BYTE* SymbolMonster(int i) {
    const BYTE* h = g_Script.m_pHeader;
    if (!h || !g_Script.m_pMonsters || i < 0) return nullptr;
    if (i >= reinterpret_cast<const SScpHeader*>(h)->wMonsterCount) return nullptr;
    return g_Script.m_pMonsters + size_t(i) * sizeof(SScpMonster);
}

// Monsters follow the first 8 characters and the map's NPCs: with 20 NPCs, monster 3 is character
// 31. SymbolMonster is asked first, which also proves that the header is there before its NPC
// count is read.
SChrRecord* SymbolChr(int i) {
    const BYTE* h = g_Script.m_pHeader;
    if (!SymbolMonster(i)) return nullptr;
    int k = 8 + reinterpret_cast<const SScpHeader*>(h)->wNpcCount + i;
    return k < MAX_CHR ? &g_GameState.chr[k] : nullptr;
}

// Null passes through, so the result of SymbolMonster can be handed in unchecked.
const SSymbolSetting* SymbolSetting(const BYTE* monster) {
    return monster ? s_lookup(Read16(monster + offsetof(SScpMonster, wBattleSet))) : nullptr;
}

// Needs a setting that is not null; MoveMonsterSymbols checks that before the call.
void SetSymbolAlpha(SChrRecord* c, const SSymbolSetting* s) {
    SActorRecord* a = ActorOf(c);
    if (!a) return;
    int alpha = 255;
    // Either quartz, or flag 0x04 of the setting, keeps the symbol opaque at any distance.
    if (!Quartz(721) && !Quartz(726) && !(s->wFlags & 0x04)) {
        const SActorRecord* p = Player();
        const float d = p ? GetActorDistance(p, a) : 0.0f;
        if (d > 1.0f) {
            const float o = d - 1.0f;
            // Opaque up to 1 unit, then fading over the next 10: at 6 units, 5 * 0.1 * 250 + 5 =
            // 130. Beyond 11 units it is 0.
            alpha = o > 10.0f ? 0 : int((10.0f - o) * 0.1f * 250.0f + 5.0f);
        }
    }
    if (c->byZoneMark) {
        // One wave takes 90 counts of the clock, and 360 counts make four whole waves, so the
        // remainder wraps without a jump. The wave scales the distance alpha and never exceeds it.
        const float deg = float(g_FrameTimer.m_dwNow % 360) * 4.0f;
        alpha = int((std::sin(deg * DEG_TO_RAD) + 1.0f) * 0.5f * float(alpha));
    }
    a->dwColor0 = DWORD(alpha & 0xFF) << 24 | 0xFFFFFF;
}

// The player must be within the radius around the monster's home, not around the monster itself,
// and within the view angle of its present facing. A monster far out thus loses a player who
// leaves its territory.
bool CanSymbolSeePlayer(const BYTE* monster, SChrRecord* c) {
    const SSymbolSetting* s = SymbolSetting(monster);
    SActorRecord* a = ActorOf(c);
    const SActorRecord* p = Player();
    if (!s || !a || !p) return false;
    // The angle counts to each side, so 60 covers 120 degrees in all. With 360 the facing no
    // longer matters, but the radius still does.
    const float A = Quartz(QUARTZ_WIDE_SIGHT) ? 360.0f : float(s->wViewAngle);
    // These three hide the player even from a monster with the widened view.
    if (Quartz(722) || Quartz(727) || Quartz(723)) return false;
    if (!(DistanceTo(p, Home(monster)) < s->wRadius * 0.001f)) return false;
    const float h = GetAngle(p->vPos[2] - a->vPos[2], p->vPos[0] - a->vPos[0]);
    // The wrapped difference: the sight is the same on both sides of north.
    return std::fabs(GetAngleDiff(WrapAngle(a->fDirection), h, 1)) < A;
}

void StartSymbolAction(SChrRecord* c, int i, int action, int wait) {
    const BYTE* m = SymbolMonster(i);
    const SSymbolSetting* s = SymbolSetting(m);
    SActorRecord* a = c ? ActorOf(c) : nullptr;
    // Without a setting or an actor nothing changes and the old action goes on.
    if (!s || !a) return;
    a->dwColor1 = 0;
    float* pos = a->vPos;
    D3DXVECTOR3 target;
    switch (action) {
    case SYMBOL_ACT_WAIT:
        c->wMoveState = SYMBOL_WAIT;
        a->wChipBase = 0;
        // Only -1 adds the fixed 1000 ms; another value goes to RandomN as it is.
        c->dwSymbolTimer = wait == -1 ? DWORD(RandomN(2000) + 1000) : DWORD(RandomN(WORD(wait)));
        return;
    case SYMBOL_ACT_WANDER: {
        const D3DXVECTOR3 home = Home(m);
        const float r = a->fRadius;
        target = home;
        for (int t = 0; t < 8; ++t) {
            const int u = Random(), v = Random();
            // The distance is 50 to 99.5 percent of the radius. With v % 100 = 40 and a radius of
            // 8000 it is 0.7 * 8 = 5.6 units from home.
            const float rad =
                (float(v % 100) * 50.0f * 0.01f + 50.0f) * 0.01f * (s->wRadius * 0.001f);
            const float h = float(u % 360) * DEG_TO_RAD;
            target = D3DXVECTOR3(home.x + std::sin(h) * rad, home.y, home.z + std::cos(h) * rad);
            if (!g_pMoveOct) break;
            D3DXVECTOR3 top(target.x, target.y + r + CHR_FOOT_LIFT, target.z);
            if (!g_pMoveOct->HitRadius(&top, &target, r)) continue;
            const float keep[3] = {pos[0], pos[1], pos[2]};
            // The actor itself is put on the candidate to see whether the ground snap pushes it
            // sideways, then moved back. A change of height alone is accepted. If all eight tries
            // fail, the last candidate is still used, and a blocked step ends that walk.
            pos[0] = target.x, pos[1] = target.y, pos[2] = target.z;
            SnapChrToGround(a, false);
            const bool stays = pos[0] == target.x && pos[2] == target.z;
            std::memcpy(pos, keep, sizeof keep);
            if (stays) break;
        }
        c->fSpeed = SYMBOL_SPEED_WANDER;
        c->fDirection = GetAngle(target.z - pos[2], target.x - pos[0]);
        c->wMoveState = SYMBOL_WALK;
        break;
    }
    case SYMBOL_ACT_RETURN:
        target = Home(m);
        c->fSpeed = SYMBOL_SPEED_WANDER;
        c->fDirection = GetAngle(target.z - pos[2], target.x - pos[0]);
        c->wMoveState = SYMBOL_RETURN;
        break;
    case SYMBOL_ACT_CHASE: {
        const SActorRecord* p = Player();
        if (!p) return;
        // This is the player's position at the start only. The chase follows a moving player
        // because the move routines start it again while they see the player.
        target = D3DXVECTOR3(p->vPos[0], p->vPos[1], p->vPos[2]);
        c->fSpeed = SYMBOL_SPEED_CHASE;
        c->fDirection = GetAngle(target.z - pos[2], target.x - pos[0]);
        // The actor turns at once, so SymbolWalk spends no time on turning. Wander and return set
        // just the wanted heading and turn gradually.
        a->fDirection = c->fDirection;
        c->wMoveState = SYMBOL_WALK;
        break;
    }
    case SYMBOL_ACT_FACE:
        // A walk at speed 0 toward the recorded facing. Turning takes nothing off the timer, so
        // the 100 ms run only after the turn is complete.
        c->fSpeed = 0.0f;
        c->wMoveState = SYMBOL_WALK;
        a->wChipBase = 1;
        c->dwSymbolTimer = 100;
        c->fDirection = float(Read16(m + offsetof(SScpMonster, wDirection)));
        return;
    default:
        return;
    }
    a->wChipBase = 1;
    // Wander, return and chase share this end and must have set a nonzero speed. A distance of 5
    // at a speed of 0.25 gives 200 ms; a distance of 0 makes SymbolWalk arrive at once.
    c->dwSymbolTimer = DWORD(DistanceTo(a, target) / c->fSpeed * 10.0f);
}

void SymbolWait(SChrRecord* c) {
    SActorRecord* a = ActorOf(c);
    if (!a) return;
    const DWORD s = StepMs();
    // The timer is unsigned, so it is stopped at 0 instead of wrapping round.
    c->dwSymbolTimer = c->dwSymbolTimer > s ? c->dwSymbolTimer - s : 0;
    a->wChipBase = 0;
    UpdateWalkCycle(a);
}

void SymbolWalk(SChrRecord* c, const BYTE* monster) {
    SActorRecord* a = ActorOf(c);
    if (!a) return;
    const DWORD s = StepMs();
    // The timer ends a walk, not the distance left, so a symbol slowed by obstacles cannot walk on
    // forever.
    if (c->dwSymbolTimer <= s) {
        c->wMoveState = SYMBOL_ARRIVED;
        c->dwSymbolTimer = 0;
        a->wChipBase = 0;
        UpdateWalkCycle(a);
        return;
    }
    // While the facing differs the symbol turns on the spot and the timer stands still, which
    // keeps the whole walking time for the way itself.
    if (a->fDirection != c->fDirection) {
        const float from = WrapAngle(a->fDirection), to = WrapAngle(c->fDirection);
        // A half turn goes through 0 degrees.
        float diff = GetAngleDiff(from, to, from >= 180.0f ? 1 : 0);
        // 0.4 degrees per ms: a 20 ms step turns 8 degrees, and a half turn takes 450 ms.
        const float turn = g_FrameTimer.m_fStepTime * 0.4f;
        // The last bit is assigned, not added, so that the exact comparison above becomes equal
        // and walking can begin.
        if (std::fabs(diff) <= turn)
            a->fDirection = c->fDirection;
        else
            a->fDirection = WrapAngle(from + (diff > 0 ? turn : -turn));
        UpdateWalkCycle(a);
        return;
    }
    a->wChipBase = 1;
    c->dwSymbolTimer -= s;
    // A blocked symbol gives up the rest of its walk, so the next update chooses anew instead of
    // pushing on.
    if (!StepSymbol(c, monster)) {
        c->wMoveState = SYMBOL_ARRIVED;
        c->dwSymbolTimer = 0;
        a->wChipBase = 0;
    }
    UpdateWalkCycle(a);
}

// Moves one step along the wanted heading and returns false when the walk should end. Without a
// move octree there is no collision and the step is simply taken.
bool StepSymbol(SChrRecord* c, const BYTE* monster) {
    const SSymbolSetting* s = SymbolSetting(monster);
    SActorRecord* a = ActorOf(c);
    if (!s || !a) return false;
    const float d = GetStepDistance(c);
    const float dir = c->fDirection * DEG_TO_RAD;
    float* pos = a->vPos;
    if (!g_pMoveOct) {
        pos[0] += d * std::sin(dir);
        pos[2] += d * std::cos(dir);
        return true;
    }
    const float tx = pos[0] + d * std::sin(dir), tz = pos[2] + d * std::cos(dir);
    // The terrain is asked first, because BumpMapObjects starts an object's event on a hit; a step
    // that the ground already forbids must not do that.
    if (!CanChrMoveTo(a, tx, pos[1], tz) || !BumpMapObjects(a, tx, pos[1], tz)) return false;
    const float fx = pos[0], fz = pos[2];
    pos[0] = tx, pos[2] = tz;
    SnapChrToGround(a, false);
    if (pos[0] == tx && pos[2] == tz) return true;
    // The snap pushed the actor aside. Within the home radius the walk goes on along the slide: a
    // step from (0, 0) that ends at (0.5, 0.5) heads 45 degrees. Both headings are set, or
    // SymbolWalk would stop to turn.
    if (DistanceTo(a, Home(monster)) <= s->wRadius * 0.001f) {
        c->fDirection = GetAngle(pos[2] - fz, pos[0] - fx);
        a->fDirection = c->fDirection;
        return true;
    }
    return false;
}

void CheckSymbolChase(int i) {
    if (Quartz(QUARTZ_WIDE_SIGHT) && CanSymbolSeePlayer(SymbolMonster(i), SymbolChr(i))) Chase(i);
}

namespace {

// How a wandering symbol (types 0-2) reacts to the player. Without sight it chases only through
// the wide-sight quartz while walking.
struct SWanderRule {
    bool sight;      // chases on sight while walking, waiting and on arrival
    bool wideInWait; // the wide-sight check also runs while waiting
    int arrivedWait; // the wait argument of the wait that starts on arrival
    int restartMs;   // an unknown state restarts as a wait of this long
};

// Shared by types 0 to 2. The record, actor and setting of monster i must exist;
// MoveMonsterSymbols has checked them.
void MoveWanderingSymbol(int i, const SWanderRule& rule) {
    SChrRecord* c = SymbolChr(i);
    const BYTE* m = SymbolMonster(i);
    SActorRecord* a = ActorOf(c);
    switch (c->wMoveState) {
    case SYMBOL_WALK:
    case SYMBOL_RETURN:
        if (!rule.sight)
            CheckSymbolChase(i);
        else if (CanSymbolSeePlayer(m, c))
            Chase(i);
        // A chase started just above leaves the state at walk, so its first step is taken in this
        // same update.
        SymbolWalk(c, m);
        return;
    case SYMBOL_WAIT:
        if (rule.wideInWait) CheckSymbolChase(i);
        if (rule.sight && CanSymbolSeePlayer(m, c)) {
            Chase(i);
            return;
        }
        if (c->dwSymbolTimer > StepMs()) {
            SymbolWait(c);
            return;
        }
        // The wait is used up, so the next walk is chosen by chance: home or a new point around
        // it.
        WanderOrReturn(i);
        UpdateWalkCycle(a);
        return;
    case SYMBOL_ARRIVED:
        if (rule.sight && CanSymbolSeePlayer(m, c))
            Chase(i);
        else
            StartSymbolAction(c, i, SYMBOL_ACT_WAIT, rule.arrivedWait);
        UpdateWalkCycle(a);
        return;
    default:
        StartWait(c, rule.restartMs);
        return;
    }
}

} // namespace

void MoveSymbolType0(int i) {
    MoveWanderingSymbol(i, {true, true, -1, 3000});
}

// Ordinary sight does not provoke this type; it gives chase only while the player has the
// wide-sight quartz.
void MoveSymbolType1(int i) {
    MoveWanderingSymbol(i, {false, true, -1, 3000});
}

// Chases on sight like type 0, but passes 0 as its wait on arrival, without the fixed 1000 ms, so
// it rests less between walks.
void MoveSymbolType2(int i) {
    MoveWanderingSymbol(i, {true, false, 0, 500});
}

void MoveSymbolType3(int i) {
    if (SActorRecord* a = ActorOf(SymbolChr(i))) UpdateWalkCycle(a);
}

// Keeps a post: it chases a player it sees, waits where the chase ends, walks home and turns to
// its recorded facing. It never wanders.
void MoveSymbolType4(int i) {
    SChrRecord* c = SymbolChr(i);
    const BYTE* m = SymbolMonster(i);
    SActorRecord* a = ActorOf(c);
    if (CanSymbolSeePlayer(m, c)) {
        Chase(i);
        // Chase normally leaves the state at walk, and the switch then takes a step on the new
        // course.
        if (c->wMoveState != SYMBOL_WALK) return;
    }
    switch (c->wMoveState) {
    case SYMBOL_WALK:
        SymbolWalk(c, m);
        return;
    case SYMBOL_RETURN:
        // The end of the way home is caught before SymbolWalk would make it an arrival. The facing
        // action sets the walk state, and the call below begins the turn.
        if (c->dwSymbolTimer <= StepMs()) StartSymbolAction(c, i, SYMBOL_ACT_FACE, -1);
        SymbolWalk(c, m);
        return;
    case SYMBOL_WAIT: {
        if (c->dwSymbolTimer > StepMs()) {
            SymbolWait(c);
            return;
        }
        const D3DXVECTOR3 home = Home(m);
        // The comparison is exact and includes the height, so any offset starts another walk home.
        if (a->vPos[0] != home.x || a->vPos[1] != home.y || a->vPos[2] != home.z)
            StartSymbolAction(c, i, SYMBOL_ACT_RETURN, -1);
        else
            UpdateWalkCycle(a);
        return;
    }
    case SYMBOL_ARRIVED:
        StartSymbolAction(c, i, SYMBOL_ACT_WAIT, -1);
        UpdateWalkCycle(a);
        return;
    default:
        StartWait(c, 3000);
        return;
    }
}

void MoveMonsterSymbols() {
    const BYTE* h = g_Script.m_pHeader;
    if (!h || !g_Script.m_pMonsters) return;
    const int count = reinterpret_cast<const SScpHeader*>(h)->wMonsterCount;
    for (int i = 0; i < count; ++i) {
        SChrRecord* c = SymbolChr(i);
        if (!c || (c->wFlags & CHR_FLAG_FREE) || !(c->wFlags & CHR_FLAG_SYMBOL)) continue;
        if (!ActorOf(c)) continue;
        const SSymbolSetting* s = SymbolSetting(SymbolMonster(i));
        if (!s) continue; // no battle setting for this monster
        // Set before the check for events, so symbols keep fading with distance while they stand
        // still.
        SetSymbolAlpha(c, s);
        if (IsEventRunning() || (g_GameState.dwState & GS_FLAG_SYMBOLS_STILL)) continue;
        // Only mark 1 runs out. Clearing it also ends the pulsing in SetSymbolAlpha; other nonzero
        // marks pulse without a time limit here.
        if (c->byZoneMark == 1) {
            const DWORD step = StepMs();
            if (c->dwEscapeTimer > step) {
                c->dwEscapeTimer -= step;
            } else {
                c->byZoneMark = 0;
                c->dwEscapeTimer = 0;
                c->by1ED = 255;
            }
        }
        // A move type above 4 gets its transparency but no movement.
        switch (s->wMoveType) {
        case 0:
            MoveSymbolType0(i);
            break;
        case 1:
            MoveSymbolType1(i);
            break;
        case 2:
            MoveSymbolType2(i);
            break;
        case 3:
            MoveSymbolType3(i);
            break;
        case 4:
            MoveSymbolType4(i);
            break;
        default:
            break;
        }
    }
}

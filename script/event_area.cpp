// Event areas, ".ent" exits and bound events, actor triggers and trigger zones.
#include "script/event_area.h"
#include "core/chr_status.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/system.h"
#include "script/expression.h"
#include "script/ops_scene.h"
#include "script/motion_state.h"
#include "script/pending.h"
#include "script/scenario.h"
#include "script/script.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// Tests where the leader and the battle party stand and starts what belongs to the place: script
// functions, walks out to another scene, or healing, damage and timed effects.
// CScript::CheckEventAreas takes the leader through scenario areas and exits, then hands the party
// to the trigger zones; bits of g_GameState.dwState gate these stages. Zones live in g_Zones and
// act either by position, with one mark per member, or by particle touch, with a mark per member
// and zone. The script operations at the end edit the same tables that the tests read.
SZone g_Zones[MAX_ZONE];

namespace {

// The touching particles' marks, per battle-party member and zone: a marked member is not
// affected by that zone again until its time (the zone value the effect carried, in ms) is up;
// a value of 0 or less keeps the mark until the zone is set again or the scene is reset.
struct SMemberZoneMark {
    bool bMarked;
    int32_t nValue;
    float fMsLeft;
};
SMemberZoneMark s_MemberZoneMark[8][MAX_ZONE];

void ClearMemberZoneMarks(int zone) {
    for (auto& member : s_MemberZoneMark)
        member[zone] = SMemberZoneMark{};
}

// The subtraction sits behind the nValue test, so a value of 0 or less is never counted down. A
// value of 500 with steps of 16 ms has 4 ms left after 31 steps and is cleared by the 32nd.
void StepMemberZoneMarks(float stepMs) {
    for (auto& member : s_MemberZoneMark)
        for (SMemberZoneMark& m : member)
            if (m.bMarked && m.nValue > 0 && (m.fMsLeft -= stepMs) <= 0.0f) m = SMemberZoneMark{};
}

constexpr DWORD ST_EVENT = 0x80;
constexpr DWORD ST_MAP_ENTRY = 0x1000;
constexpr DWORD ST_NO_EXITS = 0x400000;
constexpr int KEY_TAB = 0x0F; // scan code
constexpr int FIRED_AREAS = 64;
constexpr float EXIT_WALK = 2.0f;
constexpr float EXIT_RATE = 0.025f;
constexpr float EXIT_SPEED = 1.5f; // units per second

bool GetBit(const BYTE* bits, int i) {
    return i < FIRED_AREAS && (bits[i >> 3] >> (i & 7) & 1);
}
void SetBit(BYTE* bits, int i, bool on) {
    if (i >= FIRED_AREAS) return;
    if (on)
        bits[i >> 3] = BYTE(bits[i >> 3] | 1 << (i & 7));
    else
        bits[i >> 3] = BYTE(bits[i >> 3] & ~(1 << (i & 7)));
}

// Half-open on each axis, so a point on the face between two adjoining boxes lies in only one of
// them. The corners are not sorted here: f[0..2] must hold the minimum.
bool InAreaBox(const float* f, const float* p) {
    return f[0] <= p[0] && p[0] < f[3] && f[1] <= p[1] && p[1] < f[4] && f[2] <= p[2] &&
           p[2] < f[5];
}
// Loaded cylinder: (x, z) the centre, y the bottom, [3] the height, [4] the squared radius.
bool InAreaCylinder(const float* f, const float* p) {
    const float dx = p[0] - f[0], dz = p[2] - f[2];
    return dx * dx + dz * dz < f[4] && f[1] <= p[1] && p[1] < f[1] + f[3];
}

bool InEntBox(const SEntArea& a, const float* p) {
    for (int k = 0; k < 3; ++k)
        if (!(a.vMin[k] <= p[k] && p[k] < a.vMax[k])) return false;
    return true;
}

// Fires on entry, not on presence: the bit set when a function is started holds until the leader
// is found outside, so standing still in an area starts it once. Records are copied out because
// their place in the script data need not be aligned.
void CheckScenarioAreas(CScript& s, const float* p) {
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(s.m_pHeader);
    if (!h || !s.m_pEventAreas) return;
    for (int i = 0; i < h->wAreaCount; ++i) {
        SScpEventArea a;
        std::memcpy(&a, s.m_pEventAreas + size_t(i) * sizeof a, sizeof a);
        // Skipped before the bits are touched: an area disabled while the leader stands in it
        // keeps its bit, and enabling it again starts nothing until the leader has stepped out and
        // back in.
        if (a.wFlags & SCP_AREA_DISABLED) continue;
        float f[6];
        std::memcpy(f, a.anBox, sizeof f);
        const bool inside = (a.wFlags & SCP_AREA_CYLINDER) ? InAreaCylinder(f, p) : InAreaBox(f, p);
        const bool global = (a.wFlags & SCP_AREA_GLOBAL) != 0;
        BYTE* bits = global ? s.m_abyGlobalFired : g_GameState.aby25404;
        if (inside) {
            // GetBit gives false from 64 up, so without the second test such an area would start
            // its function again at every step spent inside.
            if (GetBit(bits, i) || i >= FIRED_AREAS) continue;
            SetBit(bits, i, true);
            // Overlapping areas all fire; a later one's function replaces an earlier one's.
            EventStart(global ? &g_GlobalTask : &g_EventTask, a.byScript, a.wFunction,
                       SCRIPT_NO_ACTOR);
        } else {
            SetBit(s.m_abyGlobalFired, i, false);
            SetBit(g_GameState.aby25404, i, false);
        }
    }
}

void LeaveByExit(const SEntArea& a, const float* p) {
    SGameState& gs = g_GameState;
    if (!(a.wFlags & ENT_AREA_NO_WALK_OUT)) {
        float target[3] = {p[0], p[1], p[2]};
        // Angles are measured as in StartActorTrigger, 0 along +z and 90 along +x, and the walk
        // goes against wDirection: 90 steps 2 units towards -x. An angle other than 90, 180 or 270
        // counts as 0.
        switch (a.wDirection) {
        case 90:
            target[0] -= EXIT_WALK;
            break;
        case 180:
            target[2] += EXIT_WALK;
            break;
        case 270:
            target[0] += EXIT_WALK;
            break;
        default:
            target[2] -= EXIT_WALK;
            break;
        }
        // The leader's running task is ended before the walk is put on the same task. ST_EVENT
        // then keeps CheckEventAreas from finding this exit again while the leader is still inside
        // the box.
        SScpTask* t = GetChrTask(0, 0);
        CScript::EndTask(t);
        gs.dwState |= ST_EVENT;
        t->wActor = 0;
        StartWalk(t, 0, target, EXIT_SPEED, MOTION_WALK, 0);
        gs.chr[0].fSpeed = EXIT_RATE;
    }
    NewSceneInit(a.dwTargetFile, int(a.wTargetEntry) + 100, a.wFade, 0, &g_EventTask);
}

void CheckEntAreas(CScript& s, const float* p) {
    // A second point half a unit up catches a leader whose feet are a little below the box: with
    // its floor at y 1.0, feet at 0.6 are outside but 1.1 is inside.
    const float raised[3] = {p[0], p[1] + 0.5f, p[2]};
    const int n = std::min<int>(s.m_wEntCount, MAX_ENT_AREA);
    for (int i = 0; i < n; ++i) {
        const SEntArea& a = g_EntAreas[i];
        if (a.wFlags & ENT_AREA_DISABLED) continue;
        if (!InEntBox(a, p) && !InEntBox(a, raised)) continue;
        // A bound event that starts takes the place of the exit. Both ways return, so of
        // overlapping enabled areas only the lowest-numbered one acts.
        if (s.m_EntEvents.Start(i)) return;
        LeaveByExit(a, p);
        return;
    }
}

// Zone shapes.
bool InZone(const SZone& z, const float* p) {
    const float* f = z.afShape;
    if (z.byShape == ZONE_SHAPE_CYLINDER) {
        const float dx = f[0] - p[0], dz = f[2] - p[2];
        return dx * dx + dz * dz <= f[3] * f[3] && f[1] <= p[1] && p[1] < f[1] + f[4];
    }
    if (z.byShape == ZONE_SHAPE_BOX)
        return f[0] <= p[0] && p[0] < f[3] && f[1] <= p[1] && p[1] < f[4] && f[2] <= p[2] &&
               p[2] < f[5];
    return false;
}

// Picks one of 100 even steps from wMinMs to just short of wMaxMs: 1000 and 3000 with a remainder
// of 50 give 2000, and 99 gives 2980. Equal limits give a fixed interval.
void ArmTimer(SZone& z) {
    z.fCountdown =
        float(z.wMinMs) + float(Random() % 100) * float(int(z.wMaxMs) - int(z.wMinMs)) * 0.01f;
}

// One mark serves heal and damage zones together: while it stands, a member inside two overlapping
// zones is affected only by the first that marked it. False tells the caller to leave the member
// alone.
bool MarkMember(SChrRecord& c) {
    if (c.byZoneMark) return false;
    c.byZoneMark = 1;
    c.dwEscapeTimer = ZONE_MARK_MS;
    return true;
}

} // namespace

// --- The per-step test ---

void CScript::CheckEventAreas() {
    SGameState& gs = g_GameState;
    if (g_bAppActive && IsKeyDown(KEY_TAB)) return;
    if (gs.dwState & ST_EVENT) return;
    SActorRecord* lead = GetChrActor(0);
    if (!lead) return;
    const float* p = lead->vPos;
    // A busy event task holds back the scenario areas only; exits and zones below are still
    // tested. The areas' bits stay as they were meanwhile.
    if (!(gs.dwState & ST_MAP_ENTRY) && g_EventTask.byState == SCP_TASK_FREE)
        CheckScenarioAreas(*this, p);
    if (!(gs.dwState & (ST_NO_EXITS | ST_MAP_ENTRY))) CheckEntAreas(*this, p);
    CheckTriggerZones(g_FrameTimer.m_fStepTime);
}

// Turns the actors in use towards the trigger's point, halts the party and starts the trigger's
// function. A wrong number, a set flag bit 0 or SCRIPT_NO_FUNCTION changes nothing, as those tests
// come before ST_EVENT is raised.
void CScript::StartActorTrigger(int n) {
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(m_pHeader);
    if (!h || !m_pActorTriggers || n < 0 || n >= h->wTriggerCount) return;
    SScpActorTrigger t;
    std::memcpy(&t, m_pActorTriggers + size_t(n) * sizeof t, sizeof t);
    if ((t.wFlags & 1) || t.wFunction == SCRIPT_NO_FUNCTION) return;
    SGameState& gs = g_GameState;
    gs.dwState |= ST_EVENT;
    const float p[3] = {float(t.anPos[0]) * 0.001f, float(t.anPos[1]) * 0.001f,
                        float(t.anPos[2]) * 0.001f};
    const int count = std::min<int>(MAX_CHR, 8 + h->wNpcCount + h->wMonsterCount);
    for (int i = 0; i < count; ++i) {
        if (gs.chr[i].wFlags & CHR_FLAG_FREE) continue;
        SActorRecord* a = GetChrActor(i);
        if (!a) continue;
        const float dx = p[0] - a->vPos[0], dz = p[2] - a->vPos[2];
        // An actor exactly on the point has no direction to it, and atan2(0, 0) would turn it to 0
        // degrees. With dx first, the angle is 0 along +z and 90 along +x.
        if (dx != 0.0f || dz != 0.0f)
            FaceActor(i, float(std::atan2(dx, dz) * 180.0 / 3.14159265358979));
    }
    for (int i = 0; i < GetPartyCount() && i < 8; ++i)
        gs.chr[i].fSpeed = 0.0f;
    EventStart(&g_EventTask, t.byScript, t.wFunction, SCRIPT_NO_ACTOR);
}

// --- Trigger zones ---

void ClearTriggerZones() {
    std::memset(g_Zones, 0, sizeof g_Zones);
    for (int z = 0; z < MAX_ZONE; ++z)
        ClearMemberZoneMarks(z);
}

bool SetTriggerZone(int zone, BYTE action, WORD flags, WORD a, WORD b, BYTE shape,
                    const float v[6]) {
    if (zone < 0 || zone >= MAX_ZONE) return false;
    SZone& z = g_Zones[zone];
    // Starts from a blank record: the two time limits and the countdown are 0 until
    // ModifyTriggerZone and ArmTimer fill them, and ZONE_ACTIVE is set only if the flags given
    // hold it.
    std::memset(&z, 0, sizeof z);
    ClearMemberZoneMarks(zone);
    z.wFlags = WORD(z.wFlags | flags);
    z.wA = a;
    z.wB = b;
    z.wFlags |= ZONE_IN_USE;
    z.byAction = action;
    if (shape == ZONE_SHAPE_CYLINDER) {
        z.byShape = ZONE_SHAPE_CYLINDER;
        for (int k = 0; k < 5; ++k)
            z.afShape[k] = v[k];
    } else if (shape == ZONE_SHAPE_BOX) {
        z.byShape = ZONE_SHAPE_BOX;
        for (int k = 0; k < 3; ++k) {
            z.afShape[k] = std::min(v[k], v[k + 3]);
            z.afShape[k + 3] = std::max(v[k], v[k + 3]);
        }
    } else {
        z.byShape = 0;
        for (int k = 0; k < 3; ++k)
            z.afShape[k] = v[k];
    }
    return true;
}

void ModifyTriggerZone(int zone, BYTE type, WORD index, WORD value) {
    if (zone < 0 || zone >= MAX_ZONE) return;
    SZone& z = g_Zones[zone];
    if (type == 0) {
        z.wFlags |= index;
    } else if (type == 1) {
        z.wFlags &= WORD(~index);
    } else if (type == 2) {
        // The 16-bit word at 2 + 2 x index of the record; none past its end.
        const size_t at = 2 + 2 * size_t(index);
        // Index 0 is wA, 2 and 3 are wMinMs and wMaxMs, and 4 covers byAction and byShape at once.
        // Index 18 reaches the record's end at 40 and is the last accepted.
        if (at + 2 <= sizeof z) std::memcpy(reinterpret_cast<BYTE*>(&z) + at, &value, 2);
    }
}

// A countdown left at 0 would run out on the first step and start the effect at once; arming makes
// it wait an interval first.
void ArmTriggerZoneTimers() {
    for (SZone& z : g_Zones)
        if ((z.wFlags & ZONE_IN_USE) && z.byAction == ZONE_EFFECT) ArmTimer(z);
}

void RunTriggerZoneAction(int member, SZone* z, float stepMs) {
    if (!z || member < 0 || member >= 8) return;
    SChrRecord& c = g_GameState.chr[member];
    const int chrId = GetPartyMember(member);
    SChrStatus* st = chrId >= 0 ? GetChrStatus(chrId) : nullptr;
    switch (z->byAction) {
    case ZONE_HEAL:
        if (!st || !MarkMember(c)) return;
        // The product is taken in 64 bits: 50,000,000 HP at 100 percent passes 32 bits before the
        // division. 1200 HP at 15 percent heals 180.
        ChrStatusHealHP(st, DWORD(uint64_t(st->dwHpMax) * z->wA / 100));
        ChrStatusAddCPAlive(st, WORD(uint32_t(st->wCpMax) * z->wA / 100));
        return;
    case ZONE_DAMAGE:
        if (!st || !MarkMember(c)) return;
        if (ChrStatusDamageHP(st, z->wA)) PutZoneHitEffect(member);
        return;
    case ZONE_EFFECT:
        z->fCountdown -= stepMs;
        if (z->fCountdown > 0.0f) return;
        ArmTimer(*z);
        RestartPlacedEffect(z->wB, z->wA);
        return;
    default:
        return;
    }
}

void CheckTriggerZones(float stepMs) {
    const int n = std::min(GetBattlePartyCount(), 8);
    for (int m = 0; m < n; ++m) {
        SActorRecord* a = GetChrActor(m);
        if (!a || GetPartyMember(m) < 0) continue;
        for (SZone& z : g_Zones)
            if (z.wFlags && (z.wFlags & ZONE_ACTIVE) && InZone(z, a->vPos))
                RunTriggerZoneAction(m, &z, stepMs);
    }
}

void StepTimedTriggerZones(float stepMs) {
    // Member 0 only satisfies the range test. The zone's shape is not asked, so these effects run
    // wherever the party stands.
    for (SZone& z : g_Zones)
        if (z.byAction == ZONE_EFFECT) RunTriggerZoneAction(0, &z, stepMs);
}

void UpdateTriggerZones(float stepMs) {
    StepTimedTriggerZones(stepMs);
    StepMemberZoneMarks(stepMs);
}

// A particle of an effect that carries zone id and value touched battle-party member n. The zone
// id names a trigger zone (0, which every effect starts with, none); it applies while that zone
// is active and its action changes the member: a damage zone's A damage taken, a heal zone's A
// percent of HP and CP given. Then the action's system effect is put on the member one unit
// above its feet.
void PutZoneMemberEffect(int member, WORD zoneId, int zoneValue) {
    if (member < 0 || member >= 8 || zoneId == 0 || zoneId >= MAX_ZONE) return;
    SMemberZoneMark& mark = s_MemberZoneMark[member][zoneId];
    if (mark.bMarked) return;
    // Marked before the zone is examined, so a touch on an inactive zone also uses up the member's
    // turn until the mark ends.
    mark = {true, zoneValue, float(zoneValue)};
    const SZone& z = g_Zones[zoneId];
    const int chrId = GetPartyMember(member);
    SChrStatus* st = chrId >= 0 ? GetChrStatus(chrId) : nullptr;
    if (!st || !(z.wFlags & ZONE_IN_USE) || !(z.wFlags & ZONE_ACTIVE)) return;
    bool applied = false;
    if (z.byAction == ZONE_DAMAGE) {
        applied = ChrStatusDamageHP(st, z.wA);
    } else if (z.byAction == ZONE_HEAL) {
        const DWORD hp = st->dwHp;
        const WORD cp = st->wCp;
        ChrStatusHealHP(st, DWORD(uint64_t(st->dwHpMax) * z.wA / 100));
        ChrStatusAddCPAlive(st, WORD(uint32_t(st->wCpMax) * z.wA / 100));
        applied = st->dwHp != hp || st->wCp != cp;
    }
    if (applied) PutZoneEffect(member, z.byAction, 1.0f);
}

// --- Operations ---

namespace {

// The operations here end through Next, so the task moves past the operands even when a request
// was refused; true tells the caller that there is nothing to wait for.
bool Next(SScpTask* t, const SScpReader& r) {
    SetPcFrom(t, r);
    return true;
}

bool OpEntAreaEnable(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE area = r.U8(), enable = r.U8();
    if (r.ok && area < MAX_ENT_AREA) {
        if (enable)
            g_EntAreas[area].wFlags &= WORD(~ENT_AREA_DISABLED);
        else
            g_EntAreas[area].wFlags |= ENT_AREA_DISABLED;
    }
    return Next(t, r);
}

template <bool Objects> bool OpBindEvent(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE key = r.U8(), script = r.U8();
    const WORD function = r.U16();
    if (r.ok) (Objects ? s->m_MapObjEvents : s->m_EntEvents).Bind(key, script, function);
    return Next(t, r);
}

BYTE* TriggerRecord(CScript* s, int n) {
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(s->m_pHeader);
    if (!h || !s->m_pActorTriggers || n >= h->wTriggerCount) return nullptr;
    return s->m_pActorTriggers + size_t(n) * sizeof(SScpActorTrigger);
}

template <bool Set> bool OpTriggerFlag(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE n = r.U8();
    const WORD mask = r.U16();
    if (BYTE* p = r.ok ? TriggerRecord(s, n) : nullptr) {
        WORD f;
        std::memcpy(&f, p + offsetof(SScpActorTrigger, wFlags), 2);
        f = Set ? WORD(f | mask) : WORD(f & ~mask);
        std::memcpy(p + offsetof(SScpActorTrigger, wFlags), &f, 2);
    }
    return Next(t, r);
}

bool OpEventAreaFlag(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    // A nonzero first byte clears the mask and zero sets it: clearing SCP_AREA_DISABLED turns an
    // area on.
    const BYTE clear = r.U8(), area = r.U8();
    const WORD mask = r.U16();
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(s->m_pHeader);
    if (r.ok && h && s->m_pEventAreas && area < h->wAreaCount) {
        BYTE* p = s->m_pEventAreas + size_t(area) * sizeof(SScpEventArea) +
                  offsetof(SScpEventArea, wFlags);
        WORD f;
        std::memcpy(&f, p, 2);
        f = clear ? WORD(f & ~mask) : WORD(f | mask);
        std::memcpy(p, &f, 2);
    }
    return Next(t, r);
}

bool OpZoneSet(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE zone = r.U8(), action = r.U8();
    const WORD flags = r.U16(), a = r.U16(), b = r.U16();
    const BYTE shape = r.U8();
    float v[6];
    // All six values are read whatever the shape needs, so the operation has a fixed length and
    // the task never resumes inside its operands.
    for (float& f : v)
        f = float(r.I32()) * 0.001f;
    if (r.ok && !SetTriggerZone(zone, action, flags, a, b, shape, v))
        DebugLogPrintf("Script: trigger zone %d does not exist\n", zone);
    return Next(t, r);
}

bool OpZoneModify(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE zone = r.U8(), type = r.U8();
    const WORD index = r.U16(), value = r.U16();
    if (r.ok) ModifyTriggerZone(zone, type, index, value);
    return Next(t, r);
}

} // namespace

void InstallEventAreaOps() {
    ScpOpHandler* o = g_ScpOpTable;
    o[0x10] = OpEntAreaEnable;
    o[0x1b] = OpBindEvent<false>;
    o[0x1c] = OpBindEvent<true>;
    o[0x64] = OpTriggerFlag<true>;
    o[0x65] = OpTriggerFlag<false>;
    o[0xb2] = OpEventAreaFlag;
    o[0xbe] = OpZoneSet;
    o[0xbf] = OpZoneModify;
}

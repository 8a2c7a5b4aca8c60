/*
 * Turns an action's record into the units and cells it concerns: the units that can be aimed at,
 * the floor cells to mark and the units finally hit. The path is flags first, then a side mask,
 * then one filter, IsValidTarget, which the unit loops run before they test distance or shape. The
 * shape number from GetActionArea picks the geometry at each stage. Candidates and cells are
 * shared lists in CBattle, while the hit list sits in the actor, whose wActType and wUseMagic must
 * be set before a selection.
 */
#include "battle/action_area.h"

#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "battle/route_search.h"
#include "core/common.h"
#include "core/data_tables.h"
#include "render/vec_math.h"
#include <cstring>

namespace {

constexpr WORD kOwnSide = 0x10;
constexpr WORD kOnDown = 0x20;
constexpr WORD kSelf = 0x40;
constexpr WORD kNotSelfOnly = 0x80;

// Either sign is enough: DieInit sets HP to 0 at once, while DeathState adds the dead condition
// later.
bool IsDown(const SBtObjWork* u) {
    return u->stLive.dwHp == 0 || HasCondition(u, CONDITION_DEAD);
}

int32_t ReadI32(const BYTE* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The action's target rules: side, downed and self from the record; magic 303 adds a maximum
// count, a required tag and the units that cannot act.
struct SRules {
    WORD side;
    bool downed, self;
    // Tested only by addWithin in SelectAreaTargets; lines and shape 13 ignore it. The default 255
    // lies above the 16 entries of a target list, so it sets no limit.
    int maxCount;
    int tag;
    DWORD excluded;
};

SRules GetRules(const SBtObjWork* actor) {
    const WORD flags = GetUnitActionFlags(actor, actor->wActType);
    SRules r{GetActionSideMask(actor, flags),
             (flags & kOnDown) != 0,
             (flags & kSelf) != 0,
             255,
             TAG_NONE,
             0};
    // For action type 5 wUseMagic is an item number, so item 303 must not be read as magic 303.
    if (actor->wActType != 5 && actor->wUseMagic == MAGIC_TAGGED) {
        if (const SMagicData* rec = GetBtlMagicData(actor->wNo, actor->wUseMagic)) {
            r.maxCount = rec->effect2Value[0];
            r.tag = rec->effect2Value[1];
        }
        r.excluded = CONDITION_MASK_CANNOT_ACT;
    }
    return r;
}

bool Valid(const SBtObjWork* actor, const SBtObjWork* u, const SRules& r) {
    return IsValidTarget(actor, u, r.side, r.downed, r.self, r.tag, r.excluded);
}

} // namespace

bool IsValidTarget(const SBtObjWork* actor, const SBtObjWork* unit, WORD sideMask, bool allowDowned,
                   bool allowSelf, int requiredTag, DWORD excluded) {
    if (!unit || !IsUnitPresent(*unit)) return false;
    if (requiredTag != TAG_NONE && unit->byAIClass != requiredTag) return false;
    // SIDE_BOTH skips the test altogether, so a unit carrying neither side bit passes too.
    if (sideMask != SIDE_BOTH && !(unit->wFlags & sideMask)) return false;
    if (unit->wFlags2 & UNIT2_UNTARGETABLE) return false;
    if (unit->dwCondMask & excluded) return false;
    if (HasCondition(unit, CONDITION_VANISH)) return false;
    if (IsDown(unit) && !allowDowned) return false;
    if (unit == actor && !allowSelf) return false;
    return true;
}

bool IsInTargetList(const SBtObjWork* actor, int unit) {
    for (int i = 0; i < actor->byTargetCount && i < BT_TARGETS; ++i)
        if (actor->awTarget[i] == unit) return true;
    return false;
}

// actType picks the table, but the number looked up is the actor's wUseMagic, so that must already
// be set.
WORD GetUnitActionFlags(const SBtObjWork* actor, WORD actType) {
    if (actType == 5) {
        const SItemData* item = GetItemData(actor->wUseMagic);
        return item ? item->flags : 0;
    }
    return GetActionFlags(GetBtlMagicData(actor->wNo, actor->wUseMagic));
}

// A unit without SIDE_PARTY counts as enemy. SIDE_BOTH has two bits, 0x1000 and 0x4000, so the XOR
// turns the own side's bit off and the other one on.
WORD GetActionSideMask(const SBtObjWork* actor, WORD flags) {
    const WORD own = (actor->wFlags & SIDE_PARTY) ? SIDE_PARTY : SIDE_ENEMY;
    return (flags & kOwnSide) ? own : static_cast<WORD>(own ^ SIDE_BOTH);
}

// The entries are overwritten as well as the count, because CheckCraftTarget reads awTarget[0]
// without looking at byTargetCount.
void ClearTargetList(SBtObjWork* unit) {
    for (WORD& t : unit->awTarget)
        t = BT_NO_UNIT;
    unit->byTargetCount = 0;
}

// Does not look for duplicates; callers that may meet a unit twice ask IsInTargetList first.
bool AddTarget(SBtObjWork* unit, int target) {
    if (unit->byTargetCount >= BT_TARGETS) return false;
    unit->awTarget[unit->byTargetCount++] = static_cast<WORD>(target);
    return true;
}

void CBattle::ClearCandidates() {
    for (SBtObjWork*& u : m_Candidates.apUnit)
        u = nullptr;
    m_Candidates.wCount = 0;
}

// IsOnBoard must come before the lookup, which indexes row by row. Cells with a nonzero entry in
// m_MapHit and cells already listed are dropped, so callers may add freely.
void CBattle::AddAreaCell(int x, int z) {
    if (!IsOnBoard(x, z) || m_MapHit.abyCell[z * BATTLE_GRID + x]) return;
    for (int i = 0; i < m_Area.nCount; ++i)
        if (m_Area.anCell[i][0] == x && m_Area.anCell[i][1] == z) return;
    if (m_Area.nCount >= BATTLE_GRID_CELLS) return;
    m_Area.anCell[m_Area.nCount][0] = static_cast<SHORT>(x);
    m_Area.anCell[m_Area.nCount][1] = static_cast<SHORT>(z);
    ++m_Area.nCount;
}

void CBattle::AddCircleCell(int x, int z) {
    if (!IsOnBoard(x, z) || m_MapHit.abyCell[z * BATTLE_GRID + x]) return;
    for (int i = 0; i < m_Circle.nCount; ++i)
        if (m_Circle.anCell[i][0] == x && m_Circle.anCell[i][1] == z) return;
    if (m_Circle.nCount >= BATTLE_GRID_CELLS) return;
    m_Circle.anCell[m_Circle.nCount][0] = static_cast<SHORT>(x);
    m_Circle.anCell[m_Circle.nCount][1] = static_cast<SHORT>(z);
    ++m_Circle.nCount;
}

void CBattle::ClearCircleCells() {
    for (auto& c : m_Circle.anCell)
        c[0] = c[1] = -1;
    m_Circle.nCount = 0;
}

// Fills m_Candidates in slot order. Flags 0x40 alone offer just the actor; 0x50 goes through the
// loop and can offer its own side with the actor in it.
void CBattle::BuildTargetCandidates(SBtObjWork* actor, WORD actType) {
    ClearCandidates();
    if (!actor) return;
    const WORD flags = GetUnitActionFlags(actor, actType);
    if ((flags & kSelf) && !(flags & (kNotSelfOnly | kOwnSide))) {
        m_Candidates.apUnit[0] = actor;
        m_Candidates.wCount = 1;
    } else {
        WORD shape = 0;
        GetActionArea(actor, &shape, nullptr);
        const WORD side = GetActionSideMask(actor, flags);
        const bool downed = flags & kOnDown, self = flags & kSelf;
        if (shape == 1 || shape == 2) PrepareMoveMap(actor, true, true);
        const float reach = GetActionReach(actor, false);
        const float* p = UnitPos(actor);
        for (int u = 0; u < BT_SIDE_UNITS; ++u) {
            SBtObjWork* unit = &ChrWork[u];
            // The extra rules of magic 303 are not applied here; GetRules brings them in when
            // SelectAreaTargets collects the hit units.
            if (!IsValidTarget(actor, unit, side, downed, self, TAG_NONE, 0)) continue;
            bool take = false;
            float cell[3];
            switch (shape) {
            case 1:
            case 2:
                take = FindApproachCell(actor, unit, cell);
                break;
            case 3:
            case 4:
            case 5:
            case 6:
                take = IsUnitWithin(unit, p[0], p[2], reach);
                break;
            case 13:
            case 15:
                take = true;
                break;
            default:
                break;
            }
            if (take) m_Candidates.apUnit[m_Candidates.wCount++] = unit;
        }
    }
    // Copied before the drawn condition narrows the list, so the highlight still shows the full
    // set. Unused entries are nulled so that units of the previous action do not stay marked.
    for (int i = 0; i < BT_SIDE_UNITS; ++i)
        m_apHighlightUnit[i] = i < m_Candidates.wCount ? m_Candidates.apUnit[i] : nullptr;
    HighlightUnitCells();
    // A drawn actor may aim only at the unit in wDrawnBy, and only if that unit was a candidate
    // anyway; otherwise the list ends up empty.
    if (HasCondition(actor, CONDITION_DRAWN)) {
        DebugTrace("魅了中\n");
        SBtObjWork* by = GetBtlUnit(actor->wDrawnBy);
        bool found = false;
        for (int i = 0; i < m_Candidates.wCount; ++i)
            found |= m_Candidates.apUnit[i] == by;
        ClearCandidates();
        if (found) {
            m_Candidates.apUnit[0] = by;
            m_Candidates.wCount = 1;
        }
    }
}

// aimed is a slot below BT_SIDE_UNITS; AIM_NO_UNIT just empties the list, and any other value
// makes the function read cell, which must then be valid.
void CBattle::SelectAreaTargets(SBtObjWork* actor, int aimed, const SHORT cell[2]) {
    if (!actor) return;
    ClearTargetList(actor);
    if (aimed == AIM_NO_UNIT) return;
    SBtObjWork* aim = aimed >= 0 && aimed < BT_SIDE_UNITS ? &ChrWork[aimed] : nullptr;
    float point[2];
    if (aim) {
        point[0] = UnitPos(aim)[0];
        point[1] = UnitPos(aim)[2];
    } else {
        point[0] = cell[0];
        point[1] = cell[1];
    }
    const SRules r = GetRules(actor);
    WORD shape = 0;
    float area = 0.0f;
    GetActionArea(actor, &shape, &area);
    if (shape == 18) {
        SelectCircleTargets(actor);
        return;
    }
    const float* a = UnitPos(actor);
    // Takes units in slot order until the list holds maxCount, counting those added before. With a
    // maximum of 3 and the aimed unit already in, the two lowest matching slots fill the rest.
    auto addWithin = [&](float x, float z, float radius) {
        for (int u = 0; u < BT_SIDE_UNITS; ++u) {
            if (actor->byTargetCount >= r.maxCount) return;
            SBtObjWork* unit = &ChrWork[u];
            if (!Valid(actor, unit, r) || IsInTargetList(actor, u)) continue;
            if (IsUnitWithin(unit, x, z, radius)) AddTarget(actor, u);
        }
    };
    // Builds a strip 1 wide from the actor towards the aim point. A unit is hit when its centre
    // lies in the strip or its circle touches both long edges; with the centre 0.55 off the axis,
    // radius 0.6 reaches just the near edge and misses, while 1.2 reaches both and hits.
    auto addLine = [&](float length) {
        const float dx = point[0] - a[0], dz = point[1] - a[2];
        const float angle = GetAngle(dz, dx);
        DebugTrace("直線攻撃　%f %f\n", static_cast<double>(angle), static_cast<double>(length));
        D3DXVECTOR3 c[4] = {
            {-0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, length}, {-0.5f, 0.0f, length}};
        for (D3DXVECTOR3& v : c) {
            RotateY(&v, -angle); // local +z along the heading
            v.x += a[0];
            v.z += a[2];
        }
        for (int u = 0; u < BT_SIDE_UNITS; ++u) {
            SBtObjWork* unit = &ChrWork[u];
            if (!Valid(actor, unit, r) || IsInTargetList(actor, u)) continue;
            const float* p = UnitPos(unit);
            D3DXVECTOR3 centre(p[0], 0.0f, p[2]);
            if (IsInQuad2D(c[0].x, c[0].z, c[1].x, c[1].z, c[2].x, c[2].z, c[3].x, c[3].z, p[0],
                           p[2]) ||
                (HitSegmentSphere(unit->fRadius, &centre, &c[0], &c[3]) &&
                 HitSegmentSphere(unit->fRadius, &centre, &c[1], &c[2])))
                AddTarget(actor, u);
        }
    };
    switch (shape) {
    case 1:
    case 4:
        if (aim) AddTarget(actor, aimed);
        break;
    case 2:
    case 5:
    case 6:
    case 11:
        if (aim) {
            AddTarget(actor, aimed);
            // An aimed unit that is not on the side to be hit is the sole target; the area around
            // it is left out.
            if (!(aim->wFlags & r.side)) break;
        }
        addWithin(point[0], point[1], area);
        break;
    case 3:
        if (aim) AddTarget(actor, aimed);
        addLine(GetActionReach(actor, false));
        break;
    case 12:
        addLine(GetActionReach(actor, false));
        break;
    case 17:
        addLine(GetDistance2D(a[0], a[2], point[0], point[1]));
        break;
    case 13:
        // The actor is entered first and so becomes awTarget[0]; the duplicate test keeps the loop
        // from adding it again.
        if (r.self && Valid(actor, actor, r)) AddTarget(actor, actor->wNo);
        for (int u = 0; u < BT_SIDE_UNITS; ++u)
            if (Valid(actor, &ChrWork[u], r) && !IsInTargetList(actor, u)) AddTarget(actor, u);
        break;
    case 14:
    case 15:
        if (r.self && Valid(actor, actor, r)) AddTarget(actor, actor->wNo);
        addWithin(a[0], a[2], area);
        break;
    // Reads the actor's own range data, one record per craft from number 1000 up: byte 0 must be
    // 0, byte 1 is the count, and from byte 4 follow 12-byte points of x, z and radius in
    // thousandths, so 1500 means 1.5.
    case 16: {
        const int n = actor->wUseMagic - 1000;
        if (n < 0 || n >= BT_OWN_CRAFTS) break;
        const CSpecialRange& sr = actor->aSpecialRange[n];
        const BYTE* d = sr.Data();
        if (!d || sr.Size() < 4 || d[0] != 0) break;
        const int count = d[1];
        // A count larger than the data is cut off. With 30 bytes and count 3, the points end at
        // 16, 28 and 40, so two are read.
        for (int i = 0; i < count && 4 + 12u * (i + 1) <= sr.Size(); ++i) {
            const BYTE* pt = d + 4 + 12 * i;
            D3DXVECTOR3 v(ReadI32(pt) * 0.001f, 0.0f, ReadI32(pt + 4) * 0.001f);
            const float radius = ReadI32(pt + 8) * 0.001f;
            // Turn first, then move: the points are relative to the actor, and turning after the
            // move would swing them round the board's origin.
            RotateY(&v, actor->pDisp->fFacing);
            v.x += a[0];
            v.z += a[2];
            DebugTrace("特殊範囲 [%d] %f %f %f\n", i, static_cast<double>(v.x),
                       static_cast<double>(v.z), static_cast<double>(radius));
            addWithin(v.x, v.z, radius);
        }
        break;
    }
    default:
        break;
    }
}

// The limit is strict: radius 1 gives the centre cell alone, and 1.5 gives the 3 x 3 block, since
// a corner has squared distance 2 < 2.25.
int CBattle::CollectCircleCells(int cx, int cz, float radius) {
    ClearCircleCells();
    // The scan meets each cell once: no duplicate test.
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x)
            if (GetDistanceSq2D(static_cast<float>(x), static_cast<float>(z),
                                static_cast<float>(cx), static_cast<float>(cz)) < radius * radius &&
                !m_MapHit.abyCell[z * BATTLE_GRID + x]) {
                m_Circle.anCell[m_Circle.nCount][0] = static_cast<SHORT>(x);
                m_Circle.anCell[m_Circle.nCount][1] = static_cast<SHORT>(z);
                ++m_Circle.nCount;
            }
    return m_Circle.nCount;
}

// Both lists are emptied before the shape test, so a call with a shape other than 18 leaves them
// empty.
void CBattle::SelectCircleTargets(SBtObjWork* actor) {
    if (!actor) return;
    const WORD flags = GetUnitActionFlags(actor, actor->wActType);
    const WORD own = (actor->wFlags & SIDE_PARTY) ? SIDE_PARTY : SIDE_ENEMY;
    const WORD side = (flags & (kOwnSide | kNotSelfOnly)) ? SIDE_BOTH : own;
    const bool downed = flags & kOnDown;
    ClearCircleCells();
    ClearTargetList(actor);
    WORD shape = 0;
    float radius = 0.0f;
    GetActionArea(actor, &shape, &radius);
    if (shape != 18) return;
    CollectCircleCells(actor->nTargetX, actor->nTargetY, radius);
    // The mask answers "on a circle cell".
    bool in[BATTLE_GRID_CELLS] = {};
    for (int i = 0; i < m_Circle.nCount; ++i)
        in[m_Circle.anCell[i][1] * BATTLE_GRID + m_Circle.anCell[i][0]] = true;
    for (int u = 0; u < BT_SIDE_UNITS; ++u) {
        SBtObjWork* unit = &ChrWork[u];
        if (!IsValidTarget(actor, unit, side, downed, (flags & kSelf) != 0, TAG_NONE, 0)) continue;
        // The cast cuts the fraction, so a unit at 4.7 stands on cell 4. The cell alone decides;
        // the unit's radius plays no part.
        const int cx = static_cast<int>(UnitPos(unit)[0]), cz = static_cast<int>(UnitPos(unit)[2]);
        if (IsOnBoard(cx, cz) && in[cz * BATTLE_GRID + cx]) AddTarget(actor, u);
    }
}

// BuildMoveMap writes into the route map, a copy of the move map. Items skip the shape part but
// still go through the drawn check at the end.
void CBattle::BuildActionArea(SBtObjWork* actor, WORD actType) {
    if (!actor) return;
    std::memcpy(RouteMap(), MoveMap(), sizeof m_anRouteGrid[0]);
    BuildMoveMap(actor, nullptr, RouteMap(), true);
    ClearHighlightCells();
    if (actType != 5) {
        WORD shape = 0;
        GetActionArea(actor, &shape, nullptr);
        const float* p = UnitPos(actor);
        // Shapes below 10 add no cells: their targets are units, which BuildTargetCandidates
        // passes on for highlighting.
        if (shape < 10) {
        } else if (shape == 13) {
            AddAreaCell(8, 8);
        } else if (shape == 14) {
            AddAreaCell(static_cast<int>(p[0]), static_cast<int>(p[2]));
        } else {
            const int useMoveMap = (shape == 11 || shape == 18) ? 0 : 1;
            // The reach search runs for the actor once per cell; saving and restoring the route
            // keeps these trials from changing a walk already planned.
            SHORT saved[BT_ROUTE_POINTS][2];
            std::memcpy(saved, actor->anRoute, sizeof saved);
            const int32_t savedCount = actor->nRouteCount;
            for (int z = 0; z < BATTLE_GRID; ++z)
                for (int x = 0; x < BATTLE_GRID; ++x) {
                    const float cell[3] = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
                    float out[3];
                    if (FindCellInReach(actor, cell, useMoveMap, shape == 15, out))
                        AddAreaCell(x, z);
                }
            std::memcpy(actor->anRoute, saved, sizeof saved);
            actor->nRouteCount = savedCount;
        }
    }
    if (HasCondition(actor, CONDITION_DRAWN)) {
        const SBtObjWork* by = GetBtlUnit(actor->wDrawnBy);
        if (by && by->pDisp) {
            const int x = static_cast<int>(UnitPos(by)[0]), z = static_cast<int>(UnitPos(by)[2]);
            // Tested before clearing, so a blocked cell leaves the area built above in place.
            if (!IsCellBlocked(x, z, MoveMap())) {
                ClearHighlightCells();
                AddAreaCell(x, z);
            }
        }
    }
}

// Adds to the area list without clearing it. With reach 2 a cell exactly 2 away is left out.
void CBattle::BuildReachCells(SBtObjWork* actor) {
    if (!actor) return;
    std::memcpy(RouteMap(), MoveMap(), sizeof m_anRouteGrid[0]);
    const float reach = GetActionReach(actor, false);
    const float* p = UnitPos(actor);
    for (int z = 0; z < BATTLE_GRID; ++z)
        for (int x = 0; x < BATTLE_GRID; ++x)
            if (!IsCellBlocked(x, z, RouteMap()) &&
                GetDistanceSq2D(static_cast<float>(x), static_cast<float>(z), p[0], p[2]) <
                    reach * reach)
                AddAreaCell(x, z);
}

/*
 * Moves the party one step per MoveParty call. The leader goes first: pad, keys or mouse give a
 * speed and direction, StepPlayer looks for a free spot, and the ground snap can still undo the
 * step. While walking, the leader pushes itself onto the follow trail, and the followers then take
 * their places from it, so the order of slots matters. The same routine advances the walk cycle,
 * whose frames time the footsteps, and drives the dust. The leader's result and the mouse flag are
 * kept in statics that the followers' calls read.
 */
#include "field/party_move.h"
#include <cstdio>
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/settings.h"
#include "core/sound_effect.h"
#include "field/camera.h"
#include "field/follow_trail.h"
#include "field/ground_contact.h"
#include "field/map_cache.h"
#include "field/pending.h"
#include "render/device_objects.h"
#include "render/effect_data.h"
#include "render/effect_work.h"
#include "render/vec_math.h"
#include "script/pending.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// As InitChrMotion leaves it: no water, dust effect 17, the dry footsteps.
SWalkEffects g_WalkEffects = {0, 17, {26, 27, 28, 29}, -99999.0f, -1, 0};
// 255 means no target. A value below MAX_CHR indexes the character records; another value is
// passed to StartActorTrigger less 128.
int g_nTalkTarget = 255;

namespace {

// KT4_TRACE_PARTY: every step that moves the leader or turns the camera writes the leader's
// position and the camera's yaw to the debug log.
const bool s_bTrace = std::getenv("KT4_TRACE_PARTY") != nullptr;
float s_afTraced[3] = {};
float s_fTracedYaw = 0.0f;

bool s_bLeaderMoved = false; // the leader's latest MoveChr result
bool s_bMouseWalk = false;   // the mouse steered the leader this step

// Indexed by the four direction bits, in degrees from the camera's yaw. Opposite bits cancel: 3
// gives -1 for no direction, and 7 leaves just the 90 of bit 4.
constexpr int kKeyOffset[16] = {-1,  0,   180, -1,  90, 45, 135, 90,
                                270, 315, 225, 270, -1, 0,  180, -1};
constexpr float kClassFactor[8] = {1.0f, 1.05f, 0.9f, 1.0f, 1.1f, 0.9f, 1.3f, 0.8f};
constexpr float kIndexFactor[8] = {1.0f, 0.9f, 1.0f, 1.1f, 1.0f, 0.9f, 1.0f, 1.1f};

float WalkOrRun() {
    bool run = (g_dwButtonHold & BTN_AUX) != 0;
    if (g_Config.DefaultRun) run = !run;
    return run ? SPEED_RUN : SPEED_WALK;
}

void Face(SActorRecord* a, SChrRecord* c, float direction) {
    a->fDirection = direction;
    c->fDirection = direction;
}

// Advances the walk cycle; true when it wrapped past 80.
bool AdvanceWalkCycle(SActorRecord* a) {
    if (a->wFlags & ACTOR_FLAG_CYCLE_FROZEN) return false;
    a->fWalkCycle += g_FrameTimer.m_fStepTime * a->fAnimSpeed * 0.1f;
    bool wrapped = false;
    // A bounded loop: a huge step or speed cannot hang the step.
    for (int i = 0; i < 1000 && a->fWalkCycle >= 80.0f; ++i) {
        a->fWalkCycle -= 80.0f;
        wrapped = true;
    }
    // Catches NaN, a negative cycle and one still at 80 or more after the bounded loop. The
    // division below then yields frames 0 to 7: a cycle of 35.2 is frame 3.
    if (!(a->fWalkCycle < 80.0f) || a->fWalkCycle < 0.0f) a->fWalkCycle = 0.0f;
    a->wWalkFrame = WORD(int(a->fWalkCycle) / 10);
    return wrapped;
}

void StopCycle(SActorRecord* a) {
    a->fWalkCycle = 0.0f;
    a->wWalkFrame = 0;
}

// The leader's wish from pad, keys or mouse: speed, and the direction stored when there is one.
float LeaderInput(SChrRecord* c, SActorRecord* a) {
    LONG sx = 0, sy = 0;
    // Pad, keys and mouse are tried in that order; a stick inside its dead range falls through to
    // the keys. dwInputLock is tested here for the pad alone.
    if (GetPadStick(&sx, &sy) && g_GameState.dwInputLock == 0) {
        const int t = GetPadThreshold();
        const float ax = float(std::max<long>(std::labs(sx) - t, 0)) * 0.25f;
        const float ay = float(std::max<long>(std::labs(sy) - t, 0)) * 0.25f;
        // An excess of 100 on one axis gives 25 * 0.00113636 + 0.01 = 0.038. Under about 88 the
        // result is below 0.035 and counts as rest; from about 317 it is capped at 0.1.
        float speed = std::sqrt(ax * ax + ay * ay) * 0.0011363636f + 0.01f;
        if (speed < 0.035f) speed = 0.0f;
        if (speed > 0.1f) speed = 0.1f;
        if (!g_Config.Analog && speed != 0.0f) speed = WalkOrRun();
        if (speed != 0.0f) {
            Face(a, c, float(GetCameraAngle(double(-20 - sy / 3), double(sx / 3))));
            return speed;
        }
    }
    const int offset = GetKeyDirectionOffset(g_dwButtonHold);
    if (offset >= 0) {
        float d = g_Camera.Param()->fYaw + float(offset);
        if (d >= 360.0f) d -= 360.0f;
        if (d < 0.0f) d += 360.0f;
        float whole = std::floor(d);
        if (d - whole >= 0.5f) whole += 1.0f;
        Face(a, c, whole);
        return WalkOrRun();
    }
    if (g_dwButtonHold & BTN_MOUSE_LEFT) {
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        const D3DXVECTOR3 p(a->vPos[0], a->vPos[1], a->vPos[2]);
        D3DXVECTOR3 s;
        D3DXVec3Project(&s, &p, &g_Viewport, &g_mProjection, &g_mView, &world);
        const POINT cur = GetLastCursorPos();
        const float dx = float(cur.x) - s.x, dy = float(cur.y) - s.y;
        const float qx = std::fabs(dx) * 0.25f, qy = std::fabs(dy) * 0.25f;
        // A cursor 100 pixels from the leader gives 25 * 0.00125 + 0.03 = 0.061. Within 48 pixels
        // the speed is 0, yet the direction is still updated; the cap is reached at 224.
        float speed = std::sqrt(qx * qx + qy * qy) * 0.00125f + 0.03f;
        if (speed < 0.045f) speed = 0.0f;
        if (speed > 0.1f) speed = 0.1f;
        const float dir = float(GetCameraAngle(-(double(dy) + 20.0), double(dx)));
        c->fDirection = dir;
        SetActorDirection(a, dir);
        SetCursorShape(0);
        s_bMouseWalk = true;
        return speed;
    }
    return 0.0f;
}

void SnapParty(int from) {
    for (int k = from; k < MAX_PARTY; ++k)
        SnapChrToGround(&g_GameState.actor[k], false);
}

} // namespace

int GetKeyDirectionOffset(DWORD hold) {
    return kKeyOffset[hold & BTN_DIRECTIONS];
}

float GetStepDistance(const SChrRecord* chr) {
    return g_FrameTimer.m_fStepTime * chr->fSpeed * 0.1f;
}

void UpdateWalkCycle(SActorRecord* actor) {
    AdvanceWalkCycle(actor);
}

// chr has to point into g_GameState.chr, since its index is the pointer difference.
void UpdateWalkAnimKind(SChrRecord* chr) {
    SActorRecord* a = GetChrActor(int(chr - g_GameState.chr));
    if (!a) return;
    if (a->wFlags & ACTOR_FLAG_NO_RUN_CHIP) {
        a->wChipBase = 0;
        return;
    }
    if (chr->fSpeed > 0.02f) {
        a->wChipBase = (a->wFlags & ACTOR_FLAG_GROUP) ? 1 : 0;
        a->fAnimSpeed = 1.3f;
    } else {
        a->wChipBase = 0;
        a->fAnimSpeed = chr->fSpeed > 0.01f ? 1.2f : 1.1f;
    }
}

void InitChrMotion(SWalkEffects* e) {
    e->byFlags = 0;
    e->byDustEffect = 17;
    for (int i = 0; i < 4; ++i)
        e->awFootstep[i] = WORD(26 + i);
    e->fWaterHeight = -99999.0f;
    e->nLastFrame = -1;
    e->nFootstepIndex = 0;
}

void UpdateWalkDust(SWalkEffects* e, SChrRecord* chr) {
    SActorRecord* a = GetChrActor(int(chr - g_GameState.chr));
    if (!a) return;
    if (!(e->byFlags & 0x1)) {
        a->dwDustCounter = 0;
        return;
    }
    int effect;
    if (e->fWaterHeight >= a->vPos[1]) {
        for (int i = 0; i < 4; ++i)
            e->awFootstep[i] = WORD(34 + i);
        effect = 22;
    } else {
        for (int i = 0; i < 4; ++i)
            e->awFootstep[i] = WORD(26 + i);
        effect = e->byDustEffect;
        // Returns only now, after the footstep sounds were chosen, so ground without dust still
        // gets the dry steps. UpdateFootsteps, which MoveChr calls next, plays from that table.
        if (effect == 255) return;
    }
    const float speed = chr->fSpeed >= SPEED_WALK ? chr->fSpeed : 0.0f;
    // The counter is whole, so fractions are lost: 50 plus 7.8 is stored as 57. Speeds under
    // SPEED_WALK add nothing.
    a->dwDustCounter = DWORD(float(a->dwDustCounter) + speed * g_FrameTimer.m_fStepTime * 10.0f);
    if (a->dwDustCounter <= 100) return;
    const D3DXVECTOR3 at(a->vPos[0], a->vPos[1] + 0.2f, a->vPos[2]);
    if (effect < SYS_EFFECTS && g_SysEffect[effect]) {
        const D3DXVECTOR3 rot(0, 0, 0), scale(1, 1, 1);
        EffectHandle h = 0;
        PutEffectAt(&h, nullptr, &at, nullptr, nullptr, &rot, &scale, nullptr, g_SysEffect[effect],
                    nullptr, 0, 0, false);
    }
    // Folds into 1 to 100: 101 becomes 1 and 250 becomes 50, so a long step puts out one effect,
    // not several.
    a->dwDustCounter = (a->dwDustCounter - 1) % 100 + 1;
}

void UpdateFootsteps(SWalkEffects* e, SChrRecord* chr) {
    if (!(e->byFlags & 0x2)) {
        e->nFootstepIndex = 0;
        return;
    }
    if (chr != &g_GameState.chr[0]) return;
    const SActorRecord* a = GetChrActor(0);
    if (!a) return;
    const SHORT frame = SHORT(a->wWalkFrame);
    // Sounds come on a change of frame, so a further step spent in frame 3 stays silent. Frames 3
    // and 7 give two sounds per cycle.
    if (frame == e->nLastFrame) return;
    if (frame == 3 || frame == 7) {
        e->nFootstepIndex = SHORT((e->nFootstepIndex + 1) & 3);
        SoundEffectPlay(e->awFootstep[e->nFootstepIndex], 0, 0, 0, 0);
    }
    e->nLastFrame = frame;
}

bool StepPlayer(SChrRecord* chr) {
    SActorRecord* a = GetChrActor(int(chr - g_GameState.chr));
    if (!a) return false;
    float d = GetStepDistance(chr);
    float* pos = a->vPos;
    const float dir = chr->fDirection;
    if (!g_pMoveOct) {
        pos[0] += d * std::sin(dir * DEG_TO_RAD);
        pos[2] += d * std::cos(dir * DEG_TO_RAD);
        return true;
    }
    const float tx = pos[0] + d * std::sin(dir * DEG_TO_RAD);
    const float tz = pos[2] + d * std::cos(dir * DEG_TO_RAD);
    if (CanChrMoveTo(a, tx, pos[1], tz) && BumpMapObjects(a, tx, pos[1], tz)) {
        if (SActorRecord* o = FindPushableChr(a, tx, pos[1], tz)) {
            // d stays halved for the leader's own probes below, so pushing slows the walk whether
            // or not the other character gives way.
            d *= 0.5f;
            const float h = GetAngle(o->vPos[2] - pos[2], o->vPos[0] - pos[0]);
            for (int i = 0; i < 12; ++i) {
                // The first two tries go straight away from the leader, then the angle fans out by
                // -16, +16, -32, +32 and so on up to 80 degrees.
                const float t = h + float(i < 2 ? 0 : (i / 2) * 16 * (i % 2 ? 1 : -1));
                const float ox = o->vPos[0] + d * std::sin(t * DEG_TO_RAD);
                const float oz = o->vPos[2] + d * std::cos(t * DEG_TO_RAD);
                const float oy = o->vPos[1];
                if (CanChrMoveTo(o, ox, oy, oz) && IsChrPosFree(o, ox, oy, oz) &&
                    BumpMapObjects(o, ox, oy, oz)) {
                    o->vPos[0] = ox, o->vPos[2] = oz;
                    SnapChrToGround(o, false);
                    break;
                }
            }
        }
    }
    for (int i = 0; i < 8; ++i) {
        // Straight ahead twice, then 24, 48 and 72 degrees to either side, which lets a blocked
        // walker slide along a wall. Heading 90, the tries are 90, 90, 66, 114, 42, 138, 18 and
        // 162, and the first free spot wins.
        const float t = dir + float(i < 2 ? 0 : (i / 2) * 24 * (i % 2 ? 1 : -1));
        const float x = pos[0] + d * std::sin(t * DEG_TO_RAD);
        const float z = pos[2] + d * std::cos(t * DEG_TO_RAD);
        if (CanChrMoveTo(a, x, pos[1], z) && IsChrPosFree(a, x, pos[1], z) &&
            BumpMapObjects(a, x, pos[1], z)) {
            pos[0] = x, pos[2] = z;
            return true;
        }
    }
    return false;
}

bool MoveChr(SChrRecord* chr, int slot) {
    if (chr->wFlags & CHR_FLAG_FREE) return false;
    const DWORD step = DWORD(g_FrameTimer.m_fStepTime);
    if (chr->byZoneMark == 1) {
        // Compared before subtracting because the timer is unsigned: 10 left with a step of 16
        // ends the mark instead of wrapping to a huge value.
        if (chr->dwEscapeTimer > step) {
            chr->dwEscapeTimer -= step;
        } else {
            chr->byZoneMark = 0;
            chr->dwEscapeTimer = 0;
            chr->by1ED = 255;
        }
    }
    const int index = int(chr - g_GameState.chr);
    SActorRecord* a = GetChrActor(index);
    if (!a) return false;
    const float start[3] = {a->vPos[0], a->vPos[1], a->vPos[2]};
    bool moved = false, snapped = false;
    STrailPoint* point = nullptr;

    if (slot > 0) {
        point = g_FollowTrail.GetFollowerPos(slot);
    } else {
        SetCursorShape(CURSOR_SHAPE_ARROW);
        // A press with a target set starts the event and uses up the target; returning here skips
        // the walk, the snap and the effects for this step.
        if ((g_dwButtonTrig & (BTN_MOUSE_CANCEL | 0x60)) && g_nTalkTarget != 255) {
            if (g_nTalkTarget < MAX_CHR)
                g_Script.StartTalkEvent(&g_GameState.chr[g_nTalkTarget]);
            else
                g_Script.StartActorTrigger(g_nTalkTarget - 128);
            g_nTalkTarget = 255;
            a->dwDustCounter = 0;
            return false;
        }
        chr->fSpeed = LeaderInput(chr, a);
    }

    bool animate = true;
    if (chr->wMoveState == 6) {
        chr->wMoveState = 0;
        a->wChipBase = 0;
        a->fAnimSpeed = 1.1f;
        if (!(a->wFlags & ACTOR_FLAG_CYCLE_FROZEN)) a->fWalkCycle = 0.0f;
        animate = false;
    } else if (chr->wMoveState != 0) {
        animate = false;
    } else if (slot == 0) {
        if (chr->fSpeed != 0.0f) {
            const float keep[3] = {a->vPos[0], a->vPos[1], a->vPos[2]};
            moved = StepPlayer(chr);
            // A true result takes back the whole step, height included. snapped then keeps the
            // shared snap below from running a second time.
            if (SnapChrToGround(a, false)) {
                std::memcpy(a->vPos, keep, sizeof keep);
                moved = false;
            }
            snapped = true;
        }
    } else if (!point) {
        animate = false;
    } else {
        // Height isn't taken from the trail; the snap below finds it for this x and z.
        a->vPos[0] = point->vInterp[0];
        a->vPos[2] = point->vInterp[2];
        chr->fSpeed = point->fSpeed;
        Face(a, chr, point->fDirection);
    }

    if (animate) {
        // For a follower s_bLeaderMoved is this step's result. For the leader it is still the
        // previous step's, as MoveParty stores the new one after the call returns, so a leader
        // that has just stopped passes through the other branch once more.
        if (!s_bLeaderMoved && !moved) {
            if (a->fWalkCycle == 0.0f) {
                a->wChipBase = 0;
                a->fAnimSpeed = 1.1f;
            } else if (!s_bMouseWalk) {
                // Pad and keys stop the legs at once; with the mouse button held the cycle plays
                // on to its wrap.
                StopCycle(a);
            } else if (AdvanceWalkCycle(a)) {
                StopCycle(a);
            }
        } else {
            float f = 1.0f;
            if (a->wChrId < 8)
                f = kClassFactor[a->wChrId];
            else if (a->dwChrIndex < 8)
                f = kIndexFactor[a->dwChrIndex];
            const float s = chr->fSpeed;
            if (s > SPEED_WALK)
                a->wChipBase = 1, a->fAnimSpeed = 1.3f * f;
            else if (s > 0.025f)
                a->wChipBase = 0, a->fAnimSpeed = 1.2f * f;
            else
                a->wChipBase = 0, a->fAnimSpeed = 1.1f * f;
            if (a->wFlags & ACTOR_FLAG_NO_RUN_CHIP) a->wChipBase = 0;
            if (s != 0.0f) {
                AdvanceWalkCycle(a);
                // Pushed after the snap, so the trail gets the leader's final place for this step.
                if (slot == 0) g_FollowTrail.Push(chr);
            } else if (a->fWalkCycle != 0.0f && AdvanceWalkCycle(a)) {
                StopCycle(a);
            }
        }
    }

    if (!snapped) SnapChrToGround(a, false);
    const bool still = a->vPos[0] == start[0] && a->vPos[1] == start[1] && a->vPos[2] == start[2];
    // Both bits are shared by the party and set afresh for this character, just before the two
    // calls that read them.
    if ((!s_bLeaderMoved && !moved) || still)
        g_WalkEffects.byFlags &= ~0x3;
    else
        g_WalkEffects.byFlags |= 0x3;
    UpdateWalkDust(&g_WalkEffects, chr);
    UpdateFootsteps(&g_WalkEffects, chr);
    return slot == 0 ? moved : false;
}

void MoveParty() {
    if (g_FrameTimer.m_bPaused) return;
    SGameState& gs = g_GameState;
    if (gs.chr[0].wMoveState >= 256 || (gs.dwState & GS_FLAG_NO_FIELD_ACTION)) {
        SnapParty(0);
        return;
    }
    s_bMouseWalk = false;
    s_bLeaderMoved = MoveChr(&gs.chr[0], 0);
    // Tested again because the leader's call can start a script event; followers are then snapped
    // but not walked.
    if (gs.dwState & GS_FLAG_NO_FIELD_ACTION)
        SnapParty(1);
    else
        for (int k = 1; k < MAX_PARTY; ++k)
            MoveChr(&gs.chr[k], k);
    std::memcpy(gs.adwAreaMap, gs.actor[0].vPos, sizeof gs.actor[0].vPos); // the first three floats
    const float* p = gs.actor[0].vPos;
    const float yaw = g_Camera.Param()->fYaw;
    if (s_bTrace && (std::memcmp(p, s_afTraced, sizeof s_afTraced) != 0 || yaw != s_fTracedYaw)) {
        std::memcpy(s_afTraced, p, sizeof s_afTraced);
        s_fTracedYaw = yaw;
        DebugLogPrintf("Party: leader (%.3f %.3f %.3f) camera yaw %.1f\n", double(p[0]),
                       double(p[1]), double(p[2]), double(yaw));
        char line[160] = "Party: followers";
        size_t at = std::strlen(line);
        int followers = 0;
        // snprintf returns the length it wanted, so at can pass the end of line; this test has to
        // come before the next write, where sizeof line - at would wrap.
        for (int k = 1; k < MAX_PARTY && at < sizeof line; ++k) {
            if (gs.adwPartyOrder[k] == PARTY_EMPTY || (gs.chr[k].wFlags & CHR_FLAG_FREE)) continue;
            const float* f = gs.actor[k].vPos;
            at += size_t(std::snprintf(line + at, sizeof line - at, " %u(%.2f %.2f)",
                                       unsigned(gs.adwPartyOrder[k]), double(f[0]), double(f[2])));
            ++followers;
        }
        if (followers) DebugLogPrintf("%s\n", line);
    }
}

// s_bLeaderMoved has to be cleared too, since the leader's first step reads the value left by the
// one before.
void InitPartyMove() {
    s_bLeaderMoved = false;
    s_bMouseWalk = false;
    g_nTalkTarget = 255;
    InitChrMotion(&g_WalkEffects);
}

// Characters and map objects: floors and walls on solid objects, bumping into objects (which
// starts their events and opens touch objects), the per-character tables of the frames stood on
// and attached to, and the per-step carrying of riders and attached characters.
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/input.h"
#include "field/follow_trail.h"
#include "field/ground_contact.h"
#include "field/map_object.h"
#include "render/obj_file.h"
#include "script/scenario.h"
#include "script/script.h"
#include <cmath>
#include <cstring>

// The stand and attach tables are indexed by character. The frame pointers point into an object's
// model and die with it, while the object and frame numbers beside them are plain values from
// which RelinkChrAttachments can find an attached frame again. The stand pointers are refilled by
// the floor and sphere tests.
CObjFrame* g_apStandFrame[MAX_CHR];
uint16_t g_awStandObject[MAX_CHR];
uint16_t g_awStandFrameNo[MAX_CHR];
CObjFrame* g_apAttachFrame[MAX_CHR];
uint16_t g_awAttachObject[MAX_CHR];
uint16_t g_awAttachFrameNo[MAX_CHR];

namespace {

// Marks an empty entry of the index tables. Zero would not do, since 0 is the index of the first
// object.
constexpr uint16_t NONE = 0xFFFF;
constexpr DWORD BUMP_INPUT_LOCK_MS = 150;

// The model posed with the object's world matrix at a frame (world matrices only: the motion
// since the last update, which riders follow, stays as it was).
void Pose(SMapObject& o, float frame) {
    // The frame matrices live in the model, so a pose lasts until the next one. Each hit test and
    // frame lookup has to pose the model before it reads them.
    o.pModel->root.UpdateMatrix(&o.mWorld, frame);
}

// Objects that characters stand on and collide with: with a model, solid, neither open nor hidden.
bool IsFloorObject(const SMapObject& o) {
    // The last mask rejects the object if either bit is set, so a solid object gives no floor or
    // wall once MAPOBJ_OPEN is set, whatever frame it is drawn at.
    return o.pModel && (o.dwFlags & MAPOBJ_SOLID) && !(o.dwFlags & (MAPOBJ_OPEN | MAPOBJ_HIDDEN));
}

// The character index of an actor whose record may stand on objects, else -1.
int RidingChr(const SActorRecord* actor) {
    const SChrRecord* chr = actor ? ActorChr(actor) : nullptr;
    // AttachChrToMapObject sets this flag too, so an attached character also passes here.
    if (!chr || !(chr->wFlags & CHR_FLAG_ON_OBJECTS)) return -1;
    return int(chr - g_GameState.chr);
}

} // namespace

// With keepIndexTables set, just the pointers are dropped. The numbers then outlive the models,
// and RelinkChrAttachments can restore the attachments after a reload.
void ResetChrAttachments(uint8_t keepIndexTables) {
    for (int k = 0; k < MAX_CHR; ++k) {
        g_apAttachFrame[k] = g_apStandFrame[k] = nullptr;
        if (keepIndexTables) continue;
        g_awStandObject[k] = g_awStandFrameNo[k] = NONE;
        g_awAttachObject[k] = g_awAttachFrameNo[k] = NONE;
    }
}

// The object number stays behind, so an entry counts as standing only while its frame pointer is
// set. UpdateChrAttachments checks the pointer before it reads the number.
void ClearChrStandFrame(int chr) {
    if (chr < 0 || chr >= MAX_CHR) return;
    g_apStandFrame[chr] = nullptr;
    g_awStandFrameNo[chr] = NONE;
}

CObjFrame* GetAttachFrame(DWORD chr) {
    // The parameter is unsigned, so a negative character number arrives as a huge one and also
    // gives null.
    return chr < (DWORD)MAX_CHR ? g_apAttachFrame[chr] : nullptr;
}

// Takes the highest floor that any object offers between p0 and p1 and records its frame as the
// one the character stands on. Without a hit the stand tables keep their old entries, which is why
// ClearChrStandFrame belongs before the search.
bool GetMapObjectFloor(SActorRecord* actor, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                       D3DXVECTOR3* floor) {
    *floor = D3DXVECTOR3(0, 0, 0);
    const int k = RidingChr(actor);
    if (k < 0) return false;
    bool any = false;
    for (uint16_t i = 0; i < g_nMapObjects; ++i) {
        SMapObject& o = g_MapObjects[i];
        if (!IsFloorObject(o)) continue;
        Pose(o, o.fFrame);
        D3DXVECTOR3 f;
        short number = 0;
        CObjFrame* hit = o.pModel->root.GetFloor(p0, p1, &f, &number);
        // Floors at heights 1, 3 and 2 give 3: the second replaces the first and the third is
        // skipped. At equal heights the object with the lower index stays.
        if (!hit || (any && !(f.y > floor->y))) continue;
        *floor = f;
        any = true;
        g_apStandFrame[k] = hit;
        g_awStandObject[k] = i;
        g_awStandFrameNo[k] = (uint16_t)number;
    }
    return any;
}

bool HitMapObjectSphere(SActorRecord* actor, const D3DXVECTOR3* c0, const D3DXVECTOR3* c1,
                        D3DXVECTOR3* contact) {
    if (!actor || (actor->wFlags & ACTOR_FLAG_HIDDEN)) return false;
    const int k = RidingChr(actor);
    if (k < 0) return false;
    bool any = false;
    for (uint16_t i = 0; i < g_nMapObjects; ++i) {
        SMapObject& o = g_MapObjects[i];
        if (!IsFloorObject(o)) continue;
        Pose(o, o.fFrame);
        // HitSphere gets a copy because it hands the contact back through this argument. Each
        // object is thus tested against the requested end point, not against the contact found on
        // the one before.
        D3DXVECTOR3 c = *c1;
        CObjFrame* hit = o.pModel->root.HitSphere(c0, &c, actor->fRadius);
        if (!hit || (any && !(c.y > contact->y))) continue;
        *contact = c;
        any = true;
        g_apStandFrame[k] = hit;
        g_awStandObject[k] = i;
    }
    return any;
}

// Stops at the first object that blocks the move, so one call starts at most one object event, and
// the lower index wins when several are in the way.
int BumpMapObjects(SActorRecord* actor, float x, float y, float z) {
    if (!actor || (actor->wFlags & ACTOR_FLAG_PASS_THROUGH)) return 1;
    // Both ends are raised by the same amount, so the tested segment keeps the slope of the move
    // but passes above the feet instead of along the floor.
    const float lift = actor->fRadius + CHR_FOOT_LIFT;
    const D3DXVECTOR3 a(actor->vPos[0], actor->vPos[1] + lift, actor->vPos[2]);
    const D3DXVECTOR3 b(x, y + lift, z);
    for (uint16_t i = 0; i < g_nMapObjects; ++i) {
        SMapObject& o = g_MapObjects[i];
        if (!o.pModel || (o.dwFlags & (MAPOBJ_OPEN | MAPOBJ_HIDDEN))) continue;
        // Touch objects are bumped in their frame 0 shape even while they animate. Others use the
        // whole frame, so 12.7 is tested as 12.
        const float frame =
            (o.dwFlags & (MAPOBJ_TOUCH | MAPOBJ_BUMP_FRAME0)) ? 0.f : std::trunc(o.fFrame);
        Pose(o, frame);
        bool hit = false;
        if (o.dwFlags & MAPOBJ_NEAR_TEST) {
            hit = true; // tested whatever the distance
        } else {
            D3DXVECTOR3 c;
            // The centre goes through the world matrix but the radius does not, which holds as
            // long as that matrix only turns and moves. A radius of 3 lets the object through to
            // the exact test up to 5 units from the actor's present position.
            D3DXVec3TransformCoord(&c, &o.pModel->bounds.vCentre, &o.mWorld);
            const D3DXVECTOR3 d(actor->vPos[0] - c.x, actor->vPos[1] - c.y, actor->vPos[2] - c.z);
            hit = D3DXVec3Length(&d) <= o.pModel->bounds.fRadius + 2.0f;
        }
        if (hit) {
            // Solid and collision objects are tested by HitSegment; the others get by with the
            // coarser box test.
            if (o.dwFlags & (MAPOBJ_SOLID | MAPOBJ_COLLISION))
                hit = o.pModel->root.HitSegment(&a, &b, (o.dwFlags & MAPOBJ_NEAR_TEST) ? 1 : 0);
            else
                hit = o.pModel->root.HitSegmentBox(&a, &b);
        }
        // Back to the pose of the current frame, which the floor tests and riders use.
        if (frame != o.fFrame) Pose(o, o.fFrame);
        if (!hit) continue;
        // A bump by any actor locks the input and drops the pressed buttons, but the object opens
        // only for character 0 and only while field actions are allowed. Solid and collision
        // objects skip this and just start their event.
        if (!(o.dwFlags & (MAPOBJ_SOLID | MAPOBJ_COLLISION)) && (o.dwFlags & MAPOBJ_TOUCH)) {
            g_GameState.dwInputLock = BUMP_INPUT_LOCK_MS;
            g_dwButtonHold = g_dwButtonTrig = 0;
            if (actor->dwChrIndex == 0 && !(g_GameState.dwState & GS_FLAG_NO_FIELD_ACTION))
                OpenMapObject(i);
        }
        g_Script.m_MapObjEvents.Start(i);
        return 0;
    }
    return 1;
}

void CheckMapObjectTouch() {
    const float* lead = g_GameState.actor[0].vPos;
    const D3DXVECTOR3 p(lead[0], lead[1] + 1.25f, lead[2]);
    for (uint16_t i = 0; i < g_nMapObjects; ++i) {
        SMapObject& o = g_MapObjects[i];
        if (!(o.dwFlags & MAPOBJ_TOUCH) || !o.pModel || (o.dwFlags & (MAPOBJ_HIDDEN | MAPOBJ_OPEN)))
            continue;
        // The matrix is built afresh from position and angles, leaving mWorld alone. Rotation
        // comes first, or the object would swing round the map origin. The factor turns degrees
        // into radians: 90 becomes about 1.5708.
        D3DXMATRIX r, t, w;
        D3DXMatrixRotationYawPitchRoll(&r, o.fYaw * 0.017453292f, o.fPitch * 0.017453292f,
                                       o.fRoll * 0.017453292f);
        D3DXMatrixTranslation(&t, o.vPos[0], o.vPos[1], o.vPos[2]);
        D3DXMatrixMultiply(&w, &r, &t);
        o.pModel->root.UpdateMatrix(&w, o.fFrame);
        // With the same point at both ends this asks whether a spot 1.25 above the leader's feet
        // lies inside a box, so no movement is needed to open the object.
        if (o.pModel->root.HitSegmentBox(&p, &p)) SetMapObjectOpen(i);
    }
}

void AttachChrToMapObject(int chr, uint16_t object, const char* frameName) {
    if (chr < 0 || chr >= MAX_CHR) {
        DebugLogPrintf("AttachChrToMapObject: character %d is not in the table\n", chr);
        return;
    }
    if (object >= g_nMapObjects || !g_MapObjects[object].pModel) return;
    // FindFrame counts the frames it visits, and that count becomes the stored number. GetFrame
    // must number the tree in the same order for RelinkChrAttachments to find the same frame.
    short visited = 0;
    CObjFrame* f =
        frameName ? g_MapObjects[object].pModel->root.FindFrame(frameName, &visited) : nullptr;
    g_apAttachFrame[chr] = f;
    g_awAttachObject[chr] = object;
    g_awAttachFrameNo[chr] = (uint16_t)visited;
    // Without this flag UpdateChrAttachments would pass the character over.
    g_GameState.chr[chr].wFlags |= CHR_FLAG_ON_OBJECTS;
    if (SActorRecord* a = GetChrActor(chr)) a->wFlags |= ACTOR_FLAG_ATTACHED;
}

void RelinkChrAttachments() {
    for (int k = 0; k < MAX_CHR; ++k) {
        const uint16_t obj = g_awAttachObject[k];
        if (obj == NONE || g_awAttachFrameNo[k] == NONE) continue;
        if (obj >= g_nMapObjects || !g_MapObjects[obj].pModel) continue;
        // GetFrame takes the number by pointer, so it gets a local copy and the table entry stays
        // fit for the next relink.
        short n = (short)g_awAttachFrameNo[k];
        g_apAttachFrame[k] = CObjFrame::GetFrame(&g_MapObjects[obj].pModel->root, &n);
    }
}

void UpdateChrAttachments() {
    const int n = g_nActors < 0 ? 0 : (g_nActors > MAX_CHR ? MAX_CHR : g_nActors);
    for (int k = 0; k < n; ++k) {
        SChrRecord& chr = g_GameState.chr[k];
        if ((chr.wFlags & CHR_FLAG_FREE) || !(chr.wFlags & CHR_FLAG_ON_OBJECTS)) continue;
        SActorRecord* a = GetChrActor(k);
        if (!a) continue;
        const uint16_t obj = g_awAttachObject[k];
        // Attachment goes before standing: an attached character is put on the frame's origin at
        // each update, and its facing is left alone.
        if (g_apAttachFrame[k] && obj != NONE) {
            if (obj >= g_nMapObjects || !g_MapObjects[obj].pModel) continue;
            Pose(g_MapObjects[obj], g_MapObjects[obj].fFrame);
            D3DXVECTOR3 p(0, 0, 0);
            TransformByFrame(g_apAttachFrame[k], &p);
            a->vPos[0] = p.x, a->vPos[1] = p.y, a->vPos[2] = p.z;
        } else if (const CObjFrame* f = g_apStandFrame[k]) {
            D3DXVECTOR3 p(a->vPos[0], a->vPos[1], a->vPos[2]);
            float facing = a->fDirection;
            // A rider is moved by what the frame did since the last update, so its own place on
            // the platform is kept.
            ApplyFrameMotion(f, &p, &facing);
            // Shifts up to 0.0001 on every axis count as rest. The turn below is then skipped as
            // well, so a rider at the very pivot keeps its facing.
            if (!(std::fabs(p.x - a->vPos[0]) > 0.0001f || std::fabs(p.y - a->vPos[1]) > 0.0001f ||
                  std::fabs(p.z - a->vPos[2]) > 0.0001f))
                continue;
            a->vPos[0] = p.x, a->vPos[1] = p.y, a->vPos[2] = p.z;
            if (a == g_pPlayerActor) g_FollowTrail.Push(&chr);
            const uint16_t stood = g_awStandObject[k];
            // The range check also rejects NONE. Facing is written to both records so that they
            // stay in step.
            if (stood < g_nMapObjects && (g_MapObjects[stood].dwFlags & MAPOBJ_TURN_RIDERS)) {
                chr.fDirection = facing;
                a->fDirection = facing;
            }
        }
    }
}

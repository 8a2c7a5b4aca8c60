// Map objects: the OPS reader, the object table, the open / close / loop animation, fades, world
// matrices, the drawing of sky objects and of the other objects into the map's mesh list, and the
// baking of the point lights into the models' vertex colours.
#include "field/map_object.h"
#include "core/archive.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/sound_effect.h"
#include "core/work_area.h"
#include "core/common.h"
#include "field/camera.h"
#include "field/map_cache.h"
#include "field/scene_color.h"
#include "platform/files.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/display_list.h"
#include "render/fog.h"
#include "render/obj_file.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/vec_math.h"
#include "script/scenario.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// An OPS image is copied into a fixed table of records, together with the map's lights, sun, fog
// and scene flags; the models the records name are loaded afterwards in a separate step. Each
// update then advances an object's frame, rebuilds its world matrix and moves its fade on, and the
// draw passes use the results. A null pModel is a normal state that the update, draw and bake
// loops test for. Baking needs both models and lights in place, and it starts from the colours
// saved at load, so it can be repeated.
SMapObject g_MapObjects[MAP_OBJECT_MAX];
uint16_t g_nMapObjects;
// Set by OpenMapObject once the opening is under way and cleared by EndAnim when that animation
// finishes.
uint8_t g_abMapObjectOpening[MAP_OBJECT_MAX];
uint16_t g_nMapObjectModels;

namespace {

constexpr float DEG = 0.017453292f;

// Clears pModel without deleting it, so a caller that still owns a model must delete it first, as
// ResetTable does.
void ResetRecord(SMapObject& o) {
    std::memset(&o, 0, sizeof o);
    D3DXMatrixIdentity(&o.mWorld);
    o.fAlpha = 1.f;
}

// Every record reset; models still in the table are deleted rather than lost.
void ResetTable() {
    for (SMapObject& o : g_MapObjects) {
        delete o.pModel;
        ResetRecord(o);
    }
    g_nMapObjects = 0;
    std::memset(g_abMapObjectOpening, 0, sizeof g_abMapObjectOpening);
}

// A model name read from a file is joined under the objects' folder: one plain component.
bool IsSafeObjectName(const char* name) {
    // An empty name is refused too, and ".." is refused anywhere in the name, even inside
    // "a..b.x".
    return name[0] && !std::strstr(name, "..") && IsSafeGameName(name, false);
}

// Milliseconds of a step as the whole number the animation counts in (0 for NaN or less).
int32_t StepMs(float ms) {
    // The negated test also catches NaN, for which every comparison is false. Fractions are
    // dropped (16.7 gives 16), and the cap at 2000000000 keeps the cast within int32_t.
    if (!(ms > 0.f)) return 0;
    return ms >= 2.0e9f ? 2000000000 : (int32_t)ms;
}

// Rotation comes before translation, so the object turns about its own origin and is then moved to
// vPos. The angles are in degrees.
void RotationMatrix(const SMapObject& o, D3DXMATRIX* out) {
    D3DXMATRIX r, t;
    D3DXMatrixRotationYawPitchRoll(&r, o.fYaw * DEG, o.fPitch * DEG, o.fRoll * DEG);
    D3DXMatrixTranslation(&t, o.vPos[0], o.vPos[1], o.vPos[2]);
    D3DXMatrixMultiply(out, &r, &t);
}

// The billboard flag is tested first, so an object carrying both flags is treated as a billboard.
// In the sky case the object follows the camera target in x and z but keeps its own height, and
// its angles are ignored.
void ObjectMatrix(const SMapObject& o, D3DXMATRIX* out) {
    if (o.dwFlags & MAPOBJ_BILLBOARD) {
        D3DXMatrixIdentity(out);
        // The transpose of the view's rotation part is its inverse, which turns the object to face
        // the camera.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out->m[r][c] = g_mView.m[c][r];
        out->_41 = o.vPos[0], out->_42 = o.vPos[1], out->_43 = o.vPos[2];
    } else if (o.dwFlags & MAPOBJ_SKY) {
        D3DXVECTOR3 at;
        g_Camera.GetTarget(&at);
        D3DXMatrixTranslation(out, at.x, o.vPos[1], at.z);
    } else {
        RotationMatrix(o, out);
    }
}

// Finishes the run that StepAnim found to be over. A looping object goes back to nStartFrame and
// starts again towards the same target with nElapsed at 0, so time beyond the end of the round is
// dropped. Any other object stops exactly on its target frame, which the equality tests in
// OpenMapObject and CloseMapObject depend on.
void EndAnim(uint16_t i) {
    SMapObject& o = g_MapObjects[i];
    if (g_abMapObjectOpening[i]) {
        g_abMapObjectOpening[i] = 0;
        o.dwFlags |= MAPOBJ_OPEN;
    }
    if (o.dwFlags & MAPOBJ_LOOP) {
        o.fFrame = (float)o.nStartFrame;
        StartMapObjectAnim(i, o.nTargetFrame);
    } else {
        o.dwFlags &= ~MAPOBJ_ANIMATING;
        o.fFrame = (float)o.nTargetFrame;
    }
}

// Frames are interpolated from elapsed time over duration. From frame 0 to 30 with a duration of
// 990, 495 ms elapsed gives t = 0.5 and frame 15. A zero duration ends the animation on this step.
void StepAnim(uint16_t i, float ms) {
    SMapObject& o = g_MapObjects[i];
    if (o.nDuration != 0) {
        // The sum is made in 64 bits and clamped, so a long step cannot overflow nElapsed.
        int64_t e = (int64_t)o.nElapsed + StepMs(ms);
        o.nElapsed = e > INT32_MAX ? INT32_MAX : (int32_t)e;
        const float t = (float)o.nElapsed / (float)o.nDuration;
        // Both tests are needed: with a negative duration from the file, an elapsed time at or
        // below it would pass the first one, but t is then 1 or more.
        if (o.nElapsed <= o.nDuration && t < 1.f) {
            // Working in double avoids integer overflow in the difference and also serves backward
            // runs: 30 to 0 at t = 0.5 gives 15.
            o.fFrame = (float)((double)o.nStartFrame +
                               ((double)o.nTargetFrame - (double)o.nStartFrame) * t);
            return;
        }
    }
    EndAnim(i);
}

// Left squared to save the root, so the limit it is compared with must be squared as well.
float DistanceSq(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// A camera hook, when set, replaces the whole calculation. Otherwise the inverse view matrix gives
// the eye in its fourth row and the viewing direction in its third, with a half angle of 45
// degrees. A view that cannot be inverted counts as identity: eye at the origin, looking along +z.
void ViewCone(D3DXVECTOR3* eye, D3DXVECTOR3* dir, float* half) {
    if (g_ModelDrawHooks.camera) return g_ModelDrawHooks.camera(eye, dir, half);
    D3DXMATRIX inv;
    if (!D3DXMatrixInverse(&inv, nullptr, &g_mView)) D3DXMatrixIdentity(&inv);
    *eye = D3DXVECTOR3(inv._41, inv._42, inv._43);
    *dir = D3DXVECTOR3(inv._31, inv._32, inv._33);
    *half = D3DX_PI / 4;
}

// Copies the bytes because values in a file image or vertex may lie at unaligned addresses. The
// caller must have checked that sizeof(T) bytes are there.
template <class T> T ReadAt(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Resetting first gives the members not read here their defaults: no model, no pitch or roll, no
// fade, full alpha.
void CopyRecord(const SOpsObject& r, SMapObject& o, int index) {
    ResetRecord(o);
    std::memcpy(o.szName, r.szName, sizeof o.szName - 1);
    o.szName[sizeof o.szName - 1] = '\0';
    // A refused name becomes empty but the record stays, so the indices of later objects do not
    // shift. LoadMapObjectsXFile passes over empty names.
    if (o.szName[0] && !IsSafeObjectName(o.szName)) {
        DebugLogPrintf("LoadMapObjects() : object %d: model name refused\n", index);
        o.szName[0] = '\0';
    }
    std::memcpy(o.vPos, r.vPos, sizeof o.vPos);
    o.fYaw = r.fYaw;
    o.dwFlags = r.dwFlags;
    o.nElapsed = r.nElapsed;
    o.nDuration = r.nDuration;
    o.nFrameA = r.nFrameA;
    o.nFrameB = r.nFrameB;
    o.fFrame = (float)r.dwFrame;
    o.nStartFrame = r.nStartFrame;
    o.nTargetFrame = r.nTargetFrame;
    o.wSound = r.wSound;
    o.byFps = r.byFps;
}

// --- Light baking ---

struct SBurnModel {
    const std::vector<uint32_t>* saved; // the colours the vertices had when loaded
    size_t cursor;                      // vertices of the saved table used so far
};

// Blends the position over two bones, weighted w and 1 - w; a w of 0.75 leaves 0.25 for the
// second. The vertex holds palette slots, which the subset's anBone turns into bone indices of the
// mesh. An influence whose slot or bone does not resolve adds nothing, and the other weight is not
// rescaled.
D3DXVECTOR3 SkinnedPos(const CObjMesh& m, const SObjSubset& s, const BYTE* v) {
    D3DXVECTOR3 p, out(0, 0, 0);
    std::memcpy(&p, v, sizeof p);
    const float w = ReadAt<float>(v + 12);
    const BYTE* bone = v + 16;
    for (int k = 0; k < 2; ++k) {
        const float weight = k == 0 ? w : 1.f - w;
        const BYTE slot = bone[k];
        if (slot >= X3_PALETTE_SIZE) continue;
        const int b = s.anBone[slot];
        if (b < 0 || (size_t)b >= m.boneMatrix.size() || (size_t)b >= m.boneOffset.size() ||
            !m.boneMatrix[b])
            continue;
        D3DXMATRIX pal;
        D3DXMatrixMultiply(&pal, &m.boneOffset[b], m.boneMatrix[b]);
        D3DXVECTOR3 q;
        D3DXVec3TransformCoord(&q, &p, &pal);
        out += q * weight;
    }
    return out;
}

// Recomputes both colours of the mesh's vertices from the saved table, not from the buffer, so
// repeated bakes do not add up. Whatever happens to a mesh with a vertex buffer, the cursor must
// move on by the sum of its subsets' vertex counts, or later meshes would read the wrong colours.
void BurnMesh(CObjMesh& m, const D3DXMATRIX* world, SBurnModel& b) {
    if (!m.pVB) return; // the saved table has no entries for it either
    size_t count = 0;
    for (const SObjSubset& s : m.subsets)
        count += s.dwVertexCount;
    BYTE* vb = nullptr;
    const bool skinned = m.dwStride == X3_STRIDE_SKINNED;
    if (FAILED(m.pVB->Lock(0, 0, &vb, D3DLOCK_NOSYSLOCK)) || !vb ||
        (m.dwStride != X3_STRIDE_STATIC && !skinned)) {
        // A non-null vb here means the lock was obtained but the stride is neither known layout,
        // so the buffer still has to be unlocked.
        if (vb) m.pVB->Unlock();
        b.cursor += count;
        return;
    }
    // Static vertices hold position (12 bytes), normal (12) and then the colours at 24. Skinned
    // ones have 8 more bytes of weight and bone slots after the position, which moves the normal
    // to 20 and the colours to 32.
    const size_t posOff = 0, normalOff = skinned ? 20 : 12, colourOff = skinned ? 32 : 24;
    const std::vector<uint32_t>& saved = *b.saved;
    for (size_t si = 0; si < m.subsets.size(); ++si) {
        const SObjSubset& s = m.subsets[si];
        const CObjMaterial* mat = si < m.subsetMaterial.size() ? m.subsetMaterial[si] : nullptr;
        const DWORD flags = mat ? mat->layer[0].dwFlags : 0;
        // The cursor advances in the loop header so that a skipped vertex still uses up its entry.
        for (uint32_t i = 0; i < s.dwVertexCount; ++i, ++b.cursor) {
            const size_t at = (size_t)s.dwVertexStart + i;
            // The saved table holds two colours a vertex: cursor 4 reads entries 8 and 9 and needs
            // a size of at least 10.
            if (at >= m.dwVertexCount || (b.cursor + 1) * 2 > saved.size()) continue;
            BYTE* v = vb + at * m.dwStride;
            if (!(flags & LAYER_FLAG_UNLIT)) {
                D3DXVECTOR3 p;
                if (skinned) {
                    // The bone matrices already place the vertex, so the frame's world matrix is
                    // not applied to skinned meshes.
                    p = SkinnedPos(m, s, v);
                } else {
                    D3DXVECTOR3 local;
                    std::memcpy(&local, v + posOff, sizeof local);
                    D3DXVec3TransformCoord(&p, &local, world);
                }
                float n[3];
                std::memcpy(n, v + normalOff, sizeof n);
                const float pt[3] = {p.x, p.y, p.z};
                DWORD c1 = saved[b.cursor * 2], c2 = saved[b.cursor * 2 + 1];
                ComputeLightColor(pt, n, &c1, &c2);
                std::memcpy(v + colourOff, &c1, 4);
                std::memcpy(v + colourOff + 4, &c2, 4);
            }
            // Applies to unlit subsets too, and must follow the bake, which would otherwise write
            // the second colour back.
            if (flags & RENDER_MODE_ADD) std::memset(v + colourOff + 4, 0, 4);
        }
    }
    m.pVB->Unlock();
}

// Children before the frame's own meshes: the order of the saved colour table.
void BurnFrameLights(CObjFrame& f, const D3DXMATRIX* parent, SBurnModel& b) {
    D3DXMATRIX world;
    D3DXMatrixMultiply(&world, &f.mLocal, parent);
    // Changing this order, or skipping a frame, would pair vertices with the colours of others,
    // because a single cursor runs through the whole model.
    for (CObjFrame& c : f.children)
        BurnFrameLights(c, &world, b);
    for (CObjMesh& m : f.meshes)
        BurnMesh(m, &world, b);
}

void BurnModel(CObjFile* model, const D3DXMATRIX* world) {
    // Each model has its own saved table, so the cursor starts at 0 for each.
    SBurnModel b{&model->savedColors, 0};
    BurnFrameLights(model->root, world, b);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The table and the OPS file

void InitMapObjects() {
    // Unlike ResetTable this does not delete models, so any still held must have been released
    // before the call.
    for (SMapObject& o : g_MapObjects)
        ResetRecord(o);
    g_nMapObjects = 0;
    std::memset(g_abMapObjectOpening, 0, sizeof g_abMapObjectOpening);
    g_nMapObjectModels = 0;
}

// Reads an object count, that many records, a fixed tail whose last two bytes are the light count,
// then the lights. The table is cleared before any check, so a refused image leaves no objects.
bool ReadOpsImage(const uint8_t* data, size_t size) {
    ResetTable();
    InitMapLights();
    if (!data || size < 2) {
        DebugLogPrintf("LoadMapObjects() : OPS file of %u bytes refused: too short\n",
                       (unsigned)size);
        return false;
    }
    const size_t n = ReadAt<uint16_t>(data);
    // Checked with no lights first: this proves that the tail, and so the light count inside it,
    // can be read. The second check then covers the lights themselves.
    if (OpsFileSize(n, 0) > size) {
        DebugLogPrintf("LoadMapObjects() : OPS file of %u bytes refused: %u objects do not fit\n",
                       (unsigned)size, (unsigned)n);
        return false;
    }
    // Located with the file's count n, not the number kept, since surplus records still take up
    // space ahead of the tail.
    const uint8_t* tail = data + 2 + sizeof(SOpsObject) * n;
    const size_t m = ReadAt<uint16_t>(tail + OPS_TAIL_SIZE - 2);
    if (OpsFileSize(n, m) > size) {
        DebugLogPrintf("LoadMapObjects() : OPS file of %u bytes refused: %u lights do not fit\n",
                       (unsigned)size, (unsigned)m);
        return false;
    }
    const size_t keep = n > MAP_OBJECT_MAX ? MAP_OBJECT_MAX : n;
    if (keep < n)
        DebugLogPrintf("LoadMapObjects() : %u objects, the first %d kept\n", (unsigned)n,
                       MAP_OBJECT_MAX);
    for (size_t i = 0; i < keep; ++i) {
        SOpsObject r;
        std::memcpy(&r, data + 2 + sizeof r * i, sizeof r);
        CopyRecord(r, g_MapObjects[i], (int)i);
    }
    g_nMapObjects = (uint16_t)keep;

    const uint32_t scene = ReadAt<uint32_t>(tail);
    SFogParam fog;
    std::memcpy(&fog, tail + 4, sizeof fog);
    // The map's fog is stored even when the fog flag is off.
    g_Fog.m_Map = fog;
    std::memcpy(&g_SunLight, tail + 20, sizeof g_SunLight);
    // The direction from the file is shifted by a fixed amount and not normalised here: (0, -1, 0)
    // becomes (-0.2, -1, -0.4).
    g_SunLight.dir[0] -= 0.2f;
    g_SunLight.dir[2] -= 0.4f;
    const size_t lights = m > MAP_LIGHT_MAX ? MAP_LIGHT_MAX : m;
    if (lights < m)
        DebugLogPrintf("LoadMapObjects() : %u lights, the first %d kept\n", (unsigned)m,
                       MAP_LIGHT_MAX);
    std::memcpy(g_MapLights, tail + OPS_TAIL_SIZE, sizeof(SMapLight) * lights);
    g_nMapLights = (uint16_t)lights;

    // Scene bits are only added, so the fog test below also passes when the flag was already set
    // before this map.
    g_GameState.dwState |= scene;
    if (g_GameState.dwState & GS_FLAG_FOG) {
        g_Fog.SetParam(fog.dwColor, fog.fStart, fog.fEnd, 0.f);
        g_Fog.Apply();
        g_Fog.Enable();
    }
    return true;
}

void LoadMapObjects(const char* mapName) {
    DebugLogWrite("LoadOPSFile() : \n");
    // ReadOpsImage only adds state bits, so this one has to be cleared here or it would carry over
    // from the previous map.
    g_GameState.dwState &= ~GS_FLAG_NO_SUN_SHADOW;
    // Done before the early returns, so that a load that fails leaves none of the previous map's
    // objects behind.
    ResetTable();
    InitMapLights();
    if (!mapName || !IsSafeGameName(mapName, false)) {
        DebugLogPrintf("LoadMapObjects() : map name refused\n");
        return;
    }
    if (!g_pBuffWork) return;
    int size = 0;
    if (g_bUseLib) {
        char member[64];
        // A name that does not fit ends the load, since a cut one could pick a different member.
        if (std::snprintf(member, sizeof member, "%s._op", mapName) >= (int)sizeof member) return;
        size = (int)LoadDataNameBZ(g_pBuffWork, OPS_ARCHIVE, member, TEMP_BUFF_OFFSET);
        if (size <= 0) return;
    } else {
        char path[MAX_PATH];
        if (std::snprintf(path, sizeof path, "%sops1\\%s.ops", g_szDataDir, mapName) >=
            (int)sizeof path)
            return;
        size = LoadFile(g_pBuffWork, path, TEMP_BUFF_OFFSET);
        // A negative size is logged as a failure, while an empty file just leaves the map without
        // objects.
        if (size < 0) {
            DebugLogPrintf("LoadMapObjects() : LoadOPS [%s] : Failed!\n", path);
            return;
        }
        if (size == 0) return;
    }
    if (!ReadOpsImage(g_pBuffWork, (size_t)size)) return;
    DebugLogPrintf("LoadMapObjects() : LoadOPS [%s] : Success!\n", mapName);
}

// Call after the records are read. Models already held are deleted first, so a second call reloads
// them without leaking.
void LoadMapObjectsXFile() {
    g_nMapObjectModels = 0;
    for (int i = 0; i < g_nMapObjects; ++i) {
        SMapObject& o = g_MapObjects[i];
        delete o.pModel;
        o.pModel = nullptr;
        if (!IsSafeObjectName(o.szName)) continue;
        char path[MAX_PATH + MAP_OBJECT_NAME_SIZE];
        std::snprintf(path, sizeof path, "%sMap\\x-file\\Objects\\%s", g_szDataDir, o.szName);
        if (LoadXFile(path, &o.pModel, false, (o.dwFlags & MAPOBJ_COLLISION) != 0, 0,
                      g_bUseLib ? MODEL_MAP_ARCHIVE : -1)) {
            ++g_nMapObjectModels;
            DebugTrace("LoadMapObjectsXFile:[%s] OK\n", o.szName);
        } else {
            o.pModel = nullptr;
            DebugTrace("LoadMapObjectsXFile:[%s] Error\n", o.szName);
        }
    }
    // The visible-mesh list holds the map model's meshes and every object's.
    uint32_t meshes = GetMapObjectMeshCount();
    if (g_pMapModel) meshes += (uint32_t)CObjFrame::GetMeshCount(&g_pMapModel->root);
    // The list grows here but is never shrunk. The map's model must already be current, or its
    // meshes are missing from the count.
    if (GetMeshListCapacity() < meshes) AllocMeshList(meshes);
}

void ReleaseMapObjects(uint8_t keepIndexTables) {
    // Covers the whole table, not just g_nMapObjects. The records keep their names, so
    // LoadMapObjectsXFile can load the models again.
    for (SMapObject& o : g_MapObjects) {
        delete o.pModel;
        o.pModel = nullptr;
    }
    ResetChrAttachments(keepIndexTables);
    g_nMapObjectModels = 0;
}

// The result points into the table, or is null, with a log line, for an index outside it; callers
// must test it.
SMapObject* GetMapObject(int index) {
    if (index >= 0 && index < g_nMapObjects) return &g_MapObjects[index];
    DebugLogPrintf("MapObject: index %d is not in the table of %u\n", index,
                   (unsigned)g_nMapObjects);
    return nullptr;
}

bool IsMapObjectLoaded(int index) {
    return index >= 0 && index < g_nMapObjects && g_MapObjects[index].pModel;
}

// Hidden and sky objects count as well, so the total is an upper bound for the mesh list.
uint32_t GetMapObjectMeshCount() {
    uint32_t n = 0;
    for (int i = 0; i < g_nMapObjects; ++i)
        if (g_MapObjects[i].pModel)
            n += (uint32_t)CObjFrame::GetMeshCount(&g_MapObjects[i].pModel->root);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Animation and fades

void UpdateMapObjects(float ms) {
    // The animation is stepped first so that the matrices and frames below use the new frame.
    // Hidden objects still animate and close, but their matrix and fade stand still.
    for (uint16_t i = 0; i < g_nMapObjects; ++i) {
        SMapObject& o = g_MapObjects[i];
        if (o.dwFlags & MAPOBJ_ANIMATING) StepAnim(i, ms);
        // Measured from actor 0. Calling this on each update does no harm, because CloseMapObject
        // returns while the object is animating or already at frame A; an object still opening
        // therefore closes after it has finished.
        if ((o.dwFlags & MAPOBJ_TOUCH) &&
            DistanceSq(g_GameState.actor[0].vPos, o.vPos) > MAP_OBJECT_TOUCH_CLOSE_SQ)
            CloseMapObject(i);
        if (o.dwFlags & MAPOBJ_HIDDEN) continue;
        ObjectMatrix(o, &o.mWorld);
        if (!o.pModel) continue;
        o.pModel->UpdateFrames(&o.mWorld, o.fFrame);
        o.pModel->root.UpdateUVAnim(ms);
        UpdateMapObjectFade(&o, ms);
    }
}

void GetMapObjectMatrix(uint16_t index, D3DXMATRIX* out) {
    if (!out) return;
    if (const SMapObject* o = GetMapObject(index))
        ObjectMatrix(*o, out);
    else
        D3DXMatrixIdentity(out);
}

void OpenMapObject(uint16_t index) {
    SMapObject* o = GetMapObject(index);
    // Exact comparison works because finished animations store the target frame itself, converted
    // to float.
    if (!o || (o->dwFlags & MAPOBJ_ANIMATING) || o->fFrame == (float)o->nFrameB) return;
    // The sound flag must be set before StartMapObjectAnim, which plays the sound.
    // SetMapObjectFrame also has to come first, as the duration is measured from nStartFrame.
    o->dwFlags |= MAPOBJ_SOUND | MAPOBJ_OPEN;
    SetMapObjectFrame(index, o->nFrameA);
    StartMapObjectAnim(index, o->nFrameB);
    g_abMapObjectOpening[index] = 1;
}

void CloseMapObject(uint16_t index) {
    SMapObject* o = GetMapObject(index);
    if (!o || (o->dwFlags & MAPOBJ_ANIMATING) || o->fFrame == (float)o->nFrameA) return;
    // With the sound flag cleared, closing is silent. The open flag drops at the start of the
    // movement, not at its end.
    o->dwFlags &= ~(MAPOBJ_SOUND | MAPOBJ_OPEN);
    SetMapObjectFrame(index, o->nFrameB);
    StartMapObjectAnim(index, o->nFrameA);
}

// Jumps to the open pose without animation or sound; a later CloseMapObject then runs from there.
void SetMapObjectOpen(uint16_t index) {
    if (SMapObject* o = GetMapObject(index)) {
        o->fFrame = (float)o->nFrameB;
        o->dwFlags |= MAPOBJ_OPEN;
    }
}

// Measures the run from nStartFrame, not from the current fFrame, so callers set the start with
// SetMapObjectFrame beforehand.
void StartMapObjectAnim(uint16_t index, int32_t target) {
    SMapObject* o = GetMapObject(index);
    if (!o) return;
    o->nTargetFrame = target;
    o->nElapsed = 0;
    o->dwFlags |= MAPOBJ_ANIMATING;
    if (o->byFps == 0) {
        // No speed: the pose jumps to the target; the next update ends the animation.
        o->nDuration = 0;
        o->fFrame = (float)target;
    } else {
        const int64_t frames = std::llabs((int64_t)o->nStartFrame - (int64_t)target);
        // The milliseconds per frame are a whole number: at 30 fps 1000 / 30 is 33, so 60 frames
        // take 1980 ms. At 255 fps it is still 3.
        const int64_t d = frames * (1000 / o->byFps);
        o->nDuration = d > INT32_MAX ? INT32_MAX : (int32_t)d;
    }
    // Loops come through here on each round, so a looping object with the sound flag plays its
    // sound again every time.
    if (o->dwFlags & MAPOBJ_SOUND) SoundEffectPlay(o->wSound, 1, 0, 0, 0);
}

void SetMapObjectFrame(uint16_t index, int32_t frame) {
    if (SMapObject* o = GetMapObject(index)) {
        o->fFrame = (float)frame;
        o->nStartFrame = frame;
    }
}

// Takes effect at the next start; a running animation keeps the duration it was given.
void SetMapObjectAnimSpeed(uint16_t index, uint8_t fps) {
    if (SMapObject* o = GetMapObject(index)) o->byFps = fps;
}

void RestartLoopingMapObjects() {
    // Sets the frame directly instead of using OpenMapObject, so loops already running are put
    // back to frame A too.
    for (int i = g_nMapObjects - 1; i >= 0; --i) {
        SMapObject& o = g_MapObjects[i];
        if (!(o.dwFlags & MAPOBJ_LOOP) || !o.pModel) continue;
        SetMapObjectFrame((uint16_t)i, o.nFrameA);
        StartMapObjectAnim((uint16_t)i, o.nFrameB);
    }
}

// The sign of fFadeDuration gives the direction: negative fades in with the timer counting up,
// positive fades out with it counting down, and 0 means no fade. After FadeInMapObject with 500
// ms, 125 ms of updates give an alpha of 0.25.
void FadeInMapObject(SMapObject* obj, float ms) {
    if (!obj) return;
    if (!(ms > 0.f)) { // no time: shown at once
        obj->fAlpha = 1.f;
        obj->fFadeDuration = obj->fFadeTimer = 0.f;
        return;
    }
    obj->fFadeDuration = -ms;
    obj->fFadeTimer = 0.f;
}

void FadeOutMapObject(SMapObject* obj, float ms) {
    if (!obj) return;
    if (!(ms > 0.f)) {
        obj->fAlpha = 0.f;
        obj->fFadeDuration = obj->fFadeTimer = 0.f;
        return;
    }
    // The timer starts full and runs down: with 400 ms, an update of 100 leaves 300 and an alpha
    // of 0.75.
    obj->fFadeDuration = ms;
    obj->fFadeTimer = ms;
}

// Turns the timer into alpha and sets the duration to 0 at the end, after which further calls
// change nothing.
void UpdateMapObjectFade(SMapObject* obj, float ms) {
    if (!obj) return;
    if (obj->fFadeDuration < 0.f) {
        obj->fFadeTimer += ms;
        if (obj->fFadeTimer >= -obj->fFadeDuration) {
            obj->fAlpha = 1.f;
            obj->fFadeDuration = 0.f;
        } else {
            obj->fAlpha = obj->fFadeTimer / -obj->fFadeDuration;
        }
    } else if (obj->fFadeDuration > 0.f) {
        if (obj->fFadeTimer > ms) {
            obj->fFadeTimer -= ms;
            obj->fAlpha = obj->fFadeTimer / obj->fFadeDuration;
        } else {
            obj->fAlpha = 0.f;
            obj->fFadeDuration = 0.f;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

void DrawSkyObjects() {
    // Fog is taken out of the state while the sky is drawn; the saved bit is put back at the end,
    // so a state without fog stays without it.
    const DWORD fog = g_GameState.dwState & GS_FLAG_FOG;
    g_GameState.dwState &= ~GS_FLAG_FOG;
    for (int i = g_nMapObjects - 1; i >= 0; --i) {
        SMapObject& o = g_MapObjects[i];
        if (!(o.dwFlags & MAPOBJ_SKY) || (o.dwFlags & MAPOBJ_HIDDEN) || !o.pModel) continue;
        std::memcpy(o.pModel->afColor, g_SceneColor, sizeof g_SceneColor);
        ObjectMatrix(o, &o.mWorld); // the camera may have moved since the update
        o.pModel->root.UpdateMatrix(&o.mWorld, o.fFrame);
        o.pModel->Draw(g_pD3DDevice, 1);
    }
    g_GameState.dwState |= fog;
}

void DrawMapObjects() {
    g_bMapObjectMeshes = 1;
    D3DXVECTOR3 eye, dir;
    float half = 0.f;
    ViewCone(&eye, &dir, &half);
    for (int i = 0; i < g_nMapObjects; ++i) {
        SMapObject& o = g_MapObjects[i];
        if ((o.dwFlags & (MAPOBJ_SKY | MAPOBJ_HIDDEN)) || !o.pModel) continue;
        if (o.dwFlags & MAPOBJ_BILLBOARD) ObjectMatrix(o, &o.mWorld); // faces this frame's view
        const uint32_t whole = MAPOBJ_CULL_WHOLE | MAPOBJ_NO_MESH_CULL;
        // The whole-object test needs both bits; an object with just one goes straight on to mesh
        // collection. The radius can be used unscaled because ObjectMatrix builds only rotations
        // and translations.
        if ((o.dwFlags & whole) == whole) {
            D3DXVECTOR3 c;
            D3DXVec3TransformCoord(&c, &o.pModel->bounds.vCentre, &o.mWorld);
            if (IsOutOfViewCone(&c, o.pModel->bounds.fRadius, &eye, half, &dir,
                                D3DXVec3Length(&dir)))
                continue;
        }
        // A global rather than an argument, so it is set anew for each object before its meshes
        // are collected and cleared after the loop.
        g_bDrawAllMeshes = (o.dwFlags & MAPOBJ_NO_MESH_CULL) ? 1 : 0;
        if (o.fAlpha != 0.f) {
            SetRenderStateCached(D3DRS_ALPHAREF, 8);
            std::memcpy(o.pModel->afColor, g_SceneColor, sizeof g_SceneColor);
            // The fade scales the scene's alpha: 0.8 with a half-faded object gives 0.4.
            o.pModel->afColor[3] = g_SceneColor[3] * o.fAlpha;
            o.pModel->root.UpdateMatrix(&o.mWorld, o.fFrame);
            CollectVisibleMeshes(&o.pModel->root);
        }
    }
    g_bDrawAllMeshes = 0;
}

// ---------------------------------------------------------------------------------------------
// Lights and riders

void BurnMapLight() {
    DebugTrace("BurnmapLignt\n");
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    // The map model's frames are already in map space, so it is baked with an identity parent.
    if (g_pMapModel) BurnModel(g_pMapModel, &id);
    for (int i = 0; i < g_nMapObjects; ++i) {
        SMapObject& o = g_MapObjects[i];
        if (!o.pModel || (o.dwFlags & MAPOBJ_UNLIT)) continue;
        D3DXMATRIX w;
        // Uses the object's own angles even for billboards and sky objects, so the baked light
        // does not depend on the camera. An object that moves later keeps these colours until the
        // next bake.
        RotationMatrix(o, &w);
        BurnModel(o.pModel, &w);
    }
    DebugLogWrite("BurnMapLight() Success!\n");
}

void SyncActorMapObjects() {
    // Makes each ridden object follow its actor's position and angles. mWorld is not touched, so
    // the move shows after the next UpdateMapObjects.
    const int n = g_nActors < 0 ? 0 : (g_nActors > MAX_ACTOR ? MAX_ACTOR : g_nActors);
    for (int i = 0; i < n; ++i) {
        const SActorRecord& a = g_GameState.actor[i];
        if (a.dwChrIndex >= (DWORD)MAX_CHR) continue;
        const WORD ride = g_GameState.chr[a.dwChrIndex].wRideObject;
        // Any value at or past the object count means no object, which includes 0xFFFF.
        if (ride >= g_nMapObjects) continue;
        SMapObject& o = g_MapObjects[ride];
        std::memcpy(o.vPos, a.vPos, sizeof o.vPos);
        // With this flag the object takes just the actor's yaw and stays upright.
        if (a.wFlags & 0x0100) {
            o.fYaw = a.vAngle[0], o.fPitch = o.fRoll = 0.f;
        } else {
            o.fYaw = a.vAngle[0], o.fPitch = a.vAngle[1], o.fRoll = a.vAngle[2];
        }
    }
}

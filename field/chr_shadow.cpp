/*
 * Draws the shadows of field characters and fills the texture used for a model's shadow.
 * DrawShadowPass picks one model and renders it from the sun through BuildChrShadow; this has to
 * happen before DrawFieldChrShadows samples the texture. The field pass walks the actor table
 * twice, first for blobs and then for sprite shadows, and carries its view test from one loop to
 * the other in s_abCulled. Sprite shadows become either a flat quad or ground triangles gathered
 * in g_ShadowMesh. The blob and sprite functions move the actor's position while they work and put
 * it back before they return.
 */
#include "field/chr_shadow.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/settings.h"
#include "field/camera.h"
#include "field/chr_sprite.h"
#include "field/frame_draw.h"
#include "field/ground_contact.h"
#include "field/lights.h"
#include "field/map_cache.h"
#include "field/map_object.h"
#include "field/octree.h"
#include "field/pending.h"
#include "field/scene_color.h"
#include "render/device_objects.h"
#include "render/fog.h"
#include "render/obj_file.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include "script/scenario.h"

#include <cmath>
#include <cstring>
#include <new>

// Holds one shadow at a time: DrawChrShadowOnGround sets count to 0, has the octree fill it and
// draws it before the next shadow reuses the space.
SShadowMesh g_ShadowMesh;
BYTE g_bWhiteShadow;
DWORD g_dwShadowTriangles;
SShadowStats g_ShadowStats;

namespace {
constexpr float RAD = 0.017453292f;
constexpr size_t OFS_MODEL_SHADOW_SIZE = 0; // float at 0xA8
// Written by the first loop of DrawFieldChrShadows and read by the second, so the view cone is
// tested once per actor in a pass.
BYTE s_abCulled[MAX_ACTOR];

uint8_t Kind(const SActorRecord* a) {
    return a->by98;
}
// The float sits in a raw byte array, so it is copied out; reading it through a cast pointer would
// break the aliasing rules. It serves twice: as the sun camera's distance in DrawShadowPass and,
// times 0.01, as the size factor of the model quad.
float ModelShadowSize(const SActorRecord* a) {
    float f;
    std::memcpy(&f, a->abyA8 + OFS_MODEL_SHADOW_SIZE, sizeof f);
    return f;
}
// The low byte gives the foot row of the chip sheet on a scale of 0 to 255: 204 means 204 / 255 =
// 0.8 of the way down.
uint8_t FootLine(const SActorRecord* a) {
    return (uint8_t)(a->wSize9C & 0xFF);
}
// The bit marks a free record, hence the inverted test.
bool InUse(const SActorRecord* a) {
    return !(a->wFlags & 0x0080);
}
bool Hidden(const SActorRecord* a) {
    return (a->wFlags & 0x0008) != 0;
}
bool CastsShadows(const SActorRecord* a) {
    return (a->wFlags & 0x0001) != 0;
}
// The map object that stands for the character, 0xFFFF for none.
uint16_t RepresentingObject(const SActorRecord* a) {
    const DWORD chr = a->dwChrIndex;
    if (chr >= (DWORD)MAX_CHR) return 0xFFFF;
    const uint16_t obj = g_GameState.chr[chr].wRideObject;
    // An object that is set but not loaded counts as none, so the character keeps its ordinary
    // shadow until the object is there.
    return obj != 0xFFFF && IsMapObjectLoaded(obj) ? obj : 0xFFFF;
}
bool Represented(const SActorRecord* a) {
    return RepresentingObject(a) != 0xFFFF;
}

// Heading in the ground plane, degrees: 0 along +z, 90 along +x (the rotation about y that
// turns +z onto the direction).
float Heading(const D3DXVECTOR3& d) {
    // A vertical direction has no heading, so 0 stands in. Otherwise x is the first argument
    // because the angle is counted from +z: x = 1, z = 0 gives 90.
    if (d.x == 0.f && d.z == 0.f) return 0.f;
    return std::atan2(d.x, d.z) / RAD;
}

void FogTableLinear(bool on) {
    SetRenderStateCached(D3DRS_FOGTABLEMODE, on ? D3DFOG_LINEAR : D3DFOG_NONE);
}

// The chip sheet of the pattern the character shows to a viewer looking along the heading.
IDirect3DTexture8* LightPatternTexture(const SActorRecord* a, float heading) {
    // The light's heading takes the place of the camera yaw, so the facing chosen is the side
    // turned to the light, not the one the player sees.
    const uint16_t pattern = GetChrPattern(a, a->fDirection, heading);
    return GetChrChipTexture(a, (uint16_t)(a->wChipBase + a->wChip), pattern);
}

// The camera's eye and unit view direction, from the view matrix the camera wrote.
void CameraView(D3DXVECTOR3* eye, D3DXVECTOR3* dir) {
    D3DXMATRIX inv;
    // The view matrix takes world space to camera space, so its inverse holds the eye in row 4 and
    // the view axis in row 3. A singular matrix is replaced by the identity, which puts the eye at
    // the origin looking along +z.
    if (!D3DXMatrixInverse(&inv, nullptr, &g_mView)) D3DXMatrixIdentity(&inv);
    *eye = D3DXVECTOR3(inv._41, inv._42, inv._43);
    *dir = D3DXVECTOR3(inv._31, inv._32, inv._33);
    if (D3DXVec3LengthSq(dir) > 0.f) D3DXVec3Normalize(dir, dir);
}
D3DXVECTOR3 CameraViewUnit() {
    D3DXVECTOR3 eye, dir;
    CameraView(&eye, &dir);
    return dir;
}

bool OutOfView(const SActorRecord* a) {
    D3DXVECTOR3 eye, dir;
    CameraView(&eye, &dir);
    const D3DXVECTOR3 c(a->vPos[0], a->vPos[1], a->vPos[2]);
    // The sphere tested is the actor's own, not the shadow's, so an actor judged out of view loses
    // its shadow even where the shadow would reach into the picture.
    return IsOutOfViewCone(&c, a->fRadius, &eye, D3DX_PI / 4, &dir, 1.f);
}
} // namespace

// --- The triangle buffer ---

bool CreateShadowMeshBuffer() {
    // Freeing first allows repeated calls, as delete[] accepts null.
    delete[] g_ShadowMesh.tris;
    g_ShadowMesh.tris = new (std::nothrow) SShadowTri[SHADOW_MESH_TRIS];
    g_ShadowMesh.count = 0;
    if (!g_ShadowMesh.tris) {
        DebugLogWrite("CreateShadowMeshBuffer() : Not Enough Memory\n");
        return false;
    }
    return true;
}

void ReleaseShadowMeshBuffer() {
    delete[] g_ShadowMesh.tris;
    g_ShadowMesh.tris = nullptr;
    g_ShadowMesh.count = 0;
}

SShadowTri* GetShadowMeshWriteCursor() {
    return g_ShadowMesh.tris ? g_ShadowMesh.tris + g_ShadowMesh.count : nullptr;
}

// Count and room add up to SHADOW_MESH_TRIS while the buffer exists: with 480 triangles in use, 20
// are left. A writer that stays within this number keeps the cursor inside the block.
int GetShadowMeshRoom() {
    return g_ShadowMesh.tris ? SHADOW_MESH_TRIS - g_ShadowMesh.count : 0;
}

// --- Arithmetic ---

int GetFieldShadowQuality() {
    // The flag wins over the setting in both directions: it lowers 2 to 1 and also raises 0 to 1.
    if (g_GameState.dwFlags2 & GS_FLAG2_SHADOW_LOW) return 1;
    return g_Config.ShadowQuality > 2 ? 2 : g_Config.ShadowQuality;
}

// While low shadows are asked for, every actor gets the sprite bit, whatever its index. Otherwise,
// at quality 0 or 1, actors from index 8 on swap the sprite bit for the blob bit: kind 0x05
// becomes 0x0C, so the second loop of the field pass skips them.
uint8_t GetEffectiveShadowKind(const SActorRecord* a, int index, int q) {
    uint8_t k = Kind(a);
    if (g_GameState.dwFlags2 & GS_FLAG2_SHADOW_LOW)
        k |= SHADOW_KIND_SPRITE;
    else if (q <= 1 && index >= 8)
        k = (uint8_t)((k & ~SHADOW_KIND_SPRITE) | SHADOW_KIND_BLOB);
    return k;
}

// Starts from the actor's own alpha, so a fading character takes its blob along.
int GetBlobShadowAlpha(const SActorRecord* a, uint8_t half, float floorY, float fromY) {
    int alpha = (int)(a->dwColor0 >> 24);
    if (half) alpha /= 2;
    const float h = fromY - floorY;
    if ((Kind(a) & SHADOW_KIND_FLOATING) && h > 0.f) {
        // A floating actor loses 52 steps per unit of height. At alpha 255 and 2 units up, 255 -
        // 104 leaves 151; at 5 units 260 would be taken off, so -1 tells the caller to draw
        // nothing.
        if ((float)alpha <= 52.f * h) return -1;
        alpha = (int)((float)alpha - 52.f * h);
    }
    return alpha;
}

// Strength comes first, capped at 220, then the distance takes its share. With intensity and
// radius both 1 the start is 220; at a squared distance of 9, a quarter of it (55) goes and 165
// remains. At 36, six units away, nothing is left.
int GetLightShadowAlpha(float intensity, float radius, float distanceSq) {
    const float full = intensity * radius * 220.f;
    int alpha = full >= 220.f ? 220 : (full > 0.f ? (int)full : 0);
    alpha -= (int)(distanceSq / 36.f * (float)alpha);
    return alpha < 0 ? 0 : alpha;
}

// Only the slope of the direction matters, not its length. Straight down gives 0, level gives 5,
// and 45 degrees gives 5 * (1 - 0.707), about 1.46. A zero vector returns 0, which callers take as
// no shadow; the negated test sends NaN the same way.
float GetShadowLength(const D3DXVECTOR3& d) {
    const float len = D3DXVec3Length(&d);
    if (!(len > 0.f)) return 0.f;
    return 5.f * (1.f - std::fabs(d.y / len));
}

// --- Blob ---

void DrawChrBlobShadow(SActorRecord* a, uint8_t half) {
    if (!a || !g_pD3DDevice) return;
    float saved[3];
    // DropChrToFloor works on the actor itself, so the position is kept here and written back on
    // both ways out below.
    std::memcpy(saved, a->vPos, sizeof saved);
    if (!(Kind(a) & SHADOW_KIND_KEEP_HEIGHT)) DropChrToFloor(a);
    g_Camera.SetBillboardPos(a->vPos[0] + a->vOffset[0], a->vPos[1] + a->vOffset[1],
                             a->vPos[2] + a->vOffset[2]);
    // vPos[1] is the floor by now and saved[1] the height the actor really has; their difference
    // drives the fade of floating actors. With KEEP_HEIGHT the two are equal and nothing fades.
    const int alpha = GetBlobShadowAlpha(a, half, a->vPos[1], saved[1]);
    if (alpha < 0) {
        std::memcpy(a->vPos, saved, sizeof saved);
        return;
    }
    // White suits actors with flag 0x2000, which ignore scene light; for the others the scene
    // colour replaces it below.
    DWORD colour = (DWORD)alpha << 24 | 0xFFFFFF;
    if (!(a->wFlags & 0x2000)) {
        // The mask keeps each channel within its byte, so a value above 1 cannot spill into the
        // neighbouring channel.
        const DWORD r = (DWORD)(255.f * g_SceneColor[0]) & 0xFF;
        const DWORD g = (DWORD)(255.f * g_SceneColor[1]) & 0xFF;
        const DWORD b = (DWORD)(255.f * g_SceneColor[2]) & 0xFF;
        colour = (DWORD)alpha << 24 | r << 16 | g << 8 | b;
    }
    SetViewTransform();
    SetVertexShaderCached(FVF_SHADOW_VERTEX);
    g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_SYSTEM]);
    FogTableLinear(true);
    // Half the height to each side makes the blob as wide as the actor is tall. The small lift
    // keeps it from fighting with the floor for the same depth.
    const float s = a->fHeight * 0.5f, y = 0.051f;
    const SShadowVertex v[4] = {{-s, y, s, colour, 0.f, 0.5f},
                                {s, y, s, colour, 0.25f, 0.5f},
                                {-s, y, -s, colour, 0.f, 0.75f},
                                {s, y, -s, colour, 0.25f, 0.75f}};
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
    FogTableLinear(false);
    std::memcpy(a->vPos, saved, sizeof saved);
    ++(half ? g_ShadowStats.halfBlobs : g_ShadowStats.blobs);
}

// --- Sprite shadows ---

void DrawChrShadowQuad(SActorRecord* a, uint8_t alpha, float angle, int, float length,
                       uint8_t mirror) {
    if (!a || !g_pD3DDevice) return;
    // The actor's own alpha scales the shadow, then a fifth is taken off: 255 with an opaque actor
    // gives 255 - 51 = 204.
    int ia = (int)((float)alpha / 255.f * (float)(a->dwColor0 >> 24));
    ia -= (int)((float)ia * 0.2f);
    FogTableLinear(true);
    const bool model = (Kind(a) & SHADOW_KIND_MODEL) != 0;
    float foot, width;
    DWORD diffuse, specular;
    // Taken from the cache so the model branch can put the fog colour back after the draw.
    DWORD savedFogColour = g_RenderStateCache[D3DRS_FOGCOLOR];
    if (model) {
        g_TextureMngr.SetTexture(0, GetModelShadowTexture(a, angle));
        SetRenderMode(
            ((Kind(a) & SHADOW_KIND_MODEL_NOZTEST) ? RENDER_MODE_NOZTEST : RENDER_MODE_NOZWRITE) |
                RENDER_MODE_MULTIPLY,
            true);
        foot = 128.f;
        const float s = ModelShadowSize(a) * 0.01f;
        // A short shadow is never squeezed below the model's width: the result is s times the
        // larger of length and 1.
        length = s * length > s ? s * length : s;
        width = s;
        diffuse = 0xFFFFFFFF;
        // Multiplying darkens with dark values, so the strength is inverted: 204 becomes grey 51,
        // and 0 becomes white, which leaves the ground as it is.
        const DWORD grey = (DWORD)(255 - ia) & 0xFF;
        specular = 0xFF000000 | grey << 16 | grey << 8 | grey;
        // White is neutral under multiplication, so distant fog fades the shadow out instead of
        // tinting the ground.
        SetRenderStateCached(D3DRS_FOGCOLOR, 0xFFFFFFFF);
    } else {
        g_TextureMngr.SetTexture(0, LightPatternTexture(a, angle));
        SetRenderMode(RENDER_MODE_NOZWRITE | RENDER_MODE_ALPHATEST, true);
        foot = (float)FootLine(a);
        width = 1.f;
        diffuse = (DWORD)ia << 24;
        specular = 0;
    }
    // The middle row of vertices takes its texture coordinate from the foot line, so the sheet is
    // split at the feet, however high or low they sit in it.
    const float F = foot / 255.f;
    // Mirroring swaps only the left and right texture edges; the geometry stays the same.
    const float u0 = mirror ? 1.f : 0.f, u1 = mirror ? 0.f : 1.f;
    const SChrSpriteVertex v[6] = {
        {-1, 0, 1, diffuse, specular, u0, 0},  {1, 0, 1, diffuse, specular, u1, 0},
        {-1, 0, 0, diffuse, specular, u0, F},  {1, 0, 0, diffuse, specular, u1, F},
        {-1, 0, -1, diffuse, specular, u0, 1}, {1, 0, -1, diffuse, specular, u1, 1}};
    D3DXMATRIX t0, s, r, t1, world;
    D3DXMatrixTranslation(&t0, 0.f, 0.f, F - 0.5f);
    D3DXMatrixScaling(&s, a->fHeight * width * 2.35f, 1.f, a->fHeight * length * 2.35f);
    D3DXMatrixRotationY(&r, angle * RAD);
    D3DXMatrixTranslation(&t1, a->vPos[0], a->vPos[1] + 0.1f, a->vPos[2]);
    // Row vectors apply the matrices from left to right. The foot shift comes before the scaling
    // and so stretches with the shadow; the turn comes before the move, so the quad turns about
    // the actor.
    world = t0 * s * r * t1;
    SetTransformCached(D3DTS_WORLD, &world);
    SetVertexShaderCached(FVF_CHR_SPRITE);
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 4, v, sizeof v[0]);
    if (model) SetRenderStateCached(D3DRS_FOGCOLOR, savedFogColour);
    FogTableLinear(false);
}

void DrawChrShadowOnGround(SActorRecord* a, const float (*)[3], uint8_t alpha, float angle, int,
                           float length, uint8_t mirror) {
    if (!a || !g_pD3DDevice || !g_pShadowOct) return;
    const uint8_t ia = (uint8_t)((float)alpha / 255.f * (float)(a->dwColor0 >> 24));
    const bool model = (Kind(a) & SHADOW_KIND_MODEL) != 0;
    const float F = (float)FootLine(a) / 255.f;
    D3DXMATRIX flip, roll, foot, scale, yaw, move;
    // Half a turn about x points local -z along the heading. The steps below use negative z for
    // that reason: -2 lands two units away from the light.
    D3DXMatrixRotationX(&flip, D3DX_PI);
    if (mirror)
        D3DXMatrixRotationZ(&roll, D3DX_PI);
    else
        D3DXMatrixIdentity(&roll);
    if (model)
        D3DXMatrixIdentity(&foot);
    else
        D3DXMatrixTranslation(&foot, 0.f, 0.f, (F - 0.5f) * 2.8f);
    D3DXMatrixScaling(&scale, a->fHeight * 2.35f, 1.f, a->fHeight * length * 2.35f);
    D3DXMatrixRotationY(&yaw, angle * RAD);
    D3DXMatrixTranslation(&move, a->vPos[0], a->vPos[1], a->vPos[2]);
    // A carries the stretch and is inverted to take ground points back into the shadow's own
    // space. B leaves out the scaling and the foot shift, so the sample steps keep their length in
    // world units.
    const D3DXMATRIX A = flip * roll * foot * scale * yaw * move;
    const D3DXMATRIX B = flip * roll * yaw * move;
    D3DXMATRIX inv;
    if (!D3DXMatrixInverse(&inv, nullptr, &A)) return; // a shadow of no length or width

    const D3DXVECTOR3 pos(a->vPos[0], a->vPos[1], a->vPos[2]);
    // Ten points, counting the actor's own, feel along the ground for four units, swaying 0.2 to
    // either side at first.
    static const D3DXVECTOR3 kSteps[9] = {{-0.2f, 0, -0.2f}, {0.2f, 0, -0.5f},  {-0.2f, 0, -1.0f},
                                          {0.2f, 0, -1.5f},  {-0.2f, 0, -2.0f}, {0.2f, 0, -2.5f},
                                          {-0.2f, 0, -3.0f}, {0, 0, -3.5f},     {0, 0, -4.0f}};
    D3DXVECTOR3 samples[10];
    samples[0] = pos;
    for (int i = 0; i < 9; ++i)
        D3DXVec3TransformCoord(&samples[i + 1], &kSteps[i], &B);
    for (D3DXVECTOR3& s : samples)
        s.y = pos.y + 0.1f;

    // Both resets belong before the whole group of samples, not inside the loop, since the ten
    // queries build one mesh between them.
    g_ShadowMesh.count = 0;
    g_pShadowOct->ResetShadowLeaves();
    // A global that the projection reads, so it is raised only for these queries and lowered
    // before any return.
    g_bWhiteShadow = Represented(a) ? 1 : 0;
    for (const D3DXVECTOR3& s : samples)
        g_pShadowOct->CollectShadowLeaves(ia, &pos, &s, &inv);
    g_bWhiteShadow = 0;
    if (g_ShadowMesh.count <= 0) return;

    const DWORD au = g_TextureStageStateCache[0][D3DTSS_ADDRESSU];
    const DWORD av = g_TextureStageStateCache[0][D3DTSS_ADDRESSV];
    // The projected ground triangles can reach past the edge of the sheet; with wrapping, the
    // pattern would repeat there.
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    if (model) {
        g_TextureMngr.SetTexture(0, GetModelShadowTexture(a, angle));
        SetRenderMode(RENDER_MODE_NOZWRITE | RENDER_MODE_MULTIPLY, true);
    } else {
        g_TextureMngr.SetTexture(0, LightPatternTexture(a, angle));
        SetRenderMode(RENDER_MODE_NOZWRITE | RENDER_MODE_ALPHATEST, true);
    }
    // The mesh lies exactly on the ground, so it is pulled 0.01 units towards the viewer to win
    // the depth test. The vertices need no other world transform.
    const D3DXVECTOR3 pull = CameraViewUnit() * -0.01f;
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, pull.x, pull.y, pull.z);
    SetTransformCached(D3DTS_WORLD, &world);
    SetVertexShaderCached(FVF_SHADOW_VERTEX);
    g_pD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)g_ShadowMesh.count, g_ShadowMesh.tris,
                                  sizeof(SShadowVertex));
    // A state the cache never learned cannot be put back, so it is left at clamp.
    if (au != STATE_UNKNOWN) SetTextureStageStateCached(0, D3DTSS_ADDRESSU, au);
    if (av != STATE_UNKNOWN) SetTextureStageStateCached(0, D3DTSS_ADDRESSV, av);
    ++g_ShadowStats.draped;
}

namespace {
void DrawSpriteShadow(SActorRecord* a, const float (*light)[3], uint8_t alpha, float angle,
                      float length, uint8_t mirror) {
    if (Kind(a) & SHADOW_KIND_DRAPE)
        DrawChrShadowOnGround(a, light, alpha, angle, 0, length, mirror);
    else
        DrawChrShadowQuad(a, alpha, angle, 0, length, mirror);
}
} // namespace

void DrawChrSpriteShadows(SActorRecord* a) {
    if (!a) return;
    float o[3];
    std::memcpy(o, a->vPos, sizeof o);
    if (!(Kind(a) & SHADOW_KIND_KEEP_HEIGHT)) DropChrToFloor(a);
    // From here on o is the real position and f the point on the floor; both sections below start
    // from these copies, because vPos is overwritten for each shadow.
    float f[3];
    std::memcpy(f, a->vPos, sizeof f);
    g_Camera.SetBillboardPos(a->vPos[0] + a->vOffset[0], a->vPos[1] + a->vOffset[1],
                             a->vPos[2] + a->vOffset[2]);
    // Settled in the sun section and reused for the point lights; it stays 0 when that section is
    // skipped.
    uint8_t mirror = 0;
    const float h = std::fabs(o[1] - f[1]);

    if (!(g_GameState.dwState & GS_FLAG_NO_SUN_SHADOW)) {
        const D3DXVECTOR3 sun(g_SunLight.dir[0], g_SunLight.dir[1], g_SunLight.dir[2]);
        const float L = GetShadowLength(sun);
        if (L > 0.f) {
            D3DXVECTOR3 d;
            D3DXVec3Normalize(&d, &sun);
            const float angle = Heading(d);
            // A raised actor throws its shadow further off. With d = (0.6, -0.8, 0) the length is
            // 5 * 0.2 = 1, so at 2 units of height it moves 0.6 * 2 * 1 = 1.2 units along x.
            a->vPos[0] = f[0] + d.x * h * L;
            a->vPos[1] = f[1];
            a->vPos[2] = f[2] + d.z * h * L;
            if ((a->wFlags & 0x0002) || (Kind(a) & SHADOW_KIND_MIRROR_TEST)) {
                const D3DXVECTOR3 v = CameraViewUnit();
                if (std::fabs(d.x * -v.x + d.z * -v.z) > 0.f) mirror = 1;
            }
            int alpha = g_SunLight.byShadow;
            const float up = o[1] - f[1];
            if ((Kind(a) & SHADOW_KIND_FLOATING) && up > 0.f) {
                // The same fade of 52 steps per unit as for blobs, but stopped at 0, since a
                // negative value would wrap in the cast to a byte.
                const float left = (float)alpha - 52.f * up;
                alpha = left > 0.f ? (int)left : 0;
            }
            const float light[3] = {-1000.f * d.x, 0.f, -1000.f * d.z};
            DrawSpriteShadow(a, &light, (uint8_t)alpha, angle, L, mirror);
            ++g_ShadowStats.sunShadows;
            std::memcpy(a->vPos, o, sizeof o);
        }
    }

    // Model shadows have a single texture, rendered from the sun, and so cannot show the view from
    // a lamp.
    if (!(Kind(a) & SHADOW_KIND_MODEL) && g_nMapLights > 0) {
        const int n = g_nMapLights > MAP_LIGHT_MAX ? MAP_LIGHT_MAX : g_nMapLights;
        for (int i = n - 1; i >= 0; --i) {
            const SMapLight& l = g_MapLights[i];
            if (!(l.wFlags & MAP_LIGHT_SHADOW) || (l.wFlags & MAP_LIGHT_OFF)) continue;
            // Points from the light to the actor, so its heading leads away from the lamp.
            D3DXVECTOR3 v(o[0] - l.pos[0], o[1] - l.pos[1], o[2] - l.pos[2]);
            const float d2 = D3DXVec3LengthSq(&v);
            // Six units is where GetLightShadowAlpha reaches 0. Lights below the actor are passed
            // over, and the negated comparison drops NaN distances too.
            if (!(d2 <= 36.f) || l.pos[1] < o[1]) continue;
            const int alpha = GetLightShadowAlpha(l.fIntensity, l.fRadius, d2);
            const float L = GetShadowLength(v);
            if (!(L > 0.f)) continue; // straight above: no shadow to stretch
            const float angle = Heading(v);
            D3DXVec3Normalize(&v, &v);
            a->vPos[0] = f[0] + v.x * h * L;
            a->vPos[1] = f[1];
            a->vPos[2] = f[2] + v.z * h * L;
            DrawSpriteShadow(a, &l.pos, (uint8_t)alpha, angle, L, mirror);
            ++g_ShadowStats.lightShadows;
        }
    }
    // Needed even when no shadow was drawn, because the drop to the floor has already changed the
    // position.
    std::memcpy(a->vPos, o, sizeof o);
}

// --- The field pass ---

void DrawFieldChrShadows() {
    if (!g_pD3DDevice) return;
    g_Fog.ApplyRange();
    const DWORD zwrite = g_RenderStateCache[D3DRS_ZWRITEENABLE];
    // Shadows overlap each other and lie on the floor; writing depth would let one cut into the
    // next.
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetVertexShaderCached(FVF_SHADOW_VERTEX);
    g_TextureMngr.SetTexture(0, g_pWorkTexture[WORK_TEXTURE_SYSTEM]);
    SetRenderMode(RENDER_MODE_NOZWRITE | RENDER_MODE_ALPHATEST, true);
    const int q = GetFieldShadowQuality();
    const int n = g_nActors < 0 ? 0 : (g_nActors > MAX_ACTOR ? MAX_ACTOR : g_nActors);

    for (int i = 0; i < n; ++i) {
        SActorRecord* a = &g_GameState.actor[i];
        const uint8_t k = GetEffectiveShadowKind(a, i, q);
        // A represented character is handled before the free and hidden tests, so its shadow does
        // not depend on those flags. It uses the raw kind, not the effective one.
        if (Represented(a)) {
            s_abCulled[i] = 0;
            if (CastsShadows(a) && (q <= 1 || (Kind(a) & SHADOW_KIND_BLOB)))
                DrawChrBlobShadow(a, 0);
            continue;
        }
        s_abCulled[i] = 0;
        if (!InUse(a) || Hidden(a) || !CastsShadows(a)) continue;
        if (OutOfView(a)) {
            s_abCulled[i] = 1;
            continue;
        }
        if (k & SHADOW_KIND_BLOB) {
            // The blob is halved where another shadow will be laid over it: for model kinds at
            // quality 2, for sprite kinds at 1 and 2. An actor whose sprite bit was swapped away
            // gets the full blob.
            const bool half = (k & SHADOW_KIND_MODEL) ? q > 1 : ((k & SHADOW_KIND_SPRITE) && q > 0);
            DrawChrBlobShadow(a, half ? 1 : 0);
        } else if (q == 0) {
            DrawChrBlobShadow(a, 0);
        }
    }

    // A loop of its own, so that all blobs are down before the first sprite shadow is drawn.
    if (q >= 1) {
        for (int i = 0; i < n; ++i) {
            SActorRecord* a = &g_GameState.actor[i];
            if (Represented(a)) {
                if (CastsShadows(a) && q > 1 && (Kind(a) & SHADOW_KIND_MODEL))
                    DrawChrSpriteShadows(a);
                continue;
            }
            if (s_abCulled[i] || !InUse(a) || Hidden(a) || !CastsShadows(a)) continue;
            if (GetEffectiveShadowKind(a, i, q) & SHADOW_KIND_SPRITE) DrawChrSpriteShadows(a);
        }
    }
    if (zwrite != STATE_UNKNOWN) SetRenderStateCached(D3DRS_ZWRITEENABLE, zwrite);
}

// --- Model shadow ---

IDirect3DTexture8* GetModelShadowTexture(SActorRecord* a, float) {
    // Every caller gets the same texture, which is why DrawShadowPass renders just one model.
    if (a) a->by99 = 0;
    return GetShadowTexture();
}

void BuildChrShadow(const float (*position)[3], CObjFile* model, float distance) {
    if (!model || !position || !GetShadowTexture() || !g_pD3DDevice) return;
    const DWORD state = g_GameState.dwState;
    // The model must come out without fog, as its distance here is that of the sun camera. The
    // whole state word is put back at the end, which also undoes any other change made to it
    // during the draw.
    g_GameState.dwState &= ~GS_FLAG_FOG;
    const D3DXVECTOR3 at((*position)[0], (*position)[1], (*position)[2]);
    D3DXVECTOR3 sun(g_SunLight.dir[0], g_SunLight.dir[1], g_SunLight.dir[2]);
    if (D3DXVec3LengthSq(&sun) > 0.f)
        D3DXVec3Normalize(&sun, &sun);
    else
        sun = D3DXVECTOR3(0.f, -1.f, 0.f);
    // Steps back against the sunlight, so the camera looks the way the light falls.
    const D3DXVECTOR3 eye = at - sun * distance, up(0.f, 1.f, 0.f);
    D3DXMATRIX view, proj;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // A field of 15 degrees sees about 0.263 times the distance: some 26 units at 100 and 53 at
    // 200. The quad's size factor grows from the same number, 1 and then 2.
    D3DXMatrixPerspectiveFovLH(&proj, 0.2617994f, 1.0f, 2.0f, 1000.0f);

    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    // One and zero make the model overwrite the target instead of blending with it.
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_ONE);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    SetRenderStateCached(D3DRS_ZENABLE, FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHAREF, 8);

    // These globals serve the whole renderer, CameraView among them, so all four matrices and the
    // pass number are swapped together and restored together.
    const D3DXMATRIX savedView = g_mView, savedProj = g_mProjection;
    const D3DXMATRIX savedViewProj = g_mViewProj, savedViewProjT = g_mViewProjT;
    const int savedPass = g_nModelDrawPass;
    g_mView = view;
    g_mProjection = proj;
    g_mViewProj = view * proj;
    D3DXMatrixTranspose(&g_mViewProjT, &g_mViewProj);
    SetTransformCached(D3DTS_VIEW, &g_mView);
    SetTransformCached(D3DTS_PROJECTION, &g_mProjection);
    // Has to follow the new matrices, or the model would be drawn with the constants of the normal
    // camera.
    SetSceneShaderConstants();
    g_nModelDrawPass = MODEL_PASS_SHADOW;
    model->Draw(g_pD3DDevice, 0);
    g_nModelDrawPass = savedPass;
    g_mView = savedView;
    g_mProjection = savedProj;
    g_mViewProj = savedViewProj;
    g_mViewProjT = savedViewProjT;
    SetTransformCached(D3DTS_VIEW, &g_mView);
    SetTransformCached(D3DTS_PROJECTION, &g_mProjection);
    g_GameState.dwState = state;
}

void DrawShadowPass() {
    if (!g_pD3DDevice || GetFieldShadowQuality() <= 1 || !GetShadowSurface()) return;
    float pos[3] = {0, 0, 0};
    CObjFile* model = nullptr;
    float size = 0.f;
    if (g_GameState.dwState & GS_FLAG_IN_BATTLE) {
        D3DXVECTOR3 p;
        if (!GetBtlModelShadowUnit(&p, &model, &size)) return;
        pos[0] = p.x, pos[1] = p.y, pos[2] = p.z;
    } else {
        const int n = g_nActors < 0 ? 0 : (g_nActors > MAX_ACTOR ? MAX_ACTOR : g_nActors);
        int found = -1;
        // Runs from the top down and stops at the first match, so the highest index wins if
        // several actors qualify.
        for (int i = n - 1; i >= 0 && found < 0; --i) {
            const SActorRecord* a = &g_GameState.actor[i];
            if (InUse(a) && CastsShadows(a) && (Kind(a) & SHADOW_KIND_MODEL) && Represented(a))
                found = i;
        }
        if (found < 0) return;
        const SActorRecord* a = &g_GameState.actor[found];
        const SMapObject& obj = g_MapObjects[RepresentingObject(a)];
        std::memcpy(pos, obj.vPos, sizeof pos);
        model = obj.pModel;
        size = ModelShadowSize(a);
    }
    D3DVIEWPORT8 saved;
    // Setting a render target resets the viewport, so it is read before the switch and written
    // back after the return to the back buffer.
    g_pD3DDevice->GetViewport(&saved);
    const D3DVIEWPORT8 vp = {0, 0, 256, 256, 0.f, 1.f};
    if (FAILED(SetRenderTargetCached(GetShadowSurface(), nullptr))) {
        SetRenderTarget(RENDER_TARGET_BACK_BUFFER);
        return;
    }
    g_pD3DDevice->SetViewport(&vp);
    // White means no shadow once the texture is multiplied in, so everything outside the model
    // leaves the ground unchanged.
    g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FFFFFF, 1.0f, 0);
    BuildChrShadow(&pos, model, size);
    SetRenderTarget(RENDER_TARGET_BACK_BUFFER);
    g_pD3DDevice->SetViewport(&saved);
    ++g_ShadowStats.modelPasses;
}

/*
 * Gathers what a frame has to draw and draws it later, through two separate mechanisms. The
 * display lists hold characters and particles, each with a key from its squared distance to the
 * stored eye; they are sorted far to near and drawn by kind. The mesh list is filled by walking a
 * frame tree, leaving out meshes outside the view cone, and is drawn in the order collected.
 * SetDispEye must come before objects are added, because the key is computed at that moment and
 * not renewed. Both keep plain pointers, so the objects must live until the drawing is done.
 */
#include "render/display_list.h"
#include "core/game_state.h"
#include "core/inventory.h"
#include "field/chr_sprite.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/obj_file.h"
#include "render/state_cache.h"
#include "render/vec_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

CDispObjList g_DispObjList[DISP_LIST_COUNT];
SDispDrawHooks g_DispDrawHooks;

namespace {
D3DXVECTOR3 s_vEye(0, 0, 0);
// The vector's size is the fixed capacity; s_nMeshCount says how many entries are in use.
std::vector<CObjMesh*> s_MeshList;
uint32_t s_nMeshCount = 0;

bool SoftwareShaders() {
    return g_D3DDeviceMngr.shaderUsage == D3DUSAGE_SOFTWAREPROCESSING;
}

bool MonochromeDisplay() {
    return g_D3DDeviceMngr.pixelShader[0] != 0 && CheckEquipItem336(255);
}

// Eye, view direction and cone half angle, as the model culling takes them.
void SceneView(D3DXVECTOR3* eye, D3DXVECTOR3* dir, float* half) {
    if (g_ModelDrawHooks.camera) return g_ModelDrawHooks.camera(eye, dir, half);
    D3DXMATRIX inv;
    // The inverse view matrix holds the eye in its fourth row and the view direction in its third.
    // If the view cannot be inverted, identity puts the eye at the origin looking along +z. The
    // half angle is 45 degrees.
    if (!D3DXMatrixInverse(&inv, nullptr, &g_mView)) D3DXMatrixIdentity(&inv);
    *eye = D3DXVECTOR3(inv._41, inv._42, inv._43);
    *dir = D3DXVECTOR3(inv._31, inv._32, inv._33);
    *half = D3DX_PI / 4;
}

void SetMonochromeShader() {
    // The usual brightness weights for red, green and blue; they add up to 1, so white stays
    // white.
    const float c0[4] = {0.3f, 0.59f, 0.11f, 1.0f};
    SetPixelShaderConstantDirect(0, c0, 1);
    SetPixelShaderCached(g_D3DDeviceMngr.pixelShader[0]);
}
} // namespace

void SetDispEye(const D3DXVECTOR3* eye) {
    s_vEye = *eye;
}

const D3DXVECTOR3& GetDispEye() {
    return s_vEye;
}

// Squared distance times 1000, cut to an integer: a distance of 2 gives 4000. The square keeps the
// order without a root.
int32_t GetDispDepthKey(const D3DXVECTOR3* p) {
    const double dx = (double)p->x - s_vEye.x, dy = (double)p->y - s_vEye.y,
                 dz = (double)p->z - s_vEye.z;
    const double k = (dx * dx + dy * dy + dz * dz) * 1000.0;
    // Far objects (and NaN positions) saturate instead of wrapping into near ones.
    if (!(k < (double)DISP_KEY_MAX)) return std::isnan(k) ? 0 : DISP_KEY_MAX;
    return (int32_t)k;
}

// The larger key comes first, so far objects are drawn before near ones. At equal keys the lower
// bySecond goes first.
int CompareDispObject(const SDispObject* a, const SDispObject* b) {
    if (a->nKey != b->nKey) return a->nKey > b->nKey ? -1 : 1;
    if (a->bySecond != b->bySecond) return a->bySecond < b->bySecond ? -1 : 1;
    return 0;
}

void ClearAllDispObjLists() {
    for (CDispObjList& l : g_DispObjList)
        l.Clear();
}

void CDispObjList::Clear() {
    std::memset(m_Entry, 0, sizeof m_Entry);
    m_nCount = 0;
}

void CDispObjList::AddDispObject(int kind, void* object, const D3DXVECTOR3* position,
                                 uint8_t second) {
    // A full list drops further objects without notice.
    if (m_nCount >= DISP_LIST_ENTRIES || m_nCount < 0) return;
    SDispObject& e = m_Entry[m_nCount++];
    e.nKey = GetDispDepthKey(position);
    e.bySecond = second;
    e.nKind = kind;
    e.pObject = object;
}

void CDispObjList::AddDispObjectChr(SActorRecord* actor) {
    if (!actor) return;
    const D3DXVECTOR3 p(actor->vPos[0], actor->vPos[1], actor->vPos[2]);
    // byOrder counts only with flag 0x4000 set; otherwise 0 puts the actor first among equal keys.
    AddDispObject(DISP_KIND_CHR, actor, &p, (actor->wFlags & 0x4000) ? actor->byOrder : 0);
}

void CDispObjList::Sort() {
    if (m_nCount <= 1) return;
    // Stable, so objects equal in both key and bySecond keep the order in which they were added.
    std::stable_sort(m_Entry, m_Entry + m_nCount, [](const SDispObject& a, const SDispObject& b) {
        return CompareDispObject(&a, &b) < 0;
    });
}

void CDispObjList::Draw() {
    const bool software = SoftwareShaders();
    if (software) {
        SetRenderStateCached(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE);
        // Forgotten so that the next vertex shader is really set again under the changed vertex
        // processing mode.
        ForgetVertexShaderCached();
    }
    const bool mono = MonochromeDisplay();
    if (mono) SetMonochromeShader();
    for (int i = 0; i < m_nCount; ++i) {
        SDispObject& e = m_Entry[i];
        switch (e.nKind) {
        case DISP_KIND_BTCHR:
            if (g_DispDrawHooks.drawBtChr) g_DispDrawHooks.drawBtChr(e.pObject);
            break;
        case DISP_KIND_CHR:
            DrawChrDispObject(static_cast<SActorRecord*>(e.pObject));
            break;
        case DISP_KIND_PARTICLE:
            if (g_DispDrawHooks.drawParticle) g_DispDrawHooks.drawParticle(e.pObject);
            break;
        default:
            break;
        }
    }
    if (software) {
        SetRenderStateCached(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
        ForgetVertexShaderCached();
    }
    // Undoes the monochrome shader, which would otherwise affect later drawing.
    if (mono) SetPixelShaderCached(0);
}

// --- Visible-mesh list ---

void AllocMeshList(uint32_t capacity) {
    s_MeshList.assign(capacity, nullptr);
    s_nMeshCount = 0;
}

void FreeMeshList() {
    s_MeshList.clear();
    s_MeshList.shrink_to_fit();
    s_nMeshCount = 0;
}

void ClearMeshList() {
    s_nMeshCount = 0;
}

void AddMeshList(CObjMesh* mesh) {
    // The list does not grow; meshes beyond its capacity are left out.
    if (s_nMeshCount < s_MeshList.size()) s_MeshList[s_nMeshCount++] = mesh;
}

uint32_t GetMeshListCount() {
    return s_nMeshCount;
}

uint32_t GetMeshListCapacity() {
    return (uint32_t)s_MeshList.size();
}

void CollectVisibleMeshes(CObjFrame* frame) {
    if (!frame) return;
    D3DXVECTOR3 eye, dir;
    float half = 0;
    if (!g_bDrawAllMeshes) SceneView(&eye, &dir, &half);
    const float dirLength = D3DXVec3Length(&dir);
    // Counts down with the test before the decrement, so an empty vector is handled although
    // size_t cannot go below zero.
    for (size_t i = frame->meshes.size(); i-- > 0;) {
        CObjMesh& m = frame->meshes[i];
        // Cleared before the cone test, so meshes that are then left out have it cleared as well.
        m.byHidden = 0;
        if (!g_bDrawAllMeshes) {
            D3DXVECTOR3 c;
            // The bounds are stored in the frame's own space, while the cone is in world space.
            D3DXVec3TransformCoord(&c, &m.bounds.vCentre, &frame->mWorld);
            if (IsOutOfViewCone(&c, m.bounds.fRadius, &eye, half, &dir, dirLength)) continue;
        }
        AddMeshList(&m);
    }
    for (CObjFrame& c : frame->children)
        CollectVisibleMeshes(&c);
}

void DrawMeshList() {
    // Stream caching is on for this loop only and is switched off again at the end.
    EnableStreamCache(true);
    const bool software = SoftwareShaders();
    if (software) SetRenderStateCached(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE);
    for (uint32_t i = 0; i < s_nMeshCount; ++i) {
        CObjMesh* m = s_MeshList[i];
        if (!m || !m->pFrame) continue;
        SetTransformCached(D3DTS_WORLD, &m->pFrame->mWorld);
        m->Draw(g_pD3DDevice, &m->pFrame->mWorld);
    }
    if (software) SetRenderStateCached(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
    EnableStreamCache(false);
}

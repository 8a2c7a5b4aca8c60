/*
 * Keeps a fixed pool of picture sprites, one slot per id, and a separate list of pointers that
 * sets which lies in front. Creating an id first removes its old picture, fills the slot, loads
 * the texture and then enters the slot at the front of the list. Searching, animating, stepping
 * and drawing go through the list, so a slot whose creation failed takes no part. The stored name,
 * archive, format and size let a texture be dropped and loaded again without the caller. The
 * manager's methods are static and work on the one global object.
 */
#include "ui/portrait.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "render/device_mngr.h"
#include "render/texture_cache.h"
#include <cstdio>
#include <cstring>

CPortraitMngr g_PortraitMngr;

bool IsPortraitNameSafe(const char* name) {
    if (!name) return false;
    // At most 31 characters pass, which leaves room for the terminator in the 32-byte field.
    const size_t len = strnlen(name, PORTRAIT_NAME_SIZE);
    if (len == 0 || len >= PORTRAIT_NAME_SIZE) return false;
    // Sub-folders of the data folder are fine; a drive, a rooted path or a ".." step would leave
    // it.
    if (std::strchr(name, ':') || name[0] == '\\' || name[0] == '/') return false;
    // Checks the name part by part between slashes of both kinds. "a/../b" is refused, while "a/b"
    // and "a..b" pass, because just a part of exactly two dots counts.
    for (const char* p = name; *p;) {
        const char* end = p + std::strcspn(p, "\\/");
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

bool CPortrait::Create(BYTE id, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t x,
                       int16_t y, uint16_t width, uint16_t height, uint16_t u0, uint16_t v0,
                       uint16_t u1, uint16_t v1, DWORD argb, int32_t archive, int32_t format,
                       const char* name) {
    if (!IsPortraitNameSafe(name)) {
        DebugLogPrintf("CPortrait::Create: refused picture name [%.*s]\n", PORTRAIT_NAME_SIZE - 1,
                       name ? name : "");
        return false;
    }
    // A zero size becomes 1 to keep the divisions defined. These first coordinates use the stated
    // size and stay in force if the real size can't be read below.
    const float w = width ? (float)width : 1.0f, h = height ? (float)height : 1.0f;
    Init(left, top, right, bottom, u0 / w, v0 / h, u1 / w, v1 / h, argb, 0);
    SetPos(x, y, 0, false);
    // Rebuild takes its input from these fields, so they must be filled before it is called.
    m_wWidth = width, m_wHeight = height;
    m_nArchive = archive, m_nFormat = format;
    std::memcpy(m_szName, name, strnlen(name, PORTRAIT_NAME_SIZE) + 1);
    m_byId = id;
    if (!Rebuild()) return false;
    // The texture may be larger than the picture: coordinates by its real size.
    D3DSURFACE_DESC desc{};
    // If a picture stated as 256 wide sits in a 512-wide texture, u1 = 200 becomes 200/512 = 0.39
    // here, where the stated size gave 0.78.
    if (m_pTexture && SUCCEEDED(m_pTexture->GetLevelDesc(0, &desc)) && desc.Width && desc.Height)
        m_Sprite.SetUV((float)u0 / desc.Width, (float)v0 / desc.Height, (float)u1 / desc.Width,
                       (float)v1 / desc.Height);
    return true;
}

// Loads from the stored fields and writes m_pTexture without releasing what it held, so the old
// texture must be gone before the call. Texture coordinates are left alone: a reload counts on
// getting a texture of the same size as the first load.
bool CPortrait::Rebuild() {
    HRESULT hr;
    if (m_nArchive == -1) {
        char path[GAME_PATH_SIZE + PORTRAIT_NAME_SIZE];
        std::snprintf(path, sizeof path, "%s%s", g_szDataDir, m_szName);
        hr = g_TextureMngr.LoadTextureFile(1, path, &m_pTexture, (D3DFORMAT)m_nFormat);
    } else if (std::strstr(m_szName, "._DS")) {
        hr = g_TextureMngr.LoadTextureArchive(1, m_szName, &m_pTexture, m_nArchive, 0xFFFF0000);
    } else {
        hr = LoadTextureLB_G32(0, m_szName, &m_pTexture, m_nArchive, (D3DFORMAT)m_nFormat, m_wWidth,
                               m_wHeight);
    }
    if (FAILED(hr) || !m_pTexture) {
        m_pTexture = nullptr;
        DebugLogPrintf("CPortrait2::Create( %s ): LoadTexture is Failed.\n", m_szName);
        return false;
    }
    return true;
}

void CPortrait::Draw() {
    g_TextureMngr.SetTexture(0, m_pTexture);
    CAnimSprite::Draw();
}

// Lets go of the texture alone. Name, archive, format and size stay, which is what a later Rebuild
// needs.
void CPortrait::ReleaseTexture() {
    if (m_pTexture) g_TextureMngr.ReleaseTexture(&m_pTexture);
    m_pTexture = nullptr;
}

void CPortrait::Release() {
    if (m_pTexture) g_TextureMngr.ReleaseRef(&m_pTexture);
    Clear();
    m_pTexture = nullptr;
    std::memset(m_szName, 0, sizeof m_szName);
    // 0 is also a valid id, but Find looks through the order list and not the slots, so an emptied
    // slot isn't taken for portrait 0.
    m_byId = 0;
    m_nArchive = -1;
    m_nFormat = 0;
    m_wWidth = m_wHeight = 0;
}

// Releases no textures, so it is meant for a time when none are held, such as start-up.
void CPortraitMngr::Init() {
    for (CPortrait& p : g_PortraitMngr.m_Portraits)
        p.Clear();
    for (CPortrait*& o : g_PortraitMngr.m_pOrder)
        o = nullptr;
}

bool CPortraitMngr::Create(BYTE id, int16_t left, int16_t top, int16_t right, int16_t bottom,
                           int16_t x, int16_t y, uint16_t width, uint16_t height, uint16_t u0,
                           uint16_t v0, uint16_t u1, uint16_t v1, DWORD argb, int32_t archive,
                           int32_t format, const char* name) {
    if (id >= PORTRAIT_COUNT) {
        DebugLogPrintf("ポートレート数オーバー\n");
        return false;
    }
    // Giving back the old picture first keeps an id from standing in the list twice and leaves at
    // least one entry free, so AddToOrder below has room. If the new load fails, the old portrait
    // is gone all the same.
    Remove(id);
    if (!g_PortraitMngr.m_Portraits[id].Create(id, left, top, right, bottom, x, y, width, height,
                                               u0, v0, u1, v1, argb, archive, format, name))
        return false;
    AddToOrder(id);
    return true;
}

// Writes the position only when the id is found; a caller has to check the result before using it.
CPortrait* CPortraitMngr::Find(BYTE id, BYTE* position) {
    for (int i = PORTRAIT_COUNT - 1; i >= 0; --i) {
        CPortrait* p = g_PortraitMngr.m_pOrder[i];
        if (p && p->m_byId == id) {
            if (position) *position = (BYTE)i;
            return p;
        }
    }
    return nullptr;
}

void CPortraitMngr::Remove(BYTE id) {
    CPortrait** order = g_PortraitMngr.m_pOrder;
    if (id == PORTRAIT_ALL) {
        // Goes over the slots instead of the list, which also resets those left half filled by a
        // failed creation.
        for (CPortrait& p : g_PortraitMngr.m_Portraits)
            p.Release();
        for (int i = 0; i < PORTRAIT_COUNT; ++i)
            order[i] = nullptr;
        return;
    }
    BYTE pos = 0;
    CPortrait* p = Find(id, &pos);
    if (!p) return;
    p->Release();
    // Closes the gap so the used entries stay together: A B C without B becomes A C. The last
    // entry must then be cleared, or a full list would hold its last pointer twice.
    for (int i = pos; i < PORTRAIT_COUNT - 1; ++i)
        order[i] = order[i + 1];
    order[PORTRAIT_COUNT - 1] = nullptr;
}

bool CPortraitMngr::AddToOrder(BYTE index) {
    CPortrait** order = g_PortraitMngr.m_pOrder;
    // As the used entries have no gaps, a filled last entry means the list is full.
    if (index >= PORTRAIT_COUNT || order[PORTRAIT_COUNT - 1]) return false;
    // Runs from the end down so that no pointer is overwritten before it has been moved.
    for (int i = PORTRAIT_COUNT - 1; i > 0; --i)
        order[i] = order[i - 1];
    order[0] = &g_PortraitMngr.m_Portraits[index];
    return true;
}

void CPortraitMngr::BringToFront(BYTE id) {
    BYTE pos = 0;
    CPortrait* p = Find(id, &pos);
    if (!p) return;
    CPortrait** order = g_PortraitMngr.m_pOrder;
    // Moves just the entries in front of the portrait: A B C D with C brought forward becomes C A
    // B D.
    for (int i = pos; i > 0; --i)
        order[i] = order[i - 1];
    order[0] = p;
}

// Positions and scales come in thousandths, so 1500 means 1.5. Kinds 2 and 3 take their time from
// b and ignore ms; kind 4 uses the id alone. An unknown id or kind changes nothing.
void CPortraitMngr::Animate(BYTE id, BYTE kind, int32_t a, int32_t b, uint32_t ms) {
    CPortrait* p = Find(id, nullptr);
    if (!p) return;
    switch (kind) {
    case 0:
        p->SetPos(a / 1000.0f, b / 1000.0f, (float)ms, false);
        break;
    case 7:
        p->SetPos(a / 1000.0f, b / 1000.0f, (float)ms, true);
        break;
    case 1:
        p->SetScale(a / 1000.0f, b / 1000.0f, (float)ms);
        break;
    case 2:
        p->SetAngle(a / 1000.0f, (float)b);
        break;
    case 3:
        p->SetColor((DWORD)a, (float)b);
        break;
    case 4:
        BringToFront(id);
        break;
    default:
        break;
    }
}

// A missing id counts as not busy, so a wait on a portrait that has been removed comes to an end.
bool CPortraitMngr::IsBusy(BYTE id, BYTE kind) {
    if (id == PORTRAIT_ALL) {
        for (CPortrait* p : g_PortraitMngr.m_pOrder)
            if (p && p->IsAnimating(kind)) return true;
        return false;
    }
    CPortrait* p = Find(id, nullptr);
    return p && p->IsAnimating(kind);
}

void CPortraitMngr::Update(float stepMs) {
    for (CPortrait* p : g_PortraitMngr.m_pOrder)
        if (p) p->CAnimSprite::Update(stepMs);
}

void CPortraitMngr::Draw() {
    if (!g_pD3DDevice) return;
    // Index 0 is drawn last and so covers the others.
    for (int i = PORTRAIT_COUNT - 1; i >= 0; --i)
        if (g_PortraitMngr.m_pOrder[i]) g_PortraitMngr.m_pOrder[i]->Draw();
}

// Has to follow ReleaseTextures, since Rebuild overwrites the pointers. A portrait that fails to
// load keeps its place in the list.
void CPortraitMngr::RebuildAll() {
    for (CPortrait* p : g_PortraitMngr.m_pOrder)
        if (p) p->Rebuild();
}

void CPortraitMngr::ReleaseTextures() {
    for (CPortrait& p : g_PortraitMngr.m_Portraits)
        p.ReleaseTexture();
}

// Portraits: up to ten large 2-D pictures that scripts and minigames place above the scene and
// below the windows, move, scale, turn, recolour and remove, drawn back to front in an order the
// script can change.
#pragma once
#include "platform/wintypes.h"
#include "render/sprite2d.h"
#include <cstdint>

struct IDirect3DTexture8;

constexpr int PORTRAIT_COUNT = 10;
constexpr int PORTRAIT_NAME_SIZE = 32;
constexpr BYTE PORTRAIT_ALL = 0xFF;

class CPortrait : public CAnimSprite {
  public:
    IDirect3DTexture8* m_pTexture = nullptr;
    char m_szName[PORTRAIT_NAME_SIZE] = {};
    BYTE m_byId = 0;
    int32_t m_nArchive = -1; // -1: a loose file under the data folder
    int32_t m_nFormat = 0;
    uint16_t m_wWidth = 0, m_wHeight = 0;

    // A name that does not fit, holds a path separator or ".." is refused.
    bool Create(BYTE id, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t x,
                int16_t y, uint16_t width, uint16_t height, uint16_t u0, uint16_t v0, uint16_t u1,
                uint16_t v1, DWORD argb, int32_t archive, int32_t format, const char* name);
    bool Rebuild();
    void Draw();
    void ReleaseTexture();
    void Release();
};

class CPortraitMngr {
  public:
    CPortrait m_Portraits[PORTRAIT_COUNT];
    CPortrait* m_pOrder[PORTRAIT_COUNT]; // [0] at the front; the used entries form a prefix

    static void Init();
    static bool Create(BYTE id, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t x,
                       int16_t y, uint16_t width, uint16_t height, uint16_t u0, uint16_t v0,
                       uint16_t u1, uint16_t v1, DWORD argb, int32_t archive, int32_t format,
                       const char* name);
    static void Remove(BYTE id);
    static CPortrait* Find(BYTE id, BYTE* position);
    static bool AddToOrder(BYTE index);
    static void BringToFront(BYTE id);
    static void Animate(BYTE id, BYTE kind, int32_t a, int32_t b, uint32_t ms);
    static bool IsBusy(BYTE id, BYTE kind);
    static void Update(float stepMs);
    static void Draw();
    static void RebuildAll();
    static void ReleaseTextures();
};
extern CPortraitMngr g_PortraitMngr;

// Whether a portrait's picture name is safe to load: fits its field, holds no path separator,
// drive colon or "..".
bool IsPortraitNameSafe(const char* name);

// Particle trails: a strip of vertex pairs behind a particle, each pair fading over its life.
#pragma once
#include "platform/d3dx8.h"
#include <cstdint>

constexpr int TRAIL_WORKS = 128;
constexpr int TRAIL_VERTICES = 256;
constexpr DWORD TRAIL_FVF = 0x142;

struct STrailVertex {
    float x, y, z;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(STrailVertex) == 24);

struct TrailWork {
    IDirect3DTexture8** textureSlot;
    int vertexCount;
    float interval, countdown, segmentLife;
    float life[TRAIL_VERTICES];
    uint16_t state; // 0 free, 1 reserved, 4 running; bit 0x0001 hidden while running
    STrailVertex vertex[TRAIL_VERTICES];
    uint8_t color[4]; // A, R, G, B

    void Init(IDirect3DTexture8** slot);
    void AddPoint(IDirect3DTexture8** slot, const D3DXVECTOR3* left, const D3DXVECTOR3* right,
                  float uLeft, float vLeft, float uRight, float vRight, uint32_t argb, float life);
    void Update(float ms);
    void Draw();
    void ClearTexture() { textureSlot = nullptr; }
    void SetTexture(IDirect3DTexture8** slot) { textureSlot = slot; }
    void Free();
};

extern TrailWork g_TrailWork[TRAIL_WORKS];

TrailWork* FindEmptyTrail();
void ResetTrails();
void UpdateTrails(float ms);
void DrawTrails();

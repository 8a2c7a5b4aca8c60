// The two scripted model slots of the battle and its action script: a model shown on its own,
// placed, animated toward a target time and faded.
#pragma once
#include "platform/d3dx8.h"
#include <cstdint>

class CObjFile;

constexpr int XMODEL_SLOTS = 2;
constexpr int EFFECT_MODEL_ARCHIVE = 51;

struct XModelWork {
    CObjFile* model;
    double time, targetTime;
    D3DXMATRIX matrix;
    uint8_t color[4], startColor[4], targetColor[4]; // A, R, G, B
    float elapsed, fadeLength;
    char name[260];

    void Reset();
    void Free();
    bool Load(const char* name, bool reset);
    void Reload();
    void Update(float ms);
    void SetTargetTime(uint32_t t);
    void SetTime(uint32_t t);
    void SetColor(uint32_t argb, uint32_t ms);
    bool IsAnimating(uint8_t mode) const;
    void Draw();
    void Clear();
    void SetPos(float x, float y, float z);
    void SetAnimStart(uint32_t t);
    void Nop(int, int) {}
};

extern XModelWork g_XModelWork[XMODEL_SLOTS];

void InitXModels();
void ReleaseXModels();
void ReloadXModels();
void LoadXModel(int n, const char* name);
void SetXModelTargetTime(int n, uint32_t t);
void UpdateXModels(float ms);
void DrawXModels();
void FreeXModel(int n); // -1: both
void SetXModelPos(int n, float x, float y, float z);
void SetXModelTime(int n, uint32_t t);
void SetXModelColor(int n, uint32_t argb, uint32_t ms);
void XModelNop(int n, int a, int b);
void SetXModelAnimStart(int n, uint32_t t);
bool IsXModelAnimating(int n, uint8_t mode);
CObjFile* GetXModel(int n);

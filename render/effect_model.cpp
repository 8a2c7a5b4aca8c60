/*
 * Runs two independent model slots for scripts: a slot owns one loaded model with its placement, a
 * fading colour and a time that moves toward a target. The free functions at the end pick a slot
 * by number and pass the call on; a number that names no slot is ignored. Loading comes first,
 * because the setters other than SetPos do nothing without a model; then UpdateXModels advances
 * fade and time, and DrawXModels shows the result. Names outlive the models, so a release followed
 * by a reload brings back the same pair with its state.
 */
#include "render/effect_model.h"
#include "core/globals.h"
#include "render/device_mngr.h"
#include "render/obj_file.h"
#include "render/pending.h"
#include "render/state_cache.h"
#include "render/vec_math.h"
#include <cstdio>
#include <cstring>

XModelWork g_XModelWork[XMODEL_SLOTS];

// Drops the model pointer without deleting it, so a slot that owns a model needs Free first, as
// Load does.
void XModelWork::Reset() {
    model = nullptr;
    time = targetTime = 0;
    D3DXMatrixIdentity(&matrix);
    std::memset(color, 255, 4), std::memset(startColor, 255, 4), std::memset(targetColor, 255, 4);
    elapsed = fadeLength = 0;
}

void XModelWork::Free() {
    delete model;
    model = nullptr;
}

bool XModelWork::Load(const char* file, bool reset) {
    if (!file) return false;
    char keep[sizeof(name)];
    std::snprintf(keep, sizeof(keep), "%s", file); // file may be this slot's own name
    Free();
    if (reset) Reset();
    std::memcpy(name, keep, sizeof(name));
    // The old model is already gone here. An empty name, as Clear leaves it, makes Reload stop
    // with no model.
    if (!name[0]) return false;
    if (!g_bUseLib) return LoadXFile(name, &model, false, false, 0, -1);
    char member[sizeof(name) + 4];
    const char* dot = std::strrchr(name, '.');
    int n = dot ? int(dot - name) : int(std::strlen(name));
    // The extension gives way to the archive suffix: fire.x becomes fire._X3. The four extra bytes
    // of the buffer are enough even for a 259 character name without a dot.
    std::snprintf(member, sizeof(member), "%.*s._X3", n, name);
    return LoadXFile(member, &model, false, false, 0, EFFECT_MODEL_ARCHIVE);
}

void XModelWork::Reload() {
    Load(name, false);
}

void XModelWork::Update(float ms) {
    if (!model) return;
    if (std::memcmp(color, targetColor, 4)) {
        elapsed += ms;
        // A zero fade length must not be divided by; 2 takes the branch that jumps to the target.
        // With 500 ms set and 125 ms elapsed, f is 0.25.
        float f = fadeLength > 0 ? elapsed / fadeLength : 2.f;
        if (f <= 1)
            LerpColorBytes(color, startColor, targetColor, f);
        else
            std::memcpy(color, targetColor, 4);
    }
    if (time != targetTime) {
        // Time moves 0.03 units per millisecond, so a 10 ms step moves it 0.3. The clamps below
        // land exactly on targetTime, which is what ends the comparison above and IsAnimating.
        double step = double(ms) * 0.03;
        if (time < targetTime)
            time = time + step >= targetTime ? targetTime : time + step;
        else
            time = time - step <= targetTime ? targetTime : time - step;
    }
    model->root.UpdateUVAnim(ms);
    model->UpdateFrames(&matrix, float(time));
}

void XModelWork::SetTargetTime(uint32_t t) {
    if (model) targetTime = t;
}
void XModelWork::SetTime(uint32_t t) {
    if (model) time = targetTime = t;
}

void XModelWork::SetColor(uint32_t argb, uint32_t ms) {
    if (!model) return;
    const uint8_t c[4] = {uint8_t(argb >> 24), uint8_t(argb >> 16), uint8_t(argb >> 8),
                          uint8_t(argb)};
    std::memcpy(targetColor, c, 4);
    if (ms == 0) {
        std::memcpy(color, c, 4);
        return;
    }
    // The fade starts from the colour now shown, so a new target in mid-fade causes no jump.
    std::memcpy(startColor, color, 4);
    fadeLength = float(ms), elapsed = 0;
}

bool XModelWork::IsAnimating(uint8_t mode) const {
    return mode == 1 && time != targetTime;
}

void XModelWork::Draw() {
    if (!model || color[0] == 0 || !g_pD3DDevice) return;
    model->root.SetColor(float(color[1]) / 255.f, float(color[2]) / 255.f, float(color[3]) / 255.f,
                         float(color[0]) / 255.f);
    model->Draw(g_pD3DDevice, 1);
}

// Unlike Free, this also forgets the name, so a later Reload leaves the slot empty.
void XModelWork::Clear() {
    name[0] = '\0';
    Free();
}

// Replaces the whole matrix. LoadXModel resets it, so the position has to be set after loading.
void XModelWork::SetPos(float x, float y, float z) {
    D3DXMatrixTranslation(&matrix, x, y, z);
}

void XModelWork::SetAnimStart(uint32_t t) {
    if (!model) return;
    model->root.SetAnimTime(float(t));
    for (CObjFrame& f : model->root.children)
        f.SetAnimTime(float(t));
}

static XModelWork* Slot(int n) {
    return n == 0 || n == 1 ? &g_XModelWork[n] : nullptr;
}

void InitXModels() {
    for (XModelWork& w : g_XModelWork)
        w.Reset();
}
void ReleaseXModels() {
    for (XModelWork& w : g_XModelWork)
        w.Free();
}
void ReloadXModels() {
    for (XModelWork& w : g_XModelWork)
        w.Reload();
}
void LoadXModel(int n, const char* name) {
    if (XModelWork* w = Slot(n)) w->Load(name, true);
}
void SetXModelTargetTime(int n, uint32_t t) {
    if (XModelWork* w = Slot(n)) w->SetTargetTime(t);
}
void UpdateXModels(float ms) {
    for (XModelWork& w : g_XModelWork)
        w.Update(ms);
}
void DrawXModels() {
    DWORD ref = g_RenderStateCache[D3DRS_ALPHAREF];
    SetRenderStateCached(D3DRS_ALPHAREF, 8);
    // The models draw in their own colours: the scene colour is white for them.
    g_XModelWork[0].Draw();
    g_XModelWork[1].Draw();
    SetRenderStateCached(D3DRS_ALPHAREF, ref);
}
void FreeXModel(int n) {
    if (n == -1) {
        for (XModelWork& w : g_XModelWork)
            w.Clear();
    } else if (XModelWork* w = Slot(n)) {
        w->Clear();
    }
}
void SetXModelPos(int n, float x, float y, float z) {
    if (XModelWork* w = Slot(n)) w->SetPos(x, y, z);
}
void SetXModelTime(int n, uint32_t t) {
    if (XModelWork* w = Slot(n)) w->SetTime(t);
}
void SetXModelColor(int n, uint32_t argb, uint32_t ms) {
    if (XModelWork* w = Slot(n)) w->SetColor(argb, ms);
}
void XModelNop(int n, int a, int b) {
    if (XModelWork* w = Slot(n)) w->Nop(a, b);
}
void SetXModelAnimStart(int n, uint32_t t) {
    if (XModelWork* w = Slot(n)) w->SetAnimStart(t);
}
bool IsXModelAnimating(int n, uint8_t mode) {
    XModelWork* w = Slot(n);
    return w && w->IsAnimating(mode);
}
// The number is cut to its low byte, so -1 becomes 255 and gives null. The slot keeps ownership;
// the pointer dies with the next load or free.
CObjFile* GetXModel(int n) {
    XModelWork* w = Slot(uint8_t(n));
    return w ? w->model : nullptr;
}

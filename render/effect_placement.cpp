/*
 * Loads a set of up to 64 standing effects, starts them and takes them down again. LoadEPS reads
 * the image into a shared work buffer, ParseEPS turns it into records, the data of each record
 * comes through the effect cache, and StartPlacedEffect starts a work whose handle is kept in
 * g_EffectPlace. ReleaseEPS has to come before the next LoadEPS, which clears the table without
 * releasing its data and adds to the running count.
 */
#include "render/effect_placement.h"
#include "core/archive.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "core/work_area.h"
#include <cstdio>
#include <cstring>

SEffectPlace g_EffectPlace[EFFECT_PLACES];
int g_EffectPlaceCount;

bool ParseEPS(const uint8_t* image, size_t size, SEffectPlaceRecord* out, int* count) {
    *count = 0;
    if (!image || size < 4) return false;
    uint32_t n;
    std::memcpy(&n, image, 4);
    uint32_t keep = n < EFFECT_PLACES ? n : EFFECT_PLACES;
    // Dividing the remaining size avoids a product that could overflow. A count of 100 is capped
    // to 64, which needs 4 + 64 × 76 = 4868 bytes.
    if ((size - 4) / sizeof(SEffectPlaceRecord) < keep) return false; // short file
    for (uint32_t i = 0; i < keep; ++i) {
        std::memcpy(&out[i], image + 4 + i * sizeof(SEffectPlaceRecord), sizeof(*out));
        out[i].szName[sizeof(out[i].szName) - 1] = '\0';
        out[i].handleWord = out[i].dataWord = 0;
    }
    *count = int(keep);
    return true;
}

void LoadEPS(const char* name) {
    if (!name) return;
    char path[MAX_PATH];
    int size;
    if (g_bUseLib) {
        char member[MAX_PATH];
        if (std::snprintf(member, sizeof(member), "%s._EP", name) >= int(sizeof(member))) return;
        size = int(LoadDataNameBZ(g_pBuffWork, EFFECT_ARCHIVE, member, TEMP_BUFF_OFFSET));
        std::snprintf(path, sizeof(path), "%s", member);
        if (size <= 0) return;
    } else {
        FormatEffectPath(path, sizeof(path), "%seffect1\\eps\\%s.eps", g_szDataDir, name);
        size = LoadFile(g_pBuffWork, path, TEMP_BUFF_OFFSET);
        if (size <= 0) {
            DebugLogPrintf("LoadEPS [%s] : Failed!\n", path);
            return;
        }
    }
    // Parsing into a local array leaves the current table untouched when the file is short.
    SEffectPlaceRecord recs[EFFECT_PLACES];
    int count;
    if (!ParseEPS(g_pBuffWork, size_t(size), recs, &count)) {
        DebugLogPrintf("LoadEPS [%s] : Failed! (short file)\n", path);
        return;
    }
    std::memset(static_cast<void*>(g_EffectPlace), 0, sizeof(g_EffectPlace));
    for (int i = 0; i < count; ++i)
        g_EffectPlace[i].rec = recs[i];
    DebugLogPrintf("LoadEPS [%s] : Success!\n", path);
    for (int i = 0; i < count; ++i) {
        SEffectPlace& p = g_EffectPlace[i];
        if (g_bUseLib) {
            CEffectMngr::Load(&p.data, "", p.rec.szName, false);
            continue;
        }
        static const char* const folders[2] = {"map", "battle"};
        for (const char* f : folders) {
            char folder[MAX_PATH];
            FormatEffectPath(folder, sizeof(folder), "%seffect1\\%s\\", g_szDataDir, f);
            if (CEffectMngr::Load(&p.data, folder, p.rec.szName, false)) break;
        }
    }
    for (int i = 0; i < count; ++i) {
        SEffectPlace& p = g_EffectPlace[i];
        if (!p.data) continue;
        ++g_EffectPlaceCount;
        if (!(p.rec.flags & EPS_NOT_STARTED)) StartPlacedEffect(i);
    }
    // 500 steps of 10 ms run the effects five seconds ahead. This moves every active work in the
    // pool, not just the placed ones.
    for (int i = 0; i < 500; ++i)
        UpdateEffects(10.f);
}

CBattleEffect* StartPlacedEffect(int index) {
    if (index < 0 || index >= EFFECT_PLACES) return nullptr;
    SEffectPlace& p = g_EffectPlace[index];
    if (!p.data) return nullptr;
    D3DXVECTOR3 pos(p.rec.pos[0], p.rec.pos[1], p.rec.pos[2]);
    // Screen positions are stored for 640 × 480: x 320 on a screen 1280 wide becomes 640.
    if (p.data->flags & EFFDATA_SCREEN)
        pos.x *= float(g_nScreenWidth) / 640.f, pos.y *= float(g_nScreenHeight) / 480.f;
    D3DXVECTOR3 rot(p.rec.rot[0], p.rec.rot[1], p.rec.rot[2]);
    D3DXVECTOR3 scale(p.rec.scale[0], p.rec.scale[1], p.rec.scale[2]);
    CBattleEffect* w = PutEffectAt(&p.handle, nullptr, &pos, nullptr, nullptr, &rot, &scale,
                                   nullptr, p.data, nullptr, 0, 1, false);
    if (!w) return nullptr;
    uint8_t r = p.data->cullRadius;
    // Radius 0 makes DrawEffects skip its view cone test. A stored 0 is therefore turned into 3,
    // since passing it on would switch culling off.
    if ((p.rec.flags & EPS_NEVER_CULLED) || (p.data->flags & EFFDATA_SCREEN) || r == 255)
        w->cullRadius = 0;
    else
        w->cullRadius = r ? r : 3;
    return w;
}

// Ends the whole work pool, not just the placed effects. PutEffectAt does not remember the
// handle's address, so the handles are cleared by the memset below rather than by End.
void ReleaseEPS() {
    for (SEffectPlace& p : g_EffectPlace)
        CEffectMngr::Release(&p.data);
    for (CBattleEffect& w : g_BattleEffect) {
        w.flags &= ~EFFECT_FLAG_KEEP;
        w.End();
    }
    g_EffectPlaceCount = 0;
    std::memset(static_cast<void*>(g_EffectPlace), 0, sizeof(g_EffectPlace));
}

// Hidden works go on updating, so after ShowEPSEffects they appear further along. A handle gone
// stale is ignored.
void HideEPSEffects() {
    for (SEffectPlace& p : g_EffectPlace)
        if (p.handle) HideEffect(&p.handle);
}

void ShowEPSEffects() {
    for (SEffectPlace& p : g_EffectPlace)
        if (p.handle) ShowEffect(&p.handle);
}

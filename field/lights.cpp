/*
 * Lights a pair of packed colours from the sun's scale and the map's point lights, turns the sun's
 * direction over time and keeps the lantern state. InitMapLights clears the light table and its
 * count, so it must run before a map's lights are filled in. A timed change from SetSunLight
 * advances only through UpdateSunLight. The model hooks read the same sun block at each call, so
 * they see a new direction at once. The lantern is kept as raw bytes and reached by memcpy.
 */
#include "field/lights.h"
#include "core/game_state.h"
#include "core/inventory.h"
#include "render/obj_file.h"

#include <cmath>
#include <cstring>

SMapLight g_MapLights[MAP_LIGHT_MAX];
uint16_t g_nMapLights;
SSunLight g_SunLight;
SSunLightChange g_SunLightChange;

void ResetSun() {
    std::memset(&g_SunLight, 0, sizeof g_SunLight);
    g_SunLight.scale[0] = g_SunLight.scale[1] = g_SunLight.scale[2] = 1.f;
    g_SunLight.f16 = 1.f;
    g_SunLight.fGain = 1.f;
    g_SunLight.dir[0] = -0.5f, g_SunLight.dir[1] = -1.1f, g_SunLight.dir[2] = 0.5f;
    g_SunLight.byShadow = 128;
}

namespace {

// Before the first reset: the sun's reset values and 64 white lights of intensity 1.
struct LightsInit {
    LightsInit() {
        ResetSun();
        for (SMapLight& l : g_MapLights) {
            std::memset(&l, 0, sizeof l);
            std::memset(l.colour, 255, sizeof l.colour);
            l.fIntensity = 1.f;
        }
    }
} s_Init;

float Clamp255(float v, float lo) {
    if (!(v >= lo)) return lo; // also NaN
    return v > 255.f ? 255.f : v;
}
} // namespace

void InstallModelLightHooks() {
    g_ModelDrawHooks.sunDirection = [](D3DXVECTOR3* d) {
        *d = D3DXVECTOR3(g_SunLight.dir[0], g_SunLight.dir[1], g_SunLight.dir[2]);
    };
    g_ModelDrawHooks.sunShadowValue = [] { return BYTE(g_SunLight.byShadow); };
}

bool InitMapLights() {
    InstallModelLightHooks();
    ResetSun();
    std::memset(g_MapLights, 0, sizeof g_MapLights);
    g_nMapLights = 0;
    std::memset(&g_SunLightChange, 0, sizeof g_SunLightChange);
    return true;
}

void ComputeLightColor(const float p[3], const float* n, DWORD* c1, DWORD* c2) {
    const float* s = g_SunLight.scale;
    float r1 = (float)((*c1 >> 16) & 0xFF) * s[0], g1 = (float)((*c1 >> 8) & 0xFF) * s[1],
          b1 = (float)(*c1 & 0xFF) * s[2];
    float r2 = (float)((*c2 >> 16) & 0xFF) * s[0], g2 = (float)((*c2 >> 8) & 0xFF) * s[1],
          b2 = (float)(*c2 & 0xFF) * s[2];
    const uint16_t count = g_nMapLights > MAP_LIGHT_MAX ? MAP_LIGHT_MAX : g_nMapLights;
    // Lights that are off still count here: with every light off the second colour is still
    // adjusted, but with a count of 0 it keeps its scaled value.
    if (count != 0) {
        const bool linear = (g_SunLight.dwFlags & 1) != 0;
        for (uint16_t i = 0; i < count; ++i) {
            const SMapLight& l = g_MapLights[i];
            if (l.wFlags & MAP_LIGHT_OFF) continue;
            const float vx = l.pos[0] - p[0], vy = l.pos[1] - p[1], vz = l.pos[2] - p[2];
            const float d2 = vx * vx + vy * vy + vz * vz;
            float t;
            if (!linear) {
                // Radius 50 at distance 10 gives 50 / 100 = 0.5 here and 1 - 10 / 50 = 0.8 in the
                // linear case. Distance 0 must not divide.
                t = d2 == 0.f ? l.fRadius * 1.f : l.fRadius / d2;
                if (t > 1.f) t = 1.f;
            } else {
                const float d = std::sqrt(d2);
                t = (l.fRadius != 0.f && d <= l.fRadius) ? 1.f - d / l.fRadius : 0.f;
            }
            // Intensity is applied after the cap, so a light can add more than its full colour.
            t *= l.fIntensity;
            if ((l.wFlags & MAP_LIGHT_NORMAL) && n) {
                const float vl = std::sqrt(d2),
                            nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (vl > 0.f && nl > 0.f) {
                    const float dot = (vx * n[0] + vy * n[1] + vz * n[2]) / (vl * nl);
                    // Maps the dot product from -1..1 to 0..1: full weight facing the light, half
                    // side-on, none facing away.
                    t = (1.f + dot) * t * 0.5f;
                }
            }
            r1 += (float)l.colour[1] * t;
            g1 += (float)l.colour[2] * t;
            b1 += (float)l.colour[3] * t;
        }
        const float k = g_SunLight.fGain;
        // This must precede the clamp: with gain 1, an r1 of 300 adds 45 to r2, while 155 takes
        // 100 away.
        r2 += (r1 - 255.f) * k, g2 += (g1 - 255.f) * k, b2 += (b1 - 255.f) * k;
    }
    r1 = Clamp255(r1, 0.f), g1 = Clamp255(g1, 0.f), b1 = Clamp255(b1, 0.f);
    r2 = Clamp255(r2, 0.f), g2 = Clamp255(g2, 0.f), b2 = Clamp255(b2, 0.f);
    *c1 = (*c1 & 0xFF000000u) | (DWORD)r1 << 16 | (DWORD)g1 << 8 | (DWORD)b1;
    *c2 = 0xFF000000u | (DWORD)r2 << 16 | (DWORD)g2 << 8 | (DWORD)b2;
}

void GetLightColorAt(float x, float y, float z, DWORD* c1, DWORD* c2) {
    const float p[3] = {x, y, z};
    // Without a normal, lights flagged for it act with full weight.
    ComputeLightColor(p, nullptr, c1, c2);
}

void SetLightColorScale(float r, float g, float b) {
    g_SunLight.scale[0] = r, g_SunLight.scale[1] = g, g_SunLight.scale[2] = b;
}

void SetSunLight(const float dir[3], uint8_t shadow, uint32_t ms) {
    if (ms == 0) {
        std::memcpy(g_SunLight.dir, dir, sizeof g_SunLight.dir);
        for (float& f : g_SunLight.af36)
            f = 1.f;
        g_SunLight.byShadow = shadow;
        // An instant change also cancels one that is running.
        g_SunLightChange.dwFlags = 0;
        return;
    }
    SSunLightChange& c = g_SunLightChange;
    // Copies 32 bytes from dir to the end of SSunLight, so SSunDirection must keep the same layout
    // as that tail. A change begun during another starts from the direction reached so far.
    std::memcpy(&c.from, g_SunLight.dir, sizeof c.from);
    c.to = c.from;
    std::memcpy(c.to.dir, dir, sizeof c.to.dir);
    c.to.byShadow = shadow;
    c.fElapsed = 0.f;
    c.fDuration = (float)ms;
    c.dwFlags = 1;
}

void UpdateSunLight(float ms) {
    SSunLightChange& c = g_SunLightChange;
    if (!(c.dwFlags & 1)) return;
    c.fElapsed += ms;
    float t = c.fDuration > 0.f ? c.fElapsed / c.fDuration : 1.f;
    // The negated test also ends the change on NaN. After 250 of 1000 ms, a component going from
    // -0.5 to 0.5 is at -0.25.
    if (!(t <= 1.f)) {
        t = 1.f;
        c.dwFlags &= ~1u;
    }
    for (int i = 0; i < 3; ++i)
        g_SunLight.dir[i] = c.from.dir[i] + (c.to.dir[i] - c.from.dir[i]) * t;
}

void SetMapLightFlags(uint8_t index, uint16_t bits) {
    const uint16_t n = g_nMapLights > MAP_LIGHT_MAX ? MAP_LIGHT_MAX : g_nMapLights;
    // 255 addresses every loaded light and cannot clash with an index, as the table has 64; other
    // indexes past the count are ignored.
    if (index == 255) {
        for (uint16_t i = 0; i < n; ++i)
            g_MapLights[i].wFlags |= bits;
    } else if (index < n) {
        g_MapLights[index].wFlags |= bits;
    }
}

void ClearMapLightFlags(uint8_t index, uint16_t bits) {
    const uint16_t n = g_nMapLights > MAP_LIGHT_MAX ? MAP_LIGHT_MAX : g_nMapLights;
    if (index == 255) {
        for (uint16_t i = 0; i < n; ++i)
            g_MapLights[i].wFlags &= (uint16_t)~bits;
    } else if (index < n) {
        g_MapLights[index].wFlags &= (uint16_t)~bits;
    }
}

// --- Lantern (8 bytes of the game-state block) ---

static_assert(sizeof(SGameState::abyLantern) == sizeof(SLanternState));

void InitLantern() {
    SLanternState s = {};
    s.fRadius = 50.f;
    std::memcpy(g_GameState.abyLantern, &s, sizeof s);
}

bool IsLanternOn() {
    // The equipment check can turn the lantern on while its stored mode is 0, so GetLanternMode
    // alone does not answer this.
    return g_GameState.abyLantern[0] != 0 || CheckEquipItem336(255);
}

void SetLantern(uint8_t mode, float radius) {
    SLanternState s;
    std::memcpy(&s, g_GameState.abyLantern, sizeof s);
    s.byMode = mode;
    // A radius of 0 keeps the old one; SetLanternRadius stores 0 as given.
    if (radius != 0.f) s.fRadius = radius;
    std::memcpy(g_GameState.abyLantern, &s, sizeof s);
}

void SetLanternRadius(float radius) {
    std::memcpy(g_GameState.abyLantern + offsetof(SLanternState, fRadius), &radius, sizeof radius);
}

uint8_t GetLanternMode() {
    return g_GameState.abyLantern[0];
}

void SetLanternChr(uint16_t chr) {
    std::memcpy(g_GameState.abyLantern + offsetof(SLanternState, wChr), &chr, sizeof chr);
}

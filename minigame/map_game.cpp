/*
 * Runs the ship-shooting game in a loop of its own, from the moment the field's state is put aside
 * until it is back in place. RunMapGame calls Start, then in each active frame reads the input,
 * lets Run aim, fire and decide about stopping, lets Update move the ships and test the shells,
 * and draws. Ships, shells, score and gauge live in g_MapGame, while the ships' visible bodies are
 * borrowed actor records of g_GameState, so Start must save those records before anything else and
 * End must copy them back. Shells, sinking and smoke are effects played from g_SysEffect slots 0,
 * 1 and 2, which LoadMap fills.
 */
#include "minigame/map_game.h"
#include "minigame/casino.h"
#include "core/chip_pool.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/globals.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/field_services.h"
#include "core/mouse_cursor.h"
#include "core/system.h"
#include "field/camera.h"
#include "field/frame_draw.h"
#include "field/map_cache.h"
#include "field/map_object.h"
#include "field/party_move.h"
#include "menu/question.h"
#include "platform/win32.h"
#include "render/effect_data.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/effect_placement.h"
#include "render/obj_file.h"
#include "render/render_mode.h"
#include "render/screenshot.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "script/script.h"
#include "ui/emotion.h"
#include "ui/menu_loop.h"
#include "ui/minimap.h"
#include "ui/portrait.h"
#include "ui/screen_fade.h"
#include "ui/window.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CMapGame g_MapGame;

// Columns are hits to sink, points, gauge damage, speed and hit radius. Speed is the share of the
// path covered per second, so 0.2 crosses in 1000 / 0.2 = 5000 ms and 0.1 in 10000 ms. With damage
// 5, the last kind empties a full gauge of 255 after 51 arrivals.
const SMapGameShipKind g_MapGameShipKinds[MAP_GAME_SHIPS] = {
    {10, 1, 1, 0.2f, 4.0f},
    {25, 1, 2, 0.15f, 6.0f},
    {40, 3, 3, 0.15f, 8.0f},
    {80, 4, 5, 0.1f, 10.0f},
};

namespace {

// Null while the game is not running: Start sets it to DrawOverlay and End clears it again.
void (*s_pfnDrawHook)() = nullptr;

constexpr int MAP_GAME_ARCHIVE = 58;
constexpr const char* DIGIT_TEXTURE = "m02_0003._DS";
constexpr const char* EFFECT_SHELL = "Mg005_00";
constexpr const char* EFFECT_SINK = "Mg005_01";
constexpr const char* EFFECT_SMOKE = "Mg005_02";
// The first id of each pair goes to LoadChrChip and the second to LoadChrPat, in row order.
constexpr FILE_ID kShipChips[4][2] = {{0x00290250, 0x00290254},
                                      {0x000903AC, 0x000903B0},
                                      {0x002902D2, 0x002902D6},
                                      {0x002902C8, 0x002902CC}};

const D3DXVECTOR3 kZero(0, 0, 0);
const D3DXVECTOR3 kOne(1, 1, 1);

// The anchor an effect owned by a ship follows: the ship actor's position.
SEffectAnchor s_aShipAnchor[MAP_GAME_SHIPS];

const SEffectAnchor* ShipAnchor(const SMapGameShip& s) {
    // The anchors are static because PutEffectAt is handed their address, which has to outlive
    // this call. The mask keeps the index inside the four slots.
    SEffectAnchor& a = s_aShipAnchor[s.nIndex & 3];
    a.fYaw = 0;
    if (s.pActor) a.vPos = D3DXVECTOR3(s.pActor->vPos[0], s.pActor->vPos[1], s.pActor->vPos[2]);
    return &a;
}

// KT4_TRACE_MAPGAME: each frame, the pointer point (640 x 480) that aims at each sailing ship,
// for recorded input that follows a ship ("move to map game: ship 0 at").
const bool s_bTrace = std::getenv("KT4_TRACE_MAPGAME") != nullptr;

bool EffectAlive(EffectHandle h) {
    const CBattleEffect* w = h ? GetEffectWork(h) : nullptr;
    // A handle alone proves nothing: the work it names may be gone, or may still exist with its
    // active flag cleared.
    return w && (w->flags & EFFECT_FLAG_ACTIVE);
}

// The shared digit strip of the minigames' picture (the casino's glyph row, 26 pixels high at
// y 138), one glyph every 20 pixels.
void DrawScoreDigits(const char* text, float x, float y) {
    IDirect3DTexture8* t = g_MapGame.m_pDigits;
    if (!t || !g_pD3DDevice) return;
    g_TextureMngr.SetTexture(0, t);
    const float sx = float(g_nScreenWidth) / 640.0f, sy = float(g_nScreenHeight) / 480.0f;
    for (int i = 0; text[i]; ++i) {
        int w = 0;
        const int u = DigitGlyph(text[i], &w);
        // A character without a glyph is left out but still takes up its 20 pixels, since x0 is
        // computed from the index.
        if (u < 0) continue;
        const float x0 = x + 20.0f * float(i);
        DrawQuad2D(x0 * sx, y * sy, (x0 + float(w)) * sx, (y + 26.0f) * sy, float(u) / 256.0f,
                   138.0f / 256.0f, float(u + w) / 256.0f, 164.0f / 256.0f, 0xFFFFFFFF, 0);
    }
}

} // namespace

void AimPoint(const D3DXVECTOR3& nearPoint, const D3DXVECTOR3& farPoint, D3DXVECTOR3* out) {
    // Example: near z 10 and far z 1010 give t = 90 / 1000 = 0.09, so the point lies 9 % of the
    // way along the ray. A ray parallel to the plane has no crossing and takes x and y of the far
    // point.
    const float dz = farPoint.z - nearPoint.z;
    const float t = dz != 0.0f ? (MAP_GAME_AIM_Z - nearPoint.z) / dz : 1.0f;
    *out = nearPoint + (farPoint - nearPoint) * t;
    // Set exactly, because the interpolation may be off by rounding and the parallel case does not
    // reach the plane at all.
    out->z = MAP_GAME_AIM_Z;
}

BYTE LowerGauge(BYTE gauge, int damage) {
    // Compared as int before subtracting, since a BYTE would wrap: gauge 3 with damage 5 gives 0,
    // not 254.
    return BYTE(int(gauge) > damage ? int(gauge) - damage : 0);
}

WORD AddScore(WORD score, int points) {
    // Summed as int so that the overflow can be seen: 65534 + 4 = 65538 is stored as 65535.
    const int s = int(score) + points;
    return WORD(s > 0xFFFF ? 0xFFFF : s);
}

void SetMapGameDrawHook(void (*hook)()) {
    // Null is allowed and turns the hook off.
    s_pfnDrawHook = hook;
}

void CallMapGameDrawHook() {
    if (s_pfnDrawHook) s_pfnDrawHook();
}

// --- Ships ---

void SMapGameShip::Reset(int k, const SMapGameShipKind* kind, SActorRecord* actor) {
    nIndex = k;
    pKind = kind;
    pActor = actor;
    // The handles are only forgotten here, not finished, so a ship that still smokes needs
    // EndSmoke first. Between two trips Update goes through SHIP_RESET instead of calling this.
    ahSmoke[0] = ahSmoke[1] = 0;
    fProgress = fIncrement = fPathTime = 0;
    vPos[0] = vPos[1] = vPos[2] = 0;
    if (actor) {
        // Clears the whole record, so it has to come before the field writes below; this includes
        // the free flag that Start put on every actor.
        std::memset(actor, 0, sizeof *actor);
        actor->wChrId = 255;
        // Has to match the record's place in the actor array, which Start picks with the same sum.
        actor->dwChrIndex = DWORD(MAP_GAME_FIRST_ACTOR + k);
        actor->wChip = WORD(64 + k);
        actor->w2A = 0;
        actor->wWalkFrame = 0;
        actor->vAngle[1] = 20.0f;
        actor->vScale[0] = actor->vScale[1] = actor->vScale[2] = 2.0f;
        actor->dwColor0 = 0xFFFFFFFF;
        actor->wFlags = 0x0100;
        std::memset(actor->abyColorA, 128, sizeof actor->abyColorA);
        std::memset(actor->abyColorB, 64, sizeof actor->abyColorB);
    }
    byState = SHIP_RESET;
    byHp = kind->hp;
}

void SMapGameShip::EndSmoke() {
    // Both smokes may be running at once, as the heavier one does not replace the lighter.
    for (EffectHandle& h : ahSmoke)
        if (h) {
            FinishEffect(&h);
            h = 0;
        }
}

int SmokeLevel(int hp, int full) {
    // Integer division sets the limits: with full 10 they are 2 and 5, so hp 0-1 gives 2, hp 2-4
    // gives 1 and hp 5 or more gives 0.
    return hp < full / 4 ? 2 : hp < full / 2 ? 1 : 0;
}

void SMapGameShip::StartSmoke() {
    // Called after each hit that leaves the ship afloat. Level 1 uses the first handle and level 2
    // the second.
    const int n = SmokeLevel(byHp, pKind->hp);
    if (n == 0) return;
    EffectHandle& h = ahSmoke[n - 1];
    // Keeps further hits at the same level from stacking smoke; one that has run out is started
    // again by the next hit.
    if (EffectAlive(h)) return;
    SEffectData* d = g_SysEffect[2];
    if (!d) return;
    const D3DXVECTOR3 off = n == 1 ? D3DXVECTOR3(0, 0, 0) : D3DXVECTOR3(0.5f, -1.0f, 0);
    PutEffectAt(&h, ShipAnchor(*this), &off, nullptr, nullptr, &kZero, &kOne, nullptr, d, nullptr,
                0, 0, false);
}

bool SMapGameShip::Update(float step) {
    // The cases fall through on purpose: a wait that ends in this call also builds the path and
    // makes the first move with the same step. The result is true once per completed crossing,
    // which is when the caller charges the gauge.
    switch (byState) {
    case SHIP_RESET:
        // Bit 0x0008 stays set during the wait and is cleared when the ship sets sail.
        if (pActor) pActor->wFlags |= 0x0008;
        // While the ship waits, fPathTime is a countdown of less than 5000 ms; once it sails, the
        // same field holds the crossing time.
        fPathTime = float(RandomN(5000));
        byState = SHIP_WAITING;
        [[fallthrough]];
    case SHIP_WAITING: {
        fPathTime -= step;
        if (fPathTime > 0) return false;
        if (pActor) pActor->wFlags &= ~0x0008;
        // Four rolls give 3 * 3 * 3 * 4 = 108 routes. Example with 2, 0, 1, 3: (20, 20, 120), then
        // (20 - 15, 20 - 15, 70) = (5, 5, 70), then (5 + 0, 0, 30), then (50, 10, 7). The start
        // uses one roll for both x and y, so it lies on a diagonal; the third point's y is
        // absolute, not an offset.
        const int r0 = RandomN(3), r1 = RandomN(3), r2 = RandomN(3), r3 = RandomN(4);
        static const float v0[3] = {-20, 0, 20};
        static const float d1x[3] = {-15, 0, 15}, d1y[3] = {-15, 0, 25};
        static const float d2x[3] = {-30, 0, 30}, p3y[3] = {-10, 0, 20};
        static const float p4x[4] = {-50, -20, 20, 50}, p4y[4] = {-10, -5, 5, 10};
        const D3DXVECTOR3 p1(v0[r0], v0[r0], 120);
        const D3DXVECTOR3 p2(p1.x + d1x[r1], p1.y + d1y[r1], 70);
        const D3DXVECTOR3 p3(p2.x + d2x[r2], p3y[r2], 30);
        const D3DXVECTOR3 p4(p4x[r3], p4y[r3], 7);
        // The path object is reused for every trip, so the points of the last one have to be
        // dropped first.
        path.count = 0;
        path.AddPoint(&p1);
        path.AddPoint(&p2);
        path.AddPoint(&p3);
        path.AddPoint(&p4);
        path.MakeTable();
        fPathTime = 1000.0f / pKind->speed;
        fProgress = fPathTime > 0 ? 0.0f : 1.0f;
        fIncrement = fPathTime > 0 ? 1.0f / fPathTime : 0.0f;
        byState = SHIP_SAILING;
    }
        [[fallthrough]];
    case SHIP_SAILING:
        // Progress runs from 0 to 1: a step of 16 ms on a 5000 ms crossing adds 0.0032.
        if (fPathTime > 0) fProgress += step / fPathTime;
        // On the step that reaches 1 the position is left alone, so the ship ends at its last
        // point before the end of the path.
        if (fProgress < 1.0f) {
            D3DXVECTOR3 p;
            path.GetPoint(&p, fProgress);
            vPos[0] = p.x, vPos[1] = p.y, vPos[2] = p.z;
            if (pActor)
                for (int k = 0; k < 3; ++k)
                    pActor->vPos[k] = vPos[k];
            return false;
        }
        byState = SHIP_ARRIVED;
        [[fallthrough]];
    case SHIP_ARRIVED:
        // The next trip starts undamaged: smoke ended, full hp, and a new wait and route on the
        // next call.
        EndSmoke();
        byState = SHIP_RESET;
        byHp = pKind->hp;
        return true;
    default:
        byState = SHIP_RESET;
        return false;
    }
}

// --- The game ---

bool CMapGame::LoadMap() {
    // Not fatal: the failure is logged, and DrawScoreDigits draws nothing without a texture.
    if (FAILED(g_TextureMngr.LoadTextureArchive(1, DIGIT_TEXTURE, &m_pDigits, MAP_GAME_ARCHIVE,
                                                0xFFFF0000)))
        DebugLogPrintf("map game: %s cannot be loaded\n", DIGIT_TEXTURE);
    if (!LoadMapGeometry("other\\", "Mg05.x")) {
        DebugTrace("マップファイルを読み込みません。");
        DebugLogPrintf("map game: the map Mg05 cannot be loaded\n");
        return false;
    }
    ReleaseMapObjects(0);
    LoadMapObjects("Mg05");
    LoadMapObjectsXFile();
    ReleaseEPS();
    LoadEPS("Mg05");
    // The order is fixed by the users of g_SysEffect: Aim fires slot 0, TestHits plays slot 1 for
    // a sunk ship and StartSmoke plays slot 2.
    const char* effects[3] = {EFFECT_SHELL, EFFECT_SINK, EFFECT_SMOKE};
    for (int i = 0; i < 3; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "map\\%s.eff", effects[i]);
        // The slot may still hold another effect's data, which would be lost if it were loaded
        // over.
        CEffectMngr::Release(&g_SysEffect[i]);
        if (!LoadEffect(&g_SysEffect[i], name, false))
            DebugLogPrintf("map game: %s cannot be loaded\n", name);
    }
    const char* models[3] = {"mg05mp00.x", "e06sip00.x", "e06sip00.x"};
    // Slots 1 to 3 of the map objects are replaced whatever the map file put there; slot 0 is
    // kept.
    for (int i = 1; i <= 3; ++i) {
        SMapObject& o = g_MapObjects[i];
        // Has to come before the memset, which wipes the only pointer to the old model held here.
        delete o.pModel;
        std::memset(&o, 0, sizeof o);
        // Zeroed memory would mean alpha 0 and an all-zero matrix, so both get usable defaults.
        o.fAlpha = 1.0f;
        D3DXMatrixIdentity(&o.mWorld);
        std::snprintf(o.szName, sizeof o.szName, "%s", models[i - 1]);
        char path[MAX_PATH + MAP_OBJECT_NAME_SIZE];
        std::snprintf(path, sizeof path, "%sMap\\x-file\\Objects\\%s", g_szDataDir, o.szName);
        if (!LoadXFile(path, &o.pModel, false, false, 0, g_bUseLib ? MODEL_MAP_ARCHIVE : -1)) {
            o.pModel = nullptr;
            DebugLogPrintf("map game: the model %s cannot be loaded\n", models[i - 1]);
            return false;
        }
        // Raises the count to cover the slot but never lowers it, since the map may have brought
        // more objects.
        if (g_nMapObjects < i + 1) g_nMapObjects = uint16_t(i + 1);
        o.dwFlags |= MAPOBJ_HIDDEN;
    }
    // Only slot 1 is shown, as a billboard; slots 2 and 3 keep the hidden flag from the loop.
    g_MapObjects[1].dwFlags = (g_MapObjects[1].dwFlags & ~MAPOBJ_HIDDEN) | MAPOBJ_BILLBOARD;
    BurnMapLight();
    InitChrChipPatLoadNPL(true);
    for (const auto& c : kShipChips) {
        LoadChrChip(c[0], 255);
        LoadChrPat(c[1], 255);
    }
    return true;
}

void CMapGame::Start() {
    SGameState& gs = g_GameState;
    // Everything End puts back is copied before the loops below mark the live records as free.
    std::memcpy(m_aSavedActor, gs.actor, sizeof m_aSavedActor);
    std::memcpy(m_aSavedChr, gs.chr, sizeof m_aSavedChr);
    m_SavedCamera = gs.camera;
    m_dwSavedState = gs.dwState;
    m_byLoop = MAP_GAME_FADE_IN;
    m_byGauge = MAP_GAME_FULL_GAUGE;
    m_wScore = 0;
    m_fCoolDown = 0;
    m_bAsking = m_bLeaving = false;
    m_fYaw = m_fPitch = 0;
    for (SActorRecord& a : gs.actor)
        a.wFlags = ACTOR_FLAG_FREE;
    for (SChrRecord& c : gs.chr) {
        c.wFlags = CHR_FLAG_FREE;
        c.wRideObject = 0xFFFF;
    }
    CEmotion::Clear();
    LoadMap();
    g_Camera.SetEyeMode(0);
    g_Camera.SetZoom(1.0f);
    g_Camera.SetFov(1.0f);
    g_Camera.SetTarget(0, 0, 10);
    g_Camera.SetEyeOffset(0, 0, 0);
    g_Camera.Update(false, 0);
    // The starting view and projection are kept, and both Aim and AimPointOf use them. Aim turns
    // the camera toward the pointer, so with the live view a still pointer would keep moving its
    // own aim point.
    m_mView = g_mView;
    m_mProj = g_mProjection;
    for (EffectHandle& h : m_ahShell)
        h = 0;
    // Has to follow the loop that frees all actors, because Reset writes the flags of the ships'
    // four records.
    for (int k = 0; k < MAP_GAME_SHIPS; ++k)
        m_Ships[k].Reset(k, &g_MapGameShipKinds[k], &gs.actor[MAP_GAME_FIRST_ACTOR + k]);
    CPortraitMngr::Create(0, -16, -16, 16, 16, 320, 240, 256, 256, 0, 0, 176, 192, 0xFFFFFFFF, 47,
                          26, "btlinfo._CH");
    SetCursorPosition(320, 240);
    gs.dwState = (gs.dwState | 0x20) & ~0x10u; // camera by commands; the field's fog off
    HideMouseCursor();
    SetMapGameDrawHook(DrawOverlay);
    // Read before CloseMinimap, so that End knows whether to open it again.
    m_bMinimapOpen = g_MinimapWork.fOpen > 0.0f;
    CloseMinimap(0);
    ResetLetterbox();
    m_bRunning = true;
    DebugLogPrintf("map game: starts\n");
    StartScreenshotClock("map_game");
}

void CMapGame::End() {
    ShowMouseCursor();
    g_GameState.dwState &= ~0x20u;
    CPortraitMngr::Remove(PORTRAIT_ALL);
    for (int i = 0; i < BATTLE_SYS_EFFECTS; ++i)
        CEffectMngr::Release(&g_SysEffect[i]);
    if (m_pDigits) g_TextureMngr.ReleaseTexture(&m_pDigits);
    if (m_pSecond) g_TextureMngr.ReleaseTexture(&m_pSecond);
    m_pDigits = m_pSecond = nullptr;
    SetMapGameDrawHook(nullptr);
    for (SMapGameShip& s : m_Ships)
        s.EndSmoke();
    EndAllEffects();
    // The map the game replaced, with its people.
    SGameState& gs = g_GameState;
    // The records go back before DataLoad enters the old map again.
    std::memcpy(gs.actor, m_aSavedActor, sizeof m_aSavedActor);
    std::memcpy(gs.chr, m_aSavedChr, sizeof m_aSavedChr);
    gs.camera = m_SavedCamera;
    // Only bits 0x10 and 0x20, the two Start changed, come from the saved state; the other bits
    // keep their current values.
    gs.dwState = (gs.dwState & ~0x30u) | (m_dwSavedState & 0x30u);
    if (g_Script.m_pHeader && !g_Script.DataLoad())
        DebugLogPrintf("map game: the map cannot be entered again\n");
    CameraSetEyeMode(1);
    // Needs the camera parameters restored above.
    g_Camera.SelectParam(&gs.camera);
    g_Camera.Update(true, 0);
    if (m_bMinimapOpen) OpenMinimap(0.0f);
    m_bRunning = false;
    DebugLogPrintf("map game: ends, score %d, gauge %d\n", m_wScore, m_byGauge);
}

float CMapGame::KeyTimeScale() {
    // The key state is read whichever window has the focus, so an inactive game ignores keys held
    // for another program.
    if (!g_bAppActive) return 1.0f;
    // The high bit means the key is down now. Nonconvert is tested first and wins when Shift is
    // held too.
    if (GetAsyncKeyState(VK_NONCONVERT) & 0x8000) return 0.0f;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) return 0.3f;
    return 1.0f;
}

void CMapGame::Update(float step) {
    g_FrameTimer.m_fTimeScale = KeyTimeScale();
    UpdateCameraRotateInput(step);
    // Stays above the return below: RunMapGame leaves its fade-out only when the fade is no longer
    // busy, and by then m_bLeaving is set.
    UpdateScreenFade();
    // While the question is open or the game is ending, ships, effects and the cool-down stand
    // still.
    if (m_bAsking || m_bLeaving) return;
    m_fCoolDown = m_fCoolDown > step ? m_fCoolDown - step : 0.0f;
    UpdateEffects(step);
    UpdateMapAnimation(step);
    for (SMapGameShip& s : m_Ships) {
        if (s.Update(step)) {
            m_byGauge = LowerGauge(m_byGauge, s.pKind->damage);
            // The camera shake grows with the damage: 1.5 for the weakest ship, 7.5 for the
            // strongest.
            const float a = 1.5f * float(s.pKind->damage);
            g_Camera.StartShake(a, a, a, 500, 6);
            DebugLogPrintf("map game: a ship got through, gauge %d\n", m_byGauge);
        }
        if (s.pActor) UpdateWalkCycle(s.pActor);
        POINT pt;
        if (s_bTrace && s.byState == SHIP_SAILING && AimPointOf(s, &pt))
            DebugLogPrintf("map game: ship %d at (%ld %ld)\n", s.nIndex, long(pt.x), long(pt.y));
    }
    // Comes after the ships have moved, so hits are measured at this frame's positions, and a ship
    // that has just arrived can no longer be hit.
    TestHits();
}

bool CMapGame::AimPointOf(const SMapGameShip& s, POINT* out) const {
    // Fixed at 640 x 480, the range of the cursor position, whatever the real screen size is.
    D3DVIEWPORT8 vp = {0, 0, 640, 480, 0.0f, 1.0f};
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    const D3DXVECTOR3 at(s.vPos[0], s.vPos[1], s.vPos[2]);
    D3DXVECTOR3 p;
    D3DXVec3Project(&p, &at, &vp, &m_mProj, &m_mView, &world);
    // Depth outside 0 to 1 is not in view; written as a negation so that a NaN is refused too.
    if (!(p.z > 0.0f && p.z < 1.0f)) return false;
    out->x = std::lround(p.x);
    out->y = std::lround(p.y);
    return true;
}

void CMapGame::Aim() {
    const POINT pt = GetCursorPosition();
    D3DVIEWPORT8 vp = {0, 0, DWORD(g_nScreenWidth), DWORD(g_nScreenHeight), 0.0f, 1.0f};
    // Turns the 640 x 480 pointer into screen pixels: at 1280 x 960, pointer (320, 240) becomes
    // (640, 480). Depth 1 is the far end of the ray and depth 0, below, the near end.
    const D3DXVECTOR3 screen(float(pt.x) * float(g_nScreenWidth) / 640.0f,
                             float(pt.y) * float(g_nScreenHeight) / 480.0f, 1.0f);
    D3DXVECTOR3 p, nearPoint;
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    D3DXVec3Unproject(&p, &screen, &vp, &m_mProj, &m_mView, &world);
    const D3DXVECTOR3 front(screen.x, screen.y, 0.0f);
    D3DXVec3Unproject(&nearPoint, &front, &vp, &m_mProj, &m_mView, &world);
    // The far point is input and output at once, which works because AimPoint finishes reading it
    // before it writes.
    AimPoint(nearPoint, p, &p);
    g_Camera.SetTargetV(&p);
    D3DXVECTOR3 eye;
    g_Camera.GetEyePos(&eye);
    m_fYaw = GetAngle(100.0 - eye.z, p.x - eye.x);
    m_fPitch = GetAngle(100.0 - eye.z, p.y - eye.y);
    // The camera follows the pointer every time, but a shot also needs the button, an elapsed
    // cool-down and loaded shell data.
    if (!IsDecidePressed() || m_fCoolDown > 0 || !g_SysEffect[0]) return;
    // Takes the first slot whose shell is over. With all ten in flight nothing is fired and the
    // cool-down is not started.
    for (EffectHandle& h : m_ahShell) {
        if (h && EffectAlive(h)) continue;
        const D3DXVECTOR3 rot(m_fYaw, -m_fPitch, 0);
        PutEffectAt(&h, nullptr, &kZero, nullptr, nullptr, &rot, &kOne, nullptr, g_SysEffect[0],
                    nullptr, 0, 0, false);
        m_fCoolDown = MAP_GAME_COOL_DOWN_MS;
        break;
    }
}

void CMapGame::TestHits() {
    for (EffectHandle h : m_ahShell) {
        CBattleEffect* w = h ? GetEffectWork(h) : nullptr;
        if (!w || !(w->flags & EFFECT_FLAG_ACTIVE)) continue;
        for (CParticleOne& p : w->particles) {
            if (!(p.flags & PARTICLE_IN_USE) || !p.emitter) continue;
            // Only particles from emitters with this behaviour bit can hit; the shell's other
            // particles are ignored.
            if (!(p.emitter->behave & MAP_GAME_EMITTER_HITS)) continue;
            // The fourth row of the particle's world matrix is its position.
            const D3DXVECTOR3 at(p.world._41, p.world._42, p.world._43);
            for (SMapGameShip& s : m_Ships) {
                // Also covers a ship sunk earlier in this pass: its state is already SHIP_RESET,
                // so it cannot score twice.
                if (s.byState != SHIP_SAILING) continue;
                const float dx = at.x - s.vPos[0], dy = at.y - s.vPos[1], dz = at.z - s.vPos[2];
                // The particle counts as 1 unit thick: radius 4 hits within 5. Squares are
                // compared to avoid a root, and a distance of exactly 5 misses.
                const float r = s.pKind->radius + 1.0f;
                if (dx * dx + dy * dy + dz * dz >= r * r) continue;
                if (s.byHp) --s.byHp;
                if (s.byHp) {
                    s.StartSmoke();
                } else {
                    s.EndSmoke();
                    if (g_SysEffect[1]) {
                        const D3DXVECTOR3 pos(s.vPos[0], s.vPos[1], s.vPos[2]), two(2, 2, 2);
                        PutEffectAt(nullptr, nullptr, &pos, nullptr, nullptr, &kZero, &two, nullptr,
                                    g_SysEffect[1], nullptr, 0, 0, false);
                    }
                    // The wait and the new route are set up by the ship's next Update, which does
                    // not report an arrival, so sinking costs no gauge.
                    s.byState = SHIP_RESET;
                    s.byHp = s.pKind->hp;
                    m_wScore = AddScore(m_wScore, s.pKind->points);
                    DebugLogPrintf("map game: ship %d sunk, score %d\n", s.nIndex, m_wScore);
                    StartScreenshotClock("map_game_sunk"); // headless runs can shoot the score
                }
                p.flags &= ~PARTICLE_ALIVE;
                p.finishing = 1;
            }
        }
    }
}

bool CMapGame::Run() {
    g_Camera.UpdateCommands();
    g_Camera.Update(false, 0);
    // Once set, m_bLeaving keeps the answer false.
    if (m_bLeaving) return false;
    if (m_bAsking) {
        const int r = GetQuestionChoice();
        // No choice yet: the question stays open and aiming is suspended.
        if (r == LIST_NOTHING) return true;
        CloseQuestionBox();
        m_bAsking = false;
        // Choice 0 ends the game; any other answer returns to it, and the next call hides the
        // cursor again.
        if (r == 0) {
            m_bLeaving = true;
            DebugLogPrintf("map game: the player stops\n");
            return false;
        }
        return true;
    }
    if (m_byGauge == 0) {
        m_bLeaving = true;
        DebugLogPrintf("map game: the gauge is empty\n");
        return false;
    }
    if (IsCancelPressed()) {
        ShowMouseCursor();
        OpenQuestionBox(1, "ゲームを終了しますか？");
        m_bAsking = true;
        return true;
    }
    HideMouseCursor();
    Aim();
    return true;
}

void CMapGame::DrawOverlay() {
    // Static so that it fits the plain function pointer of the draw hook, hence the access through
    // the global.
    CMapGame& g = g_MapGame;
    char text[8];
    // The score is at most 65535, so six digits and the terminator fit.
    std::snprintf(text, sizeof text, "%06d", g.m_wScore);
    DrawScoreDigits(text, 0, 100);
    if (!g_pD3DDevice) return;
    // Unbinds the digit strip so that the bars are drawn from their vertex colours alone.
    g_TextureMngr.SetTexture(0, nullptr);
    const float W = float(g_nScreenWidth), H = float(g_nScreenHeight);
    const DWORD frame[4] = {0xFFFF8800, 0xFF888800, 0xFFFF8800, 0xFF888800};
    const DWORD gauge[4] = {0xFF4444AA, 0xFF88FFFF, 0xFF4444AA, 0xFF88FFFF};
    const DWORD none[4] = {0, 0, 0, 0};
    DrawQuad2DGradient(0.025f * W, 0.9167f * H, 0.3375f * W, 0.95f * H, 0, 0, 1, 1, frame, none);
    // In 640-wide units the bar starts at 16 and is up to 200 long: gauge 255 ends at 216, the
    // frame's right edge (0.3375 * 640), and gauge 51 ends at 56.
    const float right = (16.0f + 200.0f * float(g.m_byGauge) / 255.0f) * W / 640.0f;
    DrawQuad2DGradient(0.025f * W, 0.9167f * H, right, 0.95f * H, 0, 0, 1, 1, gauge, none);
}

void CMapGame::Draw() {
    ResetRenderStats();
    DrawFrame(1, 1);
}

void RunMapGame() {
    CMapGame& g = g_MapGame;
    CloseFieldWindows();
    g.Start();
    FadeIn(0.3f, 0);
    for (;;) {
        Sleep(0);
        MessagePump();
        // An inactive window skips the whole frame, so nothing in the game advances; the sleep
        // keeps the loop from spinning.
        if (!CheckAppActive()) {
            Sleep(16);
            continue;
        }
        g_FrameTimer.Update(true, true);
        g_FrameTimer.Step();
        // The buttons are read before Run, which tests them for firing and stopping.
        g_dwButtonHold = GetInputButtons(nullptr);
        g_dwButtonTrig = GetRepeatButtons(g_dwButtonHold, g_anRepeatState);
        UpdateMenuWait();
        // Run is called only in the middle state, so the player cannot aim or fire during the
        // fades, though Update already moves the ships during the fade-in.
        if (g.m_byLoop == MAP_GAME_FADE_IN) {
            if (!IsFadeBusy()) g.m_byLoop = MAP_GAME_RUN;
        } else if (g.m_byLoop == MAP_GAME_RUN) {
            if (!g.Run()) {
                g.m_byLoop = MAP_GAME_FADE_OUT;
                FadeOut(0.3f, 0, 0);
            }
        } else if (!IsFadeBusy()) {
            break;
        }
        g.Update(g_FrameTimer.m_fStepTime);
        g.Draw();
    }
    // Update may have left the scale at 0 or 0.3 if a key was held in the last frame.
    g_FrameTimer.m_fTimeScale = 1.0f;
    g.End();
    // The screen comes back only after End has restored the old map.
    FadeIn(0.3f, 0);
}

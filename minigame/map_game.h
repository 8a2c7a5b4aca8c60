// The ship-shooting minigame on its own 3-D map: four ships sail random spline paths toward
// the player, who aims with the pointer and fires shells; sunk ships score, ships that get
// through lower the gauge. The game ends when the gauge is empty or the player agrees to stop;
// the map it replaced is then entered again with its actor and character records.
#pragma once
#include "core/game_state.h"
#include "platform/d3dx8.h"
#include "platform/wintypes.h"
#include "render/effect_work.h"
#include "render/vec_math.h"
#include <cstdint>

struct IDirect3DTexture8;

constexpr int MAP_GAME_SHIPS = 4;
constexpr int MAP_GAME_SHELLS = 10;
constexpr int MAP_GAME_FIRST_ACTOR = 8;
constexpr BYTE MAP_GAME_FULL_GAUGE = 255;
constexpr float MAP_GAME_COOL_DOWN_MS = 100.0f;
constexpr DWORD MAP_GAME_EMITTER_HITS = 0x20000;
constexpr float MAP_GAME_AIM_Z = 100.0f;

struct SMapGameShipKind {
    BYTE hp;
    BYTE points;
    BYTE damage;
    float speed; // path per second
    float radius;
};
extern const SMapGameShipKind g_MapGameShipKinds[MAP_GAME_SHIPS];

enum : BYTE { SHIP_RESET = 0, SHIP_WAITING = 1, SHIP_SAILING = 2, SHIP_ARRIVED = 3 };

struct SMapGameShip {
    const SMapGameShipKind* pKind;
    CSplinePath path;
    float fPathTime; // ms; also the wait while waiting
    float fProgress;
    float fIncrement;
    BYTE byState;
    BYTE byHp;
    EffectHandle ahSmoke[2];
    float vPos[3];
    SActorRecord* pActor;
    int nIndex;

    void Reset(int k, const SMapGameShipKind* kind, SActorRecord* actor);
    // One step; true when the ship completed its path in this call.
    bool Update(float step);
    void StartSmoke();
    void EndSmoke();
};

enum : BYTE { MAP_GAME_FADE_IN = 0, MAP_GAME_RUN = 1, MAP_GAME_FADE_OUT = 2 };

class CMapGame {
  public:
    BYTE m_byLoop;
    BYTE m_byGauge;
    WORD m_wScore;
    SMapGameShip m_Ships[MAP_GAME_SHIPS];
    float m_fCoolDown;
    IDirect3DTexture8* m_pDigits;
    IDirect3DTexture8* m_pSecond;
    EffectHandle m_ahShell[MAP_GAME_SHELLS];
    D3DXMATRIX m_mView, m_mProj;
    float m_fYaw, m_fPitch;
    bool m_bAsking;  // the stop question is open
    bool m_bLeaving; // the player agreed to stop (or the gauge ran out)
    bool m_bRunning; // between Start and End
    // What the game replaced, put back at the end.
    SActorRecord m_aSavedActor[MAX_ACTOR];
    SChrRecord m_aSavedChr[MAX_CHR];
    SCameraParam m_SavedCamera;
    DWORD m_dwSavedState;
    bool m_bMinimapOpen;

    void Start();
    void End();
    bool LoadMap();
    // The state step: camera, aiming, firing and the end rule; false once the game should end.
    bool Run();
    void Update(float step);
    // The pointer point (640 x 480) whose aim passes through the ship; false behind the eye.
    bool AimPointOf(const SMapGameShip& s, POINT* out) const;
    void Aim();
    void TestHits();
    void Draw();
    static void DrawOverlay();
    // Time scale of the frame timer for the held keys: 0.3 with Shift, 0 with Nonconvert.
    static float KeyTimeScale();
};
extern CMapGame g_MapGame;

void RunMapGame();
void SetMapGameDrawHook(void (*hook)());
void CallMapGameDrawHook();
// Where the pointer's ray (through the unprojected near and far points) meets the plane
// z = 100: the point the camera turns to and the shells fly at.
void AimPoint(const D3DXVECTOR3& nearPoint, const D3DXVECTOR3& farPoint, D3DXVECTOR3* out);
// The ship's damage to the gauge, not below 0.
BYTE LowerGauge(BYTE gauge, int damage);
WORD AddScore(WORD score, int points);
// The damage smoke a ship shows with hp of full left: 2 below a quarter, 1 below half, else 0.
int SmokeLevel(int hp, int full);

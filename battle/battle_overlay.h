// The battle's two passes of the frame draw: the 3-D floor markers after the scene (reachable
// cells, area cells, the board walls) and the 2-D furniture over the picture in a fixed order
// (condition icons, cut-ins, AT bar, plates, gauges, popups, command menu, S-break buttons,
// cursor and target markers). Also the target marker, the reach and area markers made of system
// effects, the system-effect starters and the battle sound-effect call.
#pragma once
#include "platform/d3dx8.h"
#include "platform/wintypes.h"

struct SBtObjWork;
struct SBtDispWork;

// The battle textures the screen draws from.
constexpr int BT_TEX_HUD = 0;    // condition icons (and the command menu's and plates' cells)
constexpr int BT_TEX_FONT = 1;   // the letters of the condition and system words
constexpr int BT_TEX_BANNER = 2; // the AT-bonus names
constexpr int BT_TEX_SCREEN = 5; // digits, the cursor and target markers, the gauge bar
// The status plates' corner piece.
constexpr int BT_TEX_ORNAMENT = 4;

constexpr int BT_SE_MUTE_FLAG = 0x100; // second state word: battle sounds off
constexpr int BT_EFFECT_AREA = 51, BT_EFFECT_REACH = 53, BT_EFFECT_AREA_FLAG = 54;

// The floor quads' corner colours.
extern const DWORD g_adwReachCell[4];
extern const DWORD g_adwCursorCell[4];
extern const DWORD g_adwAreaCell[4];

// Magnification and minification filter of stage 0.
void BtFilter(DWORD filter);
void DrawConditionIcons();
void DrawConditionIcon(int n, float x, float y, DWORD colour);
// kind 0: the first target of a valid cursor, 1 otherwise.
void DrawTargetMarker(float x, float height, float z, int kind);
// Numbers of 60 and above start nothing; false then or when nothing started.
bool PutSysEffect(int* handle, SBtObjWork* caster, SBtObjWork* attached, const D3DXVECTOR3* pos,
                  const D3DXVECTOR3* rot, bool scaled, int number);
bool PutSysEffectEx(int* handle, SBtObjWork* caster, SBtObjWork* attached,
                    const D3DXVECTOR3* pos, const D3DXVECTOR3* rot, const D3DXVECTOR3* scale,
                    int number);
// Plays unless the second state word's bit 0x100 or the sound-effect mute setting is set.
bool PlayBattleSe(int number);
// Every battle frame: the display records, fades, popups, gauges and the units' screen boxes
// (after the camera).
void UpdateBattleScreen(float stepMs);
// Floor quads drawn by the last DrawFloorMarkers (tests and the bench).
extern int g_nBtFloorQuads;

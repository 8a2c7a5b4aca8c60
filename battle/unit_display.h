// Unit display: the battle units queued into the depth-sorted display list and drawn as chip
// figures (camera-facing quads of the unit's chip pattern for its facing) or as models, their
// blob shadows by the ShadowQuality setting, the dimming of the board during command input,
// per-unit colour fades, the model placement and the attachment of units to model frames.
#pragma once
#include "platform/d3dx8.h"
#include "platform/wintypes.h"

struct SBtObjWork;
struct SBtDispWork;
class CObjFile;
class CObjFrame;

constexpr int BT_ATTACH_ENTRIES = 128;
constexpr WORD BT_ATTACH_NONE = 0xFFFF;
struct SBtUnitAttach {
    WORD awOwner[BT_ATTACH_ENTRIES]; // 0-20 a unit's first model, 100 + n X-model slot n
    WORD awUnit[BT_ATTACH_ENTRIES];
    CObjFrame* apFrame[BT_ATTACH_ENTRIES];
    char aszName[BT_ATTACH_ENTRIES][24];
};
extern SBtUnitAttach g_UnitAttach;
// Units drawn since the counter was cleared (tests and the bench).
extern DWORD g_dwBtUnitsDrawn;

// The display-list callback.
void DrawBtlUnitProc(SBtObjWork* unit);
// Every frame from the battle loop: the dimming in phases 13 and 29, after-images and models.
void UpdateUnitDisplay(float stepMs);
void UpdateUnitFades(float stepMs);
// k: sub-record 0 or 1; ms 0 stops it.
void StartUnitFade(int slot, int k, float ms);
void PlaceUnitModel(int slot, float stepMs);
void RefreshUnitDisplay();
void AttachUnitToFrame(int entry, int owner, const char* name, int unit);
void RebuildUnitAttach();
void UpdateAttachedPos(int slot);
void ClearUnitAttach();
void DrawUnitGhosts(SBtDispWork* disp);

// The pattern a chip unit shows: frame x 8 + the facing relative to the camera in eighths.
int GetBtlUnitPattern(const SBtDispWork* disp, float cameraYaw);
// The shadow mode of a unit's shadow byte at a quality (-1: not drawn in pass 1).
int GetBtlShadowMode(BYTE shadowByte, int quality);

// Effects take the unit's two display colours; false for a unit without a display record.
bool GetBtlUnitColors(SBtObjWork* unit, DWORD colors[2]);
// The display unit that casts the model sun shadow, searched from unit 18 down.
bool GetBtlModelShadowUnit(D3DXVECTOR3* position, CObjFile** model, float* size);

// --- what the battle rules call of the screen ---
// Floating numbers: kind 0 damage, 1 HP change, 2 EP change, 6 gains.
void BtShowNumber(SBtObjWork* unit, int kind, int value);
// A condition word over the unit, queued behind the unit's other words.
void BtPopupText(SBtObjWork* unit, const char* text, DWORD colour);
// "MISS", "DEAD" or "LEVEL UP" over the unit at once.
void BtSystemMessage(SBtObjWork* unit, const char* text);
// Gauge kinds 0 HP, 1 EP, 2 CP; plate: the party status plate's gauge (the plates own those).
void BtAnimateGauge(SBtObjWork* unit, int kind, DWORD from, DWORD to, DWORD max, bool plate);
void BtHideUnit(SBtObjWork* unit);
void BtShowUnit(SBtObjWork* unit, int withMarks);
void BtFadeInUnit(SBtObjWork* unit, float ms);
void BtFadeOutUnit(SBtObjWork* unit, float ms);
bool BtIsUnitFadeDone(SBtObjWork* unit);
void BtCameraPreset(int preset, DWORD ms);
void BtCameraOrbitMode();
// A condition word over the unit (queued as ShowConditionMsg does).
void BtConditionMessage(SBtObjWork* unit, const char* text, DWORD colour);
// True while any floating number, condition or system word is active.
bool BtMessagesPending();
// True while a popup text is still on the screen.
bool BtPopupsOpen();
// The battle overlays cleared: floating numbers, message queues, words and gauges.
void BtClearOverlays();
// The unit follows a frame of the owner's model (owner 0-20 a unit, 100 + n an X-model slot;
// an empty frame name ends it).
void BtAttachToFrame(SBtObjWork* unit, int owner, const char* frame);

// The named frame of a unit's current model (owner 0-20) or of X-model slot 0 (owner
// BT_XMODEL_OWNER); null without the model or the frame.
constexpr int BT_XMODEL_OWNER = 239;
class CObjFrame;
CObjFrame* FindBtlModelFrame(int owner, const char* name);

// The scene's linear vertex fog. The current parameters live in the game-state block (so a save
// keeps its fog); g_Fog sends them to the device, switches fog and fades its range.
#pragma once
#include "core/game_state.h"

class CFog {
  public:
    // Fog on with the current colour and density, linear vertex fog, no range fog.
    void Apply();
    // The current start and end to the device.
    void ApplyRange();
    // Start 1, end 0: for geometry whose vertex shader writes its own fog.
    void SetNoFogRange();
    void Enable();
    void Disable();
    // Stores into the current record only; Apply / ApplyRange send them.
    void SetParam(DWORD color, float start, float end, float density);
    // 0 for start or end means the map's value; duration 0 sets the range at once.
    void StartFade(float start, float end, DWORD durationMs);
    void Update(float stepMs);

    BYTE m_bFading = 0;
    float m_fDuration = 0.f;
    float m_fElapsed = 0.f;
    SFogParam m_Saved = {};
    float m_fTargetStart = 0.f;
    float m_fTargetEnd = 0.f;
    SFogParam m_Map = {}; // the map's fog record (placement-file loader)
    SFogParam* m_pParam = &g_GameState.fog;
};
extern CFog g_Fog;

// Everything zero, the parameter pointer on the live game-state block.
void InitFog();
// The map's record for a new scene: start 20, end 120.
void ResetMapFog();

// The town-name window: a small centred window near the top of the screen with a place's name
// and its kind label above it, which fades in, holds for a moment and fades away by itself.
#pragma once
#include "ui/window.h"

class CTownNameWindow : public CWindow {
  public:
    int m_nTown = -1;
    float m_fHold = 0;
    bool m_bStay = false; // held until closed (the map viewers' name), not faded by itself

    // False (nothing shown) for a town without a record or with an empty name.
    bool Open(int town);
    void Update() override; // the fade in, hold and fade out
    void DrawContents() override;
};
extern CTownNameWindow g_TownNameWindow;

// The kind label of a town kind ("" for kind 0).
const char* TownKindLabel(int kind);
// The town's name and kind; false without a record.
bool GetTownName(int town, const char** name, int* kind);

void OpenTownNameWindow(WORD id);
void CloseTownNameWindow();
bool IsTownNameWindowOpen(WORD id);

// Drawing of the game's own mouse pointer: a 32 x 32 pixel quad of the system texture's cell of
// the current shape, the hot-spot texel on the pointer; shape 0 is the walking-direction arrow,
// turned towards the pointer from the leader's screen position and laid down in perspective.
#pragma once
#include "core/mouse_cursor.h"
#include "render/render_mode.h"

// World transform identity, the current view through the state cache, then the pointer.
void DrawMouseCursor();
// The pointer's sprite (nothing while hidden or without a drawn shape).
void DrawCursor(const CMouseCursor& cursor);
// The four corners DrawCursor draws, in device pixels; false when nothing is drawn.
bool GetCursorQuad(const CMouseCursor& cursor, SScreenVertex v[4]);
// Whole degrees 0-359 from the leader's screen position to the last cursor position (0 up, 90
// right); 0 when there is no leader or it cannot be projected.
int GetCursorArrowAngle();

// Where the system texture comes from (work texture 15); null: the pointer is drawn untextured.
void SetCursorTextureSource(IDirect3DTexture8* (*systemTexture)());

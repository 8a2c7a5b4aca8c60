// The frame draw: the one place where a whole picture is put together. DrawFrame draws the
// off-screen passes, the 3-D scene, the screen filters, the 2-D overlays, the fades and the
// windows, then presents (paced by the FpsMode setting); DrawFieldScene draws the 3-D scene in
// its fixed order of display lists, map layers and character passes; DrawMapModel one map layer.
#pragma once
#include "platform/d3dx8.h"
#include "platform/wintypes.h"

extern DWORD g_dwClearColor;
// Presents of the last frames (tests): counted by DrawFrame after each present.
extern DWORD g_dwFramePresents;
// Frames whose drawing the device test skipped (tests).
extern DWORD g_dwFramesSkipped;

void DrawFrame(BYTE full, BYTE withFades);
void DrawFieldScene(int unused = 0);
void DrawMapModel(BYTE collect);
void ClearScreen(int unused = 0);
void ClearDepthBuffer();
void CaptureSceneFrame(int grey);
void SetViewTransform();
void SetSceneShaderConstants();
void SetDefaultAlphaStates();
void UpdateMapAnimation(float frameMs);
// FpsMode 1: wait (sleeping, with the message pump) until 32 ms have passed since the last
// present; nothing in other modes.
void WaitPresentInterval();

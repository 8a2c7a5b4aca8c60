// Where the game state, the saves and the settings meet parts that are built on their own: the
// character status and the inventory, the data tables, the partner slots of the script engine,
// the camera, the frame timer's play time, the program folder, the user name and the error
// message box. game_state_links.cpp holds their least bodies; each goes when its owner lands
// (the owner's definition then takes its place, and this header includes the owner's header).
#pragma once
#include "core/chr_status.h"
#include "core/data_tables.h"
#include "core/inventory.h"
#include "core/field_services.h"
#include "platform/win32.h"

// Script engine.
void RemovePartner(WORD id);
// The camera's new-game set-up: target (0, 0, 0), eye offset (0, 9.5, -10), yaw 0, zoom 2.8,
// field of view 15 degrees, into the active camera parameter record.
void InitNewGameCamera();
// The frame timer's play time in whole ms (g_FrameTimer).
DWORD GetFrameTimerPlayTime();
void SetFrameTimerPlayTime(DWORD ms);
// The program folder in game form with its trailing backslash (g_szExeDir).
const char* GetProgramFolder();
// The error message box of the game (CP932 text).
void ShowErrorMessageBox(const char* text);

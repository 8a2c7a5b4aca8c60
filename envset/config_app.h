// The settings tool's main dialog without its toolkit: the three pages, the instance lock, and
// what OK, "ゲーム開始" and "セーブフォルダ" do.
#pragma once
#include <string>

#include "envset/config_page.h"
#include "envset/input_pages.h"

constexpr const char* CONFIG_MUTEX_NAME = "kt42_config";

extern CScreenPage g_ScreenPage;
extern CSoundPage g_SoundPage;
extern CInputPage g_InputPage;

// Reads the settings file and sets every page from it (the device list and the controller
// access are created before).
void ConfigLoadPages();
// Reads the settings file again (so that keys no page edits keep what the game wrote since),
// saves the pages into it in the order screen, sound, input, and writes it. False when the file
// could not be written.
bool ConfigSavePages();

// The game's instance lock is held by a running game.
bool IsGameRunning();

enum EGameStart { GAME_STARTED, GAME_RUNNING, GAME_SAVE_FAILED, GAME_START_FAILED };
// The "ゲーム開始" command: refused while the game runs; otherwise the pages are saved and the
// game in the tool's own folder is started with that folder as its working directory. On
// GAME_START_FAILED the settings are saved and error says why the start failed.
EGameStart ConfigStartGame(std::string* error);
// The tool's own folder (host form, trailing slash); tests may set another one.
std::string GetToolFolder();
void SetToolFolder(const char* hostFolder);
// The save folder (host form), created when missing; false when there is none.
bool GetSaveFolder(std::string* out);

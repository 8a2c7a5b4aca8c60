// The user-data folder and the paths of save and settings files in it.
//
// This game's folder is the user-data path + "KT_VELM2\", the previous game's + "KT4\"; without a
// user-data path, "SAVE\" in the program folder. The user-data path is $XDG_DATA_HOME/Quorel/
// ($HOME/.local/share/Quorel/ when XDG_DATA_HOME is unset or not absolute). Paths are game paths
// (CP932, backslashes) in buffers of MAX_PATH bytes; a path that does not fit is refused, never
// cut.
#pragma once
#include "platform/wintypes.h"
#include <cstddef>

// The name with "LOG_ID" applied: when the environment variable holds only letters and digits and
// the name has at least 3 characters, its last 3 characters are replaced by the first (up to 3)
// characters of LOG_ID. False when the result does not fit outSize.
bool ApplyLogId(const char* name, char* out, size_t outSize);

// out (MAX_PATH) = the user-data path + subFolder; 0, or -1 when there is none or it does not
// fit. The user name and module path are used by the 9x branch only.
int GetUserDataPath(char* out, const char* user, const char* subFolder, const char* modulePath);
// The branch of the Windows NT line: here the XDG data folder + "Quorel\". 1 found, -1 none.
int GetUserDataPathNT(char* out, const char* user, const char* modulePath);
// The branch of Windows 95/98/Me: the "Quorel" folder above the module + "USERS\" + user + "\".
// 0 found, -1 none. Kept for its rule; GetUserDataPath always takes the NT branch.
int GetUserDataPath9x(char* out, const char* user, const char* modulePath);

// Creates every folder along the game path (existing ones are left); 0, or -1 when the last one
// does not exist afterwards.
int CreateDirectoryTree(const char* path);
// This game's save folder + name (with LOG_ID); the folder chain is created. out and folder (or
// null) are MAX_PATH buffers. False when the path does not fit.
bool GetSavePath(char* out, char* folder, const char* name);
// The previous game's save folder + name (with LOG_ID); creates nothing.
bool GetEbrSavePath(char* out, char* folder, const char* name);
// Creates the folder (one level); logs when it was made.
bool CreateSaveDirectory(const char* folder);

// Test hook: the folder (game form, trailing backslash) that holds the "SAVE\" fallback; null
// goes back to the program folder.
void SetSaveFallbackFolder(const char* folder);

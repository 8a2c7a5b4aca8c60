// Start-up checks of the game data: every archive pair present and whole, and the first member
// that failed to load while start-up was watching, so that a damaged data set is named to the
// player instead of running on half loaded.
#pragma once
#include "core/archive.h"
#include <cstddef>

// After LoadArchiveDirs: every pair in folder (game form, trailing backslash) has a readable
// directory and a data file that starts with its magic and holds every member the directory
// lists. False with the first problem ("KT4_DT20.DAT is shorter than ...") in problem; *missing
// counts the pairs of which neither file exists (63: no game data there at all).
bool CheckArchivePairs(const char* folder, char* problem, size_t size, int* missing);

// Member failures are recorded only while watched; the first one is kept.
void WatchMemberFailures(bool on);
void NoteMemberFailure(FILE_ID id, const char* name, const char* why);
// The first failure since the watch began ("KT4_DT22.DAT, member T_NAME._DT: ..."); false when
// none was recorded. The record is cleared.
bool TakeMemberFailure(char* out, size_t size);

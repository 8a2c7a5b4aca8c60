// Where the update installer looks for the install folder: the small settings file
// "$XDG_CONFIG_HOME/Quorel/Usrloc.ini" (~/.config when unset), whose section [Usrloc] holds the
// key KT_VELM2 with the folder, as the registry value of the same names did.
//
//   [Usrloc]
//   KT_VELM2=/home/me/games/kt4
#pragma once
#include <cstddef>
#include <string>

constexpr size_t INSTALL_CONFIG_MAX_SIZE = 64 * 1024; // a longer file is refused
constexpr size_t INSTALL_PATH_MAX = 4095;

// The folder from the file's text: the first KT_VELM2 of section [Usrloc] (names without regard
// to case, blanks around names and values dropped). False unless it is an absolute path of at
// most INSTALL_PATH_MAX bytes without control characters.
bool ParseInstallConfig(const char* text, size_t size, std::string* folder);
// The path of the settings file; false when neither XDG_CONFIG_HOME nor HOME is usable.
bool InstallConfigPath(std::string* path);
// Reads the settings file (it only reads: nothing is created). False when it is missing, too
// long, unreadable or holds no usable folder.
bool FindInstallFolder(std::string* folder);

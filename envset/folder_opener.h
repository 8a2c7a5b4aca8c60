// Opening a folder in the desktop's file manager, with an honest answer when nothing can.
#pragma once
#include <string>

// Starts the program the desktop names for folders (the default handler of "inode/directory")
// on the folder. False, with why in words, when no program is set for folders or it cannot be
// started; the shell's generic "open" is not used, since it reports success on a desktop
// without any file manager.
bool OpenFolderInFileManager(const std::string& folder, std::string* why);

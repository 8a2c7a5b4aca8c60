// Process entry: keeps the argument vector, builds the Windows-style command line, runs WinMain.
#include "core/entry.h"
#include "core/globals.h"
#include "platform/win32.h"

int main(int argc, char** argv) {
    g_nArgc = argc;
    g_ppArgv = argv;
    std::string cmd = BuildCommandLine(argc, argv);
    return WinMain(nullptr, nullptr, cmd.data(), SW_SHOWNORMAL);
}

// Process entry: builds the Windows-style command line and runs WinMain.
#include "core/entry.h"
#include <string>

int main(int argc, char** argv) {
    std::string cmd;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) cmd += ' ';
        cmd += argv[i];
    }
    return WinMain(nullptr, nullptr, cmd.data(), 1);
}

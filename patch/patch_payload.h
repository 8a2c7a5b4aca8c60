// The files the update installer carries, embedded into it at build time.
#pragma once
#include <cstddef>

struct SPayloadFile {
    const char* name; // file name in the install folder
    const unsigned char* data;
    size_t size;
    const char* sha256; // lower-case hexadecimal, of data
    bool executable;
    bool desktopEntry; // a template: "@EXEC@" and "@PATH@" become the install folder's
};

// Generated from this build: the game, the settings tool, the desktop entry and three archive
// pairs, in install order.
extern const SPayloadFile g_PatchPayload[];
extern const int g_PatchPayloadCount;

// The OPS writer of kt4tool: a map's objects, scene flags, fog, sun block and point lights from
// a readable source into the binary OPS file the game reads (field/map_object.h).
//
// Source, one statement a line, '#' or ';' starts a comment:
//   scene FLAGS                       scene flags ORed into the state word (fog 0x10,
//                                     nosunshadow 0x40, or numbers)
//   fog COLOUR START END [WORD]       fog colour ARGB (hex), range, the fourth word
//   sun KEY VALUE...                  flags F | scale R G B | gain G | dir X Y Z | shadow S
//   light X Y Z KEY VALUE...          colour R G B | intensity I | radius R | flags F
//   object NAME KEY VALUE...          pos X Y Z | yaw Y | flags F | frames A B | frame F |
//                                     start S | target T | fps N | sound N | elapsed E |
//                                     duration D
// Flags are numbers or names joined by '|': billboard open hidden animating touch loop solid
// near cullwhole frame0 collision sound nomeshcull unlit turnriders sky. The sun block starts
// at the game's reset values; the game moves its direction by (-0.2, 0, -0.4) when it reads it.
#pragma once
#include "core/game_state.h"
#include "field/lights.h"
#include "field/map_object.h"
#include <cstdint>
#include <string>
#include <vector>

struct OpsSource {
    uint32_t scene = 0;
    SFogParam fog = {0xFFFFFFFF, 20.f, 120.f, 0.f};
    SSunLight sun = {};
    std::vector<SOpsObject> objects; // more than 64 are written as given
    std::vector<SMapLight> lights;
    OpsSource();
};

bool ParseOpsSource(const std::string& text, OpsSource* out, std::string* error);
std::vector<uint8_t> WriteOpsImage(const OpsSource& src);
// A named object record at a place, everything else zero (tests and the parser).
SOpsObject MakeOpsObject(const char* name, float x, float y, float z);

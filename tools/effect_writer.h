// Effect (".eff") and placement set (".eps") writers from readable sources.
//
// Effect source: one statement a line, '#' starts a comment.
//   effect NAME                  starts a record (NAME is the file's base name, folders allowed)
//   flags N | cull N | name TEXT | texture I FILE | child I FILE
//   emitter I                    the following emitter statements fill emitter I
//     FIELD V...                 a field of the emitter table (effect_writer.cpp), e.g. kind 9
//     key pos|rot|scale|orbit TIME FLAGS MINX MINY MINZ MAXX MAXY MAXZ
//     color1|color2 TIME EXTRA A R G B
//     spawn SLOT WHAT INDEX LIMIT PER START INTERVAL EXTRA TRIGGER PLACEMENT [TIMER]
// Placement source: "place NAME X Y Z YAW PITCH ROLL SX SY SZ [FLAGS]" one a line.
#pragma once
#include "render/effect_data.h"
#include "render/effect_placement.h"
#include <cstdint>
#include <string>
#include <vector>

struct EffectSourceFile {
    std::string name; // base name with folders ("battle\\damage0")
    SEffectData data;
};

bool ParseEffectSource(const std::string& text, std::vector<EffectSourceFile>& out,
                       std::string* why);
std::vector<uint8_t> MakeEffectFile(const SEffectData& d);
bool ParsePlacementSource(const std::string& text, std::vector<SEffectPlaceRecord>& out,
                          std::string* why);
std::vector<uint8_t> MakePlacementFile(const std::vector<SEffectPlaceRecord>& recs);
// A small radial glow picture (BMP, 24-bit) for the sample effects' texture.
std::vector<uint8_t> MakeGlowBitmap(int size);

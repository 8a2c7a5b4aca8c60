// kt4tool's scenario assembler and disassembler: a readable text form of scenario files
// ("._SN": header, entries, people, monster symbols, areas, triggers, names, functions and
// byte code) and of ".ent" area files, written with the records of script/scenario.h.
//
// Text form, one statement a line, ";" starts a comment:
//   scenario | ent                      the kind of file (first statement)
//   folder "name"  model "file.x"  bgm N  item_event SCRIPT FUNC|none  subscript I FILEID
//   chips ID...   patterns ID...
//   entry N key values...                map entry record N (pos, dir, eye, target, zoom, fov,
//                                        yaw, yawrange, north, flags, town, init, reinit)
//   npc "name" key values...             pos dir word speed chip flags init talk
//   monster key values...                pos dir chip flags init battle winflag
//   area key values...                   box flags call
//   trigger key values...                pos flags call
//   raw OFFSET HEX                       bytes of the record above that no key covers
//   functions NAME...                    the function table in order (or "function NAME" in
//                                        the code, which appends to it and labels the spot)
//   NAME:                                a label
//   OPERATION operands                   by name or as "op 0xNN"; targets are labels or @N
//   bytes HEX...                         bytes as they are
// Positions in records are in world units with up to three decimals ("1.5" = 1500).
// Expressions are postfix in parentheses: (work:3 1 +), with {operation ...} inline.
// An ".ent" file holds "area" lines with min, max, arrival, dir, fade, flags, north, target,
// entry, eye, yaw, zoom, fov, camtarget, yawrange, town.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Assembles text into the file's bytes; false with a message naming the line on an error.
bool AssembleScenario(const std::string& text, std::vector<uint8_t>& out, std::string* error);
// Text of a scenario or ".ent" file (kind chosen by its shape); false when it is neither. With
// exact, also false when the text would not assemble to the same bytes (tables out of the
// assembler's order or overlapping): the text is then still there for reading.
bool DisassembleScenario(const std::vector<uint8_t>& file, std::string& text, std::string* error,
                         bool exact = true);

// The layout string of an operation (as the disassembler reads it), null for bytes >= 0xDB.
const char* ScenarioOpLayout(int op);
const char* ScenarioOpName(int op);

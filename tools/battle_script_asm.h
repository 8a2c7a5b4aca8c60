// Battle action script assembler and disassembler (the image layout and the operation table are
// battle/battle_script.h's).
//
// Source syntax, one statement a line ('#' starts a comment outside quotes):
//   .entries NAME, NAME, -, ...   the entry table in order: a label, or - for no entry (0xFFFF);
//                                 several lines append
//   .pairs A,B A,B ...            the 8 motion byte pairs (missing pairs are 0x80,0xBD)
//   .chip CHIP PATTERN            a chip list pair (the resource list)
//   .model NAME                   a model name (at most 23 characters)
//   LABEL:                        a code label (letters, digits, _ and .)
//   OP OPERAND, OPERAND, ...      an operation by name (battle/battle_script.cpp's table)
//   .byte N, N, ...               raw bytes
// Operands: integers (decimal, 0x hex, negative), labels where the operation takes a code
// offset (goto, if, call, target_jump_end, thread_start; a number is taken as an offset too),
// the unit names self (255), target (254), none (253), each (252), all (247), and "texts" (UTF-8,
// stored as CP932; \n \" \\ \xNN). say_random takes its count and then its texts (the empty
// ending text is added); xmodel takes its sub-command and slot, then a name for sub-command 1
// or four integers.
//
// Layout written: the 6-byte header, the resource list at +6 (chips, end mark, model names, empty
// name), the entry table, the 8 pairs, then the code in source order. Disassembling such an image
// and assembling the text again gives the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// False and "line N: why" on an error (unknown op, bad operand, missing or duplicate label, an
// image over 20,000 bytes).
bool AssembleBtScript(const std::string& source, std::vector<uint8_t>& out, std::string* why);
// False (and why) when the header does not fit; code that is no operation is written as .byte.
bool DisassembleBtScript(const uint8_t* image, size_t size, std::string& out, std::string* why);

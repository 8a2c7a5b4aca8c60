/*
 * Turns scenario and area files into text and back, and adds the sample scenario to the archives.
 * Both directions read the same tables: kOps gives each operation's name and operand layout, the
 * SField tables give the records' fields. CAssembler gathers records and code line by line,
 * leaving zeros where functions and labels are still unknown; its finish step lays out the tables
 * and fills those in. CDisassembler writes out header, tables and records, then sweeps the code
 * twice, first to learn where commands start and then to print them with labels.
 * DisassembleScenario can assemble its own text again and compare the result.
 */
#include "tools/scenario_asm.h"
#include "platform/text_codec.h"
#include "script/scenario.h"
#include "script/script.h"
#include "tools/archiver.h"
#include "tools/packer.h"
#include "tools/tool_command.h"
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace {

// --- Operations: name and operand layout ---
// b u8, w u16, h i16, d i32, u u32 (hex), s zero-terminated text, E expression, L code target,
// S switch table, K / J fork end (skip 7 / 10), R<n> n plain bytes, P the spline's mode byte and
// the operands of its mode, V operands that follow a leading mode (below), ? a layout the tool
// does not know (only "bytes" can write it).
struct SOpInfo {
    // Matched as a whole word when assembling, so it must be unique in kOps: the lookup keeps the
    // last match.
    const char* name;
    // The same letters drive Command and Decode, so a changed layout changes both directions
    // together. V and P count only as the first letter; the other letters are read in order.
    const char* layout;
};
// The spline operation's operands after its mode byte: 0 start a path, 1 add a point, 2 follow.
const char* const kSplineModes[3] = {"w", "ddd", "wdb"};
// Operations whose operands depend on a leading mode ("V"): the head is read first, then the
// tail that its values call for. Q a quest list (at most 12 u16, ended by 0xffff unless full),
// T a u16 list ended by 0xffff (at most 32 entries).
const char* VarHead(int op) {
    // Only operations whose layout is V get here. The heads consist of b and w alone, which is
    // what Decode records for VarTail; a head with another letter would need that changed too.
    switch (op) {
    case 0x16:
    case 0xd9:
        return "b";
    case 0x28:
    case 0x29:
        return "wb";
    case 0x37:
    case 0xc9:
    case 0xcc:
        return "bb";
    default: // 0x2a
        return "";
    }
}
// Gives the operands that follow once the head's values are known; v holds the head's integers in
// order, with 0 standing in for a missing one. For example quest_get with the head 5 1 goes on
// with a u16, and with the head 5 0 it goes on with a byte.
std::string VarTail(int op, const std::vector<int64_t>& v) {
    const int64_t a = v.size() > 0 ? v[0] : 0, b = v.size() > 1 ? v[1] : 0;
    switch (op) {
    case 0x16:
        return a == 2 ? "dddd" : "";
    case 0x28:
        return b == 1 || b == 2 ? "w" : b == 3 || b == 4 ? "b" : "";
    case 0x29:
        return b == 1 ? "w" : "b";
    case 0x2a:
        return "Q";
    case 0x37:
        return b == 127 || (b >= 128 && b <= 135) ? "b" : "";
    case 0xc9:
        // The second head byte counts the u16 values before the list: party_select 1 2 continues
        // as wwT.
        return std::string(size_t(b < 0 ? 0 : b), 'w') + "T";
    case 0xcc:
        return a == 0 ? "wwb" : a == 1 ? "s" : "";
    case 0xd9:
        return a == 0 ? "s" : "";
    }
    return "";
}
// This limit and the next one decide in both directions where a list ends, so they are part of the
// format and not just buffer sizes.
constexpr int QUEST_LIST_MAX = 12;
constexpr int MEMBER_LIST_MAX = 32;

// The position in the table is the opcode, so a row may not be moved or left out: jump_if is row 2
// and is written as byte 2. The bound 219 appears again as a plain number in Command, Decode and
// the two lookups at the end of the file. The assembler finds rows by name, so names must stay
// distinct, as with no_op, no_op_4e and no_op_50.
const SOpInfo kOps[219] = {
    {"end", ""},                         // 00
    {"ret", ""},                         // 01
    {"jump_if", "EL"},                   // 02
    {"jump", "L"},                       // 03
    {"jump_switch", "ES"},               // 04
    {"call_func", "bw"},                 // 05
    {"new_scene", "ubbb"},               // 06
    {"halt", ""},                        // 07
    {"sleep", "u"},                      // 08
    {"set_state_bits", "u"},             // 09
    {"clear_state_bits", "u"},           // 0a
    {"fade_out", "ddb"},                 // 0b
    {"fade_in", "dd"},                   // 0c
    {"wait_fade", ""},                   // 0d
    {"cross_fade", "d"},                 // 0e
    {"battle", "ddbwb"},                 // 0f
    {"ent_area_enable", "bb"},           // 10
    {"fog", "bbbddd"},                   // 11
    {"fog_fade", "ddu"},                 // 12
    {"town_name", "w"},                  // 13
    {"screen_tint", "dddbd"},            // 14
    {"screen_tint_end", "d"},            // 15
    {"minimap", "V"},                    // 16
    {"save_menu", ""},                   // 17
    {"item_list", "R3"},                 // 18
    {"event_begin", "b"},                // 19
    {"event_end", "b"},                  // 1a
    {"bind_ent_event", "bbw"},           // 1b
    {"bind_object_event", "bbw"},        // 1c
    {"bgm_play", "b"},                   // 1d
    {"bgm_play_map", ""},                // 1e
    {"bgm_volume", "bd"},                // 1f
    {"bgm_stop", "d"},                   // 20
    {"bgm_wait", ""},                    // 21
    {"se_play", "wbb"},                  // 22
    {"se_stop", "w"},                    // 23
    {"se_volume", "wb"},                 // 24
    {"ambient_sound", "wdddddbd"},       // 25
    {"se_play_pump", "w"},               // 26
    {"get_flag_byte", ""},               // 27
    {"quest_set", "V"},                  // 28
    {"quest_get", "V"},                  // 29
    {"quest_board", "V"},                // 2a
    {"quest_bonus_bp", "wh"},            // 2b
    {"quest_bonus_mira", "wh"},          // 2c
    {"party_add", "bbb"},                // 2d
    {"party_remove", "bb"},              // 2e
    {"party_clear", ""},                 // 2f
    {"party_gather", "b"},               // 30
    {"status_set", "bbw"},               // 31
    {"SetCondition", "bw"},              // 32
    {"reSetCondition", "bw"},            // 33
    {"art_add", "bh"},                   // 34
    {"craft_add", "bw"},                 // 35
    {"scraft_add", "bw"},                // 36
    {"orbment_slot", "V"},               // 37
    {"sepith_add", "bw"},                // 38
    {"sepith_sub", "bw"},                // 39
    {"money_add", "w"},                  // 3a
    {"money_sub", "w"},                  // 3b
    {"bp_add", "w"},                     // 3c
    {"bp_sub", "w"},                     // 3d
    {"item_add", "ww"},                  // 3e
    {"item_remove", "ww"},               // 3f
    {"item_count", "wb"},                // 40
    {"equip", "bwb"},                    // 41
    {"party_slot", "b"},                 // 42
    {"task_run", "wbbw"},                // 43
    {"task_stop", "wb"},                 // 44
    {"task_fork", "wwK"},                // 45
    {"task_fork_long", "wwJ"},           // 46
    {"task_wait", "ww"},                 // 47
    {"wait_frame", ""},                  // 48
    {"event_run", "bw"},                 // 49
    {"task_suspend", "wb"},              // 4a
    {"task_resume", "wb"},               // 4b
    {"no_op", ""},                       // 4c
    {"set_work", "wE"},                  // 4d
    {"no_op_4e", ""},                    // 4e
    {"set_sysvar", "bE"},                // 4f
    {"no_op_50", ""},                    // 50
    {"set_actor_attr", "wbE"},           // 51
    {"talk_begin", "w"},                 // 52
    {"talk_end", "w"},                   // 53
    {"message", "s"},                    // 54
    {"wait_frame_55", ""},               // 55
    {"wait_key", "b"},                   // 56
    {"system_message", "wwws"},          // 57
    {"wait_text", ""},                   // 58
    {"wait_closed", ""},                 // 59
    {"message_place", "wwww"},           // 5a
    {"speech", "ws"},                    // 5b
    {"speech_named", "wss"},             // 5c
    {"choice", "wwwbs"},                 // 5d
    {"wait_choice", "w"},                // 5e
    {"choice_close", "w"},               // 5f
    {"speaker_name", "s"},               // 60
    {"speaker_name_id", "w"},            // 61
    {"emotion", "wddbbdb"},              // 62
    {"emotion_end", "w"},                // 63
    {"trigger_flag_set", "bw"},          // 64
    {"trigger_flag_clear", "bw"},        // 65
    {"camera_eye_mode", "w"},            // 66
    {"camera_eye_move", "dddu"},         // 67
    {"camera_eye_to_actor", "w"},        // 68
    {"camera_target_actor", "wu"},       // 69
    {"camera_follow", "w"},              // 6a
    {"camera_zoom", "du"},               // 6b
    {"camera_yaw", "du"},                // 6c
    {"camera_target", "dddu"},           // 6d
    {"camera_fov", "du"},                // 6e
    {"mapobj_frame", "wu"},              // 6f
    {"mapobj_play", "wd"},               // 70
    {"mapobj_flag_set", "ww"},           // 71
    {"mapobj_flag_clear", "ww"},         // 72
    {"mapobj_wait", "w"},                // 73
    {"material_cell", "wuw"},            // 74
    {"material_mode", "bub"},            // 75
    {"material_anim", "wuwuddbb"},       // 76
    {"scene_color", "bbbbd"},            // 77
    {"light_scale", "bbb"},              // 78
    {"light_flag_set", "bw"},            // 79
    {"light_flag_clear", "bw"},          // 7a
    {"light_burn", ""},                  // 7b
    {"camera_shake", "dddu"},            // 7c
    {"after_image", "bwww"},             // 7d
    {"sun_light", "hhhbd"},              // 7e
    {"load_effect", "bs"},               // 7f
    {"play_effect", "R52"},              // 80
    {"play_effectF", "bbbsdddwwwdddu"},  // 81
    {"stop_effect", "bb"},               // 82
    {"wait_effect", "bb"},               // 83
    {"release_effect", "b"},             // 84
    {"actor_restart", "w"},              // 85
    {"actor_chip", "wh"},                // 86
    {"actor_speed", "ww"},               // 87
    {"actor_place", "wdddw"},            // 88
    {"actor_place_ground", "wdddw"},     // 89
    {"turn_to_actor", "www"},            // 8a
    {"turn_to_point", "wddw"},           // 8b
    {"turn_to_angle", "www"},            // 8c
    {"walk_random", "wddddd"},           // 8d
    {"walk_to", "wddddb"},               // 8e
    {"walk_to_keep_dir", "wddddb"},      // 8f
    {"walk_by", "wddddb"},               // 90
    {"walk_by_keep_dir", "wddddb"},      // 91
    {"walk_to_actor", "wwddb"},          // 92
    {"walk_to_actor_keep_dir", "wwddb"}, // 93
    {"walk_dir", "bwwddb"},              // 94
    {"jump_by", "wddddd"},               // 95
    {"jump_to", "wddddd"},               // 96
    {"walk_circle", "wddddw"},           // 97
    {"spline", "P"},                     // 98
    {"anim_frames", "wbbd"},             // 99
    {"actor_flag_set", "ww"},            // 9a
    {"actor_flag_clear", "ww"},          // 9b
    {"chr_flag_set", "ww"},              // 9c
    {"chr_flag_clear", "ww"},            // 9d
    {"sway", "wddud"},                   // 9e
    {"color_fade", "wbbbbu"},            // 9f
    {"color_fade_rgb", "wbbbu"},         // a0
    {"ride_mapobj", "ww"},               // a1
    {"flag_set", "w"},                   // a2
    {"flag_clear", "w"},                 // a3
    {"no_op2", "R2"},                    // a4
    {"wait_flag_clear", "w"},            // a5
    {"wait_flag_set", "w"},              // a6
    {"wait_work", "ww"},                 // a7
    {"no_op5", "R5"},                    // a8
    {"town_service", "b"},               // a9
    {"party_save", ""},                  // aa
    {"party_restore", ""},               // ab
    {"recipe_learn", "w"},               // ac
    {"picture_open", "uwwd"},            // ad
    {"picture_close", "d"},              // ae
    {"town_service_arg", "bw"},          // af
    {"mapobj_speed", "wb"},              // b0
    {"mapobj_reload", "s"},              // b1
    {"event_area_flag", "bbw"},          // b2
    {"movie", "bsww"},                   // b3
    {"title", "b"},                      // b4
    {"monsters_reset", "b"},             // b5
    {"byte_table_set", "wb"},            // b6
    {"unequip_all", "b"},                // b7
    {"item_use", "ww"},                  // b8
    {"art_has", "bw"},                   // b9
    {"slot_has_quartz", "bb"},           // ba
    {"chr_display_set", "bbd"},          // bb
    {"chr_display_get", "bbw"},          // bc
    {"party_chips_reload", ""},          // bd
    {"zone_set", "bbwwwbdddddd"},        // be
    {"zone_modify", "bbww"},             // bf
    {"SysCommand", "bdddddddd"},         // c0
    {"placed_effect_param", "bbd"},      // c1
    {"camp_menu_exit", ""},              // c2
    {"wait_item_choice", "w"},           // c3
    {"flags2_set", "bu"},                // c4
    {"portrait", "bwwwwwwwwwwwdbs"},     // c5
    {"portrait_anim", "bbddd"},          // c6
    {"portrait_wait", "bbb"},            // c7
    {"place_name", "wwsbw"},             // c8
    {"party_select", "V"},               // c9
    {"mapobj_fade", "bbu"},              // ca
    {"partner_get", "b"},                // cb
    {"MenuOpen", "V"},                   // cc
    {"is_action_target", "w"},           // cd
    {"set_global_work", "bE"},           // ce
    {"attach_to_mapobj", "wbs"},         // cf
    {"camera_roll", "du"},               // d0
    {"actor_angles", "wdddu"},           // d1
    {"chip_load", "uub"},                // d2
    {"chip_release", "b"},               // d3
    {"status_get", "bb"},                // d4
    {"equip_get", "bb"},                 // d5
    {"inventory_backup", "b"},           // d6
    {"lantern", "bdw"},                  // d7
    {"mapobj_anim_time", "bw"},          // d8
    {"cut_in", "V"},                     // d9
    {"system_message_close", ""},        // da
};

struct SExprOp {
    const char* text;
    int op;
};
// Operators without operand bytes. Codes that carry data or end the expression (0, 1, 28, 30 to 33
// and 35) are handled by hand in Expression and DecodeExpr. A code in neither group is written as
// its number, for example op20.
const SExprOp kExprOps[] = {
    {"==", 2}, {"!=", 3}, {"<", 4},  {">", 5},    {"<=", 6}, {">=", 7},    {"!", 8},
    {"&&", 9}, {"&", 10}, {"|", 11}, {"+", 12},   {"-", 13}, {"neg", 14},  {"^", 15},
    {"*", 16}, {"/", 17}, {"%", 18}, {"nop", 19}, {"~", 29}, {"rand", 34},
};

// --- Record fields ---
// m int32 thousandths, w u16, h i16, x u16 (hex), u u32 (hex), f float, F function (u8 script,
// u16 function), G (i16, i16; -1 none), H (u16, u16; 0xFFFF none).
struct SField {
    // A nullptr key ends each table; Fields and Record both walk until they meet it.
    const char* key;
    char type;
    // Byte position within the record. For F, G and H this is where the script number lies, and
    // offset2 is where the function number lies.
    int offset;
    // Number of values after the key, laid side by side: box with type m and count 6 takes bytes 0
    // to 23.
    int count;
    int offset2;
};
// Bytes that no row mentions, here 12, 13 and 61 among others, are carried by raw lines when they
// are not zero.
const SField kEntryFields[] = {
    {"pos", 'm', 0, 3, 0},      {"dir", 'w', 14, 1, 0},      {"eye", 'm', 16, 3, 0},
    {"target", 'm', 28, 3, 0},  {"zoom", 'm', 40, 1, 0},     {"fov", 'm', 44, 1, 0},
    {"yaw", 'w', 48, 1, 0},     {"yawrange", 'h', 50, 2, 0}, {"north", 'w', 54, 1, 0},
    {"flags", 'x', 56, 1, 0},   {"town", 'w', 58, 1, 0},     {"init", 'F', 60, 1, 62},
    {"reinit", 'F', 64, 1, 66}, {nullptr, 0, 0, 0, 0}};
// init and talk differ in type: G reads and prints signed numbers, H unsigned ones, though both
// show a pair of 0xFFFF as none.
const SField kNpcFields[] = {
    {"pos", 'm', 0, 3, 0},    {"dir", 'w', 12, 1, 0},   {"word", 'w', 14, 1, 0},
    {"speed", 'w', 18, 1, 0}, {"chip", 'w', 20, 1, 0},  {"flags", 'x', 22, 1, 0},
    {"init", 'G', 24, 1, 26}, {"talk", 'H', 28, 1, 30}, {nullptr, 0, 0, 0, 0}};
const SField kMonsterFields[] = {{"pos", 'm', 0, 3, 0},      {"dir", 'w', 12, 1, 0},
                                 {"chip", 'w', 14, 1, 0},    {"flags", 'x', 16, 1, 0},
                                 {"init", 'G', 18, 1, 20},   {"battle", 'w', 22, 1, 0},
                                 {"winflag", 'x', 24, 1, 0}, {nullptr, 0, 0, 0, 0}};
const SField kAreaFields[] = {{"box", 'm', 0, 6, 0},
                              {"flags", 'x', 24, 1, 0},
                              {"call", 'F', 26, 1, 28},
                              {nullptr, 0, 0, 0, 0}};
const SField kTriggerFields[] = {{"pos", 'm', 16, 3, 0},
                                 {"flags", 'x', 28, 1, 0},
                                 {"call", 'F', 30, 1, 32},
                                 {nullptr, 0, 0, 0, 0}};
const SField kEntFields[] = {
    {"min", 'f', 16, 3, 0},   {"max", 'f', 28, 3, 0},        {"arrival", 'f', 40, 3, 0},
    {"dir", 'w', 52, 1, 0},   {"fade", 'w', 54, 1, 0},       {"flags", 'x', 56, 1, 0},
    {"north", 'w', 58, 1, 0}, {"target", 'u', 92, 1, 0},     {"entry", 'w', 96, 1, 0},
    {"eye", 'f', 100, 3, 0},  {"yaw", 'f', 112, 1, 0},       {"zoom", 'f', 116, 1, 0},
    {"fov", 'f', 120, 1, 0},  {"camtarget", 'f', 124, 3, 0}, {"yawrange", 'w', 136, 2, 0},
    {"town", 'w', 140, 1, 0}, {nullptr, 0, 0, 0, 0}};

// F, G and H do not come through here, as their two halves are read and written separately; w, h
// and x all take the two-byte default.
int FieldWidth(char type) {
    switch (type) {
    case 'm':
    case 'u':
    case 'f':
        return 4;
    case 'b':
        return 1;
    default:
        return 2;
    }
}

// Little-endian. A negative value passed as uint64_t keeps its low bytes, so -2 over two bytes
// becomes FE FF. The vector must already reach to at + width, as nothing is grown here.
void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
// The reverse of Put for up to four bytes. The result is unsigned; callers cast to int16_t or
// int32_t where a field is signed.
uint32_t Get(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Thrown from any depth of the assembler and caught in AssembleScenario, which turns it into its
// error text.
struct Fail {
    std::string what;
};
// The line is passed in because names are resolved after the last line has been read, when m_line
// no longer belongs to the statement in question.
[[noreturn]] void Throw(int line, const std::string& what) {
    throw Fail{"line " + std::to_string(line) + ": " + what};
}

// --- Tokens ---

struct Token {
    // For a string this still holds the quotes and escapes; StringBytes removes them.
    std::string text;
    // Set for quoted text. Int refuses such a token even when it reads like a number.
    bool string = false;
};

// A line such as jump_if ( flag:3 ) L0010 ; note gives five tokens. Brackets and braces stand
// alone even without spaces around them, which lets the disassembler write {no_op} with none. A
// semicolon ends the line except within quotes.
std::vector<Token> Tokenize(const std::string& line, int lineNo) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == ';') break;
        if (c == '"') {
            std::string s = "\"";
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                s += d;
                // The character after a backslash is copied without a look, so an escaped quote
                // does not close the string.
                if (d == '\\' && i < line.size()) {
                    s += line[i++];
                    continue;
                }
                if (d == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed) Throw(lineNo, "unterminated string");
            out.push_back({s, true});
            continue;
        }
        if (c == '(' || c == ')' || c == '{' || c == '}') {
            out.push_back({std::string(1, c)});
            ++i;
            continue;
        }
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])) &&
               line[j] != ';' && line[j] != '(' && line[j] != ')' && line[j] != '{' &&
               line[j] != '}' && line[j] != '"')
            ++j;
        out.push_back({line.substr(i, j - i)});
        i = j;
    }
    return out;
}

// Takes decimal or 0x numbers with an optional sign and a magnitude up to 0xFFFFFFFF. A leading
// zero does not mean octal, so 010 is ten. Both -1 and 4294967295 pass here, and the callers
// narrow the range. Several callers also use a false to tell that a word is a name and not a
// number.
bool ParseInt(const std::string& s, int64_t* out) {
    if (s.empty()) return false;
    const char* p = s.c_str();
    bool neg = *p == '-';
    if (neg || *p == '+') ++p;
    if (!*p) return false;
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    unsigned long long v = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
                               ? std::strtoull(p + 2, &end, 16)
                               : std::strtoull(p, &end, 10);
    if (*end || errno || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && !p[2])) return false;
    if (v > 0xFFFFFFFFull) return false;
    *out = neg ? -int64_t(v) : int64_t(v);
    return true;
}

// "1.5" -> 1500, "-0.001" -> -1; at most three decimals.
bool ParseMilli(const std::string& s, int64_t* out) {
    size_t dot = s.find('.');
    if (dot == std::string::npos) {
        int64_t v;
        if (!ParseInt(s, &v)) return false;
        *out = v * 1000;
        return true;
    }
    // The fraction is padded to three digits and read as thousandths, so .5 becomes 500 and .05
    // becomes 050, that is 50.
    std::string ip = s.substr(0, dot), fp = s.substr(dot + 1);
    if (fp.empty() || fp.size() > 3 || fp.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // The sign is taken from the text, as the whole part of -0.5 is 0 and has lost it: whole 0 and
    // fraction 500 give 500, then -500.
    bool neg = !ip.empty() && ip[0] == '-';
    int64_t whole = 0;
    if (!ip.empty() && ip != "-" && ip != "+" && !ParseInt(ip, &whole)) return false;
    while (fp.size() < 3)
        fp += '0';
    int64_t frac = std::atoi(fp.c_str());
    int64_t v = std::llabs(whole) * 1000 + frac;
    *out = neg ? -v : v;
    return true;
}

std::string MilliText(int32_t v) {
    char b[32];
    // Widened first, since the lowest int32 has no positive counterpart in 32 bits.
    int64_t a = std::llabs(int64_t(v));
    if (a % 1000 == 0)
        std::snprintf(b, sizeof b, "%s%" PRId64, v < 0 ? "-" : "", a / 1000);
    else {
        std::snprintf(b, sizeof b, "%s%" PRId64 ".%03" PRId64, v < 0 ? "-" : "", a / 1000,
                      a % 1000);
        std::string s = b;
        // The remainder is not zero here, so a digit stops this loop before it reaches the point:
        // -1050 is first -1.050, then -1.05.
        while (s.back() == '0')
            s.pop_back();
        return s;
    }
    return b;
}

// Nine significant digits bring a finite float back exactly, and the bits are compared to make
// sure. NaN and the infinities are written by their bits instead, such as f:0x7F800000 for
// infinity, which ParseFloat reads back.
std::string FloatText(float f) {
    char b[48];
    std::snprintf(b, sizeof b, "%.9g", double(f));
    float back = std::strtof(b, nullptr);
    if (std::isfinite(f) && std::memcmp(&back, &f, 4) == 0) return b;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    std::snprintf(b, sizeof b, "f:0x%08X", bits);
    return b;
}
bool ParseFloat(const std::string& s, float* out) {
    if (s.rfind("f:", 0) == 0) {
        int64_t bits;
        if (!ParseInt(s.substr(2), &bits)) return false;
        uint32_t u = uint32_t(bits);
        std::memcpy(out, &u, 4);
        return true;
    }
    char* end = nullptr;
    *out = std::strtof(s.c_str(), &end);
    return !s.empty() && !*end;
}

// A quoted token's text as CP932 bytes.
std::string StringBytes(const std::string& tok, int line) {
    std::string out, utf8;
    // Bytes of 0x80 and up collect in utf8 so that a whole run is converted at once, since one
    // byte of a UTF-8 character means nothing alone. A run ends at ASCII, at an escape and at the
    // end of the text.
    auto flush = [&]() {
        if (utf8.empty()) return;
        std::string c = Utf8ToCp932(utf8);
        // Converting back shows whether CP932 had each character: a replaced one comes back
        // different, and the text is then refused rather than changed.
        if (Cp932ToUtf8(c) != utf8) Throw(line, "text that CP932 cannot hold: " + utf8);
        out += c;
        utf8.clear();
    };
    // Starts after the opening quote and stops before the closing one.
    for (size_t i = 1; i + 1 < tok.size(); ++i) {
        char c = tok[i];
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x80) {
                flush();
                out += c;
            } else {
                utf8 += c;
            }
            continue;
        }
        char e = tok[++i];
        // Text gathered so far has to go out before the escape's byte, or the two would change
        // places.
        flush();
        if (e == 'n')
            out += '\n';
        else if (e == '"' || e == '\\')
            out += e;
        else if (e == 'x' && i + 2 < tok.size()) {
            // Written as it is, without conversion, so the text can carry bytes that form no CP932
            // character.
            out += char(std::strtol(tok.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            Throw(line, std::string("unknown escape \\") + e);
    }
    flush();
    return out;
}

// CP932 bytes as a quoted token that gives the same bytes back.
std::string QuoteBytes(const uint8_t* p, size_t n) {
    std::string out = "\"";
    char hex[16];
    for (size_t i = 0; i < n;) {
        uint8_t c = p[i];
        if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
        } else if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < n) {
            // Both bytes of a pair are taken together, as the second may be 0x5C, which read alone
            // is a backslash. The pair is shown as a character only if it converts back to the
            // same two bytes; otherwise both are written as hex escapes.
            std::string two(reinterpret_cast<const char*>(p + i), 2);
            std::string u = Cp932ToUtf8(two);
            if (!u.empty() && Utf8ToCp932(u) == two && u.find('?') == std::string::npos) {
                out += u;
            } else {
                std::snprintf(hex, sizeof hex, "\\x%02X\\x%02X", p[i], p[i + 1]);
                out += hex;
            }
            i += 2;
        } else {
            // Control bytes, single-byte katakana and a lead byte at the very end of the text land
            // here, for example.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            ++i;
        }
    }
    return out + "\"";
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// --- Assembler ---

struct SRecord {
    // Holds the file's layout from the start, so defaults, fields and raw lines write over each
    // other in the order of the text.
    std::vector<uint8_t> bytes;
    std::string name; // people only
    int line = 0;
};
// A function given by name, to be replaced by its index when all functions are known. The place is
// kept as numbers, since a pointer into a record would not survive the growth of its vector.
struct SFnRef {
    std::vector<uint8_t>* bytes; // filled when the record list is final
    // 0 to 3 stand for m_lists, -1 for an entry, -2 for the header's item event and -3 for an
    // operand in the code.
    int kind;                    // which record list
    // Position in the list, or the entry number, or for kind -3 the offset in m_code.
    size_t index;
    int offset;
    int width;
    std::string name;
    int line;
};
// A jump or fork whose target may stand further down. Target leaves zeros in the code and
// FinishScenario fills them in once the start of the code is known.
struct SFixup {
    size_t at; // in code
    std::string label;
    int kind;    // 0: u16 target, 7 / 10: fork length byte
    size_t base; // the command's position in code (forks)
    int line;
};

// Builds one file per object, as nothing resets the members. Records, names and code pile up while
// Run reads the lines, and no part has a place in the file until FinishEnt or FinishScenario puts
// them in order. Errors leave by exception.
class CAssembler {
  public:
    bool Run(const std::string& text, std::vector<uint8_t>& out) {
        std::istringstream in(text);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            m_line = n;
            std::vector<Token> t = Tokenize(line, n);
            if (t.empty()) continue;
            Statement(t);
        }
        // A text with neither kind line ends up as a scenario.
        if (m_ent) return FinishEnt(out);
        return FinishScenario(out);
    }

  private:
    bool m_ent = false;
    bool m_kindSet = false;
    int m_line = 0;
    SScpHeader m_h{};
    bool m_itemSet = false;
    std::vector<uint32_t> m_chips, m_pats;
    // Keyed by entry number, so entries may come in any order and with gaps, which FinishScenario
    // fills.
    std::map<int, SRecord> m_entries;
    std::vector<SRecord> m_lists[5]; // npc, monster, area, trigger, ent area
    // The record that raw lines change. It points into m_lists or m_entries; growing a list can
    // move its records, but Add sets the pointer anew right after each push.
    SRecord* m_last = nullptr;
    const SField* m_lastFields = nullptr;
    std::vector<SFnRef> m_refs;
    // The order gives each function its index, the number that records and calls store.
    std::vector<std::string> m_functions;
    std::map<std::string, int64_t> m_fnAt; // a function given as "@N"
    // Offsets from the start of the code, not of the file. The tables before the code are still
    // growing while labels are read, so the start is added at the end.
    std::map<std::string, size_t> m_labels;
    std::vector<uint8_t> m_code;
    std::vector<SFixup> m_fixups;
    // File offsets with their bytes, copied over the finished file as the last step.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_blobs;
    std::string m_nameTag = SCP_NAME_TABLE_TAG;

    static bool IsNumber(const std::string& text) {
        int64_t v;
        return ParseInt(text, &v);
    }
    // Both limits are themselves allowed. The range check here is what lets callers cast the
    // result to a narrower type.
    int64_t Int(const Token& t, int64_t lo, int64_t hi) {
        int64_t v;
        if (t.string || !ParseInt(t.text, &v)) Throw(m_line, "number expected: " + t.text);
        if (v < lo || v > hi) Throw(m_line, "out of range: " + t.text);
        return v;
    }
    // Turns a missing operand into an error with its line instead of a read past the end of the
    // tokens.
    const Token& At(const std::vector<Token>& t, size_t i) {
        if (i >= t.size()) Throw(m_line, "operand missing");
        return t[i];
    }

    // Handles one line. Words that describe the header, tables and records are tried first and
    // anything left over is taken for an operation, so a new operation may not share its name with
    // a statement such as entry or area.
    void Statement(const std::vector<Token>& t) {
        const std::string& w = t[0].text;
        // Only a word with a colon that stands alone on its line is a label; the colon is cut off.
        if (!t[0].string && w.size() > 1 && w.back() == ':' && t.size() == 1) {
            Label(w.substr(0, w.size() - 1));
            return;
        }
        if (w == "scenario" || w == "ent") {
            if (m_kindSet) Throw(m_line, "the kind is given twice");
            m_kindSet = true;
            m_ent = w == "ent";
            return;
        }
        // The first other statement settles the kind, and a kind line further down is refused.
        // This matters because area builds a different record for each kind.
        m_kindSet = true;
        if (w == "folder" || w == "model") {
            std::string s = StringBytes(At(t, 1).text, m_line);
            char* field = w == "folder" ? m_h.szMapFolder : m_h.szMapModel;
            size_t room = w == "folder" ? sizeof m_h.szMapFolder : sizeof m_h.szMapModel;
            // The length must stay below the field's size, which leaves room for the closing zero
            // that the memset provides.
            if (!At(t, 1).string || s.size() >= room)
                Throw(m_line, w + ": a name below " + std::to_string(room) + " bytes expected");
            std::memset(field, 0, room);
            std::memcpy(field, s.data(), s.size());
        } else if (w == "bgm") {
            m_h.wBgm = WORD(Int(At(t, 1), 0, 0xFFFF));
        } else if (w == "item_event") {
            m_itemSet = true;
            // none is script 0 with function 0xFFFF, the same pair that the disassembler prints as
            // none.
            if (At(t, 1).text == "none") {
                m_h.byItemEventScript = 0;
                m_h.wItemEventFunction = 0xFFFF;
            } else {
                m_h.byItemEventScript = BYTE(Int(At(t, 1), 0, 255));
                HeaderFnRef(At(t, 2).text);
            }
        } else if (w == "subscript") {
            // Slot 0 cannot be set from the text. Slots still 0 at the end become 0xFFFFFFFF.
            int i = int(Int(At(t, 1), 1, 7));
            m_h.adwScriptFile[i] = uint32_t(Int(At(t, 2), 0, 0xFFFFFFFF));
        } else if (w == "chips" || w == "patterns") {
            // Several lines of the same kind add up, and their order is the order in the file.
            for (size_t i = 1; i < t.size(); ++i)
                (w == "chips" ? m_chips : m_pats).push_back(uint32_t(Int(t[i], 0, 0xFFFFFFFF)));
        } else if (w == "nametag") {
            if (!At(t, 1).string) Throw(m_line, "nametag: text expected");
            m_nameTag = StringBytes(t[1].text, m_line);
            if (m_nameTag.find('\0') != std::string::npos) Throw(m_line, "nametag: a zero byte");
        } else if (w == "x64") {
            m_h.w64 = WORD(Int(At(t, 1), 0, 0xFFFF));
        } else if (w == "entry") {
            int n = int(Int(At(t, 1), 0, SCP_MAX_ENTRY - 1));
            // A number given again has its bytes put back to the defaults before the new keys are
            // read.
            SRecord& r = m_entries[n];
            r = NewEntry();
            r.line = m_line;
            Fields(r, kEntryFields, t, 2, -1, n);
        } else if (w == "npc") {
            SRecord r;
            r.bytes.assign(sizeof(SScpNpc), 0);
            // init and talk start with both halves at 0xFFFF, so leaving the keys out is the same
            // as writing none.
            Put(r.bytes, 24, 0xFFFFFFFF, 4);
            Put(r.bytes, 28, 0xFFFFFFFF, 4);
            if (!At(t, 1).string) Throw(m_line, "npc: its name first");
            r.name = StringBytes(t[1].text, m_line);
            // Counted in CP932 bytes, so a name holds at most 15 two-byte characters.
            if (r.name.size() > 31) Throw(m_line, "npc: a name of at most 31 bytes");
            Add(0, r, kNpcFields, t, 2);
        } else if (w == "monster") {
            SRecord r;
            r.bytes.assign(sizeof(SScpMonster), 0);
            Put(r.bytes, 18, 0xFFFFFFFF, 4);
            // winflag starts at 0xFFFF rather than 0, so a line that needs 0 has to say so.
            Put(r.bytes, 24, 0xFFFF, 2);
            Add(1, r, kMonsterFields, t, 1);
        } else if (w == "area") {
            SRecord r;
            if (m_ent) {
                r.bytes.assign(sizeof(SEntArea), 0);
                Add(4, r, kEntFields, t, 1);
            } else {
                r.bytes.assign(sizeof(SScpEventArea), 0);
                // call starts as none: 0xFF for the one-byte script and 0xFFFF for the function.
                Put(r.bytes, 26, 0xFF, 1);
                Put(r.bytes, 28, 0xFFFF, 2);
                Add(2, r, kAreaFields, t, 1);
            }
        } else if (w == "trigger") {
            SRecord r;
            r.bytes.assign(sizeof(SScpActorTrigger), 0);
            Put(r.bytes, 30, 0xFF, 1);
            Put(r.bytes, 32, 0xFFFF, 2);
            Add(3, r, kTriggerFields, t, 1);
        } else if (w == "raw") {
            if (!m_last) Throw(m_line, "raw: no record before it");
            // The offset counts from the start of the record. Function names are filled in after
            // all lines are read, so they win over raw bytes at the same place.
            int64_t off = Int(At(t, 1), 0, int64_t(m_last->bytes.size()) - 1);
            std::vector<uint8_t> b = HexBytes(t, 2);
            if (size_t(off) + b.size() > m_last->bytes.size())
                Throw(m_line, "raw: past the record");
            std::memcpy(m_last->bytes.data() + off, b.data(), b.size());
        } else if (w == "blob") {
            uint32_t off = uint32_t(Int(At(t, 1), 0, 0xFFFF));
            m_blobs.push_back({off, HexBytes(t, 2)});
        } else if (w == "functions") {
            for (size_t i = 1; i < t.size(); ++i) {
                std::string name = t[i].text;
                // The form name=@N gives a function's file offset outright, for code that does not
                // begin where the text can place a label. f3=@5000 keeps the name f3 and puts 5000
                // into m_fnAt.
                size_t eq = name.find("=@");
                if (eq != std::string::npos) {
                    int64_t at;
                    if (!ParseInt(name.substr(eq + 2), &at) || at < 0 || at > 0xFFFF)
                        Throw(m_line, "bad function offset " + name);
                    name = name.substr(0, eq);
                    m_fnAt[name] = at;
                }
                m_functions.push_back(name);
            }
        } else if (w == "function") {
            // Takes the next index and marks the code here in one statement. The functions
            // statement only takes indexes, so its names still need a label or an offset.
            m_functions.push_back(At(t, 1).text);
            Label(t[1].text);
        } else if (w == "bytes") {
            std::vector<uint8_t> b = HexBytes(t, 1);
            m_code.insert(m_code.end(), b.begin(), b.end());
        } else {
            size_t i = 0;
            Command(t, i, m_code);
            // Command stops after the operands its layout asks for; anything behind them is an
            // error.
            if (i != t.size()) Throw(m_line, "unexpected operand " + t[i].text);
        }
    }

    // Each token needs an even number of digits, so spaces may stand between bytes but not inside
    // one: 0a0b 0c gives three bytes.
    std::vector<uint8_t> HexBytes(const std::vector<Token>& t, size_t from) {
        std::vector<uint8_t> b;
        for (size_t i = from; i < t.size(); ++i) {
            const std::string& s = t[i].text;
            if (s.size() % 2) Throw(m_line, "hex bytes expected: " + s);
            for (size_t k = 0; k < s.size(); k += 2) {
                if (!std::isxdigit(static_cast<unsigned char>(s[k])) ||
                    !std::isxdigit(static_cast<unsigned char>(s[k + 1])))
                    Throw(m_line, "hex bytes expected: " + s);
                b.push_back(uint8_t(std::strtol(s.substr(k, 2).c_str(), nullptr, 16)));
            }
        }
        return b;
    }

    // Records where the next command will start. Functions and jump labels share this map, so a
    // jump can go to a function by its name, and the two kinds may not use the same word.
    void Label(const std::string& name) {
        if (m_labels.count(name)) Throw(m_line, "label defined twice: " + name);
        m_labels[name] = m_code.size();
    }

    // Both calls start as none. FinishScenario also uses this record for entry numbers that the
    // text skips.
    SRecord NewEntry() {
        SRecord r;
        r.bytes.assign(sizeof(SScpEntry), 0);
        Put(r.bytes, 60, 0xFF, 1);
        Put(r.bytes, 62, 0xFFFF, 2);
        Put(r.bytes, 64, 0xFF, 1);
        Put(r.bytes, 66, 0xFFFF, 2);
        return r;
    }

    void HeaderFnRef(const std::string& name) {
        int64_t v;
        if (ParseInt(name, &v)) {
            m_h.wItemEventFunction = WORD(v);
            return;
        }
        // The function may be declared further down, so only the name is kept; kind -2 makes
        // FinishScenario write the index into the header's own field.
        m_refs.push_back({nullptr, -2, 0, 30, 2, name, m_line});
    }

    // Stores the record first and then parses the keys into the stored copy, so that m_last and
    // the index in each function reference belong to the record that will be written.
    void Add(int list, SRecord& r, const SField* fields, const std::vector<Token>& t, size_t from) {
        r.line = m_line;
        m_lists[list].push_back(r);
        Fields(m_lists[list].back(), fields, t, from, list, int(m_lists[list].size() - 1));
    }

    // Reads groups of a key and its values, in any order; a key that is missing keeps the default
    // set by the caller. The index is the position within the list, or the entry number when list
    // is -1, and is needed only for functions given by name.
    void Fields(SRecord& r, const SField* fields, const std::vector<Token>& t, size_t i, int list,
                int index) {
        m_last = &r;
        m_lastFields = fields;
        while (i < t.size()) {
            const SField* f = fields;
            while (f->key && t[i].text != f->key)
                ++f;
            if (!f->key) Throw(m_line, "unknown key " + t[i].text);
            ++i;
            if (f->type == 'F' || f->type == 'G' || f->type == 'H') {
                int sw = f->type == 'F' ? 1 : 2;
                // none stands for both halves and takes one token, while the other form takes two,
                // such as call 0 5 or call 0 f5.
                if (At(t, i).text == "none") {
                    Put(r.bytes, f->offset, f->type == 'F' ? 0xFF : 0xFFFF, sw);
                    Put(r.bytes, f->offset2, 0xFFFF, 2);
                    ++i;
                    continue;
                }
                // G: signed 16-bit script and function (-1 none); F and H unsigned.
                const int64_t lo = f->type == 'G' ? -32768 : 0;
                const int64_t hi = f->type == 'G' ? 32767 : (sw == 1 ? 255 : 0xFFFF);
                Put(r.bytes, f->offset, uint64_t(Int(At(t, i), lo, hi)), sw);
                const std::string& fn = At(t, i + 1).text;
                int64_t v;
                // A number is stored at once, without a check that such a function exists. A name
                // waits in m_refs until the function list is complete.
                if (ParseInt(fn, &v)) {
                    if (v < lo || v > (f->type == 'G' ? 32767 : 0xFFFF))
                        Throw(m_line, "function out of range");
                    Put(r.bytes, f->offset2, uint64_t(v), 2);
                } else {
                    m_refs.push_back({nullptr, list, size_t(index), f->offset2, 2, fn, m_line});
                }
                i += 2;
                continue;
            }
            for (int k = 0; k < f->count; ++k) {
                const Token& v = At(t, i++);
                // Values lie one after another: the third value of pos starts at byte 8.
                int at = f->offset + k * FieldWidth(f->type);
                switch (f->type) {
                case 'm': {
                    int64_t m;
                    if (!ParseMilli(v.text, &m) || m < INT32_MIN || m > INT32_MAX)
                        Throw(m_line, "a position expected: " + v.text);
                    Put(r.bytes, at, uint64_t(m), 4);
                    break;
                }
                case 'f': {
                    float fl;
                    if (!ParseFloat(v.text, &fl)) Throw(m_line, "a number expected: " + v.text);
                    uint32_t bits;
                    std::memcpy(&bits, &fl, 4);
                    Put(r.bytes, at, bits, 4);
                    break;
                }
                case 'u':
                    Put(r.bytes, at, uint64_t(Int(v, 0, 0xFFFFFFFF)), 4);
                    break;
                case 'h':
                    Put(r.bytes, at, uint64_t(Int(v, -32768, 32767)), 2);
                    break;
                default:
                    // w and x are stored alike and differ only in how Record prints them.
                    Put(r.bytes, at, uint64_t(Int(v, 0, 0xFFFF)), 2);
                    break;
                }
            }
        }
    }

    // One operation (name or "op N") and its operands from t[i]; appends to out.
    void Command(const std::vector<Token>& t, size_t& i, std::vector<uint8_t>& out) {
        const std::string& w = At(t, i).text;
        int op = -1;
        if (w == "op") {
            op = int(Int(At(t, i + 1), 0, 218));
            i += 2;
        } else {
            // The table index found here is the opcode itself, and the form op N reaches the same
            // rows by number.
            for (int k = 0; k < 219; ++k)
                if (w == kOps[k].name) op = k;
            if (op < 0) Throw(m_line, "unknown operation " + w);
            ++i;
        }
        // The opcode's position, from which a fork's length is measured.
        const size_t base = out.size();
        const char* layout = kOps[op].layout;
        if (layout[0] == '?')
            Throw(m_line, std::string(kOps[op].name) + ": its operands are written with \"bytes\"");
        out.push_back(uint8_t(op));
        if (layout[0] == 'P') {
            // The mode byte is written here and swaps the layout for that of the mode: spline 1
            // goes on with three int32 values.
            const int64_t mode = Int(At(t, i++), 0, 2);
            out.push_back(uint8_t(mode));
            layout = kSplineModes[mode];
        }
        // Lets the w case know which operand it is at, as only the second of call_func and the
        // fourth of task_run may be function names.
        int operand = 0;
        std::vector<int64_t> vals; // the integer operands, for a mode-dependent tail
        // Writes the operands of one layout string, taking tokens from i. Operations of layout V
        // call it twice, and the second string depends on the values the first call put into vals.
        auto emit = [&](const char* lay) {
        for (const char* p = lay; *p; ++p, ++operand) {
            switch (*p) {
            case 'b': {
                // Signed and unsigned forms are both accepted, so -1 and 255 give the same byte.
                const int64_t v = Int(At(t, i++), -128, 255);
                vals.push_back(v);
                out.push_back(uint8_t(v));
                break;
            }
            case 'w':
                // call_func and task_run may name their function (one of this file's).
                if (((op == 0x05 && operand == 1) || (op == 0x43 && operand == 3)) &&
                    !At(t, i).string && !IsNumber(At(t, i).text)) {
                    if (&out != &m_code) Throw(m_line, "a function name inside an inline command");
                    // The reference holds the offset of the two zero bytes that follow, so it must
                    // be made before they are pushed.
                    m_refs.push_back({nullptr, -3, out.size(), 0, 2, At(t, i++).text, m_line});
                    out.push_back(0);
                    out.push_back(0);
                    break;
                }
                [[fallthrough]];
            case 'h': {
                int64_t v = Int(At(t, i++), -32768, 0xFFFF);
                vals.push_back(v);
                out.push_back(uint8_t(v));
                out.push_back(uint8_t(v >> 8));
                break;
            }
            case 'd':
            case 'u': {
                int64_t v = Int(At(t, i++), INT32_MIN, 0xFFFFFFFF);
                vals.push_back(v);
                for (int k = 0; k < 4; ++k)
                    out.push_back(uint8_t(v >> (8 * k)));
                break;
            }
            case 's': {
                const Token& s = At(t, i++);
                if (!s.string) Throw(m_line, "text expected");
                std::string b = StringBytes(s.text, m_line);
                // A zero byte would end the text early for the reader, and the rest would be taken
                // for the next operands.
                if (b.find('\0') != std::string::npos) Throw(m_line, "text with a zero byte");
                out.insert(out.end(), b.begin(), b.end());
                out.push_back(0);
                break;
            }
            case 'E':
                Expression(t, i, out);
                break;
            case 'L':
                Target(At(t, i++).text, out, 0, base);
                break;
            case 'S': {
                // The count comes first, then pairs of value and target, then one more target that
                // the count leaves out. Two pairs take 2 + 2 * 4 + 2 = 12 bytes.
                int64_t n = Int(At(t, i++), 0, 0xFFFF);
                out.push_back(uint8_t(n));
                out.push_back(uint8_t(n >> 8));
                for (int64_t k = 0; k < n; ++k) {
                    int64_t v = Int(At(t, i++), -32768, 0xFFFF);
                    out.push_back(uint8_t(v));
                    out.push_back(uint8_t(v >> 8));
                    Target(At(t, i++).text, out, 0, base);
                }
                Target(At(t, i++).text, out, 0, base);
                break;
            }
            case 'K':
            case 'J':
                Target(At(t, i++).text, out, *p == 'K' ? 7 : 10, base);
                break;
            case 'R': {
                // The number follows the letter, so R52 asks for 52 bytes as one token of 104 hex
                // digits. The loop below steps over the digits so that they are not read as layout
                // letters.
                int n = std::atoi(p + 1);
                while (std::isdigit(static_cast<unsigned char>(p[1])))
                    ++p;
                std::vector<Token> one(t.begin() + std::ptrdiff_t(i),
                                       t.begin() + std::ptrdiff_t(i) + 1);
                std::vector<uint8_t> b = HexBytes(one, 0);
                ++i;
                if (int(b.size()) != n) Throw(m_line, std::to_string(n) + " hex bytes expected");
                out.insert(out.end(), b.begin(), b.end());
                break;
            }
            case 'Q':
            case 'T': {
                // The rest of the statement's numbers, then the end mark.
                const int cap = *p == 'Q' ? QUEST_LIST_MAX : MEMBER_LIST_MAX;
                int n = 0;
                // A closing brace ends the list as well, for an operation that stands inside an
                // expression.
                while (i < t.size() && !t[i].string && t[i].text != "}") {
                    if (n == cap) Throw(m_line, "at most " + std::to_string(cap) + " numbers");
                    // 0xFFFF is the end mark, so it cannot be a value in the list.
                    const int64_t v = Int(t[i++], 0, 0xFFFE);
                    out.push_back(uint8_t(v));
                    out.push_back(uint8_t(v >> 8));
                    ++n;
                }
                // A full Q list has no end mark, while a T list has one at any length. quest_board
                // therefore writes 24 bytes with 11 numbers and also with 12.
                if (*p == 'T' || n < cap) {
                    out.push_back(0xFF);
                    out.push_back(0xFF);
                }
                break;
            }
            }
        }
        };
        if (layout[0] == 'V') {
            emit(VarHead(op));
            // Has to come after the head is written, since vals is empty until then.
            const std::string tail = VarTail(op, vals);
            emit(tail.c_str());
        } else {
            emit(layout);
        }
    }

    // A code target: a label or @N (absolute); kind 7 / 10 is a fork's length byte.
    void Target(const std::string& s, std::vector<uint8_t>& out, int kind, size_t base) {
        if (&out != &m_code) Throw(m_line, "targets inside an inline command are not supported");
        if (s.size() > 1 && s[0] == '@') {
            int64_t v;
            // Checked here so that FinishScenario can parse the number without another test.
            if (!ParseInt(s.substr(1), &v) || v < 0 || v > 0xFFFF) Throw(m_line, "bad target " + s);
            m_fixups.push_back({out.size(), s, kind, base, m_line});
        } else {
            m_fixups.push_back({out.size(), s, kind, base, m_line});
        }
        // Holds the place for the fixup: two bytes for a jump, one for a fork. Labels further down
        // count these bytes, so the size must be right from the start.
        out.push_back(0);
        if (kind == 0) out.push_back(0);
    }

    // Words are written in the order of the text, with no precedence or regrouping, so the text
    // must already stand in the order the file stores. ( flag:3 0 == ) becomes 30 3 0 for the
    // flag, 0 and four zero bytes for the constant, 2 for the comparison and the closing 1.
    void Expression(const std::vector<Token>& t, size_t& i, std::vector<uint8_t>& out) {
        if (At(t, i).text != "(" || t[i].string) Throw(m_line, "an expression in ( ) expected");
        ++i;
        for (;;) {
            const Token& k = At(t, i);
            if (k.string) Throw(m_line, "text inside an expression");
            if (k.text == ")") {
                ++i;
                out.push_back(1);
                return;
            }
            if (k.text == "{") {
                ++i;
                // 28 announces an operation inside the expression; Command writes it into the same
                // buffer, right behind this byte.
                out.push_back(28);
                Command(t, i, out);
                if (At(t, i).text != "}") Throw(m_line, "} expected");
                ++i;
                continue;
            }
            ++i;
            int64_t v;
            // Tried before the operators: -5 is a constant, while a lone minus sign is no number
            // and goes on to the table.
            if (ParseInt(k.text, &v)) {
                if (v < INT32_MIN || v > 0xFFFFFFFF) Throw(m_line, "out of range: " + k.text);
                out.push_back(0);
                for (int b = 0; b < 4; ++b)
                    out.push_back(uint8_t(v >> (8 * b)));
                continue;
            }
            bool done = false;
            for (const SExprOp& e : kExprOps)
                if (k.text == e.text) {
                    out.push_back(uint8_t(e.op));
                    done = true;
                }
            if (done) continue;
            size_t colon = k.text.find(':');
            std::string head = k.text.substr(0, colon);
            if (head.rfind("op", 0) == 0 && colon == std::string::npos) {
                int64_t n;
                // Writes the code as a bare byte, which is the form DecodeExpr prints for a code
                // without a name.
                if (!ParseInt(head.substr(2), &n) || n < 0 || n > 255) Throw(m_line, "bad " + head);
                out.push_back(uint8_t(n));
                continue;
            }
            if (colon == std::string::npos) Throw(m_line, "unknown expression word " + k.text);
            std::string rest = k.text.substr(colon + 1);
            auto num = [&](const std::string& s, int64_t hi) { return Int(Token{s}, 0, hi); };
            if (head == "flag" || head == "work") {
                // Both carry a u16, low byte first: flag:300 becomes 30 44 1.
                int64_t n = num(rest, 0xFFFF);
                out.push_back(head == "flag" ? 30 : 31);
                out.push_back(uint8_t(n));
                out.push_back(uint8_t(n >> 8));
            } else if (head == "sys" || head == "global") {
                out.push_back(head == "sys" ? 32 : 35);
                out.push_back(uint8_t(num(rest, 255)));
            } else if (head == "attr") {
                size_t c2 = rest.find(':');
                if (c2 == std::string::npos) Throw(m_line, "attr:ACTOR:ATTRIBUTE expected");
                int64_t d = num(rest.substr(0, c2), 0xFFFF);
                // attr:257:4 becomes 33 1 1 4, the actor as a u16 and the attribute as a byte.
                out.push_back(33);
                out.push_back(uint8_t(d));
                out.push_back(uint8_t(d >> 8));
                out.push_back(uint8_t(num(rest.substr(c2 + 1), 255)));
            } else {
                Throw(m_line, "unknown expression word " + k.text);
            }
        }
    }

    // The line comes from the reference, as this runs after the last line was read. When a name
    // was declared twice, the first one counts.
    int FunctionIndex(const std::string& name, int line) {
        for (size_t i = 0; i < m_functions.size(); ++i)
            if (m_functions[i] == name) return int(i);
        Throw(line, "no function " + name);
    }

    // An area file holds just a u16 count and the records, with no header or offsets.
    // DisassembleScenario knows such a file by the size that follows from this.
    bool FinishEnt(std::vector<uint8_t>& out) {
        const std::vector<SRecord>& a = m_lists[4];
        if (a.size() > MAX_ENT_AREA) Throw(m_line, "more than 64 areas");
        out.clear();
        out.push_back(uint8_t(a.size()));
        out.push_back(uint8_t(a.size() >> 8));
        for (const SRecord& r : a)
            out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        return true;
    }

    // Builds the file in a fixed order: header, entries, chips, patterns, people, monsters, areas,
    // triggers, names, function table, code. Each table's offset is noted as the table is written,
    // so the header is reserved as zeros first and copied in near the end.
    bool FinishScenario(std::vector<uint8_t>& out) {
        SScpHeader& h = m_h;
        if (!m_itemSet) {
            h.byItemEventScript = 0;
            h.wItemEventFunction = 0xFFFF;
        }
        // 0xFFFFFFFF marks an unused slot, and the disassembler prints no line for it.
        for (int i = 1; i < 8; ++i)
            if (h.adwScriptFile[i] == 0) h.adwScriptFile[i] = 0xFFFFFFFF;
        // Records: function names.
        for (SFnRef& r : m_refs) {
            int index = FunctionIndex(r.name, r.line);
            if (r.kind == -2) {
                h.wItemEventFunction = WORD(index);
                continue;
            }
            if (r.kind == -3) { // an operand in the code
                // The code is copied into the file further down, so its operands must be patched
                // before that.
                Put(m_code, r.index, uint64_t(index), 2);
                continue;
            }
            std::vector<uint8_t>& b =
                r.kind == -1 ? m_entries[int(r.index)].bytes : m_lists[r.kind][r.index].bytes;
            Put(b, size_t(r.offset), uint64_t(index), 2);
        }
        // The highest number plus one: entries 0 and 100 make 101 records, 99 of them defaults.
        // The disassembler works the number out again from where the first table starts.
        int entries = m_entries.empty() ? 0 : m_entries.rbegin()->first + 1;
        out.assign(sizeof(SScpHeader), 0);
        for (int n = 0; n < entries; ++n) {
            SRecord r = m_entries.count(n) ? m_entries[n] : NewEntry();
            out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        }
        // Notes offset and count, then lets write append the records. An empty table still gets
        // the current offset, which the disassembler uses to find the end of the entries.
        auto table = [&](WORD* offset, WORD* count, size_t n, auto write) {
            *offset = WORD(out.size());
            *count = WORD(n);
            if (n > 0xFFFF) Throw(m_line, "a table of more than 65,535 records");
            write();
        };
        table(&h.wChipOffset, &h.wChipCount, m_chips.size(), [&] {
            for (uint32_t id : m_chips)
                for (int k = 0; k < 4; ++k)
                    out.push_back(uint8_t(id >> (8 * k)));
        });
        table(&h.wPatOffset, &h.wPatCount, m_pats.size(), [&] {
            for (uint32_t id : m_pats)
                for (int k = 0; k < 4; ++k)
                    out.push_back(uint8_t(id >> (8 * k)));
        });
        // The rows stand in the order of m_lists 0 to 3; list 4, the areas of an area file, is no
        // part of a scenario.
        WORD* offs[4][2] = {{&h.wNpcOffset, &h.wNpcCount},
                            {&h.wMonsterOffset, &h.wMonsterCount},
                            {&h.wAreaOffset, &h.wAreaCount},
                            {&h.wTriggerOffset, &h.wTriggerCount}};
        for (int l = 0; l < 4; ++l)
            table(offs[l][0], offs[l][1], m_lists[l].size(), [&] {
                for (const SRecord& r : m_lists[l])
                    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
            });
        // The name table starts with its tag even when the map has no people, so its offset
        // never points into the code.
        h.wNameOffset = WORD(out.size());
        out.insert(out.end(), SCP_NAME_TABLE_TAG, SCP_NAME_TABLE_TAG + sizeof SCP_NAME_TABLE_TAG);
        // One name for each person, in the order of their records, as the two are matched by
        // position alone.
        for (const SRecord& r : m_lists[0]) {
            out.insert(out.end(), r.name.begin(), r.name.end());
            out.push_back(0);
        }
        // The function table is only reserved here: its size decides where the code begins, and
        // that start is needed to work out its contents.
        const size_t fnTable = out.size();
        table(&h.wFunctionOffset, &h.wFunctionCount, m_functions.size(),
              [&] { out.resize(out.size() + 2 * m_functions.size(), 0); });
        const size_t codeStart = out.size();
        if (codeStart + m_code.size() > SCRIPT_BUFFER_SIZE)
            Throw(m_line, "the file is larger than 65,536 bytes");
        for (size_t i = 0; i < m_functions.size(); ++i) {
            const std::string& f = m_functions[i];
            int64_t at;
            // An offset given with =@ wins over a label of the same name. It is absolute already,
            // while labels count from the start of the code.
            if (m_fnAt.count(f))
                at = m_fnAt[f];
            else if (m_labels.count(f))
                at = int64_t(codeStart + m_labels[f]);
            else
                Throw(m_line, "function " + f + " has no code");
            Put(out, fnTable + 2 * i, uint64_t(at), 2);
        }
        for (const SFixup& f : m_fixups) {
            int64_t target;
            if (f.label[0] == '@')
                ParseInt(f.label.substr(1), &target);
            else if (m_labels.count(f.label))
                target = int64_t(codeStart + m_labels[f.label]);
            else
                Throw(f.line, "no label " + f.label);
            if (f.kind == 0) {
                Put(m_code, f.at, uint64_t(target), 2);
            } else {
                // Decode adds the same numbers back: a fork at 100 with its label at 120 and kind
                // 7 stores 13, and 100 + 13 + 7 is 120. A label that comes too early gives a
                // negative length, and one byte cannot reach further than 255.
                int64_t len = target - int64_t(codeStart + f.base) - f.kind;
                if (len < 0 || len > 255)
                    Throw(f.line, "fork block out of reach of its length byte");
                m_code[f.at] = uint8_t(len);
            }
        }
        // The code is added only now, with the function operands, jump targets and fork lengths
        // all filled in.
        out.insert(out.end(), m_code.begin(), m_code.end());
        // The offsets and counts are complete at this point; until here the header's space held
        // zeros.
        std::memcpy(out.data(), &h, sizeof h);
        // Comes last, so that a blob can change any byte, the header's included. Blobs replace
        // bytes and cannot make the file longer.
        for (const auto& b : m_blobs) {
            if (b.first + b.second.size() > out.size()) Throw(m_line, "blob past the file");
            std::memcpy(out.data() + b.first, b.second.data(), b.second.size());
        }
        return true;
    }
};

// --- Disassembler ---

class CDisassembler {
  public:
    // Keeps a reference only, so the file's bytes must outlive this object.
    explicit CDisassembler(const std::vector<uint8_t>& f) : m_f(f) {}

    bool Ent(std::string& text) {
        // DisassembleScenario has checked that the file is exactly as long as this many records
        // need.
        WORD count = WORD(Get(m_f.data(), 2));
        std::ostringstream o;
        o << "ent\n";
        for (int i = 0; i < count; ++i)
            Record(o, "area", m_f.data() + 2 + size_t(i) * sizeof(SEntArea), sizeof(SEntArea),
                   kEntFields);
        text = o.str();
        return true;
    }

    bool Scenario(std::string& text, std::string* error) {
        char why[128];
        // The header's offsets and counts are used as they stand from here on, so nothing may be
        // read through them before this test.
        if (!ValidateScenario(m_f.data(), m_f.size(), why, sizeof why)) {
            if (error) *error = why;
            return false;
        }
        std::memcpy(&m_h, m_f.data(), sizeof m_h);
        const SScpHeader& h = m_h;
        std::ostringstream o;
        o << "scenario\n";
        o << "folder "
          << QuoteBytes(reinterpret_cast<const uint8_t*>(h.szMapFolder),
                        strnlen(h.szMapFolder, sizeof h.szMapFolder))
          << "\n";
        o << "model "
          << QuoteBytes(reinterpret_cast<const uint8_t*>(h.szMapModel),
                        strnlen(h.szMapModel, sizeof h.szMapModel))
          << "\n";
        o << "bgm " << h.wBgm << "\n";
        // Both halves must match; any other pair is written as numbers so that it comes back
        // unchanged.
        if (h.wItemEventFunction == 0xFFFF && h.byItemEventScript == 0)
            o << "item_event none\n";
        else
            o << "item_event " << int(h.byItemEventScript) << " " << h.wItemEventFunction << "\n";
        for (int i = 1; i < 8; ++i)
            if (h.adwScriptFile[i] != 0xFFFFFFFF)
                o << "subscript " << i << " " << Hex(h.adwScriptFile[i]) << "\n";
        if (h.w64) o << "x64 " << h.w64 << "\n";
        List(o, "chips", h.wChipOffset, h.wChipCount);
        List(o, "patterns", h.wPatOffset, h.wPatCount);

        // Where each part lies, to find the entries and the code.
        struct Range {
            size_t from, to;
        };
        // Half-open byte ranges that serve twice: to find the first and the last table, and to
        // mark the bytes that need no blob line.
        std::vector<Range> parts = {
            {h.wChipOffset, h.wChipOffset + 4u * h.wChipCount},
            {h.wPatOffset, h.wPatOffset + 4u * h.wPatCount},
            {h.wNpcOffset, h.wNpcOffset + sizeof(SScpNpc) * h.wNpcCount},
            {h.wMonsterOffset, h.wMonsterOffset + sizeof(SScpMonster) * h.wMonsterCount},
            {h.wAreaOffset, h.wAreaOffset + sizeof(SScpEventArea) * h.wAreaCount},
            {h.wTriggerOffset, h.wTriggerOffset + sizeof(SScpActorTrigger) * h.wTriggerCount},
            {h.wFunctionOffset, h.wFunctionOffset + 2u * h.wFunctionCount},
        };
        size_t nameEnd = h.wNameOffset;
        if (h.wNpcCount) {
            size_t at = h.wNameOffset;
            // Runs once more than there are people, because the tag stands before the names.
            for (int i = 0; i <= h.wNpcCount && at < m_f.size(); ++i) {
                while (at < m_f.size() && m_f[at])
                    ++at;
                ++at;
            }
            // The step over the last zero can go past the end when the file stops without one.
            nameEnd = std::min(at, m_f.size());
            parts.push_back({h.wNameOffset, nameEnd});
        }
        // first ends up at the lowest table and so at the end of the entries; last ends up behind
        // the highest one, which is taken as the start of the code. Offsets that fall inside the
        // header are passed over for first, since the entries come after it.
        size_t first = m_f.size(), last = sizeof(SScpHeader);
        for (const Range& r : parts) {
            if (r.from >= sizeof(SScpHeader)) first = std::min(first, r.from);
            last = std::max(last, r.to);
        }
        // Offsets of empty tables also mark where the entries end.
        for (WORD off : {h.wChipOffset, h.wPatOffset, h.wNpcOffset, h.wMonsterOffset, h.wAreaOffset,
                         h.wTriggerOffset, h.wFunctionOffset, h.wNameOffset})
            if (off >= sizeof(SScpHeader)) first = std::min(first, size_t(off));
        // Rounded down; bytes left over behind the last whole record turn up as blob lines if they
        // are not zero.
        size_t entries = (first - sizeof(SScpHeader)) / sizeof(SScpEntry);
        for (size_t n = 0; n < entries; ++n) {
            o << "entry " << n;
            Record(o, "", m_f.data() + sizeof(SScpHeader) + n * sizeof(SScpEntry),
                   sizeof(SScpEntry), kEntryFields);
        }
        std::vector<std::string> names = Names(h);
        if (h.wNpcCount && m_tag != SCP_NAME_TABLE_TAG)
            o << "nametag "
              << QuoteBytes(reinterpret_cast<const uint8_t*>(m_tag.data()), m_tag.size()) << "\n";
        for (int i = 0; i < h.wNpcCount; ++i) {
            std::string nm = i < int(names.size()) ? names[i] : std::string();
            Record(o, "npc " + QuoteBytes(reinterpret_cast<const uint8_t*>(nm.data()), nm.size()),
                   m_f.data() + h.wNpcOffset + i * sizeof(SScpNpc), sizeof(SScpNpc), kNpcFields);
        }
        for (int i = 0; i < h.wMonsterCount; ++i)
            Record(o, "monster", m_f.data() + h.wMonsterOffset + i * sizeof(SScpMonster),
                   sizeof(SScpMonster), kMonsterFields);
        for (int i = 0; i < h.wAreaCount; ++i)
            Record(o, "area", m_f.data() + h.wAreaOffset + i * sizeof(SScpEventArea),
                   sizeof(SScpEventArea), kAreaFields);
        for (int i = 0; i < h.wTriggerCount; ++i)
            Record(o, "trigger", m_f.data() + h.wTriggerOffset + i * sizeof(SScpActorTrigger),
                   sizeof(SScpActorTrigger), kTriggerFields);
        // Bytes between the entries and the code that no table holds.
        std::vector<bool> covered(last, false);
        for (const Range& r : parts)
            for (size_t k = r.from; k < r.to && k < last; ++k)
                covered[k] = true;
        for (size_t k = sizeof(SScpHeader);
             k < sizeof(SScpHeader) + entries * sizeof(SScpEntry) && k < last; ++k)
            covered[k] = true;
        Blobs(o, covered, sizeof(SScpHeader), last);

        // The code's start and the function offsets must both be set before Code runs, since the
        // sweeps begin at the one and label by the other.
        m_codeStart = last;
        for (int i = 0; i < h.wFunctionCount; ++i)
            m_fn.push_back(WORD(Get(m_f.data() + h.wFunctionOffset + 2 * i, 2)));
        Code(o);
        text = o.str();
        return true;
    }

  private:
    const std::vector<uint8_t>& m_f;
    SScpHeader m_h{};
    size_t m_codeStart = 0;
    std::vector<WORD> m_fn;
    // File offsets that jumps, switches and forks point to.
    std::set<uint32_t> m_targets;
    // Offsets where the first sweep decoded a command; only these can carry an L label in the
    // text.
    std::set<uint32_t> m_starts;
    // Offsets where a run of undecodable bytes begins. A function that starts at one needs no =@
    // offset, as the sweep prints its label there.
    std::set<uint32_t> m_byteStarts;
    std::string m_tag;

    void List(std::ostringstream& o, const char* key, WORD off, WORD count) {
        if (!count) return;
        o << key;
        for (int i = 0; i < count; ++i)
            o << " " << Hex(Get(m_f.data() + off + 4 * i, 4));
        o << "\n";
    }

    // The table is a tag and then one name for each person, each ended by a zero. The tag goes
    // into m_tag as a side effect; without people nothing is read.
    std::vector<std::string> Names(const SScpHeader& h) {
        std::vector<std::string> out;
        size_t at = h.wNameOffset;
        auto next = [&]() {
            std::string s;
            while (at < m_f.size() && m_f[at])
                s += char(m_f[at++]);
            ++at;
            return s;
        };
        if (!h.wNpcCount) return out;
        m_tag = next();
        for (int i = 0; i < h.wNpcCount; ++i)
            out.push_back(next());
        return out;
    }

    // Writes what no table or entry claims, in lines of up to 32 bytes. A zero byte does not start
    // a line, but zeros inside a run are kept.
    void Blobs(std::ostringstream& o, const std::vector<bool>& covered, size_t from, size_t to) {
        for (size_t k = from; k < to;) {
            if (covered[k] || m_f[k] == 0) {
                ++k;
                continue;
            }
            size_t e = k;
            // Stops at the next covered byte, so that a blob does not write over a table.
            while (e < to && !covered[e] && e - k < 32)
                ++e;
            o << "blob " << k << " ";
            for (size_t j = k; j < e; ++j) {
                char b[4];
                std::snprintf(b, sizeof b, "%02x", m_f[j]);
                o << b;
            }
            o << "\n";
            k = e;
        }
    }

    // Prints each field of the table, even one that holds its default, then a raw line for each
    // stretch of other bytes that begins with a non-zero one. The raw lines must follow directly,
    // as the assembler applies them to the record read last.
    void Record(std::ostringstream& o, const std::string& head, const uint8_t* p, size_t size,
                const SField* fields) {
        o << head;
        // One flag a byte; what is still false after the fields is left for raw lines.
        std::vector<bool> covered(size, false);
        for (const SField* f = fields; f->key; ++f) {
            o << " " << f->key;
            if (f->type == 'F' || f->type == 'G' || f->type == 'H') {
                int sw = f->type == 'F' ? 1 : 2;
                uint32_t s = Get(p + f->offset, sw), fn = Get(p + f->offset2, 2);
                for (int k = 0; k < sw; ++k)
                    covered[f->offset + k] = true;
                covered[f->offset2] = covered[f->offset2 + 1] = true;
                // Both halves must have all bits set. For G that is the pair -1 -1, so 0 -1 stays
                // as numbers and comes back unchanged.
                bool none = fn == 0xFFFF && s == (sw == 1 ? 0xFFu : 0xFFFFu);
                if (none)
                    o << " none";
                else if (f->type == 'G')
                    o << " " << int16_t(s) << " " << int16_t(fn);
                else
                    o << " " << s << " " << fn;
                continue;
            }
            int w = FieldWidth(f->type);
            for (int k = 0; k < f->count; ++k) {
                const uint8_t* q = p + f->offset + k * w;
                for (int b = 0; b < w; ++b)
                    covered[f->offset + k * w + b] = true;
                uint32_t v = Get(q, w);
                switch (f->type) {
                case 'm':
                    o << " " << MilliText(int32_t(v));
                    break;
                case 'f': {
                    float fl;
                    std::memcpy(&fl, &v, 4);
                    o << " " << FloatText(fl);
                    break;
                }
                case 'h':
                    o << " " << int16_t(v);
                    break;
                case 'x':
                case 'u':
                    o << " " << Hex(v);
                    break;
                default:
                    o << " " << v;
                }
            }
        }
        o << "\n";
        for (size_t k = 0; k < size;) {
            // Zeros can be left out because the assembler's records start from zeros. Its other
            // defaults lie in bytes that the fields above have covered.
            if (covered[k] || p[k] == 0) {
                ++k;
                continue;
            }
            size_t e = k;
            while (e < size && !covered[e])
                ++e;
            o << "  raw " << k << " ";
            for (size_t j = k; j < e; ++j) {
                char b[4];
                std::snprintf(b, sizeof b, "%02x", p[j]);
                o << b;
            }
            o << "\n";
            k = e;
        }
    }

    // Gives f and a number when a function starts there (the first of several), L and four hex
    // digits for another command start, and @ with the decimal offset for anything else, such as
    // the middle of a command. During the first sweep m_starts is still incomplete, but that text
    // is thrown away.
    std::string TargetName(uint32_t t) {
        if (m_starts.count(t)) {
            for (size_t i = 0; i < m_fn.size(); ++i)
                if (m_fn[i] == t) return "f" + std::to_string(i);
            char b[16];
            std::snprintf(b, sizeof b, "L%04X", t);
            return b;
        }
        return "@" + std::to_string(t);
    }

    // Decodes one command at pos (an inline one within an expression when inner); false when
    // its layout is unknown or it runs past the end.
    bool Decode(size_t pos, size_t* next, std::string* text, bool inner = false) {
        const size_t end = m_f.size();
        if (pos >= end) return false;
        int op = m_f[pos];
        if (op >= 219) return false;
        const char* layout = kOps[op].layout;
        if (layout[0] == '?') return false;
        std::ostringstream o;
        o << kOps[op].name;
        size_t p = pos + 1;
        // Reads ask here whether enough bytes are left, so a cut-off command makes Decode return
        // false and the sweep writes it as bytes.
        auto need = [&](size_t n) { return p + n <= end; };
        if (layout[0] == 'P') {
            if (!need(1) || m_f[p] > 2) return false;
            o << " " << int(m_f[p]);
            layout = kSplineModes[m_f[p++]];
        }
        // Values that VarTail may ask for. Only b and w add to it, which covers the heads.
        std::vector<int64_t> vals;
        auto decode = [&](const char* lay) -> bool {
        for (const char* c = lay; *c; ++c) {
            switch (*c) {
            case 'b':
                if (!need(1)) return false;
                vals.push_back(m_f[p]);
                o << " " << int(m_f[p++]);
                break;
            case 'w':
                if (!need(2)) return false;
                vals.push_back(Get(&m_f[p], 2));
                o << " " << Get(&m_f[p], 2);
                p += 2;
                break;
            case 'h':
                if (!need(2)) return false;
                o << " " << int16_t(Get(&m_f[p], 2));
                p += 2;
                break;
            case 'd':
                if (!need(4)) return false;
                o << " " << int32_t(Get(&m_f[p], 4));
                p += 4;
                break;
            case 'u':
                if (!need(4)) return false;
                o << " " << Hex(Get(&m_f[p], 4));
                p += 4;
                break;
            case 's': {
                size_t e = p;
                while (e < end && m_f[e])
                    ++e;
                if (e >= end) return false;
                o << " " << QuoteBytes(&m_f[p], e - p);
                p = e + 1;
                break;
            }
            case 'E': {
                std::string ex;
                if (!DecodeExpr(p, &p, &ex)) return false;
                o << " " << ex;
                break;
            }
            case 'L':
                // A target within an expression is refused, so the whole command around it falls
                // back to bytes. Otherwise the target is noted, and the second sweep prints a
                // label line if a command starts there.
                if (!need(2) || inner) return false;
                m_targets.insert(Get(&m_f[p], 2));
                o << " " << TargetName(Get(&m_f[p], 2));
                p += 2;
                break;
            case 'S': {
                if (!need(2) || inner) return false;
                uint32_t n = Get(&m_f[p], 2);
                p += 2;
                // Tested for the whole table at once: n pairs of 4 bytes and the last target of 2.
                if (!need(size_t(n) * 4 + 2)) return false;
                o << " " << n;
                for (uint32_t k = 0; k < n; ++k) {
                    o << " " << int16_t(Get(&m_f[p], 2));
                    uint32_t t = Get(&m_f[p + 2], 2);
                    m_targets.insert(t);
                    o << " " << TargetName(t);
                    p += 4;
                }
                uint32_t d = Get(&m_f[p], 2);
                m_targets.insert(d);
                o << " " << TargetName(d);
                p += 2;
                break;
            }
            case 'K':
            case 'J': {
                if (!need(1) || inner) return false;
                // The length counts from 7 or 10 bytes after the opcode, the reverse of the sum in
                // FinishScenario. Targets above 0xFFFF are refused, as the assembler takes no @N
                // beyond that.
                uint32_t t = uint32_t(pos + m_f[p] + (*c == 'K' ? 7 : 10));
                if (t > 0xFFFF) return false;
                m_targets.insert(t);
                o << " " << TargetName(t);
                ++p;
                break;
            }
            case 'R': {
                int n = std::atoi(c + 1);
                while (std::isdigit(static_cast<unsigned char>(c[1])))
                    ++c;
                if (!need(size_t(n))) return false;
                o << " ";
                for (int k = 0; k < n; ++k) {
                    char b[4];
                    std::snprintf(b, sizeof b, "%02x", m_f[p + k]);
                    o << b;
                }
                p += size_t(n);
                break;
            }
            case 'Q':
            case 'T': {
                const int cap = *c == 'Q' ? QUEST_LIST_MAX : MEMBER_LIST_MAX;
                int n = 0;
                for (;;) {
                    if (*c == 'Q' && n == cap) break; // a full quest list has no end mark
                    if (!need(2)) return false;
                    const uint32_t v = Get(&m_f[p], 2);
                    p += 2;
                    if (v == 0xFFFF) break;
                    // Only a T list gets here: 32 numbers must be followed by the end mark, and a
                    // 33rd makes the command undecodable.
                    if (n == cap) return false;
                    o << " " << v;
                    ++n;
                }
                break;
            }
            }
        }
        return true;
        };
        if (layout[0] == 'V') {
            if (!decode(VarHead(op))) return false;
            const std::string tail = VarTail(op, vals);
            if (!decode(tail.c_str())) return false;
        } else if (!decode(layout)) {
            return false;
        }
        // A name that another operation shares is written by number.
        std::string s = o.str();
        *next = p;
        *text = s;
        return true;
    }

    // Prints the words in file order with spaces between them, which is the order Expression
    // writes them in again. next and text are set only on success, so a failed try leaves the
    // caller's position alone.
    bool DecodeExpr(size_t p, size_t* next, std::string* text) {
        const size_t end = m_f.size();
        std::ostringstream o;
        o << "(";
        for (;;) {
            if (p >= end) return false;
            int op = m_f[p++];
            if (op == 1) break;
            o << " ";
            // Codes with data go on with the loop from within the switch; the rest fall out of it
            // and are looked up as operators, or written as op and a number.
            switch (op) {
            case 0:
                if (p + 4 > end) return false;
                o << int32_t(Get(&m_f[p], 4));
                p += 4;
                continue;
            case 28: {
                std::string c;
                // The nested call moves p behind the inner command. Its text goes in braces, where
                // Expression looks for an operation.
                if (!Decode(p, &p, &c, true)) return false;
                o << "{" << c << "}";
                continue;
            }
            case 30:
            case 31:
                if (p + 2 > end) return false;
                o << (op == 30 ? "flag:" : "work:") << Get(&m_f[p], 2);
                p += 2;
                continue;
            case 32:
            case 35:
                if (p + 1 > end) return false;
                o << (op == 32 ? "sys:" : "global:") << int(m_f[p]);
                ++p;
                continue;
            case 33:
                if (p + 3 > end) return false;
                o << "attr:" << Get(&m_f[p], 2) << ":" << int(m_f[p + 2]);
                p += 3;
                continue;
            }
            const char* word = nullptr;
            for (const SExprOp& e : kExprOps)
                if (e.op == op) word = e.text;
            if (word)
                o << word;
            else
                o << "op" << op;
        }
        o << " )";
        *next = p;
        *text = o.str();
        return true;
    }

    // Walks the code from start to end. With null it only records command starts, byte runs and
    // targets; with a stream it prints. Both walks take the same path, since Decode's success
    // depends on the file's bytes alone, and the first must be complete so that forward jumps find
    // their labels.
    void Sweep(std::ostringstream* o) {
        // Sorted function offsets, the places where decoding is tried again after bytes that make
        // no command.
        std::set<uint32_t> resume(m_fn.begin(), m_fn.end());
        size_t pos = m_codeStart;
        while (pos < m_f.size()) {
            size_t next;
            std::string text;
            if (Decode(pos, &next, &text)) {
                if (o) {
                    for (size_t i = 0; i < m_fn.size(); ++i)
                        if (m_fn[i] == pos) *o << "f" << i << ":\n";
                    // A function has its own label line from the loop above, and TargetName uses
                    // that name too, so an L label would go unused.
                    if (m_targets.count(uint32_t(pos)) && !IsFunction(uint32_t(pos))) {
                        char b[16];
                        std::snprintf(b, sizeof b, "L%04X:\n", unsigned(pos));
                        *o << b;
                    }
                    *o << "    " << text << "\n";
                } else {
                    m_starts.insert(uint32_t(pos));
                }
                pos = next;
                continue;
            }
            // Bytes up to the next function that starts later, or the end.
            size_t stop = m_f.size();
            // Strictly later than pos, so the walk moves on even when the failing bytes themselves
            // start a function.
            auto it = resume.upper_bound(uint32_t(pos));
            if (it != resume.end() && *it < stop) stop = *it;
            if (!o) m_byteStarts.insert(uint32_t(pos));
            if (o) {
                for (size_t i = 0; i < m_fn.size(); ++i)
                    if (m_fn[i] == pos) *o << "f" << i << ":\n";
                // Only the line length is limited here; the assembler joins consecutive bytes
                // lines again.
                for (size_t k = pos; k < stop; k += 32) {
                    *o << "    bytes ";
                    for (size_t j = k; j < stop && j < k + 32; ++j) {
                        char b[4];
                        std::snprintf(b, sizeof b, "%02x", m_f[j]);
                        *o << b;
                    }
                    *o << "\n";
                }
            }
            pos = stop;
        }
    }

    bool IsFunction(uint32_t pos) {
        for (WORD f : m_fn)
            if (f == pos) return true;
        return false;
    }

    void Code(std::ostringstream& o) {
        // Fills m_starts and m_byteStarts, which the function list below and the labels of the
        // second sweep both depend on.
        Sweep(nullptr); // instruction starts
        o << "functions";
        for (size_t i = 0; i < m_fn.size(); ++i) {
            o << " f" << i;
            // A function that does not begin on a command of the sweep keeps its offset.
            if (!m_starts.count(m_fn[i]) && !m_byteStarts.count(m_fn[i])) o << "=@" << m_fn[i];
        }
        o << "\n";
        Sweep(&o);
    }
};

// argv[0] is the command's own name, so two operands make argc 3. Exit code 2 means wrong usage, 1
// a failed read, assembly or write.
int CmdAsm(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool asm IN.txt OUT\n");
        return 2;
    }
    std::vector<uint8_t> in, out;
    if (!ReadHostFile(argv[1], in)) {
        std::fprintf(stderr, "kt4tool asm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string error;
    if (!AssembleScenario(std::string(in.begin(), in.end()), out, &error)) {
        std::fprintf(stderr, "kt4tool asm: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!WriteHostFile(argv[2], out.data(), out.size())) {
        std::fprintf(stderr, "kt4tool asm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

int CmdDisasm(int argc, char** argv) {
    bool lossy = argc == 4 && std::strcmp(argv[1], "--lossy") == 0;
    if (lossy) {
        // Drops the option, so that IN and OUT sit at argv[1] and argv[2] in both forms.
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: kt4tool disasm [--lossy] IN OUT.txt\n");
        return 2;
    }
    std::vector<uint8_t> in;
    if (!ReadHostFile(argv[1], in)) {
        std::fprintf(stderr, "kt4tool disasm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text, error;
    // A refusal ends the command before the output file is touched, though text may already be
    // filled.
    if (!DisassembleScenario(in, text, &error, !lossy)) {
        std::fprintf(stderr, "kt4tool disasm: %s: %s%s\n", argv[1], error.c_str(),
                     lossy ? "" : " (--lossy writes the text anyway)");
        return 1;
    }
    if (!WriteHostFile(argv[2], text.data(), text.size())) {
        std::fprintf(stderr, "kt4tool disasm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// The sample scenario: source file, archive, entry, member name.
struct SSampleScenario {
    const char* source;
    int archive;
    int index;
    const char* name;
};
// village.scn goes in twice, under different entries and member names, and is assembled anew for
// each row.
const SSampleScenario kSampleScenario[] = {
    {"village.scn", 0x21, 0x019F, "VILLAGE._SN"},  // the title's NEW GAME (entry 100)
    {"village.scn", 0x21, 0x0002, "VILLAGE0._SN"}, // the new-game start (entry 0)
    {"field.scn", 0x21, 0x0003, "FIELD._SN"},
    {"village.ent", ENT_ARCHIVE, 0, "VILLAGE._EN"}, // named for the village's model
    {"field.ent", ENT_ARCHIVE, 1, "FIELD._EN"},
};

// Assembles each source and adds the result to its archive. The first failure ends the step, with
// the members before it already added.
bool SampleScenario(const SampleContext& ctx) {
    for (const SSampleScenario& s : kSampleScenario) {
        std::string path = ctx.sourceDir + "/scenario/" + s.source;
        std::vector<uint8_t> text, file;
        std::string error;
        if (!ReadHostFile(path.c_str(), text)) {
            std::fprintf(stderr, "kt4tool: scenario: cannot read %s\n", path.c_str());
            return false;
        }
        if (!AssembleScenario(std::string(text.begin(), text.end()), file, &error)) {
            std::fprintf(stderr, "kt4tool: scenario: %s: %s\n", path.c_str(), error.c_str());
            return false;
        }
        ArchiveMember m;
        m.name = s.name;
        m.data = std::move(file);
        m.store = MemberStore::Bytes;
        m.time = 1262304000; // fixed, so the archives do not change from build to build
        AddSampleArchiveMember(s.archive, s.index, m);
    }
    return true;
}

KT4TOOL_COMMAND("asm", "IN.txt OUT   assemble a scenario (._SN) or area (.ent) file from text",
                CmdAsm);
KT4TOOL_COMMAND("disasm",
                "[--lossy] IN OUT.txt   a scenario or area file as text that asm turns back into "
                "the same bytes (--lossy: also when it cannot)",
                CmdDisasm);
KT4TOOL_SAMPLE_STEP("scenario", 80, SampleScenario);

} // namespace

// Errors in the text arrive as Fail from any depth. After a false, out may hold a half-built file,
// so callers must not use it.
bool AssembleScenario(const std::string& text, std::vector<uint8_t>& out, std::string* error) {
    try {
        CAssembler a;
        return a.Run(text, out);
    } catch (const Fail& f) {
        if (error) *error = f.what;
        return false;
    }
}

bool DisassembleScenario(const std::vector<uint8_t>& file, std::string& text, std::string* error,
                         bool exact) {
    CDisassembler d(file);
    if (file.size() >= 2) {
        // An area file has no mark of its own and is known by its size: a count of 3 must come
        // with exactly 2 bytes plus three records. Anything else is tried as a scenario.
        size_t count = Get(file.data(), 2);
        if (count <= MAX_ENT_AREA && file.size() == 2 + count * sizeof(SEntArea))
            return d.Ent(text);
    }
    if (!d.Scenario(text, error)) return false;
    if (!exact) return true;
    // Text that would not give the file back is refused: tables out of kt4tool's order or
    // overlapping, say.
    std::vector<uint8_t> again;
    std::string why;
    // The text is assembled again and compared with the file byte for byte. An assembly error sets
    // why, which decides between the two messages below.
    if (!AssembleScenario(text, again, &why) || again != file) {
        size_t at = 0;
        // Finds the first byte that differs; if one file is the beginning of the other, this is
        // the length of the shorter one.
        while (at < file.size() && at < again.size() && file[at] == again[at])
            ++at;
        if (error)
            *error = why.empty() ? "its layout cannot be written back as it is (the text differs "
                                   "from byte " +
                                       std::to_string(at) + " on)"
                                 : "its text does not assemble: " + why;
        return false;
    }
    return true;
}

// The strings belong to kOps and live as long as the program. An opcode outside 0 to 218 gives
// nullptr.
const char* ScenarioOpLayout(int op) {
    return op >= 0 && op < 219 ? kOps[op].layout : nullptr;
}
const char* ScenarioOpName(int op) {
    return op >= 0 && op < 219 ? kOps[op].name : nullptr;
}

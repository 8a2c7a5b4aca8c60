/*
 * Interprets the byte-code scripts that move units, magic, items and the battle's control. A block
 * holds one image and its threads; the start functions turn an entry number into an offset, set a
 * thread's cursor and run it at once, and RunScriptFrame later gives the blocks one pass a frame.
 * RunThreadOps reads the op at the cursor and calls its handler from s_Ops. The handler moves the
 * cursor with Next or Jump and returns GO to carry on or YIELD to leave the thread until the next
 * pass; yielding without a move repeats the op.
 */
#include "battle/battle_script.h"
#include "battle/battle_script_run.h"

#include "battle/battle.h"
#include "battle/damage_apply.h"
#include "battle/effect_apply.h"
#include "battle/hit_delay.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/system.h"
#include "script/expression.h"
#include "script/pending.h"
#include <cstring>

// Indexed by op byte, so the order is fixed by the scripts. The letters give the operands for
// GetBtScpOpLength, while the handlers read theirs by themselves; a changed operand list has to be
// changed in both places.
const SBtOpInfo g_BtScpOpInfo[BT_SCRIPT_OPS] = {
    {"end_thread", ""},                     // 0x00
    {"goto", "j"},                          // 0x01
    {"chip_kind", "ub"},                    // 0x02
    {"deg", "uw"},                          // 0x03
    {"turn_disp", "ubh"},                   // 0x04
    {"face_dir", "ubi"},                    // 0x05
    {"wait_set", "d"},                      // 0x06
    {"wait", ""},                           // 0x07
    {"place", "ubiii"},                     // 0x08
    {"offset", "ciii"},                     // 0x09
    {"place_mode", "ubui"},                 // 0x0A
    {"turn_to", "ubh"},                     // 0x0B
    {"turn_to_ofs", "uchhb"},               // 0x0C
    {"leap_to", "ubiiihh"},                 // 0x0D
    {"leap_by", "uiiihh"},                  // 0x0E
    {"leap_strike", "hh"},                  // 0x0F
    {"leap_back", "wh"},                    // 0x10
    {"move_to", "ubiiidb"},                 // 0x11
    {"effect_load", "ws"},                  // 0x12
    {"effect_release", "w"},                // 0x13
    {"effect_slot_wait", "w"},              // 0x14
    {"effect_wait", "ub"},                  // 0x15
    {"effect_end", "ub"},                   // 0x16
    {"effect_finish", "ub"},                // 0x17
    {"effect_put", "cuuwiiihhhhhhb"},       // 0x18
    {"effect_put_frame", "cuswiiiwwwhhhb"}, // 0x19
    {"effect_run_ahead", "bw"},             // 0x1A
    {"model_set", "ub"},                    // 0x1B
    {"hit", "c"},                           // 0x1C
    {"damage_reaction", "cbd"},             // 0x1D
    {"travel_target", "d"},                 // 0x1E
    {"leap_dest", "wwb"},                   // 0x1F
    {"push_move", "buubii"},                // 0x20
    {"slide_dir", "buii"},                  // 0x21
    {"thread_start", "ubjb"},               // 0x22
    {"thread_wait", "ub"},                  // 0x23
    {"disp_flag_on", "buw"},                // 0x24
    {"disp_flag_off", "buw"},               // 0x25
    {"unit_flag_on", "buw"},                // 0x26
    {"unit_flag_off", "buw"},               // 0x27
    {"popup_text", "usd"},                  // 0x28
    {"popup_wait", "b"},                    // 0x29
    {"top_text", "sd"},                     // 0x2A
    {"top_text_wait", ""},                  // 0x2B
    {"afterimage_on", "ww"},                // 0x2C
    {"afterimage_off", ""},                 // 0x2D
    {"disp_offset", "uiii"},                // 0x2E
    {"thread_stop", "ub"},                  // 0x2F
    {"say_random", "bt"},                   // 0x30
    {"cam_preset", "bi"},                   // 0x31
    {"motion_byte_a", "bb"},                // 0x32
    {"motion_byte_b", "bb"},                // 0x33
    {"cam_reset", ""},                      // 0x34
    {"cam_target", "biiii"},                // 0x35
    {"cam_target_by", "iiii"},              // 0x36
    {"cam_eye", "iiii"},                    // 0x37
    {"cam_eye_by", "iiii"},                 // 0x38
    {"cam_yaw", "ii"},                      // 0x39
    {"cam_yaw_by", "ii"},                   // 0x3A
    {"cam_zoom", "ii"},                     // 0x3B
    {"cam_roll", "hi"},                     // 0x3C
    {"cam_shake", "iiii"},                  // 0x3D
    {"cam_fov", "ii"},                      // 0x3E
    {"cam_wait", "b"},                      // 0x3F
    {"cam_mode", "b"},                      // 0x40
    {"cam_follow", "c"},                    // 0x41
    {"cam_to_unit", "uic"},                 // 0x42
    {"screen_fade_out", "cii"},             // 0x43
    {"screen_fade_in", "bii"},              // 0x44
    {"anim_frame", "ud"},                   // 0x45
    {"anim_play", "udd"},                   // 0x46
    {"anim_wait", "u"},                     // 0x47
    {"model_anim_time", "ud"},              // 0x48
    {"control_set", "uw"},                  // 0x49
    {"unit_wait", "b"},                     // 0x4A
    {"if", "bbdj"},                         // 0x4B
    {"target_jump_end", "j"},               // 0x4C
    {"target_first", ""},                   // 0x4D
    {"target_next", ""},                    // 0x4E
    {"unit_mark_wait", "ub"},               // 0x4F
    {"call", "j"},                          // 0x50
    {"return", ""},                         // 0x51
    {"loop_set", "b"},                      // 0x52
    {"loop_sub", "b"},                      // 0x53
    {"signal", "b"},                        // 0x54
    {"magic_start", "w"},                   // 0x55
    {"magic_wait", ""},                     // 0x56
    {"target_copy", "uu"},                  // 0x57
    {"knockback_set", "b"},                 // 0x58
    {"sysvar_set", "bw"},                   // 0x59
    {"map_fade_out", "bbi"},                // 0x5A
    {"map_fade_in", "i"},                   // 0x5B
    {"chr_fade_in", "ud"},                  // 0x5C
    {"chr_fade_out", "ud"},                 // 0x5D
    {"chr_fade_wait", "u"},                 // 0x5E
    {"unit_show", "ub"},                    // 0x5F
    {"unit_hide", "u"},                     // 0x60
    {"time_scale", "i"},                    // 0x61
    {"disp_slot", "ubbbw"},                 // 0x62
    {"disp_slot_fade", "bi"},               // 0x63
    {"sound_play", "w"},                    // 0x64
    {"sound_play_vol", "wb"},               // 0x65
    {"sound_stop", "w"},                    // 0x66
    {"cutin", "s"},                         // 0x67
    {"nop", ""},                            // 0x68
    {"cutin_clear", ""},                    // 0x69
    {"scraft_chip_load", "bii"},            // 0x6A
    {"scraft_chip_reset", ""},              // 0x6B
    {"die", ""},                            // 0x6C
    {"battle_flag_on", "d"},                // 0x6D
    {"battle_flag_off", "d"},               // 0x6E
    {"at_set", "ub"},                       // 0x6F
    {"command_set", "ubww"},                // 0x70
    {"phase_wait", "b"},                    // 0x71
    {"turn_wait", ""},                      // 0x72
    {"battle_end", "c"},                    // 0x73
    {"battle_result", "bb"},                // 0x74
    {"forced_choice", "w"},                 // 0x75
    {"forced_actor", "u"},                  // 0x76
    {"letterbox", "b"},                     // 0x77
    {"timer_pause", "b"},                   // 0x78
    {"scp_test", "b"},                      // 0x79
    {"craft_end", "b"},                     // 0x7A
    {"param_set", "w"},                     // 0x7B
    {"travel_dest", "ub"},                  // 0x7C
    {"battle_param", "bi"},                 // 0x7D
    {"travel_cell", "d"},                   // 0x7E
    {"tint_start", "iiibi"},                // 0x7F
    {"tint_end", "i"},                      // 0x80
    {"disp_bits", "cuw"},                   // 0x81
    {"retarget", ""},                       // 0x82
    {"sort", "b"},                          // 0x83
    {"rotate", "uhhhdb"},                   // 0x84
    {"work_set", "ubd"},                    // 0x85
    {"cas_set_sun_shadow", "hhhbi"},        // 0x86
    {"at_set_by_chr", "hb"},                // 0x87
    {"voice", "w"},                         // 0x88
    {"save_pos", "u"},                      // 0x89
    {"clone_unit", "uu"},                   // 0x8A
    {"item_start", ""},                     // 0x8B
    {"item_wait", ""},                      // 0x8C
    {"CALLC", "biiii"},                     // 0x8D
    {"xmodel", "bbx"},                      // 0x8E
    {"message_wait", "b"},                  // 0x8F
    {"chain_call", "b"},                    // 0x90
    {"route_plan", "c"},                    // 0x91
    {"orbit", "uuiiihi"},                   // 0x92
    {"attach_to_frame", "cbs"},             // 0x93
    {"cam_frame", "csd"},                   // 0x94
    {"cam_focus_clear", ""},                // 0x95
    {"cam_focus_add", "csh"},               // 0x96
    {"cam_focus_view", "dhh"},              // 0x97
    {"disp_mode", "ubdd"},                  // 0x98
    {"anim_stop", "u"},                     // 0x99
    {"limit_set", "d"},                     // 0x9A
    {"action_wait", "u"},                   // 0x9B
    {"stand", "u"},                         // 0x9C
    {"disp_mode_restore", "u"},             // 0x9D
};

// Counts ops that reached a handler, including waits that repeat and ops that end in a fault.
uint64_t g_nBtScpOpsRun = 0;

void ResetBtScpCounters() {
    g_nBtScpOpsRun = 0;
}

// A linear search by exact name; -1 when no op has it.
int FindBtScpOp(const char* name) {
    for (int i = 0; i < BT_SCRIPT_OPS; ++i)
        if (std::strcmp(g_BtScpOpInfo[i].name, name) == 0) return i;
    return -1;
}

namespace {

// Bytes of a zero-ended text at pos, the terminator included; 0 when it runs past size.
DWORD TextLength(const BYTE* image, DWORD size, DWORD pos) {
    for (DWORD i = pos; i < size; ++i)
        if (image[i] == 0) return i - pos + 1;
    return 0;
}

} // namespace

// Measures an op, its own byte included, by walking its shape; 0 means an unknown op or operands
// running past the image. For "if" with shape "bbdj" that is 1 + 1 + 1 + 4 + 2 = 9 bytes.
DWORD GetBtScpOpLength(const BYTE* image, DWORD size, DWORD pos) {
    if (pos >= size || image[pos] >= BT_SCRIPT_OPS) return 0;
    DWORD at = pos + 1;
    for (const char* s = g_BtScpOpInfo[image[pos]].shape; *s; ++s) {
        DWORD n = 0;
        switch (*s) {
        case 'b':
        case 'c':
        case 'u':
            n = 1;
            break;
        case 'w':
        case 'h':
        case 'j':
            n = 2;
            break;
        case 'd':
        case 'i':
            n = 4;
            break;
        case 's':
            n = TextLength(image, size, at);
            if (n == 0) return 0;
            break;
        case 't':
            // A list of texts closed by an empty one, whose single zero byte counts too: "ab", "c"
            // and the end take 3 + 2 + 1 = 6 bytes.
            for (;;) {
                DWORD k = TextLength(image, size, at + n);
                if (k == 0) return 0;
                n += k;
                if (k == 1) break;
            }
            break;
        case 'x':
            // the sub-command is the first operand
            if (image[pos + 1] == 1) {
                n = TextLength(image, size, at);
                if (n == 0) return 0;
            } else {
                // The other sub-commands carry a fixed 16 bytes instead of a text. The sub-command
                // byte can be read here because the operands before this one have passed the
                // length check.
                n = 16;
            }
            break;
        }
        // Compared as room left rather than at + n, which could wrap; at never exceeds size, so
        // the subtraction can't go below zero.
        if (n > size - at) return 0;
        at += n;
    }
    return at - pos;
}

// The header starts with three 16-bit words: the offset of the entry table, that of the motion
// pairs, and the resources word. Callers pass null for the words they don't want.
bool ReadBtScpHeader(const BYTE* image, DWORD size, WORD* entryTable, WORD* motionPairs,
                     WORD* resources) {
    if (!image || size < BT_SCRIPT_HEADER) return false;
    if (entryTable) *entryTable = ReadU16(image);
    if (motionPairs) *motionPairs = ReadU16(image + 2);
    if (resources) *resources = ReadU16(image + 4);
    return true;
}

// Turns an entry number into a code offset, or 0xFFFF when there is none. With the table at 6,
// entry 3 is read from byte 12. An offset outside the image also counts as no entry.
WORD GetBtScpEntry(const BYTE* image, DWORD size, WORD n) {
    WORD table;
    if (n == 0xFFFF || !ReadBtScpHeader(image, size, &table, nullptr, nullptr)) return 0xFFFF;
    DWORD at = static_cast<DWORD>(table) + 2u * n;
    if (at + 2 > size) return 0xFFFF;
    WORD ofs = ReadU16(image + at);
    return ofs < size ? ofs : 0xFFFF;
}

// The image stores no count, so the end of the table is worked out: it stops at the motion pairs
// if they follow it, or at the lowest code offset found so far. With the table at 6 and a first
// entry of 12, the words at 6, 8 and 10 are read, giving 3.
int CountBtScpEntries(const BYTE* image, DWORD size) {
    WORD table, pairs;
    if (!ReadBtScpHeader(image, size, &table, &pairs, nullptr) || table >= size) return 0;
    DWORD end = pairs > table ? pairs : size;
    // entries stop at the first code byte they point to
    DWORD lowest = size;
    int n = 0;
    for (DWORD at = table; at + 2 <= end && at + 2 <= lowest; at += 2, ++n) {
        WORD ofs = ReadU16(image + at);
        // An offset that points back into words already walked can't mark the end of the table and
        // is ignored.
        if (ofs != 0xFFFF && ofs < lowest && ofs >= at + 2) lowest = ofs;
    }
    return n;
}

// --- the engine ---

namespace {


// Cleared by ClearScriptBlocks, so a missing op is logged again in the next battle.
bool s_abLaterLogged[BT_SCRIPT_OPS];
// Raised around each run made by a start function. Those runs happen inside the caller's op, so
// the depth is real recursion on the C++ stack.
int s_nStartDepth = 0;
// Operations left to the running thread and every thread it starts before it yields.
int s_nRunDepth = 0;
// Refilled when RunScriptThread is entered from outside any run. A nested thread draws on what its
// starter has left, so threads starting each other can't loop forever within a frame.
int s_nBudget = 0;
constexpr int MAX_START_DEPTH = 8; // threads starting threads that run at once

// The scenario system variable that if subject 24 reads: the chapter number.
constexpr BYTE BATTLE_SCRIPT_SYS_VARIABLE = 4;

} // namespace

bool BtThreadRuns(const CBattle* bt, int block, int thread) {
    return block >= 0 && block < BT_SCRIPT_BLOCKS && thread >= 0 && thread < BT_SCRIPT_THREADS &&
           (bt->m_aBlock[block].thread[thread].wFlags & BT_THREAD_RUNNING);
}

namespace {

// Units that are displayed own the block of the same number; the others get -1, which the thread
// tests treat as not running.
int UnitBlock(int unit) {
    return unit >= 0 && unit < BT_DISP_UNITS ? unit : -1;
}

bool ThreadRuns(const CBattle* bt, int block, int thread) {
    return block >= 0 && block < BT_SCRIPT_BLOCKS && thread >= 0 && thread < BT_SCRIPT_THREADS &&
           (bt->m_aBlock[block].thread[thread].wFlags & BT_THREAD_RUNNING);
}

bool AnyThreadRuns(const CBattle* bt, int block) {
    for (int i = 0; i < BT_SCRIPT_THREADS; ++i)
        if (ThreadRuns(bt, block, i)) return true;
    return false;
}

// Operations that later work builds: logged once a battle, and their thread ends.
int OpLater(SRun& r) {
    BYTE op = r.img[r.opPos];
    if (!s_abLaterLogged[op]) {
        s_abLaterLogged[op] = true;
        DebugLogPrintf("BtScript: op %02X %s not available; thread stopped\n", op,
                       g_BtScpOpInfo[op].name);
    }
    r.t->wFlags &= ~BT_THREAD_RUNNING;
    return YIELD;
}

int OpEnd(SRun& r) {
    r.t->wFlags &= ~BT_THREAD_RUNNING;
    return YIELD;
}

// A refused target leaves the cursor where it is. RunThreadOps ends the thread if that raised a
// fault; if not, the op repeats until the budget is spent.
int OpGoto(SRun& r) {
    DWORD to;
    if (r.Target(r.U16(), &to)) r.Jump(to);
    return GO;
}

int OpWaitSet(SRun& r) {
    r.t->fTimer = static_cast<float>(r.U32());
    r.Next();
    return GO;
}

// Yields even on the pass that finishes the wait, so the next op runs one pass later. With a step
// of 1, a timer of 3 takes three passes, and a timer of 0 still takes one.
int OpWait(SRun& r) {
    r.t->fTimer -= g_FrameTimer.m_fStepTime;
    if (r.t->fTimer <= 0.0f) {
        r.t->fTimer = 0.0f;
        r.Next();
    }
    return YIELD;
}

// Starts a thread on a unit's block, where it runs up to its first yield before this op returns.
int OpThreadStart(SRun& r) {
    int unit = r.Unit(r.U8());
    BYTE thread = r.U8();
    WORD ofs = r.U16();
    BYTE option = r.U8();
    DWORD to;
    if (r.fault || !r.Target(ofs, &to)) return GO;
    if (thread >= BT_SCRIPT_THREADS) {
        r.Fault("thread number past 3");
        return GO;
    }
    // The cursor moves on before the start: the new thread runs inside this call and may use this
    // very slot, and a later Next would overwrite its cursor.
    r.Next();
    int block = UnitBlock(unit);
    if (block < 0) return GO; // no block of its own (summon templates)
    if (s_nStartDepth >= MAX_START_DEPTH) {
        r.Fault("threads started too deep");
        return GO;
    }
    // the new thread runs the caller's image
    r.bt->StartScriptThread(unit, block, thread, to, option, r.t->byBase);
    return GO;
}

int OpThreadWait(SRun& r) {
    BYTE u = r.U8();
    BYTE thread = r.U8();
    if (r.fault) return GO;
    if (thread >= BT_SCRIPT_THREADS) {
        r.Fault("thread number past 3");
        return GO;
    }
    bool runs = false;
    // With the each-target operand the wait lasts until that thread has ended on the last of the
    // targets; one still running is enough to yield.
    if (u == BT_UNIT_EACH_TARGET) {
        const SBtObjWork* s = r.Self();
        for (int i = 0; s && i < s->byTargetCount && i < BT_TARGETS; ++i)
            runs |= ThreadRuns(r.bt, UnitBlock(s->awTarget[i]), thread);
    } else {
        int unit = r.Unit(u);
        if (r.fault) return GO;
        runs = ThreadRuns(r.bt, UnitBlock(unit), thread);
    }
    if (runs) return YIELD; // op runs again
    r.Next();
    return GO;
}

int OpThreadStop(SRun& r) {
    BYTE u = r.U8();
    BYTE thread = r.U8();
    if (r.fault) return GO;
    if (thread >= BT_SCRIPT_THREADS && thread != 255) {
        r.Fault("thread number past 3");
        return GO;
    }
    // Moved on first, since the stop may hit this thread itself; the loop in RunThreadOps then
    // sees the cleared flag and ends.
    r.Next();
    if (u == BT_UNIT_EACH_TARGET) {
        const SBtObjWork* s = r.Self();
        for (int i = 0; s && i < s->byTargetCount && i < BT_TARGETS; ++i)
            r.bt->StopScriptThreads(s->awTarget[i], thread);
    } else {
        int unit = r.Unit(u);
        if (!r.fault && unit >= 0) r.bt->StopScriptThreads(unit, thread);
    }
    return GO;
}

// Starts a motion entry on thread 0 of a unit, which may be the caller itself or another one.
int OpControlSet(SRun& r) {
    int unit = r.Unit(r.U8());
    WORD entry = r.U16();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* self = r.Self();
    SBtObjWork* dst = GetBtlUnit(unit);
    if (!self || !dst) return GO;
    // Another unit first receives the caller's targets, target index and cell, so that its script
    // acts on the same victims. This replaces whatever targets it had.
    if (dst != self) {
        std::memcpy(dst->awTarget, self->awTarget, sizeof dst->awTarget);
        dst->byTargetCount = self->byTargetCount;
        dst->byTargetIndex = self->byTargetIndex;
        dst->nTargetX = self->nTargetX;
        dst->nTargetY = self->nTargetY;
    }
    int block = UnitBlock(unit);
    if (block >= 0) r.bt->StartUnitScriptEntry(unit, block, entry, 0, 0);
    return GO;
}

// Takes the operand as a plain unit number without the special values other ops resolve through
// Unit, hence the range check. It watches thread 0 only.
int OpUnitWait(SRun& r) {
    BYTE unit = r.U8();
    if (r.fault) return GO;
    if (unit >= BT_UNIT_COUNT) {
        r.Fault("unit operand past the units");
        return GO;
    }
    if (ThreadRuns(r.bt, UnitBlock(unit), 0)) return YIELD;
    r.Next();
    return GO;
}

// The value a of an if subject; false when the test fails outright.
bool IfSubject(SRun& r, BYTE subject, DWORD& v, DWORD& a) {
    SBtObjWork* self = r.Self();
    int target = r.CurrentTarget();
    switch (subject) {
    case 1:
        if (!self) return false;
        a = self->byAIClass;
        return true;
    case 2:
        a = r.t->wFlags;
        return true;
    case 3:
    case 4:
        if (target < 0) return false;
        a = subject == 3 ? ChrWork[target].wFlags : ChrWork[target].wFlags2;
        return true;
    case 5:
        a = r.t->byLoop;
        return true;
    case 6:
        if (!self) return false;
        a = self->byTargetIndex;
        return true;
    case 8:
        if (!self) return false;
        a = self->bActionStartMark;
        return true;
    case 10:
        if (!self) return false;
        a = self->pDisp->wMotionSet;
        return true;
    case 11:
        if (!self) return false;
        a = self->pDisp->wDispKind;
        return true;
    case 12:
    case 13:
    case 14:
    case 15:
        if (!self) return false;
        a = static_cast<DWORD>(self->anScriptWork[subject - 12]);
        return true;
    case 16:
        a = 0; // not in a chain craft
        // The value is rewritten, not the subject: an operand of 0xFFFFFFFF stands for the last
        // link, so with a chain count of 3 the test is against 2.
        if (v == 0xFFFFFFFF) v = static_cast<DWORD>(r.bt->m_nChainCount - 1);
        return true;
    case 17:
        a = r.bt->m_wChainWord;
        return true;
    case 19:
        if (!self) return false;
        a = self->wActState;
        return true;
    case 20:
        a = RandomN(100);
        return true;
    case 21:
        if (!self) return false;
        a = self->wUseMagic;
        return true;
    case 22:
        if (!self) return false;
        a = self->byTargetCount;
        return true;
    case 23:
        if (!self) return false;
        a = self->byTargetIndex;
        if (v == 22) v = self->byTargetCount;
        return true;
    case 24: // the chapter number
        a = static_cast<DWORD>(GetSysVariable(BATTLE_SCRIPT_SYS_VARIABLE));
        return true;
    case 25:
        a = r.bt->m_dwSetNo;
        return true;
    case 26:
        if (!self) return false;
        a = self->stLive.wLevel;
        return true;
    case 7:
    case 18: // the turn toward the destination cell: 2 facing it, 0 the far way round, 1 else
        if (!self) return false;
        a = static_cast<DWORD>(FacingSide(self, self->vTravelEnd));
        return true;
    default: // 0 and 27 fail
        return false;
    }
}

// Unsigned throughout, so a negative script work value passes ">=" against small numbers. Kind 2
// asks whether some bit of v is set and kind 5 whether some bit of v is clear: with a = 5 and v =
// 6 both hold.
bool IfCompare(BYTE how, DWORD a, DWORD v) {
    switch (how) {
    case 1:
        return a == v;
    case 2:
        return (a & v) != 0;
    case 3:
        return a != v;
    case 4:
        return a >= v;
    case 5:
        return (~a & v) != 0;
    default:
        return false;
    }
}

// Falls through to the next op when the test holds and jumps when it fails, so the operand is the
// address of the else part. A subject without a unit or target counts as failed.
int OpIf(SRun& r) {
    BYTE subject = r.U8();
    BYTE how = r.U8();
    DWORD v = r.U32();
    WORD ofs = r.U16();
    DWORD to;
    if (r.fault || !r.Target(ofs, &to)) return GO;
    DWORD a = 0;
    bool holds;
    const SBtObjWork* self = r.Self();
    // For the target index, 0 asks for the first target and 255 for the last, and the comparison
    // kind is ignored. With 3 targets, 255 holds at index 2; with none it fails.
    if (subject == 6 && (v == 0 || v == 255)) {
        holds = self && (v == 0 ? self->byTargetIndex == 0
                                : self->byTargetCount > 0 &&
                                      self->byTargetIndex == self->byTargetCount - 1);
    } else if (subject == 9) {
        // Scenario flags ignore the comparison kind as well; a flag is either set or the test
        // fails.
        holds = v < 0x10000 && IsScenarioFlagSet(static_cast<WORD>(v));
    } else {
        holds = IfSubject(r, subject, v, a) && IfCompare(how, a, v);
    }
    if (holds)
        r.Next();
    else
        r.Jump(to);
    return GO;
}

// The head of a loop over targets: target_first sets the index to 0, this op leaves once the index
// reaches the count, and target_next followed by a goto comes back here.
int OpTargetJumpEnd(SRun& r) {
    DWORD to;
    if (!r.Target(r.U16(), &to)) return GO;
    const SBtObjWork* self = r.Self();
    if (!self || self->byTargetIndex >= self->byTargetCount)
        r.Jump(to);
    else
        r.Next();
    return GO;
}

int OpTargetFirst(SRun& r) {
    if (SBtObjWork* self = r.Self()) self->byTargetIndex = 0;
    r.Next();
    return GO;
}

int OpTargetNext(SRun& r) {
    SBtObjWork* self = r.Self();
    // Stops at 255 rather than wrapping to 0, which would start the loop over from the first
    // target.
    if (self && self->byTargetIndex < 255) ++self->byTargetIndex;
    r.Next();
    return GO;
}

int OpCall(SRun& r) {
    DWORD to;
    if (!r.Target(r.U16(), &to)) return GO;
    if (r.t->calls.m_nCount >= 4) {
        r.Fault("a fifth nested call");
        return GO;
    }
    // The operand has been read by now, so pos is the op after the call. An offset such as 40000
    // turns negative in the SHORT and is turned back by the WORD cast in OpReturn.
    r.t->calls.Push(static_cast<SHORT>(r.pos));
    r.Jump(to);
    return GO;
}

int OpReturn(SRun& r) {
    if (r.t->calls.m_nCount == 0) {
        r.Fault("return without a call");
        return GO;
    }
    DWORD to;
    if (r.Target(static_cast<WORD>(r.t->calls.Pop()), &to)) r.Jump(to);
    return GO;
}

int OpLoopSet(SRun& r) {
    r.t->byLoop = r.U8();
    r.Next();
    return GO;
}

int OpLoopSub(SRun& r) {
    BYTE n = r.U8();
    // Stops at 0 instead of wrapping: 3 less 5 leaves 0. Scripts read the counter through subject
    // 5 of the if op.
    r.t->byLoop = n >= r.t->byLoop ? 0 : static_cast<BYTE>(r.t->byLoop - n);
    r.Next();
    return GO;
}

// Leaves a value for the battle code, which collects it with PopScriptSignal. The thread's store
// holds four, so a script whose signals nobody takes ends with a fault on the fifth.
int OpSignal(SRun& r) {
    BYTE v = r.U8();
    if (r.fault) return GO;
    if (r.t->signals.m_nCount >= 4) {
        r.Fault("a fifth unread signal");
        return GO;
    }
    r.t->signals.Push(v);
    r.Next();
    return GO;
}

int OpMagicStart(SRun& r) {
    WORD entry = r.U16();
    if (r.fault) return GO;
    r.Next();
    SBtObjWork* self = r.Self();
    if (!self) return GO;
    // 0xFFFF means the magic the unit is using. Numbers from 1000 are its own crafts, which name
    // their script entry in a parameter: 1003 looks in aCraft[3]. A number past its crafts gives
    // 0xFFFF, and nothing starts.
    if (entry == 0xFFFF) {
        entry = self->wUseMagic;
        if (entry >= 1000) {
            int n = entry - 1000;
            entry = n < BT_OWN_CRAFTS ? self->aCraft[n].awParam[0] : 0xFFFF;
        }
    }
    r.bt->StartMagicScript(r.unit, entry, 0);
    return GO;
}

// Waits for the whole block, so threads the magic or item script started itself count as well.
int OpBlockWait(SRun& r, int block) {
    if (AnyThreadRuns(r.bt, block)) return YIELD;
    r.Next();
    return GO;
}
int OpMagicWait(SRun& r) {
    return OpBlockWait(r, BT_BLOCK_MAGIC);
}
int OpItemWait(SRun& r) {
    return OpBlockWait(r, BT_BLOCK_ITEM);
}

int OpItemStart(SRun& r) {
    r.Next();
    SBtObjWork* self = r.Self();
    if (!self) return GO;
    // Item numbers in wUseMagic begin at 400, so 412 runs entry 12 of the item block; anything
    // lower falls back to entry 0.
    WORD entry = self->wUseMagic >= 400 ? static_cast<WORD>(self->wUseMagic - 400) : 0;
    r.bt->StartItemScript(r.unit, entry, 0);
    return GO;
}

// --- small display and rule operations ---

int OpChipKind(SRun& r) {
    int unit = r.Unit(r.U8());
    BYTE v = r.U8();
    r.Next();
    if (SBtObjWork* u = GetBtlUnit(unit)) u->pDisp->wDispKind = v;
    return GO;
}

int OpMotionByte(SRun& r) {
    // Two ops share this handler, and the op byte is read again to choose between the two arrays.
    BYTE op = r.img[r.opPos];
    BYTE i = r.U8();
    BYTE v = r.U8();
    if (r.fault) return GO;
    if (i >= BT_MOTION_PAIRS) {
        r.Fault("motion pair past 7");
        return GO;
    }
    r.Next();
    SBtObjWork* self = r.Self();
    if (!self) return GO;
    (op == 0x32 ? self->pDisp->abyMotionA : self->pDisp->abyMotionB)[i] = v;
    return GO;
}

int OpNop(SRun& r) {
    r.Next();
    return GO;
}

int OpScpTest(SRun& r) {
    r.U8();
    r.Next();
    return GO;
}

int OpWorkSet(SRun& r) {
    int unit = r.Unit(r.U8());
    BYTE n = r.U8();
    DWORD v = r.U32();
    if (r.fault) return GO;
    if (n >= 4) {
        r.Fault("script work past 3");
        return GO;
    }
    r.Next();
    if (SBtObjWork* u = GetBtlUnit(unit)) u->anScriptWork[n] = static_cast<int32_t>(v);
    return GO;
}

int OpBattleFlag(SRun& r) {
    BYTE op = r.img[r.opPos];
    DWORD bits = r.U32();
    r.Next();
    if (r.fault) return GO;
    if (op == 0x6D)
        r.bt->m_dwFlags |= bits;
    else
        r.bt->m_dwFlags &= ~bits;
    return GO;
}

int OpSysVarSet(SRun& r) {
    BYTE n = r.U8();
    WORD v = r.U16();
    r.Next();
    if (!r.fault) SetSysVariable(n, v);
    return GO;
}

int OpTimeScale(SRun& r) {
    int32_t v = r.S32();
    r.Next();
    // The operand is in thousandths, so 500 runs the battle at half speed. It stays in force until
    // changed; BattleFinish sets it back to 1.
    if (!r.fault) r.bt->m_fTimeScale = static_cast<float>(v) / 1000.0f;
    return GO;
}

int OpParamSet(SRun& r) {
    WORD v = r.U16();
    r.Next();
    if (!r.fault) r.bt->m_wScriptParam = v;
    return GO;
}

int OpLimitSet(SRun& r) {
    DWORD v = r.U32();
    r.Next();
    if (!r.fault) r.bt->m_dwTurnLimit = v;
    return GO;
}

// hit: the self unit's action on each target (-4), itself (-1), its current target (-2) or a
// named unit; any other operand passes no target.
int OpHit(SRun& r) {
    int8_t v = r.S8();
    if (r.fault) return GO;
    // The cursor moves on before the hits, so whatever they start or stop finds this thread
    // already past the op.
    r.Next();
    SBtObjWork* self = r.Self();
    if (!self) return GO;
    if (v == -4) {
        for (int i = 0; i < self->byTargetCount && i < BT_TARGETS; ++i)
            HitTarget(self, GetBtlUnit(self->awTarget[i]));
    } else if (v == -1) {
        HitTarget(self, self);
    } else if (v == -2) {
        HitTarget(self, GetBtlUnit(r.CurrentTarget()));
    } else {
        HitTarget(self, v >= 0 ? GetBtlUnit(v) : nullptr);
    }
    return GO;
}


// Maps op bytes to handlers. Filling it with OpLater first means that no slot is null, so
// RunThreadOps can call through it without a test.
struct SOpTable {
    OpHandler h[BT_SCRIPT_OPS];
    SOpTable() {
        for (OpHandler& f : h)
            f = OpLater;
        h[0x00] = OpEnd;
        h[0x01] = OpGoto;
        h[0x02] = OpChipKind;
        h[0x06] = OpWaitSet;
        h[0x07] = OpWait;
        h[0x1C] = OpHit;
        h[0x22] = OpThreadStart;
        h[0x23] = OpThreadWait;
        h[0x2F] = OpThreadStop;
        h[0x32] = OpMotionByte;
        h[0x33] = OpMotionByte;
        h[0x49] = OpControlSet;
        h[0x4A] = OpUnitWait;
        h[0x4B] = OpIf;
        h[0x4C] = OpTargetJumpEnd;
        h[0x4D] = OpTargetFirst;
        h[0x4E] = OpTargetNext;
        h[0x50] = OpCall;
        h[0x51] = OpReturn;
        h[0x52] = OpLoopSet;
        h[0x53] = OpLoopSub;
        h[0x54] = OpSignal;
        h[0x55] = OpMagicStart;
        h[0x56] = OpMagicWait;
        h[0x59] = OpSysVarSet;
        h[0x61] = OpTimeScale;
        h[0x68] = OpNop;
        h[0x6D] = OpBattleFlag;
        h[0x6E] = OpBattleFlag;
        h[0x79] = OpScpTest;
        h[0x7B] = OpParamSet;
        h[0x85] = OpWorkSet;
        h[0x8B] = OpItemStart;
        h[0x8C] = OpItemWait;
        h[0x9A] = OpLimitSet;
        // These calls come last, so a handler they register replaces an entry set above. They run
        // while statics are being initialised, so they shouldn't need other objects that are built
        // at run time.
        RegisterBtMoveOps(h);
        RegisterBtDisplayOps(h);
        RegisterBtEffectOps(h);
        RegisterBtCameraOps(h);
        RegisterBtRuleOps(h);
    }
};
const SOpTable s_Ops;

void StopThread(SBtScpThread& t) {
    t.wFlags &= ~BT_THREAD_RUNNING;
}

} // namespace

// --- CBattle: blocks and threads ---

void CBattle::ClearScriptBlocks() {
    for (SBtScpBlock& b : m_aBlock) {
        std::memset(b.abyImage, 0, sizeof b.abyImage);
        b.dwSize = 0;
        for (SBtScpThread& t : b.thread)
            t = SBtScpThread{};
    }
    // The log marks last for one battle, as the blocks do.
    std::memset(s_abLaterLogged, 0, sizeof s_abLaterLogged);
    ResetBtScpUnitState();
}

// Points a thread at an offset and runs it immediately, dropping its old calls and signals. The
// block gives the thread slot and base the image the code is read from; a base out of range means
// the block's own image.
void CBattle::StartScriptThread(int unit, int block, int thread, DWORD offset, BYTE option,
                                int base) {
    if (thread < 0 || thread >= BT_SCRIPT_THREADS || block < 0 || block >= BT_SCRIPT_BLOCKS) return;
    SBtScpThread& t = m_aBlock[block].thread[thread];
    t.byBase = static_cast<BYTE>(base >= 0 && base < BT_SCRIPT_BLOCKS ? base : block);
    t.dwCursor = offset;
    t.wFlags = BT_THREAD_RUNNING | (option ? BT_THREAD_OPTION : 0);
    t.calls.Clear();
    t.signals.Clear();
    ++s_nStartDepth;
    RunScriptThread(unit, block, thread);
    --s_nStartDepth;
}

void CBattle::RunScriptThread(int unit, int block, int thread) {
    if (block < 0 || block >= BT_SCRIPT_BLOCKS || thread < 0 || thread >= BT_SCRIPT_THREADS) return;
    // Only the outermost run refills the budget, so in a pass over a block each thread gets a full
    // one, while threads started from within share theirs.
    if (s_nRunDepth == 0) s_nBudget = BT_SCRIPT_OPS_PER_RUN;
    ++s_nRunDepth;
    RunThreadOps(unit, block, thread);
    --s_nRunDepth;
}

// Runs ops until the thread stops or a handler yields. The cursor and the image are looked up
// afresh on each round, because the op before may have jumped or restarted this thread with
// another base.
void CBattle::RunThreadOps(int unit, int block, int thread) {
    SBtScpThread& t = m_aBlock[block].thread[thread];
    while (t.wFlags & BT_THREAD_RUNNING) {
        // Guards the frame against a script that loops without a wait; the thread is stopped for
        // good rather than resumed on the next pass.
        if (s_nBudget <= 0) {
            DebugLogPrintf("BtScript: block %d thread %d at %04X: %d operations without a wait; "
                           "thread stopped\n",
                           block, thread, t.dwCursor, BT_SCRIPT_OPS_PER_RUN);
            StopThread(t);
            return;
        }
        --s_nBudget;
        if (t.byBase >= BT_SCRIPT_BLOCKS) t.byBase = static_cast<BYTE>(block);
        const SBtScpBlock& img = m_aBlock[t.byBase];
        if (t.dwCursor >= img.dwSize) {
            DebugLogPrintf("BtScript: block %d thread %d: cursor %04X outside the image (%u "
                           "bytes); thread stopped\n",
                           block, thread, t.dwCursor, img.dwSize);
            StopThread(t);
            return;
        }
        BYTE op = img.abyImage[t.dwCursor];
        if (op >= BT_SCRIPT_OPS) {
            DebugLogPrintf("BtScript: block %d thread %d at %04X: op %02X is no operation; "
                           "thread stopped\n",
                           block, thread, t.dwCursor, op);
            StopThread(t);
            return;
        }
        SRun r{this,         unit,       block,      thread,         &t,
               img.abyImage, img.dwSize, t.dwCursor, t.dwCursor + 1, false};
        int res = s_Ops.h[op](r);
        ++g_nBtScpOpsRun;
        // Faults are checked before the result, which is why handlers may return GO after one.
        if (r.fault) {
            StopThread(t);
            return;
        }
        if (res != GO) return;
    }
}

// Threads go in rising order, so a higher thread started by a lower one runs at the start and then
// again in the same pass.
void CBattle::RunScriptBlock(int unit, int block) {
    for (int i = 0; i < BT_SCRIPT_THREADS; ++i)
        RunScriptThread(unit, block, i);
}

void CBattle::StartUnitScriptEntry(int unit, int block, WORD entry, BYTE option, int thread) {
    SBtObjWork* u = GetBtlUnit(unit);
    if (!u || !IsUnitPresent(*u) || entry == 0xFFFF) return;
    if (block < 0 || block >= BT_SCRIPT_BLOCKS || thread < 0 || thread >= BT_SCRIPT_THREADS) return;
    SBtDispWork& d = *u->pDisp;
    // Asking for the motion already set is ignored, so callers may repeat a request without
    // restarting it. StopScriptThreads clears the mark when a restart is wanted.
    if (entry == d.wLastMotion) return;
    const SBtScpBlock& b = m_aBlock[block];
    WORD ofs = GetBtScpEntry(b.abyImage, b.dwSize, entry);
    if (ofs == 0xFFFF) {
        DebugLogPrintf("BtScript: unit %d has no motion entry %u\n", unit, entry);
        return;
    }
    // Noted before the start, because the script runs inside this call; if it asked for the same
    // entry again, the test above would end the recursion.
    d.wLastMotion = entry;
    WORD pairs;
    // The pairs are stored alternately, so pair 2 lies at pairs + 4 for A and pairs + 5 for B. If
    // the table doesn't fit in the image, the old bytes stay.
    if (ReadBtScpHeader(b.abyImage, b.dwSize, nullptr, &pairs, nullptr) &&
        static_cast<DWORD>(pairs) + 2 * BT_MOTION_PAIRS <= b.dwSize) {
        for (int i = 0; i < BT_MOTION_PAIRS; ++i) {
            d.abyMotionA[i] = b.abyImage[pairs + 2 * i];
            d.abyMotionB[i] = b.abyImage[pairs + 2 * i + 1];
        }
    }
    // A script may have moved the unit off its place, and the new motion starts from no offset.
    d.vOffset[0] = d.vOffset[1] = d.vOffset[2] = 0.0f;
    StartScriptThread(unit, block, thread, ofs, option, block);
}

void CBattle::StartUnitScript(int unit, WORD entry, BYTE option, int thread) {
    int block = UnitBlock(unit);
    if (block < 0) return; // summon templates have no block
    StartUnitScriptEntry(unit, block, entry, option, thread);
}

namespace {
// Starts an entry of a block that belongs to no unit: magic, item or control. The acting unit is
// passed along so that the handlers know whose script it is.
void StartSharedScript(CBattle* bt, int unit, int block, WORD entry, int thread) {
    if (thread < 0 || thread >= BT_SCRIPT_THREADS) return;
    SBtScpBlock& b = bt->m_aBlock[block];
    WORD ofs = GetBtScpEntry(b.abyImage, b.dwSize, entry);
    if (ofs == 0xFFFF) {
        // 0xFFFF is the callers' way of asking for nothing, so it isn't logged.
        if (entry != 0xFFFF) DebugLogPrintf("BtScript: block %d has no entry %u\n", block, entry);
        return;
    }
    SBtScpThread& t = b.thread[thread];
    t.byBase = static_cast<BYTE>(block);
    t.dwCursor = ofs;
    t.wFlags = BT_THREAD_RUNNING;
    t.calls.Clear();
    t.signals.Clear();
    if (s_nStartDepth >= MAX_START_DEPTH) {
        DebugLogPrintf("BtScript: block %d started too deep; thread stopped\n", block);
        t.wFlags = 0;
        return;
    }
    ++s_nStartDepth;
    // Runs the whole block rather than just the new thread, so threads already running there get
    // an extra pass.
    bt->RunScriptBlock(unit, block);
    --s_nStartDepth;
}
} // namespace

void CBattle::StartMagicScript(int unit, WORD entry, int thread) {
    StartSharedScript(this, unit, BT_BLOCK_MAGIC, entry, thread);
}

void CBattle::StartItemScript(int unit, WORD entry, int thread) {
    StartSharedScript(this, unit, BT_BLOCK_ITEM, entry, thread);
}

void CBattle::StartControlScript(int unit, WORD entry, int thread) {
    if (!(m_dwFlags & BATTLE_FLAG_CONTROL) || entry == 0xFFFF) return;
    StartSharedScript(this, unit, BT_BLOCK_CONTROL, entry, thread);
}

void CBattle::StopScriptThreads(int unit, int thread) {
    int block = UnitBlock(unit);
    if (block < 0) return;
    SBtScpBlock& b = m_aBlock[block];
    if (thread == 255) {
        for (SBtScpThread& t : b.thread)
            StopThread(t);
        // Forgetting the last motion lets the same entry start again. For a single thread this is
        // done just for thread 0, the one OpControlSet starts motions on.
        g_BtDispWork[unit].wLastMotion = BT_NO_MOTION;
    } else if (thread >= 0 && thread < BT_SCRIPT_THREADS) {
        StopThread(b.thread[thread]);
        if (thread == 0) g_BtDispWork[unit].wLastMotion = BT_NO_MOTION;
    }
}

// Here -1 stands for the whole block, whereas StopScriptThreads uses 255 for it. A block out of
// range counts as idle, so waiting on it ends at once.
bool CBattle::IsScriptThreadIdle(int block, int thread) const {
    if (block < 0 || block >= BT_SCRIPT_BLOCKS) return true;
    if (thread == -1) return !AnyThreadRuns(this, block);
    return !ThreadRuns(this, block, thread);
}

bool CBattle::PopScriptSignal(int unit, int block, int thread, BYTE value) {
    (void)unit;
    if (block < 0 || block >= BT_SCRIPT_BLOCKS) return false;
    SBtScpBlock& b = m_aBlock[block];
    if (thread == -1) {
        // With -1 one signal is taken from each thread until a match turns up. Values that don't
        // match are used up too, so code waiting for different signals on one block can take them
        // from each other.
        for (SBtScpThread& t : b.thread)
            if (t.signals.Pop() == value) return true;
        return false;
    }
    if (thread < 0 || thread >= BT_SCRIPT_THREADS) return false;
    return b.thread[thread].signals.Pop() == value;
}

void CBattle::RunScriptFrame(bool withActions) {
    if (!(m_dwFlags & BATTLE_FLAG_LIVE)) return;
    for (int u = BT_DISP_UNITS - 1; u >= 0; --u) {
        if (!IsUnitPresent(ChrWork[u])) continue;
        if (withActions) StepUnitAction(&ChrWork[u]);
        // Presence is tested again because the action step may have removed the unit.
        if (IsUnitPresent(ChrWork[u])) RunScriptBlock(u, u);
    }
    // Once a battle, the units of both sides run ahead by a random number of passes, so they don't
    // all stand at the same point of their motion. The step time is set to 1 so that waits count
    // down evenly, and is put back afterwards.
    if (m_bFirstFrame) {
        m_bFirstFrame = false;
        float step = g_FrameTimer.m_fStepTime;
        g_FrameTimer.m_fStepTime = 1.0f;
        for (int u = 0; u < BT_SIDE_UNITS; ++u) {
            if (!IsUnitPresent(ChrWork[u])) continue;
            int block = UnitBlock(u);
            int n = RandomN(200);
            for (int k = 0; block >= 0 && k < n; ++k)
                RunScriptBlock(u, block);
        }
        g_FrameTimer.m_fStepTime = step;
    }
    // Magic and item scripts move only while there is an actor; without one their threads keep
    // their place.
    if (m_nActor >= 0 && m_nActor < BT_UNIT_COUNT) {
        RunScriptBlock(m_nActor, BT_BLOCK_MAGIC);
        RunScriptBlock(m_nActor, BT_BLOCK_ITEM);
    }
    // The control script belongs to no unit, so it runs with -1, one reason why the handlers test
    // Self() before using it.
    RunScriptBlock(-1, BT_BLOCK_CONTROL);
}

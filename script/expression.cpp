// The expression evaluator, system variables, actor attributes and designators.
#include "script/expression.h"
#include "battle/battle.h"
#include "core/debug_log.h"
#include "core/common.h"
#include "core/game_state.h"
#include "core/inventory.h"
#include "core/mouse_cursor.h"
#include "core/movie.h"
#include "core/settings.h"
#include "core/system.h"
#include "field/lights.h"
#include "field/party_move.h"
#include "field/pending.h"
#include "menu/camp_menu.h"
#include "render/model_effects.h"
#include "ui/screen_fade.h"
#include "script/pending.h"
#include "script/scenario.h"
#include "script/script.h"
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstddef>
#include <cstring>

// Evaluates the postfix expressions inside script code and gives scripts their view of the game:
// work integers, party, system variables and actor attributes. EvalExpression reads from the byte
// after the task's wPc, works on a small stack and leaves wPc behind the end mark; a command
// inside an expression runs through g_ScpOpTable and hands its value back in m_nResult.
// BeginCommand has to record the restart point first, because a command that waits sends the task
// back there. Actor designators pass through SCP_GETACTOR and then ScpActorIndex before an actor
// record is touched.
int32_t g_nScriptLoopWord = 0;

namespace {

BYTE* GS(size_t offset) {
    return reinterpret_cast<BYTE*>(&g_GameState) + offset;
}
int32_t Get32(size_t offset) {
    int32_t v;
    std::memcpy(&v, GS(offset), 4);
    return v;
}
void Put32(size_t offset, int32_t v) {
    std::memcpy(GS(offset), &v, 4);
}
int32_t Get16(size_t offset) {
    WORD v;
    std::memcpy(&v, GS(offset), 2);
    return v;
}
void Put16(size_t offset, int32_t v) {
    WORD w = WORD(v);
    std::memcpy(GS(offset), &w, 2);
}
// Floats shown to scripts in thousandths.
int32_t Milli(float f) {
    // Rounds instead of cutting off: 0.7f is slightly below 0.7, and truncating 699.99999 would
    // show scripts 699.
    double v = std::nearbyint(double(f) * 1000.0);
    if (!(v >= INT32_MIN && v <= INT32_MAX)) return 0; // NaN and the out of range
    return int32_t(v);
}
// Whole part of a float; NaN and values out of int range read 0.
int32_t WholeOf(float f) {
    return f > -2147483648.0f && f < 2147483648.0f ? int32_t(f) : 0;
}
// The actor's speed field (+0x24) in the units scripts use.
void SetActorSpeed(SActorRecord* a, int32_t v) {
    // Attribute 8 reads this back through a factor of 0.1, so 12 is stored as 120 and read as 12.
    a->fWalkCycle = float(v) * 10.0f;
}
float FromMilli(int32_t v) {
    return float(v) * 0.001f;
}
float GetF(size_t offset) {
    float f;
    std::memcpy(&f, GS(offset), 4);
    return f;
}
void PutF(size_t offset, float f) {
    std::memcpy(GS(offset), &f, 4);
}

// Byte offsets into g_GameState, for fields reached through GS and its helpers. The width belongs
// to the use, not the constant: the value at 0x25AE8 is one byte, the one at 0x25AEA 16 bits, the
// one at 0x25AEC a float. A change of the structure's layout must be followed here.
constexpr size_t GS_FLAG_BYTE_25D60 = 0x25D60;
constexpr size_t GS_CHAPTER = 0x2537C;
constexpr size_t GS_TOWN_NAME = 0x25380;
constexpr size_t GS_BP = 0x25D44;
constexpr size_t GS_LANTERN_MODE = 0x25AE8;
constexpr size_t GS_LANTERN_CHR = 0x25AEA;
constexpr size_t GS_LANTERN_RADIUS = 0x25AEC;
constexpr size_t GS_GUILD_RANK = 0x25D4C;

// Evaluation stack: pushes past the top are dropped, pops from an empty stack read 0.
struct SExprStack {
    int32_t slot[EXPR_STACK_SLOTS];
    int n = 0;
    void Push(int32_t v) {
        if (n < EXPR_STACK_SLOTS) slot[n++] = v;
    }
    int32_t Pop() { return n > 0 ? slot[--n] : 0; }
    int32_t Top() const { return n > 0 ? slot[n - 1] : 0; }
};

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648. Callers compute in 64 bits because
// signed 32-bit overflow is undefined.
int32_t Wrap(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}

} // namespace

// --- Operators ---

int32_t ApplyExprOperator(BYTE op, int32_t a, int32_t b) {
    switch (op) {
    case EXPR_EQ:
        return a == b;
    case EXPR_NE:
        return a != b;
    case EXPR_LT:
        return a < b;
    case EXPR_GT:
        return a > b;
    case EXPR_LE:
        return a <= b;
    case EXPR_GE:
        return a >= b;
    case EXPR_NOT:
        return !b;
    case EXPR_LAND:
        // Both operands were evaluated before this point, so there is no short circuit: a command
        // on the right runs even when the left is 0.
        return a && b;
    case EXPR_AND:
    case EXPR_AND2:
        return a & b;
    case EXPR_OR:
    case EXPR_OR2:
        return a | b;
    case EXPR_ADD:
    case EXPR_ADD2:
        return Wrap(int64_t(a) + b);
    case EXPR_SUB:
    case EXPR_SUB2:
        return Wrap(int64_t(a) - b);
    case EXPR_NEG:
        return Wrap(-int64_t(b));
    case EXPR_XOR:
    case EXPR_XOR2:
        return a ^ b;
    case EXPR_MUL:
    case EXPR_MUL2:
        return Wrap(int64_t(a) * b);
    case EXPR_DIV:
    case EXPR_DIV2:
        // Division by zero and INT32_MIN / -1 are undefined in C++; both give 0 here. Other
        // quotients are cut towards zero: -7 / 2 is -3, with remainder -1.
        return b == 0 || (a == INT32_MIN && b == -1) ? 0 : a / b;
    case EXPR_MOD:
    case EXPR_MOD2:
        return b == 0 || (a == INT32_MIN && b == -1) ? 0 : a % b;
    case EXPR_COMPL:
        return ~b;
    }
    return 0;
}

void BeginCommand(SScpTask* task) {
    // Restart point for a command that has to wait, taken before its handler moves wPc. The script
    // number goes with it, since a position means nothing without its buffer.
    g_Script.m_wCommandPc = task->wPc;
    g_Script.m_byCommandScript = task->byScript;
    g_Script.m_bEvalYield = false;
}

int32_t CScript::EvalExpression(SScpTask* task, int32_t initial) {
    // Expressions hold commands and commands can hold expressions, so script data could recurse
    // without end. This return comes before the counter is raised and so must not lower it.
    if (m_nEvalDepth >= SCRIPT_EVAL_DEPTH) {
        DebugLogPrintf("Script: expressions nested deeper than %d at %04X; ended\n",
                       SCRIPT_EVAL_DEPTH, task->wPc);
        task->wPc = SCRIPT_PC_END;
        return 0;
    }
    ++m_nEvalDepth;
    SExprStack st;
    // An expression that pushes nothing returns initial, and operators can work on it: with 5
    // given, push 3 and add yields 8.
    st.Push(initial);
    uint32_t pos = uint32_t(task->wPc) + 1;
    int32_t result = 0;
    for (;;) {
        // Each pass of the loop costs one unit of a budget that nested expressions share. When it
        // runs out, m_bBudgetOut makes the outer levels stop as well.
        if (--m_nBudget < 0) {
            m_bBudgetOut = true;
            result = 0;
            break;
        }
        // Built anew on each pass because a command run below may have changed the task's script
        // as well as its position.
        SScpReader r{task->byScript < SCRIPT_BUFFERS ? m_pBuffer[task->byScript] : nullptr, pos};
        if (!r.buf) r.Bad();
        BYTE op = r.U8();
        if (!r.ok) {
            task->wPc = SCRIPT_PC_END; // ran off the buffer: the task ends
            result = 0;
            break;
        }
        if (op == EXPR_END) {
            // The task goes on at the byte after the end mark. If the mark is the last byte of the
            // buffer there is nothing to go on with, and the task ends.
            task->wPc = r.pos < SCRIPT_BUFFER_SIZE ? WORD(r.pos) : SCRIPT_PC_END;
            result = st.Top();
            break;
        }
        if (op == EXPR_COMMAND) {
            // Peeks without moving r.pos, so that the handler is entered with wPc on its own
            // operation byte, the position from which EvalExpression starts reading at wPc + 1.
            BYTE cmd = r.pos < SCRIPT_BUFFER_SIZE ? r.buf[r.pos] : 0xFF;
            if (cmd >= SCRIPT_OPS) {
                task->wPc = SCRIPT_PC_END;
                result = 0;
                break;
            }
            task->wPc = WORD(r.pos);
            bool goOn = g_ScpOpTable[cmd](this, task);
            if (!goOn || m_bEvalYield || m_bBudgetOut) {
                // A command that waits: the whole command runs again in the next step.
                if (task->byState >= SCP_TASK_RUN && task->wPc != SCRIPT_PC_END) {
                    task->wPc = m_wCommandPc;
                    task->byScript = m_byCommandScript;
                }
                // Tells the command that asked for this value, and the levels around it, that the
                // 0 is no result.
                m_bEvalYield = true;
                result = 0;
                break;
            }
            if (task->wPc == SCRIPT_PC_END) break;
            // The handler has left wPc past its operands, which is where the expression continues;
            // here no 1 is added.
            st.Push(m_nResult);
            pos = task->wPc;
            continue;
        }
        switch (op) {
        case EXPR_PUSH:
            st.Push(r.I32());
            break;
        case EXPR_NOT:
        case EXPR_NEG:
        case EXPR_COMPL: {
            int32_t b = st.Pop();
            st.Push(ApplyExprOperator(op, 0, b));
            break;
        }
        case EXPR_NOP:
            break;
        case EXPR_FLAG: {
            WORD n = r.U16();
            st.Push(n < MAX_SCENARIO_FLAG && IsScenarioFlagSet(n));
            break;
        }
        case EXPR_WORK:
            st.Push(GetWorkInt(r.U16()));
            break;
        case EXPR_SYSVAR:
            st.Push(GetSysVariable(r.U8()));
            break;
        case EXPR_ATTR: {
            WORD d = r.U16();
            BYTE attr = r.U8();
            if (r.ok) st.Push(GetActorAttr(d, attr, task));
            break;
        }
        case EXPR_RANDOM:
            st.Push(Random());
            break;
        case EXPR_GLOBAL:
            st.Push(GetGlobalWork(r.U8()));
            break;
        default:
            // b is popped first since it was pushed last: 10, 4, subtract gives a = 10, b = 4 and
            // the result 6. An unknown operator leaves the stack as it was.
            if (op >= EXPR_EQ && op <= EXPR_OR2) {
                int32_t b = st.Pop();
                int32_t a = st.Pop();
                st.Push(ApplyExprOperator(op, a, b));
            } else {
                DebugTrace("EvalExpression: operator %d", op);
            }
            break;
        }
        // One test for the operand reads above: anything pushed from a cut-off operand is dropped
        // with the stack, and the task ends.
        if (!r.ok) {
            task->wPc = SCRIPT_PC_END;
            result = 0;
            break;
        }
        pos = r.pos;
    }
    // The ways out of the loop are all breaks, which keeps the depth count balanced; a return
    // inside the loop would use up a level for good.
    --m_nEvalDepth;
    return result;
}

// --- Stores ---

int32_t GetWorkInt(uint32_t index) {
    return index < MAX_WORK_INT ? g_GameState.anWork[index] : 0;
}
void SetWorkInt(uint32_t index, int32_t value) {
    if (index >= MAX_WORK_INT) return;
    // KT4_TRACE_WORK: every change of a work integer goes to the debug log.
    static const bool trace = std::getenv("KT4_TRACE_WORK") != nullptr;
    if (trace && g_GameState.anWork[index] != value)
        DebugLogPrintf("Script: work %u = %d\n", unsigned(index), int(value));
    g_GameState.anWork[index] = value;
}
int32_t GetGlobalWork(uint32_t index) {
    return index < MAX_GLOBAL_WORK ? g_GameState.anGlobalWork[index] : 0;
}
void SetGlobalWork(uint32_t index, int32_t value) {
    if (index < MAX_GLOBAL_WORK) g_GameState.anGlobalWork[index] = value;
}

// --- Party and partners ---

DWORD ScpPartyMember(int slot) {
    if (slot < 0 || slot >= MAX_PARTY) return PARTY_EMPTY;
    return g_GameState.adwPartyOrder[slot];
}
int GetPartySlot(DWORD id) {
    // Without this test an empty id would match the first free slot.
    if (id == PARTY_EMPTY) return 255;
    for (int i = 0; i < MAX_PARTY; ++i)
        if (g_GameState.adwPartyOrder[i] == id) return i;
    return 255;
}
int GetPartyCount() {
    int n = 0;
    while (n < MAX_PARTY && g_GameState.adwPartyOrder[n] != PARTY_EMPTY)
        ++n;
    return n;
}
int GetBattlePartyCount() {
    int n = 0;
    // Ids up to 14 count wherever they stand, even behind a gap at which GetPartyCount stops, to a
    // limit of 4: ids 0, 3, 20 and 5 give 3.
    for (int i = 0; i < MAX_PARTY && n < 4; ++i)
        if (g_GameState.adwPartyOrder[i] <= 14) ++n;
    return n;
}
void SetPartner(int slot, WORD id) {
    if (slot >= 0 && slot < 8) g_GameState.awPartner[slot] = id;
}
WORD GetPartner(WORD designator) {
    if (designator < 246 || designator > 253) return 0xFF;
    return g_GameState.awPartner[designator - 246];
}
int FindPartner(DWORD id) {
    if (id == PARTY_EMPTY) return 255;
    for (int i = 0; i < 8; ++i)
        if (g_GameState.awPartner[i] == id) return i;
    return 255;
}

// Turns a designator into an actor slot in place. Values up to 245, 255 and 256 pass unchanged;
// 246 to 253 go from partner slot to id to party slot; 254 is the task's own actor; from 257 up, d
// - 257 is a character id, so 260 finds id 3 wherever it stands in the party. What cannot be found
// becomes 0, the first slot, so callers get no sign of the failure.
void SCP_GETACTOR(WORD* designator, const SScpTask* task) {
    WORD d = *designator;
    if (d <= 245 || d == 255 || d == 256) return;
    if (d <= 253) {
        WORD id = GetPartner(d);
        int slot = id == 0xFF ? 255 : GetPartySlot(id);
        if (slot == 255) {
            DebugTrace("GetPartner( partner%d )が不正です。", d - 246);
            slot = 0;
        }
        *designator = WORD(slot);
        return;
    }
    if (d == 254) {
        if (!task || task->wActor == SCRIPT_NO_ACTOR) {
            DebugTrace("SCP_GETACTOR::存在しないキャラクターを指定しています。");
            *designator = 0;
        } else {
            *designator = task->wActor;
        }
        return;
    }
    int slot = GetPartySlot(DWORD(d - 257));
    *designator = WORD(slot == 255 ? 0 : slot);
}

// Follows SCP_GETACTOR: 255 also means slot 0, and callers must catch -1 before indexing the actor
// arrays.
int ScpActorIndex(WORD resolved) {
    if (resolved == 255) return 0;
    return resolved < MAX_CHR ? resolved : -1;
}

// --- System variables ---

int32_t GetSysVariable(BYTE id) {
    SGameState& gs = g_GameState;
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(g_Script.m_pHeader);
    // The ids share one numbering with SetSysVariable, but some can only be read (5, 10 to 17, 45)
    // and some only written (42 to 44, 57 to 60); the latter give 0 here.
    switch (id) {
    case 0:
        return int32_t(gs.dwEntryNo);
    case 1:
        return h ? h->wBgm : 0;
    case 2:
        return *GS(GS_FLAG_BYTE_25D60) == 1;
    case 3:
        return g_Battle.m_nResult;
    case 4:
        return Get32(GS_CHAPTER);
    case 5:
        return GetPartyCount();
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
        return int32_t(gs.adwPartyOrder[id - 10]);
    case 18:
        return int32_t(gs.dwMoney);
    case 19:
        return int32_t(gs.dwLastItem);
    case 20:
        return Get32(GS_BP);
    case 21:
        return gs.wBattles;
    case 22:
        return gs.awBattleResult[2];
    case 23:
        return gs.wBattleCounter;
    case 24:
        return gs.awBattleResult[0];
    case 25:
        return gs.awBattleResult[1];
    case 26:
        return Milli(GetF(GS_LANTERN_RADIUS));
    case 27:
        return *GS(GS_LANTERN_MODE);
    case 29:
        return gs.abyChrByte[0];
    case 30:
    case 31:
        // 30 and 31 share byte 1, while 32 to 36 are bytes 3 to 7.
        return gs.abyChrByte[1];
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
        return gs.abyChrByte[id - 29];
    case 40:
        return GetCursorShape();
    case 41:
        return g_nScriptLoopWord;
    case 45:
        return g_byMovieState == 2;
    case 46:
        return Get16(GS_LANTERN_CHR);
    case 47:
        return Get32(GS_GUILD_RANK);
    case 49:
        return Get16(GS_TOWN_NAME);
    case 54:
        return int32_t(g_SunLight.dwFlags);
    case 52:
        return int32_t(gs.adwGuild[0]);
    case 53:
        return int32_t(gs.adwGuild[2]);
    case 55:
        return Milli(gs.fog.fStart);
    case 56:
        return Milli(gs.fog.fEnd);
    case 61:
    case 62:
    case 63:
    case 64:
        return FindPartner(ScpPartyMember(id - 61));
    case 65:
        return g_Config.BgmOff;
    case 100:
        return WholeOf(gs.camera.fYaw);
    case 101:
    case 102:
    case 103:
        return Milli(gs.camera.vTarget[id - 101]);
    case 104:
    case 105:
    case 106:
        return Milli(gs.camera.vEyeOffset[id - 104]);
    }
    return 0;
}

// Values are narrowed to the field's width: 65537 in a 16-bit counter is stored as 1. An id
// without a case is ignored.
void SetSysVariable(BYTE id, int32_t v) {
    SGameState& gs = g_GameState;
    SScpHeader* h = reinterpret_cast<SScpHeader*>(g_Script.m_pHeader);
    switch (id) {
    case 0:
        gs.dwEntryNo = DWORD(v);
        // Only an ".ent" entry is rebuilt; other numbers are kept for the next entry.
        if (v >= ENT_ENTRY_BASE && v < ENT_ENTRY_BASE + MAX_ENT_AREA) g_Script.ReloadEntEntry();
        break;
    case 1:
        if (h) h->wBgm = WORD(v);
        break;
    case 2:
        *GS(GS_FLAG_BYTE_25D60) = v == 1;
        break;
    case 3:
        g_Battle.m_nResult = BYTE(v);
        break;
    case 4:
        Put32(GS_CHAPTER, v);
        break;
    case 18:
        gs.dwMoney = DWORD(v);
        break;
    case 20:
        Put32(GS_BP, v);
        break;
    case 21:
        gs.wBattles = WORD(v);
        break;
    case 22:
        gs.awBattleResult[2] = WORD(v);
        break;
    case 23:
        gs.wBattleCounter = WORD(v);
        break;
    case 24:
        gs.awBattleResult[0] = WORD(v);
        break;
    case 25:
        gs.awBattleResult[1] = WORD(v);
        break;
    case 26:
        PutF(GS_LANTERN_RADIUS, FromMilli(v));
        break;
    case 27:
        *GS(GS_LANTERN_MODE) = BYTE(v);
        break;
    case 28:
        if (v == 1)
            StartScreenTint(200, 0xBBFFFFFF, 0, 0, 0);
        else
            EndScreenTint(200);
        break;
    case 29:
        gs.abyChrByte[0] = BYTE(v);
        break;
    case 30:
    case 31:
        gs.abyChrByte[1] = BYTE(v);
        break;
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
        gs.abyChrByte[id - 29] = BYTE(v);
        break;
    case 40:
        SetCursorShape(v);
        break;
    case 41:
        g_nScriptLoopWord = v;
        break;
    // 42 to 44: the walk effects of the leader (water line, dust effect, footstep sounds).
    case 42:
        g_WalkEffects.fWaterHeight = FromMilli(v);
        break;
    case 43:
        g_WalkEffects.byDustEffect = BYTE(v);
        break;
    case 44:
        // 0 selects 26 to 29 and 1 selects 34 to 37; other values keep the present set.
        if (v == 0 || v == 1)
            for (int k = 0; k < 4; ++k)
                g_WalkEffects.awFootstep[k] = WORD((v == 0 ? 26 : 34) + k);
        break;
    case 46:
        Put16(GS_LANTERN_CHR, v);
        break;
    case 48:
        g_FadeWork.sceneTransitionKind = BYTE(v);
        break;
    case 49:
        Put16(GS_TOWN_NAME, v);
        break;
    case 50:
        g_fWaterPlaneHeight = FromMilli(v);
        break;
    case 51:
        g_byReflectionOn = BYTE(v);
        break;
    case 54:
        g_SunLight.dwFlags = DWORD(v);
        break;
    case 57:
        // Bits are added to requests already pending, not put in their place.
        g_CampMenuExitRequest |= BYTE(v); // the camp menu's request byte
        break;
    case 58:
        // The cloud shadow needs its texture (a device that could not load it has none).
        g_bCloudShadow = g_pCloudTexture && v != 0;
        break;
    case 55:
        gs.fog.fStart = FromMilli(v);
        break;
    case 56:
        gs.fog.fEnd = FromMilli(v);
        break;
    case 59:
        gs.adwAreaMap[3] = DWORD(v);
        break;
    case 60:
        gs.adwAreaMap[4] = DWORD(v);
        break;
    case 100:
        gs.camera.fYaw = float(v);
        break;
    case 101:
    case 102:
    case 103:
        gs.camera.vTarget[id - 101] = FromMilli(v);
        break;
    case 104:
    case 105:
    case 106:
        gs.camera.vEyeOffset[id - 104] = FromMilli(v);
        break;
    }
}

// --- Actor attributes ---

int32_t CScript::GetActorAttr(WORD designator, BYTE attribute, SScpTask* task) {
    WORD d = designator;
    SCP_GETACTOR(&d, task);
    int i = ScpActorIndex(d);
    if (i < 0) return 0;
    const SActorRecord& a = g_GameState.actor[i];
    const SChrRecord& c = g_GameState.chr[i];
    switch (attribute) {
    case 1:
    case 2:
    case 3:
        return Milli(a.vPos[attribute - 1]);
    case 4:
        return WholeOf(a.fDirection);
    case 5:
        return Milli(c.fSpeed);
    case 6:
        return Milli(a.fAnimSpeed);
    case 7:
        return Milli(a.fHeight);
    case 8:
        return WholeOf(a.fWalkCycle * 0.1f);
    case 9:
        return WholeOf(a.fWalkCycle * 0.1f) + WholeOf(a.fDirection);
    case 10:
        return a.wChip;
    case 11:
        return a.wChipBase;
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
        // Slots below 32 are looked up as party slots and read equipment place attribute - 28, 0
        // to 4; a slot without a usable id gives 0. Higher actors give by98 for all five
        // attributes.
        if (d < 32) {
            DWORD id = ScpPartyMember(d);
            return id < MAX_CHR_ID ? GetEquipItem(int(id), attribute - 28) : 0;
        }
        return a.by98;
    case 40:
        return a.by98;
    }
    return 0;
}

// Resolves the actor as GetActorAttr does, but the two are not mirror images: attribute 10 is
// stored with 64 added and read as stored, and only equipment places 3 and 4 can be written.
void CScript::SetActorAttr(WORD designator, BYTE attribute, int32_t v, SScpTask* task) {
    WORD d = designator;
    SCP_GETACTOR(&d, task);
    int i = ScpActorIndex(d);
    if (i < 0) return;
    SActorRecord& a = g_GameState.actor[i];
    SChrRecord& c = g_GameState.chr[i];
    switch (attribute) {
    case 1:
    case 2:
    case 3:
        a.vPos[attribute - 1] = FromMilli(v);
        break;
    case 4:
        a.fDirection = float(v);
        break;
    case 5:
        c.fSpeed = FromMilli(v);
        break;
    case 6:
        a.fAnimSpeed = FromMilli(v);
        break;
    case 7:
        a.fHeight = FromMilli(v);
        break;
    case 8:
        SetActorSpeed(&a, v);
        break;
    case 9: {
        // One number packs speed and direction: the low three bits count eighths of a turn from
        // 270 degrees. 83 gives speed 10 and direction 3; (3 + 6) * 45 is 405, so 45 degrees.
        SetActorSpeed(&a, v >> 3);
        int dir = ((v & 7) + 6) * 45 % 360;
        a.fDirection = float(dir);
        break;
    }
    case 10:
        a.wChip = WORD(v + 64);
        break;
    case 11:
        a.wChipBase = WORD(v);
        break;
    case 31:
    case 32:
        if (d < 32) {
            DWORD id = ScpPartyMember(d);
            if (id < MAX_CHR_ID) EquipItem(int(id), v, attribute - 28);
        }
        break;
    case 35:
        std::memset(a.abyColorA, BYTE(v), 8);
        break;
    case 36:
        std::memset(a.abyColorB, BYTE(v), 8);
        break;
    case 40:
        a.by98 = BYTE(v);
        break;
    case 41: {
        float f = FromMilli(v);
        std::memcpy(a.aby94, &f, 4);
        break;
    }
    case 42:
        a.vAngle[1] = FromMilli(v);
        break;
    case 43:
        a.vAngle[0] = FromMilli(v);
        break;
    case 44:
        a.vAngle[2] = FromMilli(v);
        break;
    case 45:
    case 46:
    case 47:
        a.vScale[attribute - 45] = FromMilli(v);
        break;
    case 48:
        a.wSize9A = WORD(v);
        break;
    case 49:
        a.wSize9C = WORD(v);
        break;
    case 51:
        a.fRadius = FromMilli(v);
        break;
    case 52: {
        float f = FromMilli(v);
        std::memcpy(a.abyA8, &f, 4);
        break;
    }
    default:
        // 12 to 19 land in the eight bytes that 35 fills at once, 20 to 27 in the next eight. The
        // write starts from the record's base since the index runs past abyColorA.
        if (attribute >= 12 && attribute <= 27) {
            // the 16 colour bytes +0x5C to +0x6B
            reinterpret_cast<BYTE*>(&a)[offsetof(SActorRecord, abyColorA) + attribute - 12] =
                BYTE(v);
        }
        break;
    }
}

void InitExpressionState() {
    g_nScriptLoopWord = 0;
}

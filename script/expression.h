// Expressions of the scenario byte code, the variable stores they read (flags, work integers,
// global work, system variables, actor attributes) and actor designators.
#pragma once
#include "platform/wintypes.h"
#include <cstdint>

struct SScpTask;

constexpr int EXPR_STACK_SLOTS = 100;
constexpr int MAX_WORK_INT = 128;
constexpr int MAX_GLOBAL_WORK = 8;
constexpr int MAX_SYS_VARIABLE = 106;

// Expression operators.
enum : BYTE {
    EXPR_PUSH = 0,
    EXPR_END = 1,
    EXPR_EQ = 2,
    EXPR_NE = 3,
    EXPR_LT = 4,
    EXPR_GT = 5,
    EXPR_LE = 6,
    EXPR_GE = 7,
    EXPR_NOT = 8,
    EXPR_LAND = 9,
    EXPR_AND = 10,
    EXPR_OR = 11,
    EXPR_ADD = 12,
    EXPR_SUB = 13,
    EXPR_NEG = 14,
    EXPR_XOR = 15,
    EXPR_MUL = 16,
    EXPR_DIV = 17,
    EXPR_MOD = 18,
    EXPR_NOP = 19,
    EXPR_MUL2 = 20,
    EXPR_DIV2 = 21,
    EXPR_MOD2 = 22,
    EXPR_ADD2 = 23,
    EXPR_SUB2 = 24,
    EXPR_AND2 = 25,
    EXPR_XOR2 = 26,
    EXPR_OR2 = 27,
    EXPR_COMMAND = 28,
    EXPR_COMPL = 29,
    EXPR_FLAG = 30,
    EXPR_WORK = 31,
    EXPR_SYSVAR = 32,
    EXPR_ATTR = 33,
    EXPR_RANDOM = 34,
    EXPR_GLOBAL = 35,
};
// a (second from top) op b (top) for the binary operators; unary ones take b alone.
int32_t ApplyExprOperator(BYTE op, int32_t a, int32_t b);

int32_t GetSysVariable(BYTE id);
void SetSysVariable(BYTE id, int32_t value);

// Work integers and global work: an index out of range reads 0 and is not written.
int32_t GetWorkInt(uint32_t index);
void SetWorkInt(uint32_t index, int32_t value);
int32_t GetGlobalWork(uint32_t index);
void SetGlobalWork(uint32_t index, int32_t value);

// Designators: 0-245 records, 246-253 partner slots, 254 the task's actor, 255 no actor,
// 257+ party members by character id. Resolves in place.
void SCP_GETACTOR(WORD* designator, const SScpTask* task);
// The actor a resolved designator means: 255 is the leader; other numbers of 128 or more none.
int ScpActorIndex(WORD resolved);

// Partner slots (character ids, 0xFF none) and the party order (ScpPartyMember: 255 empty).
void SetPartner(int slot, WORD id);
WORD GetPartner(WORD designator);
int FindPartner(DWORD id);
DWORD ScpPartyMember(int slot);
int GetPartySlot(DWORD id);
int GetPartyCount();
int GetBattlePartyCount();

// A word the main loop keeps for the scripts (system variable 41).
extern int32_t g_nScriptLoopWord;
void InitExpressionState();

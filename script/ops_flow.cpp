// Flow, task and variable operations, and the scene-change request.
#include "core/archive.h"
#include "core/bgm.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/mouse_cursor.h"
#include "core/work_area.h"
#include "field/pending.h"
#include "script/expression.h"
#include "script/pending.h"
#include "script/scenario.h"
#include "script/script.h"
#include "ui/menu_loop.h"
#include "ui/message_window.h"
#include "ui/pending.h"
#include <cstring>

// Implements the control side of the scripts: jumps and calls, starting, forking, stopping and
// waiting for tasks, assignments, flags, and the request for a new scene. A handler moves the
// task's pc itself and returns true to go on in the same turn or false to yield. Waiting
// operations yield with the pc still on their own opcode, so they run again and test their
// condition afresh. Operations that restart or end tasks move the pc first, since the task they
// act on may be their own. NewSceneInit records the destination in the game state and starts the
// fade; the kind of fade is kept here.
BYTE g_bySceneFadeKind = 0;

namespace {

// pc := the byte after the operands just read; go on.
bool Next(SScpTask* t, const SScpReader& r) {
    SetPcFrom(t, r);
    return true;
}
// Also the way out when operands could not be read: the pc is set from the failed reader and the
// task gives up its turn.
bool NextYield(SScpTask* t, const SScpReader& r) {
    SetPcFrom(t, r);
    return false;
}
// After an expression: false when it ended the task or an inline command has to wait.
bool EvalDone(CScript* s, SScpTask* t) {
    // The state is checked as well as the pc, because a command run inside the expression may have
    // parked the task without ending it.
    return !s->m_bEvalYield && !s->m_bBudgetOut && t->wPc != SCRIPT_PC_END &&
           t->byState >= SCP_TASK_RUN;
}

// The tasks an (actor, slot) pair names: one, all four for 255, none out of range.
template <typename F> void ForSlots(SScpTask* task, WORD designator, int slot, F f) {
    SCP_GETACTOR(&designator, task);
    int chr = ScpActorIndex(designator);
    // Nothing happens for an actor that cannot be resolved, so callbacks may index actor arrays
    // with chr without testing for a negative value.
    if (chr < 0) return;
    if (slot == 255) {
        for (int i = 0; i < 4; ++i)
            f(GetChrTask(chr, i), chr);
    } else if (SScpTask* t = GetChrTask(chr, slot)) {
        f(t, chr);
    }
}

bool OpEnd(CScript*, SScpTask* t) {
    CScript::EndTask(t);
    return false;
}

bool OpRet(CScript*, SScpTask* t) {
    WORD pc = ScriptQueue::Pop(t->retOffset);
    WORD script = ScriptQueue::Pop(t->retScript);
    t->wPc = pc;
    // The stack holds words but byScript is a byte, so the word 0xFFFF is mapped to SCRIPT_NONE
    // explicitly instead of being cut down.
    t->byScript = script == 0xFFFF ? SCRIPT_NONE : BYTE(script);
    return true;
}

bool OpJumpIf(CScript* s, SScpTask* t) {
    // Evaluation starts from 0 and moves the pc to the byte behind the expression, which is where
    // the jump target lies.
    int32_t v = s->EvalExpression(t, 0);
    if (!EvalDone(s, t)) return false;
    SScpReader r = TaskReader(t);
    --r.pos; // the target follows the expression directly
    WORD target = r.U16();
    if (!r.ok) return NextYield(t, r);
    // The jump is taken when the value is zero. Any other value falls through to the code behind
    // the target word.
    t->wPc = v ? WORD(r.pos) : target;
    return true;
}

bool OpJump(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD target = r.U16();
    if (!r.ok) return NextYield(t, r);
    t->wPc = target;
    return true;
}

bool OpSwitch(CScript* s, SScpTask* t) {
    int32_t v = s->EvalExpression(t, 0);
    if (!EvalDone(s, t)) return false;
    SScpReader r = TaskReader(t);
    // TaskReader starts one byte past the pc to skip an opcode, but after an expression there is
    // none, so the reader steps back to the count.
    --r.pos;
    WORD n = r.U16();
    // Cases are 16 bits wide, so only the low word is compared: -1 matches a case of 0xFFFF, and
    // 65537 matches 1.
    WORD key = WORD(v & 0xFFFF);
    for (WORD i = 0; i < n && r.ok; ++i) {
        WORD value = r.U16();
        WORD target = r.U16();
        // The first matching pair wins if a value occurs twice. Checking r.ok keeps a half-read
        // pair at the end of the buffer from being taken.
        if (r.ok && value == key) {
            t->wPc = target;
            return true;
        }
    }
    // The default target lies behind the last pair, so it can only be read once the loop has
    // passed them all.
    WORD def = r.U16();
    if (!r.ok) return NextYield(t, r);
    t->wPc = def;
    return true;
}

bool OpCall(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    BYTE script = r.U8();
    WORD function = r.U16();
    if (!r.ok) return NextYield(t, r);
    // An offset outside the script's size is treated like a missing function: the call is logged
    // and skipped, and the task continues after it.
    WORD pc = s->GetFunctionOffset(script, function);
    if (pc == 0xFFFF || pc >= GetScriptSize(script)) {
        DebugLogPrintf("Script: call of script %d function %d, which does not exist; skipped\n",
                       script, function);
        return Next(t, r);
    }
    // Both stacks are checked before either is pushed, so return offset and return script stay
    // paired for OpRet.
    if (t->retOffset.byCount >= 4 || t->retScript.byCount >= 4) {
        DebugLogPrintf("Script: calls nested deeper than three at %04X; task ended\n", t->wPc);
        CScript::EndTask(t);
        return false;
    }
    // The return point is the byte behind the operands. The caller's script is saved too, because
    // an offset means nothing without the script it belongs to.
    ScriptQueue::Push(t->retOffset, WORD(r.pos));
    ScriptQueue::Push(t->retScript, t->byScript);
    t->byScript = script;
    t->wPc = pc;
    return true;
}

bool OpNewScene(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    DWORD file = r.U32();
    BYTE entry = r.U8();
    BYTE fade = r.U8();
    BYTE flags = r.U8();
    // Set before the request, so that if NewSceneInit ignores it because a change is already under
    // way, the task resumes behind this operation.
    SetPcFrom(t, r);
    if (r.ok) NewSceneInit(file, entry, fade, flags, t);
    return false;
}

bool OpHalt(CScript*, SScpTask*) {
    // The pc stays on this opcode, so the task keeps yielding here until something else moves or
    // ends it.
    return false;
}

bool OpSleep(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    DWORD ms = r.U32();
    if (!r.ok) return NextYield(t, r);
    // The delay state marks that counting has begun. Without it each new run of this operation
    // would reload the full time.
    if (t->byState != SCP_TASK_DELAY) {
        t->byState = SCP_TASK_DELAY;
        t->dwRemainMs = ms;
    }
    DWORD step = DWORD(g_FrameTimer.m_fStepTime > 0 ? g_FrameTimer.m_fStepTime : 0);
    // Comparing before subtracting keeps the unsigned time from wrapping. The first run counts
    // too: 100 ms at 16 ms a frame leaves 84, 68, 52, 36, 20 and 4, and the seventh run ends the
    // sleep. A sleep of 0 still yields once.
    if (t->dwRemainMs > step) {
        t->dwRemainMs -= step;
        return false;
    }
    t->byState = SCP_TASK_RUN;
    return NextYield(t, r);
}

bool OpSetStateBits(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    DWORD mask = r.U32();
    if (r.ok) g_GameState.dwState |= mask;
    return Next(t, r);
}
bool OpClearStateBits(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    DWORD mask = r.U32();
    if (r.ok) g_GameState.dwState &= ~mask;
    return Next(t, r);
}

bool OpTownName(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD id = r.U16();
    if (r.ok) ShowTownName(id);
    return Next(t, r);
}

bool OpTaskRun(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD d = r.U16();
    BYTE slot = r.U8();
    BYTE script = r.U8();
    WORD function = r.U16();
    // EventStart may be aimed at this very task and give it a new pc, so the old one is advanced
    // beforehand and not touched afterwards.
    SetPcFrom(t, r);
    if (!r.ok) return false;
    SCP_GETACTOR(&d, t);
    int chr = ScpActorIndex(d);
    if (SScpTask* target = GetChrTask(chr, slot)) EventStart(target, script, function, WORD(chr));
    return true;
}

bool OpTaskStop(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD d = r.U16();
    BYTE slot = r.U8();
    // Comes before the stop, as the slots may include the calling task; its pc is not written
    // again once it has been ended.
    SetPcFrom(t, r);
    if (r.ok) ForSlots(t, d, slot, [](SScpTask* x, int) { CScript::EndTask(x); });
    return true;
}

bool Fork(SScpTask* t, uint32_t extra) {
    SScpReader r = TaskReader(t);
    WORD d = r.U16();
    WORD slot = r.U16();
    BYTE length = r.U8();
    if (!r.ok) return NextYield(t, r);
    SCP_GETACTOR(&d, t);
    int chr = ScpActorIndex(d);
    const WORD pc = t->wPc;
    if (SScpTask* target = slot <= 3 ? GetChrTask(chr, slot) : nullptr) {
        // Naming its own slot starts nothing, and the task merely skips the inline body.
        if (target != t) {
            // The copy takes over everything, return stacks and motion fields included; the fields
            // below are what sets the new task apart.
            std::memcpy(target, t, sizeof *target);
            target->wActor = WORD(chr);
            target->byState = SCP_TASK_RUN;
            // The body starts behind the opcode and five operand bytes: two words and the length.
            // With the opcode at 100 and a length of 20, the new task starts at 106 and OpTaskFork
            // sends the issuing task on at 127.
            target->wPc = WORD(pc + 6);
            target->wFunction = WORD(pc + 6);
        }
    }
    // Summed in 32 bits so that a large offset cannot wrap round to the start of the script; past
    // the buffer it becomes the end mark.
    uint32_t next = uint32_t(pc) + length + extra;
    t->wPc = next < SCRIPT_BUFFER_SIZE ? WORD(next) : SCRIPT_PC_END;
    return true;
}
bool OpTaskFork(CScript*, SScpTask* t) {
    return Fork(t, 7);
}
bool OpTaskForkLong(CScript*, SScpTask* t) {
    return Fork(t, 10);
}

bool OpTaskWait(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD d = r.U16();
    WORD slot = r.U16();
    if (!r.ok) return NextYield(t, r);
    SCP_GETACTOR(&d, t);
    const SScpTask* target = GetChrTask(ScpActorIndex(d), slot);
    if (target == t) {
        // A task that waits for itself would never go on.
        DebugLogPrintf("Script: task_wait on its own task slot %u; not waited for\n", slot);
        return Next(t, r);
    }
    // Yields with the pc unmoved, so the target is looked up again on the next run. A slot that
    // yields no task counts as finished.
    if (target && target->byState != SCP_TASK_FREE) return false;
    return Next(t, r);
}

bool OpWaitFrame(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    return NextYield(t, r);
}

bool OpEventRun(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    BYTE script = r.U8();
    WORD function = r.U16();
    if (!r.ok) return NextYield(t, r);
    // Another task is advanced first. The event task is left alone here, because starting the
    // event rewrites its own pc.
    if (t != &g_EventTask) SetPcFrom(t, r);
    EventStart(&g_EventTask, script, function, SCRIPT_NO_ACTOR);
    // Equal wFunction and wPc are taken as the sign that the event task now stands at the start of
    // a function. If they differ it was not restarted, and it must step past this operation or it
    // would repeat it.
    if (t == &g_EventTask && g_EventTask.wFunction != g_EventTask.wPc) SetPcFrom(t, r);
    return true;
}

bool OpTaskSuspend(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD d = r.U16();
    BYTE slot = r.U8();
    SetPcFrom(t, r);
    if (r.ok)
        ForSlots(t, d, slot, [](SScpTask* x, int chr) {
            CScript::SuspendTask(x);
            // Resets the walk cycle along with the suspension; with slot 255 this simply repeats
            // for each of the four tasks.
            g_GameState.actor[chr].fWalkCycle = 0.0f;
        });
    return true;
}
bool OpTaskResume(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD d = r.U16();
    BYTE slot = r.U8();
    SetPcFrom(t, r);
    if (r.ok) ForSlots(t, d, slot, [](SScpTask* x, int) { CScript::ResumeTask(x); });
    return true;
}

template <int N> bool OpSkip(CScript*, SScpTask* t) {
    // One byte for the opcode and N for operands that are passed over unread: at 50 with N = 5 the
    // task goes on at 56.
    uint32_t next = uint32_t(t->wPc) + 1 + N;
    t->wPc = next < SCRIPT_BUFFER_SIZE ? WORD(next) : SCRIPT_PC_END;
    return true;
}

// The assignments: after the operand of size bytes that names the variable, the expression
// starts from the variable's value, and its result is stored once the expression is done.
template <typename Get, typename Set>
bool Assign(CScript* s, SScpTask* t, const SScpReader& r, int size, Get get, Set set) {
    if (!r.ok) return NextYield(t, r);
    // Leaves the pc on the last operand byte, the place an opcode has in front of an expression.
    // For size 2 and an opcode at 100 that is 102, and the expression starts at 103.
    t->wPc = WORD(t->wPc + size);
    int32_t v = s->EvalExpression(t, get());
    // An expression that is not done stores nothing, so the variable keeps its old value.
    if (!EvalDone(s, t)) return false;
    set(v);
    return true;
}

bool OpSetWork(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD index = r.U16();
    return Assign(
        s, t, r, 2, [&] { return GetWorkInt(index); }, [&](int32_t v) { SetWorkInt(index, v); });
}

bool OpSetSysVar(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    BYTE id = r.U8();
    return Assign(
        s, t, r, 1, [&] { return GetSysVariable(id); }, [&](int32_t v) { SetSysVariable(id, v); });
}

bool OpSetActorAttr(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD d = r.U16();
    BYTE attribute = r.U8();
    // Attribute 50 belongs to the issuing task, not to an actor, so the designator is ignored. The
    // operand size stays 3 because the designator is still there in the script.
    if (attribute == 50)
        return Assign(
            s, t, r, 3, [&] { return int32_t(t->dwMotionWord); },
            [&](int32_t v) { t->dwMotionWord = DWORD(v); });
    return Assign(
        s, t, r, 3, [&] { return s->GetActorAttr(d, attribute, t); },
        [&](int32_t v) { s->SetActorAttr(d, attribute, v, t); });
}

bool OpSetGlobalWork(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    BYTE index = r.U8();
    if (r.ok) DebugTrace("set_global_work %d\n", index);
    return Assign(
        s, t, r, 1, [&] { return GetGlobalWork(index); },
        [&](int32_t v) { SetGlobalWork(index, v); });
}

bool OpFlagSet(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD flag = r.U16();
    if (r.ok) SetScenarioFlag(flag);
    return Next(t, r);
}
bool OpFlagClear(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD flag = r.U16();
    if (r.ok) ResetScenarioFlag(flag);
    return Next(t, r);
}
bool FlagSet(WORD flag) {
    // A number out of range counts as clear: waiting for it to clear passes at once, and waiting
    // for it to be set never ends.
    return flag < MAX_SCENARIO_FLAG && IsScenarioFlagSet(flag);
}
bool OpWaitFlagClear(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD flag = r.U16();
    if (!r.ok) return NextYield(t, r);
    if (FlagSet(flag)) return false;
    return Next(t, r);
}
bool OpWaitFlagSet(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD flag = r.U16();
    if (!r.ok) return NextYield(t, r);
    if (!FlagSet(flag)) return false;
    return Next(t, r);
}
bool OpWaitWork(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    WORD index = r.U16();
    WORD value = r.U16();
    if (!r.ok) return NextYield(t, r);
    // The operand is widened without a sign, so 0xFFFF means 65535 and a variable holding -1 does
    // not match it.
    if (GetWorkInt(index) != int32_t(value)) return false;
    return Next(t, r);
}

} // namespace

void InstallFlowOps() {
    // Several opcodes share a handler; the table index is the only thing that tells them apart.
    ScpOpHandler* o = g_ScpOpTable;
    o[0x00] = OpEnd;
    o[0x01] = OpRet;
    o[0x02] = OpJumpIf;
    o[0x03] = OpJump;
    o[0x04] = OpSwitch;
    o[0x05] = OpCall;
    o[0x06] = OpNewScene;
    o[0x07] = OpHalt;
    o[0x08] = OpSleep;
    o[0x09] = OpSetStateBits;
    o[0x0a] = OpClearStateBits;
    o[0x13] = OpTownName;
    o[0x43] = OpTaskRun;
    o[0x44] = OpTaskStop;
    o[0x45] = OpTaskFork;
    o[0x46] = OpTaskForkLong;
    o[0x47] = OpTaskWait;
    o[0x48] = OpWaitFrame;
    o[0x55] = OpWaitFrame;
    o[0x49] = OpEventRun;
    o[0x4a] = OpTaskSuspend;
    o[0x4b] = OpTaskResume;
    o[0x4c] = OpSkip<0>;
    o[0x4e] = OpSkip<0>;
    o[0x50] = OpSkip<0>;
    o[0x4d] = OpSetWork;
    o[0x4f] = OpSetSysVar;
    o[0x51] = OpSetActorAttr;
    o[0xce] = OpSetGlobalWork;
    o[0xa2] = OpFlagSet;
    o[0xa3] = OpFlagClear;
    o[0xa4] = OpSkip<2>;
    o[0xa5] = OpWaitFlagClear;
    o[0xa6] = OpWaitFlagSet;
    o[0xa7] = OpWaitWork;
    o[0xa8] = OpSkip<5>;
}

// --- Scene change ---

void NewSceneInit(DWORD file, int entry, int fadeKind, int flags, SScpTask* task) {
    SGameState& gs = g_GameState;
    // One change at a time: while the flag is up, further requests are dropped before they can
    // park the task or alter the destination.
    if (gs.dwState & GS_FLAG_MAP_ENTRY) return;
    if (task) task->byState = SCP_TASK_WAIT;
    ClearMessageWindowFades();
    CloseScriptWindows();
    gs.dwState |= GS_FLAG_MAP_ENTRY;
    // Forgetting the loaded map and script makes the comparisons with the new file fail, so even
    // the map already loaded is treated as a new one.
    if (flags & 1) {
        gs.dwMapFileId = 0xFFFFFFFF;
        g_Script.m_dwFileId = 0xFFFFFFFF;
    }
    // The new map's script is loaded into the work buffer early just to learn its music number.
    // Without that buffer the music is left as it is.
    if (file != gs.dwMapFileId && g_pBuffWork) {
        DWORD n = LoadDataBZ(g_pBuffWork, file, SCRIPT_BUFFER_SIZE);
        // A shorter result does not hold a whole header, so its music field is not read.
        if (n >= sizeof(SScpHeader)) {
            SScpHeader* h = reinterpret_cast<SScpHeader*>(g_pBuffWork);
            WORD bgm = h->wBgm;
            ReplaceBgmNo(&bgm);
            // The present music fades only if the next map wants another number, after
            // ReplaceBgmNo has had its say, and neither of the two state bits is set.
            if (!(gs.dwState & 0x2000800u) && bgm != GetBgmNo()) FadeOutBgmSwap(-1, 1500, 0);
        }
    }
    g_bySceneFadeKind = BYTE(fadeKind);
    if (fadeKind == 0)
        FadeOut(0.5f, 255, 0x000000);
    else if (fadeKind == 20)
        FadeOut(0.5f, 255, 0xFFFFFF);
    else
        StartCrossFade(0.5f);
    CloseMinimap(800);
    CloseTownNameWindow();
    // Stored after the music check, which still needs the old id for its comparison.
    gs.dwMapFileId = file;
    gs.dwEntryNo = DWORD(entry);
    SetCursorShape(-1);
}

void ShowTownName(WORD id) {
    // Zero asks for the name stored in the game state. It is resolved first so that the test for
    // an open window compares the real id.
    if (id == 0) {
        WORD town;
        std::memcpy(&town, reinterpret_cast<BYTE*>(&g_GameState) + 0x25380, 2);
        id = town;
    }
    if (g_GameState.dwState & 0x10000000u) return;
    // A window already showing this name is left alone instead of being closed and opened again.
    if (IsTownNameWindowOpen(id)) return;
    CloseTownNameWindow();
    OpenTownNameWindow(id);
}

// The script machine: tasks, the per-step run, the motion-state steps and the scene reset.
#include "script/script.h"
#include "core/chip_pool.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "field/pending.h"
#include "render/fog.h"
#include "render/effect_placement.h"
#include "render/effect_shapes.h"
#include "render/pending.h"
#include "field/chr_sprite.h"
#include "field/party_move.h"
#include "render/model_effects.h"
#include "render/effect_model.h"
#include "render/effect_work.h"
#include "ui/emotion.h"
#include "ui/place_name.h"
#include "ui/portrait.h"
#include "script/expression.h"
#include "script/motion_state.h"
#include "script/ops_party.h"
#include "script/pending.h"
#include "script/scenario.h"
#include "ui/menu_loop.h"
#include "ui/message_window.h"
#include "ui/screen_fade.h"
#include <cstdlib>
#include <cstring>

// Runs the scenario byte code as cooperative tasks. EventStart points a task at a function's
// offset. RunFrame then gives the event task, the global task and the four tasks of each field
// record a turn, in which ExecCommand dispatches operation bytes through g_ScpOpTable until a
// handler yields. Tasks in a motion or camera state are passed over there and advanced by
// StepTaskStates until they are back in SCP_TASK_RUN. The script buffers and section pointers in
// g_Script are shared by all of this, and while m_pHeader is null neither pass does anything.
CScript g_Script;
SScpTask& g_EventTask = g_GameState.eventTask;
SScpTask g_GlobalTask;
int g_nScriptStepBudget = SCRIPT_STEP_BUDGET;
ScpOpHandler g_ScpOpTable[SCRIPT_OPS];

namespace {

// Operations logged once as not built, and undefined operation bytes logged once.
bool s_abLogged[256];

// One slot per operation byte, shared by both callers. They cannot hide each other's message,
// because OpUndefined is reached only for bytes from 219 up and table handlers only below that.
void LogOnce(BYTE op, const char* what) {
    if (s_abLogged[op]) return;
    s_abLogged[op] = true;
    DebugLogPrintf("Script: operation 0x%02X %s\n", op, what);
}

// Leaves pc and state as they are, so the task meets the same byte again on each later step. The
// trace repeats every time, the log line does not.
bool OpUndefined(SScpTask* task, BYTE op) {
    DebugTrace("Actor %d: Cmd %d : 未定義シナリオ制御命令を検出", task->wActor, op);
    LogOnce(op, "is undefined; its task waits on it");
    return false;
}

// Fills the whole table first so that no entry is null, then lets the installers overwrite what
// they implement. An installer called before the loop would lose its entries.
void BuildOpTable() {
    for (ScpOpHandler& h : g_ScpOpTable)
        h = OpNotBuilt;
    InstallFlowOps();
    InstallTalkOps();
    InstallEventAreaOps();
    InstallSceneOps();
    InstallMoveOps();
    InstallCameraOps();
    InstallOverlayOps();
    InstallPartyOps();
}
// Its constructor fills the table during static initialisation, so dispatch works without an
// explicit set-up call.
struct SOpTableBuilder {
    SOpTableBuilder() { BuildOpTable(); }
} s_OpTableBuilder;

// The records whose tasks run and step: the party, the people and the monster symbols.
int FieldRecordCount() {
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(g_Script.m_pHeader);
    if (!h) return 0;
    int n = 8 + h->wNpcCount + h->wMonsterCount;
    return n > MAX_CHR ? MAX_CHR : n;
}

// A motion state whose stepping is not built: the motion ends at once, the byte code goes on.
bool s_abStateLogged[32];
void StepNotBuilt(SScpTask* task) {
    // The mask keeps the index inside the 32 entries of s_abStateLogged.
    BYTE s = task->byState & 31;
    if (!s_abStateLogged[s]) {
        s_abStateLogged[s] = true;
        DebugLogPrintf("Script: motion state %d is not built yet; the motion ends at once\n", s);
    }
    task->byState = SCP_TASK_RUN;
}
void StepTaskState(SScpTask* task) {
    BYTE s = task->byState;
    // Only states 3-16 and 18-25 get past this line; waiting, free, running and delayed tasks have
    // no motion to step.
    if (s == SCP_TASK_WAIT || s < 2 || s == 17 || s >= SCP_TASK_RUN) return;
    if (ScpStateStep step = g_ScpTaskStateTable[s])
        step(task);
    else
        StepNotBuilt(task);
}

} // namespace

bool OpNotBuilt(CScript*, SScpTask* task) {
    const SScpReader r = TaskReader(task);
    // TaskReader stands one byte past the operation, so the operation is at pos - 1. A null buffer
    // is reported as operation 0.
    BYTE op = r.pos > 0 && r.buf ? r.buf[r.pos - 1] : 0;
    LogOnce(op, "is not built yet; its task ends");
    CScript::EndTask(task);
    return false;
}

// --- Return stores ---

void ScriptQueue::Clear(SScriptQueueImage& q) {
    q.byCount = 0;
    q.byPad = 0;
    for (WORD& e : q.awEntry)
        e = 0xFFFF;
}
bool ScriptQueue::Push(SScriptQueueImage& q, WORD value) {
    if (q.byCount >= 4) return false;
    q.awEntry[q.byCount++] = value;
    return true;
}
// The value 0xFFFF is also what EventStart stores as the bottom entry, so a caller cannot tell an
// empty store from that entry; either way it gets SCRIPT_PC_END.
WORD ScriptQueue::Pop(SScriptQueueImage& q) {
    if (q.byCount == 0) return 0xFFFF;
    if (q.byCount > 4) q.byCount = 4; // a damaged count from a save
    return q.awEntry[--q.byCount];
}

// --- Operand reading ---

SScpReader TaskReader(const SScpTask* task) {
    const BYTE* buf =
        task->byScript < SCRIPT_BUFFERS ? g_Script.m_pBuffer[task->byScript] : nullptr;
    // The sum is made in 32 bits: a pc of 0xFFFF gives 65536, where the first read fails, instead
    // of wrapping to offset 0.
    SScpReader r{buf, uint32_t(task->wPc) + 1};
    if (!buf) r.Bad();
    return r;
}
void SetPcFrom(SScpTask* task, const SScpReader& r) {
    // A position of 65536 would become 0 as a WORD and restart the buffer from its header, hence
    // the range test before the cast.
    task->wPc = r.ok && r.pos < SCRIPT_BUFFER_SIZE ? WORD(r.pos) : SCRIPT_PC_END;
}

// --- The object ---

bool CScript::Init() {
    for (BYTE*& buf : m_pBuffer) {
        if (buf) continue;
        buf = static_cast<BYTE*>(std::calloc(1, SCRIPT_BUFFER_SIZE));
        if (!buf) return false;
    }
    m_pHeader = m_pEntry = m_pNpcs = m_pMonsters = m_pEventAreas = m_pActorTriggers = nullptr;
    m_wEntCount = 0;
    m_bReturnToTitle = 0;
    m_dwFileId = 0xFFFFFFFF;
    m_nResult = 0;
    // Filling with 0xFF bytes makes each DWORD 0xFFFFFFFF, the "none" id; zero would read as a
    // real file id.
    std::memset(m_adwChipId, 0xFF, sizeof m_adwChipId);
    std::memset(m_adwPatId, 0xFF, sizeof m_adwPatId);
    return true;
}

void CScript::FreeBuffers() {
    for (BYTE*& buf : m_pBuffer) {
        std::free(buf);
        buf = nullptr;
    }
    // These point into the buffers just freed. The null header also stops RunFrame and
    // StepTaskStates.
    m_pHeader = m_pEntry = m_pNpcs = m_pMonsters = m_pEventAreas = m_pActorTriggers = nullptr;
}

void InitScriptState() {
    BYTE* keep[SCRIPT_BUFFERS];
    // Assigning a fresh CScript would null the buffer pointers and leak the memory, so they are
    // carried across. The sizes do go back to 0, so the kept buffers count as holding no file.
    std::memcpy(keep, g_Script.m_pBuffer, sizeof keep);
    g_Script = CScript();
    std::memcpy(g_Script.m_pBuffer, keep, sizeof keep);
    std::memset(g_Script.m_adwChipId, 0xFF, sizeof g_Script.m_adwChipId);
    std::memset(g_Script.m_adwPatId, 0xFF, sizeof g_Script.m_adwPatId);
    g_Script.m_EntEvents.Clear();
    g_Script.m_MapObjEvents.Clear();
    CScript::EndTask(&g_GlobalTask);
    g_nScriptStepBudget = SCRIPT_STEP_BUDGET;
    std::memset(s_abLogged, 0, sizeof s_abLogged);
    std::memset(s_abStateLogged, 0, sizeof s_abStateLogged);
    InitExpressionState();
    InitScenarioState();
    InitMotionState();
    ClearTriggerZones();
}

// --- Tasks ---

void CScript::EndTask(SScpTask* task) {
    task->byState = SCP_TASK_FREE;
    task->byFlags = 0;
    task->wPc = SCRIPT_PC_END;
    ScriptQueue::Clear(task->retOffset);
    ScriptQueue::Clear(task->retScript);
}
// Keeps state, pc and return stores, so ResumeTask lets the task go on exactly where it stood.
void CScript::SuspendTask(SScpTask* task) {
    task->byFlags |= SCP_TASKF_SUSPENDED;
}
void CScript::ResumeTask(SScpTask* task) {
    task->byFlags &= BYTE(~SCP_TASKF_SUSPENDED);
}

SScpTask* GetChrTask(int chr, int slot) {
    if (chr < 0 || chr >= MAX_CHR || slot < 0 || slot > 3) return nullptr;
    return &g_GameState.chr[chr].task[slot];
}

// The function table holds 2-byte little-endian offsets. With the table at 400, function 3 is read
// from bytes 406 and 407, so the file must be at least 408 bytes long. Any failure gives 0xFFFF.
WORD CScript::GetFunctionOffset(int script, int n) const {
    if (script < 0 || script >= SCRIPT_BUFFERS || !m_pBuffer[script] || n < 0) return 0xFFFF;
    const BYTE* buf = m_pBuffer[script];
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(buf);
    if (n >= h->wFunctionCount) return 0xFFFF;
    uint32_t at = uint32_t(h->wFunctionOffset) + 2u * uint32_t(n);
    if (at + 2 > GetScriptSize(script)) return 0xFFFF;
    return WORD(buf[at] | buf[at + 1] << 8);
}

void EventStart(SScpTask* task, int script, WORD function, WORD actor) {
    if (script == SCRIPT_NONE || function == SCRIPT_NO_FUNCTION) {
        DebugTrace("EventStart Scp %d Actor %d Func %d", script, actor, function);
        return;
    }
    // Looked up before the task is touched: a refused start leaves whatever the task was running
    // intact.
    WORD pc = g_Script.GetFunctionOffset(script, function);
    if (pc == 0xFFFF || pc >= GetScriptSize(script)) {
        DebugLogPrintf("EventStart: script %d has no function %d\n", script, function);
        return; // out of range: none
    }
    // Ending first drops the old return entries and the suspended flag, so a task may be restarted
    // while it is busy and the pushes below land in empty stores.
    CScript::EndTask(task);
    task->byScript = BYTE(script);
    // This is the function's byte offset, not its number.
    task->wFunction = pc;
    task->wPc = pc;
    task->wActor = actor;
    task->byState = SCP_TASK_RUN;
    // Bottom entries for the outermost function: popping them yields SCRIPT_PC_END, on which
    // ExecCommand ends the task.
    ScriptQueue::Push(task->retOffset, 0xFFFF);
    ScriptQueue::Push(task->retScript, 0xFFFF);
}

// A waiting, moving or suspended event counts as running too.
bool IsEventRunning() {
    return g_EventTask.byState != SCP_TASK_FREE;
}

bool CScript::ExecCommand(SScpTask* task) {
    if (task->wPc == SCRIPT_PC_END) {
        EndTask(task);
        return false;
    }
    // Checked against the loaded size, not the buffer size, because bytes past the file may be
    // left over from an earlier one.
    if (task->byScript >= SCRIPT_BUFFERS || !m_pBuffer[task->byScript] ||
        task->wPc >= m_adwSize[task->byScript]) {
        DebugLogPrintf("Script: task on script %d at %04X, which is not loaded; ended\n",
                       task->byScript, task->wPc);
        EndTask(task);
        return false;
    }
    // A budget of 100000 lets exactly 100000 commands run; the next one takes the count to -1 and
    // is not executed.
    if (--m_nBudget < 0) {
        m_bBudgetOut = true;
        return false;
    }
    BYTE op = m_pBuffer[task->byScript][task->wPc];
    // Must come before the dispatch, since bytes 219-255 lie outside the table.
    if (op >= SCRIPT_OPS) return OpUndefined(task, op);
    BeginCommand(task);
    return g_ScpOpTable[op](this, task);
}

void CScript::RunTask(SScpTask* task) {
    if (task->byState < SCP_TASK_RUN || (task->byFlags & SCP_TASKF_SUSPENDED)) return;
    RunTaskUntilYield(task);
}

void RunTaskUntilYield(SScpTask* task) {
    CScript& s = g_Script;
    s.m_nBudget = g_nScriptStepBudget;
    s.m_bBudgetOut = false;
    while (s.ExecCommand(task)) {
    }
    // ExecCommand returns false both for a yield and for a spent budget; only this flag tells them
    // apart. The pc is logged before EndTask overwrites it.
    if (s.m_bBudgetOut) {
        DebugLogPrintf("Script: task of actor %d ran %d commands without yielding at %04X; "
                       "stopped\n",
                       task->wActor == 0xFFFF ? -1 : task->wActor, g_nScriptStepBudget, task->wPc);
        CScript::EndTask(task);
        s.m_bBudgetOut = false;
    }
}

void CScript::RunFrame() {
    if (!m_pHeader) return;
    const DWORD both = GS_FLAG_NO_FIELD_ACTION | GS_FLAG_EVENT_START;
    // The area check is skipped only when both flags are set; either one alone still allows it.
    if ((g_GameState.dwState & both) != both) CheckEventAreas();
    RunTask(&g_EventTask);
    RunTask(&g_GlobalTask);
    // The count is read again each record: a command may load or clear the scene.
    for (int r = 0; r < FieldRecordCount(); ++r)
        for (int slot = 0; slot < 4; ++slot)
            RunTask(&g_GameState.chr[r].task[slot]);
}

// One call covers only part of the records, so a full step takes one call with each argument
// value.
void CScript::StepTaskStates(bool withEventTask) {
    if (!m_pHeader) return;
    if (withEventTask && g_EventTask.byState > 1) StepTaskState(&g_EventTask);
    for (int r = 0; r < FieldRecordCount(); ++r) {
        SChrRecord& c = g_GameState.chr[r];
        bool rides = c.wRideObject != 0xFFFF;
        if (rides == withEventTask) continue; // pass 0: riders, pass 1: the rest
        for (SScpTask& t : c.task)
            if (t.byState > 1 && !(t.byFlags & SCP_TASKF_SUSPENDED)) StepTaskState(&t);
    }
}

int CScript::StartTalkEvent(SChrRecord* chr) {
    if (!chr || chr < g_GameState.chr || chr >= g_GameState.chr + MAX_CHR) return 0;
    if (chr->wTalkScript == 0xFFFF || chr->wTalkFunction == 0xFFFF) return 0;
    // The actor is the record's index, found by pointer subtraction, which is why chr must lie
    // inside g_GameState.chr. Only the low byte of the script word is used: 0x0102 selects buffer
    // 2.
    EventStart(&g_EventTask, chr->wTalkScript & 0xFF, chr->wTalkFunction,
               WORD(chr - g_GameState.chr));
    return g_EventTask.byState == SCP_TASK_RUN;
}

bool CScript::HasItemEvent() {
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(m_pHeader);
    return h && h->wItemEventFunction != 0xFFFF;
}
void CScript::RunItemEvent() {
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(m_pHeader);
    if (!h) return;
    EventStart(&g_EventTask, h->byItemEventScript, h->wItemEventFunction, SCRIPT_NO_ACTOR);
    // Runs the event's first commands at once instead of leaving them to the next RunFrame.
    if (g_EventTask.byState >= SCP_TASK_RUN) RunTaskUntilYield(&g_EventTask);
}

// --- Event binding ---

void SEventBindTable::Clear() {
    for (SEntry& e : aEntry)
        e = {SCRIPT_NONE, 0xFFFF};
}
// A key out of range is ignored, and binding a key again replaces its earlier event.
void SEventBindTable::Bind(int key, BYTE script, WORD function) {
    if (key >= 0 && key < EVENT_BIND_SLOTS) aEntry[key] = {script, function};
}
bool SEventBindTable::Start(int key) {
    if (key < 0 || key >= EVENT_BIND_SLOTS || aEntry[key].byScript == SCRIPT_NONE ||
        aEntry[key].wFunction == SCRIPT_NO_FUNCTION)
        return false;
    EventStart(&g_EventTask, aEntry[key].byScript, aEntry[key].wFunction, SCRIPT_NO_ACTOR);
    // True says that an event was bound; EventStart may still have refused it, for example when
    // the function number is not in the script.
    return true;
}

// --- Scene reset ---

void CScript::ResetScene() {
    SGameState& gs = g_GameState;
    gs.dwState &= ~GS_FLAG_NO_SILHOUETTE;
    gs.dwFlags2 &= ~(0x01u | 0x02u | 0x20u);
    CEmotion::Clear(); // a balloon must not reappear over whoever holds its record next
    CameraResetCommands();
    CameraStopFollowChr();
    CameraSetEyeMode(1);
    gs.camera.fRoll = 0.0f;

    EndTask(&g_EventTask);
    EndTask(&g_GlobalTask);
    // Goes through every record rather than FieldRecordCount, so tasks are ended even when no
    // scenario is loaded.
    for (SChrRecord& c : gs.chr)
        for (SScpTask& t : c.task)
            EndTask(&t);
    m_EntEvents.Clear();
    m_MapObjEvents.Clear();
    ClearSplinePaths();

    CloseMessageWindows();
    CloseScriptWindows();

    std::memset(gs.abyScenarioFlags, 0, 32); // flags 0-255 belong to the map
    std::memset(gs.anWork, 0, sizeof gs.anWork);

    // Starts at 8 to keep the party's actors; the loop below likewise frees only records from 8
    // on, though it resets ride and walk state for the party too.
    for (int i = 8; i < MAX_ACTOR; ++i)
        gs.actor[i].wFlags = ACTOR_FLAG_FREE;
    for (int i = 0; i < MAX_CHR; ++i) {
        SChrRecord& c = gs.chr[i];
        c.wRideObject = 0xFFFF;
        gs.actor[i].wChipBase = 0; // the actor word +0x28
        gs.actor[i].fWalkCycle = 0.0f;
        StopChrAfterImage(&gs.actor[i]);
        if (i >= 8) c.wFlags = CHR_FLAG_FREE;
    }

    InitChrChipPatLoadNPL(true);
    std::memset(m_abyGlobalFired, 0, sizeof m_abyGlobalFired);
    std::memset(gs.aby25404, 0, sizeof gs.aby25404);
    gs.dwState &= ~GS_FLAG_FOG;
    ResetMapFog();
    std::memset(m_adwChipId, 0xFF, sizeof m_adwChipId);
    std::memset(m_adwPatId, 0xFF, sizeof m_adwPatId);
    ResetSceneServices();
}

// What a scene reset asks of the other parts, as far as they are built.
void ResetSceneServices() {
    ClearTriggerZones();
    StartSceneColor(1.f, 1.f, 1.f, 1.f, 0);
    EndScreenTint(0);
    ClearAfterImages();
    ResetChrAttachments(0);
    InitMapLights();
    ReleaseEPS();
    InitLantern();
    InitChrMotion(&g_WalkEffects);
    g_bCloudShadow = 0;
    EndAllEffects();
    std::memset(g_ScriptEffect, 0, sizeof g_ScriptEffect);
    g_MessageWindow.SetDefaultPlacement(72, 320, 56, 3);
    for (BYTE id = 0; id < 10; ++id)
        CPortraitMngr::Remove(id);
    ClosePlaceName();
    for (XModelWork& x : g_XModelWork)
        x.Clear();
    g_FadeWork.sceneTransitionKind = 16; // the encounter transition
}

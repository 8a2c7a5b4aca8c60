// The scenario script machine: eight script buffers, the event task, the global task and the
// four tasks of every character record, run cooperatively once per update step.
#pragma once
#include "core/game_state.h"
#include "platform/wintypes.h"
#include <cstddef>
#include <cstdint>

struct SChrRecord;
struct SActorRecord;

constexpr size_t SCRIPT_BUFFER_SIZE = 65536;
constexpr int SCRIPT_BUFFERS = 8;
constexpr int SCRIPT_OPS = 219; // operation bytes 0x00-0xDA
constexpr BYTE SCRIPT_NONE = 255;
constexpr WORD SCRIPT_PC_END = 0xFFFF;
constexpr WORD SCRIPT_NO_ACTOR = 0xFFFF;
constexpr WORD SCRIPT_NO_FUNCTION = 0xFFFF;

// Task states (SScpTask::byState).
constexpr BYTE SCP_TASK_FREE = 0;
constexpr BYTE SCP_TASK_WAIT = 2;
constexpr BYTE SCP_TASK_MOVE_FIRST = 3;
constexpr BYTE SCP_TASK_MOVE_LAST = 16;
constexpr BYTE SCP_TASK_CAMERA_FIRST = 18;
constexpr BYTE SCP_TASK_CAMERA_LAST = 25;
constexpr BYTE SCP_TASK_RUN = 26;
constexpr BYTE SCP_TASK_DELAY = 27;
constexpr BYTE SCP_TASKF_SUSPENDED = 0x01;

// Commands a task may run in one step without yielding (an expression operator counts as
// one): a script that loops longer is stopped, never the game.
constexpr int SCRIPT_STEP_BUDGET = 100000;
extern int g_nScriptStepBudget; // SCRIPT_STEP_BUDGET; fuzzing and benchmarks set their own
// Expressions that run commands inline, nested at most this deep.
constexpr int SCRIPT_EVAL_DEPTH = 8;

// Events bound to ".ent" areas and map objects.
constexpr int EVENT_BIND_SLOTS = 64;
struct SEventBindTable {
    struct SEntry {
        BYTE byScript; // 255 none
        WORD wFunction;
    } aEntry[EVENT_BIND_SLOTS];
    void Clear();
    void Bind(int key, BYTE script, WORD function);
    // Starts the event bound to key on the event task; false when none is bound.
    bool Start(int key);
};

class CScript {
  public:
    DWORD m_dwFileId = 0xFFFFFFFF; // scenario in buffer 0; -1 forces a reload
    int32_t m_nResult = 0;         // answer of the query commands
    DWORD m_adwChipId[128] = {};   // chip file in NPC chip base 64 + i, -1 none
    DWORD m_adwPatId[128] = {};
    WORD m_wEntCount = 0;
    BYTE m_byEventEndBusy = 0;
    BYTE m_bReturnToTitle = 0;
    SHORT m_nCurrentScript = -1;
    BYTE m_nChoiceWindow = 0;  // the g_ScriptMsgWindows entry opened last (0-7)
    BYTE* m_pHeader = nullptr; // SScpHeader of buffer 0; null: nothing runs
    BYTE* m_pEntry = nullptr;  // the current SScpEntry
    BYTE* m_pNpcs = nullptr;
    BYTE* m_pMonsters = nullptr; // SScpMonster[]
    BYTE* m_pEventAreas = nullptr;
    BYTE* m_pActorTriggers = nullptr;     // SScpActorTrigger[]
    BYTE* m_pBuffer[SCRIPT_BUFFERS] = {}; // script buffers of SCRIPT_BUFFER_SIZE bytes
    DWORD m_adwSize[SCRIPT_BUFFERS] = {}; // bytes of the file in each buffer, 0 none
    SEventBindTable m_EntEvents = {};
    SEventBindTable m_MapObjEvents = {};
    BYTE m_abyGlobalFired[8] = {};
    DWORD m_adwSavedParty[8] = {};

    // Run-time bookkeeping of the interpreter (not part of any stored record).
    int m_nBudget = 0;    // commands left to the running task in this step
    int m_nEvalDepth = 0; // expressions being evaluated, innermost last
    bool m_bBudgetOut = false;
    bool m_bEvalYield = false; // an inline command waited: the command runs again next step
    WORD m_wCommandPc = 0;     // the command being run, for that rerun
    BYTE m_byCommandScript = 0;

    // Allocates the buffers not yet held (a restart keeps the ones it has) and resets the
    // object; false when an allocation fails, the buffers allocated so far kept.
    bool Init();
    void FreeBuffers();
    void ResetScene();
    void RunFrame();
    void RunTask(SScpTask* task);
    bool ExecCommand(SScpTask* task);
    void StepTaskStates(bool withEventTask);
    static void EndTask(SScpTask* task);
    static void SuspendTask(SScpTask* task);
    static void ResumeTask(SScpTask* task);
    WORD GetFunctionOffset(int script, int n) const;
    int StartTalkEvent(SChrRecord* chr);
    void StartActorTrigger(int trigger);
    bool HasItemEvent();
    void RunItemEvent();
    void MinimapCommand(const BYTE* operands, size_t size);

    // Scenario files and map entry (scenario.cpp).
    bool LoadScripts(DWORD file);
    // Takes the size bytes already in buffer index as its file: checked, and for buffer 0 the
    // section pointers set; false (buffer dropped) when the file is refused.
    bool AdoptScript(int index, DWORD size);
    void EventSection();
    bool DataLoad();
    bool CharSection();
    bool PtnSection();
    void PlayerSection();
    void MonsterSection();
    void InitSection();
    void ReinitSection();
    bool Entry(DWORD file, int entry);
    bool LoadEntry(DWORD file);
    bool LoadEntryDebug(DWORD file);
    void SetupEntry(int entry, bool keep);
    void LoadENT(const char* name);
    void ReloadEntEntry();
    void ReleaseChrChips();
    bool RebuildMap();
    void CheckEventAreas();

    // Expressions and variables (expression.cpp).
    int32_t EvalExpression(SScpTask* task, int32_t initial);
    int32_t GetActorAttr(WORD designator, BYTE attribute, SScpTask* task);
    void SetActorAttr(WORD designator, BYTE attribute, int32_t value, SScpTask* task);
};
extern CScript g_Script;
extern SScpTask& g_EventTask; // inside the game-state block: saved
extern SScpTask g_GlobalTask; // not saved

// An operation handler: true = run the next command in this step, false = yield.
typedef bool (*ScpOpHandler)(CScript* script, SScpTask* task);
extern ScpOpHandler g_ScpOpTable[SCRIPT_OPS];
// Installs the built operations over the table's "not built" entries (called by Init).
void InstallFlowOps();
void InstallTalkOps();
void InstallEventAreaOps();
void InstallOverlayOps();
void InstallSystemOps();
// Turns an actor to face degrees about y (0-360); an actor with direction lock 0x2 keeps its.
void SetActorDirection(SActorRecord* actor, float degrees);
// The handler of every operation that is not built yet: logs once per operation, ends the task.
bool OpNotBuilt(CScript* script, SScpTask* task);

void EventStart(SScpTask* task, int script, WORD function, WORD actor);
// Runs a task's commands until one yields, within the step budget (a task past it is ended).
void RunTaskUntilYield(SScpTask* task);
// The loaded size of script buffer n, 0 when it holds no file.
uint32_t GetScriptSize(int n);
// Notes the command about to run (an inline command that waits reruns it).
void BeginCommand(SScpTask* task);
bool IsEventRunning();
// The task slot of a character record, null out of range (record 0-127, slot 0-3).
SScpTask* GetChrTask(int chr, int slot);

// The two return stores of a task: four entries, the last pushed comes back first.
namespace ScriptQueue {
void Clear(SScriptQueueImage& q);
bool Push(SScriptQueueImage& q, WORD value); // false when four are held
WORD Pop(SScriptQueueImage& q);              // 0xFFFF when empty
} // namespace ScriptQueue

// Operand reading at a task's pc: bytes past the buffer's end read 0 and mark the read bad.
struct SScpReader {
    const BYTE* buf;
    uint32_t pos;
    bool ok = true;
    BYTE U8() {
        if (pos >= SCRIPT_BUFFER_SIZE) return Bad();
        return buf[pos++];
    }
    WORD U16() {
        BYTE lo = U8();
        return WORD(lo | U8() << 8);
    }
    DWORD U32() {
        WORD lo = U16();
        return DWORD(lo) | DWORD(U16()) << 16;
    }
    int32_t I32() { return int32_t(U32()); }
    BYTE Bad() {
        ok = false;
        pos = SCRIPT_BUFFER_SIZE;
        return 0;
    }
};
// A reader on the byte after the task's operation byte; null buffer when the task's script
// has none (its reads then all fail).
SScpReader TaskReader(const SScpTask* task);
// pc := the reader's position, or the end of the task when a read went past the buffer.
void SetPcFrom(SScpTask* task, const SScpReader& r);

// Requests a map entry for the main loop's next cycle (the requesting task waits for it).
void NewSceneInit(DWORD file, int entry, int fadeKind, int flags, SScpTask* task);
extern BYTE g_bySceneFadeKind; // fade kind of the last request, for the entry's fade-in
// The town-name window for id (0: the game state's town), unless it shows that one already.
void ShowTownName(WORD id);

// Clears every state of the script machine (tests start clean); keeps the buffers.
void InitScriptState();
void InitScenarioState();
// The resets of other parts that a scene reset asks for.
void ResetSceneServices();

// The run of one battle script operation, shared by the files of the operation families: the
// operands read through it never pass the loaded image, and a fault stops the thread.
#pragma once
#include "battle/battle.h"
#include "core/debug_log.h"
#include "core/system.h"

enum { GO = 0, YIELD = 1 };

// One operation being run: its operands are read through here, never past the loaded image.
struct SRun {
    CBattle* bt;
    int unit;  // the self unit, -1 none
    int block; // the thread's own block
    int thread;
    SBtScpThread* t;
    const BYTE* img;
    DWORD size;
    DWORD opPos;
    DWORD pos;
    bool fault;

    SBtObjWork* Self() const { return GetBtlUnit(unit); }
    void Fault(const char* why) {
        if (!fault)
            DebugLogPrintf("BtScript: block %d thread %d at %04X op %02X: %s; thread stopped\n",
                           block, thread, opPos, img[opPos], why);
        fault = true;
    }
    bool Need(DWORD n) {
        if (fault) return false;
        if (pos > size || n > size - pos) {
            Fault("operands past the image");
            return false;
        }
        return true;
    }
    BYTE U8() { return Need(1) ? img[pos++] : 0; }
    int8_t S8() { return static_cast<int8_t>(U8()); }
    WORD U16() {
        if (!Need(2)) return 0;
        WORD v = ReadU16(img + pos);
        pos += 2;
        return v;
    }
    SHORT S16() { return static_cast<SHORT>(U16()); }
    DWORD U32() {
        if (!Need(4)) return 0;
        DWORD v = ReadU32(img + pos);
        pos += 4;
        return v;
    }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    // A code offset inside the image.
    bool Target(WORD ofs, DWORD* out) {
        if (ofs >= size) {
            Fault("jump or call target outside the image");
            return false;
        }
        *out = ofs;
        return true;
    }
    void Next() {
        if (!fault) t->dwCursor = pos;
    }
    void Jump(DWORD ofs) {
        if (!fault) t->dwCursor = ofs;
    }
    // A unit operand: 0-20, 255 self, 254 the self unit's current target; -1 (and a fault)
    // otherwise. 253 gives -1 without a fault.
    int Unit(BYTE v) {
        if (fault) return -1;
        if (v < BT_UNIT_COUNT) return v;
        if (v == BT_UNIT_SELF) {
            if (unit < 0) Fault("self unit operand without a unit");
            return unit;
        }
        if (v == BT_UNIT_TARGET) return CurrentTarget();
        if (v == BT_UNIT_NONE) return -1;
        Fault("unit operand past the units");
        return -1;
    }
    int CurrentTarget() const {
        const SBtObjWork* s = Self();
        if (!s || s->byTargetIndex >= s->byTargetCount || s->byTargetIndex >= BT_TARGETS) return -1;
        WORD t = s->awTarget[s->byTargetIndex];
        return t < BT_UNIT_COUNT ? t : -1;
    }
};


typedef int (*OpHandler)(SRun&);
// The operation families fill their entries of the table.
void RegisterBtMoveOps(OpHandler* table);
void RegisterBtDisplayOps(OpHandler* table);
void RegisterBtEffectOps(OpHandler* table);
void RegisterBtCameraOps(OpHandler* table);
void RegisterBtRuleOps(OpHandler* table);
// Unit operand helpers of the families.
bool BtThreadRuns(const CBattle* bt, int block, int thread);

// A display slot of a unit (disp_slot, disp_slot_fade).
struct SBtDispSlot {
    WORD wFlags;
    BYTE byA, byB;
    WORD awWord[2];
    float fValue, fFall; // 255 falling by fFall a ms while active
    BYTE bActive;
};
// Script state of a unit the movement and display operations keep for the unit display: the
// saved position, the direction vector, the model rotation (degrees about x, y, z), the 16
// pattern words of the model sets and the current one, the frame animation, the display mode
// with its saved copy and the two display slots.
struct SBtScpUnitState {
    float vSaved[3];
    float vDirection[3];
    float vRotation[3];
    WORD awPatterns[16];
    WORD wPattern;
    double dFrame;
    DWORD dwEndFrame;
    float fRate;
    DWORD dwModelAnimTime;
    struct SMode {
        BYTE byKind;
        DWORD dwA, dwB;
    } mode, savedMode;
    SBtDispSlot aSlot[2];
};
// Advances the frame animations and the display slot fades.
void StepBtScpDisplay(float stepMs);
extern SBtScpUnitState g_BtScpUnit[BT_UNIT_COUNT];
void ResetBtScpUnitState();
// Adds the point a position code names to v (self: the unit running the script; subject: the
// unit the operation moves or aims).
void ResolvePosCode(SBtObjWork* self, SBtObjWork* subject, BYTE code, float v[3]);

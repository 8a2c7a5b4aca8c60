// Battle units: 21 rule records (ChrWork) and their 21 display companions (g_BtDispWork).
//
// Slots 0-7 are the party side, 8-15 the enemies, 16 a named summon, 17 and 18 the temporary
// units of crafts, 19 and 20 summon templates (and enemies 7 and 8 of a set with flag 0x10).
// Slot n of one array belongs to slot n of the other. The records are run-time state, never
// stored; the sub-records that come from files (status block, action entries, own crafts) keep
// their file layouts.
//
// Ownership: a unit owns its special-range blocks, the effect data and effect handles it holds
// and (through its display record) its models. Records are copied whole by the battle rules
// (clones, summons), so a copy never shares what the original owns: special ranges are
// duplicated; models, effect data and effect handles stay with the record that holds them (a
// copy-constructed record gets none, an assigned record keeps its own). The partner links
// (pDisp, pUnit) belong to the slot and are never copied.
#pragma once
#include "battle/condition_bits.h"
#include "battle/pending.h"
#include "core/game_state.h"
#include "platform/wintypes.h"
#include <cstddef>
#include <cstdint>

constexpr int BT_UNIT_COUNT = 21;
constexpr int BT_DISP_UNITS = 19; // per-frame display loops cover slots 0-18
constexpr int BT_PARTY_SLOTS = 8; // 0-7
constexpr int BT_ENEMY_FIRST = 8; // 8-15
constexpr int BT_SIDE_UNITS = 16; // 0-15: the two sides
constexpr int BT_TEMPLATE_A = 19; // summon templates: no script block of their own
constexpr int BT_TEMPLATE_B = 20;
constexpr int BT_TARGETS = 16;
constexpr int BT_ROUTE_POINTS = 64;
constexpr int BT_CONDITION_SLOTS = 32;
constexpr int BT_ARTS_USE = 80;
constexpr int BT_CRAFTS_USE = 10;
constexpr int BT_SCRAFTS_USE = 5;
constexpr int BT_OWN_CRAFTS = 16;
constexpr int BT_UNIT_MODELS = 16;
constexpr int BT_UNIT_EFFECTS = 16;
constexpr int BT_UNIT_CHIPS = 16;
constexpr int BT_MOTION_PAIRS = 8;
constexpr BYTE BT_NO_UNIT = 0xFF;
constexpr WORD BT_NO_MOTION = 0xFFFF;

// wFlags
constexpr WORD UNIT_EMPTY = 0x8000;
constexpr WORD SIDE_PARTY = 0x4000;
constexpr WORD UNIT_GUEST = 0x2000; // AI-controlled party unit, or status from its own file
constexpr WORD SIDE_ENEMY = 0x1000;
// wFlags2
constexpr WORD UNIT2_KEPT_AFTER_DEATH = 0x0004;
constexpr WORD UNIT2_AT_DESTINATION = 0x0010; // the planned destination counts as its place
constexpr WORD UNIT2_VANISHED = 0x0020;
constexpr WORD UNIT2_SMOOTH_TURN = 0x0100; // turns smoothly while walking; a scripted move
constexpr WORD UNIT2_SPECIAL_DOWN = 0x0400;
constexpr WORD UNIT2_UNTARGETABLE = 0x1000; // also: no icon on the AT bar
constexpr WORD UNIT2_NEVER_HIT = 0x2000;
// SBtDispWork::wDispFlags
constexpr WORD DISP_HIDDEN = 0x0080; // hidden / free slot
constexpr WORD DISP_NOT_DRAWN = 0x0008;
constexpr WORD DISP_KEEP_FACING = 0x0002; // an orbit leaves the facing alone
constexpr WORD DISP_VANISHED = 0x0040;
constexpr WORD DISP_IN_USE = 0x4000;
constexpr WORD DISP_RESET_FLAGS = 0x2180;
// SBtDispWork::wDispFlags2
constexpr WORD DISP2_NOT_DRAWN = 0x0010;
constexpr WORD DISP2_HAS_MODELS = 0x0040;

#pragma pack(push, 1)
// Action entry of the use tables (status data and the unit's tables).
struct SBtActionEntry {
    uint8_t byCondKind;   // use condition kind; 0 = never as a conditioned entry
    uint8_t byChance;     // percent
    uint8_t byTargetKind; // 0xff = no target needed
    uint8_t byOwn;        // party arts and crafts: the art's or craft's own byte
    uint8_t byAnim1;      // aria animation byte
    uint8_t byAnim2;      // second animation byte
    uint16_t wNumber;     // art, craft or S-craft; 1000 + n = the unit's own craft n
    uint32_t dwCond[2];
    uint32_t dwTarget[2];
};
static_assert(sizeof(SBtActionEntry) == 24 && offsetof(SBtActionEntry, wNumber) == 6);
static_assert(offsetof(SBtActionEntry, dwTarget) == 16);

// Own craft (the 28 fixed bytes of the status record plus 4 of padding).
struct SBtOwnCraft {
    uint16_t wAlgo; // algorithm number; 0 = none
    uint16_t wValue;
    uint8_t abyByte[4];   // [1]: range kind (16 = special range)
    uint16_t awParam[10]; // [0]: its magic script entry (magic_start of 1000 + n); [2]: special
                          // range: signed offset into the status record
    uint8_t abyPad[4];
};
static_assert(sizeof(SBtOwnCraft) == 32 && offsetof(SBtOwnCraft, awParam) == 8);
#pragma pack(pop)
constexpr BYTE BT_RANGE_SPECIAL = 16;
constexpr int BT_CRAFT_FIXED_BYTES = 28;

struct SBtOwnCraftText {
    char szHelp[256];
    char szName[32];
};

// A value that belongs to the record holding it: copies never take it over.
template <class T> struct SlotOwned {
    T v{};
    SlotOwned() = default;
    SlotOwned(T x) : v(x) {}
    SlotOwned(const SlotOwned&) : v{} {}
    SlotOwned& operator=(const SlotOwned&) { return *this; }
    SlotOwned& operator=(T x) {
        v = x;
        return *this;
    }
    operator T() const { return v; }
    T operator->() const { return v; }
};

// A heap block copied out of the status record; copies duplicate it.
class CSpecialRange {
  public:
    CSpecialRange() = default;
    CSpecialRange(const CSpecialRange& o) { Assign(o.m_p, o.m_n); }
    CSpecialRange& operator=(const CSpecialRange& o) {
        if (this != &o) Assign(o.m_p, o.m_n);
        return *this;
    }
    ~CSpecialRange() { Free(); }
    // False when the block cannot be allocated (nothing is kept then).
    bool Assign(const BYTE* data, DWORD n);
    void Free();
    const BYTE* Data() const { return m_p; }
    DWORD Size() const { return m_n; }

  private:
    BYTE* m_p = nullptr;
    DWORD m_n = 0;
};

struct SBtCondSlot {
    DWORD dwMask; // the one condition bit; 0 = free
    SlotOwned<EffectHandle> hEffect;
    BYTE byCountKind;
    SHORT nValue;
    DWORD dwRemaining;
    DWORD dwBalloon;
};

struct SBtDispWork;

struct SBtObjWork {
    WORD wNo;
    WORD wFlags;
    WORD wFlags2;
    WORD wChrId; // 0-14 party characters, 99 special, 0xff none
    DWORD dwSymbolTexId;
    DWORD dwStatusId;
    DWORD dwMotionId;
    char szWork[28];
    // Travel on the board: start, end (also the planned destination) and the point walked to.
    float vTravelStart[3];
    float vTravelEnd[3];
    float vWalkTo[3];
    SHORT anRoute[BT_ROUTE_POINTS][2]; // [0] the destination, [count - 1] the start
    int32_t nRouteCount;
    int32_t nTravelTime;  // ms; -1: no knock-back running
    float fTravelElapsed; // ms
    float fStartAngle, fEndAngle;
    float fTravelSpeed; // units per second
    float fJumpSpeed;   // initial vertical speed of a jump
    BYTE bFootstep;
    BYTE bKnockBack;
    SHORT anRemembered[2]; // a cell the AI keeps in reach
    WORD wActState;
    WORD wPrevActState;
    WORD wActType; // 0xffff none
    WORD wAlgoStep;
    WORD wPrevAlgoStep;
    WORD wLinkUnit;
    WORD wUseMagic;
    SHORT nUseIndex;
    WORD wSharedTarget;
    WORD wDrawnBy;
    WORD wMoveTarget;
    // The target block, 19 words that control_set copies whole: the list (16 entries, as the
    // record defines it; command code that resets "8 entries as four 32-bit words" clears the
    // first 8 only and must reset all 16), the count, the current-target index (target_first /
    // target_next) and the target cell.
    WORD awTarget[BT_TARGETS];
    BYTE byTargetCount;
    BYTE byTargetIndex;
    SHORT nTargetX;
    SHORT nTargetY;
    BYTE bySCraftGrade;
    BYTE abyTurnFlags[8];
    BYTE bActionOver;
    BYTE bActionStartMark; // set when an action state is entered, cleared when taken up
    SlotOwned<SBtDispWork*> pDisp;
    float fRadius;
    SChrStatus stBase;
    SChrStatus stLive;
    WORD wTravelSpeed;
    WORD wParam2;
    SBtCondSlot aCond[BT_CONDITION_SLOTS];
    DWORD dwCondMask;
    DWORD dwATDelay;
    DWORD dwWaited;
    WORD wParam4;
    WORD wParam3;
    WORD wAIType;
    WORD awDrop[2];
    BYTE abyDropRate[2];
    BYTE byAIClass;
    WORD awEquip[5];
    WORD awQuartz[7];
    SBtActionEntry AttackUse;
    SBtActionEntry aMagicUse[BT_ARTS_USE];
    SBtActionEntry aCraftUse[BT_CRAFTS_USE];
    SBtActionEntry aSCraftUse[BT_SCRAFTS_USE];
    WORD wActNo;
    BYTE byActAnim1;
    BYTE byActAnim2;
    BYTE byEscapeCond;
    BYTE byEscapeRate;
    BYTE byEscapeHp;
    SBtOwnCraft aCraft[BT_OWN_CRAFTS];
    SBtOwnCraftText aCraftText[BT_OWN_CRAFTS];
    CSpecialRange aSpecialRange[BT_OWN_CRAFTS];
    BYTE byParam11;
    BYTE byParam7;
    BYTE abyParam8[10];
    BYTE abySepith[7];
    WORD wParam12;
    SHORT anElementRate[4];
    DWORD dwParam6;
    SlotOwned<SEffectData*> apEffectData[BT_UNIT_EFFECTS];
    SlotOwned<EffectHandle> ahEffect[BT_UNIT_EFFECTS];
    SlotOwned<EffectHandle> hAriaEffect;
    // Script work the action scripts read and write (work_set, model_set, chip_kind).
    int32_t anScriptWork[4];
    // Hit rules: conditions, hit checks and damage.
    DWORD dwCondResist;            // conditions the unit is immune to
    DWORD dwBalloonCond;           // the condition whose balloon shows
    BYTE abyMissed[BT_UNIT_COUNT]; // per target unit: the last hit check missed
    BYTE abyNoReaction[BT_UNIT_COUNT];
    BYTE abyHitRecord[8]; // [0] the current action: 0x1 took damage, 0x2 dealt, 0x8 took 5 %+
    BYTE byLastAttacker;
    BYTE bInvulnerable; // for the turn
    BYTE bGuarded;
    BYTE bNoKnockBack;
    BYTE bActionCancelled;
    BYTE bATChanged;
    BYTE bySelected; // selected magic
    BYTE byComboCount;
    WORD wComboType;     // 1 attack bonus, 2 defence bonus, 3 damage factor
    DWORD dwComboValue;  // percent for 1 and 2, a float's bits for 3
    WORD wCpEffectAt;    // the CP that last played the CP effect
    BYTE bChargeResumed; // also: the aria was interrupted
    BYTE bDown;          // knocked out (DieInit)
    DWORD dwActionTimer; // ms
    float vReactionStart[3];
    char szNote[256];
    // Monster algorithms: the turn counter, the stage (0-3), the HP at the last turn, a pattern
    // value (the summon counter of the four-gun boss), the double strike's rotation (0-4), the
    // changed-look flag, and the two slots the cloning test filled (255 none).
    int32_t nAlgoTurn, nAlgoStage, nAlgoLastHp, nAlgoPattern;
    int32_t nStrikeTurn, nLookChanged;
    BYTE abyClone[2];
};

// A fade of a unit's colour: the value runs from 255 toward 0 (or back) at rate per ms.
struct SBtUnitFade {
    BYTE byActive;
    BYTE byFlags; // 0x01 finished, 0x04 grey instead of alpha
    BYTE byChipSlot;
    DWORD dwColor;
    float fRate;
    float fValue;
};
constexpr BYTE UNIT_FADE_DONE = 0x01;
constexpr BYTE UNIT_FADE_GREY = 0x04;
constexpr WORD DISP2_FADING = 0x0001;

struct SBtDispWork {
    char szName[32];
    WORD wDispFlags;
    DWORD dwMotion;
    float fMotionRate;       // 4.0 at reset
    WORD wLastMotion;        // the motion entry last started; BT_NO_MOTION none
    int32_t nMotionOverride; // -1 at reset
    float vPos[3];
    float fFacing;                    // degrees about y
    SHORT nFrameKind;                 // the motion frame's kind: 0 and 3 are footfalls
    BYTE abyMotionA[BT_MOTION_PAIRS]; // 0x80 at reset
    BYTE abyMotionB[BT_MOTION_PAIRS]; // 0xbd at reset
    float vScale[3];
    float afDisp[3]; // [1] 20.0 at reset
    float fScale;
    float fScale2;
    BYTE byDisp0;
    BYTE byDisp1; // 0xff at reset, 0 once models are loaded
    WORD wDisp1;
    WORD wDisp2;
    float fDispRate;
    float fAlpha;
    SlotOwned<CObjFile*> apModel[BT_UNIT_MODELS];
    WORD wDispFlags2;
    WORD awChipIndex[BT_UNIT_CHIPS + 1]; // chip cache indices, 0xffff behind them
    DWORD adwSCraftChipId[16];
    DWORD adwSCraftPtnId[16];
    float vModelPos[3];
    float vOffset[3];
    float afDisp13[2]; // 1.3 each at reset
    BYTE abyDisp3[4];
    WORD wMotionSet; // model_set
    WORD wDispKind;  // chip_kind
    SlotOwned<SBtObjWork*> pUnit;
    BYTE abySub[2][24]; // first uint16 of each 1 at reset

    // --- the battle screen's state of the unit (unit_display.cpp, screen_geometry.cpp) ---
    DWORD adwColor[2];      // main and highlight colour (0xffffffff, 0xff000000 at reset)
    DWORD adwSavedColor[2]; // the colours kept while command input dims the board
    BYTE abyTexRect[4];     // picture rectangle left, top, right, bottom (0..255)
    BYTE abyAnchor[2];      // picture anchor x and bottom
    float vRotation[3];     // degrees
    float vCorner[4][3];    // the billboard quad's corners in the world
    int32_t anScreenBox[4]; // left, top, right, bottom (pixels)
    int32_t anScreenCentre[2];
    float vShadowPos[3];
    BYTE byDrawMode; // 3: the shadow scales with fSize
    float fSize;
    float fTilt;      // degrees about x
    BYTE byChipSlot;  // the chip of awChipIndex drawn now
    BYTE byBurden;    // 1: the burden ring, 3: the shadow fades with the burden value
    float fBurden;    // thousandths
    double dAnimTime; // model animation time (ms) and its end
    int32_t nAnimEnd;
    float fAnimRate; // thousandths
    SBtUnitFade aFade[2];
    float fAfterImageLeft;    // ms to the next after-image
    WORD wAfterImageInterval; // ms; 0 leaves none
    WORD wAfterImageFade;     // ms an image takes to fade out
};

extern SBtObjWork ChrWork[BT_UNIT_COUNT];
extern SBtDispWork g_BtDispWork[BT_UNIT_COUNT];

// The unit of a slot, null outside 0-20.
SBtObjWork* GetBtlUnit(int slot);
inline bool IsUnitPresent(const SBtObjWork& u) {
    return !(u.wFlags & UNIT_EMPTY);
}

void ResetUnit(int slot);
void ResetDispWork(int slot);
void ResetAllUnits();
void ResetAllDispWork();
// Ends the unit's effects, frees its effect data, models and special ranges, then resets both
// records. Releasing twice is harmless.
void ReleaseUnit(int slot);
// The static state of program start (the records zeroed with their default fields).
void InitChrWork();
void InitBtDispWork();

// Condition slots: every slot free, the summary mask 0.
void ClearAllConditions(SBtObjWork* unit);
bool HasCondition(const SBtObjWork* unit, DWORD bit);

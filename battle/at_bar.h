// The AT bar's turn order (g_ActTurnWindow): one icon per waiting unit, sorted by AT delay with
// fixed tie-breaks, with the place of each icon down the left edge and its slide and fade; the
// S-break insertion at the front; the preview of where a planned action puts the actor and its
// targets, with an undo history for the command menu; the common clock. Beside it the AT bonus
// markers of the first places (g_ATBonus).
#pragma once
#include "battle/battle_unit.h"
#include "platform/wintypes.h"

constexpr int AT_ICONS = 60;
constexpr int AT_HISTORY = 8;
constexpr DWORD AT_DELAY_EMPTY = 0xFFFFFFFF;
constexpr DWORD AT_DELAY_LEAVING = 999;
constexpr WORD AT_ICON_DRAWN = 0x0001;
constexpr WORD AT_ICON_PREVIEW = 0x0004;
constexpr WORD AT_ICON_ANIMATING = 0x0010;
constexpr WORD AT_ICON_IN_USE = 0x0020;
constexpr WORD AT_ICON_OLD_PLACE = 0x0040; // the old place of a unit that has a preview icon
constexpr WORD AT_ICON_UNCHANGED = 0x0080; // internal to the preview
constexpr WORD AT_ICON_NO_ARROW = 0x0100;
constexpr WORD UNIT2_NOT_ON_BAR = 0x1000; // second flags word: the unit has no icon
constexpr BYTE AT_PLAN_PRIORITY = 50;

// The bar's pieces in the HUD texture (texels x, y of 256 x 256): the 32 x 32 frames over the
// faces (party side, enemy side), the 16 x 16 badges (front mark, aria, craft charge) and the
// 16 x 16 preview arrow pointing left (drawn mirrored for the old place).
constexpr int AT_FRAME_CELL[2][2] = {{160, 32}, {192, 32}};
constexpr int AT_BADGE_CELL[3][2] = {{224, 32}, {240, 32}, {224, 48}};
constexpr int AT_ARROW_CELL[2] = {240, 48};
// The 32 x 32 picture of the chain members' box at the bar's top left, shown by the chain-craft
// help (its cell (192, 80) would lie across the S-break button's cells).
constexpr int AT_CHAIN_ICON_CELL[2] = {160, 64};

struct SATIcon {
    int32_t x, y; // virtual-screen position
    float fX, fXSpeed, fXTime;
    float fY, fYSpeed, fYTime;
    float fAlpha, fAlphaSpeed, fAlphaTime;
    float afTexRect[4]; // the unit's 32 x 32 cell of the face texture
    BYTE byCleared;
    BYTE byPlace;  // 0 = top
    BYTE byNumber; // 1, 2, ... for icons that count, 255 others
    BYTE byAlpha;  // 0-255 for drawing
    BYTE byFade;   // 0 none, 1 fading in, 2 shown, 3 fading out
    BYTE byPriority;
    WORD wFlags;
    SBtObjWork* pUnit;
    DWORD dwDelay; // AT_DELAY_EMPTY for an empty record
    BYTE byFront;  // an S-break or preview icon placed at the front
};

// A unit's planned turn while an action is previewed.
struct SATPlan {
    DWORD dwDelay;
    BYTE byPriority;
    BYTE bChanged;
    BYTE bMark; // the unit's plan mark (kept by FixTurnt)
};

class CActTurnWindow {
  public:
    BYTE m_bSettled;
    BYTE m_bShown;
    BYTE m_byHistoryDepth;
    SATIcon m_aIcon[AT_ICONS];
    SATIcon* m_apOrder[AT_ICONS];
    // Saved states for UndoPreview: the icons and their order.
    SATIcon m_aHistory[AT_HISTORY][AT_ICONS];
    SATIcon* m_apHistoryOrder[AT_HISTORY][AT_ICONS];
    SATPlan m_aPlan[BT_UNIT_COUNT];

    CActTurnWindow();
    // The first fill: an icon for every present, living unit on the bar, faded in and slid to
    // its place, then the order sorted (entry 0 stays the empty icon until the first full sort).
    void Init(bool shown);
    SATIcon* Add(SBtObjWork* unit);
    // Add, then the appearance: mode 0 fade, 1 slide in from the right, 2 none.
    SATIcon* Add2(SBtObjWork* unit, int mode);
    void RemoveUnit(const SBtObjWork* unit);
    // Sorts entries 1-59 (or all 60); in-use icons get their rank as place and their index as
    // priority.
    void Sort(bool withEntry0);
    void Refresh(bool bothAxes, bool keepDelays);
    void Update(float stepMs);
    void InsertSBreak(SBtObjWork* unit, int mode);
    void ShiftPriorities();
    void ClearFrontMark(const SBtObjWork* unit);
    void EndActor();
    void SetDelay(const SBtObjWork* unit, DWORD delay);
    void SetFlags(const SBtObjWork* unit, WORD bits);
    bool IsAnimating() const;
    // The bar's two gradient columns; every icon (the top one last) with its face, its side's
    // frame, a badge for a front mark, an aria or a charge, and the preview arrows; once
    // settled, the highlight round the top icon.
    void Draw() const;
    int GetCurrentUnit() const; // 255 none
    SATIcon* FindIcon(const SBtObjWork* unit, bool preview);
    // mode 255 restarts the history; up to 8 states are kept.
    void SaveState(int mode);
    void UndoPreview(int index);
    // Lowers every waiting unit's AT delay by the smallest one and returns it.
    DWORD AdvanceClock();
    static void PlacePosition(int place, int32_t* x, int32_t* y);
    // mode 0 at once, 1 from x 64 on the place's row, 2 from where it is, 3 along y only.
    void MoveTo(SATIcon& icon, int place, float ms, int mode);
    void Leave(SATIcon& icon);
    // Display numbers 1, 2, ... over the in-use icons that are not old places, 255 the others.
    void Number();
    // Places 0, 1, ... for the in-use icons that are not leaving, in order; with previewsKeep
    // preview icons keep theirs and take no number.
    void Renumber(float ms, int mode, bool previewsKeep);
};
extern CActTurnWindow g_ActTurnWindow;

// Where a planned action would put the actor and its targets (the chain members of a chain
// craft); aria: the action is a cast or a charge.
void PreviewInit(SBtObjWork* unit, WORD kind, WORD number, bool aria = false);
// Commits the preview: kept plans become ordinary icons, the old places leave.
void FixTurnt();

// The battle's lowering of an AT delay: AT delay - n floored at 0, the waited total + n.
void LowerATDelay(int unit, DWORD n);

// The AT bonus markers beside places 0-8 (place 9 waits below); two spare records hold markers
// that are still leaving.
constexpr int AT_BONUS_MARKERS = 10;
constexpr int AT_BONUS_SLOTS = 12;
constexpr int AT_BONUS_KINDS = 13;
// Each bonus kind's 16 x 32 marker cell in the HUD texture (texels x, y of 256 x 256). Kinds 1-8
// stand in the row at y 144 from x 80. The row's other cells lie across other pictures: kind 0
// and kind 12 (x 0 and 64) inside the arts labels, kinds 9-11 (x 208-256) inside the S-break
// button's not-usable and grey cells; those kinds have cells of their own at the top right.
constexpr int AT_BONUS_CELL[AT_BONUS_KINDS][2] = {
    {160, 0},   {80, 144},  {96, 144}, {112, 144}, {128, 144}, {144, 144}, {160, 144},
    {176, 144}, {192, 144}, {176, 0},  {192, 0},   {208, 0},   {224, 0}};
struct SATBonusMarker {
    BYTE bActive, bAnimating, bLeaving;
    BYTE byKind;
    BYTE byPlace; // 255 none
    float fScale, fScaleSpeed, fScaleTime;
    float fY, fYSpeed, fYTime;
};
struct SATBonus {
    BYTE bEnabled;
    BYTE bScripted; // the battle's scripted bonus pattern (else the monster set's percentages)
    SATBonusMarker aMarker[AT_BONUS_SLOTS];
};
extern SATBonus g_ATBonus;
// Runs on across battles: 0 at program start.
extern DWORD g_dwATBonusCounter;
void InitATBonus(int enable, int value);
void UpdateATBonus(float stepMs);
void NextATBonus();
int GetCurrentATBonus(); // the kind at place 0, 0 none
// The markers beside the bar: 16 x 32 from their cells, centred right of each place's face.
void DrawATBonus();
bool IsATBonusAnimating();

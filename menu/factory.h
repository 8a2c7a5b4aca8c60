// The quartz workshop: raising the levels of a member's orbment slots for sepith, synthesising
// quartz from the workshop's goods, and exchanging sepith for mira.
#pragma once
#include "platform/wintypes.h"
#include "core/inventory.h"
#include "ui/list_window.h"

constexpr WORD SCENARIO_FLAG_WORKSHOP_LEVEL3 = 7757;

constexpr int FACTORY_GOODS = 64;

// What the workshop reads of the current town service.
struct SFactoryService {
    char name[32];
    BYTE rates[SEPITH_KINDS];  // mira per piece of each sepith kind
    WORD goods[FACTORY_GOODS]; // quartz item ids that can be synthesised
    int goodsCount;
};
extern SFactoryService g_FactoryService;

extern const char* const g_apszSepithName[SEPITH_KINDS];

// 2, or 3 once scenario flag 7757 is set.
int MaxSlotLevel();
// The seven sepith costs of raising the slot from level to level + 1; false without a record.
bool GetSlotStepCost(int chr, int slot, int level, int cost[SEPITH_KINDS]);

enum ESlotRow : BYTE { SLOT_ROW_NONE, SLOT_ROW_MAX, SLOT_ROW_UPGRADE, SLOT_ROW_UNSEAL };
// Row states of the seven slots: every line of the tree walked in order; only the first sealed
// slot of a line can be unsealed, the slots behind it stay unreachable.
void BuildFactorySlotStates(int chr, BYTE state[7]);
// Fills the workshop's slot list rows from the states.
void BuildFactorySlotRows(int chr);

enum EUpgradeResult { UPGRADE_NOTHING = 0, UPGRADE_DONE = 1, UPGRADE_SHORT = -1 };
// The slot's next level for its sepith; chr is a character id.
int UpgradeOrbmentSlot(int chr, int slot);
// Asks, then synthesises one quartz for its sepith. True when one was made.
bool SynthesizeQuartz(int item);

// The exchange work of one kind.
struct SSepithExchange {
    int owned, chosen, value;
};
extern SSepithExchange g_aSepithExchange[SEPITH_KINDS];
void ResetSepithExchange();
// Sets the chosen count of a kind (clamped to what is owned) and its value.
void SetSepithExchangeCount(int kind, int count);
int GetSepithExchangeTotal();
// Row 0-6: choose a count (number window); row 8: ask, then exchange.
void ExchangeSepithRow(int row);
// The exchange without the question: mira added, the pieces taken, the work reset.
void ConfirmSepithExchange();

// The exchange list: rows 0-6 the kinds, 7 the total (never takes the cursor), 8 the exchange.
class CSepithExchangeList : public CListWindow {
  public:
    void UpdateFade();
    void Update() override { UpdateFade(); }
    void DrawContents() override;
    int ItemAtPoint(POINT pt) override;
    void MoveUp() override;
    void MoveDown() override;
    void Refresh(); // row enables from the owned counts
    int m_anEnable[9] = {0};
};
extern CSepithExchangeList g_SepithExchangeList;

int SelectFactoryMember();
void RunFactoryTask(int task);
void RunFactoryPage(int page, int member);
void RunFactory();

// The help line of a hovered slot row of the slot upgrade (enabled: the row may be chosen).
void FactorySlotHelp(int chr, int slot, bool enabled, char* out, size_t size);

// Shops: buying with the room check and the equipment trial of the first four party slots,
// selling saleable items by category tab, and the lists and windows the medal exchange shares.
#pragma once
#include "core/game_state.h"
#include "menu/town_service.h"
#include "ui/list_window.h"
#include <cstdint>

constexpr int SHOP_TRIAL_SLOTS = 4;
constexpr int SHOP_TRIAL_VALUES = 11; // STR DEF ATS ADF SPD DEX AGL MOV RNG, HP max, EP max
constexpr int SHOP_LIST_ROWS = 1024;
constexpr BYTE ITEM_FLAG_SALEABLE = 0x08;

// Price x count without wrapping.
inline uint64_t ShopTotal(DWORD price, int count) {
    return count > 0 ? uint64_t(price) * uint64_t(count) : 0;
}
// n pieces sold: n x max(price / 4, 1), in 64 bits.
uint64_t ShopSellPrice(DWORD price, int count);
// How many more of item the party may hold (worn pieces counted); may be 0 or less.
int ShopRoom(int item);
// The eleven values of character chr (0-14) with item put on for the computation only; false
// (the current values) when the character cannot wear it. Equipment and status come back as
// they were.
bool ShopEquipTrial(int chr, int item, int16_t out[SHOP_TRIAL_VALUES]);
void ShopCurrentValues(int chr, int16_t out[SHOP_TRIAL_VALUES]);

// The purchase itself: false (nothing changed) when money is short; else the item added and
// the total taken.
bool ShopBuy(int item, DWORD price, int count);
// The sale itself: false when fewer are held; else removed and paid.
bool ShopSell(int item, int count);

// The comparison window of the four party slots.
class CEquipStatusWindow : public CWindow {
  public:
    void Open(int x, int y);
    void SetItem(int item); // 0: empty
    void DrawContents() override;
    char m_aszName[SHOP_TRIAL_SLOTS][20] = {};
    BYTE m_abyCanEquip[SHOP_TRIAL_SLOTS] = {};
    BYTE m_abyShown[SHOP_TRIAL_SLOTS] = {};
    int16_t m_anTrial[SHOP_TRIAL_SLOTS][SHOP_TRIAL_VALUES] = {};
    int16_t m_anCurrent[SHOP_TRIAL_SLOTS][SHOP_TRIAL_VALUES] = {};
};
extern CEquipStatusWindow g_EquipStatusWindow;

// The buy and sell lists: icon, name and a value column (7 price, 4 count under nine tabs).
class CShopList : public CListWindow {
  public:
    void DrawContents() override;
    void Update() override { UpdateFade(); }
    void UpdateFade();
    void OpenAt(int x, int y, int rows, int width, int mode);
    // Buy rows from the goods list with their prices (at the exchange the price is in medals).
    void FillGoods(const DWORD* goods, int count);
    // Sell rows of the inventory that fit the tab; enabled when saleable.
    int FillInventory(int tab);
    WORD m_awItem[SHOP_LIST_ROWS] = {};
    DWORD m_adwValue[SHOP_LIST_ROWS] = {};
    int m_anEnable[SHOP_LIST_ROWS] = {};
    char* m_apRow[SHOP_LIST_ROWS] = {};
    int m_nMode = 7;
    float m_fTargetX = 164.0f;
};
extern CShopList g_ShopBuyList;
extern CShopList g_ShopSellList;
extern CWindow g_ShopCountWindow;

// What a goods list trades for: the shop's mira or the exchange's medals.
struct SGoodsTrade {
    const char* unit;       // "ミラ", "メダル"
    const char* verb;       // what follows the cost in the question and the message
    const char* numberHelp; // the number window's help (count, cost)
    uint64_t (*held)();     // what the party has to pay with
    bool (*trade)(int item, DWORD price, int count);
    void (*log)(int item, int count, uint64_t cost);
};
// The equipment comparison, the count window and the goods of the service as the buy list,
// hover called as the cursor moves.
void OpenGoodsList(WindowCursorCallback hover);
// The trade of row's goods: the room, the count, the cost against what is held, the question,
// the trade, its sound, log line and message; false when nothing was traded.
bool TradeGoodsRow(const CShopList& l, int row, const SGoodsTrade& t);

void RunShopBuy();
void RunShopSell();
// The list's row under the cursor, -1 none.
int ShopListRow(const CShopList& l);
// The number window with a help line that follows its value (format gets value, value x unit).
int RunShopNumber(int x, int y, int maximum, const char* helpFormat, DWORD unit);

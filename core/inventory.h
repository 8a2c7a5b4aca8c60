// The party's belongings in the game state: the item list (1,024 entries, used ones packed at
// the front), money, medals, BP, sepith, the five equipment slots of each character and the
// backup area the scenario moves everything into and back.
#pragma once
#include "core/data_tables.h"
#include "core/game_state.h"

constexpr DWORD MONEY_MAX = 99999999;
constexpr DWORD MEDAL_MAX = 999999;
constexpr DWORD BP_MAX = 99999999;
constexpr DWORD SEPITH_MAX = 9999;
constexpr int SEPITH_KINDS = 7;
constexpr int EQUIP_SLOTS = 5;
constexpr WORD ITEM_NO_WEAPON = 1000; // slot 0 without a weapon
constexpr BYTE EQUIP_SLOT_NONE = 255;
constexpr BYTE ITEM_KIND_QUARTZ = 18;
constexpr int SE_DECIDE = 1;
constexpr int SE_REFUSE = 3;
constexpr int SE_QUARTZ = 10;
constexpr int SE_HEAL = 11;
constexpr int SE_RECIPE = 17;
// The control byte that starts the system messages of the item code.
constexpr char ITEM_MSG_CODE = 6;

// What the item code calls outside itself: sound effects, the system message box and the
// screens that key items open. The defaults call the real services; tests put their own in.
struct SItemServices {
    bool (*playSound)(int effect);         // overlap, no load-only, attenuation 0, no forced loop
    void (*showMessage)(const char* text); // modal, centred
    void (*showPicture)(DWORD fileId, int x, int y);
    void (*openNotebook)(int pageSet);
    void (*runCookMenu)(int x, int y);
    void (*runFishBook)(int x, int y);
    void (*showAreaMap)(DWORD fileId);
    void (*readBook)(int item, int mode, float x, float y, int a, int b);
    bool (*refreshMenuScreen)();
    bool (*hasItemEvent)();
    void (*runItemEvent)();
    void (*captureScene)();
    void (*showTownMap)(int mode); // the field action's town map
};
extern SItemServices g_ItemServices;
void ResetItemServices();
// printf-style text to the system message box (256 bytes at most).
void ShowItemMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// --- Money, medals, BP, sepith ---

void AddMoney(DWORD amount);
void SubMoney(DWORD amount);
void AddMedal(DWORD amount);
void SubMedal(DWORD amount);
void AddBP(DWORD amount);
void SubBP(DWORD amount);
void AddSepithOne(int kind, DWORD amount);
void AddSepith(int kind, DWORD amount); // kind 255: all seven
void SubSepith(int kind, DWORD amount); // kind 255: all seven

// --- Items ---

BYTE GetItemKind(int item);
DWORD GetItemPrice(int item);
DWORD CalcSellPrice(DWORD price, int n);
DWORD GetItemSellPrice(int item, int n);
int FindItem(int item);
int FindItemSlot(int item);
// The count in the list; with equipped, plus each equipment and orbment slot of the party
// members 0-14 that holds it.
int GetItemCount(int item, bool withEquipped);
int GetItemRoom(int item);
// 0 failed, 1 added, 2 added up to the maximum.
int AddItem(WORD item, int count);
bool SubItemCount(int index, int n);
bool RemoveItem(int item, int n);
// 0 when n copies were taken out of the party's equipment, -1 when fewer were found.
int RemoveEquippedItem(int item, int n);
int CountItems();
int CompareItems(const SItemData* a, const SItemData* b);
void SortItems();

// --- Equipment ---

BYTE GetEquipSlot(int item);
bool CanEquipItemKind(int slotKind, int itemKind);
bool CanEquipItem(int chr, int item);
WORD GetEquipItem(int chr, int slot);
// Into a slot without touching the item list (a quartz into orbment slot 0-6).
void EquipItem(int chr, int item, int slot);
// Equips item from the list (0 takes the slot's item off; slot -1: by kind) with its sounds
// and messages; false when nothing changed.
bool ChangeEquipment(int chr, int item, int slot);
bool IsItemEquipped(int chr, int item, int* slot);
bool IsItemEquippedParty(int item, int* member);
void CalcEquipStatus(int chr, SChrStatus* st);
bool CheckEquipItem336(int chr);
bool CheckNoEquipItem337(int chr);
WORD GetOwnedMapItem();

// --- Backup ---

void ClearItemCounts(bool backup);
void BackupInventory(int mode); // 0 live to backup, 1 backup to live

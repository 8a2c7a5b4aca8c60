// Cooking: recipes from the COOK2 table turned into dishes to carry or eaten by the party on the
// spot, over a recipe book picture with the list, a detail page and the dish pictures.
#pragma once
#include "platform/wintypes.h"
#include "ui/list_window.h"

struct IDirect3DTexture8;

constexpr int COOK_LIST_ROWS = 81;
constexpr int COOK_NONE = 99;
constexpr int COOK_UNKNOWN_NAME = 98;
constexpr BYTE COOK_TAKE_OUT = 0x01, COOK_REVIVE = 0x02, COOK_SURPRISE = 0x04, COOK_CP = 0x08,
               COOK_STRENGTH = 0x10;
constexpr WORD COOK_HP_MAX = 0xFFFF;
constexpr DWORD COOK_BOOK_PICTURE = 0x24000F;
constexpr int SE_COOK = 19, SE_EAT = 16, SE_SURPRISE = 75;

enum ECookRowState { COOK_SHORT = 0, COOK_MAKEABLE = 1, COOK_NOT_LEARNED = 2 };

// How many dishes the owned ingredients and the dish's room allow, 0-99.
int GetMakeableCount(int recipe);
// The list order (negative, 0, positive): learned first, then without 0x10, eaten before
// take-out, the larger HP value first; ties by recipe number (a strict weak ordering).
int CompareRecipes(int a, int b);
// Fills the list rows from the table; the number of rows.
int BuildCookList();
struct SCookRow {
    int recipe;
    int state;
    int enable;
};
extern SCookRow g_aCookRow[COOK_LIST_ROWS];
extern int g_nCookRows;
// Makes count take-out dishes or eats one dish; 0 when nothing was done (no room).
int CookRecipe(int recipe, int count);
// The member a surprise dish hurts: RandomN(party count), or RandomN(2) for a party of one.
int SurpriseVictim(int partyCount);

class CCookListWindow : public CListWindow {
  public:
    void Draw() override; // the list, then the dish pictures over it
    void DrawContents() override;
};
class CCookDetailWindow : public CWindow {
  public:
    void Show(int recipe);
    void DrawContents() override;
    int m_nRecipe = COOK_NONE;
};
// The recipe book's 512 x 512 picture behind the list and the detail page.
class CCookBookWindow : public CWindow {
  public:
    void Open(int x, int y);
    void Draw() override;
    void ReleaseTexture();
    IDirect3DTexture8* m_pTexture = nullptr;
};

constexpr int COOK_ARCHIVE = 58;
constexpr int COOK_PICTURE_SIDE = 128;
constexpr DWORD COOK_GROW_MS = 100;
constexpr float COOK_GROW_PER_MS = 0.005f, COOK_GROWN_SCALE = 0.5f;
// A dish picture ("COOK%02d._DS" under the frame "COOK00._DS", a 128 x 128 sprite at x, y) and
// its fade states: 0 hidden, 10/11 fading in, 20 shown, 30/31 fading out. A recipe whose picture
// does not load is held as COOK_NONE and draws nothing. With grows set (the list's picture) a new
// recipe grows from its point while the previous one fades out.
struct SCookPicture {
    int recipe = COOK_NONE;
    int state = 0;
    DWORD start = 0;
    float x = 0, y = 0;
    bool grows = false;
    IDirect3DTexture8* dish = nullptr;
    IDirect3DTexture8* frame = nullptr;
    IDirect3DTexture8* previous = nullptr; // the picture fading out while a new one grows
    int held = COOK_NONE;                  // the recipe of dish
    DWORD changed = 0;
    void Show(int r, DWORD now);
    void Hide(DWORD now);
    void Step(DWORD now);
    int Alpha(DWORD now) const;
    void Draw(DWORD now);
    void ReleaseTextures();
};
extern CCookListWindow g_CookList;
extern CCookDetailWindow g_CookDetail;
extern CCookBookWindow g_CookBook;
extern SCookPicture g_CookPicture;     // the detail page's, shown for the chosen dish
extern SCookPicture g_CookListPicture; // the list's, for the hovered recipe

void RunCookMenu(int x, int y);

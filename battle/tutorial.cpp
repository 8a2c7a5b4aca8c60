/*
 * Marks the help topics of the tutorial battles and plays their pages as a small step machine
 * inside the battle's phase system. SetupTutorialBattle presets delays and CP and collects topic
 * bits in m_wTutorialMask. While a topic runs, TutorialHelpPhase looks it up in kTopics by
 * m_wTutorialPage, waits for the pointing sprite, shows each page and waits for decide, then
 * restores the saved phase. Page texts are built in the shared buffer s_text, and s_bFrameOpen
 * remembers whether a page has the marking frame open.
 */
#include "battle/tutorial.h"

#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/hp_change.h"
#include "battle/tutorial_overlay.h"
#include "core/debug_log.h"
#include "core/input.h"
#include "core/sound_effect.h"
#include "ui/message_markup.h"
#include "ui/system_message.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keywords are coloured 3 and the colour goes back to the box's own text colour (a 0 byte there
// would end the text at the first keyword).
constexpr char kKeyword[] = "%c%c%s%c%c";

// Position and size are in message box units, the u and v values are texture fractions, and slot
// picks the texture from g_Battle.m_apTexture.
struct SIcon {
    int16_t x, y, w, h;
    BYTE slot;
    float u0, v0, u1, v1;
};
// What a page does with the frame of the page before it: NONE closes it, OPEN replaces it with the
// page's own area, KEEP leaves it standing.
constexpr BYTE FRAME_NONE = 0, FRAME_OPEN = 1, FRAME_KEEP = 2;

// An icon cut from a cell of the HUD texture (texels x, y, w x h).
constexpr SIcon HudIcon(int16_t x, int16_t y, int16_t w, int16_t h, int tx, int ty) {
    // The divisor is the texture's 256 texel side: tx 64 with w 16 gives u 0.25 to 0.3125. The
    // icon is drawn at the size of its cell.
    return SIcon{x, y, w, h, 0, tx / 256.0f, ty / 256.0f, (tx + w) / 256.0f, (ty + h) / 256.0f};
}
// The entries of kw fill the keyword marks of the text in order. The frame area fx, fy, fw, fh is
// read only with FRAME_OPEN.
struct SPage {
    const char* text;
    const char* kw[4];
    BYTE frame;
    int16_t fx, fy, fw, fh;
    SIcon icons[3];
    int nIcons;
};
// nPages must not count the unused entries of pages: their text is null, and FillKeywords reads
// the text without a test.
struct STopic {
    WORD bit;
    bool pointer;
    SPage pages[4];
    int nPages;
};

// The texts look like printf formats but are never used as such; only the exact mark in kKeyword
// is replaced. A new page therefore needs one kw entry for each mark in its text, four at most.
const STopic kTopics[] = {
    {0x01,
     true,
     {{"%c%c%s%c%"
       "c\n\t\t\t\t\t\t\t\t行動順を表すバーです。\n\t\t\t\t\t\t\t\t上から順に行動が回ってきます。",
       {"ＡＴ(Action Time)バー:"},
       FRAME_OPEN,
       0,
       0,
       48,
       368,
       {},
       0}},
     1},
    {0x02,
     true,
     {{"%c%c%s%c%"
       "c\n\t\t\t\t\t\t\t\t敵を攻撃します。\n\t\t\t\t\t\t\t\t敵のいない場所をクリックすると\n\t\t\t"
       "\t\t\t\t\tそこまで移動することができます（マウス操作時）。",
       {"攻撃："},
       FRAME_NONE,
       0,
       0,
       0,
       0,
       {},
       0},
      {"#0C表示される範囲は移動攻撃の届く距離です。\n\t\t\t\t\t\t\t\tこの範囲内にいる目標を選択する"
       "と\n\t\t\t\t\t\t\t\t自動的に移動して攻撃をしかけます。",
       {},
       FRAME_NONE,
       0,
       0,
       0,
       0,
       {},
       0},
      {"#0Cカーソルを重ねたときに\n\t\t\t\t\t\t\t\t　　が表示される目標は攻撃範囲外です。\n\t\t\t\t"
       "\t\t\t\t選択すると最も接近できる地点まで\n\t\t\t\t\t\t\t\t移動しますが、攻撃はできません。",
       {},
       FRAME_NONE,
       0,
       0,
       0,
       0,
       {{32, 64, 16, 16, 0, 0.25f, 0.375f, 0.375f, 0.5f}},
       1}},
     3},
    {0x04,
     false,
     {{"%c%c%s%c%"
       "c\n\t\t\t\t\t\t\t\t　行動順についたボーナスを示すアイコンです。\n\t\t\t\t\t\t\t\t　これらの"
       "アイコンがあるときに\n\t\t\t\t\t\t\t\t　行動順が回ってくると各種のボーナスがつきます。",
       {"ＡＴボーナス(行動順ボーナス)："},
       FRAME_OPEN,
       40,
       0,
       32,
       368,
       {},
       0},
      {"#0C   ：ＨＰ回復、   "
       "：セピスボーナスなど\n\t\t\t\t\t\t\t\tアイコンごとに特定の効果があります。",
       {},
       FRAME_NONE,
       0,
       0,
       0,
       0,
       {HudIcon(32, 30, 16, 32, AT_BONUS_CELL[1][0], AT_BONUS_CELL[1][1]),
        HudIcon(152, 30, 16, 32, AT_BONUS_CELL[11][0], AT_BONUS_CELL[11][1])},
       2}},
     2},
    {0x08,
     true,
     {{"%c%c%s%c%"
       "c\n\t\t\t\t\t\t\t\t武器による攻撃が当たりにくい敵や\n\t\t\t\t\t\t\t\t攻撃の効果が薄い敵には"
       "アーツが有効です。",
       {"アーツ："},
       FRAME_OPEN,
       488,
       168,
       96,
       32,
       {},
       0},
      {"%c%c%s%c%cは発動までに時間（駆動時間）が掛かります。\n\t\t\t\t\t\t\t\tまた、使用すると%c%c%"
       "s%c%cを消費します。",
       {"アーツ", "EP"},
       FRAME_OPEN,
       0,
       432,
       320,
       32,
       {},
       0},
      {"%c%c%s%c%cには%c%c%s%c%"
       "cがあります。\n\t\t\t\t\t\t\t\t相手に有効な属性を見極めて使いましょう。",
       {"アーツ", "属性"},
       FRAME_NONE,
       0,
       0,
       0,
       0,
       {},
       0}},
     3},
    {0x10,
     true,
     {{"%c%c%s%c%"
       "c\n\t\t\t\t\t\t\t\tクラフトはキャラクターごとに固有の技です。\n\t\t\t\t\t\t\t\t攻撃だけでな"
       "く、様々な効果のものがあります。",
       {"クラフト："},
       FRAME_OPEN,
       518,
       200,
       96,
       32,
       {},
       0},
      {"%c%c%s%c%cを使うと%c%c%s%c%cを消費します。\n\t\t\t\t\t\t\t\t%c%c%s%c%"
       "cは攻撃したり、ダメージを受けたりすることで\n\t\t\t\t\t\t\t\t戦闘中に少しずつ溜まっていきま"
       "す。",
       {"クラフト", "CP", "CP"},
       FRAME_OPEN,
       0,
       448,
       320,
       32,
       {},
       0}},
     2},
    {0x20,
     true,
     {{"%c%c%s%c%c\n\t\t\t\t\t\t\t\t%c%c%s%c%"
       "cが100以上溜まると、ＡＴバー（行動順）を\n\t\t\t\t\t\t\t\t無視して%c%c%s%c%"
       "cを使用することが出来ます。\n\t\t\t\t\t\t\t\tこれが%c%c%s%c%cです。",
       {"Ｓブレイク：", "CP", "Ｓクラフト", "Ｓブレイク"},
       FRAME_OPEN,
       0,
       448,
       320,
       32,
       {},
       0},
      {"%c%c%s%c%cとして発動する%c%c%s%c%cの変更は\n\t\t\t\t\t\t\t\tキャンプ[Tactics]"
       "内の［Ｓブレイク登録］で行います。",
       {"Ｓブレイク", "Ｓクラフト"},
       FRAME_NONE,
       0,
       0,
       0,
       0,
       {},
       0},
      {"%c%c%s%c%c　　　をクリックすると%c%c%s%c%"
       "cが発動します。\n\t\t\t\t\t\t\t\t\n\t\t\t\t\t\t\t\t※ブレイクボタンが　　　になっている間は"
       "\n\t\t\t\t\t\t\t\t  Ｓブレイクを発動することはできません。",
       {"ブレイクボタン", "Ｓブレイク"},
       FRAME_OPEN,
       0,
       368,
       272,
       64,
       {{136, 32, 48, 32, 4, 0.625f, 0.25f, 0.80859375f, 0.37109375f},
        {136, 32, 48, 32, 4, 0.8125f, 0.25f, 0.99609375f, 0.37109375f},
        {168, 82, 48, 32, 4, 0.8125f, 0.75f, 1.0f, 0.890625f}},
       3},
      {"#0Cでは、実際に%c%c%s%c%c　　　をクリックし\n\t\t\t\t\t\t\t\t%c%c%s%c%"
       "cを発動してみましょう。\n\t\t\t\t\t\t\t\t※キーボード操作の場合は\n\t\t\t\t\t\t\t\t　パーテ"
       "ィメンバーに対応した[1][2][3][4]キーを押すか\n\t\t\t\t\t\t\t\t　矢印キーの左右[←][→]"
       "で選択します。",
       {"ブレイクボタン", "Ｓブレイク"},
       FRAME_KEEP,
       0,
       0,
       0,
       0,
       {{232, 32, 48, 32, 4, 0.625f, 0.25f, 0.80859375f, 0.37109375f},
        {232, 32, 48, 32, 4, 0.8125f, 0.25f, 0.99609375f, 0.37109375f}},
       2}},
     4},
    {0x40,
     true,
     {{"#0CNPCを守れ！", {}, FRAME_NONE, 0, 0, 0, 0, {}, 0},
      {"#0CNPCのHPが0になるとゲームオーバーになります。", {}, FRAME_NONE, 0, 0, 0, 0, {}, 0}},
     2},
    {0x80,
     true,
     {{"%c%c%s%c%c\n\t\t\t\t\t\t\t\tクラフトの中の%c%c%s%c%"
       "cは\n\t\t\t\t\t\t\t\t複数のキャラが連続して攻撃を仕掛ける技です。",
       {"チェインクラフト：", "チェインクラフト"},
       FRAME_OPEN,
       518,
       200,
       96,
       32,
       {},
       0}},
     1},
    {0x100,
     true,
     {{"%c%c%s%c%"
       "c\n\t\t\t\t\t\t\t\tチェインクラフトは、参加するキャラを選択した後に\n\t\t\t\t\t\t\t\t攻撃対"
       "象を選択します。",
       {"チェインクラフト："},
       FRAME_OPEN,
       0,
       8,
       176,
       48,
       {},
       0},
      {"#0C参加するには一定以上のＣＰが必要です。\n\t\t\t\t\t\t\t\t必要ＣＰと参加可能人数は、左上の"
       "　　 に表示されます。",
       {},
       FRAME_KEEP,
       0,
       0,
       0,
       0,
       {HudIcon(286, 56, 32, 32, AT_CHAIN_ICON_CELL[0], AT_CHAIN_ICON_CELL[1])},
       1},
      {"#0C参加する人数が増えるほど攻撃範囲が広がり\n\t\t\t\t\t\t\t\t連続攻撃の後ろのキャラほど攻撃"
       "力が上がっていきます。",
       {},
       FRAME_NONE,
       0,
       0,
       0,
       0,
       {},
       0}},
     3},
};

// The bit must match exactly, so a mask with two topics set finds nothing.
const STopic* FindTopic(WORD bit) {
    for (const STopic& t : kTopics)
        if (t.bit == bit) return &t;
    return nullptr;
}

// Holds the page text last built. A pointer from FillKeywords or TutorialPageText is valid only
// until the next page is filled in.
std::string s_text;

const char* FillKeywords(const SPage& p) {
    s_text.clear();
    const char* s = p.text;
    int k = 0;
    const size_t n = std::strlen(kKeyword);
    while (*s) {
        // Each mark becomes a colour code, the keyword and a second colour code: with the keyword
        // EP the ten characters of the mark turn into six bytes. Any other percent sign is copied
        // as it stands.
        if (std::strncmp(s, kKeyword, n) == 0) {
            s_text += static_cast<char>(MSG_COLOR);
            s_text += static_cast<char>(3);
            // A mark without a keyword adds empty text, but both colour codes are still written.
            s_text += k < 4 && p.kw[k] ? p.kw[k] : "";
            s_text += static_cast<char>(MSG_COLOR);
            s_text += static_cast<char>(SYSTEM_MESSAGE_COLOR);
            ++k;
            s += n;
        } else {
            s_text += *s++;
        }
    }
    return s_text.c_str();
}

bool HasGuestMember() {
    for (int k = 0; k < BT_PARTY_SLOTS; ++k) {
        const SBtObjWork& u = ChrWork[k];
        if (IsUnitPresent(u) && (u.wFlags & UNIT_GUEST)) return true;
    }
    return false;
}

// Units 0 and 1 get delays 0 and 1, units 8 to 11 get 10 to 13, which puts the first two ahead of
// the others. The records are written whether or not a unit is present.
void SetDelays() {
    ChrWork[0].dwATDelay = 0;
    ChrWork[1].dwATDelay = 1;
    for (int k = 0; k < 4; ++k)
        ChrWork[8 + k].dwATDelay = static_cast<DWORD>(10 + k);
}

void FillCP(WORD to) {
    for (int k = 0; k < 2; ++k) {
        SBtObjWork& u = ChrWork[k];
        // CP is only ever raised: for a goal of 40, a unit with 25 gains 15 and one with 60 keeps
        // its 60. The test also keeps the unsigned difference from wrapping.
        if (IsUnitPresent(u) && u.stLive.wCp < to) AddCP(&u, static_cast<WORD>(to - u.stLive.wCp));
    }
}

bool s_bFrameOpen = false;

// May be called at any time; without an open frame it does nothing.
void CloseFrame() {
    if (s_bFrameOpen) g_TutorialFrame.Close();
    s_bFrameOpen = false;
}

void ShowPage(const STopic& t, int page) {
    const SPage& p = t.pages[page];
    if (p.frame == FRAME_OPEN) {
        // There is a single frame window, so the old area is closed before the window is set up
        // for the new one.
        CloseFrame();
        OpenTutorialFrame(p.fx, p.fy, p.fw, p.fh);
        s_bFrameOpen = true;
    } else if (p.frame == FRAME_NONE) {
        CloseFrame();
    }
    // The finished text goes in as an argument, not as the format, so a percent sign left in it is
    // printed and not parsed.
    SystemMessagePrintf("%s", FillKeywords(p));
    for (int i = 0; i < p.nIcons; ++i) {
        const SIcon& c = p.icons[i];
        // Icons are stored with width and height but handed over as corners: 32, 64 with size 16
        // by 16 ends at 48, 80.
        AddSystemMessageIcon(&g_Battle.m_apTexture[c.slot], c.x, c.y,
                             static_cast<int16_t>(c.x + c.w), static_cast<int16_t>(c.y + c.h), c.u0,
                             c.v0, c.u1, c.v1);
    }
    DebugLogPrintf("Battle: tutorial page %u/%d\n", t.bit, page + 1);
}

constexpr int STEP_POINTER = 1;
constexpr int STEP_PAGE = 10; // 10 + 2k shows page k, 11 + 2k waits for its decide

} // namespace

// The page count is written even when the page is out of range, so a caller can ask for it alone;
// an unknown topic gives 0 and null.
const char* TutorialPageText(WORD bit, int page, int* pages) {
    const STopic* t = FindTopic(bit);
    if (pages) *pages = t ? t->nPages : 0;
    if (!t || page < 0 || page >= t->nPages) return nullptr;
    return FillKeywords(t->pages[page]);
}

void SetupTutorialBattle() {
    CBattle& b = g_Battle;
    switch (b.m_dwSetNo) {
    case 16:
        b.m_wTutorialMask |= TUTORIAL_CHAIN_1 | TUTORIAL_CHAIN_2;
        SetDelays();
        FillCP(40);
        break;
    case 17:
        b.m_wTutorialMask |= TUTORIAL_AT_BAR | TUTORIAL_ATTACK | TUTORIAL_AT_BONUS;
        break;
    case 18:
        b.m_wTutorialMask |= TUTORIAL_ARTS;
        break;
    case 19:
        SetDelays();
        // The S-break topic is marked only after the CP is filled, since TutorialCPFloor lifts
        // gains to 100 while that topic is pending. The preset of 98 stays just short of that
        // mark.
        b.m_wTutorialMask |= TUTORIAL_CRAFTS;
        FillCP(98);
        b.m_wTutorialMask |= TUTORIAL_SBREAK;
        break;
    default:
        break;
    }
    // This topic does not depend on the battle number; it is added wherever a guest is present,
    // unless it was seen before.
    if (!(GetSeenTutorials() & TUTORIAL_GUEST) && HasGuestMember())
        b.m_wTutorialMask |= TUTORIAL_GUEST;
    if (b.m_wTutorialMask) DebugLogPrintf("Battle: tutorial topics 0x%x\n", b.m_wTutorialMask);
}

bool TutorialPending(WORD bit) {
    return g_Battle.IsTutorialPending(bit);
}

void StartTutorialHelp(WORD bit) {
    g_Battle.StartTutorialPage(bit);
}

// The saved phase and step must have been stored before the help began. The message, frame and
// pointer are not touched here, so TutorialHelpPhase closes them first.
void EndTutorialHelp() {
    CBattle& b = g_Battle;
    b.m_dwFlags &= ~BATTLE_FLAG_PAUSED;
    DebugLogPrintf("Battle: tutorial topic %u done\n", b.m_wTutorialPage);
    b.SetPhase(b.m_nSavedPhase, b.m_nSavedStep);
}

void TutorialHelpPhase() {
    CBattle& b = g_Battle;
    const STopic* t = FindTopic(b.m_wTutorialPage);
    // An unknown topic ends at once; otherwise the battle would stay paused with no page to
    // dismiss.
    if (!t) {
        EndTutorialHelp();
        return;
    }
    if (b.m_nStep == 0) {
        if (t->pointer) ShowTutorialPointer(320, 240);
        b.m_nStep = STEP_POINTER;
    }
    if (b.m_nStep == STEP_POINTER) {
        // A topic without a pointer passes straight through and shows its first page in the same
        // call.
        if (IsTutorialPointerShown()) return;
        b.m_nStep = STEP_PAGE;
    }
    // Steps 10 and 11 belong to page 0, 12 and 13 to page 1. With two pages, the decide on the
    // last one leads to step 14, which is page 2 and ends the help.
    const int page = (b.m_nStep - STEP_PAGE) / 2;
    if (page >= t->nPages) {
        CloseSystemMessage();
        CloseFrame();
        HideTutorialPointer();
        EndTutorialHelp();
        return;
    }
    if ((b.m_nStep - STEP_PAGE) % 2 == 0) {
        ShowPage(*t, page);
        ++b.m_nStep;
        // Returning here keeps a decide pressed in this same call from dismissing a page that has
        // only just appeared.
        return;
    }
    if (!(g_dwButtonTrig & BTN_MASK_DECIDE)) return;
    SoundEffectPlay(0, 0, 0, 0, 0);
    ++b.m_nStep;
}

void TutorialCPFloor(SBtObjWork* unit, WORD* amount) {
    if (!unit || !amount || *amount == 0 || !TutorialPending(TUTORIAL_SBREAK)) return;
    if (!(unit->wFlags & SIDE_PARTY)) return;
    const int cp = unit->stLive.wCp;
    // The gain is changed in place: at 30 CP a gain of 5 becomes 70, while at 98 a gain of 5
    // reaches 103 and stays. A gain of zero is never raised, and from 100 CP on the sum cannot
    // fall below the limit.
    if (cp + *amount < 100) *amount = static_cast<WORD>(100 - cp);
}

void CBattle::PhaseTutorial() {
    TutorialHelpPhase();
}

// The title screen: the background picture, the logo and the turning emblem parts, the command
// buttons sliding in, and the commands new game, load, settings, the movie gallery and quit.
#pragma once
#include "platform/wintypes.h"
#include "render/effect_work.h"
#include "render/sprite2d.h"

class CWindow;
struct IDirect3DTexture8;

// Button ids (the command of each button).
enum ETitleCommand {
    TITLE_NEW_GAME = 0,
    TITLE_LOAD = 1,
    TITLE_SETTINGS = 2,
    TITLE_GALLERY = 3,
    TITLE_QUIT = 4,
};
constexpr int TITLE_BUTTON_SLOTS = 6;

// Title flags.
constexpr WORD TITLE_FLAG_DECIDED = 0x2; // input frozen while a command runs
constexpr WORD TITLE_FLAG_EXITING = 0x8; // the exit fade runs
constexpr WORD TITLE_FLAG_START = 0x1005;

// Button states and flags.
enum ETitleButtonState {
    TBUTTON_HIDDEN = 0,
    TBUTTON_APPEARING = 1,
    TBUTTON_SHOWN = 2,
    TBUTTON_RESET = 5
};
constexpr BYTE TBUTTON_FLAG_APPEARING = 0x2;
constexpr BYTE TBUTTON_FLAG_READY = 0x4;
constexpr BYTE TBUTTON_FLAG_FOCUSED = 0x8;

// Where the pictures keep their parts (C_TITLE1._CH, 512 x 512).
constexpr int TITLE_BUTTON_W = 144, TITLE_BUTTON_H = 32;
constexpr int TITLE_HIGHLIGHT_U = 144; // the highlight cell beside button 0
constexpr int TITLE_LOGO_V = 256;      // the 384 x 128 logo under the buttons
constexpr int TITLE_EMBLEM_U = 288;    // the six emblem parts side by side in the top row
constexpr int TITLE_EMBLEM_PARTS = 6;
extern const int g_anTitleEmblemSize[TITLE_EMBLEM_PARTS][2];

// The title's screen effects, in load order.
enum ETitleEffect { TITLE_EFF_00, TITLE_EFF_01, TITLE_EFF_02, TITLE_EFF_04, TITLE_EFFECTS };
extern const char* const g_aszTitleEffect[TITLE_EFFECTS];
// Where each starts on the 640 x 480 virtual screen (scaled to the screen), and its depth.
constexpr float TITLE_EFFECT_DEPTH = 0.85f;
extern const int g_anTitleEffectPos[TITLE_EFFECTS][2];

class CTitleButton : public CAnimSprite {
  public:
    void Setup(int id, int index, int y);
    void Appear();
    void Focus();
    void Unfocus();
    void Update(float stepMs);
    void Draw() const;
    int m_nId = -1;
    int m_nIndex = 0;
    int m_nY = 0;
    int m_nState = TBUTTON_HIDDEN;
    BYTE m_byFlags = 0;
    float m_fTime = 0.0f;
};

class CTitle {
  public:
    bool Init();
    void Update(float elapsedMs);
    void DrawFrame();
    // The picture, parts, logo, buttons and windows without beginning or presenting a frame.
    void DrawContents();
    void StartExit();
    void Release();
    // Ends the intro at once (decide during it): every sprite at its end, the buttons ready.
    void SkipIntro();
    bool AllButtonsReady() const;
    // The button under the point (640 x 480), or -1.
    int ButtonAtPoint(int x, int y) const;
    // Keyboard and pointer input on the buttons: the decided button's id, or -1.
    int ProcessInput(DWORD pulses, int px, int py);
    void SetFocus(int index);
    // Starts one of the title effects again (a running start of it ends first).
    void StartEffect(int which);
    void UpdateTitleEffects(float ms);
    // The playing title effects over what is drawn (device states as the 2D drawing wants them
    // afterwards).
    void DrawTitleEffects();
    static void LoadTextures();
    static void ReleaseTextures();

    WORD m_wFlags = 0;
    int16_t m_nFocus = 1;
    int16_t m_nButtons = 4;
    CTitleButton m_aButton[TITLE_BUTTON_SLOTS];
    CAnimSprite m_Black;
    CAnimSprite m_Logo;
    CAnimSprite m_aEmblem[TITLE_EMBLEM_PARTS];
    SEffectData* m_apEffect[TITLE_EFFECTS] = {};
    EffectHandle m_ahEffect[TITLE_EFFECTS] = {};
    int m_nIntroState = 0;
    float m_fIntroTime = 0.0f;
    // The menu phase of RunTitleMenu: 0 intro, 1 choice, 2 a command runs, 3-4 the exit; -1
    // while no title runs.
    int m_nPhase = -1;
    static IDirect3DTexture8* s_pBack;
    static IDirect3DTexture8* s_pParts;
};
extern CTitle g_Title;

// The title view: commands reset, the eye orbiting (0, 0, 0) from (0, 0, -10), no yaw or roll,
// zoom 1, the default field of view, following nothing.
void SetTitleCamera();

// 1 a game was started (a new game entered its first map, or a save was chosen and the load
// request set), 2 leave the program. Never 0.
int RunTitleMenu();
// The background for the screens the title opens (their loops present the frame).
void TitleDrawCallback(CWindow* w);
bool TitleNewGame();
bool TitleLoad();
bool RunTitleOptions();

/*
 * Runs the title screen from its intro to the chosen command. RunTitleMenu loops over phases 0 to
 * 4 (intro, choice, command, start of the exit, fade-out), and each pass of that loop updates and
 * draws the shared g_Title. Inside CTitle::Update a second state machine times the intro and later
 * repeats the star effect. Screens opened from the title draw it behind themselves through
 * TitleDrawCallback. Init has to come before the loop and Release after it, and the black sprite's
 * colour animation decides when phases 0, 2 and 4 may end.
 */
#include "menu/title.h"
#include "core/bgm.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/main_loop.h"
#include "core/mouse_cursor.h"
#include "core/settings.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "menu/carry_over.h"
#include "menu/menu_common.h"
#include "menu/movie_gallery.h"
#include "menu/options_menu.h"
#include "menu/pending.h"
#include "menu/save_menu.h"
#include "menu/title_hooks.h"
#include "platform/win32.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/fog.h"
#include "render/obj_file.h"
#include "core/globals.h"
#include "field/camera.h"
#include "render/effect_data.h"
#include "render/render_mode.h"
#include "render/screenshot.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "script/script.h"
#include "ui/menu_loop.h"
#include "ui/pending.h"
#include "ui/window.h"
#include "ui/window_renderer_d3d.h"
#include <algorithm>

CTitle g_Title;
IDirect3DTexture8* CTitle::s_pBack = nullptr;
IDirect3DTexture8* CTitle::s_pParts = nullptr;

// Width and height of each emblem part. The parts lie side by side in the parts picture, so
// EmblemU derives their horizontal offsets from these widths and a changed width moves every part
// after it.
const int g_anTitleEmblemSize[TITLE_EMBLEM_PARTS][2] = {{72, 80}, {16, 64}, {16, 48},
                                                        {32, 32}, {64, 64}, {16, 64}};

const char* const g_aszTitleEffect[TITLE_EFFECTS] = {"screen\\title00.eff", "screen\\title01.eff",
                                                     "screen\\title02.eff", "screen\\title04.eff"};
// The drifting light over the whole picture from its centre, the glitter along the logo, the
// glow in the middle and a star flaring in the sky on the left every 30 seconds (clear of the
// logo, the emblem and the buttons).
const int g_anTitleEffectPos[TITLE_EFFECTS][2] = {{320, 240}, {288, 108}, {320, 220}, {150, 70}};

namespace {

constexpr int TITLE_ARCHIVE = 36;
constexpr float PARTS_SIDE = 512.0f;
// Positions are sprite centres on a 640 by 480 picture, because InitCell centres each rectangle on
// its origin.
constexpr float BUTTON_X = 520.0f, BUTTON_FROM_X = 740.0f;
// Half the 384 by 128 logo is added to its corner: 240 + 192 = 432 and 48 + 64 = 112.
constexpr float LOGO_X = 432.0f, LOGO_Y = 112.0f; // centre of the logo placed at (240, 48)

// The cell of the parts picture for a rectangle of pixels.
void InitCell(CAnimSprite& s, int w, int h, int u, int v, DWORD colour) {
    // The rectangle is centred on the origin, so position, scale and angle act on its middle.
    // Using w - w / 2 for the far edge keeps the full size for odd widths: 5 runs from -2 to 3.
    // Texture coordinates are pixels divided by 512.
    s.Init(int16_t(-w / 2), int16_t(-h / 2), int16_t(w - w / 2), int16_t(h - h / 2),
           float(u) / PARTS_SIDE, float(v) / PARTS_SIDE, float(u + w) / PARTS_SIDE,
           float(v + h) / PARTS_SIDE, colour, 0);
}

// Adds the widths of the parts before this one. Part 2 starts at TITLE_EMBLEM_U + 72 + 16.
int EmblemU(int part) {
    int u = TITLE_EMBLEM_U;
    for (int i = 0; i < part; ++i)
        u += g_anTitleEmblemSize[i][0];
    return u;
}

} // namespace

// ---- buttons

void CTitleButton::Setup(int id, int index, int y) {
    m_nId = id;
    m_nIndex = index;
    m_nY = y;
    // The id picks the picture, as the button pictures are stacked in id order. The index only
    // sets the place in the menu and the timing in Appear.
    InitCell(*this, TITLE_BUTTON_W, TITLE_BUTTON_H, 0, id * TITLE_BUTTON_H, 0xFFFFFFFF);
    m_Sprite.SetPos(int16_t(BUTTON_FROM_X), int16_t(y));
    m_nState = TBUTTON_HIDDEN;
    m_byFlags = 0;
    m_fTime = 0.0f;
}

// Puts the button at its starting place on the right and moves it to BUTTON_X. Each later button
// takes 100 ms longer: index 0 needs 400 ms and index 3 needs 700 ms, so they arrive one after
// another.
void CTitleButton::Appear() {
    m_Sprite.SetPos(int16_t(BUTTON_FROM_X), int16_t(m_nY));
    SetPos(BUTTON_X, float(m_nY), 400.0f + 100.0f * float(m_nIndex), true);
    m_nState = TBUTTON_APPEARING;
}

void CTitleButton::Focus() {
    m_Sprite.SetScale(1.1f, 1.1f);
    // Clearing the scale animation stops a shrink begun by Unfocus, which would otherwise pull the
    // button back from 1.1.
    m_wState &= WORD(~ANIM_SCALE);
    m_byFlags |= TBUTTON_FLAG_FOCUSED;
    SoundEffectPlay(0, 1, 0, 0, 0);
}

void CTitleButton::Unfocus() {
    // Shrinks over 200 ms, while Focus enlarges at once.
    SetScale(1.0f, 1.0f, 200.0f);
    m_byFlags &= BYTE(~TBUTTON_FLAG_FOCUSED);
}

void CTitleButton::Update(float stepMs) {
    // The sprite moves first, so the test below sees a move that ended in this very step.
    CAnimSprite::Update(stepMs);
    m_fTime += stepMs;
    if (m_nState == TBUTTON_APPEARING && !IsAnimating(0)) {
        m_nState = TBUTTON_SHOWN;
        // AllButtonsReady waits for this flag before the menu takes input. It is set once the move
        // into place has ended.
        if (!(m_byFlags & TBUTTON_FLAG_APPEARING)) m_byFlags |= TBUTTON_FLAG_READY;
    } else if (m_nState == TBUTTON_RESET) {
        // StartExit only requests the reset. It is carried out here in the next Update, which
        // hides the button and clears its focus and ready flags.
        m_nState = TBUTTON_HIDDEN;
        m_fTime = 0.0f;
        m_byFlags = 0;
    }
}

void CTitleButton::Draw() const {
    if (m_nState == TBUTTON_HIDDEN) return;
    CAnimSprite::Draw();
    if (!(m_byFlags & TBUTTON_FLAG_FOCUSED)) return;
    // The highlight is a copy of the button's sprite with other texture coordinates, so it follows
    // the same position and scale and leaves the button's own picture unchanged.
    CSprite2D hi = m_Sprite;
    hi.SetUV(TITLE_HIGHLIGHT_U / PARTS_SIDE, 0.0f,
             (TITLE_HIGHLIGHT_U + TITLE_BUTTON_W) / PARTS_SIDE, TITLE_BUTTON_H / PARTS_SIDE);
    hi.Draw();
}

// ---- pictures

void CTitle::LoadTextures() {
    // Releases earlier textures first, so loading again doesn't leak them.
    ReleaseTextures();
    // The second format is tried only if the first load fails. A failure is logged and not fatal,
    // because DrawContents tests both pointers before using them.
    if (FAILED(LoadTextureLB_G32(0, "C_TITLE0._CH", &s_pBack, TITLE_ARCHIVE, (D3DFORMAT)25, 1024,
                                 512)) &&
        FAILED(LoadTextureLB_G32(0, "C_TITLE0._CH", &s_pBack, TITLE_ARCHIVE, (D3DFORMAT)24, 1024,
                                 512)))
        DebugLogPrintf("Title: C_TITLE0._CH not loaded\n");
    if (FAILED(LoadTextureLB_G32(0, "C_TITLE1._CH", &s_pParts, TITLE_ARCHIVE, (D3DFORMAT)26, 512,
                                 512)))
        DebugLogPrintf("Title: C_TITLE1._CH not loaded\n");
}

void CTitle::ReleaseTextures() {
    if (s_pBack) g_TextureMngr.ReleaseTexture(&s_pBack);
    if (s_pParts) g_TextureMngr.ReleaseTexture(&s_pParts);
    // Null pointers make a second release do nothing and tell DrawContents to leave the pictures
    // out.
    s_pBack = s_pParts = nullptr;
}

// ---- the title object

bool CTitle::Init() {
    LoadTextures();
    m_nButtons = g_Config.Menu ? 5 : 4;
    static const int kFive[5] = {TITLE_NEW_GAME, TITLE_LOAD, TITLE_SETTINGS, TITLE_GALLERY,
                                 TITLE_QUIT};
    static const int kFour[4] = {TITLE_NEW_GAME, TITLE_LOAD, TITLE_SETTINGS, TITLE_QUIT};
    const int* ids = m_nButtons == 5 ? kFive : kFour;
    // Both layouts end at the same height: 280 + 34 * 4 and 314 + 34 * 3 are both 416. The extra
    // gallery button makes the column start higher.
    const int top = m_nButtons == 5 ? 280 : 314;
    for (int i = 0; i < TITLE_BUTTON_SLOTS; ++i) {
        // Every slot is reset, including those beyond the button count, so nothing remains from an
        // earlier visit to the title.
        m_aButton[i] = CTitleButton();
        if (i < m_nButtons) m_aButton[i].Setup(ids[i], i, top + 34 * i);
    }
    // The black cover starts opaque, and intro state 0 fades it out.
    m_Black.Init(0, 0, 640, 480, 0.0f, 0.0f, 0.0f, 0.0f, 0xFF000000, 0);
    // White with zero alpha: the logo starts invisible and at 0.8 scale, then fades in and grows
    // to full size. The emblem parts do the same but shrink from 1.4.
    InitCell(m_Logo, 384, 128, 0, TITLE_LOGO_V, 0x00FFFFFF);
    m_Logo.m_Sprite.SetPos(int16_t(LOGO_X), int16_t(LOGO_Y));
    m_Logo.m_Sprite.SetScale(0.8f, 0.8f);
    for (int i = 0; i < TITLE_EMBLEM_PARTS; ++i) {
        CAnimSprite& e = m_aEmblem[i];
        InitCell(e, g_anTitleEmblemSize[i][0], g_anTitleEmblemSize[i][1], EmblemU(i), 0,
                 0x00FFFFFF);
        if (i == TITLE_EMBLEM_PARTS - 1)
            e.m_Sprite.SetPos(545, 120);
        else
            e.m_Sprite.SetPos(542, 118);
        e.m_Sprite.SetScale(1.4f, 1.4f);
    }
    for (int i = 0; i < TITLE_EFFECTS; ++i) {
        m_ahEffect[i] = 0;
        m_apEffect[i] = nullptr;
        // A missing effect is only logged. StartEffect skips entries whose pointer is null, and
        // the title runs on without them.
        if (!LoadEffect(&m_apEffect[i], g_aszTitleEffect[i], false))
            DebugLogPrintf("Title: %s not loaded\n", g_aszTitleEffect[i]);
    }
    SetTitleCamera();
    m_nIntroState = 0;
    m_fIntroTime = 0.0f;
    m_wFlags = TITLE_FLAG_START;
    // Index 1 is the load command in both button orders, so it is the first choice unless the
    // player moves during the intro.
    m_nFocus = 1;
    return true;
}

// Ends the running effects before releasing the data they were started from. With the flags at 0,
// DrawContents only clears the screen.
void CTitle::Release() {
    for (int i = 0; i < TITLE_EFFECTS; ++i) {
        EndEffect(&m_ahEffect[i]);
        CEffectMngr::Release(&m_apEffect[i]);
        m_apEffect[i] = nullptr;
    }
    ReleaseTextures();
    m_wFlags = 0;
}

// ---- effects

namespace {

// The screen-space view and projection in the matrices the effects read, for as long as the
// object lives.
class CScreenSpaceMatrices {
  public:
    // The current matrices are saved in the member initialisers, before the body overwrites them.
    // The destructor puts them back, so keep each object's scope tight around the effect calls.
    CScreenSpaceMatrices()
        : m_View(g_mView), m_ViewProj(g_mViewProj), m_Projection(g_mDefaultProjection) {
        g_Camera.SetupScreenSpace();
        g_mView = g_Camera.m_mScreenView;
        g_mDefaultProjection = g_Camera.m_mScreenProjection;
        D3DXMatrixMultiply(&g_mViewProj, &g_mView, &g_mDefaultProjection);
    }
    ~CScreenSpaceMatrices() {
        g_mView = m_View;
        g_mViewProj = m_ViewProj;
        g_mDefaultProjection = m_Projection;
    }
    // A copy would write the saved matrices back a second time, at the end of its own lifetime.
    CScreenSpaceMatrices(const CScreenSpaceMatrices&) = delete;
    CScreenSpaceMatrices& operator=(const CScreenSpaceMatrices&) = delete;

  private:
    D3DXMATRIX m_View, m_ViewProj, m_Projection;
};

} // namespace

// Stops following a character and drops the camera's commands before setting fixed values, so that
// leftovers from play don't move the title's view. The final Update applies the values.
void SetTitleCamera() {
    CCamera& c = g_Camera;
    c.StopFollowChr();
    c.SetEyeMode(1); // orbit the target
    c.ResetCommands();
    c.SetEyeOffset(0.0f, 0.0f, -10.0f);
    c.SetTarget(0.0f, 0.0f, 0.0f);
    c.SetYaw(0.0f);
    c.SetZoom(1.0f);
    c.SetRoll(0.0f);
    c.SetFov(CAMERA_DEFAULT_FOV);
    c.Update(true, 0);
}

void CTitle::StartEffect(int which) {
    if (which < 0 || which >= TITLE_EFFECTS) return;
    // Ends an instance still running, so a restart replaces it instead of adding a second one. The
    // star effect is restarted like this every 30 seconds.
    EndEffect(&m_ahEffect[which]);
    if (!m_apEffect[which]) return;
    const CScreenSpaceMatrices screen;
    // Positions are given for a 640 by 480 picture and scaled to the real screen: on 1280 by 960
    // the star at (150, 70) goes to (300, 140).
    D3DXVECTOR3 pos(float(g_anTitleEffectPos[which][0] * g_nScreenWidth) / 640.0f,
                    float(g_anTitleEffectPos[which][1] * g_nScreenHeight) / 480.0f,
                    TITLE_EFFECT_DEPTH);
    const D3DXVECTOR3 rot(0.0f, 0.0f, 0.0f), one(1.0f, 1.0f, 1.0f);
    if (!PutEffectAt(&m_ahEffect[which], nullptr, &pos, nullptr, nullptr, &rot, &one, nullptr,
                     m_apEffect[which], nullptr, 0, 0, false)) {
        // A handle of 0 marks the effect as not running after a failed start.
        m_ahEffect[which] = 0;
        DebugLogPrintf("Title: %s not started\n", g_aszTitleEffect[which]);
    }
}

void CTitle::UpdateTitleEffects(float ms) {
    UpdateScreenEffects(ms);
}

void CTitle::DrawTitleEffects() {
    bool any = false;
    for (EffectHandle h : m_ahEffect)
        any = any || GetEffectWork(h);
    if (!any || !g_pD3DDevice) return;
    // Particles test depth; the 2D picture below wrote none.
    g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    {
        const CScreenSpaceMatrices screen;
        // The queue callback is set aside only for this draw and put back right after, so other
        // effect drawing keeps its queue.
        void (*queue)(int, CParticleOne*) = g_pfnQueueEffectParticle;
        g_pfnQueueEffectParticle = nullptr; // no display lists here: drawn at once
        DrawEffects(false);
        g_pfnQueueEffectParticle = queue;
    }
    // Effect drawing can leave other render states and a texture bound. The 2D state is set again
    // because the black cover is drawn after this.
    SetRenderMode(
        RENDER_MODE_ALPHA | RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL, false);
    SetStageModulateCached(0);
    g_TextureMngr.SetTexture(0, nullptr);
}

bool CTitle::AllButtonsReady() const {
    for (int i = 0; i < m_nButtons; ++i)
        if (!(m_aButton[i].m_byFlags & TBUTTON_FLAG_READY)) return false;
    return true;
}

static void WarpToButton(const CTitleButton& b) {
    // Converts the button's centre from the 640 by 480 picture to screen pixels. At a width of
    // 1280, x 520 becomes 1040.
    SetCursorPosition(int(BUTTON_X) * g_nScreenWidth / 640, b.m_nY * g_nScreenHeight / 480);
}

// Steps the intro, then animates every sprite and effect. m_fIntroTime counts the time in the
// current state only, so the waits add up: about 1000 + 200 + 1000 + 100 ms pass between state 1
// and the buttons starting to move.
void CTitle::Update(float elapsedMs) {
    m_fIntroTime += elapsedMs;
    const int before = m_nIntroState;
    switch (m_nIntroState) {
    case 0:
        // The cover's fade begins on the first update. Since the sprites are updated further down,
        // it already advances in the same pass.
        m_Black.SetColor(0x00000000, 1000.0f);
        StartEffect(TITLE_EFF_00);
        StartEffect(TITLE_EFF_02);
        m_nIntroState = 1;
        break;
    case 1:
        if (m_fIntroTime >= 1000.0f) {
            StartEffect(TITLE_EFF_01);
            m_nIntroState = 2;
        }
        break;
    case 2:
        if (m_fIntroTime >= 200.0f) {
            m_Logo.SetScale(1.0f, 1.0f, 1000.0f);
            m_Logo.SetColor(0xFFFFFFFF, 1000.0f);
            m_nIntroState = 3;
        }
        break;
    case 3:
        if (m_fIntroTime >= 1000.0f) {
            for (CAnimSprite& e : m_aEmblem) {
                e.SetScale(1.0f, 1.0f, 1500.0f);
                e.SetColor(0xFFFFFFFF, 1500.0f);
            }
            m_nIntroState = 4;
        }
        break;
    case 4:
        if (m_fIntroTime >= 100.0f) {
            for (int i = 0; i < m_nButtons; ++i)
                m_aButton[i].Appear();
            m_nIntroState = 5;
        }
        break;
    case 5:
        if (AllButtonsReady()) {
            // The player may have moved the focus during the intro, so it is brought into range
            // before the pointer is placed on that button.
            m_nFocus = int16_t(std::clamp<int>(m_nFocus, 0, m_nButtons - 1));
            WarpToButton(m_aButton[m_nFocus]);
            m_nIntroState = 6;
        }
        break;
    case 6:
        // States 6 and 7 form the idle loop: 6 starts the star and 7 waits 30 seconds before going
        // back to 6.
        StartEffect(TITLE_EFF_04);
        m_nIntroState = 7;
        break;
    case 7:
        if (m_fIntroTime >= 30000.0f) m_nIntroState = 6;
        break;
    default:
        m_nIntroState = 7;
        break;
    }
    if (m_nIntroState != before) {
        // Each change of state restarts the clock. Time beyond a limit isn't carried over into the
        // next state.
        m_fIntroTime = 0.0f;
        DebugLogPrintf("Title: intro %d\n", m_nIntroState);
    }
    m_Black.Update(elapsedMs);
    m_Logo.Update(elapsedMs);
    for (CAnimSprite& e : m_aEmblem)
        e.Update(elapsedMs);
    for (int i = 0; i < m_nButtons; ++i)
        m_aButton[i].Update(elapsedMs);
    UpdateTitleEffects(elapsedMs);
    // Clearing the flag when the cover has finished fading is what lets phase 4 of RunTitleMenu
    // end. The test has to follow m_Black.Update to catch the end in this pass.
    if ((m_wFlags & TITLE_FLAG_EXITING) && !m_Black.IsAnimating(3)) m_wFlags &= ~TITLE_FLAG_EXITING;
}

// Puts every sprite into its final state at once. From state 6 on there is nothing left to skip.
void CTitle::SkipIntro() {
    if (m_nIntroState >= 6) return;
    // The effects of the states skipped start now.
    if (m_nIntroState == 0) {
        StartEffect(TITLE_EFF_00);
        StartEffect(TITLE_EFF_02);
    }
    if (m_nIntroState <= 1) StartEffect(TITLE_EFF_01);
    // The animation bits are cleared before the end values are written, otherwise the next Update
    // would carry on the old animation over them.
    m_Black.m_wState &= WORD(~ANIM_COLOR);
    m_Black.m_Sprite.m_dwDiffuse = 0x00000000;
    for (CAnimSprite* s : {&m_Logo, &m_aEmblem[0], &m_aEmblem[1], &m_aEmblem[2], &m_aEmblem[3],
                           &m_aEmblem[4], &m_aEmblem[5]}) {
        s->m_wState &= WORD(~(ANIM_COLOR | ANIM_SCALE));
        s->m_Sprite.m_dwDiffuse = 0xFFFFFFFF;
        s->m_Sprite.SetScale(1.0f, 1.0f);
    }
    for (int i = 0; i < m_nButtons; ++i) {
        CTitleButton& b = m_aButton[i];
        b.m_wState &= WORD(~(ANIM_MOVE | ANIM_EASED));
        b.m_Sprite.SetPos(int16_t(BUTTON_X), int16_t(b.m_nY));
        b.m_nState = TBUTTON_SHOWN;
        // With READY set by hand, AllButtonsReady succeeds without waiting for the moves to end.
        b.m_byFlags |= TBUTTON_FLAG_READY;
    }
    // Goes to state 5 and not to 6, so the next Update still clamps the focus and moves the
    // pointer to its button.
    m_nIntroState = 5;
    m_fIntroTime = 0.0f;
    DebugLogPrintf("Title: intro skipped\n");
}

// Draws from back to front: picture, emblem, logo, buttons, effects and last the black cover,
// which can therefore dim or hide everything beneath it.
void CTitle::DrawContents() {
    WindowRenderer().ClearScreen();
    if (!g_pD3DDevice || !m_wFlags) return;
    SetRenderMode(
        RENDER_MODE_ALPHA | RENDER_MODE_NOZTEST | RENDER_MODE_NOZWRITE | RENDER_MODE_NOCULL, false);
    SetStageModulateCached(0);
    if (s_pBack) {
        int tw = 1024, th = 1024;
        // The texture's real size may differ from the one asked for, so the visible part is worked
        // out from what was obtained. A width of 1024 gives 640 / 1024 = 0.625.
        GetLB_G32TextureSize(1024, 512, &tw, &th);
        g_TextureMngr.SetTexture(0, s_pBack);
        DrawQuad2D(0.0f, 0.0f, 640.0f, 480.0f, 0.0f, 0.0f, 640.0f / float(tw), 480.0f / float(th),
                   0xFFFFFFFF, 0);
    }
    if (s_pParts) {
        g_TextureMngr.SetTexture(0, s_pParts);
        const DWORD clock = g_FrameTimer.m_dwNow;
        for (int i = 0; i < TITLE_EMBLEM_PARTS; ++i) {
            CAnimSprite& e = m_aEmblem[i];
            if (i == 1)
                e.m_Sprite.SetAngle(float((clock / 50) % 360));
            else if (i == 2 || i == 4)
                e.m_Sprite.SetAngle(float((clock / 100) % 360 + 90));
            e.Draw();
        }
        m_Logo.Draw();
        for (int i = 0; i < m_nButtons; ++i)
            m_aButton[i].Draw();
    }
    g_TextureMngr.SetTexture(0, nullptr);
    DrawTitleEffects();
    // A cover with zero alpha would change nothing, so it is skipped.
    if (m_Black.m_Sprite.m_dwDiffuse >> 24) m_Black.Draw();
}

void TitleDrawCallback(CWindow*) {
    // While a command's screen runs over the title its effects go on playing.
    if (g_Title.m_nPhase == 2) g_Title.UpdateTitleEffects(g_FrameTimer.m_fStepTime);
    g_Title.DrawContents();
}

void CTitle::DrawFrame() {
    static CWindow s_Frame; // carries the background callback; never in the window manager
    s_Frame.m_pfnBackground = TitleDrawCallback;
    DrawMenuScreen(&s_Frame);
}

// Begins a one-second fade to black and marks the exit as running. The buttons disappear with the
// next Update, when their reset state is handled.
void CTitle::StartExit() {
    m_Black.SetColor(0xFF000000, 1000.0f);
    m_wFlags |= TITLE_FLAG_EXITING;
    for (int i = 0; i < m_nButtons; ++i)
        m_aButton[i].m_nState = TBUTTON_RESET;
}

// Takes coordinates of the 640 by 480 picture. Only buttons that have finished appearing can be
// hit, and -1 means none.
int CTitle::ButtonAtPoint(int x, int y) const {
    for (int i = 0; i < m_nButtons; ++i)
        if (m_aButton[i].m_nState == TBUTTON_SHOWN &&
            m_aButton[i].m_Sprite.HitTest(int16_t(x), int16_t(y)))
            return i;
    return -1;
}

void CTitle::SetFocus(int index) {
    if (index < 0 || index >= m_nButtons) return;
    // A button that already has the focus is left alone, so its sound doesn't repeat each pass.
    // The flag is tested too, because the intro can change m_nFocus without highlighting anything.
    if (index == m_nFocus && (m_aButton[index].m_byFlags & TBUTTON_FLAG_FOCUSED)) return;
    if (m_nFocus >= 0 && m_nFocus < m_nButtons) m_aButton[m_nFocus].Unfocus();
    m_nFocus = int16_t(index);
    // Focus comes after Unfocus, so the flag ends up set even when the old and new index are the
    // same.
    m_aButton[index].Focus();
}

// Returns the id of the chosen command, or -1. Nothing is accepted between a decision and
// BackToTitle, which clears TITLE_FLAG_DECIDED.
int CTitle::ProcessInput(DWORD pulses, int px, int py) {
    if (m_wFlags & TITLE_FLAG_DECIDED) return -1;
    static POINT s_ptLast = {-1, -1};
    const int hit = ButtonAtPoint(px, py);
    // The pointer takes the focus only when it has moved. A resting pointer would otherwise undo
    // every step made with up and down.
    if (hit >= 0 && (px != s_ptLast.x || py != s_ptLast.y)) SetFocus(hit);
    s_ptLast = {px, py};
    if (!(m_aButton[m_nFocus].m_byFlags & TBUTTON_FLAG_FOCUSED)) SetFocus(m_nFocus);
    // Adding the count before the modulo keeps the value from going negative: from button 0 of 5,
    // (0 + 5 - 1) % 5 gives 4.
    if (pulses & BTN_UP) SetFocus((m_nFocus + m_nButtons - 1) % m_nButtons);
    if (pulses & BTN_DOWN) SetFocus((m_nFocus + 1) % m_nButtons);
    if (pulses & (BTN_DECIDE | BTN_ENTER)) return m_aButton[m_nFocus].m_nId;
    // A click counts only over the focused button, so clicking beside the buttons does nothing.
    if ((pulses & BTN_MOUSE_DECIDE) && hit == m_nFocus) return m_aButton[m_nFocus].m_nId;
    return -1;
}

// ---- commands

// The time of this pass for the title's timings (a long stall counts as 100 ms).
static float TitlePassTime() {
    return float(std::min<DWORD>(g_FrameTimer.m_dwLastElapsed, 100));
}

bool TitleNewGame() {
    g_Title.m_wFlags |= TITLE_FLAG_DECIDED;
    TalvGameClear_LoadMenu(TitleDrawCallback);
    Ebr_LoadMenu(TitleDrawCallback);
    // The exit fade begins here, so phase 3 finds TITLE_FLAG_EXITING set and doesn't start it
    // again.
    g_Title.StartExit();
    return true;
}

bool TitleLoad() {
    // A false result makes RunTitleMenu return to the title. A true one starts the exit.
    return RunLoadMenu(TitleDrawCallback);
}

bool RunTitleOptions() {
    COptionsList& l = g_OptionsList;
    l.m_bFromTitle = 1;
    OpenOptionsList(true);
    l.m_pfnBackground = TitleDrawCallback;
    for (;;) {
        // While the pass is refused, neither the title nor the list moves on and no input is read.
        if (!MenuLoopPass(&l)) continue;
        // The title keeps animating behind the list, because this loop holds up the one in
        // RunTitleMenu.
        g_Title.Update(TitlePassTime());
        const int r = ListWindowInputStep(&l, 1);
        if (r == LIST_CANCEL) break;
        if (r >= 0) SetOptionByRow(r, true);
        DrawMenuScreen(&l);
    }
    l.Close();
    l.m_fFadeSpeed = 2.0f;
    // Settings are written once on leaving, not at each changed row.
    SaveRegistry();
    WaitWindowClose(&l);
    RemoveWindow(&l);
    return true;
}

// ---- the screen

namespace {

// A modal title pass: false while the game is inactive.
bool TitleInputPass() {
    if (!MenuLoopPass(nullptr)) return false;
    g_Title.Update(TitlePassTime());
    g_Title.DrawFrame();
    return true;
}

void BackToTitle() {
    // Undoes the preparation for a command: input is accepted again, the dimming fades out in 200
    // ms and the pointer returns to the focused button.
    g_Title.m_wFlags &= ~TITLE_FLAG_DECIDED;
    g_Title.m_Black.SetColor(0x00000000, 200.0f);
    if (g_Title.m_nFocus < 0 || g_Title.m_nFocus >= g_Title.m_nButtons) g_Title.m_nFocus = 0;
    WarpToButton(g_Title.m_aButton[g_Title.m_nFocus]);
}

} // namespace

// Returns 1 when a new game or a load was chosen and 2 for the other commands that leave the
// title. A scripted result is returned as it is, before anything is loaded.
int RunTitleMenu() {
    ShowStubTitleMessage();
    int scripted = 0;
    if (TakeScriptedTitleResult(&scripted)) return scripted;

    g_Title.Init();
    g_Fog.Disable();
    SoundEffectStopAll();
    PlayBgm(6, 0);
    InitGameState();
    HideMouseCursor();
    g_GameState.dwState |= GS_FLAG_TITLE;
    StartScreenshotClock("title");
    DebugLogPrintf("Title: open, %d buttons\n", g_Title.m_nButtons);

    // A reference to the shared field, because TitleDrawCallback reads the phase to decide whether
    // it has to advance the effects itself.
    int& phase = g_Title.m_nPhase;
    phase = 0;
    int id = -1;
    while (phase < 5) {
        if (!TitleInputPass()) continue;
        const DWORD pulses = g_dwButtonTrig;
        const POINT pt = GetLastCursorPos();
        // Converts the pointer to the 640 by 480 picture the buttons use: x 960 on a screen 1280
        // wide becomes 480. The max avoids a division by zero.
        const int vx = pt.x * 640 / std::max(1, g_nScreenWidth);
        const int vy = pt.y * 480 / std::max(1, g_nScreenHeight);
        switch (phase) {
        case 0:
            // Decide cuts the intro short; up and down already choose the button to focus.
            if (pulses & BTN_MASK_DECIDE) g_Title.SkipIntro();
            if (pulses & BTN_UP)
                g_Title.m_nFocus =
                    int16_t((g_Title.m_nFocus + g_Title.m_nButtons - 1) % g_Title.m_nButtons);
            if (pulses & BTN_DOWN)
                g_Title.m_nFocus = int16_t((g_Title.m_nFocus + 1) % g_Title.m_nButtons);
            // Both conditions matter: after the intro the buttons are the last to finish, while on
            // return from a command they are already in place and only the dimming has to clear.
            if (!g_Title.m_Black.IsAnimating(3) && g_Title.AllButtonsReady()) {
                ShowMouseCursor();
                SetCursorShape(CURSOR_SHAPE_ARROW);
                g_Title.SetFocus(g_Title.m_nFocus);
                StartScreenshotClock("title_menu");
                DebugLogPrintf("Title: menu\n");
                phase = 1;
            }
            break;
        case 1:
            id = g_Title.ProcessInput(pulses, vx, vy);
            if (id < 0 || id > 5) break;
            DebugLogPrintf("Title: command %d\n", id);
            // Commands up to TITLE_GALLERY block further input and half darken the title behind
            // their screen. Others skip this, so phase 2 can go on without waiting for a fade.
            if (id <= TITLE_GALLERY) {
                g_Title.m_wFlags |= TITLE_FLAG_DECIDED;
                g_Title.m_Black.SetColor(0x88000000, 200.0f);
            }
            phase = 2;
            break;
        case 2:
            // Waits until the dimming has finished before a command's screen opens, since that
            // screen takes over the loop.
            if (g_Title.m_Black.IsAnimating(3)) break;
            if (id == TITLE_NEW_GAME) {
                TitleNewGame();
                phase = 3;
            } else if (id == TITLE_LOAD) {
                if (TitleLoad()) {
                    phase = 3;
                } else {
                    BackToTitle();
                    phase = 0;
                }
            } else if (id == TITLE_SETTINGS || id == TITLE_GALLERY) {
                if (id == TITLE_SETTINGS)
                    RunTitleOptions();
                else
                    RunMovieGallery();
                BackToTitle();
                // Goes back to phase 0 and not to 1, so the menu takes input only after the cover
                // has cleared.
                phase = 0;
            } else {
                phase = 3;
            }
            break;
        case 3:
            HideMouseCursor();
            // A new game has already started the fade in TitleNewGame. Starting it again would set
            // the fade going a second time.
            if (!(g_Title.m_wFlags & TITLE_FLAG_EXITING)) g_Title.StartExit();
            StopBgm(2000);
            phase = 4;
            break;
        case 4:
            if (!(g_Title.m_wFlags & TITLE_FLAG_EXITING)) phase = 5;
            break;
        }
    }
    g_Title.Release();
    // -1 marks the title as not running once its resources are released.
    phase = -1;
    g_GameState.dwState &= ~GS_FLAG_TITLE;
    ShowMouseCursor();
    SetScreenFadeLevel(255);
    DebugLogPrintf("Title: closed, command %d\n", id);
    if (id == TITLE_NEW_GAME) {
        g_GameState.dwState |= GS_FLAG_CAMP_MENU;
        g_FrameTimer.Start();
        g_GameState.dwMapFileId = 0x21019F;
        // The same map file id and entry number are stored in the game state and passed to the
        // script's Entry call, so keep the two in step.
        g_GameState.dwEntryNo = 100;
        g_Script.Entry(0x21019F, 100);
        return 1;
    }
    // LOAD: the load request is set and g_szLoadFile names the save; the main loop reads it.
    return id == TITLE_LOAD ? 1 : 2;
}

/*
 * Plays small picture animations on quads placed at actors, battle units and scenario triggers.
 * Add, End, Show and Hide only change slot records in g_Emotion. Time takes effect in Draw, which
 * calls UpdateSlot for each visible slot to step it through appearing, playing and ending, then
 * places and draws the pattern that comes back. SetHoverBalloon drives the two hover slots through
 * the same states, with their targets kept beside the slots. All balloons share one sheet texture,
 * which Load fetches.
 */
#include "ui/emotion.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "field/camera.h"
#include "render/device_mngr.h"
#include "render/render_mode.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include "render/vec_math.h"
#include "script/scenario.h"
#include "script/script.h"
#include <algorithm>
#include <cstring>

CEmotion g_Emotion = {};

namespace {
constexpr size_t TRIGGER_SIZE = sizeof(SScpActorTrigger);

// Zeroing alone would leave byState at 0, which is EMOTION_APPEARING, so the free state has to be
// written after it.
void FreeSlot(SEmotionSlot* s) {
    std::memset(s, 0, sizeof(*s));
    s->byState = EMOTION_FREE;
}

// Copying the bytes works at whatever alignment the record has in the script data.
int32_t Read32(const BYTE* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Position of actor trigger n of the scenario (thousandths in the file); false when there is
// no such trigger.
bool TriggerPosition(int n, float out[3]) {
    const BYTE* header = g_Script.m_pHeader;
    const BYTE* triggers = g_Script.m_pActorTriggers;
    if (!header || !triggers || n < 0) return false;
    // n becomes an address below, so it is held against the count in the scenario header first.
    if (n >= reinterpret_cast<const SScpHeader*>(header)->wTriggerCount) return false;
    const BYTE* t = triggers + (size_t)n * TRIGGER_SIZE + offsetof(SScpActorTrigger, anPos);
    // The three coordinates are consecutive 32-bit integers; a stored 1500 comes out as 1.5.
    for (int i = 0; i < 3; ++i)
        out[i] = (float)Read32(t + 4 * i) * 0.001f;
    return true;
}

// A slot that is already ending keeps its start time, so repeated calls, such as those from
// SetHoverBalloon without a target, do not restart the fade.
void StartEnding(SEmotionSlot* s) {
    if (s->byState == EMOTION_FREE || s->byState == EMOTION_ENDING) return;
    s->byState = EMOTION_ENDING;
    s->dwStart = EmotionClock();
}

void DrawBalloon(const D3DXVECTOR3& pos, BYTE pattern, int alpha) {
    D3DXMATRIX m;
    const D3DXVECTOR3 one{1, 1, 1}, none{0, 0, 0};
    MakeBillboardMatrix(&m, &pos, &one, &none);
    SetChrShaderConstants(&m, 0, true);
    // The sheet is 8 x 8 patterns of 32 pixels in 256. Pattern 10 is column 2, row 1, so u = 64 /
    // 256 = 0.25 and v = 32 / 256 = 0.125. Numbers from 64 up wrap round to the start of the
    // sheet.
    const float u = (float)(pattern % 8 * 32) / 256.0f, v = (float)(pattern / 8 % 8 * 32) / 256.0f;
    DrawQuad2DDepth(-0.25f, 0.25f, 0, 0.25f, -0.25f, 0, u, v, u + 0.125f, v + 0.125f,
                    (DWORD)(alpha & 0xFF) << 24 | 0xFFFFFF, 0);
}

// Static construction: every slot free, no hover targets.
const bool s_bEmotionInit = (CEmotion::Init(), true);
} // namespace

uint32_t EmotionClock() {
    return g_FrameTimer.m_dwNow; // running: balloons go on while the play time pauses
}

void CEmotion::Init() {
    // The pointer is overwritten, not released: a loaded sheet has to go through ReleaseTexture
    // before Init is called again.
    g_Emotion.m_pTexture = nullptr;
    g_Emotion.m_anHoverTarget[0] = g_Emotion.m_anHoverTarget[1] = -1;
    Clear();
}

bool CEmotion::Load() {
    DebugLogWrite("Emotion Init : ");
    // The old sheet goes first, so that Reload does not leave it behind when the pointer is filled
    // anew.
    ReleaseTexture();
    return LoadTextureLB_G32ById(&g_Emotion.m_pTexture, EMOTION_SHEET_ID, 256, 256);
}

bool CEmotion::Reload() {
    return Load();
}

void CEmotion::ReleaseTexture() {
    FreeTexture(&g_Emotion.m_pTexture);
    g_Emotion.m_pTexture = nullptr;
}

void CEmotion::Add(uint16_t chr, float x, float y, BYTE first, BYTE last, int32_t msPerPattern,
                   BYTE loops) {
    for (SEmotionSlot& s : g_Emotion.m_Slots) {
        if (s.byState != EMOTION_FREE) continue;
        // Also wipes a bHidden left on the free slot: free slots hold wChr 0, so Hide(0) marks
        // them too.
        std::memset(&s, 0, sizeof(s));
        s.wChr = chr;
        s.vOffset[0] = x, s.vOffset[1] = y;
        s.byFirst = first, s.byLast = last;
        s.byLoops = loops;
        s.byState = EMOTION_APPEARING;
        s.dwStart = EmotionClock();
        // Patterns 8 to 11 at 100 ms give 4 * 100 = 400 ms. The product is formed in 64 bits and
        // clamped because it can exceed 32; a last below first gives zero or less, which
        // UpdateSlot treats as a loop that is over at once.
        const int64_t loopTime = (int64_t(last) - int64_t(first) + 1) * msPerPattern;
        s.nLoopTime = int32_t(std::clamp<int64_t>(loopTime, INT32_MIN, INT32_MAX));
        return;
    }
    DebugLogPrintf("CEmotion::Add : no free slot, balloon %d-%d of %d dropped\n", first, last, chr);
}

// EMOTION_NO_CHR ends every slot here, while Show and Hide ignore it. The slots are not freed yet;
// that happens in UpdateSlot once the fade has run out.
void CEmotion::End(uint16_t chr) {
    for (SEmotionSlot& s : g_Emotion.m_Slots)
        if (chr == EMOTION_NO_CHR || s.wChr == chr) StartEnding(&s);
}

void CEmotion::Show(uint16_t chr) {
    if (chr == EMOTION_NO_CHR) return;
    for (SEmotionSlot& s : g_Emotion.m_Slots)
        if (s.wChr == chr) s.bHidden = 0;
}

void CEmotion::Hide(uint16_t chr) {
    if (chr == EMOTION_NO_CHR) return;
    for (SEmotionSlot& s : g_Emotion.m_Slots)
        if (s.wChr == chr) s.bHidden = 1;
}

void CEmotion::Clear() {
    for (SEmotionSlot& s : g_Emotion.m_Slots)
        FreeSlot(&s);
    for (SEmotionSlot& s : g_Emotion.m_Hover)
        FreeSlot(&s);
}

// Advances one slot by the clock and returns the pattern to draw, leaving the opacity in nAlpha.
// Progress comes from the time since dwStart, not from the number of calls, and dwStart is set
// anew at each change of state.
BYTE CEmotion::UpdateSlot(SEmotionSlot* s) {
    const uint32_t now = EmotionClock();
    switch (s->byState) {
    case EMOTION_APPEARING:
        // One step of alpha per millisecond, so fading in takes 255 ms; the first pattern stands
        // still meanwhile.
        s->nAlpha = (int32_t)(now - s->dwStart);
        if (s->nAlpha >= 255) {
            s->nAlpha = 255;
            s->dwStart = now;
            s->byState = EMOTION_PLAYING;
        }
        return s->byFirst;
    case EMOTION_PLAYING: {
        const float t = s->nLoopTime > 0 ? (float)(now - s->dwStart) / (float)s->nLoopTime : 1.0f;
        // With patterns 8 to 11 and a 400 ms loop, 250 ms gives t = 0.625 and 8 + (int)2.5 = 10.
        // At t = 1 or later the sum passes byLast, and the clamp below holds the last pattern for
        // that frame.
        int pattern = s->byFirst + (int)((float)(s->byLast - s->byFirst + 1) * t);
        if (t >= 1.0f) {
            s->dwStart = now;
            ++s->byLoopCount;
        }
        if (pattern > s->byLast) pattern = s->byLast;
        if (pattern < s->byFirst) pattern = s->byFirst;
        // byLoopCount may wrap round in an endless balloon; that does no harm, as byLoops 0 skips
        // the comparison.
        if (s->byLoops != 0 && s->byLoopCount >= s->byLoops) {
            s->byState = EMOTION_ENDING;
            s->dwStart = now;
        }
        return (BYTE)pattern;
    }
    case EMOTION_ENDING:
        // The unsigned difference turns negative in the cast: 100 ms after the start it is -100,
        // which gives alpha 155.
        s->nAlpha = (int32_t)(s->dwStart - now) + 255;
        if (s->nAlpha <= 0) {
            // FreeSlot zeroes byLast, so it is saved for the return value. The alpha is zeroed as
            // well, so the caller's last draw of this slot is fully transparent.
            const BYTE last = s->byLast;
            FreeSlot(s);
            return last;
        }
        return s->byLast;
    default:
        return s->byFirst;
    }
}

bool (*g_pfnBalloonUnitPos)(uint16_t, float[3]) = nullptr;

void CEmotion::Draw(float, float, float) {
    if (!g_pD3DDevice) return;
    bool any = false; // nothing shown: no state or texture is touched
    for (const SEmotionSlot& s : g_Emotion.m_Slots)
        any = any || (s.byState != EMOTION_FREE && !s.bHidden);
    for (const SEmotionSlot& s : g_Emotion.m_Hover)
        any = any || (s.byState != EMOTION_FREE && !s.bHidden);
    if (!any) return;
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    SetRenderMode(RENDER_MODE_NOZWRITE | RENDER_MODE_NOZTEST | RENDER_MODE_ALPHATEST, true);
    const float zero[4] = {0, 0, 0, 0};
    SetVertexShaderConstantCached(17, zero, 1);
    g_TextureMngr.SetTexture(0, g_Emotion.m_pTexture);
    const bool battle = (g_GameState.dwState & GS_FLAG_IN_BATTLE) != 0;
    for (SEmotionSlot& s : g_Emotion.m_Slots) {
        // Hidden slots are skipped before UpdateSlot: their state stands still while the clock
        // runs on, and Show lets them continue from the time reached by then.
        if (s.byState == EMOTION_FREE || s.bHidden) continue;
        const BYTE pattern = UpdateSlot(&s);
        g_Camera.SetBillboardPos(0, 0, 0);
        // The offset is turned by the billboard matrix so that it follows the camera's axes; the
        // character's position is added afterwards and stays unturned.
        D3DXVECTOR3 off{s.vOffset[0], s.vOffset[1], 0}, turned;
        D3DXVec3TransformCoord(&turned, &off, &g_Camera.m_mBillboard);
        D3DXVECTOR3 pos = turned;
        // Battle balloons stand on the battle's units.
        float unit[3];
        // wChr is a battle unit in battle and an actor index otherwise. If neither branch applies,
        // the balloon stands at its turned offset alone.
        if (s.wChr != EMOTION_NO_CHR && battle && g_pfnBalloonUnitPos &&
            g_pfnBalloonUnitPos(s.wChr, unit)) {
            pos += D3DXVECTOR3(unit[0], unit[1], unit[2]);
        } else if (s.wChr != EMOTION_NO_CHR && !battle && s.wChr < MAX_ACTOR) {
            const SActorRecord& a = g_GameState.actor[s.wChr];
            pos += D3DXVECTOR3(a.vPos[0], a.vPos[1], a.vPos[2]);
        }
        DrawBalloon(pos, pattern, s.nAlpha);
    }
    for (int i = 0; i < 2; ++i) {
        SEmotionSlot& s = g_Emotion.m_Hover[i];
        if (s.byState == EMOTION_FREE || s.bHidden) continue;
        const BYTE pattern = UpdateSlot(&s);
        const int target = g_Emotion.m_anHoverTarget[i];
        D3DXVECTOR3 pos{s.vOffset[0], s.vOffset[1], 0};
        // Targets from 128 up are triggers, whose position SetHoverBalloon has stored; lower ones
        // are actors, read afresh each frame so that the balloon follows them.
        if (target >= 128) {
            pos += D3DXVECTOR3(g_Emotion.m_vHoverPos[0], g_Emotion.m_vHoverPos[1],
                               g_Emotion.m_vHoverPos[2]);
        } else if (target >= 0 && target < MAX_ACTOR) {
            const SActorRecord& a = g_GameState.actor[target];
            pos.x += a.vPos[0], pos.y += a.vPos[1], pos.z = a.vPos[2];
        } else {
            continue;
        }
        DrawBalloon(pos, pattern, s.nAlpha);
    }
    g_TextureMngr.SetTexture(0, nullptr);
}

void SetHoverBalloon(int partyTarget, int pointedTarget, BYTE first, BYTE last, int msPerPattern) {
    const int targets[2] = {partyTarget, pointedTarget};
    for (int i = 0; i < 2; ++i) {
        SEmotionSlot& s = g_Emotion.m_Hover[i];
        int target = targets[i];
        // A target that names nothing (no such actor or trigger) is no target.
        float triggerPos[3] = {};
        // Only the pointed target may be a trigger: 130 there means trigger 2, while for the party
        // member it counts as no target.
        if (target >= 128 && (i == 0 || !TriggerPosition(target - 128, triggerPos))) target = -1;
        if (target >= MAX_ACTOR && target < 128) target = -1;
        if (target < 0) {
            StartEnding(&s);
            // The target is kept until the fade is over, because Draw still needs it to place the
            // ending balloon.
            if (s.byState == EMOTION_FREE) g_Emotion.m_anHoverTarget[i] = -1;
            continue;
        }
        // The same target with the same patterns keeps its running animation; without this,
        // calling every frame would hold it at alpha 0. A balloon that is already ending starts
        // again.
        if (target == g_Emotion.m_anHoverTarget[i] &&
            (s.byState == EMOTION_APPEARING || s.byState == EMOTION_PLAYING) &&
            s.byFirst == first && s.byLast == last)
            continue;
        s.byLoopCount = 0;
        s.byLoops = 0;
        s.byFirst = first, s.byLast = last;
        const int64_t loopTime = (int64_t(last) - int64_t(first) + 1) * msPerPattern;
        s.nLoopTime = int32_t(std::clamp<int64_t>(loopTime, INT32_MIN, INT32_MAX));
        s.dwStart = EmotionClock();
        s.byState = EMOTION_APPEARING;
        s.nAlpha = 0;
        s.vOffset[0] = 0, s.vOffset[1] = 2.1f, s.vOffset[2] = 0;
        s.bHidden = 0;
        g_Emotion.m_anHoverTarget[i] = target;
        if (target >= 128) {
            for (int k = 0; k < 3; ++k)
                g_Emotion.m_vHoverPos[k] = triggerPos[k];
            // A trigger's balloon floats 0.5 above its point, an actor's 2.1 above the actor's
            // position.
            s.vOffset[1] = 0.5f;
        }
    }
}

#include "battle/pending.h"

#include "battle/at_bar.h"
#include "battle/action_state.h"
#include "battle/battle.h"
#include "battle/battle_overlay.h"
#include "battle/battle_command.h"
#include "battle/condition.h"
#include "battle/hit_delay.h"
#include "battle/target_cursor.h"
#include "battle/unit_travel.h"
#include "field/camera.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/orbment.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "field/camera.h"
#include "field/frame_draw.h"
#include "render/device_mngr.h"
#include "render/effect_work.h"
#include "render/screenshot.h"
#include "ui/menu_loop.h"
#include "ui/window.h"
#include "ui/window_surface.h"
#include "ui/pending.h"
#include <cstring>

// effects: the effect system's own calls
void BtFinishEffect(EffectHandle h) {
    FinishEffect(&h);
}
void BtReleaseEffectData(SEffectData* data) {
    CEffectMngr::Release(&data);
}

// system variables
int32_t GetBattleSysVariable() {
    return 0;
}



// battle drawing and units


// hit rules' services
namespace {
void LogOnce(bool& done, const char* what) {
    if (done) return;
    done = true;
    DebugLogPrintf("Battle: %s not built yet\n", what);
}
bool s_abLogged[32];
} // namespace
EffectHandle BtStartUnitEffect(int, SBtObjWork*, float) {
    LogOnce(s_abLogged[0], "unit effects");
    return 0;
}
void BtEndEffect(EffectHandle) {}
void BtShowEffect(EffectHandle, bool) {}
void BtAddBalloon(SBtObjWork*, int, int, int, float) {
    LogOnce(s_abLogged[3], "condition balloons");
}
void BtEndBalloons(SBtObjWork*) {}
void BtShowBalloons(SBtObjWork*, bool) {}
EffectHandle BtStartScreenEffect(int, float, float, float) {
    LogOnce(s_abLogged[7], "screen-point effects");
    return 0;
}
void BtUnitStateRoutine(SBtObjWork* unit, const char* name) {
    if (unit) SetActionState(ACT_STATE_AFTER, unit); // a unit that stayed busy would hold the turn
    static char s_logged[32][24];
    for (auto& n : s_logged) {
        if (std::strncmp(n, name, sizeof n - 1) == 0) return;
        if (n[0] == 0) {
            std::strncpy(n, name, sizeof n - 1);
            DebugLogPrintf("Battle: action state %s not built yet\n", name);
            return;
        }
    }
}
void BtShowAreaEffects() {}
void BtRunPendingEffectEnd() {}

void BtFrameEffect(SBtObjWork*, const char* frame) {
    DebugLogPrintf("Battle: frame effect on %s not built yet\n", frame);
}
bool BtXModelAnimating(int, bool) {
    return false;
}
void BtXModelCommand(int, int sub, const float*) {
    DebugLogPrintf("Battle: X-model command %d not built yet\n", sub);
}
void BtAfterImage(SBtObjWork*, bool, WORD, WORD) {
    LogOnce(s_abLogged[22], "after-images");
}

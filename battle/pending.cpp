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


// system variables
int32_t GetBattleSysVariable() {
    return 0;
}



// battle drawing and units


// hit rules' services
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


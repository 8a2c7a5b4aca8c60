// The GL frame of the full battle screen on the sample battle: 19 units (chip figures and the
// model unit) with blob shadows at ShadowQuality 2, all 289 cells of the board as reach cells
// with the board walls, and every overlay (AT bar, status plates, 16 gauges, 32 floating
// numbers, condition words, the cursor and target markers), drawn and read back so that the
// time holds the GPU's work too. The budget is a 60 Hz frame, 16.7 ms.
#include "battle/at_bar.h"
#include "battle/battle.h"
#include "battle/battle_load.h"
#include "battle/battle_overlay.h"
#include "battle/condition_message.h"
#include "battle/draw_bar.h"
#include "battle/popup.h"
#include "battle/screen_geometry.h"
#include "battle/unit_display.h"
#include "core/archive.h"
#include "core/chip_pool.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/resources.h"
#include "core/settings.h"
#include "core/text_table.h"
#include "core/work_area.h"
#include "field/camera.h"
#include "field/chr_shadow.h"
#include "field/frame_draw.h"
#include "field/scene_color.h"
#include "field/lights.h"
#include "platform/d3d8_test.h"
#include "platform/window_handle.h"
#include "render/default_state.h"
#include "render/device_mngr.h"
#include "render/device_objects.h"
#include "render/model_effects.h"
#include "render/obj_file.h"
#include "render/state_cache.h"
#include "render/texture_cache.h"
#include <SDL2/SDL.h>
#include "bench_device.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

struct Env {
    bool ok = false;
    std::string why;
    IDirect3DDevice8* dev = nullptr;
    HWND__ hwnd;
    Env() {
        ResetD3DDeviceMngr();
        const char* failed = nullptr;
        dev = CreateBenchDevice(hwnd, &failed);
        if (!dev) {
            why = failed;
            return;
        }
        static std::vector<BYTE> buff(BUFF_WORK_SIZE), tex(TEX_WORK_SIZE),
            header(LIB_HEADER_AREA_SIZE), temp(LIB_TEMP_BUFF_SIZE), chips(CHIP_WORK_SIZE),
            pats(PAT_WORK_SIZE), text(TEXT_TABLE_SIZE);
        g_pBuffWork = buff.data(), g_pTexWork = tex.data(), g_pChipWork = chips.data(),
        g_pPatWork = pats.data(), g_pTextTable = text.data();
        g_pTempBuff = g_pBuffWork + TEMP_BUFF_OFFSET;
        OpenBenchArchives(header.data(), temp.data());
        g_bUseLib = 1;
        if (!InitStateCache(dev) || !CreateDeviceVertexShaders()) {
            why = "no shaders";
            return;
        }
        InitTextureCache();
        InitModelLoader();
        InitModelEffectFlags();
        InitSceneColor();
        InitMapLights();
        g_Config = SConfig{};
        g_Config.ShadowQuality = 2;
        g_nScreenWidth = 640, g_nScreenHeight = 480;
        InitGameStateBlocks();
        InitGameState();
        SetDefaultRenderStates();
        g_Viewport = {0, 0, 640, 480, 0.f, 1.f};
        if (!CreateWorkTextures() || !CreateChrSprite() || !CreateShadowMeshBuffer() ||
            !LoadMouse() || !LoadTextTable()) {
            why = "device objects or text tables";
            return;
        }
        for (int k = 0; k < MAX_PARTY; ++k)
            g_GameState.adwPartyOrder[k] = k < 4 ? static_cast<DWORD>(k) : PARTY_EMPTY;
        InitChrPools();
        g_FrameTimer.Start();
        g_FrameTimer.Resume(0);
        BattleEntry(1, 0, BATTLE_ENCOUNTER_NORMAL, 255, 0);
        g_Battle.StartBattle();
        if (!g_Battle.SetupBattle(g_Battle.m_dwSetNo)) {
            why = "battle set-up";
            return;
        }
        g_GameState.dwState |= GS_FLAG_IN_BATTLE;
        Fill();
        ok = true;
    }
    // 19 units: the sample's seven, and twelve more copies of the green jelly and the party's
    // first member on free cells; every cell reachable; the popups and words running.
    void Fill() {
        CBattle& b = g_Battle;
        for (int slot = 0, n = 0; slot < BT_DISP_UNITS; ++slot) {
            if (IsUnitPresent(ChrWork[slot])) continue;
            const int from = (n++ % 2) ? 8 : 0;
            ChrWork[slot] = ChrWork[from];
            ChrWork[slot].wNo = static_cast<WORD>(slot);
            SBtDispWork& d = g_BtDispWork[slot];
            d = g_BtDispWork[from];
            d.pUnit = &ChrWork[slot];
            ChrWork[slot].pDisp = &d;
            d.vPos[0] = 3.0f + static_cast<float>(slot % 6) * 2.0f;
            d.vPos[2] = 3.0f + static_cast<float>(slot / 6) * 3.0f;
        }
        b.m_nActor = 0;
        ChrWork[0].wActType = 1;
        for (int i = 0; i < BATTLE_GRID_CELLS; ++i)
            b.MoveMap()[i] = 1;
        b.m_nPhase = 15;
        b.m_nCursorUnit = -1;
        b.m_anCursorCell[0] = 8, b.m_anCursorCell[1] = 8;
        b.m_abyMapBounds[0] = 0, b.m_abyMapBounds[1] = 17;
        b.m_abyMapBounds[2] = 0, b.m_abyMapBounds[3] = 17;
        for (int k = 0; k < BT_GAUGES; ++k)
            g_BattleGauge[k].Init(static_cast<float>(100 + k), 200, k % 3);
        b.CameraPreset(19, 0);
        b.CameraPreset(0, 0);
        g_Camera.Update(true, 0);
        for (int k = 0; k < 32; ++k)
            b.StartDamagePopup(&g_BtDispWork[k % BT_DISP_UNITS], 100 + k, k % 3);
        for (int k = 0; k < BT_DISP_UNITS; ++k)
            ShowConditionMsg(&g_BtDispWork[k], 0, "STR UP", 0xff0088ff);
        UpdateBattleScreen(0);
        for (int i = 0; i < 20; ++i) // the popups out of their queues and grown
            b.UpdatePopups(20.0f);
    }
};

Env& E() {
    static Env e;
    return e;
}

void BM_BattleScreenFrame(benchmark::State& st) {
    Env& e = E();
    if (!e.ok) return st.SkipWithError(e.why.c_str());
    std::vector<uint32_t> px;
    UINT w = 0, h = 0;
    for (auto _ : st) {
        g_dwBtUnitsDrawn = 0;
        UpdateBtlUnitScreenBoxes();
        DrawFrame(0, 0);
        e.dev->BeginScene();
        g_Battle.DrawOverlay2D();
        e.dev->EndScene();
        D3D8ReadRenderTarget(e.dev, &px, &w, &h); // waits for the GPU
    }
    st.counters["units"] = double(g_dwBtUnitsDrawn);
    st.counters["floor_quads"] = double(g_nBtFloorQuads);
    st.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_BattleScreenFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();

/*
 * Runs one battle from its start for at most 60,000 steps and prints where it stands whenever the
 * phase or the step number changes. The fixture writes a small battle's data to a temporary folder
 * and replaces the global battle, script and timer objects with fresh ones. The loop then moves
 * the clock by hand, supplies the button press and cursor cell a player would give, and calls
 * RunBattleStep until it returns false. The trace is meant to be read by eye: its body checks no
 * result.
 */
#include "battle_fixture.h"
#include "battle/battle_command.h"
#include "battle/command_menu.h"
#include "battle/at_bar.h"
#include "battle/target_cursor.h"
#include "core/input_fixture.h"
#include "core/main_loop.h"
#include "script/pending.h"
namespace {
class Dbg : public InputFixture {
  protected:
    std::string m_root;
    void SetUp() override {
        InputFixture::SetUp();
        char tmpl[] = "/tmp/kt4btdbg.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        InitGameStateBlocks();
        std::string why;
        ASSERT_TRUE(SampleTables::Load({}, &why)) << why;
        WriteSampleBattle(m_root, {});
        InitGameState();
        // The first four places hold members 0 to 3; the rest are marked empty.
        for (int k = 0; k < MAX_PARTY; ++k)
            g_GameState.adwPartyOrder[k] = k < 4 ? static_cast<DWORD>(k) : PARTY_EMPTY;
        g_Battle = CBattle();
        g_Script = CScript();
        g_FrameTimer = CFrameTimer();
        g_FrameTimer.Start();
        g_FrameTimer.Resume(0);
        InitMainLoopState();
        // A fixed seed makes the trace start from the same random numbers in each run.
        SetRandomSeed(7);
    }
};
TEST_F(Dbg, Trace) {
    TempLog log;
    BattleEntry(1, 0, BATTLE_ENCOUNTER_NORMAL, 255, 0);
    g_Battle.StartBattle();
    int lp = -1, ls = -1;
    for (int i = 0; i < 60000; ++i) {
        g_FrameTimer.m_fStepTime = FRAME_STEP_MAX;
        g_FrameTimer.m_dPlayTime += FRAME_STEP_MAX;
        g_FrameTimer.m_dwPlayTime = static_cast<DWORD>(g_FrameTimer.m_dPlayTime);
        const int p = g_Battle.m_nPhase;
        const bool choosing = g_Battle.m_nState == BATTLE_STATE_TURNS &&
                              (p == 11 || p == 12 || p == 13 || p == 15);
        g_bCursorInUse = 0;
        // The cell is the travel end left after MoveTowardUnit toward unit 8, with its fraction
        // cut off.
        if (choosing && p == 15) {
            SBtObjWork* u = GetBtlUnit(g_Battle.m_nActor);
            g_Battle.PrepareMoveMap(u, true, true);
            MoveTowardUnit(u, &ChrWork[8]);
            g_Battle.m_anCursorCell[0] = static_cast<SHORT>(u->vTravelEnd[0]);
            g_Battle.m_anCursorCell[1] = static_cast<SHORT>(u->vTravelEnd[2]);
            static int n = 0;
            if (n++ < 3) printf("pos %f %f -> %d %d blocked %d\n", u->pDisp->vPos[0], u->pDisp->vPos[2], g_Battle.m_anCursorCell[0], g_Battle.m_anCursorCell[1], CBattle::IsCellBlocked(g_Battle.m_anCursorCell[0], g_Battle.m_anCursorCell[1], g_Battle.MoveMap()));
        }
        g_dwButtonTrig = choosing ? BTN_DECIDE : 0;
        if (p == 16 && p != lp) {
            printf("bar:");
            for (int e = 0; e < AT_ICONS; ++e) {
                const SATIcon* ic = g_ActTurnWindow.m_apOrder[e];
                if ((ic->wFlags & AT_ICON_IN_USE) && ic->pUnit) printf(" %d/%u/%x", ic->pUnit->wNo, ic->dwDelay, ic->wFlags);
            }
            printf("  u8 flags %x hp %u cond %x state %d\n", ChrWork[8].wFlags, ChrWork[8].stLive.dwHp, ChrWork[8].dwCondMask, ChrWork[8].wActState);
        }
        if (p != lp || g_Battle.m_nStep != ls)
            printf("%d: state %d phase %d step %d actor %d menu %x sel %d\n", i, g_Battle.m_nState, p, g_Battle.m_nStep, g_Battle.m_nActor, g_BattleCmdMenu.m_wFlags, g_BattleCmdMenu.m_nSelected);
        lp = p, ls = g_Battle.m_nStep;
        // With STANDIN set in the environment, phase 11 is decided by BtStandInDecide instead of
        // the menu, and the change to phase 9 is made before the step runs.
        if (getenv("STANDIN") && p == 11) {
            BtStandInDecide(GetBtlUnit(g_Battle.m_nActor));
            g_Battle.SetPhase(9);
        }
        // Kept because the step may change the button word; the print below shows both values.
        const DWORD trig = g_dwButtonTrig;
        if (!g_Battle.RunBattleStep()) break;
        static int m = 0;
        if (p == 15 && m++ < 3) printf("after: cell %d %d trig %x->%x cur %d inuse %d\n", g_Battle.m_anCursorCell[0], g_Battle.m_anCursorCell[1], trig, g_dwButtonTrig, g_Battle.m_nCursorUnit, g_bCursorInUse);
    }
    std::string t = log.Text();
    printf("%s\n", t.substr(t.size() > 3000 ? t.size() - 3000 : 0).c_str());
}
}

// Scene operations through assembled scripts: fades and their wait, fog, scene colour, map
// objects and their materials, and the effect operations with handles, pre-run and placed
// effects; numbers out of range from a script change nothing and the script goes on.
#include "script/script_fixture.h"

#include "battle/cut_in.h"
#include "core/chr_status.h"
#include "core/system.h"
#include "field/map_cache.h"
#include "field/map_object.h"
#include "field/pending.h"
#include "platform/files.h"
#include "render/effect_placement.h"
#include "render/effect_work.h"
#include "render/obj_file.h"
#include "tools/effect_writer.h"
#include "ui/screen_fade.h"
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// An endless glow and a short flash (400 ms of emitting, particles of 400 ms).
const char* kEffects = R"(
effect glow
texture 0 glow.bmp
emitter 0
  kind 0
  key scale 0 0 1 1 1 1 1 1
  color1 0 0 255 255 255 255
effect ember
texture 0 glow.bmp
emitter 0
  kind 0
  behave 0x20000
  touch 2
  key scale 0 0 1 1 1 1 1 1
  color1 0 0 255 255 255 255
effect flash
texture 0 glow.bmp
emitter 0
  kind 0
  behave 0x10
  cycle 400
  key scale 0 0 1 1 1 1 1 1
  color1 0 0 255 255 255 255
)";

// Adds to the script machine a data folder of its own with the three effects as .eff files, a work
// buffer, and emptied effect, map object and fade state. Tests load scripts with Load, start a
// function by number and step it with Frames, while effects and fades move only when a test
// updates them.
class SceneOps : public ScriptFixture {
  protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // mkdtemp writes the final name into this array, so it cannot be a string constant.
        char t[] = "/tmp/kt4sceneops.XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        m_dir = t;
        char game[MAX_PATH];
        ASSERT_TRUE(HostPathToGamePath(m_dir.c_str(), game, sizeof game));
        const std::string data = std::string(game) + "\\";
        // The strict comparison leaves room for the terminator, which the copy below takes along
        // with its size() + 1.
        ASSERT_LT(data.size(), sizeof g_szDataDir);
        std::memcpy(g_szDataDir, data.c_str(), data.size() + 1);
        m_work.resize(TEMP_BUFF_OFFSET + 0x10000);
        // g_pBuffWork points into the vector's storage, so m_work must keep its size until
        // TearDown puts the old pointer back.
        m_savedBuff = g_pBuffWork, g_pBuffWork = m_work.data();
        // With the library switch off, effects are read as loose files from the data folder.
        // WriteArchives in the base fixture switches it on for the archive road.
        m_savedLib = g_bUseLib, g_bUseLib = 0;
        InitEffectMngr();
        ResetEffectWorks();
        std::memset(g_ScriptEffect, 0, sizeof g_ScriptEffect);
        std::memset(static_cast<void*>(g_EffectPlace), 0, sizeof g_EffectPlace);
        g_EffectPlaceCount = 0;
        std::memset(static_cast<void*>(g_MapObjects), 0, sizeof g_MapObjects);
        g_nMapObjects = 0;
        InitFadeWork();
        std::vector<EffectSourceFile> files;
        std::string why;
        ASSERT_TRUE(ParseEffectSource(kEffects, files, &why)) << why;
        std::filesystem::create_directories(m_dir / "effect1");
        for (const EffectSourceFile& f : files) {
            std::vector<uint8_t> b = MakeEffectFile(f.data);
            // The stream is a temporary, so the file is flushed and closed at the end of the
            // statement, before any test loads it.
            std::ofstream(m_dir / "effect1" / (f.name + ".eff"), std::ios::binary)
                .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
    }
    void TearDown() override {
        // Running effects go first because each work points to effect data, which the manager
        // releases on the next line.
        EndAllEffects();
        ReleaseEffectMngr();
        ResetEffectWorks();
        std::memset(g_ScriptEffect, 0, sizeof g_ScriptEffect);
        g_nMapObjects = 0;
        // The material test points this at a model on its own stack, which is gone by the time
        // TearDown runs.
        g_pMapModel = nullptr;
        InitFadeWork();
        g_pBuffWork = m_savedBuff, g_bUseLib = m_savedLib;
        g_szDataDir[0] = 0;
        std::filesystem::remove_all(m_dir);
        // The base goes last, the reverse of SetUp, because it frees the script buffers and the
        // game state.
        ScriptFixture::TearDown();
    }

    // The 52 operand bytes of play_effect as one hex token.
    static std::string PlayEffect(int data, int handle, int owner, int x, int y, int z, int rx,
                                  int ry, int rz, int scale, int target, DWORD prerun) {
        // The field widths add up to the operand size: 1+1+2 for the numbers, 12 for the position,
        // 6 for the rotation, 12 for the scale, 2 for the target, 12 zero bytes and 4 for the
        // pre-run, 52 in all.
        std::vector<uint8_t> b;
        // Appends the n low bytes of v, lowest first. Negative values arrive in two's complement:
        // -2500 over four bytes becomes 3c f6 ff ff.
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        put(data, 1), put(handle, 1), put(owner, 2);
        // Positions and scales are in thousandths, rotations in whole degrees. One scale argument
        // serves all three axes.
        put(x, 4), put(y, 4), put(z, 4);
        put(rx, 2), put(ry, 2), put(rz, 2);
        put(scale, 4), put(scale, 4), put(scale, 4);
        put(target, 2), put(0, 4), put(0, 4), put(0, 4), put(prerun, 4);
        std::ostringstream o;
        o << "play_effect ";
        for (uint8_t c : b) {
            // Two hex digits and the terminator.
            char h[3];
            std::snprintf(h, sizeof h, "%02x", c);
            o << h;
        }
        EXPECT_EQ(b.size(), 52u);
        return o.str();
    }
    // Looks the handle up afresh on each call, so the result turns null once the effect has ended.
    // Callers should not keep the pointer across updates if they want to see that.
    static CBattleEffect* ScriptWork(int n) { return GetEffectWork(g_ScriptEffect[n]); }

    std::filesystem::path m_dir;
    std::vector<BYTE> m_work;
    BYTE* m_savedBuff = nullptr;
    BYTE m_savedLib = 0;
};

TEST_F(SceneOps, FadeWaitHoldsUntilTheFadeEndsAndGoesOnAtOnceWithoutOne) {
    Load(R"(scenario
functions Main Idle
Main:
    fade_out 500 0x00FF0000 255
    wait_fade
    set_work 1 (1)
    fade_in 250 0
    end
Idle:
    wait_fade
    set_work 2 (1)
    end
)");
    // Idle has to run before Main, while no fade has been started yet.
    Start(1);
    Frames(1);
    EXPECT_EQ(Work(2), 1) << "no fade runs: the wait goes on in the same step";

    SetScreenFadeLevel(0); // the picture shown
    // In one frame Main starts the fade and stops at wait_fade, so work 1 is still 0 below.
    Start(0);
    Frames(1);
    EXPECT_EQ(g_FadeWork.state, FADE_STATE_OUT);
    // The mask leaves the top byte of the colour out of the comparison.
    EXPECT_EQ(g_FadeWork.colour & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Work(1), 0);
    // The script gets a frame after each 100 ms, so a wait that ended early would show up in work
    // 1.
    for (int i = 0; i < 4; ++i) {
        UpdateScreenFade(100.f);
        Frames(1);
    }
    EXPECT_EQ(Work(1), 0) << "400 of 500 ms";
    // This brings the total to 600 ms, past the 500 of the fade.
    UpdateScreenFade(200.f);
    Frames(1);
    EXPECT_EQ(Work(1), 1);
    EXPECT_EQ(g_FadeWork.state, FADE_STATE_IN) << "the fade-in after the wait";
}

TEST_F(SceneOps, FogAndSceneColourTakeThousandthsAndFractionsOf255) {
    Load(R"(scenario
functions Main
Main:
    fog 0x10 0x20 0x30 12500 80000 500
    scene_color 255 0 51 0 1000
    end
)");
    Start(0);
    Frames(1);
    // The three colour operands become the low 24 bits, and the top byte is filled with FF.
    EXPECT_EQ(g_GameState.fog.dwColor, 0xFF102030u);
    // Distances are divided by 1000: 12500 gives 12.5 and 80000 gives 80.
    EXPECT_FLOAT_EQ(g_GameState.fog.fStart, 12.5f);
    EXPECT_FLOAT_EQ(g_GameState.fog.fEnd, 80.f);
    EXPECT_FLOAT_EQ(g_SceneColorChange.to[0], 1.f);
    EXPECT_FLOAT_EQ(g_SceneColorChange.to[1], 0.f);
    // Colour parts are fractions of 255, so 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(g_SceneColorChange.to[2], 0.2f);
    EXPECT_EQ(g_SceneColorChange.dwDuration, 1000u);
}

TEST_F(SceneOps, MapObjectFlagsAnimationWaitAndFades) {
    // Only objects 0 and 1 exist, so the script's operations on 5, 7 and 9 all name objects past
    // the count.
    g_nMapObjects = 2;
    SMapObject& door = g_MapObjects[1];
    door.byFps = 10;
    door.dwFlags = 0x01;
    Load(R"(scenario
functions Main
Main:
    mapobj_flag_set 1 0x0010
    mapobj_flag_clear 1 0x0001
    mapobj_flag_set 5 0x0010
    mapobj_play 1 20
    mapobj_play 9 20
    mapobj_wait 1
    set_work 1 (1)
    mapobj_fade 1 2 400
    mapobj_wait 7
    set_work 2 (1)
    end
)");
    Start(0);
    Frames(1);
    // Bit 0x01 was set beforehand and is cleared by the script, 0x10 is set by it, and mapobj_play
    // adds the animating flag.
    EXPECT_EQ(door.dwFlags, 0x10u | MAPOBJ_ANIMATING);
    EXPECT_EQ(door.nTargetFrame, 20);
    // At 10 frames a second a frame lasts 100 ms, so the way to frame 20 takes 2000 ms.
    EXPECT_EQ(door.nDuration, 20 * 100) << "20 frames at 10 fps";
    EXPECT_EQ(g_MapObjects[5].dwFlags, 0u) << "object 5 is past the count";
    EXPECT_EQ(Work(1), 0) << "the object animates";
    // Nothing in this test advances the animation, so the flag that mapobj_wait looks at is
    // cleared by hand.
    door.dwFlags &= ~MAPOBJ_ANIMATING;
    Frames(1);
    EXPECT_EQ(Work(1), 1);
    // The fade is started by the same frame that ends the wait, and the script runs on to its end
    // without waiting for the 400 ms.
    EXPECT_FLOAT_EQ(door.fFadeDuration, 400.f);
    EXPECT_EQ(Work(2), 1) << "waiting on an object that is not there goes on";
}

TEST_F(SceneOps, MaterialCellModeAndAnimation) {
    CObjFile map;
    // Materials are numbered through the frame tree, parent before child: the root's one is 0 and
    // the child's two are 1 and 2. Material 9 in the script is therefore past the end.
    map.root.materials.resize(1);
    map.root.children.resize(1);
    map.root.children[0].materials.resize(2);
    for (CObjFrame* f : {&map.root, &map.root.children[0]})
        for (CObjMaterial& m : f->materials)
            InitObjMaterial(&m);
    g_pMapModel = &map;
    SObjLayer& sheet = map.root.children[0].materials[0].layer[0]; // material 1
    // For a cell sheet these two fields hold the number of columns and rows, here 4 by 2.
    sheet.fSpeedU = 4, sheet.fSpeedV = 2;
    SObjLayer& other = map.root.children[0].materials[1].layer[0]; // material 2
    Load(R"(scenario
functions Main
Main:
    material_cell 255 1 6
    material_mode 255 2 7
    material_cell 255 9 1
    material_cell 3 1 1
    end
)");
    Start(0);
    Frames(1);
    EXPECT_EQ(sheet.byKind, LAYER_KIND_STOPPED);
    // 6 % 4 = 2 gives column 2, and 2 / 4 = 0.5. For the row, 6 / 4 = 1 and 1 / 2 = 0.5. The later
    // operations with material 9 and with model 3 leave this offset as it is.
    EXPECT_FLOAT_EQ(sheet.mTexture._31, 0.5f) << "cell 6 of 4 across: column 2";
    EXPECT_FLOAT_EQ(sheet.mTexture._32, 0.5f) << "row 1 of 2";
    // The mode number 7 is stored as the layer's kind, and the layer is hidden with it.
    EXPECT_EQ(other.byKind, 7);
    EXPECT_TRUE(other.dwFlags & LAYER_FLAG_HIDDEN);

    struct Case {
        const char* op;
        BYTE kind;
        float u, v, speedU;
        DWORD interval;
    };
    // The order of the cases matters, because the layer is not reset between them. The scroll case
    // still expects the 0.5 and 0.5 left by cell 6, and the case with 0 columns and 0 rows expects
    // the same offsets as the one before it.
    const Case cases[] = {
        {"material_anim 255 1 1 250 -500 40 0 0", LAYER_KIND_SCROLL, 0.5f, 0.5f, 0.25f, 40},
        {"material_anim 255 1 2 4 2 100 2 5", LAYER_KIND_FRAMES, 0.5f, 1.f, 4.f, 100},
        {"material_anim 255 1 2 0 0 100 2 5", LAYER_KIND_FRAMES, 0.5f, 1.f, 0.f, 100},
        {"material_anim 255 1 3 4 2 70 0 0", 3, 0.5f, 1.f, 0.f, 70},
    };
    for (const Case& c : cases) {
        Load(std::string("scenario\nfunctions Main\nMain:\n    ") + c.op + "\n    end\n");
        Start(0);
        Frames(1);
        EXPECT_EQ(sheet.byKind, c.kind) << c.op;
        EXPECT_EQ(sheet.dwInterval, c.interval) << c.op;
        EXPECT_FLOAT_EQ(sheet.fSpeedU, c.speedU) << c.op;
        EXPECT_FLOAT_EQ(sheet.mTexture._31, c.u) << c.op;
        EXPECT_FLOAT_EQ(sheet.mTexture._32, c.v) << c.op;
        // Guards the case with 0 columns and 0 rows, where a division by either would give an
        // infinity or a NaN.
        EXPECT_TRUE(std::isfinite(sheet.mTexture._31) && std::isfinite(sheet.mTexture._32));
        // The kind 3 case depends on this: its first operand is 4, yet it expects the speed to be
        // still 0.
        sheet.fSpeedU = 0; // so the next case shows what it sets
    }
    // These come from the "2 5" of the frame cases. The kind 3 case after them passes 0 0 and must
    // not overwrite them.
    EXPECT_EQ(sheet.byLastFrame, 2);
    EXPECT_EQ(sheet.byLoopFrame, 5);
}

TEST_F(SceneOps, EffectsStartOnHandlesRunAheadWaitAndStop) {
    Load(std::string(R"(scenario
functions Main Again Bad Stop
Main:
    load_effect 0 "glow"
    load_effect 1 "flash"
    load_effect 8 "glow"
    )") + PlayEffect(0, 2, 255, 1000, 0, -2500, 0, 90, 0, 1000, 255, 25) +
         R"(
    )" + PlayEffect(1, 3, 255, 0, 0, 0, 0, 0, 0, 2000, 255, 0) +
         R"(
    wait_effect 3 0
    set_work 1 (1)
    end
Again:
    )" + PlayEffect(0, 2, 255, 0, 0, 0, 0, 0, 0, 1000, 255, 0) +
         R"(
    end
Bad:
    )" + PlayEffect(0, 9, 255, 0, 0, 0, 0, 0, 0, 1000, 255, 0) +
         R"(
    )" + PlayEffect(100, 4, 255, 0, 0, 0, 0, 0, 0, 1000, 255, 0) +
         R"(
    wait_effect 5 0
    wait_effect 12 0
    stop_effect 40 0
    set_work 2 (1)
    end
Stop:
    stop_effect 2 0
    release_effect 1
    end
)");
    Start(0);
    Frames(1);
    ASSERT_NE(g_SysEffect[0], nullptr);
    ASSERT_NE(g_SysEffect[1], nullptr);
    EXPECT_EQ(g_SysEffect[8], nullptr) << "slots above 7 are the fixed effects";
    CBattleEffect* glow = ScriptWork(2);
    ASSERT_NE(glow, nullptr);
    // The operands 1000, 0 and -2500 are thousandths, while the 90 for the rotation is taken as
    // whole degrees.
    EXPECT_EQ(glow->curPos, D3DXVECTOR3(1.f, 0.f, -2.5f));
    EXPECT_FLOAT_EQ(glow->rotation.y, 90.f);
    EXPECT_FLOAT_EQ(glow->particles[0].totalAge, 20.f) << "pre-run 25 ms: two steps of 10";
    CBattleEffect* flash = ScriptWork(3);
    ASSERT_NE(flash, nullptr);
    EXPECT_FLOAT_EQ(flash->scale.x, 2.f);
    EXPECT_EQ(Work(1), 0) << "waits for the flash";
    // The flash needs about 800 ms, 400 of emitting and 400 for its last particles. Thirty steps
    // of 33.3 ms make 1000 ms, so the bound stops the loop if the effect fails to end.
    for (int i = 0; i < 30 && ScriptWork(3); ++i) {
        UpdateEffects(33.333332f);
        Frames(1);
    }
    EXPECT_EQ(ScriptWork(3), nullptr);
    // One more frame lets wait_effect see that the handle is dead, whichever step the flash ended
    // in.
    Frames(1);
    EXPECT_EQ(Work(1), 1);

    // Playing on a held handle ends what it held.
    const EffectHandle before = g_ScriptEffect[2];
    Start(1);
    Frames(1);
    EXPECT_EQ(GetEffectWork(before), nullptr);
    ASSERT_NE(ScriptWork(2), nullptr);

    // Handle 9 plays without a handle, slot 100 plays nothing; bad waits and stops go on.
    int working = 0;
    // A work with flags 0 is free, so this counts the effects in use before Bad runs.
    for (const CBattleEffect& w : g_BattleEffect)
        working += w.flags != 0;
    Start(2);
    Frames(1);
    int after = 0;
    for (const CBattleEffect& w : g_BattleEffect)
        after += w.flags != 0;
    // Just one effect is added: the glow asked for on handle 9 does start, but slot 100 holds no
    // data and starts nothing.
    EXPECT_EQ(after, working + 1);
    EXPECT_EQ(g_ScriptEffect[4], 0);
    EXPECT_EQ(Work(2), 1);

    Start(3);
    Frames(1);
    // stop_effect clears the script's handle, and release_effect then empties data slot 1.
    EXPECT_EQ(g_ScriptEffect[2], 0);
    EXPECT_EQ(g_SysEffect[1], nullptr);
}

TEST_F(SceneOps, PlacedEffectsRestartTakeTheirParametersAndStop) {
    // Data numbers from 128 up in a script mean placed effects, so the 129 below is place 1.
    SEffectPlace& p = g_EffectPlace[1];
    std::snprintf(p.rec.szName, sizeof p.rec.szName, "glow");
    p.rec.pos[0] = 3.f, p.rec.pos[2] = 4.f;
    p.rec.scale[0] = p.rec.scale[1] = p.rec.scale[2] = 1.f;
    ASSERT_TRUE(LoadEffect(&p.data, "glow", false));
    // The count must cover index 1. Place 0 stays zeroed and is not used.
    g_EffectPlaceCount = 2;
    Load(std::string(R"(scenario
functions Main Stop
Main:
    )") + PlayEffect(129, 0, 255, 0, 0, 0, 0, 0, 0, 1000, 255, 0) +
         R"(
    placed_effect_param 129 1 77
    placed_effect_param 129 2 -5
    placed_effect_param 200 1 1
    end
Stop:
    stop_effect 129 2
    end
)");
    Start(0);
    Frames(1);
    CBattleEffect* w = GetEffectWork(p.handle);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(g_ScriptEffect[0], 0) << "a placed effect takes no script handle";
    // The position comes from the placed record, since the operands in the script are all 0.
    EXPECT_EQ(w->curPos, D3DXVECTOR3(3.f, 0.f, 4.f));
    // Parameter 1 is the zone id and parameter 2 the zone value. The call for 200 names a place
    // past the count and changes nothing.
    EXPECT_EQ(w->zoneId, 77);
    EXPECT_EQ(w->zoneValue, -5);

    // The second argument becomes the zone id of the new work, in place of the 77 set by the
    // script.
    RestartPlacedEffect(1, 12);
    CBattleEffect* again = GetEffectWork(p.handle);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, w);
    EXPECT_EQ(again->zoneId, 12);
    RestartPlacedEffect(2, 1); // past the count: nothing
    RestartPlacedEffect(-1, 1);

    Start(1);
    Frames(1);
    // The handle is given up at once, although the work itself may live on until its particles are
    // gone.
    EXPECT_EQ(p.handle, 0);
    UpdateEffects(10.f);
    EXPECT_FALSE(again->flags & EFFECT_FLAG_EMITTING) << "mode 2 lets it die out";
}

TEST_F(SceneOps, ZoneHitEffectFollowsTheMember) {
    ASSERT_TRUE(LoadEffect(&g_SysEffect[8], "glow", false));
    // The flag is set on the shared effect data before the effect is put, since the test needs a
    // glow that moves with its actor.
    g_SysEffect[8]->flags |= EFFDATA_FOLLOW;
    SActorRecord* a = GetChrActor(0);
    ASSERT_NE(a, nullptr);
    a->vPos[0] = 5.f, a->vPos[2] = -1.f;
    PutZoneHitEffect(0);
    PutZoneHitEffect(8); // not a party member
    CBattleEffect* hit = nullptr;
    int n = 0;
    for (CBattleEffect& w : g_BattleEffect)
        if (w.flags) hit = &w, ++n;
    // A count of one shows that the call for member 8 started nothing.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(hit->curPos, D3DXVECTOR3(5.f, 0.f, -1.f));
    a->vPos[0] = 6.f;
    UpdateEffects(10.f);
    // The move is picked up in UpdateEffects, so the actor is moved first and the effect updated
    // after it.
    EXPECT_FLOAT_EQ(hit->curPos.x, 6.f) << "the effect follows its actor";
}

// Particles of an effect whose work carries a zone id touch a party member: the zone it names
// acts on that member once until the zone value's ms are up, and its system effect is put on the
// member one unit above its feet. Zone id 0 (every effect's own), a zone that is not active or an
// id past the zones does nothing.
TEST_F(SceneOps, TouchingParticlesActOnceAMemberAndZoneWithTheZonesEffect) {
    // Member 0 is the only one in the party, so hit points can be lost in one place only.
    g_GameState.adwPartyOrder[0] = 0;
    for (int i = 1; i < MAX_PARTY; ++i)
        g_GameState.adwPartyOrder[i] = 255;
    g_GameState.chr[0].wFlags = CHR_FLAG_PARTY;
    SChrStatus* st = GetChrStatus(0);
    st->dwHpMax = st->dwHp = 100;
    SActorRecord* a = GetChrActor(0);
    ASSERT_NE(a, nullptr);
    a->vPos[0] = 3.f, a->vPos[1] = 0.f, a->vPos[2] = 4.f;
    ASSERT_TRUE(LoadEffect(&g_SysEffect[8], "glow", false));   // the damage flash
    ASSERT_TRUE(LoadEffect(&g_SysEffect[11], "flash", false)); // the heal
    SEffectData* ember = nullptr;
    ASSERT_TRUE(LoadEffect(&ember, "ember", false));
    const float none[6] = {};
    ASSERT_TRUE(SetTriggerZone(5, ZONE_DAMAGE, ZONE_ACTIVE, 7, 0, 0, none));
    ASSERT_TRUE(SetTriggerZone(6, ZONE_HEAL, ZONE_ACTIVE, 10, 0, 0, none));
    // This zone has the same kind and strength as zone 5 and differs in the missing active flag,
    // so that flag alone decides the call with zone 7 further down.
    ASSERT_TRUE(SetTriggerZone(7, ZONE_DAMAGE, 0, 7, 0, 0, none)); // in use, not active

    // The ember on the member, carrying zone 5: its particles touch it every update.
    const D3DXVECTOR3 at(3.f, 0.5f, 4.f), zero(0, 0, 0), one(1, 1, 1);
    CBattleEffect* w = PutEffectAt(nullptr, nullptr, &at, nullptr, nullptr, &zero, &one, nullptr,
                                   ember, nullptr, 0, 1, false);
    ASSERT_NE(w, nullptr);
    w->zoneId = 5;
    w->zoneValue = 300;
    // Finds the running effects of one kind by their data pointer, since all kinds share
    // g_BattleEffect.
    auto effects = [](const SEffectData* d) {
        std::vector<const CBattleEffect*> out;
        for (const CBattleEffect& e : g_BattleEffect)
            if (e.flags && e.data == d) out.push_back(&e);
        return out;
    };
    std::vector<int> hits;
    for (int ms = 0; ms < 1000; ms += 50) {
        const DWORD before = st->dwHp;
        // The effects act first and the zones' clocks run after them, in steps of 50 ms. A mark of
        // 300 ms can therefore end up to one step off, which is the tolerance allowed below.
        UpdateEffects(50.f);
        UpdateTriggerZones(50.f);
        if (st->dwHp != before) hits.push_back(ms);
    }
    ASSERT_GE(hits.size(), 3u) << "the particles reached the member";
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_NEAR(hits[i] - hits[i - 1], 300, 50) << "once per zone value, not per particle";
    // Each hit costs the 7 points of zone 5, so three hits leave 79 and four leave 72.
    EXPECT_EQ(st->dwHp, 100u - 7 * hits.size());
    const auto flashes = effects(g_SysEffect[8]);
    ASSERT_FALSE(flashes.empty());
    EXPECT_EQ(flashes[0]->curPos, D3DXVECTOR3(3.f, 1.f, 4.f)) << "one unit above the member";
    // The ember still carries zone 5 and would go on hitting the member during the direct calls.
    EndAllEffects();

    // Straight calls: the heal zone heals and puts the heal effect; the zone value 0 marks for
    // good; zone 7 (not active), zone 40 and member 8 change nothing.
    st->dwHp = 50;
    PutZoneMemberEffect(0, 6, 0);
    EXPECT_EQ(st->dwHp, 60u);
    EXPECT_EQ(effects(g_SysEffect[11]).size(), 1u);
    // A mark with a time would be long over after 100 seconds. The one made with zone value 0 has
    // to remain.
    UpdateTriggerZones(100000.f);
    PutZoneMemberEffect(0, 6, 0);
    EXPECT_EQ(st->dwHp, 60u) << "marked for good";
    ASSERT_TRUE(SetTriggerZone(6, ZONE_HEAL, ZONE_ACTIVE, 10, 0, 0, none));
    PutZoneMemberEffect(0, 6, 0);
    EXPECT_EQ(st->dwHp, 70u) << "setting the zone again clears its marks";
    const size_t before = effects(g_SysEffect[8]).size();
    // Zone 0 is made active on purpose, so that the call below is turned away for its id and not
    // for an idle zone.
    ASSERT_TRUE(SetTriggerZone(0, ZONE_DAMAGE, ZONE_ACTIVE, 7, 0, 0, none));
    PutZoneMemberEffect(0, 0, 500); // every effect's own id: no zone
    PutZoneMemberEffect(0, 7, 500);
    PutZoneMemberEffect(0, 40, 500);
    // Zone 5 is active here, so only the member number can stop this call.
    PutZoneMemberEffect(8, 5, 500);
    EXPECT_EQ(st->dwHp, 70u);
    EXPECT_EQ(effects(g_SysEffect[8]).size(), before);
    // The works point to the data released below, so they have to end first.
    EndAllEffects();
    CEffectMngr::Release(&ember);
    CEffectMngr::Release(&g_SysEffect[8]);
    CEffectMngr::Release(&g_SysEffect[11]);
    // The fixture's TearDown does not touch the zones, so they are cleared here for the tests that
    // follow.
    ClearTriggerZones();
}

// The scene's cut-in is record 0: placed on the 200 line and sliding in; clear forgets the
// picture. (Its frames are read back in the running game, at the village's door.)
TEST_F(SceneOps, CutInStartsRecordZeroAndClearForgetsIt) {
    // The fixture does not reset the cut-ins either, so this test does it at both ends.
    InitCutIns();
    Load(R"(scenario
functions Show Clear Long
Show:
    cut_in 0 "CTI00100"
    end
Clear:
    cut_in 1
    end
Long:
    cut_in 0 "CTI0010012345678901234567890123"
    end
)");
    Start(0);
    Frames(1);
    // A reference, so the checks after Clear and Long see the same record as it changes.
    const CCutIn& c = g_CutIn[0];
    EXPECT_STREQ(c.m_szName, "CTI00100");
    EXPECT_EQ(c.m_byState, CUT_IN_SLIDE);
    EXPECT_FLOAT_EQ(c.m_fTimer, CUT_IN_STAGE_MS);
    EXPECT_FLOAT_EQ(c.m_fX, 0.0f);
    EXPECT_FLOAT_EQ(c.m_fY, 200.0f);
    for (int r = 1; r < CUT_IN_COUNT; ++r)
        EXPECT_EQ(g_CutIn[r].m_byState, CUT_IN_IDLE) << r;
    // One frame was enough for the task to reach its end, although the picture is still sliding
    // in.
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE) << "no wait";

    Start(1);
    Frames(1);
    EXPECT_STREQ(c.m_szName, "");
    EXPECT_EQ(c.m_pTexture, nullptr);

    Start(2); // a name past the record's 15 characters is cut there
    Frames(1);
    // CTI00100 is 8 characters, and the next 7 digits fill the 15.
    EXPECT_STREQ(c.m_szName, "CTI001001234567");
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE);
    InitCutIns();
}

TEST_F(SceneOps, TruncatedOperandsEndTheTask) {
    std::vector<uint8_t> file = Assemble("scenario\nfunctions Main\nMain:\n    end\n");
    ASSERT_LE(file.size() + 4, SCRIPT_BUFFER_SIZE);
    Load("scenario\nfunctions Main\nMain:\n    end\n");
    // The buffer's last bytes: play_effect with its operands cut by the buffer's end.
    BYTE* buf = g_Script.m_pBuffer[0];
    // Ten bytes from the end of the buffer there is room for the operation but not for its 52
    // operand bytes.
    const WORD at = WORD(SCRIPT_BUFFER_SIZE - 10);
    buf[at] = 0x80;
    // The script's size is raised to the whole buffer, so the position counts as inside the script
    // and the operands alone run over the end.
    g_Script.m_adwSize[0] = SCRIPT_BUFFER_SIZE;
    EventStart(&g_EventTask, 0, 0, 0xFFFF);
    // EventStart sets the task up at function 0, so the position is overwritten after it and not
    // before.
    g_EventTask.wPc = at;
    Frames(2);
    EXPECT_EQ(g_EventTask.byState, SCP_TASK_FREE);
    // The operation must give up before it acts on half-read operands, so no effect may have been
    // started.
    for (const CBattleEffect& w : g_BattleEffect)
        EXPECT_EQ(w.flags, 0);
}

} // namespace

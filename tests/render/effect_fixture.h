// Effect tests: a loose data folder of their own ("<tmp>/effect1/..."), effect files written
// from sources with kt4tool's writer, a clean cache, pool and trail table.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/system.h"
#include "core/work_area.h"
#include "platform/files.h"
#include "render/effect_data.h"
#include "render/effect_placement.h"
#include "render/effect_work.h"
#include "render/particle_trail.h"
#include "tools/effect_writer.h"

// Gives each effect test a temporary data folder and work buffer, points the program's globals at
// them and starts from an empty cache, work pool and placement table. A test usually goes from
// source text through WriteEffects to files, through Load to a cached record and through Start to
// a playing work, whose particles it then inspects. Because the globals outlive the fixture,
// TearDown ends the works, releases the cache and puts the saved values back before the folder is
// removed.
struct EffectFixture : ::testing::Test {
    std::filesystem::path dir;
    std::vector<BYTE> work;
    BYTE* savedBuff = nullptr;
    BYTE savedLib = 0;

    void SetUp() override {
        char t[] = "/tmp/kt4effect.XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        char game[MAX_PATH];
        ASSERT_TRUE(HostPathToGamePath(dir.c_str(), game, sizeof(game)));
        std::string data = std::string(game) + "\\";
        // Strictly less, so that the copy of size() + 1 bytes has room for the terminating zero.
        ASSERT_LT(data.size(), sizeof(g_szDataDir));
        std::memcpy(g_szDataDir, data.c_str(), data.size() + 1);
        // The vector owns this memory, so g_pBuffWork must be put back before the fixture goes
        // away.
        work.resize(TEMP_BUFF_OFFSET + 0x10000);
        savedBuff = g_pBuffWork, g_pBuffWork = work.data();
        savedLib = g_bUseLib, g_bUseLib = 0;
        InitEffectMngr();
        ResetEffectWorks();
        std::memset(static_cast<void*>(g_EffectPlace), 0, sizeof(g_EffectPlace));
        g_EffectPlaceCount = 0;
        // A fixed seed makes random particle values repeat from run to run.
        SeedRandom(12345);
    }
    void TearDown() override {
        EndAllEffects();
        ReleaseEffectMngr();
        ResetEffectWorks();
        g_pBuffWork = savedBuff, g_bUseLib = savedLib;
        g_szDataDir[0] = '\0';
        std::filesystem::remove_all(dir);
    }
    // Writes every effect of the source under effect1/<folder>/; fails the test on a bad source.
    void WriteEffects(const std::string& source, const char* folder = "battle") {
        std::vector<EffectSourceFile> files;
        std::string why;
        ASSERT_TRUE(ParseEffectSource(source, files, &why)) << why;
        for (const EffectSourceFile& f : files)
            WriteFile(folder, f.name + ".eff", MakeEffectFile(f.data));
    }
    void WriteFile(const char* folder, const std::string& name, const std::vector<uint8_t>& data) {
        std::filesystem::path p = dir / "effect1" / folder;
        std::filesystem::create_directories(p);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test loads it.
        std::ofstream(p / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    SEffectData* Load(const char* name) {
        SEffectData* d = nullptr;
        EXPECT_TRUE(LoadEffect(&d, name, false)) << name;
        return d;
    }
    // Starts through PutEffectAt, so the handle keeps its value when the work ends by itself; ask
    // GetEffectWork whether it still runs.
    static CBattleEffect* Start(EffectHandle* h, SEffectData* d, D3DXVECTOR3 pos = {0, 0, 0}) {
        D3DXVECTOR3 rot(0, 0, 0), scale(1, 1, 1);
        return PutEffectAt(h, nullptr, &pos, nullptr, nullptr, &rot, &scale, nullptr, d, nullptr, 0,
                           0, false);
    }
    // A negative emitter counts all of them. A particle kept only by its fading trail is in use
    // but not alive, so it is not counted here, while First can still return it.
    static int LiveParticles(const CBattleEffect* w, int emitter = -1) {
        int n = 0;
        for (const CParticleOne& p : w->particles)
            if ((p.flags & PARTICLE_ALIVE) && (emitter < 0 || p.EmitterIndex() == emitter)) ++n;
        return n;
    }
    static const CParticleOne* First(const CBattleEffect* w, int emitter) {
        for (const CParticleOne& p : w->particles)
            if ((p.flags & PARTICLE_IN_USE) && p.EmitterIndex() == emitter) return &p;
        return nullptr;
    }
};

// An endless glow: the smallest effect that plays.
inline const char* kGlowSource = R"(
effect glow
texture 0 glow.bmp
emitter 0
  kind 0
  key scale 0 0 1 1 1 1 1 1
  color1 0 0 255 255 255 255
)";

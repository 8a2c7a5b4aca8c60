// The effect data cache: sharing by base name, reference counts, refusals of damaged files,
// run-time fields cleared, children.
#include "tests/render/effect_fixture.h"

// Checks the effect data cache by writing effect files into the fixture's folder, loading them and
// reading the slot tables afterwards. A load either adds a reference to the slot that already
// holds the base name or takes a free slot. Release gives a reference back, nulls the caller's
// pointer and, at zero, empties the slot's name, so an empty name is how the tests recognise a
// free slot. The counts are exact, so the tests rely on the empty cache that the fixture sets up
// before each of them.
TEST_F(EffectFixture, CacheSharesByBaseNameAndCountsReferences) {
    WriteEffects(std::string(kGlowSource) + "effect sysheal0\nemitter 0\n kind 3\n");
    SEffectData* a = Load("battle\\sysheal0.eff");
    SEffectData* b = Load("battle\\sysheal0"); // same base name: shared
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // The slot number is taken while the pointer is still valid, because Release nulls it. It
    // indexes the count and name tables alike.
    int slot = CEffectMngr::SlotOf(a);
    EXPECT_EQ(g_EffectDataRef[slot], 2);
    EXPECT_STREQ(g_EffectDataName[slot], "sysheal0");
    EXPECT_EQ(a->emitter[0].kind, 3);

    SEffectData* c = Load("battle\\SYSHEAL0.eff"); // letter case differs: a slot of its own
    EXPECT_NE(c, a);
    SEffectData* other = Load("battle\\glow.eff");
    EXPECT_NE(other, a);

    EffectHandle h = 0;
    ASSERT_NE(Start(&h, a), nullptr);
    EXPECT_EQ(CEffectMngr::Release(&b), 1);
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(IsEffectPlaying(a)) << "one reference left";
    SEffectData* keep = a;
    EXPECT_EQ(CEffectMngr::Release(&a), 0);
    EXPECT_EQ(g_EffectDataName[slot][0], '\0');
    EXPECT_EQ(GetEffectWork(h), nullptr) << "the last release ends the works playing it";
    EXPECT_FALSE(IsEffectPlaying(keep));

    SEffectData own{};
    SEffectData* p = &own;
    // Zero comes back here as well, so the return value alone does not tell that a slot was freed.
    EXPECT_EQ(CEffectMngr::Release(&p), 0);
    EXPECT_EQ(p, &own) << "a record outside the cache is left alone";
}

TEST_F(EffectFixture, DamagedFilesAreRefused) {
    WriteEffects(kGlowSource);
    // A sound image to start from, so that a case differs from a loadable file only by its own
    // damage.
    std::vector<uint8_t> good;
    {
        std::vector<EffectSourceFile> f;
        ASSERT_TRUE(ParseEffectSource(kGlowSource, f, nullptr));
        good = MakeEffectFile(f[0].data);
    }
    // A non-zero size cuts the file to that many bytes, otherwise value is written at offset at.
    // Two cases need more than one byte changed and are picked by name in the loop, which then
    // does not use their at and value.
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        size_t size;
    } cases[] = {
        {"short", 0, 0, 19407},         {"texidx", 100 + 33, 4, 0}, // texture index 4
        {"list", 100 + 254, 10, 0},                                 // display list 10
        {"keys", 100 + 404, 5, 0},                                  // five position keys
        {"spawnemi", 16292 + 1, 16, 0},                             // spawn of emitter 16
        {"spawnchi", 16292, 1, 0},                                  // child spawn ...
        {"texname", 0, 'a', 0},                                     // texture name without its end
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.size)
            bad.resize(c.size);
        else if (std::string(c.name) == "spawnchi")
            bad[16292] = 1, bad[16292 + 1] = 2;
        else if (std::string(c.name) == "texname")
            std::memset(bad.data(), 'a', 16);
        else
            bad[c.at] = c.value;
        WriteFile("battle", std::string(c.name) + ".eff", bad);
        // A junk pointer goes in, so the null seen afterwards must have been stored by the refused
        // load itself.
        SEffectData* d = reinterpret_cast<SEffectData*>(1);
        EXPECT_FALSE(LoadEffect(&d, (std::string("battle\\") + c.name).c_str(), false)) << c.name;
        EXPECT_EQ(d, nullptr) << c.name;
    }
    // A refused file must not keep a slot, or repeated failures would fill the cache.
    for (int i = 0; i < EFFECT_CACHE_SLOTS; ++i)
        EXPECT_EQ(g_EffectDataName[i][0], '\0');
    SEffectData* d = nullptr;
    EXPECT_FALSE(LoadEffect(&d, "battle\\missing", false));
    EXPECT_FALSE(LoadEffect(&d, "battle\\averyveryverylongname", false)) << "name beyond a slot";
}

TEST_F(EffectFixture, RunTimeFieldsClearedAndChildrenLoaded) {
    std::vector<EffectSourceFile> f;
    ASSERT_TRUE(ParseEffectSource(std::string(kGlowSource) + "effect parent\nchild 1 glow.eff\n"
                                                             "emitter 0\n kind 0\n",
                                  f, nullptr));
    SEffectData& p = f[1].data;
    // Junk is saved in the run-time fields, so zeros after the load can only come from the loader.
    // Emitter 3 is not in the source, which shows that the clearing reaches beyond the emitters an
    // effect sets up.
    p.texturePtr[0] = 0xDEADBEEF, p.childPtr[0] = 0x1234, p.liveWorks = 9;
    p.emitter[3].modelPtr = 0x5678;
    WriteFile("battle", "parent.eff", MakeEffectFile(p));
    WriteFile("battle", "glow.eff", MakeEffectFile(f[0].data));
    SEffectData* d = Load("battle\\parent.eff");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->texturePtr[0], 0u);
    EXPECT_EQ(d->childPtr[0], 0u);
    EXPECT_EQ(d->emitter[3].modelPtr, 0u);
    EXPECT_EQ(d->liveWorks, 0);
    EXPECT_EQ(GetEffectChild(d, 0), nullptr) << "an empty child name means no child";
    SEffectData* c = GetEffectChild(d, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, d);
    EXPECT_EQ(c->emitter[0].flags & EMITTER_ENABLED, EMITTER_ENABLED);
    int cs = CEffectMngr::SlotOf(c);
    // Nothing has loaded the child directly yet: this one reference belongs to the parent.
    EXPECT_EQ(g_EffectDataRef[cs], 1);
    SEffectData* g = Load("battle\\glow"); // a later shared load finds the child's slot
    EXPECT_EQ(g, c);
    EXPECT_EQ(g_EffectDataRef[cs], 2);
    CEffectMngr::Release(&d);
    EXPECT_EQ(g_EffectDataRef[cs], 1) << "the parent gave its child reference back";
    CEffectMngr::Release(&g);
    EXPECT_EQ(g_EffectDataName[cs][0], '\0');
}

TEST_F(EffectFixture, FullCacheRefuses) {
    std::string src;
    // The loop makes one effect more than there are slots. With 100 slots, e0 to e99 fill the
    // cache and e100 exists on disk, so its refusal comes from the full cache and not from a
    // missing file.
    for (int i = 0; i <= EFFECT_CACHE_SLOTS; ++i)
        src += "effect e" + std::to_string(i) + "\nemitter 0\n kind 0\n";
    WriteEffects(src);
    SEffectData* d = nullptr;
    // The pointer is overwritten without a release, so the references stay and the slots remain
    // taken.
    for (int i = 0; i < EFFECT_CACHE_SLOTS; ++i)
        ASSERT_TRUE(LoadEffect(&d, ("battle\\e" + std::to_string(i)).c_str(), false)) << i;
    EXPECT_FALSE(LoadEffect(&d, "battle\\e100", false));
    EXPECT_EQ(d, nullptr);
}

TEST_F(EffectFixture, SystemEffectsLoadTheirList) {
    std::string src;
    for (int i = 8; i < SYS_EFFECTS; ++i) {
        std::string n = g_SysEffectNames[i];
        if (n.empty()) continue;
        n = n.substr(0, n.size() - 4); // without ".eff"
        // A name can occur twice in the list but is written once. The newline in the search text
        // keeps a name from matching a longer one that starts with it.
        if (src.find("effect " + n + "\n") == std::string::npos)
            src += "effect " + n + "\nemitter 0\n kind 0\n";
    }
    std::vector<EffectSourceFile> files;
    ASSERT_TRUE(ParseEffectSource(src, files, nullptr));
    for (const EffectSourceFile& f : files) {
        std::string n = f.name;
        // The text before the backslash is the folder: battle\damage0 becomes damage0.eff in
        // battle.
        size_t s = n.find('\\');
        WriteFile(n.substr(0, s).c_str(), n.substr(s + 1) + ".eff", MakeEffectFile(f.data));
    }
    LoadSystemEffects();
    for (int i = 0; i < SYS_EFFECTS; ++i)
        EXPECT_EQ(g_SysEffect[i] != nullptr, g_SysEffectNames[i][0] != '\0') << i;
    EXPECT_EQ(g_SysEffect[11], g_SysEffect[12]);
    // Two list entries share one record with a reference each, so the release of the list has to
    // give back both before the slot is free.
    EXPECT_EQ(g_EffectDataRef[CEffectMngr::SlotOf(g_SysEffect[11])], 2);
    ReleaseSystemEffects();
    for (int i = 0; i < EFFECT_CACHE_SLOTS; ++i)
        EXPECT_EQ(g_EffectDataName[i][0], '\0');
}

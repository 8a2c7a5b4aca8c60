// Map objects: the OPS file (its blocks, the 64-entry limits, short files, unsafe names), the
// open, close and loop animation with its timing, fades and world matrices; and, on the sample
// field's collision geometry with the sample object models, the door that the leader opens by
// walking into it, the lift that carries its rider, the platform that is stood on and blocks,
// attachment to an object frame and the character-index limits.
#include "field/map_object.h"
#include "core/game_state.h"
#include "core/input.h"
#include "field/lights.h"
#include "field_fixture.h"
#include "render/device_objects.h"
#include "script/script.h"
#include "render/fog.h"
#include "render/obj_file.h"
#include "tools/model_writer.h"
#include "tools/ops_writer.h"
#include "tools/packer.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs each test against the global object, light, fog and game state tables, with no sample field
// and no device. Tests fill the table either through ReadOpsImage or by hand with Put, then call
// the functions and read the same globals back. Because those tables outlive a test, both SetUp
// and TearDown reset them.
struct MapObjects : ::testing::Test {
    void SetUp() override {
        InitGameState();
        InitMapObjects();
        InitMapLights();
        InitFog();
        ResetChrAttachments(0);
    }
    void TearDown() override {
        // Tests hang models made with new on table entries and never delete them themselves, so
        // the release has to come while the entries still hold those pointers, before
        // InitMapObjects resets the table.
        ReleaseMapObjects(0);
        InitMapObjects();
        InitMapLights();
        InitGameState();
    }
    // Object 0..n-1 in the table, each without a model.
    static SMapObject& Put(int i, int32_t a, int32_t b, uint8_t fps, uint32_t flags = 0) {
        SMapObject& o = g_MapObjects[i];
        o.nFrameA = a, o.nFrameB = b, o.byFps = fps, o.dwFlags = flags;
        // The object starts at rest on frame A: the shown frame and the start frame of the next
        // animation agree.
        o.fFrame = (float)a, o.nStartFrame = a;
        // The count only grows, so Put(1, ...) after Put(0, ...) gives 2, and writing to entry 0
        // again does not drop entry 1.
        if (g_nMapObjects <= i) g_nMapObjects = (uint16_t)(i + 1);
        return o;
    }
};

// Builds a small map in which most fields carry their own value, so a field read from a
// neighbour's offset shows up as a wrong number rather than an accidental match.
OpsSource TwoObjects() {
    OpsSource s;
    SOpsObject a = MakeOpsObject("door.x", 1, 2, 3);
    a.fYaw = 90, a.dwFlags = MAPOBJ_TOUCH, a.nFrameA = 0, a.nFrameB = 30, a.dwFrame = 7;
    a.nStartFrame = 4, a.nTargetFrame = 30, a.nDuration = 500, a.nElapsed = 20, a.wSound = 12;
    a.byFps = 15;
    s.objects = {a, MakeOpsObject("lift.x", -4, 0, 9)};
    s.scene = GS_FLAG_FOG;
    s.fog = {0xFF102030, 30.f, 90.f, 0.f};
    s.sun.dir[0] = 1, s.sun.dir[1] = -1, s.sun.dir[2] = 2, s.sun.byShadow = 77;
    SMapLight l{};
    l.pos[0] = 5, l.colour[1] = 200, l.fIntensity = 1, l.fRadius = 4, l.wFlags = 1;
    s.lights = {l, l};
    // The two lights differ only in x, which lets a test tell whether the second record was read
    // at its own place.
    s.lights[1].pos[0] = 6;
    return s;
}

TEST_F(MapObjects, OpsBlocksReadAtTheirOffsets) {
    const std::vector<uint8_t> img = WriteOpsImage(TwoObjects());
    // A 2-byte object count, 312 bytes an object, 78 bytes for the blocks between objects and
    // lights, and 32 bytes a light: 2 + 624 + 78 + 64 = 768.
    ASSERT_EQ(img.size(), 2u + 2 * 312 + 78 + 2 * 32);
    // A bit that the map does not set, there to show that the scene flags are added to the state
    // and do not replace it.
    g_GameState.dwState = 0x4;
    ASSERT_TRUE(ReadOpsImage(img.data(), img.size()));
    ASSERT_EQ(g_nMapObjects, 2);
    const SMapObject& d = g_MapObjects[0];
    EXPECT_STREQ(d.szName, "door.x");
    EXPECT_EQ(d.vPos[2], 3.f);
    EXPECT_EQ(d.fYaw, 90.f);
    EXPECT_EQ(d.fPitch, 0.f);
    // The shown frame comes from dwFrame (7), not from nStartFrame (4); the two are kept apart in
    // the file.
    EXPECT_EQ(d.fFrame, 7.f);
    EXPECT_EQ(d.nStartFrame, 4);
    EXPECT_EQ(d.nDuration, 500);
    EXPECT_EQ(d.nElapsed, 20);
    EXPECT_EQ(d.wSound, 12);
    EXPECT_EQ(d.byFps, 15);
    EXPECT_EQ(d.fAlpha, 1.f);
    EXPECT_STREQ(g_MapObjects[1].szName, "lift.x");
    EXPECT_EQ(g_GameState.dwState, 0x4u | GS_FLAG_FOG);
    EXPECT_EQ(g_Fog.m_Map.dwColor, 0xFF102030u);
    EXPECT_EQ(g_GameState.fog.fEnd, 90.f) << "fog on: the map's fog becomes the current one";
    // The sun direction is scaled by 0.8, not normalised: the source (1, -1, 2) gives 0.8 and 1.6
    // for x and z.
    EXPECT_FLOAT_EQ(g_SunLight.dir[0], 0.8f);
    EXPECT_FLOAT_EQ(g_SunLight.dir[2], 1.6f);
    EXPECT_EQ(g_SunLight.byShadow, 77);
    ASSERT_EQ(g_nMapLights, 2);
    EXPECT_EQ(g_MapLights[1].pos[0], 6.f);
    EXPECT_EQ(g_MapLights[0].colour[1], 200);
}

// Objects and lights past the limit are skipped, yet their bytes must still be counted. If the
// reader advanced by 64 records in place of 70, the sun, fog and light blocks would be read from
// the middle of object data.
TEST_F(MapObjects, OpsCountsAbove64KeepTheFirstAndTheTailStaysInPlace) {
    OpsSource s = TwoObjects();
    s.objects.clear();
    for (int i = 0; i < 70; ++i)
        s.objects.push_back(MakeOpsObject(("o" + std::to_string(i)).c_str(), (float)i, 0, 0));
    // The lights added by the resize are zeroed, so each one gets its index as radius to identify
    // it after reading.
    s.lights.resize(66);
    for (int i = 0; i < 66; ++i)
        s.lights[i].fRadius = (float)i;
    const std::vector<uint8_t> img = WriteOpsImage(s);
    ASSERT_TRUE(ReadOpsImage(img.data(), img.size()));
    EXPECT_EQ(g_nMapObjects, MAP_OBJECT_MAX);
    EXPECT_STREQ(g_MapObjects[63].szName, "o63");
    EXPECT_EQ(g_SunLight.byShadow, 77) << "the sun block is read after all 70 records";
    EXPECT_EQ(g_Fog.m_Map.fStart, 30.f);
    EXPECT_EQ(g_nMapLights, MAP_LIGHT_MAX);
    EXPECT_EQ(g_MapLights[63].fRadius, 63.f);
}

// Cuts a good image at the edges of its blocks. A refused file must leave the reset state behind,
// not the previous map and not the part that was read before the cut.
TEST_F(MapObjects, ShortOpsFilesAreRefused) {
    const std::vector<uint8_t> good = WriteOpsImage(TwoObjects());
    struct {
        size_t size;
        const char* what;
    } cases[] = {{0, "empty"},
                 {1, "half a count"},
                 {2 + 312, "one of two records"},
                 {2 + 2 * 312 + 77, "the light count cut"},
                 {good.size() - 1, "the last light cut"}};
    for (const auto& c : cases) {
        g_GameState.dwState = 0;
        // Without this successful read the zero counts below would prove nothing, as the tables
        // could have been empty all along.
        ReadOpsImage(good.data(), good.size()); // a full table first
        // The good read has just set the fog flag, so the state is cleared again before the short
        // read is judged.
        g_GameState.dwState = 0;
        EXPECT_FALSE(ReadOpsImage(good.data(), c.size)) << c.what;
        EXPECT_EQ(g_nMapObjects, 0) << c.what;
        EXPECT_EQ(g_nMapLights, 0) << c.what;
        EXPECT_EQ(g_SunLight.byShadow, 128) << c.what << ": the sun block is the reset one";
        EXPECT_EQ(g_GameState.dwState, 0u) << c.what << ": no scene flags";
    }
    std::vector<uint8_t> big = good;
    big.resize(good.size() + 100, 0xCC);
    EXPECT_TRUE(ReadOpsImage(big.data(), big.size())) << "bytes after the lights are not read";
}

// A refused name becomes an empty string, but its record stays in the table. The indices of later
// objects therefore do not shift: 7 names and the unterminated one still give 8 entries. Any "..",
// slash, backslash or colon is enough for refusal, even the harmless looking "a..b.x".
TEST_F(MapObjects, ModelNamesAreBoundedAndUnsafeOnesRefused) {
    OpsSource s;
    const char* names[] = {"door.x", "..\\x.x", "sub\\door.x", "a/b.x", "C:door.x", "a..b.x", ".."};
    for (const char* n : names)
        s.objects.push_back(MakeOpsObject(n, 0, 0, 0));
    SOpsObject full = MakeOpsObject("", 0, 0, 0);
    std::memset(full.szName, 'a', sizeof full.szName); // no terminator
    s.objects.push_back(full);
    const std::vector<uint8_t> img = WriteOpsImage(s);
    ASSERT_TRUE(ReadOpsImage(img.data(), img.size()));
    ASSERT_EQ(g_nMapObjects, 8);
    EXPECT_STREQ(g_MapObjects[0].szName, "door.x");
    for (int i = 1; i < 7; ++i)
        EXPECT_STREQ(g_MapObjects[i].szName, "") << names[i];
    // With every byte of the name filled, the last one gives way to the terminator, which leaves
    // 255 characters.
    EXPECT_EQ(std::strlen(g_MapObjects[7].szName), 255u);
    EXPECT_EQ(g_MapObjects[7].fAlpha, 1.f) << "the fields after the name are intact";
}

TEST_F(MapObjects, SourceStatementsAndTheSampleVillage) {
    std::vector<uint8_t> text;
    ASSERT_TRUE(
        ReadHostFile((std::string(KT4_SOURCE_DIR) + "/sample/map/village.ops").c_str(), text));
    OpsSource s;
    std::string err;
    ASSERT_TRUE(ParseOpsSource(std::string(text.begin(), text.end()), &s, &err)) << err;
    const std::vector<uint8_t> img = WriteOpsImage(s);
    ASSERT_TRUE(ReadOpsImage(img.data(), img.size()));
    EXPECT_EQ(g_nMapObjects, 5);
    EXPECT_EQ(g_MapObjects[1].dwFlags, MAPOBJ_LOOP | MAPOBJ_SOLID | MAPOBJ_COLLISION);
    EXPECT_TRUE(g_GameState.dwState & GS_FLAG_FOG);
    EXPECT_EQ(g_nMapLights, 2);

    // The same s is parsed into again, so the new statements must replace the village's. Flags may
    // mix names and hex numbers: touch|0x400 reads as MAPOBJ_TOUCH | MAPOBJ_COLLISION.
    ASSERT_TRUE(ParseOpsSource("object a.x flags touch|0x400 frames 1 2 fps 9\nlight 1 2 3 "
                               "colour 1 2 3 radius 5\nscene fog|0x100\n",
                               &s, &err))
        << err;
    EXPECT_EQ(s.objects[0].dwFlags, MAPOBJ_TOUCH | MAPOBJ_COLLISION);
    EXPECT_EQ(s.objects[0].nFrameB, 2);
    // The three colour values land in elements 1 to 3, so the last number of "colour 1 2 3" is
    // found at index 3.
    EXPECT_EQ(s.lights[0].colour[3], 3);
    EXPECT_EQ(s.scene, GS_FLAG_FOG | 0x100u);
    // An unknown flag, an unknown statement, a fog with too few numbers and a position with two
    // coordinates.
    for (const char* bad :
         {"object a.x flags wobbly\n", "lamp 1 2 3\n", "fog 0xFF 1\n", "object a.x pos 1 2\n"}) {
        EXPECT_FALSE(ParseOpsSource(std::string("# c\n") + bad, &s, &err)) << bad;
        EXPECT_EQ(err.rfind("line 2", 0), 0u) << err;
    }
}

// The time per frame is a whole number of milliseconds, so 15 frames a second takes 66 ms a frame
// and the full run 1980 ms, not 2000. Half of that, 990 ms, shows frame 15.
TEST_F(MapObjects, AnimationDurationAndZeroSpeed) {
    Put(0, 0, 30, 15);
    StartMapObjectAnim(0, 30);
    EXPECT_EQ(g_MapObjects[0].nDuration, 1980) << "30 frames x (1000 / 15 = 66)";
    UpdateMapObjects(990);
    EXPECT_FLOAT_EQ(g_MapObjects[0].fFrame, 15.f);
    UpdateMapObjects(990);
    EXPECT_EQ(g_MapObjects[0].fFrame, 30.f);
    EXPECT_FALSE(g_MapObjects[0].dwFlags & MAPOBJ_ANIMATING);

    // No speed: the pose jumps to the target at once, and the next update ends the animation.
    Put(1, 0, 40, 0);
    StartMapObjectAnim(1, 40);
    EXPECT_EQ(g_MapObjects[1].fFrame, 40.f);
    EXPECT_EQ(g_MapObjects[1].nDuration, 0);
    UpdateMapObjects(10);
    EXPECT_FALSE(g_MapObjects[1].dwFlags & MAPOBJ_ANIMATING);
    EXPECT_EQ(g_MapObjects[1].fFrame, 40.f);
}

// Follows the flags through a whole cycle. MAPOBJ_OPEN is set when the opening starts, not when it
// ends, and is cleared when the closing starts; MAPOBJ_ANIMATING alone tells whether the object is
// still moving, and while it is set both open and close requests are ignored.
TEST_F(MapObjects, OpenCloseAndLoop) {
    SMapObject& o = Put(0, 0, 10, 100); // 10 ms a frame
    OpenMapObject(0);
    EXPECT_EQ(o.dwFlags, MAPOBJ_OPEN | MAPOBJ_SOUND | MAPOBJ_ANIMATING);
    EXPECT_EQ(g_abMapObjectOpening[0], 1);
    EXPECT_EQ(o.nDuration, 100);
    // Moved by hand so that a second open that restarted the animation would be visible in the
    // frame.
    o.fFrame = 3.f;
    OpenMapObject(0); // animating: nothing
    EXPECT_EQ(o.fFrame, 3.f);
    CloseMapObject(0);
    EXPECT_TRUE(o.dwFlags & MAPOBJ_OPEN) << "no close while animating";
    UpdateMapObjects(100);
    EXPECT_EQ(o.fFrame, 10.f);
    EXPECT_EQ(g_abMapObjectOpening[0], 0);
    EXPECT_EQ(o.dwFlags, MAPOBJ_OPEN | MAPOBJ_SOUND);
    OpenMapObject(0); // already at frame B: nothing
    EXPECT_FALSE(o.dwFlags & MAPOBJ_ANIMATING);

    CloseMapObject(0);
    EXPECT_EQ(o.dwFlags, MAPOBJ_ANIMATING) << "open and sound flags cleared";
    // Closing runs from frame 10 back to frame 0 in the same 100 ms, so 50 ms shows frame 5.
    UpdateMapObjects(50);
    EXPECT_FLOAT_EQ(o.fFrame, 5.f);
    UpdateMapObjects(50);
    EXPECT_EQ(o.fFrame, 0.f);
    EXPECT_EQ(o.dwFlags, 0u);
    // Jumps straight to frame B, with no update in between.
    SetMapObjectOpen(0);
    EXPECT_EQ(o.fFrame, 10.f);
    EXPECT_TRUE(o.dwFlags & MAPOBJ_OPEN);

    // A looping object that reaches its target starts again in the same update.
    SMapObject& l = Put(1, 2, 12, 100, MAPOBJ_LOOP);
    l.pModel = new CObjFile; // RestartLoopingMapObjects starts only objects with a model
    // Neither frame A nor frame B, so the check below shows that the restart goes back to frame A,
    // which is 2.
    l.fFrame = 7.f;
    RestartLoopingMapObjects();
    EXPECT_EQ(l.fFrame, 2.f);
    // At 10 ms a frame, 60 ms adds 6 frames to frame 2. The next 40 ms complete the 100 ms, and
    // the object is already back on frame 2 with no elapsed time, so frame 12 is never seen after
    // an update.
    UpdateMapObjects(60);
    EXPECT_FLOAT_EQ(l.fFrame, 8.f);
    UpdateMapObjects(40);
    EXPECT_EQ(l.fFrame, 2.f);
    EXPECT_TRUE(l.dwFlags & MAPOBJ_ANIMATING);
    EXPECT_EQ(l.nElapsed, 0);
    EXPECT_EQ(l.nDuration, 100);
}

TEST_F(MapObjects, FadesAndScriptIndices) {
    SMapObject& o = Put(0, 0, 0, 30);
    o.pModel = new CObjFile;
    FadeOutMapObject(&o, 500);
    UpdateMapObjects(250);
    EXPECT_FLOAT_EQ(o.fAlpha, 0.5f);
    UpdateMapObjects(250);
    EXPECT_EQ(o.fAlpha, 0.f);
    // A duration of zero marks that no fade is running.
    EXPECT_EQ(o.fFadeDuration, 0.f);
    FadeInMapObject(&o, 200);
    UpdateMapObjects(50);
    EXPECT_FLOAT_EQ(o.fAlpha, 0.25f);
    UpdateMapObjects(150);
    EXPECT_EQ(o.fAlpha, 1.f);
    FadeOutMapObject(&o, 0);
    EXPECT_EQ(o.fAlpha, 0.f) << "no time: at once";
    FadeInMapObject(nullptr, 10);

    // Indices from scripts outside the table do nothing.
    const SMapObject before = g_MapObjects[5];
    StartMapObjectAnim(5, 10);
    SetMapObjectFrame(5, 3);
    OpenMapObject(0xFFFF);
    SetMapObjectAnimSpeed(64, 9);
    EXPECT_EQ(std::memcmp(&before, &g_MapObjects[5], sizeof before), 0);
    EXPECT_EQ(GetMapObject(1), nullptr);
    EXPECT_EQ(GetMapObject(-1), nullptr);
    EXPECT_FALSE(IsMapObjectLoaded(1));
    EXPECT_TRUE(IsMapObjectLoaded(0));
}

// A sky object follows the camera target in x and z and keeps its own height. A billboard keeps
// its own position and takes its rotation from the view matrix.
TEST_F(MapObjects, SkyAndBillboardMatrices) {
    SMapObject& sky = Put(0, 0, 0, 0, MAPOBJ_SKY);
    sky.vPos[0] = 50, sky.vPos[1] = -20, sky.vPos[2] = 50;
    SCameraParam cam{};
    // The camera keeps the pointer, which is why changing cam in the loop has an effect. cam is a
    // local, so the game's own parameters must be selected again before the test ends.
    g_Camera.SelectParam(&cam);
    for (float h : {0.f, 40.f}) {
        cam.vTarget[0] = 3, cam.vTarget[1] = h, cam.vTarget[2] = -7;
        D3DXMATRIX m;
        GetMapObjectMatrix(0, &m);
        EXPECT_EQ(m._41, 3.f);
        EXPECT_EQ(m._42, -20.f) << "the height stays the object's";
        EXPECT_EQ(m._43, -7.f);
    }
    SMapObject& b = Put(1, 0, 0, 0, MAPOBJ_BILLBOARD);
    b.vPos[0] = 1, b.vPos[1] = 2, b.vPos[2] = 3;
    const D3DXVECTOR3 eye(10, 5, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&g_mView, &eye, &at, &up);
    D3DXMATRIX m, mv;
    GetMapObjectMatrix(1, &m);
    EXPECT_EQ(m._42, 2.f);
    // With the translation removed only rotation is left. An identity product with the view then
    // means that the billboard's rotation undoes the camera's.
    m._41 = m._42 = m._43 = 0;
    D3DXMatrixMultiply(&mv, &m, &g_mView);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(mv.m[r][c], r == c ? 1.f : 0.f, 1e-5f) << "turned to face the camera";
    // The view matrix and the selected camera are global and are not part of this fixture's reset,
    // so they are put back here.
    D3DXMatrixIdentity(&g_mView);
    g_Camera.SelectParam(&g_GameState.camera);
}

// ---------------------------------------------------------------------------------------------
// Characters and objects on the sample field

CObjFile* SampleModel(const char* name, bool collision) {
    // Converts a sample model source in memory and builds it without a device. On failure it
    // records a test failure and returns null, so a caller that uses the model goes on with a null
    // pointer. The returned model belongs to the caller, which stores it in the object table for
    // ReleaseMapObjects.
    std::vector<uint8_t> img;
    std::string err;
    if (!ConvertModelSource(std::string(KT4_SOURCE_DIR) + "/sample/models/" + name, false, {}, img,
                            &err)) {
        ADD_FAILURE() << err;
        return nullptr;
    }
    CObjFile* m = new CObjFile;
    if (!m->Create(nullptr, img.data(), img.size(), name, collision)) {
        ADD_FAILURE() << GetX3ReadError();
        delete m;
        return nullptr;
    }
    return m;
}

// Puts sample models into the object table on top of the field that FieldFixture loads, so
// characters meet real collision geometry. Add places an object, Step moves the objects and then
// the characters on them, and the tests read positions and flags back.
struct ObjectField : FieldFixture {
    void SetUp() override {
        FieldFixture::SetUp();
        InitMapObjects();
        ResetChrAttachments(0);
        // Events queued by an earlier test would otherwise still be waiting in the script object.
        g_Script.m_MapObjEvents.Clear();
    }
    void TearDown() override {
        // The objects go before the base fixture takes the field down.
        ReleaseMapObjects(0);
        InitMapObjects();
        FieldFixture::TearDown();
    }
    // Appends an object, so its index is the count before the call: the first is 0, the second 1.
    // Frame A stays at its reset value, and the model is built with collision data only if the
    // flags include MAPOBJ_COLLISION.
    static SMapObject& Add(const char* model, float x, float y, float z, uint32_t flags,
                           int32_t b = 0, uint8_t fps = 0) {
        SMapObject& o = g_MapObjects[g_nMapObjects++];
        std::snprintf(o.szName, sizeof o.szName, "%s", model);
        o.vPos[0] = x, o.vPos[1] = y, o.vPos[2] = z;
        o.dwFlags = flags, o.nFrameB = b, o.byFps = fps;
        o.pModel = SampleModel(model, (flags & MAPOBJ_COLLISION) != 0);
        return o;
    }
    // One world step of the objects and the characters on them.
    static void Step(float ms = kStep) {
        // Objects first: the characters take their places from the frames that this update has
        // just posed. The other way round they would lag one step behind.
        UpdateMapObjects(ms);
        UpdateChrAttachments();
    }
    static float DoorYaw(const SMapObject& o) {
        // The model must contain a frame named "door"; the result is used without a null check.
        return o.pModel->root.FindFrame("door", nullptr)->fYaw;
    }
};

TEST_F(ObjectField, TheLeaderOpensTheDoorByWalkingIntoItAndItTurnsOnTime) {
    // The panel: x 10.5..12.5 at z 13, hinged at x 10.5; 1000 frames at 3 ms a frame.
    SMapObject& door = Add("smpdoor.x", 9.5f, 0, 8, MAPOBJ_TOUCH, 1000, 255);
    // A step of zero time poses the frames without advancing an animation, so the geometry is in
    // place before anyone walks into it.
    Step(0);
    EXPECT_NEAR(DoorYaw(door), 0.f, 1e-3f);
    Place(11.5f, 0, 11.5f);
    // A follower that walks into it is blocked, and the door stays shut.
    EXPECT_EQ(BumpMapObjects(&Actor(1), 11.5f, 0, 12.8f), 0);
    EXPECT_FALSE(door.dwFlags & MAPOBJ_OPEN);
    // The leader is stopped by it; it opens, and his input freezes for 150 ms.
    g_GameState.dwInputLock = 0;
    Walk(BTN_UP, 30);
    // The panel stands at z 13; the leader is held short of it by his own extent.
    EXPECT_LT(Z(), 12.6f) << "stopped at the panel";
    EXPECT_TRUE(door.dwFlags & MAPOBJ_OPEN);
    EXPECT_TRUE(door.dwFlags & MAPOBJ_ANIMATING);
    EXPECT_EQ(g_GameState.dwInputLock, 150u);
    // 1000 / 255 is cut to 3 ms a frame, and 1000 frames of that make 3000 ms. The two steps of
    // 1500 ms below therefore show half and all of the 90 degree turn.
    EXPECT_EQ(door.nDuration, 3000);
    Step(1500);
    // Only the size of the angle is checked, as the direction of the turn does not matter here.
    EXPECT_NEAR(std::fabs(DoorYaw(door)), 45.f, 0.5f);
    Step(1500);
    EXPECT_NEAR(std::fabs(DoorYaw(door)), 90.f, 0.5f);
    EXPECT_FALSE(door.dwFlags & MAPOBJ_ANIMATING);
    // Open, it no longer blocks.
    EXPECT_EQ(BumpMapObjects(&Actor(0), X(), 0, 13.5f), 1);
    // The leader goes more than 10 units away: it closes again.
    Actor(0).vPos[2] = -4.f;
    // The door stands at z 8 and the leader now at z -4, 12 units away in z alone.
    Step(0);
    EXPECT_TRUE(door.dwFlags & MAPOBJ_ANIMATING);
    // The flags fall as soon as the closing starts; the panel itself needs the next 3000 ms to
    // return to 0.
    EXPECT_FALSE(door.dwFlags & (MAPOBJ_OPEN | MAPOBJ_SOUND));
    Step(3000);
    EXPECT_NEAR(DoorYaw(door), 0.f, 1e-3f);
}

// Checks that standing on an object frame is enough to be moved by it. The test never calls the
// ground contact after the start, so any height change must come from UpdateChrAttachments.
TEST_F(ObjectField, TheLiftCarriesItsRider) {
    // At rest to frame 10, up 1.5 by frame 30, at rest to 40, down by 60; 66 ms a frame.
    SMapObject& lift =
        Add("smplift.x", 13, 0, 12, MAPOBJ_LOOP | MAPOBJ_SOLID | MAPOBJ_COLLISION, 60, 15);
    RestartLoopingMapObjects();
    Step(0);
    // Placed a little above the slab, the leader settles on its top at 0.1 and the frame under him
    // is recorded.
    Place(13, 0.5f, 12);
    EXPECT_NEAR(Y(), 0.1f, 1e-5f) << "stands on the slab";
    EXPECT_EQ(g_apStandFrame[0], lift.pModel->root.FindFrame("lift", nullptr));
    EXPECT_EQ(g_awStandObject[0], 0);
    const float x = X(), z = Z();
    // Carried with the frame alone, no ground contact in between.
    for (int f = 1; f <= 45; ++f) {
        // 1000 / 15 is cut to 66, so this step is exactly one animation frame and f is the frame
        // shown.
        Step(66);
        // The slab top is 0.1 above the frame's origin. At frame 20, for example, it is 0.1 + 1.5
        // * 10 / 20 = 0.85.
        const float top = f <= 10 ? 0.1f : f <= 30 ? 0.1f + 1.5f * (f - 10) / 20.f : 1.6f;
        if (f <= 40) {
            EXPECT_NEAR(Y(), top, 1e-3f) << "frame " << f;
        }
    }
    // At frame 45 the lift has done 5 of its 20 frames down: 1.6 - 0.375 = 1.225. The run of 60
    // frames has not ended, so no loop restart is involved.
    EXPECT_LT(Y(), 1.6f - 0.1f) << "on its way down";
    EXPECT_NEAR(X(), x, 1e-4f);
    EXPECT_NEAR(Z(), z, 1e-4f);
    EXPECT_NEAR(Y(1), Y(), 1e-5f) << "the followers beside the leader ride along";
}

TEST_F(ObjectField, ThePlatformIsStoodOnAndTheRaisedLiftBlocks) {
    Add("smpplat.x", 2, 0, 14, MAPOBJ_SOLID | MAPOBJ_COLLISION);
    SMapObject& lift = Add("smplift.x", 9, 0, 14, MAPOBJ_SOLID | MAPOBJ_COLLISION, 60, 15);
    Step(0);
    // A vertical segment through the platform, from above its top to well below the ground; the
    // floor is where it meets the slab at 0.5.
    D3DXVECTOR3 floor, p0(2, 1.25f, 14), p1(2, -5, 14);
    ASSERT_TRUE(GetMapObjectFloor(&Actor(0), &p0, &p1, &floor));
    EXPECT_FLOAT_EQ(floor.y, 0.5f);
    // Walked onto from the south: up the 0.5 step and on it.
    Place(2, 0, 11);
    // Stops at z 13.5 so the leader does not walk off the far side; the limit of 60 steps ends the
    // loop if the step blocks him.
    for (int i = 0; i < 60 && Z() < 13.5f; ++i)
        Walk(BTN_UP, 1);
    EXPECT_GE(Z(), 13.5f);
    EXPECT_FLOAT_EQ(Y(), 0.5f);
    // A character without the object flag does not stand on objects.
    g_GameState.chr[1].wFlags &= ~CHR_FLAG_ON_OBJECTS;
    // The same segment found a floor for the leader, so only the cleared flag makes the
    // difference.
    EXPECT_FALSE(GetMapObjectFloor(&Actor(1), &p0, &p1, &floor));

    // The lift at rest lets a character step on; raised to 1.6 its side is a wall.
    Place(7, 0, 14);
    // BumpMapObjects returns 1 when the way is free and 0 when an object blocks it.
    EXPECT_EQ(BumpMapObjects(&Actor(0), 8.2f, 0, 14), 1);
    // Frame 35 lies in the rest at the top, between frames 30 and 40. The zero step after it
    // brings the geometry to that pose before the next test of the way.
    SetMapObjectFrame(1, 35);
    Step(0);
    EXPECT_EQ(BumpMapObjects(&Actor(0), 8.2f, 0, 14), 0);
    Actor(0).wFlags |= ACTOR_FLAG_PASS_THROUGH;
    EXPECT_EQ(BumpMapObjects(&Actor(0), 8.2f, 0, 14), 1) << "passes through everything";
    // Taken off again, or the check with the hidden lift would succeed for the wrong reason.
    Actor(0).wFlags &= ~ACTOR_FLAG_PASS_THROUGH;
    lift.dwFlags |= MAPOBJ_HIDDEN;
    EXPECT_EQ(BumpMapObjects(&Actor(0), 8.2f, 0, 14), 1) << "hidden objects take no part";
}

// An attachment ties a character to a frame by script, without standing on it: the lift here has
// neither the solid nor the collision flag. The object index and frame number are stored beside
// the frame pointer, which is what lets the link survive a reload of the model.
TEST_F(ObjectField, AttachmentFollowsTheFrameAndIndicesOutsideTheTablesAreIgnored) {
    SMapObject& lift = Add("smplift.x", 13, 0, 12, MAPOBJ_LOOP, 60, 15);
    RestartLoopingMapObjects();
    Step(0);
    Place(0, 0, 0);
    // Cleared first, to show that attaching sets the flag itself.
    g_GameState.chr[2].wFlags &= ~CHR_FLAG_ON_OBJECTS;
    // Frame names are matched without regard to case: the frame is called "lift".
    AttachChrToMapObject(2, 0, "LIFT");
    EXPECT_TRUE(g_GameState.chr[2].wFlags & CHR_FLAG_ON_OBJECTS);
    EXPECT_TRUE(Actor(2).wFlags & ACTOR_FLAG_ATTACHED);
    EXPECT_EQ(GetAttachFrame(2), lift.pModel->root.FindFrame("lift", nullptr));
    EXPECT_EQ(g_awAttachFrameNo[2], 2);
    for (int i = 0; i < 25; ++i)
        Step(66);
    EXPECT_NEAR(X(2), 13.f, 1e-4f);
    // 15 of the 20 rising frames give 1.125. Unlike a rider, who stands on the slab 0.1 higher, an
    // attached character sits at the origin of the frame.
    EXPECT_NEAR(Y(2), 1.5f * 15 / 20.f, 1e-3f) << "the frame's origin at frame 25";
    EXPECT_FALSE(SnapChrToGround(&Actor(2), false));
    EXPECT_NEAR(Y(2), 1.5f * 15 / 20.f, 1e-3f) << "the ground contact leaves it alone";

    // The model reloaded: the frame is found again by its number.
    ReleaseMapObjects(1);
    // The old pointer led into the released model, so it must be gone before the new one is
    // loaded.
    EXPECT_EQ(GetAttachFrame(2), nullptr);
    lift.pModel = SampleModel("smplift.x", false);
    RelinkChrAttachments();
    EXPECT_EQ(GetAttachFrame(2), lift.pModel->root.FindFrame("lift", nullptr));

    // Character indices outside 0..127.
    for (int k : {-1, 128, 1000})
        AttachChrToMapObject(k, 0, "lift");
    EXPECT_EQ(GetAttachFrame(128), nullptr);
    // This is -1 as an unsigned index, which a check for the upper limit alone has to catch.
    EXPECT_EQ(GetAttachFrame(0xFFFFFFFFu), nullptr);
    ClearChrStandFrame(200);
    Actor(3).dwChrIndex = 300;
    D3DXVECTOR3 floor, c(13, 1, 12), d(13, -5, 12);
    EXPECT_FALSE(GetMapObjectFloor(&Actor(3), &c, &d, &floor));
    EXPECT_FALSE(HitMapObjectSphere(&Actor(3), &c, &d, &floor));
    AttachChrToMapObject(3, 7, "lift"); // no such object: nothing
    // 0xFFFF marks a character that is attached to no object.
    EXPECT_EQ(g_awAttachObject[3], 0xFFFF);
}

} // namespace

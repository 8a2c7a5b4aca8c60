// The map cache: slot choice, the archive and loose paths with their time rules, and the user
// folder for octrees rebuilt in a folder that cannot be written.
#include "core/archive.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "core/work_area.h"
#include "field/colour_map.h"
#include "field/map_cache.h"
#include "field/octree.h"
#include "platform/atomic_file.h"
#include "tools/octree_writer.h"
#include "tools/packer.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The test's ".x" sources are triangle lists (set move).
bool ReadTriMesh(const char* gamePath, SMapMesh* out) {
    // Each corner becomes a vertex of its own, so nothing is shared between triangles: two
    // triangles give six positions and the indices 0 to 5.
    std::string host;
    if (!GamePathToHostPath(gamePath, host)) return false;
    STriangleLists lists;
    if (!ReadTriangleListFile(host, &lists, nullptr)) return false;
    out->positions.clear();
    out->indices.clear();
    for (const auto& t : lists.move)
        for (const auto& v : t.v) {
            // The index is the size before the push, so this line has to stay ahead of the next
            // one; swapped, every index would point one vertex too far.
            out->indices.push_back(static_cast<uint32_t>(out->positions.size()));
            out->positions.push_back(v);
        }
    return true;
}

// Counts attempts, not successes, since it goes up before the file is opened. SetUp sets it to 0,
// and a count unchanged across a load shows that no source mesh was asked for.
int s_meshReads = 0;
bool CountingReader(const char* path, SMapMesh* out) {
    ++s_meshReads;
    return ReadTriMesh(path, out);
}

// The cache, the data folder, the chip work area and the log are process-wide globals, so each
// test gets them pointed at a fresh temporary folder, and TearDown puts back what SetUp saved.
// Tests here can therefore run in any order, but not side by side in one process.
class MapCacheTest : public ::testing::Test {
  public:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kt4_mapcache_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/data/map/x-file");
        // Puts the user's data folder under the temporary root too, so octrees written there are
        // found by the tests and removed with the rest.
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        std::string data;
        ASSERT_TRUE(HostPathToGamePath((root + "/data/").c_str(), data));
        // The old folder has to be copied out before the next line writes over it.
        std::snprintf(savedDataDir, sizeof savedDataDir, "%s", g_szDataDir);
        std::snprintf(g_szDataDir, sizeof g_szDataDir, "%s", data.c_str());
        savedUseLib = g_bUseLib;
        g_bUseLib = 1;
        chip.resize(CHIP_WORK_SIZE);
        // The global points into the fixture's own vector, so chip must not be resized while a
        // test runs, and TearDown must put the old pointer back before the fixture dies.
        savedChip = g_pChipWork;
        g_pChipWork = chip.data();
        g_MapCache.Reset();
        g_dwFieldFlags = 0;
        s_meshReads = 0;
        SetMapMeshReader(CountingReader);
        // The working folder changes before the log is opened, because Log() looks for the log
        // file directly under root.
        oldDir = fs::current_path();
        fs::current_path(root);
        g_bLogOn = 1;
        ASSERT_TRUE(OpenDebugLog());
    }
    // The order matters: the log is closed and the working folder restored before root is deleted,
    // and the cache and archives are let go while the buffers they were given still exist.
    void TearDown() override {
        CloseDebugLog();
        g_bLogOn = 0;
        fs::current_path(oldDir);
        g_MapCache.Reset();
        SetMapMeshReader(nullptr);
        ReleaseArchives();
        g_pChipWork = savedChip;
        g_bUseLib = savedUseLib;
        std::snprintf(g_szDataDir, sizeof g_szDataDir, "%s", savedDataDir);
        g_dwFieldFlags = 0;
        fs::permissions(root + "/data/map/x-file", fs::perms::owner_all, fs::perm_options::add);
        // A folder without owner write permission would make remove_all throw. The iterator enters
        // a folder only on its next step, after the body has opened that folder up.
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_directory())
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
        unsetenv("XDG_DATA_HOME");
    }
    // The log so far; the log goes on afterwards.
    std::string Log() {
        // Closing first makes sure everything written is in the file. As the reopening starts
        // afresh, a call returns just the lines since the previous call, and a bare Log() in a
        // test throws earlier lines away.
        CloseDebugLog();
        std::ifstream f(root + "/KT42TXT.LOG", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        g_bLogOn = 1;
        OpenDebugLog(); // starts a new file
        logSoFar += s.str();
        return s.str();
    }
    std::string MapPath(const std::string& rel) const { return root + "/data/map/x-file/" + rel; }
    std::string GamePath(const std::string& hostPath) const {
        std::string g;
        EXPECT_TRUE(HostPathToGamePath(hostPath.c_str(), g));
        return g;
    }
    void WriteText(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        // The stream is a temporary, so the file is flushed and closed when this statement ends
        // and a load right after it sees the whole text.
        std::ofstream(path) << text;
    }
    static void SetTime(const std::string& path, int secondsFromNow) {
        fs::last_write_time(path, fs::file_time_type::clock::now() +
                                      std::chrono::seconds(secondsFromNow));
    }
    void UseSampleArchives() {
        // These buffers are members because the archive code goes on using them after this helper
        // returns. They are handed over before the folders are loaded.
        header.resize(LIB_HEADER_AREA_SIZE);
        temp.resize(LIB_TEMP_BUFF_SIZE);
        SetArchiveWorkAreas(header.data(), temp.data(), LIB_TEMP_BUFF_SIZE);
        SetArchiveFolder(GamePath(std::string(KT4_BIN_DIR) + "/game/").c_str());
        LoadArchiveDirs();
    }
    // Looks down a vertical segment from y 20 to y -20 and gives the height of the floor hit. A
    // null octree and a miss both give -999, which lies outside the segment and so can't be
    // mistaken for a floor.
    static float FloorAt(COctree* o, float x, float z) {
        D3DXVECTOR3 p0(x, 20, z), p1(x, -20, z), f;
        return o && o->GetFloor(&p0, &p1, &f) ? f.y : -999.0f;
    }

    std::string root, logSoFar;
    fs::path oldDir;
    char savedDataDir[GAME_PATH_SIZE];
    BYTE savedUseLib = 1;
    std::vector<BYTE> chip, header, temp;
    BYTE* savedChip = nullptr;
};

TEST_F(MapCacheTest, SlotChoiceOverFiveMapsAndABack) {
    const char* maps[] = {"a.x", "b.x", "c.x", "d.x", "e.x", "a.x"};
    const int slots[] = {0, 1, 2, 3, 0, 1};
    const DWORD recency[][4] = {{100, 0, 0, 0},    {99, 100, 0, 0},   {98, 99, 100, 0},
                                {97, 98, 99, 100}, {100, 97, 98, 99}, {99, 100, 97, 98}};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(LoadMapGeometry("", maps[i]));
        EXPECT_EQ(g_MapCache.m_nCurrent, slots[i]) << maps[i] << " #" << i;
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(g_MapCache.m_Slot[s].recency, recency[i][s]) << i;
    }
    std::string log = Log();
    std::string a = GamePath(MapPath("a.x")), e = GamePath(MapPath("e.x"));
    EXPECT_NE(log.find("-------------------- InitGeometry ------------------\n"),
              std::string::npos);
    EXPECT_NE(log.find("Use MapCache[0:" + a + "]\n"), std::string::npos);
    EXPECT_NE(log.find("Use MapCache[0:" + e + "]\n"), std::string::npos);
    EXPECT_NE(log.find("Use MapCache[1:" + a + "]\n"), std::string::npos);
    // No archives: every piece is missing, and that is no failure.
    EXPECT_NE(log.find("LoadMoveOctLB [a._CT] : Failed!.\n"), std::string::npos);
    EXPECT_NE(log.find("LoadColMapLB [a._LM] : Failed!.\n"), std::string::npos);
    // Without archives the colour map stays null as well, unlike the loose path, which leaves an
    // empty map object.
    EXPECT_EQ(g_pMoveOct, nullptr);
    EXPECT_EQ(g_pColorMap, nullptr);
}

TEST_F(MapCacheTest, TheSampleMapLoadsFromTheArchivesAndAnswers) {
    UseSampleArchives();
    ASSERT_TRUE(LoadMapGeometry("village\\", "village.x"));
    ASSERT_NE(g_pMoveOct, nullptr);
    ASSERT_NE(g_pShadowOct, nullptr);
    ASSERT_NE(g_pScrollOct, nullptr);
    ASSERT_NE(g_pColorMap, nullptr);
    EXPECT_FALSE(g_pColorMap->IsEmpty());
    EXPECT_EQ(g_dwFieldFlags & FIELD_FLAG_COLORMAP, FIELD_FLAG_COLORMAP);
    // The features of the map model's collision subset (sample/models/smap01.x).
    struct {
        // The expected height comes last: {4, 4, 0.5f} asks for a floor at y 0.5 above x 4, z 4.
        float x, z, y;
        const char* what;
    } floors[] = {
        {0, -3, 0.0f, "flat ground"},          {4, 4, 0.5f, "the step"},
        {-15, 13, 1.2f, "the ledge"},          {13, 4, 1.0f, "half way up the ramp"},
        {17.5f, 4, 2.0f, "the ramp's top"},    {12, -12, -2.0f, "the pit's floor"},
        {-10, -10, -1.0f, "the pool's floor"}, {0, 10.1f, 1.0f, "on the wall"},
        {-2, -16, 0.0f, "the dense spot"},
    };
    for (const auto& f : floors) {
        EXPECT_NEAR(FloorAt(g_pMoveOct, f.x, f.z), f.y, 1e-4f) << f.what;
        EXPECT_NEAR(FloorAt(g_pShadowOct, f.x, f.z), f.y, 1e-4f) << f.what;
    }
    // The sphere has radius 0.5 and its centre stops at z 9.5, so it touches a wall face at z 10.
    // Unstopped, the centre would reach 9.7 and the front 10.2, inside the wall.
    D3DXVECTOR3 c, w0(0, 0.5f, 9), w1(0, 0.5f, 9.7f);
    EXPECT_TRUE(g_pMoveOct->SweepSphere(&w0, &w1, 0.5f, &c, true)); // the wall stops a sphere
    EXPECT_NEAR(c.z, 9.5f, 1e-4f);
    EXPECT_FLOAT_EQ(FloorAt(g_pScrollOct, 0, 0), 0.0f);
    EXPECT_EQ(FloorAt(g_pScrollOct, 19, 0), -999.0f); // outside the scroll area
    std::string log = Log();
    EXPECT_NE(log.find("LoadMoveOctLB [village._CT] : success\n"), std::string::npos);
    EXPECT_NE(log.find("LoadShadowOctLB [village._HD] : success\n"), std::string::npos);
    EXPECT_NE(log.find("LoadScrollOctLB [village._CL] : success\n"), std::string::npos);
    EXPECT_NE(log.find("LoadColMapLB [village._LM] : success\n"), std::string::npos);

    // Entering it again takes the slot and loads nothing.
    COctree* move = g_pMoveOct;
    ASSERT_TRUE(LoadMapGeometry("field\\", "field.x"));
    EXPECT_FLOAT_EQ(FloorAt(g_pMoveOct, -7, 7), 0.5f); // the field's rise
    EXPECT_NE(g_pColorMap, nullptr);
    EXPECT_EQ(g_dwFieldFlags & FIELD_FLAG_COLORMAP, FIELD_FLAG_COLORMAP);
    EXPECT_NE(Log().find("LoadColMapLB [field._LM] : success\n"), std::string::npos);
    Log();
    // The name is given in capitals to show that the lookup ignores case. The same octree pointer
    // and the absence of a load line prove that the slot was reused.
    ASSERT_TRUE(LoadMapGeometry("VILLAGE\\", "VILLAGE.X"));
    EXPECT_EQ(g_pMoveOct, move);
    EXPECT_EQ(g_dwFieldFlags & FIELD_FLAG_COLORMAP, FIELD_FLAG_COLORMAP);
    log = Log();
    EXPECT_NE(log.find("MapCache find[0:"), std::string::npos);
    EXPECT_EQ(log.find("LoadMoveOctLB"), std::string::npos);

    // After a release every map loads again, into the least recent slot.
    g_MapCache.ReleaseAll();
    EXPECT_EQ(g_pMoveOct, nullptr);
    EXPECT_EQ(g_MapCache.m_Slot[0].name[0], '\0');
    EXPECT_EQ(g_MapCache.m_Slot[0].flags, 1u);
    ASSERT_TRUE(LoadMapGeometry("village\\", "village.x"));
    // Releasing clears the names but keeps the recency values. Slots 0 and 1 have been used while
    // 2 and 3 are still at 0, so the first lowest is slot 2; wiped values would have led to slot
    // 0.
    EXPECT_EQ(g_MapCache.m_nCurrent, 2);
    EXPECT_NE(g_pMoveOct, nullptr);
}

TEST_F(MapCacheTest, LooseMapsBuildTheirOctreesAndReadThemWhileCurrent) {
    // A folder of map20..map33 is loose even with archives on.
    const std::string ground = "grid -4 -4 4 4 0 2\n";
    // The fifth number of a grid is its height, and a box is given by its low and high corners, so
    // this box has its top at y 2. The drawn model and the move source differ on purpose: the
    // floor height at the origin tells which of them an octree was built from.
    WriteText(MapPath("map21/t01.x"), ground + "box -1 0 -1 1 2 1\n");
    WriteText(MapPath("map21/t01_move.x"), ground);
    ASSERT_TRUE(LoadMapGeometry("map21\\", "t01.x"));
    ASSERT_NE(g_pMoveOct, nullptr);
    ASSERT_NE(g_pShadowOct, nullptr);
    EXPECT_EQ(g_pScrollOct, nullptr); // no "_scr.x"
    ASSERT_NE(g_pColorMap, nullptr);  // a missing loose ".clm" leaves an empty map
    EXPECT_TRUE(g_pColorMap->IsEmpty());
    EXPECT_FLOAT_EQ(FloorAt(g_pMoveOct, 0, 0), 0.0f);   // from "_move.x": no box
    EXPECT_FLOAT_EQ(FloorAt(g_pShadowOct, 0, 0), 2.0f); // from the drawn ".x": the box
    EXPECT_TRUE(fs::exists(MapPath("map21/t01.oct")));
    EXPECT_TRUE(fs::exists(MapPath("map21/t01.shd")));
    std::string log = Log();
    std::string oct = GamePath(MapPath("map21/t01.oct"));
    EXPECT_NE(log.find("GenerateMoveOct[" + oct + "] : success\n"), std::string::npos);
    EXPECT_NE(log.find("ScrollMesh not found\n"), std::string::npos);

    // The cases share one set of files and run in order, each starting from what the one before
    // left behind. Moving or dropping one changes what the later ones test.
    struct {
        const char* what;
        void (*change)(MapCacheTest*);
        bool rebuilt;
        float floor; // the box of the drawn ".x" stands at 2
    } cases[] = {
        {"the same time as its sources: read",
         [](MapCacheTest* t) {
             // All three files get one time. An octree is out of date only when it is older than a
             // source, so an equal time still counts as current.
             auto now = fs::last_write_time(t->MapPath("map21/t01.x"));
             fs::last_write_time(t->MapPath("map21/t01_move.x"), now);
             fs::last_write_time(t->MapPath("map21/t01.oct"), now);
         },
         false, 0.0f},
        {"older than its move source: rebuilt",
         [](MapCacheTest* t) { SetTime(t->MapPath("map21/t01.oct"), -100); }, true, 0.0f},
        {"a missing move source never forces a rebuild",
         [](MapCacheTest* t) {
             // The octree written by the previous case is now newer than the only source left. Its
             // floor of 0 shows that the old file was read, as a rebuild from the drawn model
             // would give 2.
             SetTime(t->MapPath("map21/t01.x"), -100);
             fs::remove(t->MapPath("map21/t01_move.x"));
         },
         false, 0.0f},
        {"a damaged octree file is built again, from the drawn .x without a \"_move.x\"",
         [](MapCacheTest* t) {
             std::ofstream(t->MapPath("map21/t01.oct"), std::ios::trunc) << "damaged";
             // The time lies ahead of the sources, so the time rule alone would accept this file.
             // It is the failed read that leads to the rebuild, and with "_move.x" gone since the
             // previous case the floor becomes 2.
             SetTime(t->MapPath("map21/t01.oct"), 100);
         },
         true, 2.0f},
    };
    for (const auto& c : cases) {
        c.change(this);
        // Without the reset the map would be found in its slot and no file would be looked at. The
        // Log() call after it drops older lines, so the searches below see this load alone.
        g_MapCache.Reset();
        Log();
        ASSERT_TRUE(LoadMapGeometry("map21\\", "t01.x")) << c.what;
        log = Log();
        EXPECT_EQ(log.find("GenerateMoveOct[") != std::string::npos, c.rebuilt) << c.what;
        EXPECT_EQ(log.find("LoadMoveOct[" + oct + "] : success\n") != std::string::npos, !c.rebuilt)
            << c.what;
        EXPECT_FLOAT_EQ(FloorAt(g_pMoveOct, 0, 0), c.floor) << c.what;
    }
}

// With archives off, the town folder is read as loose files. Building still works when the results
// cannot be stored beside their sources: they go to a folder of the same name under the user's
// data folder.
TEST_F(MapCacheTest, AReadOnlyInstallKeepsItsRebuiltOctreesInTheUserFolder) {
    g_bUseLib = 0;
    WriteText(MapPath("town/t02.x"), "grid -4 -4 4 4 1 2\n");
    WriteText(MapPath("town/t02_scr.x"), "grid -2 -2 2 2 0 2\n");
    // Taking write permission from the folder stops new files in it but leaves the sources
    // readable. Permission bits do not hold back root, so the test needs an ordinary user.
    fs::permissions(MapPath("town"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_TRUE(LoadMapGeometry("town\\", "t02.x"));
    ASSERT_NE(g_pMoveOct, nullptr);
    ASSERT_NE(g_pScrollOct, nullptr);
    EXPECT_FALSE(fs::exists(MapPath("town/t02.oct")));
    const std::string user = root + "/xdg/Quorel/KT_VELM2/octree/town/";
    EXPECT_TRUE(fs::exists(user + "t02.oct"));
    EXPECT_TRUE(fs::exists(user + "t02.shd"));
    EXPECT_TRUE(fs::exists(user + "t02.scl"));
    int reads = s_meshReads;

    // Next time the user folder's copies are current and are read.
    g_MapCache.Reset();
    Log();
    ASSERT_TRUE(LoadMapGeometry("town\\", "t02.x"));
    // An unchanged count means that all three octrees came from their files and none was built
    // again from a mesh.
    EXPECT_EQ(s_meshReads, reads);
    std::string log = Log();
    EXPECT_NE(log.find("LoadMoveOct[" + GamePath(user + "t02.oct") + "] : success\n"),
              std::string::npos);
    EXPECT_NE(log.find("LoadScrollOct [" + GamePath(user + "t02.scl") + "] : success\n"),
              std::string::npos);
    EXPECT_FLOAT_EQ(FloorAt(g_pMoveOct, 0, 0), 1.0f);
}

// Three heights tell the sources apart: the drawn ground is at 0, its box top at 2 and the shadow
// source at 0.5. A shadow floor of 0.5 can come only from "_shd.x".
TEST_F(MapCacheTest, AShadowSourceOfItsOwnIsPreferredToTheDrawnModel) {
    g_bUseLib = 0;
    WriteText(MapPath("t03.x"), "grid -4 -4 4 4 0 2\nbox -1 0 -1 1 2 1\n");
    WriteText(MapPath("t03_shd.x"), "grid -4 -4 4 4 0.5 2\n");
    ASSERT_TRUE(LoadMapGeometry("", "t03.x"));
    EXPECT_FLOAT_EQ(FloorAt(g_pShadowOct, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(FloorAt(g_pMoveOct, 0, 0), 2.0f); // no "_move.x": the drawn model
    std::string log = Log();
    EXPECT_NE(log.find("LoadShadowMapMesh[" + GamePath(MapPath("t03_shd.x")) + "] success!\n"),
              std::string::npos);
    // Searched as one string, so the two lines must follow each other directly. They are logged
    // even though the load succeeds by falling back to the drawn model.
    EXPECT_NE(log.find("MoveMesh not found\nLoadMoveMeshError\n"), std::string::npos);
}

TEST_F(MapCacheTest, XSourcesAreReadWithTheirFramesIntoTheOctrees) {
    // The sample door: its panel x 0..2, y 0..3 sits in a frame moved to (1, 0, 5).
    SetMapMeshReader(nullptr);
    g_bUseLib = 0;
    fs::create_directories(MapPath("door"));
    fs::copy_file(std::string(KT4_SOURCE_DIR) + "/sample/models/smpdoor.x", MapPath("door/d01.x"));
    SMapMesh mesh;
    ASSERT_TRUE(ReadMapMeshX(GamePath(MapPath("door/d01.x")).c_str(), &mesh));
    ASSERT_GT(mesh.FaceCount(), 0);
    // The bounds start inside out, so the first vertex replaces both.
    D3DXVECTOR3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (const auto& p : mesh.positions) {
        D3DXVec3Minimize(&lo, &lo, &p);
        D3DXVec3Maximize(&hi, &hi, &p);
    }
    // The panel's x 0 plus the frame's 1 gives 1; a reader that ignored the frame would give 0.
    // The lowest z, 4.9, is 0.1 short of the frame's 5.
    EXPECT_FLOAT_EQ(lo.x, 1.0f);
    EXPECT_FLOAT_EQ(hi.y, 3.0f);
    EXPECT_NEAR(lo.z, 4.9f, 1e-5f);
    EXPECT_FALSE(ReadMapMeshX(GamePath(MapPath("door/none.x")).c_str(), &mesh));

    ASSERT_TRUE(LoadMapGeometry("door\\", "d01.x"));
    // Moved by its frame, the panel spans x 1 to 3, so the segment at x 2, z 5 comes down on its
    // top edge at y 3.
    EXPECT_FLOAT_EQ(FloorAt(g_pMoveOct, 2, 5), 3.0f);
    EXPECT_FLOAT_EQ(FloorAt(g_pShadowOct, 2, 5), 3.0f);
    EXPECT_TRUE(fs::exists(MapPath("door/d01.oct")));
}

TEST(MapMesh, GenerateFaceCopiesEachFacesCornersAndZeroesAnIndexPastTheVertices) {
    SMapMesh mesh;
    mesh.positions = {D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6), D3DXVECTOR3(7, 8, 9)};
    mesh.indices = {2, 1, 0, 0, 1, 7};
    SOctreeSrcTri out[2];
    // A value other than 0 beforehand, so that the checks below can see it being cleared.
    out[0].placed = out[1].placed = 9;
    GenerateFace(&mesh, out);
    // The first face lists its vertices backwards: corner 0 is vertex 2, with x 7, and corner 2 is
    // vertex 0, with z 3. Copying in vertex order would fail here.
    EXPECT_EQ(out[0].v[0].x, 7.0f);
    EXPECT_EQ(out[0].v[2].z, 3.0f);
    EXPECT_EQ(out[0].placed, 0);
    EXPECT_EQ(out[1].v[1].y, 5.0f);
    EXPECT_EQ(out[1].v[2].x, 0.0f); // index 7 of 3 vertices
    EXPECT_EQ(out[1].v[2].y, 0.0f);
    EXPECT_EQ(out[1].placed, 0);
}

TEST_F(MapCacheTest, MapNamesThatClimbOutOfTheMapFolderAreRefused) {
    EXPECT_FALSE(LoadMapGeometry("..\\", "a.x"));
    EXPECT_FALSE(LoadMapGeometry("", "..\\..\\a.x"));
    EXPECT_FALSE(LoadMapGeometry("", "\\etc\\a.x"));
    // Still -1, so the names were refused before a slot was chosen and the cache is untouched.
    EXPECT_EQ(g_MapCache.m_nCurrent, -1);
    // This folder does not exist either, yet the load succeeds, because missing pieces are no
    // failure. The refusals above are therefore about the names alone.
    EXPECT_TRUE(LoadMapGeometry("other\\", "a.x"));
}

} // namespace

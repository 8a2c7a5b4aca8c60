// Scenario files, ".ent" areas and map entry: loading, checking, the people and monster
// symbols, the entry record, the init and reinit functions and the music of the map.
#include "script/scenario.h"
#include "battle/battle.h"
#include "core/archive.h"
#include "core/bgm.h"
#include "core/chip_pool.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/field_services.h"
#include "core/frame_timer.h"
#include "core/game_state.h"
#include "core/globals.h"
#include "core/sound_effect.h"
#include "field/camera.h"
#include "field/map_cache.h"
#include "field/pending.h"
#include "render/fog.h"
#include "render/obj_file.h"
#include "render/effect_placement.h"
#include "render/effect_shapes.h"
#include "render/pending.h"
#include "script/expression.h"
#include "script/pending.h"
#include "script/script.h"
#include "ui/message_window.h"
#include "ui/pending.h"
#include "ui/screen_fade.h"
#include <cmath>
#include <cstdio>
#include <cstring>

// Brings a scenario into memory and turns it into a playable map. Entry and LoadEntryCommon drive
// the work: LoadScripts fills and checks the script buffers, DataLoad brings in the model,
// objects, areas and chips, SetupEntry chooses an entry record, and the section methods fill the
// character records and run the scenario's own functions. The steps share the buffers and section
// pointers of g_Script, the records in g_GameState and the area table here. Order matters: the
// section pointers exist after AdoptScript has taken buffer 0, and monsters are placed behind the
// people, so PlayerSection runs before MonsterSection. A failed load leaves the header pointer
// null, which the later steps test before they read.
SEntArea g_EntAreas[MAX_ENT_AREA];
// Counts the records from 0 up, with the eight party records included: 5 people and 3 monsters
// give 13 after PlayerSection and 16 after MonsterSection.
int g_nActors = 0;

namespace {

// Null until a scenario is adopted, so callers test it. It points into buffer 0 itself: a write
// through it, like the music number in ReinitSection, changes the loaded image.
SScpHeader* Header() {
    return reinterpret_cast<SScpHeader*>(g_Script.m_pHeader);
}

// Returns false so that a check can report and fail in one statement; the reason is dropped when
// the caller gives no buffer.
bool Refuse(char* why, size_t whySize, const char* text, unsigned a = 0, unsigned b = 0) {
    if (why && whySize) std::snprintf(why, whySize, text, a, b);
    return false;
}

// A table of count records of recordSize bytes at offset lies inside the file.
bool TableFits(size_t size, WORD offset, WORD count, size_t recordSize) {
    // An empty table passes whatever its offset says, since nothing will be read from it.
    if (count == 0) return true;
    // The sum is done in size_t, because in 16 bits an offset of 65000 with 200 records of 4 bytes
    // would wrap round to 264 and seem to fit.
    return offset >= sizeof(SScpHeader) && size_t(offset) + size_t(count) * recordSize <= size;
}

// A name field: terminated within its length, a plain name (no separator, no "..").
bool PlainName(const char* field, size_t fieldSize, bool allowEmpty) {
    size_t n = strnlen(field, fieldSize);
    // strnlen gives the full field size when there is no terminator, and such a field must not
    // reach code that expects a C string.
    if (n == fieldSize) return false;
    if (n == 0) return allowEmpty;
    if (std::strstr(field, "..")) return false;
    for (size_t i = 0; i < n; ++i) {
        BYTE c = BYTE(field[i]);
        if (c == '/' || c == '\\' || c == ':') return false;
        if (c < 0x20) return false;
        // In Shift-JIS the second byte of a character may be 0x5C, the code of the backslash, so
        // it is stepped over and not taken for a separator.
        if ((c >= 0x80 && c <= 0x9F) || c >= 0xE0) ++i; // a double-byte character
    }
    return true;
}

// The file keeps lengths and angles as whole thousandths: 1500 becomes 1.5.
float ToUnits(int32_t milli) {
    return float(milli) * 0.001f;
}
int32_t ToMilli(float f) {
    // Rounding matters because floats fall just short of their decimals: 0.29 times 1000 is about
    // 289.99999 and must give 290, not 289. NaN fails both comparisons and so gives 0, as does a
    // value too large for 32 bits.
    double v = std::nearbyint(double(f) * 1000.0);
    return v >= -2147483648.0 && v <= 2147483647.0 ? int32_t(v) : 0;
}

// A float angle as whole degrees 0-359; NaN and the huge give 0.
int WholeDegrees(float f) {
    // Written as a negated range so that NaN, for which each comparison is false, is caught too;
    // it also keeps the cast to int within range.
    if (!(f > -1e9f && f < 1e9f)) return 0;
    int d = int(f) % 360;
    // The remainder keeps the sign of the angle, so -90 stays -90 and is lifted to 270 here.
    return d < 0 ? d + 360 : d;
}

// Runs a function on a local task until its first yield (init and reinit).
void RunLocal(BYTE script, WORD function) {
    // The task lives on the stack and is gone on return, so whatever the function leaves for after
    // its first yield is not carried on by it.
    SScpTask t;
    CScript::EndTask(&t);
    EventStart(&t, script, function, SCRIPT_NO_ACTOR);
    // EventStart may leave the task without a function to run, so its state is tested first.
    if (t.byState == SCP_TASK_RUN) RunTaskUntilYield(&t);
}

// Fills in what the file's record does not supply. It leaves position, direction, flags and chip
// alone, which is why PlaceCharacter can call it after setting those.
void SetupActorDefaults(SActorRecord& a, int r) {
    a.vAngle[0] = 0.0f;
    a.vAngle[1] = 20.0f;
    a.vAngle[2] = 0.0f;
    a.vScale[0] = a.vScale[1] = a.vScale[2] = 1.0f;
    a.by98 = 9;
    a.wSize9A = 128;
    a.wSize9C = 160;
    a.fAnimSpeed = 1.1f;
    a.fRadius = 0.5f;
    a.fHeight = 0.85f;
    std::memset(a.abyColorA, 0x80, 8);
    std::memset(a.abyColorB, 0xB0, 8);
    a.by99 = 255;
    a.wChrId = 255;
    a.dwChrIndex = DWORD(r);
}

// PlayerSection clears from record 8 and MonsterSection from the monster base, so the party
// outlives both and the people outlive the second.
void ClearRecords(int from) {
    SGameState& gs = g_GameState;
    for (int i = from; i < MAX_CHR; ++i) {
        std::memset(&gs.chr[i], 0, sizeof gs.chr[i]);
        std::memset(&gs.actor[i], 0, sizeof gs.actor[i]);
        // Zeroed memory does not mark a record as free, so the free flags and the 0xFFFF ride
        // object are set after the memset, which would wipe them.
        gs.actor[i].wFlags = ACTOR_FLAG_FREE;
        gs.chr[i].wFlags = CHR_FLAG_FREE;
        gs.chr[i].wRideObject = 0xFFFF;
        for (SScpTask& t : gs.chr[i].task)
            CScript::EndTask(&t);
        SetChrActor(i, &gs.actor[i]);
    }
}

// Places record r from a record of the file; the character keeps its talk fields at 0xFFFF.
void PlaceCharacter(int r, const int32_t pos[3], WORD direction, WORD chip, WORD flags) {
    SGameState& gs = g_GameState;
    SActorRecord& a = gs.actor[r];
    SChrRecord& c = gs.chr[r];
    for (int k = 0; k < 3; ++k)
        a.vPos[k] = ToUnits(pos[k]);
    a.fDirection = float(direction);
    a.wFlags = flags;
    // Slots from 64 up hold the map's own chips, so chip 3 of the file is slot 67.
    a.wChip = WORD(chip + 64);
    SetupActorDefaults(a, r);
    // This is the value for people; MonsterSection replaces it with 0x1000 after the call.
    c.wFlags = 0x2000;
    SetChrActor(r, &a);
    c.fSpeed = 0.025f;
    c.fDirection = float(direction);
    c.wTalkScript = c.wTalkFunction = 0xFFFF;
}

char s_szBaseName[32];

} // namespace

void InitScenarioState() {
    ClearEntAreas();
    g_nActors = 0;
    g_bySceneFadeKind = 0;
    s_szBaseName[0] = 0;
}

// Gives 0 for a bad index or a missing buffer, the same answer as for a buffer with nothing
// loaded.
uint32_t GetScriptSize(int n) {
    if (n < 0 || n >= SCRIPT_BUFFERS || !g_Script.m_pBuffer[n]) return 0;
    return g_Script.m_adwSize[n];
}

BYTE GetMonsterChrBase() {
    return g_GameState.byMonsterBase;
}

void ClearEntAreas() {
    std::memset(g_EntAreas, 0, sizeof g_EntAreas);
}

// Cuts the model name at its first dot: "town.x" gives "town". A name that starts with a dot
// leaves nothing and is refused, as is one that does not fit with its terminator; out is not
// written in those cases.
bool GetMapBaseName(const SScpHeader* h, char* out, size_t outSize) {
    if (!PlainName(h->szMapModel, sizeof h->szMapModel, false)) return false;
    size_t n = strnlen(h->szMapModel, sizeof h->szMapModel);
    const char* dot = static_cast<const char*>(std::memchr(h->szMapModel, '.', n));
    if (dot) n = size_t(dot - h->szMapModel);
    if (n == 0 || n + 1 > outSize) return false;
    std::memcpy(out, h->szMapModel, n);
    out[n] = 0;
    return true;
}

// Runs before anything follows an offset in the image. With functionsOnly, used for buffers other
// than 0, the function table is the one table checked.
bool ValidateScenario(const BYTE* image, size_t size, char* why, size_t whySize,
                      bool functionsOnly) {
    if (size < sizeof(SScpHeader) || size > SCRIPT_BUFFER_SIZE)
        return Refuse(why, whySize, "size %u is not a scenario file", unsigned(size));
    SScpHeader h;
    std::memcpy(&h, image, sizeof h);
    struct {
        WORD offset, count;
        size_t record;
        const char* name;
    } tables[] = {
        {h.wChipOffset, h.wChipCount, 4, "chip list"},
        {h.wPatOffset, h.wPatCount, 4, "pattern list"},
        {h.wNpcOffset, h.wNpcCount, sizeof(SScpNpc), "people"},
        {h.wMonsterOffset, h.wMonsterCount, sizeof(SScpMonster), "monsters"},
        {h.wAreaOffset, h.wAreaCount, sizeof(SScpEventArea), "event areas"},
        {h.wTriggerOffset, h.wTriggerCount, sizeof(SScpActorTrigger), "actor triggers"},
        {h.wFunctionOffset, h.wFunctionCount, 2, "function table"},
    };
    for (const auto& t : tables) {
        // The function table is recognised by its record size of 2, so another table with 2-byte
        // records would be checked here as well.
        if (functionsOnly && t.record != 2) continue;
        if (!TableFits(size, t.offset, t.count, t.record)) {
            if (why)
                std::snprintf(why, whySize, "%s (offset %u, count %u) outside the file", t.name,
                              t.offset, t.count);
            return false;
        }
    }
    // The same 128 bounds the chip and pattern id lists, which cover slots 64 to 191.
    if (!functionsOnly && (h.wChipCount > 128 || h.wPatCount > 128))
        return Refuse(why, whySize, "%u chips and %u patterns: at most 128 each", h.wChipCount,
                      h.wPatCount);
    // Entries are low byte first and count from the start of the file: bytes 34 12 mean 0x1234, or
    // 4660. The table itself is known to lie inside the image by now, so these reads are too.
    for (unsigned i = 0; i < h.wFunctionCount; ++i) {
        WORD at =
            WORD(image[h.wFunctionOffset + 2 * i] | image[h.wFunctionOffset + 2 * i + 1] << 8);
        if (at >= size) return Refuse(why, whySize, "function %u at %u outside the file", i, at);
    }
    // PlayerSection subtracts this offset from the file size in unsigned arithmetic, which would
    // wrap if the offset lay past the end. Without people the names are not read, so the offset
    // may be anything.
    if (!functionsOnly && h.wNpcCount && (h.wNameOffset < sizeof h || h.wNameOffset >= size))
        return Refuse(why, whySize, "name table at %u outside the file", h.wNameOffset);
    return true;
}

// Returns the number of areas taken, or -1 for a file too short for its count. On -1 the area
// table keeps what it held.
int ParseEntFile(const BYTE* image, size_t size) {
    if (size < 2) return -1;
    WORD count = WORD(image[0] | image[1] << 8);
    if (count > MAX_ENT_AREA) {
        // The first 64 areas are kept, so the map's exits still work.
        DebugLogPrintf(".ent: %u areas; the first %d are used\n", unsigned(count), MAX_ENT_AREA);
        count = MAX_ENT_AREA;
    }
    // Tested with the count already cut down, so an oversized list passes as long as the areas
    // that will be used are present.
    if (2 + size_t(count) * sizeof(SEntArea) > size) return -1;
    ClearEntAreas();
    std::memcpy(g_EntAreas, image + 2, size_t(count) * sizeof(SEntArea));
    for (int i = 0; i < count; ++i) {
        SEntArea& e = g_EntAreas[i];
        // The corners may be stored in either order; afterwards the minimum is not above the
        // maximum on any axis, so 5 and 2 become 2 and 5.
        for (int k = 0; k < 3; ++k)
            if (e.vMin[k] > e.vMax[k]) std::swap(e.vMin[k], e.vMax[k]);
    }
    return count;
}

// --- Loading ---

bool CScript::AdoptScript(int index, DWORD size) {
    // Expects the bytes to be in the buffer already. Buffer 0 gets the full check and sets the
    // section pointers; the others offer functions and just record their size. A refused buffer is
    // wiped and its size set to 0.
    if (index < 0 || index >= SCRIPT_BUFFERS || !m_pBuffer[index]) return false;
    char why[128] = "";
    if (!ValidateScenario(m_pBuffer[index], size, why, sizeof why, index != 0)) {
        DebugLogPrintf("CScript: script No%d refused: %s\n", index, why);
        std::memset(m_pBuffer[index], 0, SCRIPT_BUFFER_SIZE);
        m_adwSize[index] = 0;
        return false;
    }
    m_adwSize[index] = size;
    if (index != 0) return true;
    BYTE* b = m_pBuffer[0];
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(b);
    m_pHeader = b;
    // The entry records follow the header directly. Null means there is no room for even one, and
    // InitSection and ReinitSection then run nothing.
    m_pEntry = size >= sizeof(SScpHeader) + sizeof(SScpEntry) ? b + sizeof(SScpHeader) : nullptr;
    m_pNpcs = b + h->wNpcOffset;
    m_pMonsters = b + h->wMonsterOffset;
    m_pEventAreas = b + h->wAreaOffset;
    m_pActorTriggers = b + h->wTriggerOffset;
    return true;
}

// All or nothing: true means that buffer 0 and each script it names are in, while a failure leaves
// the section pointers null.
bool CScript::LoadScripts(DWORD file) {
    for (int i = 0; i < SCRIPT_BUFFERS; ++i) {
        if (m_pBuffer[i]) std::memset(m_pBuffer[i], 0, SCRIPT_BUFFER_SIZE);
        m_adwSize[i] = 0;
    }
    // Until the whole set is in, nothing points into the buffers.
    m_pHeader = m_pEntry = m_pNpcs = m_pMonsters = m_pEventAreas = m_pActorTriggers = nullptr;
    // Forgetting the id at once keeps Entry from taking a scenario whose load failed for the one
    // already present.
    m_dwFileId = 0xFFFFFFFF;
    if (!m_pBuffer[0]) return false;
    DWORD n = LoadDataBZ(m_pBuffer[0], file, SCRIPT_BUFFER_SIZE);
    if (n == 0) {
        DebugLogPrintf("load script No0-%x - failed!\n", (unsigned)file);
        return false;
    }
    char why[128] = "";
    if (!ValidateScenario(m_pBuffer[0], n, why, sizeof why)) {
        DebugLogPrintf("load script No0-%x - refused: %s\n", (unsigned)file, why);
        std::memset(m_pBuffer[0], 0, SCRIPT_BUFFER_SIZE);
        return false;
    }
    m_adwSize[0] = n;
    SScpHeader h;
    std::memcpy(&h, m_pBuffer[0], sizeof h);
    for (int i = 1; i < SCRIPT_BUFFERS; ++i) {
        DWORD id = h.adwScriptFile[i];
        // This id marks a slot for which the scenario names no script; its buffer stays zeroed.
        if (id == 0xFFFFFFFF) continue;
        DWORD size = m_pBuffer[i] ? LoadDataBZ(m_pBuffer[i], id, SCRIPT_BUFFER_SIZE) : 0;
        if (size == 0 || !AdoptScript(i, size)) {
            DebugLogPrintf("load script No%d-%x - failed!\n", i, (unsigned)id);
            // Scripts that did load are given up too, so GetScriptSize reports 0 for the whole
            // set.
            for (int k = 0; k < SCRIPT_BUFFERS; ++k)
                m_adwSize[k] = 0;
            return false;
        }
        DebugLogPrintf("load script No%d-%x - success!\n", i, (unsigned)id);
    }
    // This sets the area pointer that EventSection needs on the next line.
    AdoptScript(0, n);
    EventSection();
    return true;
}

// Converts the area boxes in place, so it must run exactly once per load: a second pass would read
// the floats as integers and square the cylinder field again.
void CScript::EventSection() {
    DebugLogWrite("CSpript:Event Section\n");
    const SScpHeader* h = Header();
    if (!h || !m_pEventAreas) return;
    for (int i = 0; i < h->wAreaCount; ++i) {
        BYTE* p = m_pEventAreas + size_t(i) * sizeof(SScpEventArea);
        SScpEventArea a;
        std::memcpy(&a, p, sizeof a);
        float f[6];
        for (int k = 0; k < 6; ++k)
            f[k] = ToUnits(a.anBox[k]);
        if (a.wFlags & SCP_AREA_CYLINDER) {
            // Kept squared from here on: 1500 in the file becomes 1.5 and is stored as 2.25, so it
            // must be compared with squares.
            f[4] *= f[4];
        } else {
            for (int k = 0; k < 3; ++k)
                if (f[k] > f[k + 3]) std::swap(f[k], f[k + 3]);
        }
        // The copy goes to the start of the record, so anBox has to stay the first field of
        // SScpEventArea.
        std::memcpy(p, f, sizeof f); // the six fields hold floats from here on
    }
}

// Fails for a missing header, a refused name or geometry that will not load. Missing areas, chips
// or patterns do not make it fail.
bool CScript::DataLoad() {
    DebugLogWrite("CScript:Begin DataLoad() \n");
    const SScpHeader* h = Header();
    if (!h) return false;
    ReleaseMapObjects(0);
    char base[32];
    if (!PlainName(h->szMapFolder, sizeof h->szMapFolder, true) ||
        !GetMapBaseName(h, base, sizeof base)) {
        DebugLogPrintf("CScript: map folder or model name refused\n");
        DebugLogWrite("マップファイルを読み込みません。");
        return false;
    }
    char folder[16];
    std::snprintf(folder, sizeof folder, "%s\\", h->szMapFolder);
    if (!LoadMapGeometry(folder, h->szMapModel)) {
        DebugLogWrite("マップファイルを読み込みません。");
        return false;
    }
    std::memcpy(s_szBaseName, base, sizeof base);
    // The model's base name also finds the objects, the effect data and the entry areas that
    // belong to the map.
    LoadMapObjects(base);
    LoadMapObjectsXFile();
    UpdateMapObjects(0);
    LoadEPS(base);
    ClearEntAreas();
    LoadENT(base);
    CharSection();
    PtnSection();
    DebugLogWrite("CScript:DataLoad() Success!\n");
    return true;
}

// The count is reset first and set again at the very end, so on any early return BuildEntEntry
// refuses all areas.
void CScript::LoadENT(const char* name) {
    m_wEntCount = 0;
    ClearEntAreas();
    // Room for twice the areas that are kept, so that a file with too many can still be read and
    // then cut down by ParseEntFile.
    static BYTE s_abyEnt[2 + 2 * MAX_ENT_AREA * sizeof(SEntArea)];
    int n = 0;
    char member[32];
    // snprintf returns the length it wanted, so a name of 28 characters or more, too long with its
    // 4-character suffix, is given up and not looked up in a shortened form.
    if (std::snprintf(member, sizeof member, "%s._en", name) >= int(sizeof member)) return;
    if (g_bUseLib) {
        n = int(LoadDataNameBZ(s_abyEnt, ENT_ARCHIVE, member, sizeof s_abyEnt));
        if (n <= 0) return; // no areas
    } else {
        char path[64];
        std::snprintf(path, sizeof path, "Entry1\\%s.ent", name);
        n = LoadLooseFile(s_abyEnt, path, sizeof s_abyEnt);
        if (n <= 0) {
            DebugLogPrintf("CScript: LoadENT [%s] Failed!\n", name);
            return;
        }
    }
    int count = ParseEntFile(s_abyEnt, size_t(n));
    if (count < 0) {
        DebugLogPrintf("CScript: LoadENT [%s] refused: a count above %d or a short file\n", name,
                       MAX_ENT_AREA);
        return;
    }
    m_wEntCount = WORD(count);
    DebugLogPrintf("CScript:LoadENT [%s] : Success!\n", name);
}

bool CScript::CharSection() {
    DebugLogWrite("CSpript:Char Section\n");
    const SScpHeader* h = Header();
    if (!h) return false;
    for (int i = 0; i < h->wChipCount; ++i) {
        DWORD id;
        std::memcpy(&id, m_pBuffer[0] + h->wChipOffset + 4 * i, 4);
        int slot = LoadChrChip(id, 255);
        if (slot < 0) return false;
        // The id is stored by slot, slot 70 at index 6, so that RebuildMap can put the same chip
        // back where the actors' chip numbers expect it.
        if (slot >= 64 && slot < 192) m_adwChipId[slot - 64] = id;
    }
    return true;
}

// Does for patterns what CharSection does for chips, with its own id list.
bool CScript::PtnSection() {
    DebugLogWrite("CSpript:Ptn Section\n");
    const SScpHeader* h = Header();
    if (!h) return false;
    for (int i = 0; i < h->wPatCount; ++i) {
        DWORD id;
        std::memcpy(&id, m_pBuffer[0] + h->wPatOffset + 4 * i, 4);
        int slot = LoadChrPat(id, 255);
        if (slot < 0) return false;
        if (slot >= 64 && slot < 192) m_adwPatId[slot - 64] = id;
    }
    return true;
}

// --- People and monster symbols ---

void CScript::PlayerSection() {
    DebugLogWrite("CSpript:Player Section\n");
    const SScpHeader* h = Header();
    if (!h) return;
    SGameState& gs = g_GameState;
    int count = h->wNpcCount;
    // Records 0 to 7 belong to the party, so people beyond the remaining records are left out.
    if (8 + count > MAX_CHR) count = MAX_CHR - 8;
    // MonsterSection continues from this record and ReinitSection counts from it, so it is set
    // even when there are no people.
    gs.byMonsterBase = BYTE(8 + count);
    ClearRecords(8);
    for (int i = 0; i < count; ++i) {
        SScpNpc n;
        std::memcpy(&n, m_pNpcs + size_t(i) * sizeof n, sizeof n);
        int r = 8 + i;
        PlaceCharacter(r, n.anPos, n.wDirection, n.wChip, n.wFlags);
        gs.actor[r].wChipBase = n.wActor28;
        gs.actor[r].wWalkFrame = n.wSpeed;
        DebugLogPrintf("CScript: person %d at (%.3f %.3f %.3f) chip %d\n", r,
                       double(gs.actor[r].vPos[0]), double(gs.actor[r].vPos[1]),
                       double(gs.actor[r].vPos[2]), gs.actor[r].wChip);
        gs.chr[r].wTalkScript = n.wTalkScript;
        gs.chr[r].wTalkFunction = n.wTalkFunction;
        // Both numbers must be given; -1 in either means the person has no init function.
        if (n.nInitScript != -1 && n.nInitFunction != -1) {
            DebugTrace("Scp:%d Func %d\n", n.nInitScript, n.nInitFunction);
            EventStart(&gs.chr[r].task[0], BYTE(n.nInitScript), WORD(n.nInitFunction), WORD(r));
        } else {
            gs.actor[r].fWalkCycle = 0.0f;
        }
    }
    // Names: "@FileName", then one per person, read inside the file only.
    if (count > 0) {
        uint32_t at = h->wNameOffset, end = m_adwSize[0];
        const BYTE* b = m_pBuffer[0];
        // Steps past the terminator of the current string. It may leave the position one beyond
        // the end, which is why the loop below tests it before reading.
        auto skip = [&]() {
            while (at < end && b[at])
                ++at;
            ++at;
        };
        bool tagged = end - at >= sizeof SCP_NAME_TABLE_TAG &&
                      std::memcmp(b + at, SCP_NAME_TABLE_TAG, sizeof SCP_NAME_TABLE_TAG) == 0;
        // Without the tag the names stay empty, as ClearRecords left them.
        if (tagged) {
            skip();
            for (int i = 0; i < count && at < end; ++i) {
                SActorRecord& a = gs.actor[8 + i];
                size_t n = 0;
                // A long name is cut to fit its field, but skip still passes the whole of it, so
                // the next person gets the right name.
                while (at + n < end && b[at + n] && n < sizeof a.szName - 1)
                    ++n;
                std::memcpy(a.szName, b + at, n);
                a.szName[n] = 0;
                skip();
            }
        }
    }
    for (int i = 0; i < 8 + count; ++i) { // the party and the people
        SActorRecord& a = gs.actor[i];
        // Free records have no one to place, and actors with bit 0x4 are left as they are.
        if ((gs.chr[i].wFlags & CHR_FLAG_FREE) || (a.wFlags & 0x4)) continue;
        a.dwColor0 = 0xFFFFFFFF;
        a.dwColor1 = 0;
        gs.chr[i].by1ED = 255;
        SnapChrToGround(&a, false);
    }
    g_nActors = 8 + count;
}

void CScript::MonsterSection() {
    DebugLogWrite("CSpript:Monster Section\n");
    const SScpHeader* h = Header();
    if (!h) return;
    SGameState& gs = g_GameState;
    int base = gs.byMonsterBase;
    // The base normally comes from PlayerSection; a value out of range is worked out again from
    // the number of people, capped at 120.
    if (base < 8 || base > MAX_CHR) base = 8 + (h->wNpcCount > 120 ? 120 : h->wNpcCount);
    int count = h->wMonsterCount;
    if (base + count > MAX_CHR) count = MAX_CHR - base;
    gs.byMonsterBase = BYTE(base);
    gs.byMonsterCount = BYTE(count);
    // Starts at the base, not at 8, or the people just placed would be wiped.
    ClearRecords(base);
    for (int i = 0; i < count; ++i) {
        SScpMonster m;
        std::memcpy(&m, m_pMonsters + size_t(i) * sizeof m, sizeof m);
        int r = base + i;
        PlaceCharacter(r, m.anPos, m.wDirection, m.wChip, m.wFlags);
        gs.chr[r].wFlags = 0x1000;
        if (m.nInitScript != -1 && m.nInitFunction != -1)
            EventStart(&gs.chr[r].task[0], BYTE(m.nInitScript), WORD(m.nInitFunction), WORD(r));
        SnapChrToGround(&gs.actor[r], false);
    }
    g_nActors = base + count;
}

// The entry record names a script buffer and a function in it; without a record there is nothing
// to run.
void CScript::InitSection() {
    DebugLogWrite("CScript:Init Section\n");
    const SScpEntry* e = reinterpret_cast<const SScpEntry*>(m_pEntry);
    if (e) RunLocal(e->byInitScript, e->wInitFunction);
}

void CScript::ReinitSection() {
    DebugLogWrite("CScript:ReinitSection\n");
    SScpHeader* h = Header();
    if (!h) return;
    WORD bgm = h->wBgm;
    // The number may be swapped for another, and the result goes back into the header, where the
    // reinit function can still change it.
    ReplaceBgmNo(&bgm);
    h->wBgm = bgm;
    g_nActors = g_GameState.byMonsterBase + g_GameState.byMonsterCount;
    // With counts that make no sense, just the eight party records are taken to be in use.
    if (g_nActors < 8 || g_nActors > MAX_CHR) g_nActors = 8;
    const SScpEntry* e = reinterpret_cast<const SScpEntry*>(m_pEntry);
    if (e) RunLocal(e->byReinitScript, e->wReinitFunction);
    if (!m_pHeader) return; // the reinit function requested something that dropped the scene
    // Read again because the reinit function may have set another number.
    bgm = Header()->wBgm;
    // Music that is already playing goes on untouched, so moving between maps that share a tune
    // does not restart it.
    if (GetBgmNo() != bgm) {
        WaitBgmFade();
        if (bgm == 0) {
            StopBgm(800);
        } else {
            // The field's music picks up where it was when the battle began.
            const bool resume = int(bgm) == g_Battle.m_nFieldMusic;
            PlayBgm(bgm, resume ? g_Battle.m_dwFieldMusicPos : 0);
        }
        // Cleared once the music has changed, so the stored position is not used for a later
        // change.
        g_Battle.m_dwFieldMusicPos = 0;
    }
}

// --- Entry records ---

// Record 0 of buffer 0 from ".ent" area n; false when there is no such area.
static bool BuildEntEntry(int n) {
    // Writes the area into the form of an ordinary entry record, so that SetupEntry needs no
    // second path. Fields an area does not supply, such as the init functions, stay as record 0
    // had them, and the record holds the area's values until the scenario is loaded again.
    CScript& s = g_Script;
    if (n < 0 || n >= MAX_ENT_AREA || n >= s.m_wEntCount) return false;
    if (!s.m_pBuffer[0] || s.m_adwSize[0] < sizeof(SScpHeader) + sizeof(SScpEntry)) return false;
    const SEntArea& a = g_EntAreas[n];
    SScpEntry e;
    std::memcpy(&e, s.m_pBuffer[0] + sizeof(SScpHeader), sizeof e);
    float pos[3] = {a.vArrival[0], a.vArrival[1], a.vArrival[2]};
    // The arrival point is moved 0.8 along one axis for the four straight directions: at 90, x
    // 10.0 becomes 10.8 and is stored as 10800. Other directions use the point as it is.
    switch (a.wDirection) {
    case 0:
    case 360:
        pos[2] += 0.8f;
        break;
    case 90:
        pos[0] += 0.8f;
        break;
    case 180:
        pos[2] -= 0.8f;
        break;
    case 270:
        pos[0] -= 0.8f;
        break;
    }
    for (int k = 0; k < 3; ++k) {
        e.anPos[k] = ToMilli(pos[k]);
        e.anEyeOffset[k] = ToMilli(a.vEyeOffset[k]);
        e.anTarget[k] = ToMilli(a.vTarget[k]);
    }
    e.wDirection = a.wDirection;
    e.wYaw = WORD(WholeDegrees(a.fYaw));
    e.nZoom = ToMilli(a.fZoom);
    e.nFov = ToMilli(a.fFov);
    e.nYawMin = int16_t(a.wYawMin);
    e.nYawMax = int16_t(a.wYawMax);
    e.wNorth = a.wNorth;
    e.wTownName = a.wTownName;
    std::memcpy(s.m_pBuffer[0] + sizeof(SScpHeader), &e, sizeof e);
    s.m_pEntry = s.m_pBuffer[0] + sizeof(SScpHeader);
    return true;
}

void CScript::ReloadEntEntry() {
    // An ordinary entry number gives a negative index, which BuildEntEntry refuses; the record
    // then stays as it was.
    int n = int(g_GameState.dwEntryNo) - ENT_ENTRY_BASE;
    if (!BuildEntEntry(n)) DebugLogPrintf("CScript: no .ent area %d for the entry\n", n);
}

// Selects the entry record; false when the file has no such entry.
static bool SelectEntry(int entry) {
    CScript& s = g_Script;
    // Numbers from ENT_ENTRY_BASE up mean areas and lower ones mean records of the file, so one
    // number can name either.
    if (entry >= ENT_ENTRY_BASE) return BuildEntEntry(entry - ENT_ENTRY_BASE);
    if (entry < 0) return false;
    size_t at = sizeof(SScpHeader) + size_t(entry) * sizeof(SScpEntry);
    if (!s.m_pBuffer[0] || at + sizeof(SScpEntry) > s.m_adwSize[0]) return false;
    s.m_pEntry = s.m_pBuffer[0] + at;
    return true;
}

void CScript::SetupEntry(int entry, bool keep) {
    SGameState& gs = g_GameState;
    if (!SelectEntry(entry)) {
        DebugLogPrintf("CScript: entry %d is not in the scenario; entry 0 is used\n", entry);
        if (!SelectEntry(0)) return;
    }
    // The links are renewed even with keep set, so each character points at the actor of its own
    // number.
    for (int i = 0; i < MAX_CHR; ++i)
        SetChrActor(i, &gs.actor[i]);
    // With keep, party and camera stay as the game state has them; just the entry record has been
    // chosen.
    if (keep) return;
    SScpEntry e;
    std::memcpy(&e, m_pEntry, sizeof e);
    for (int n = 0; n < MAX_PARTY; ++n) {
        if (gs.adwPartyOrder[n] == PARTY_EMPTY) continue;
        SActorRecord& a = gs.actor[n];
        for (int k = 0; k < 3; ++k)
            a.vPos[k] = ToUnits(e.anPos[k]);
        a.vScale[0] = a.vScale[1] = a.vScale[2] = 1.0f;
        a.fDirection = float(e.wDirection);
        a.wFlags = ACTOR_FLAG_PARTY;
        gs.chr[n].fSpeed = 0.025f;
        gs.chr[n].fDirection = float(e.wDirection);
    }
    SCameraParam& c = gs.camera;
    CameraSetEyeMode(1);
    for (int k = 0; k < 3; ++k)
        c.vEyeOffset[k] = ToUnits(e.anEyeOffset[k]);
    c.fZoom = ToUnits(e.nZoom);
    char text[32];
    // Going through text with three decimals drops the float's rounding error before the
    // conversion: 45000 becomes "45.000" and then about 0.7854 radians.
    std::snprintf(text, sizeof text, "%.3f", double(ToUnits(e.nFov)));
    c.fFov = float(std::atof(text) * 3.14159265358979 / 180.0); // degrees, kept in radians
    c.wYawMin = WORD(e.nYawMin);
    c.wYawMax = WORD(e.nYawMax);
    gs.dwState |= GS_FLAG_CAMERA_FOLLOW;
    // Without its own target the camera looks at the leader, whose position must therefore be set
    // before this.
    for (int k = 0; k < 3; ++k)
        c.vTarget[k] = (e.wFlags & SCP_ENTRY_TARGET) ? ToUnits(e.anTarget[k]) : gs.actor[0].vPos[k];
    if (e.wFlags & SCP_ENTRY_NORTH_RELATIVE)
        c.fYaw = float(WholeDegrees(c.fYaw + float(e.wNorth) - float(gs.dw25370)));
    else
        c.fYaw = float(e.wYaw);
    if (e.wFlags & SCP_ENTRY_LOCK_YAW)
        c.wYawMin = c.wYawMax = WORD(WholeDegrees(c.fYaw));
    else
        gs.dwState &= ~GS_FLAG_CAMERA_SCRIPT;
    // Stored after the yaw is worked out, because that needs the north of the previous map.
    gs.dw25370 = e.wNorth;
    // The field is reached by a fixed byte offset, so the layout of SGameState up to this point
    // must not shift.
    std::memcpy(reinterpret_cast<BYTE*>(&gs) + 0x25380, &e.wTownName, 2);
    if (g_Camera.Param() == &c) g_Camera.FindScrollTarget();
}

// The map model's see-through faces are copied for the depth-sorted renderer: without them the
// map's water and glass are not drawn.
static void MakeMapSortFaces() {
    // Its callers run BurnMapLight first; keep that order, since the copies are taken from the
    // model as it stands. A failure is logged and the map goes on without them.
    if (g_pMapModel && !MakeSortFaces(&g_pMapModel->root))
        DebugLogWrite("CScript: the map's sort faces could not be built\n");
}

// The message window's name flag and text colour back to their defaults.
static void ResetMessageLook() {
    g_MessageWindow.m_Markup.flags &= WORD(~MSGF_NAME);
    g_MessageWindow.m_dwColor = WINDOW_WHITE;
}

// --- Entry ---

bool CScript::Entry(DWORD file, int entry) {
    SGameState& gs = g_GameState;
    DebugLogPrintf("Entry( File[%x], EntryNo[%d]) \n", (unsigned)file, entry);
    // The header is tested as well as the id, because the id can match while the scene has been
    // dropped.
    const bool sameFile = file == m_dwFileId && m_pHeader;
    // The party's records are not cleared by PlayerSection, so tasks from the previous map would
    // otherwise run on.
    for (int r = 0; r < MAX_PARTY; ++r)
        for (SScpTask& t : gs.chr[r].task)
            EndTask(&t);
    // Each way out after this has to resume the timer, the failing one included.
    g_FrameTimer.Pause();
    // Kind 20 fades in from white, kind 1 starts no fade here and the rest use black. The kind is
    // set back to 0 at the end, so it holds for one entry.
    if (g_bySceneFadeKind == 20)
        FadeIn(0.5f, 0xFFFFFF);
    else if (g_bySceneFadeKind != 1)
        FadeIn(0.5f, 0x000000);
    HideLetterbox(); // a map change inside an event drops its bars
    ResetLetterbox();
    if (!sameFile) {
        ResetScene();
        if (!LoadScripts(file) || !DataLoad()) {
            m_pHeader = nullptr; // nothing of a half-loaded scenario runs
            g_FrameTimer.Resume(0);
            return false;
        }
        if (!(gs.dwState & 0x100000u)) SoundEffectStopAll();
    }
    SetupEntry(entry, false);
    const int area = entry - ENT_ENTRY_BASE;
    // People and monsters are left standing just when the map is the same and the area asks for
    // it; entering the same file by an ordinary entry rebuilds them.
    const bool keep = sameFile && area >= 0 && area < MAX_ENT_AREA &&
                      (g_EntAreas[area].wFlags & ENT_AREA_KEEP_CHARACTERS);
    if (!keep) {
        PlayerSection();
        MonsterSection();
    }
    for (SChrRecord& c : gs.chr)
        c.by1ED = 255;
    gs.dwState &= ~GS_FLAG_NO_FIELD_ACTION;
    gs.dwFlags2 &= ~(0x01u | 0x04u);
    ResetMinimapForMap(float(gs.dw25370));
    OpenMinimap(0);
    RestartLoopingMapObjects();
    // Ended before the init and reinit functions run, so that events they start are not cut off.
    EndTask(&g_EventTask);
    EndTask(&g_GlobalTask);
    InitSection();
    ReinitSection();
    ArmTriggerZoneTimers();
    BurnMapLight();
    MakeMapSortFaces();
    g_FrameTimer.Resume(0);
    m_dwFileId = file;
    const SScpEntry* e = reinterpret_cast<const SScpEntry*>(m_pEntry);
    if (e && (e->wFlags & SCP_ENTRY_TOWN_NAME)) ShowTownName(0);
    g_bySceneFadeKind = 0;
    DebugLogPrintf("CScript:Entry() Party[%.3f %.3f %.3f] People[%d] Monsters[%d]\n",
                   double(gs.actor[0].vPos[0]), double(gs.actor[0].vPos[1]),
                   double(gs.actor[0].vPos[2]), gs.byMonsterBase - 8, gs.byMonsterCount);
    ResetMessageLook();
    DebugLogWrite("CScript:Entry() Success!\n");
    return true;
}

// Sets up the map around a game state that already exists: the entry number comes from that state
// and SetupEntry is told to keep party and camera. The debug form builds the people and monsters
// anew and runs the init function too.
static bool LoadEntryCommon(DWORD file, bool debug) {
    CScript& s = g_Script;
    SGameState& gs = g_GameState;
    g_FrameTimer.Pause();
    FadeIn(0.5f, 0x000000);
    if (!s.LoadScripts(file)) {
        g_FrameTimer.Resume(0);
        return false;
    }
    // The fog belongs to the game state, so it is put aside and restored in case loading the map's
    // data changes it.
    const SFogParam fog = gs.fog;
    if (!s.DataLoad()) {
        s.m_pHeader = nullptr;
        g_FrameTimer.Resume(0);
        return false;
    }
    gs.fog = fog;
    g_Fog.m_pParam = &gs.fog;
    s.SetupEntry(int(gs.dwEntryNo), true);
    g_Camera.SelectParam(&gs.camera);
    // SetupEntry with keep returns before it stores the north, so this is done here, ahead of the
    // minimap that uses it.
    if (s.m_pEntry) {
        WORD north;
        std::memcpy(&north, s.m_pEntry + offsetof(SScpEntry, wNorth), 2);
        gs.dw25370 = north;
    }
    ResetMinimapForMap(float(gs.dw25370));
    OpenMinimap(0);
    RestartLoopingMapObjects();
    if (debug) {
        s.PlayerSection();
        s.MonsterSection();
        s.InitSection();
    } else {
        // The other members start on the leader's spot, and the people and monsters stay as the
        // game state holds them.
        const SActorRecord& lead = gs.actor[0];
        for (int i = 1; i < MAX_PARTY; ++i)
            if (gs.adwPartyOrder[i] != PARTY_EMPTY)
                std::memcpy(gs.actor[i].vPos, lead.vPos, sizeof lead.vPos);
    }
    // Runs in both forms, while the init function is left out of the normal one, whose state
    // already exists.
    s.ReinitSection();
    ArmTriggerZoneTimers();
    BurnMapLight();
    MakeMapSortFaces();
    g_FrameTimer.Resume(0);
    CheckMapObjectTouch(); // a touch object the leader stands in is open at once
    s.m_dwFileId = file;
    ResetMessageLook();
    if (debug) {
        gs.dwState &= ~(GS_FLAG_NO_FIELD_ACTION | GS_FLAG_CAMERA_SCRIPT);
        gs.dwState |= GS_FLAG_CAMERA_FOLLOW;
    } else {
        SetScenarioFlag(4097);
    }
    DebugLogPrintf("CScript:LoadEntry( File[%x], EntryNo[%u]) Success!\n", (unsigned)file,
                   (unsigned)gs.dwEntryNo);
    return true;
}

bool CScript::LoadEntry(DWORD file) {
    return LoadEntryCommon(file, false);
}
bool CScript::LoadEntryDebug(DWORD file) {
    return LoadEntryCommon(file, true);
}

// --- Device loss ---

void CScript::ReleaseChrChips() {
    InitChrChipPatLoadNPL(false);
}

bool CScript::RebuildMap() {
    const SScpHeader* h = Header();
    // With no scenario loaded there is nothing to rebuild, which counts as success.
    if (!h) return true;
    ReleaseMapObjects(0);
    char folder[16];
    std::snprintf(folder, sizeof folder, "%s\\", h->szMapFolder);
    if (!LoadMapGeometry(folder, h->szMapModel)) {
        DebugLogWrite("マップファイルを読み込みません。");
        return false;
    }
    // Unlike DataLoad, this does not call LoadMapObjects, and the scripts and areas in memory are
    // left as they are.
    LoadMapObjectsXFile();
    UpdateMapObjects(0);
    RelinkChrAttachments();
    SyncActorMapObjects();
    BurnMapLight();
    // Heights are taken from the new geometry, so this has to follow LoadMapGeometry.
    for (SActorRecord& a : g_GameState.actor)
        if (!(a.wFlags & ACTOR_FLAG_FREE)) SnapChrToGround(&a, false);
    MakeMapSortFaces();
    // Each chip goes back to its old slot, index 6 to slot 70, so the numbers held by the actors
    // stay right. The loop stops at the first unused id, so ids must be stored without gaps.
    for (int i = 0; i < 128 && m_adwChipId[i] != 0xFFFFFFFF; ++i)
        LoadChrChip(m_adwChipId[i], 64 + i);
    for (int i = 0; i < 128 && m_adwPatId[i] != 0xFFFFFFFF; ++i)
        LoadChrPat(m_adwPatId[i], 64 + i);
    return true;
}

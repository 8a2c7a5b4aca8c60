/*
 * Loads effect records from an archive or loose files and shares them through a fixed table of
 * slots, counted by reference. A slot is one index into four parallel arrays: record, reference
 * count, base name and resolved handles. CEffectMngr::Load picks or claims a slot, LoadEffectData
 * reads and checks the record, and LoadEffectResources then fills in textures, models and child
 * effects, which are loaded through CEffectMngr::Load again. Release undoes this when the last
 * reference goes, children included. InitEffectMngr must have zeroed the tables before anything
 * live is in them, since it frees nothing.
 */
#include "render/effect_data.h"
#include "core/loading_screen.h"
#include "core/archive.h"
#include "core/debug_log.h"
#include "core/globals.h"
#include "core/loading_screen.h"
#include "core/sound_effect.h"
#include "core/work_area.h"
#include "render/effect_work.h"
#include "render/obj_file.h"
#include "render/texture_cache.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

SEffectData g_EffectData[EFFECT_CACHE_SLOTS];
// References held on each slot. It is still 0 while the slot's first load is running, and Release
// does nothing to a slot at 0.
int g_EffectDataRef[EFFECT_CACHE_SLOTS];
// Base name without folder or extension, at most 15 characters. An empty name is what marks a slot
// as free, so the name and the record have to be claimed and given up together.
char g_EffectDataName[EFFECT_CACHE_SLOTS][EFFECT_NAME_SIZE];
SEffectData* g_SysEffect[SYS_EFFECTS];
// Live pointers are kept here because the record's layout is fixed by the file and has only 32-bit
// fields for them. GetEffectRuntime finds the entry by the record's slot number.
static SEffectRuntime s_Runtime[EFFECT_CACHE_SLOTS];

// Tried in this order, and the search stops at the first folder that yields a loaded resource.
// Each entry ends in a backslash because the file name is appended directly.
const char* const g_EffectSearchFolders[EFFECT_SEARCH_FOLDERS] = {
    "texture\\", "map\\",     "battle\\",    "magic\\", "scraft\\",
    "craft\\",   "monster\\", "condition\\", "xfile\\"};

// The position is the effect's number in g_SysEffect, so entries can't be sorted or removed:
// sepith06 stands at 34, between sepith03 and sepith04. An empty name leaves its number without an
// effect. Entries 11 and 12 name the same file and therefore share one slot with two references.
const char* const g_SysEffectNames[SYS_EFFECTS] = {"",
                                                   "",
                                                   "",
                                                   "",
                                                   "",
                                                   "",
                                                   "",
                                                   "", // 0-7: the battle's own
                                                   "battle\\damage0.eff",
                                                   "battle\\damage1.eff",
                                                   "screen\\sbkopen2.eff",
                                                   "battle\\sysheal0.eff",
                                                   "battle\\sysheal0.eff",
                                                   "",
                                                   "battle\\trapdmg.eff",
                                                   "battle\\exok.eff",
                                                   "battle\\itemuse.eff",
                                                   "map\\snddst0.eff",
                                                   "map\\snddst1.eff",
                                                   "",
                                                   "battle\\mgBlood.eff",
                                                   "",
                                                   "map\\sibuki0.eff",
                                                   "",
                                                   "condition\\stone.eff",
                                                   "condition\\freeze.eff",
                                                   "condition\\paralyze.eff",
                                                   "condition\\poison.eff",
                                                   "condition\\blind.eff",
                                                   "condition\\death.eff",
                                                   "battle\\sepith00.eff",
                                                   "battle\\sepith01.eff",
                                                   "battle\\sepith02.eff",
                                                   "battle\\sepith03.eff",
                                                   "battle\\sepith06.eff",
                                                   "battle\\sepith04.eff",
                                                   "battle\\sepith05.eff",
                                                   "battle\\sepith10.eff",
                                                   "battle\\sepith11.eff",
                                                   "battle\\sepith12.eff",
                                                   "battle\\sepith13.eff",
                                                   "battle\\sepith16.eff",
                                                   "battle\\sepith14.eff",
                                                   "battle\\sepith15.eff",
                                                   "battle\\sepith20.eff",
                                                   "battle\\sepith21.eff",
                                                   "battle\\sepith22.eff",
                                                   "battle\\sepith23.eff",
                                                   "battle\\sepith26.eff",
                                                   "battle\\sepith24.eff",
                                                   "battle\\sepith25.eff",
                                                   "battle\\range0.eff",
                                                   "battle\\range1.eff",
                                                   "battle\\range2.eff",
                                                   "battle\\range0b.eff",
                                                   "battle\\range1b.eff",
                                                   "battle\\levelup.eff",
                                                   "battle\\getitem.eff",
                                                   "screen\\sbkopen.eff",
                                                   "screen\\sbkicon.eff"};

bool FormatEffectPath(char* out, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(out, size, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs, without the terminator. With a buffer of
    // 260, a result of 259 fits and 260 has already lost its last character.
    return n >= 0 && size_t(n) < size;
}

// Looks no further than n bytes, so a name field that fills its array without a zero is caught
// before any string function runs past it.
static bool Terminated(const char* s, size_t n) {
    return std::memchr(s, 0, n) != nullptr;
}

// Stops at the first problem, since each loop also tests w, and reports that one. Emitters are
// checked whether or not their enabled flag is set. On success *why becomes null.
bool ValidateEffectData(const SEffectData& d, const char** why) {
    const char* w = nullptr;
    for (int i = 0; i < EFFECT_TEXTURES && !w; ++i)
        if (!Terminated(d.szTexture[i], EFFECT_NAME_SIZE)) w = "texture name not terminated";
    for (int i = 0; i < EFFECT_CHILDREN && !w; ++i)
        if (!Terminated(d.szChild[i], EFFECT_NAME_SIZE)) w = "child name not terminated";
    for (int e = 0; e < EFFECT_EMITTERS && !w; ++e) {
        const SEffectEmitter& m = d.emitter[e];
        if (!Terminated(m.szModel, sizeof(m.szModel)))
            w = "model name not terminated";
        else if (m.texIndex >= EFFECT_TEXTURES)
            w = "texture index out of range";
        else if (m.dispList >= EFFECT_DISP_LISTS)
            w = "display list out of range";
        else if (m.posCount > EFFECT_KEYS || m.rotCount > EFFECT_KEYS ||
                 m.scaleCount > EFFECT_KEYS || m.orbitCount > EFFECT_KEYS ||
                 m.color1Count > EFFECT_KEYS || m.color2Count > EFFECT_KEYS)
            w = "too many keys";
        for (int s = 0; s < EFFECT_SPAWNS && !w; ++s) {
            const SEffectSpawn& sp = d.spawn[e][s];
            // The meaning of index depends on what: 0 selects one of 16 emitters, any other value
            // one of 2 children. An index of 5 is therefore valid for a particle and refused for a
            // child effect.
            if (sp.what == 0 ? sp.index >= EFFECT_EMITTERS : sp.index >= EFFECT_CHILDREN)
                w = sp.what == 0 ? "spawn emitter out of range" : "spawn child out of range";
        }
    }
    if (why) *why = w;
    return !w;
}

// Only fills the record; no textures, models or children are loaded. Bytes beyond the record size
// are ignored. A short image leaves out untouched, while one that fails the check has already been
// copied into it.
bool ReadEffectImage(SEffectData* out, const uint8_t* image, size_t size, const char** why) {
    if (!image || size < sizeof(SEffectData)) {
        if (why) *why = "short record";
        return false;
    }
    std::memcpy(out, image, sizeof(SEffectData));
    if (!ValidateEffectData(*out, why)) return false;
    ClearEffectRuntimeFields(out);
    return true;
}

// Whatever the file holds in these fields is meaningless in this process. The handles in the side
// table are not touched, so this releases nothing.
void ClearEffectRuntimeFields(SEffectData* d) {
    std::memset(d->texturePtr, 0, sizeof(d->texturePtr));
    std::memset(d->childPtr, 0, sizeof(d->childPtr));
    for (SEffectEmitter& m : d->emitter)
        m.modelPtr = 0;
    d->liveWorks = 0;
}

int CEffectMngr::SlotOf(const SEffectData* d) {
    // The range test comes first because the subtraction below is only meaningful for a pointer
    // into the array. A record held elsewhere gets -1, and so has no runtime entry.
    if (!d || d < g_EffectData || d >= g_EffectData + EFFECT_CACHE_SLOTS) return -1;
    return int(d - g_EffectData);
}

SEffectRuntime* GetEffectRuntime(const SEffectData* d) {
    int s = CEffectMngr::SlotOf(d);
    return s < 0 ? nullptr : &s_Runtime[s];
}
IDirect3DTexture8* GetEffectTexture(const SEffectData* d, int index) {
    SEffectRuntime* r = GetEffectRuntime(d);
    return r && index >= 0 && index < EFFECT_TEXTURES ? r->texture[index] : nullptr;
}
// Gives the address of the handle itself, so a caller can replace the texture in place. Null for a
// record outside the cache or an index out of range.
IDirect3DTexture8** GetEffectTextureSlot(const SEffectData* d, int index) {
    SEffectRuntime* r = GetEffectRuntime(d);
    return r && index >= 0 && index < EFFECT_TEXTURES ? &r->texture[index] : nullptr;
}
CObjFile* GetEffectModel(const SEffectData* d, int emitter) {
    SEffectRuntime* r = GetEffectRuntime(d);
    return r && emitter >= 0 && emitter < EFFECT_EMITTERS ? r->model[emitter] : nullptr;
}
SEffectData* GetEffectChild(const SEffectData* d, int child) {
    SEffectRuntime* r = GetEffectRuntime(d);
    return r && child >= 0 && child < EFFECT_CHILDREN ? r->child[child] : nullptr;
}

// Base name (no folder, no extension) and whether name has an extension. False when the base
// name is empty or does not fit a slot name.
static bool SplitEffectName(const char* name, char* base, bool* hasExt) {
    const char* b = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') b = p + 1;
    // The last dot counts, and only within the base name. "battle\damage0.eff" gives n = 7 and the
    // base "damage0"; "battle\damage0" gives the same base with hasExt false.
    const char* dot = std::strrchr(b, '.');
    size_t n = dot ? size_t(dot - b) : std::strlen(b);
    *hasExt = dot != nullptr;
    // Refuses names such as ".eff", and bases of 16 or more characters, which would leave no room
    // for the terminator.
    if (n == 0 || n >= EFFECT_NAME_SIZE) return false;
    std::memcpy(base, b, n);
    base[n] = '\0';
    return true;
}

// With noShare false an already loaded record of the same base name is reused, and folder is then
// ignored: names that differ only in folder share a slot. noShare skips this lookup, but the new
// slot still carries its name, so a later sharing load can find it. An unusable name returns false
// with *out unchanged; later failures set *out to null.
bool CEffectMngr::Load(SEffectData** out, const char* folder, const char* name, bool noShare) {
    if (!out || !name) return false;
    char base[EFFECT_NAME_SIZE];
    bool hasExt;
    if (!SplitEffectName(name, base, &hasExt)) return false;
    if (!noShare)
        for (int i = 0; i < EFFECT_CACHE_SLOTS; ++i)
            if (g_EffectDataName[i][0] && !std::strcmp(g_EffectDataName[i], base)) {
                *out = &g_EffectData[i];
                ++g_EffectDataRef[i];
                return true;
            }
    char file[MAX_PATH];
    // Keeps the folder part of the name and adds ".eff" only when the name has no extension of its
    // own.
    int n = std::snprintf(file, sizeof(file), hasExt ? "%s" : "%s.eff", name);
    int slot = -1;
    for (int i = 0; i < EFFECT_CACHE_SLOTS && slot < 0; ++i)
        if (!g_EffectDataName[i][0]) slot = i;
    if (slot < 0 || n < 0 || size_t(n) >= sizeof(file)) {
        *out = nullptr;
        return false;
    }
    // The name has to be set before loading. Loading a record also loads its children through this
    // function, and a child looking for a free slot would otherwise take this one.
    std::memcpy(g_EffectDataName[slot], base, sizeof(base));
    if (!LoadEffectData(&g_EffectData[slot], folder ? folder : "", file)) {
        // Gives the claimed slot back; LoadEffectData has already zeroed the record.
        g_EffectDataName[slot][0] = '\0';
        *out = nullptr;
        return false;
    }
    g_EffectDataRef[slot] = 1;
    *out = &g_EffectData[slot];
    return true;
}

// Returns the references left. 0 means either that the record was freed or that there was nothing
// to release. The caller's pointer is cleared after each counted release, even when others still
// hold the record, so one holder can't release twice through it.
int CEffectMngr::Release(SEffectData** p) {
    if (!p || !*p) return 0;
    int s = SlotOf(*p);
    if (s < 0 || g_EffectDataRef[s] == 0) return 0;
    int left = --g_EffectDataRef[s];
    if (left == 0) {
        // Clearing the name first keeps a sharing Load from finding the record while it is being
        // taken down.
        g_EffectDataName[s][0] = '\0';
        // Has to come before the free, which zeroes the record and drops the handles that playing
        // effects draw with.
        EndEffectsOfData(&g_EffectData[s]);
        FreeEffectData(&g_EffectData[s]);
    }
    *p = nullptr;
    return left;
}

// Overwrites pointers without releasing them, so a cache in use must go through ReleaseEffectMngr
// instead.
bool InitEffectMngr() {
    std::memset(g_EffectDataRef, 0, sizeof(g_EffectDataRef));
    std::memset(g_EffectData, 0, sizeof(g_EffectData));
    std::memset(g_EffectDataName, 0, sizeof(g_EffectDataName));
    std::memset(s_Runtime, 0, sizeof(s_Runtime));
    std::memset(g_SysEffect, 0, sizeof(g_SysEffect));
    return true;
}

void ReleaseEffectMngr() {
    // Freeing a parent also releases its children. A child in a later slot is then already empty
    // and skipped; one in an earlier slot is released a second time with null handles, which has
    // no further effect.
    for (int i = 0; i < EFFECT_CACHE_SLOTS; ++i)
        if (g_EffectDataName[i][0] || g_EffectDataRef[i]) FreeEffectData(&g_EffectData[i]);
    InitEffectMngr();
}

bool LoadEffect(SEffectData** out, const char* name, bool noShare) {
    char folder[MAX_PATH];
    FormatEffectPath(folder, sizeof(folder), "%seffect1\\", g_szDataDir);
    return CEffectMngr::Load(out, folder, name, noShare);
}

static const char* BaseOf(const char* name) {
    const char* b = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') b = p + 1;
    return b;
}

// "name._XX" from the base name of a file name (extension dropped), bounded.
static bool MemberName(char* out, size_t size, const char* fileName, const char* ext) {
    // Archive members are found by base name alone: "battle\damage0.eff" with "._EF" becomes
    // "damage0._EF". The precision in the format cuts the text at the last dot.
    const char* b = BaseOf(fileName);
    const char* dot = std::strrchr(b, '.');
    int n = dot ? int(dot - b) : int(std::strlen(b));
    int w = std::snprintf(out, size, "%.*s%s", n, b, ext);
    return n > 0 && w > 0 && size_t(w) < size;
}

// Takes the slot through reading, checking and resolving. On failure the record is left zeroed and
// false is returned; a missing texture, model or child does not count as failure. folder is used
// only for loose files.
bool LoadEffectData(SEffectData* slot, const char* folder, const char* fileName) {
    if (!slot || !fileName) return false;
    // Drops what the slot held before, because the resource loaders below overwrite handles
    // without releasing them.
    FreeEffectData(slot);
    char what[MAX_PATH];
    bool ok = false;
    if (g_bUseLib) {
        ok = MemberName(what, sizeof(what), fileName, "._EF");
        DWORD n = ok ? LoadDataNameBZ(g_pBuffWork, EFFECT_ARCHIVE, what, TEMP_BUFF_OFFSET) : 0;
        ok = n >= sizeof(SEffectData); // a short member is refused
        // Copied out of the shared work buffer at once, before the loads further down can reuse
        // it.
        if (ok) std::memcpy(slot, g_pBuffWork, sizeof(SEffectData));
    } else {
        ok = std::snprintf(what, sizeof(what), "%s%s", folder, fileName) < int(sizeof(what));
        CFile f;
        ok = ok && f.Open(what) && f.Read(slot, sizeof(SEffectData)) == sizeof(SEffectData);
    }
    const char* why = nullptr;
    if (ok && !ValidateEffectData(*slot, &why)) {
        DebugLogPrintf("LoadEffectData [%s] : %s\n", what, why);
        ok = false;
    }
    if (!ok) {
        // A partial read or a refused record may have left data behind, and later code would take
        // it for a valid effect.
        std::memset(slot, 0, sizeof(*slot));
        DebugLogPrintf("LoadEffectData [%s] : Failed!\n", what);
        return false;
    }
    DebugLogPrintf("LoadEffectData [%s] : Success!\n", what);
    LoadingScreenProgress(); // loads run behind the loading screen: a frame when it is time
    ClearEffectRuntimeFields(slot);
    // Sound numbers 0 and 0xFFFF both mean that the emitter has no sound.
    for (const SEffectEmitter& m : slot->emitter)
        if (m.sound != 0 && m.sound != 0xFFFF) SoundEffectPlay(m.sound, 0, 1, 0, 0);
    LoadEffectResources(slot);
    slot->liveWorks = 0;
    return true;
}

// Builds the path of a loose file in search folder i and writes it to out only when the file is
// found.
static bool SearchFolder(char* out, size_t size, int i, const char* name) {
    char folder[MAX_PATH];
    FormatEffectPath(folder, sizeof(folder), "%seffect1\\%s", g_szDataDir,
                     g_EffectSearchFolders[i]);
    CFile f;
    if (!f.FindFile(folder, name, true)) return false;
    std::snprintf(out, size, "%s", f.GetPath());
    return true;
}

// Sets each handle to null before loading, so earlier textures and models must have been released
// first. A resource that can't be loaded stays null and nothing is reported. Children are not
// visited; each needs its own call.
void LoadEffectDeviceResources(SEffectData* rec) {
    SEffectRuntime* rt = GetEffectRuntime(rec);
    if (!rt) return;
    char path[MAX_PATH];
    for (int t = 0; t < EFFECT_TEXTURES; ++t) {
        rt->texture[t] = nullptr;
        const char* name = rec->szTexture[t];
        if (!name[0]) continue;
        if (g_bUseLib) {
            if (MemberName(path, sizeof(path), name, "._DS"))
                g_TextureMngr.LoadTextureArchive(1, path, &rt->texture[t], EFFECT_ARCHIVE, 0);
            LoadingScreenProgress();
        } else {
            // The handle is the loop's stop condition, so a file that is found but doesn't load
            // lets the search go on to the next folder.
            for (int i = 0; i < EFFECT_SEARCH_FOLDERS && !rt->texture[t]; ++i)
                if (SearchFolder(path, sizeof(path), i, name))
                    g_TextureMngr.LoadTextureFile(1, path, &rt->texture[t], D3DFMT_UNKNOWN);
        }
    }
    // Set only around the model loads and emptied again at the end, so that other model loads
    // don't inherit the effect texture folder.
    FormatEffectPath(g_szModelTextureFolder, sizeof(g_szModelTextureFolder), "%seffect1\\texture\\",
                     g_szDataDir);
    for (int e = 0; e < EFFECT_EMITTERS; ++e) {
        const SEffectEmitter& m = rec->emitter[e];
        rt->model[e] = nullptr;
        // Only emitters of the model kind load szModel; for other kinds the name is ignored.
        if (m.kind != EMITTER_KIND_MODEL || !m.szModel[0]) continue;
        if (g_bUseLib) {
            if (MemberName(path, sizeof(path), m.szModel, "._X3"))
                LoadXFile(path, &rt->model[e], false, false, 0, EFFECT_ARCHIVE);
        } else {
            for (int i = 0; i < EFFECT_SEARCH_FOLDERS && !rt->model[e]; ++i)
                if (SearchFolder(path, sizeof(path), i, m.szModel))
                    LoadXFile(path, &rt->model[e], false, false, 0, -1);
        }
    }
    g_szModelTextureFolder[0] = '\0';
}

// Expects the child pointers to be null, which FreeEffectData ensures, because the loose-file
// search below stops on a pointer that is already set.
void LoadEffectResources(SEffectData* rec) {
    SEffectRuntime* rt = GetEffectRuntime(rec);
    if (!rt) return;
    LoadEffectDeviceResources(rec);
    for (int c = 0; c < EFFECT_CHILDREN; ++c) {
        const char* name = rec->szChild[c];
        if (!name[0]) continue; // an empty name means no child
        if (g_bUseLib) {
            // Children are loaded with noShare, so each parent gets its own copy and holds its one
            // reference. The folder passed here has no effect, as archive loading uses the base
            // name only.
            CEffectMngr::Load(&rt->child[c], g_szDataDir, name, true);
        } else {
            for (int i = 0; i < EFFECT_SEARCH_FOLDERS && !rt->child[c]; ++i) {
                char folder[MAX_PATH];
                FormatEffectPath(folder, sizeof(folder), "%seffect1\\%s", g_szDataDir,
                                 g_EffectSearchFolders[i]);
                CFile f;
                if (f.FindFile(folder, name, false))
                    CEffectMngr::Load(&rt->child[c], folder, name, true);
            }
        }
    }
}

static void ReleaseDeviceResources(SEffectRuntime* rt) {
    // Handles are set to null after release, which makes a second call harmless.
    for (IDirect3DTexture8*& t : rt->texture)
        if (t) g_TextureMngr.ReleaseRef(&t), t = nullptr;
    for (CObjFile*& m : rt->model)
        if (m) delete m, m = nullptr;
}

// Gives up the handles and the references to children, then zeroes the record. The slot's name and
// count are left to the caller. A record outside the cache has no runtime entry and is only
// zeroed.
void FreeEffectData(SEffectData* rec) {
    if (!rec) return;
    if (SEffectRuntime* rt = GetEffectRuntime(rec)) {
        ReleaseDeviceResources(rt);
        for (SEffectData*& c : rt->child)
            CEffectMngr::Release(&c);
    }
    std::memset(rec, 0, sizeof(*rec));
}

// Drops textures and models of the record and its children but keeps the records, counts and child
// links, so LoadEffectDeviceResources can fill the handles again.
void ReleaseEffectDataResources(SEffectData* rec) {
    SEffectRuntime* rt = GetEffectRuntime(rec);
    if (!rt) return;
    ReleaseDeviceResources(rt);
    // A record that is its own child would recurse without end, hence the test against rec.
    for (SEffectData* c : rt->child)
        if (c && c != rec) ReleaseEffectDataResources(c);
}

void ReleaseSystemEffects() {
    for (SEffectData*& e : g_SysEffect)
        CEffectMngr::Release(&e);
}

// Releases the whole table first, including the battle's entries 0-7, but loads only from 8 on.
void LoadSystemEffects() {
    ReleaseSystemEffects();
    char folder[MAX_PATH];
    FormatEffectPath(folder, sizeof(folder), "%seffect1\\", g_szDataDir);
    for (int i = BATTLE_SYS_EFFECTS; i < SYS_EFFECTS; ++i) {
        LoadingScreenProgress(); // start-up loads these behind the loading screen
        g_SysEffect[i] = nullptr;
        if (!g_SysEffectNames[i][0]) continue;
        // Loaded as shared, so repeated names only add a reference. A failed load leaves the entry
        // null and the loop goes on.
        CEffectMngr::Load(&g_SysEffect[i], folder, g_SysEffectNames[i], false);
    }
}

// Entries that were never loaded are null, which Release accepts. A record that is also held
// elsewhere only loses this one reference.
void ReleaseBattleEffectData() {
    for (int i = 0; i < BATTLE_SYS_EFFECTS; ++i)
        CEffectMngr::Release(&g_SysEffect[i]);
    // The battle units' own effect references are released by the battle's unit code.
}

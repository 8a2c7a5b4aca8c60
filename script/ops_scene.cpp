// Scene operations: each hands its operands, converted (thousandths to floats, milliseconds to
// seconds where the service takes seconds), to the screen, light, sound, map-object or effect
// service and goes on; the wait operations hold their task until the service is done.
#include "script/ops_scene.h"
#include "battle/cut_in.h"
#include "core/bgm.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/game_state.h"
#include "core/movie.h"
#include "core/sound_effect.h"
#include "core/system.h"
#include "field/map_cache.h"
#include "field/map_object.h"
#include "field/pending.h"
#include "render/effect_placement.h"
#include "render/effect_work.h"
#include "render/fog.h"
#include "render/obj_file.h"
#include "script/event_area.h"
#include "script/pending.h"
#include "script/script.h"
#include "ui/pending.h"
#include <cstring>

namespace {

// Positions, distances and scales stand in the script as whole thousandths and fade times as
// milliseconds, so an operand of 1500 becomes 1.5.
constexpr float MILLI = 0.001f;
// Numbers from 128 name placed effects by their index in g_EffectPlace: 130 is entry 2. Lower
// numbers are data slots or script handles, depending on the operation.
constexpr int PLACED_FIRST = 128;
constexpr int PLACED_LAST = PLACED_FIRST + EFFECT_PLACES - 1;
// As a handle operand, 255 asks for an effect without a script handle; ScriptHandle returns null
// for it without a trace.
constexpr BYTE NO_HANDLE = 255;
constexpr WORD NO_ACTOR = 255;
// Only the material operations give 255 this meaning, through MaterialModel; elsewhere it is
// looked up as an ordinary object index.
constexpr int MAP_MODEL_OBJECT = 255;

// Moves the task's position to where the reader stands, so a handler must have read its operands,
// used or not, before it ends here. The result is false after a bad read.
bool Next(SScpTask* t, const SScpReader& r) {
    SetPcFrom(t, r);
    return r.ok;
}
// A wait operation: the task holds on the command while busy, else goes on.
bool WaitWhile(SScpTask* t, const SScpReader& r, bool busy) {
    // A bad read is passed on before busy is looked at, so a broken command is not taken for a
    // running wait.
    if (!r.ok) return Next(t, r);
    // The position is not moved here, so the same command is run again later, reads its operands
    // anew and tests the service again. Whatever a wait handler does before this call is therefore
    // repeated on every try.
    if (busy) return false;
    return Next(t, r);
}

// A zero-terminated text at the reader, copied and cut to size - 1 bytes; the reader moves past
// its real terminator (a text without one is a bad read).
void ReadName(SScpReader& r, char* out, size_t size) {
    // Makes the output a valid empty string on the failure path too.
    out[0] = 0;
    const uint32_t start = r.pos;
    // The scan stops at the end of the script buffer, so a text without a terminator cannot lead
    // it outside.
    while (r.ok && r.pos < SCRIPT_BUFFER_SIZE && r.buf[r.pos] != 0)
        ++r.pos;
    if (!r.ok || r.pos >= SCRIPT_BUFFER_SIZE) {
        r.Bad();
        return;
    }
    // The full length is measured first and only the copy is cut: with a size of 33, a text of 40
    // characters gives 32 characters and a zero in out[32].
    size_t n = r.pos - start;
    if (n >= size) n = size - 1;
    std::memcpy(out, r.buf + start, n);
    out[n] = 0;
    // The position is still on the real terminator, not on the cut end, so one step reaches the
    // next operand even when the name was shortened.
    ++r.pos;
}

// The three reads are separate statements because the order in which constructor arguments are
// evaluated is not fixed; written inside the call, x, y and z could be swapped.
D3DXVECTOR3 ReadMilliVec(SScpReader& r) {
    const float x = float(r.I32()) * MILLI;
    const float y = float(r.I32()) * MILLI;
    const float z = float(r.I32()) * MILLI;
    return D3DXVECTOR3(x, y, z);
}
// Angles are whole unsigned degrees and are not scaled by MILLI; a turn of -90 has to be written
// as 270.
D3DXVECTOR3 ReadDegrees(SScpReader& r) {
    const float x = float(r.U16());
    const float y = float(r.U16());
    const float z = float(r.U16());
    return D3DXVECTOR3(x, y, z);
}

// The actor record a designator names; 255 and anything unresolved are none.
int DesignatedChr(SScpTask* t, WORD designator) {
    // Tested before resolving, so 255 is not handed to SCP_GETACTOR.
    if (designator == NO_ACTOR) return -1;
    // The designator is resolved in place; it is a by-value parameter, so the caller's operand
    // stays as it was read.
    SCP_GETACTOR(&designator, t);
    return ScpActorIndex(designator);
}

// --- Map objects: the table behind these helpers is the map objects' ---

SMapObject* MapObject(int index) {
    // The index must lie below both the current object count and the table size, and must not be
    // negative; otherwise callers get null and leave the object alone.
    return index >= 0 && index < g_nMapObjects && index < MAP_OBJECT_MAX ? &g_MapObjects[index]
                                                                         : nullptr;
}
// Null covers both a bad index and an object without a model, so callers need a single test.
CObjFile* MapObjectModel(int index) {
    SMapObject* o = MapObject(index);
    return o ? o->pModel : nullptr;
}
// The model of a material operation: 255 the map model, else a map object's.
CObjFile* MaterialModel(int object) {
    // The map model may be null as well when no map model is set; MaterialLayer checks for it.
    return object == MAP_MODEL_OBJECT ? g_pMapModel : MapObjectModel(object);
}
// Layer 0 of material n counted over the model's whole frame tree; null when there is none.
SObjLayer* MaterialLayer(int object, DWORD material) {
    CObjFile* m = MaterialModel(object);
    // A number above 0x7FFFFFFF would turn negative in the int below, so it is refused first.
    if (!m || material > 0x7FFFFFFF) return nullptr;
    // GetMaterial takes its counter by pointer, so it gets a local copy.
    int n = int(material);
    CObjMaterial* mat = CObjFrame::GetMaterial(&m->root, &n);
    return mat ? &mat->layer[0] : nullptr;
}
// Columns or rows of a cell sheet as a divisor: 0 for a count that is none.
float CellCount(float f) {
    // The range is checked before the conversion to int, which is undefined for values that do not
    // fit. 4.7 gives 4; 0.5, a negative value or NaN gives 0, which the caller must not divide by.
    return f >= 1.f && f < 65536.f ? float(int(f)) : 0.f;
}

// --- Screen ---

bool OpFadeOut(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int32_t ms = r.I32();
    const DWORD colour = r.U32();
    const BYTE level = r.U8();
    // The service takes level before colour, while the script stores colour first. The time goes
    // over in seconds: 2500 ms become 2.5.
    if (r.ok) FadeOut(float(ms) * MILLI, level, colour);
    return Next(t, r);
}
bool OpFadeIn(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int32_t ms = r.I32();
    const DWORD colour = r.U32();
    if (r.ok) FadeIn(float(ms) * MILLI, colour);
    return Next(t, r);
}
bool OpWaitFade(CScript*, SScpTask* t) {
    // The command has no operands; the fade state is asked again on every try.
    return WaitWhile(t, TaskReader(t), IsFadeBusy());
}
bool OpCrossFade(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int32_t ms = r.I32();
    if (r.ok) StartCrossFade(float(ms) * MILLI);
    return Next(t, r);
}
bool OpFog(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    // Declarators in one declaration are initialised from left to right, so reading several
    // operands in one statement keeps their order in the script.
    const BYTE red = r.U8(), green = r.U8(), blue = r.U8();
    const int32_t nearDist = r.I32(), farDist = r.I32(), density = r.I32();
    if (r.ok) {
        // The colour is packed as opaque ARGB: red 255, green 128 and blue 0 give 0xFFFF8000.
        g_Fog.SetParam(0xFF000000u | DWORD(red) << 16 | DWORD(green) << 8 | blue,
                       float(nearDist) * MILLI, float(farDist) * MILLI, float(density) * MILLI);
        g_Fog.Apply();
        g_Fog.Enable();
    }
    return Next(t, r);
}
bool OpFogFade(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int32_t nearDist = r.I32(), farDist = r.I32();
    const DWORD ms = r.U32();
    // Only the distances are scaled; the fog fade takes its time in milliseconds, unlike the
    // screen fades.
    if (r.ok) g_Fog.StartFade(float(nearDist) * MILLI, float(farDist) * MILLI, ms);
    return Next(t, r);
}
bool OpScreenTint(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const DWORD ms = r.U32(), colour = r.U32(), mode = r.U32();
    const BYTE kind = r.U8();
    const int32_t zoom = r.I32();
    // The operands go to the tint unscaled, with the time in milliseconds.
    if (r.ok) StartScreenTint(ms, colour, mode, kind, zoom);
    return Next(t, r);
}
bool OpScreenTintEnd(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const DWORD ms = r.U32();
    if (r.ok) EndScreenTint(ms);
    return Next(t, r);
}
// The scene's cut-in is cut-in record 0, the one a battle's single cut-in takes: the field runs
// no S-craft or chain craft beside it, and a battle's set-up starts all four afresh.
constexpr int SCENE_CUT_IN = 0;

bool OpCutIn(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE clear = r.U8();
    CCutIn& c = g_CutIn[SCENE_CUT_IN];
    // The clearing form of the command has no name after its flag, so it must return before
    // ReadName, which would otherwise take the following command's bytes for text.
    if (clear) {
        if (r.ok) c.Clear(); // the picture goes; its stages run out unseen
        return Next(t, r);
    }
    char name[33];
    ReadName(r, name, sizeof name);
    if (!r.ok) return Next(t, r);
    // The local buffer takes up to 32 characters. A name that does not fit m_szName with its
    // terminator is logged, and the cut-in is started all the same.
    if (std::strlen(name) >= sizeof c.m_szName)
        DebugLogPrintf("Script: cut-in picture name %s is cut to %d characters\n", name,
                       int(sizeof c.m_szName - 1));
    c.Load(name);
    c.Start();
    c.SetPos(0.0f, 200.0f);
    DebugLogPrintf("Script: cut-in %s\n", c.m_szName);
    return Next(t, r);
}

// --- Music and sound ---

// Volume percent to the sound services' attenuation: 100 full (0), 0 silent (256).
int Attenuation(BYTE percent) {
    // Percentages above 100 count as 100, so the attenuation cannot become negative.
    const int v = percent > 100 ? 100 : percent;
    // The division is done in whole numbers: 75 percent gives 256 - 192 = 64, and 33 percent gives
    // 256 - 84 = 172.
    return 256 - v * 256 / 100;
}

bool OpBgmPlay(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE bgm = r.U8();
    if (r.ok) PlayBgm(bgm, 0);
    return Next(t, r);
}
bool OpBgmPlayMap(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    // The track comes from the running script's own header instead of an operand; without a header
    // the music is left as it is.
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(s->m_pHeader);
    if (h) PlayBgm(h->wBgm, 0);
    return Next(t, r);
}
bool OpBgmVolume(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE percent = r.U8();
    const int32_t ms = r.I32();
    // Music takes the percentage itself, not the attenuation used for sound effects, and the time
    // in milliseconds.
    if (r.ok) FadeBgmVolume(percent, ms);
    return Next(t, r);
}
bool OpBgmStop(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const int32_t ms = r.I32();
    if (r.ok) StopBgm(ms);
    return Next(t, r);
}
bool OpBgmWait(CScript*, SScpTask* t) {
    // CheckBgmWait is true once the wait is over, so it is negated to give the busy state.
    return WaitWhile(t, TaskReader(t), !CheckBgmWait());
}
bool OpSePlay(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD se = r.U16();
    const BYTE loop = r.U8(), volume = r.U8();
    // The volume is turned into attenuation, and any non-zero loop byte counts as looping.
    if (r.ok) SoundEffectPlay(se, 1, 0, Attenuation(volume), loop != 0);
    return Next(t, r);
}
bool OpSeStop(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD se = r.U16();
    if (r.ok) SoundEffectStop(se);
    return Next(t, r);
}
bool OpSeVolume(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD se = r.U16();
    const BYTE volume = r.U8();
    if (r.ok) SoundEffectSetVolume(se, Attenuation(volume));
    return Next(t, r);
}
bool OpAmbientSound(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD se = r.U16();
    const D3DXVECTOR3 p = ReadMilliVec(r);
    const float nearDist = float(r.I32()) * MILLI, farDist = float(r.I32()) * MILLI;
    const BYTE percent = r.U8();
    r.I32(); // a volume word the ambient loop does not take
    // The percentage is passed on as read, without Attenuation; position and both distances are
    // already scaled.
    if (r.ok) SetAmbientSound(p.x, p.y, p.z, nearDist, farDist, percent, se);
    return Next(t, r);
}
bool OpSePlayPump(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD se = r.U16();
    if (r.ok) {
        // Attenuation 0 is full volume, and the last argument 0 means no loop, so the command
        // needs no volume or loop operand.
        SoundEffectPlay(se, 1, 1, 0, 0);
        // Messages are pumped inside the command, before the script goes on to the next one.
        MessagePump();
    }
    return Next(t, r);
}

// --- Map objects ---

bool OpMapObjFrame(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD object = r.U16();
    const DWORD frame = r.U32();
    if (!r.ok) return Next(t, r);
    // An object without a model is refused here too, because the frame tree is posed below.
    CObjFile* model = MapObjectModel(object);
    if (!model) {
        DebugTrace(
            "Failed: mapobj_frame %d, %d\nマップオブジェ番号が不正か、マップオブジェが正常では"
            "ありません。",
            object, int(frame));
        return Next(t, r);
    }
    // The frame is read unsigned but used as a signed number, so 0xFFFFFFFF means frame -1.
    SetMapObjectFrame(object, int32_t(frame));
    D3DXMATRIX world;
    GetMapObjectMatrix(object, &world);
    // Poses the model's frame tree at the new frame within this command, using the object's own
    // world matrix.
    model->UpdateFrames(&world, float(int32_t(frame)));
    return Next(t, r);
}
bool OpMapObjPlay(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD object = r.U16();
    const int32_t frame = r.I32();
    if (!r.ok) return Next(t, r);
    // Only the object record is required here, unlike the frame command, which also needs its
    // model.
    if (!MapObject(object)) {
        DebugTrace("Failed: mapobj_play %d, %d  ObjNum %d\n", object, frame, g_nMapObjects);
        return Next(t, r);
    }
    StartMapObjectAnim(object, frame);
    return Next(t, r);
}
// One body serves two commands; Set is fixed at compile time and chooses between setting and
// clearing the mask bits.
template <bool Set> bool OpMapObjFlag(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    // The mask has 16 bits, so flags above them cannot be changed. Clearing widens it before
    // inverting: mask 0x0004 becomes 0xFFFFFFFB and the upper flags survive.
    const WORD object = r.U16(), mask = r.U16();
    SMapObject* o = r.ok ? MapObject(object) : nullptr;
    if (o) {
        if (Set)
            o->dwFlags |= mask;
        else
            o->dwFlags &= ~uint32_t(mask);
    } else if (r.ok) {
        DebugTrace("mapobj_flag %d: マップオブジェ番号が不正です。", object);
    }
    return Next(t, r);
}
bool OpMapObjWait(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD object = r.U16();
    const SMapObject* o = r.ok ? MapObject(object) : nullptr;
    // Without a valid object the busy state is false, so the task goes on instead of waiting for
    // an animation that cannot end.
    return WaitWhile(t, r, o && (o->dwFlags & MAPOBJ_ANIMATING));
}
bool OpMaterialCell(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD object = r.U16();
    const DWORD material = r.U32();
    const WORD cell = r.U16();
    SObjLayer* l = r.ok ? MaterialLayer(object, material) : nullptr;
    if (!l) return Next(t, r);
    // The two speed fields are read as columns and rows of the texture sheet, the meaning
    // OpMaterialAnim gives them in its frames mode.
    const float cols = CellCount(l->fSpeedU), rows = CellCount(l->fSpeedV);
    // The layer's own animation is stopped first, even when the sheet has no usable size and the
    // offset stays as it was.
    l->byKind = LAYER_KIND_STOPPED;
    // Both counts must be non-zero, since they are divisors and the columns are also used for the
    // remainder.
    if (cols > 0.f && rows > 0.f) {
        const int c = int(cols);
        // Cells are counted row by row. On a sheet of 4 columns and 2 rows, cell 6 is column 2 of
        // row 1, so the offset becomes 0.5, 0.5.
        l->mTexture._31 = float(cell % c) / cols;
        l->mTexture._32 = float(cell / c) / rows;
    }
    return Next(t, r);
}
bool OpMaterialMode(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE object = r.U8();
    const DWORD material = r.U32();
    const BYTE mode = r.U8();
    SObjLayer* l = r.ok ? MaterialLayer(object, material) : nullptr;
    if (!l) return Next(t, r);
    l->byKind = mode;
    // Mode 7 hides the layer; any other mode shows it again, so a hidden layer needs no separate
    // command to return.
    if (mode == 7)
        l->dwFlags |= LAYER_FLAG_HIDDEN;
    else
        l->dwFlags &= ~LAYER_FLAG_HIDDEN;
    return Next(t, r);
}
bool OpMaterialAnim(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD object = r.U16();
    const DWORD material = r.U32();
    const WORD mode = r.U16();
    const DWORD a = r.U32();
    const int32_t b = r.I32(), c = r.I32();
    const BYTE d = r.U8(), e = r.U8();
    SObjLayer* l = r.ok ? MaterialLayer(object, material) : nullptr;
    if (!l) return Next(t, r);
    l->byKind = BYTE(mode);
    // The interval is set for every mode; the frames mode also starts its time with the same
    // value.
    l->dwInterval = DWORD(c);
    // The mode decides what the two speed fields hold: scroll speeds in thousandths here, or the
    // sheet's columns and rows, unscaled, in the frames branch.
    if (mode == LAYER_KIND_SCROLL) {
        l->fSpeedU = float(a) * MILLI;
        l->fSpeedV = float(b) * MILLI;
    } else if (mode == LAYER_KIND_FRAMES) {
        l->fSpeedU = float(a);
        l->fSpeedV = float(b);
        l->dwTime = DWORD(c);
        l->byLastFrame = d;
        l->byLoopFrame = e;
        // A sheet without columns or rows keeps its offset.
        if (a != 0 && b != 0) {
            l->mTexture._31 = float(d) / float(a);
            l->mTexture._32 = float(d) / float(b);
        }
    }
    return Next(t, r);
}
bool OpMapObjSpeed(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD object = r.U16();
    const BYTE fps = r.U8();
    // The index is checked here, so a wrong object leaves the speeds alone and the script
    // continues without a trace.
    if (r.ok && MapObject(object)) SetMapObjectAnimSpeed(object, fps);
    return Next(t, r);
}
bool OpMapObjReload(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    char name[33];
    ReadName(r, name, sizeof name);
    if (!r.ok) return Next(t, r);
    // A single loaded object is enough to skip the reload, so this command only fills an object
    // table that has nothing loaded. The name has been read by then, which keeps the position
    // right.
    for (int i = 0; i < MAP_OBJECT_MAX; ++i)
        if (IsMapObjectLoaded(i)) return Next(t, r);
    // The old table is released before the new list is read; the models follow the list, then an
    // update with a step of 0 and the restart of the looping animations work on the loaded
    // objects.
    ReleaseMapObjects(0);
    LoadMapObjects(name);
    LoadMapObjectsXFile();
    UpdateMapObjects(0.f);
    RestartLoopingMapObjects();
    return Next(t, r);
}
bool OpMapObjFade(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE object = r.U8(), mode = r.U8();
    const DWORD ms = r.U32();
    SMapObject* o = r.ok ? MapObject(object) : nullptr;
    // The object fades take milliseconds as a float, not seconds. Modes other than 1 and 2 do
    // nothing.
    if (o && mode == 1) FadeInMapObject(o, float(ms));
    if (o && mode == 2) FadeOutMapObject(o, float(ms));
    return Next(t, r);
}
bool OpAttachToMapObj(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD actor = r.U16();
    const BYTE object = r.U8();
    char frame[129];
    ReadName(r, frame, sizeof frame);
    if (!r.ok) return Next(t, r);
    const int chr = DesignatedChr(t, actor);
    // An unresolved actor is -1 and is dropped here, before it can be used as a character index.
    if (chr >= 0 && chr < MAX_CHR) AttachChrToMapObject(chr, object, frame);
    return Next(t, r);
}
bool OpMapObjAnimTime(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE object = r.U8();
    const WORD time = r.U16();
    CObjFile* model = r.ok ? MapObjectModel(object) : nullptr;
    // The time is set unscaled on the root of the model's frame tree; an object without a model is
    // skipped.
    if (model) model->root.SetAnimTime(float(time));
    return Next(t, r);
}
bool OpMovie(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8();
    char name[33];
    ReadName(r, name, sizeof name);
    // The name and both sound words are read for every mode, since the ending form carries them
    // too. MovieStart takes them in the reverse order, audio before music.
    const WORD bgm = r.U16(), audio = r.U16();
    if (r.ok && mode == 0) MovieStart(name, audio, bgm);
    if (r.ok && mode == 1) MovieEnd();
    return Next(t, r);
}

// --- Scene colour and lights ---

bool OpSceneColor(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE red = r.U8(), green = r.U8(), blue = r.U8(), which = r.U8();
    const DWORD ms = r.U32();
    if (!r.ok) return Next(t, r);
    // Colour bytes become fractions of 1: 255 gives 1.0 and 51 gives 0.2.
    const float fr = float(red) / 255.f, fg = float(green) / 255.f, fb = float(blue) / 255.f;
    // Selector 0 changes the scene colour, with a fixed fourth component of 1; any other value
    // changes the sub colour, which takes three.
    if (which == 0)
        StartSceneColor(fr, fg, fb, 1.0f, ms);
    else
        StartSubColor(fr, fg, fb, ms);
    return Next(t, r);
}
bool OpLightScale(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE red = r.U8(), green = r.U8(), blue = r.U8();
    if (r.ok) SetLightColorScale(float(red) / 255.f, float(green) / 255.f, float(blue) / 255.f);
    return Next(t, r);
}
template <bool Set> bool OpLightFlag(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE light = r.U8();
    const WORD mask = r.U16();
    if (r.ok) {
        if (Set)
            SetMapLightFlags(light, mask);
        else
            ClearMapLightFlags(light, mask);
    }
    return Next(t, r);
}
bool OpLightBurn(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    BurnMapLight();
    // The faces of the whole frame tree are prepared after the lights have been burned; with no
    // map model set, this step is left out.
    if (g_pMapModel) MakeSortFaces(&g_pMapModel->root);
    return Next(t, r);
}
bool OpAfterImage(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE stop = r.U8();
    const WORD actor = r.U16(), interval = r.U16(), fade = r.U16();
    if (!r.ok) return Next(t, r);
    const int chr = DesignatedChr(t, actor);
    // Both an unresolved designator and a character without an actor record end as null, and then
    // neither starting nor stopping does anything.
    SActorRecord* a = chr >= 0 ? GetChrActor(chr) : nullptr;
    if (a && stop == 0) SetChrAfterImage(a, interval, fade);
    if (a && stop != 0) StopChrAfterImage(a);
    return Next(t, r);
}
bool OpSunLight(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    // The words are reinterpreted as signed so that directions can be negative: 0xFC18 is -1000
    // and becomes -1.0.
    const int16_t x = int16_t(r.U16()), y = int16_t(r.U16()), z = int16_t(r.U16());
    const BYTE value = r.U8();
    const DWORD ms = r.U32();
    if (r.ok) {
        const float dir[3] = {float(x) * MILLI, float(y) * MILLI, float(z) * MILLI};
        SetSunLight(dir, value, ms);
    }
    return Next(t, r);
}

// --- Effects ---

// A script handle 0-7, or null for 255 and (traced) any other number.
EffectHandle* ScriptHandle(BYTE handle, const char* op) {
    // The result points into g_ScriptEffect, so an effect started with it can later be stopped or
    // awaited by the same number.
    if (handle < SCRIPT_EFFECTS) return &g_ScriptEffect[handle];
    if (handle != NO_HANDLE)
        DebugTrace("%s( %d ): ワーク指定が不正です。ワークは%dまで", op, handle,
                   SCRIPT_EFFECTS - 1);
    return nullptr;
}

bool OpLoadEffect(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE slot = r.U8();
    char name[256];
    ReadName(r, name, sizeof name);
    // An empty name leaves the slot and its present effect untouched.
    if (!r.ok || !name[0]) return Next(t, r);
    if (slot >= BATTLE_SYS_EFFECTS) {
        DebugTrace("load_effect( %d ): エフェクトをロードするワーク番号が不正。エフェクトは%dまで",
                   slot, BATTLE_SYS_EFFECTS - 1);
        return Next(t, r);
    }
    // The slot's old data is released before the load, so a failed load does not bring the former
    // effect back; it is logged and the script goes on.
    CEffectMngr::Release(&g_SysEffect[slot]);
    if (!LoadEffect(&g_SysEffect[slot], name, false))
        DebugLogPrintf("load_effect( %d ): %s cannot be loaded\n", slot, name);
    return Next(t, r);
}

// Starts an effect on data slot 0-59 or restarts placed effect 128-191; null for other slots.
CBattleEffect* StartScriptEffect(BYTE data, EffectHandle* handle, const SEffectAnchor* owner,
                                 const D3DXVECTOR3& pos, const SEffectAnchor* target,
                                 const D3DXVECTOR3& targetPos, const D3DXVECTOR3& rot,
                                 const D3DXVECTOR3& scale, CObjFrame* frame) {
    if (data < SYS_EFFECTS) {
        // An empty data slot starts nothing, and the null result is accepted by PreRun.
        if (!g_SysEffect[data]) return nullptr;
        return PutEffectAt(handle, owner, &pos, target, &targetPos, &rot, &scale, frame,
                           g_SysEffect[data], nullptr, 0, 1, false);
    }
    if (data >= PLACED_FIRST && data <= PLACED_LAST) {
        // Without a frame the placed effect restarts from its own record; the position, rotation,
        // scale and handle passed in are not used.
        if (!frame) return StartPlacedEffect(data - PLACED_FIRST);
        const SEffectPlace& p = g_EffectPlace[data - PLACED_FIRST];
        if (!p.data) return nullptr;
        // On a frame, a placed effect still takes position, rotation and scale from its placement
        // record, not from the operands; only the frame and the handle come from the caller.
        const D3DXVECTOR3 ppos(p.rec.pos[0], p.rec.pos[1], p.rec.pos[2]);
        const D3DXVECTOR3 prot(p.rec.rot[0], p.rec.rot[1], p.rec.rot[2]);
        const D3DXVECTOR3 pscale(p.rec.scale[0], p.rec.scale[1], p.rec.scale[2]);
        return PutEffectAt(handle, nullptr, &ppos, nullptr, nullptr, &prot, &pscale, frame, p.data,
                           nullptr, 0, 1, false);
    }
    return nullptr;
}

// Accepts the null of a failed start, so callers can pass the result straight on; 0 ms means no
// advance.
void PreRun(CBattleEffect* w, DWORD ms) {
    if (w && ms) w->RunAhead(ms);
}

bool OpPlayEffect(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE data = r.U8(), handleNo = r.U8();
    const WORD owner = r.U16();
    const D3DXVECTOR3 pos = ReadMilliVec(r);
    const D3DXVECTOR3 rot = ReadDegrees(r);
    const D3DXVECTOR3 scale = ReadMilliVec(r);
    const WORD target = r.U16();
    const D3DXVECTOR3 targetPos = ReadMilliVec(r);
    const DWORD prerun = r.U32();
    if (!r.ok) return Next(t, r);
    // Owner and target may each be 255 or unresolved; the anchor lookup then gets -1.
    const SEffectAnchor* ownerAnchor = GetActorEffectAnchor(DesignatedChr(t, owner));
    const SEffectAnchor* targetAnchor = GetActorEffectAnchor(DesignatedChr(t, target));
    EffectHandle* handle = ScriptHandle(handleNo, "play_effect");
    // The effect already on this handle is ended first, or it would run on with no handle to stop
    // it. This happens even if the new effect then fails to start.
    if (handle) EndEffect(handle);
    CBattleEffect* w;
    // A placed effect gets no script handle here; it is addressed by its own number from 128 in
    // the stop and parameter commands.
    if (data >= PLACED_FIRST)
        w = StartScriptEffect(data, nullptr, nullptr, pos, nullptr, targetPos, rot, scale, nullptr);
    else
        w = StartScriptEffect(data, handle, ownerAnchor, pos, targetAnchor, targetPos, rot, scale,
                              nullptr);
    PreRun(w, prerun);
    return Next(t, r);
}

bool OpPlayEffectF(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE data = r.U8(), handleNo = r.U8(), object = r.U8();
    char frameName[129];
    ReadName(r, frameName, sizeof frameName);
    const D3DXVECTOR3 pos = ReadMilliVec(r);
    const D3DXVECTOR3 rot = ReadDegrees(r);
    const D3DXVECTOR3 scale = ReadMilliVec(r);
    const DWORD prerun = r.U32();
    if (!r.ok) return Next(t, r);
    EffectHandle* handle = ScriptHandle(handleNo, "play_effectF");
    // The old effect ends before the frame is looked up, so a wrong object or frame name still
    // stops it and starts nothing new.
    if (handle) EndEffect(handle);
    CObjFile* model = MapObjectModel(object);
    // FindFrame takes this counter by pointer; it has to start at 0 for each search.
    short counter = 0;
    CObjFrame* frame = model ? model->root.FindFrame(frameName, &counter) : nullptr;
    if (!frame) return Next(t, r);
    const D3DXVECTOR3 none(0, 0, 0);
    // Unlike OpPlayEffect, the handle is passed for placed effects too, because on a frame they
    // run as a separate effect.
    CBattleEffect* w =
        StartScriptEffect(data, handle, nullptr, pos, nullptr, none, rot, scale, frame);
    PreRun(w, prerun);
    return Next(t, r);
}

bool OpStopEffect(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE handleNo = r.U8(), mode = r.U8();
    if (!r.ok) return Next(t, r);
    EffectHandle* handle = nullptr;
    // Both number ranges lead to a handle: 0-7 to the script's own, 128 and up to that of the
    // placed effect. Numbers between or beyond them are traced and stop nothing.
    if (handleNo < SCRIPT_EFFECTS)
        handle = &g_ScriptEffect[handleNo];
    else if (handleNo >= PLACED_FIRST && handleNo <= PLACED_LAST)
        handle = &g_EffectPlace[handleNo - PLACED_FIRST].handle;
    else
        DebugTrace("stop_effect( %d ): ワーク指定が不正です。ワークは%dまで", handleNo,
                   SCRIPT_EFFECTS - 1);
    // Mode 2 uses FinishEffect; every other mode uses EndEffect.
    if (handle && mode == 2)
        FinishEffect(handle);
    else if (handle)
        EndEffect(handle);
    return Next(t, r);
}

bool OpWaitEffect(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE handleNo = r.U8(), mode = r.U8();
    if (!r.ok) return Next(t, r);
    if (handleNo >= SCRIPT_EFFECTS) {
        DebugTrace("wait_effect( %d ): ワーク指定が不正です。ワークは%dまで", handleNo,
                   SCRIPT_EFFECTS - 1);
        return Next(t, r);
    }
    const CBattleEffect* w = GetEffectWork(g_ScriptEffect[handleNo]);
    // This is also a way out of the wait: if the effect's work is gone when the command is tried
    // again, the script goes on.
    if (!w) {
        DebugTrace("wait_effect( %d ): 指定の番号でエフェクト再生さていません。", handleNo);
        return Next(t, r);
    }
    // Mode 2 waits only until the effect stops emitting; other modes wait until it is no longer
    // active.
    const uint16_t running = mode == 2 ? EFFECT_FLAG_EMITTING : EFFECT_FLAG_ACTIVE;
    return WaitWhile(t, r, (w->flags & running) != 0);
}

bool OpReleaseEffect(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE slot = r.U8();
    if (!r.ok || slot >= SYS_EFFECTS) return Next(t, r);
    SEffectData* d = g_SysEffect[slot];
    if (d) {
        // Script effects still playing this data are ended before it is released, so that their
        // works do not keep a pointer to freed data.
        for (EffectHandle& h : g_ScriptEffect) {
            const CBattleEffect* w = GetEffectWork(h);
            if (w && w->data == d) EndEffect(&h);
        }
        CEffectMngr::Release(&g_SysEffect[slot]);
    }
    return Next(t, r);
}

bool OpPlacedEffectParam(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE placed = r.U8(), field = r.U8();
    const int32_t value = r.I32();
    if (!r.ok || placed < PLACED_FIRST || placed > PLACED_LAST) return Next(t, r);
    // The change applies only to a placed effect that has a work at this moment; the placement
    // record is not altered.
    CBattleEffect* w = GetEffectWork(g_EffectPlace[placed - PLACED_FIRST].handle);
    // Field 1 keeps the low 16 bits of the value, so 65537 is stored as 1; field 2 takes all 32
    // bits.
    if (w && field == 1) w->zoneId = uint16_t(value);
    if (w && field == 2) w->zoneValue = value;
    return Next(t, r);
}

} // namespace

// The zones' effects on a member: for damage the trap-damage system effect (the plain damage
// flash without it), for heal the system heal effect.
constexpr int SYS_EFFECT_TRAP_DAMAGE = 14;
constexpr int SYS_EFFECT_DAMAGE = 8;
constexpr int SYS_EFFECT_HEAL = 11;

// Covers members 0-7. An action that is neither damage nor heal finds no data and shows nothing,
// as does a member without an anchor.
void PutZoneEffect(int member, BYTE action, float y) {
    if (member < 0 || member >= 8) return;
    const SEffectAnchor* a = GetActorEffectAnchor(member);
    SEffectData* d = nullptr;
    if (action == ZONE_DAMAGE)
        d = g_SysEffect[SYS_EFFECT_TRAP_DAMAGE] ? g_SysEffect[SYS_EFFECT_TRAP_DAMAGE]
                                                : g_SysEffect[SYS_EFFECT_DAMAGE];
    else if (action == ZONE_HEAL)
        d = g_SysEffect[SYS_EFFECT_HEAL];
    if (!a || !d) return;
    // The effect is put on the member's anchor with y as its only offset, no rotation and a scale
    // of 1.
    const D3DXVECTOR3 at(0, y, 0), zero(0, 0, 0), one(1, 1, 1);
    PutEffectAt(nullptr, a, &at, nullptr, nullptr, &zero, &one, nullptr, d, nullptr, 0, 1, false);
}

void PutZoneHitEffect(int member) {
    PutZoneEffect(member, ZONE_DAMAGE, 0.0f);
}

void RestartPlacedEffect(int effect, WORD parameter) {
    // The index counts from 0, not from 128 as in the script, and is limited to the placed effects
    // in use.
    if (effect < 0 || effect >= g_EffectPlaceCount) return;
    // The parameter is written after the start because it belongs to the work that the start
    // returns.
    if (CBattleEffect* w = StartPlacedEffect(effect)) w->zoneId = parameter;
}

// The table index is the command's number in the script. Only the entries listed are written; if
// another installer sets the same number, the one called last wins.
void InstallSceneOps() {
    ScpOpHandler* o = g_ScpOpTable;
    o[0x0b] = OpFadeOut;
    o[0x0c] = OpFadeIn;
    o[0x0d] = OpWaitFade;
    o[0x0e] = OpCrossFade;
    o[0x11] = OpFog;
    o[0x12] = OpFogFade;
    o[0x14] = OpScreenTint;
    o[0x15] = OpScreenTintEnd;
    o[0x1d] = OpBgmPlay;
    o[0x1e] = OpBgmPlayMap;
    o[0x1f] = OpBgmVolume;
    o[0x20] = OpBgmStop;
    o[0x21] = OpBgmWait;
    o[0x22] = OpSePlay;
    o[0x23] = OpSeStop;
    o[0x24] = OpSeVolume;
    o[0x25] = OpAmbientSound;
    o[0x26] = OpSePlayPump;
    o[0x6f] = OpMapObjFrame;
    o[0x70] = OpMapObjPlay;
    o[0x71] = OpMapObjFlag<true>;
    o[0x72] = OpMapObjFlag<false>;
    o[0x73] = OpMapObjWait;
    o[0x74] = OpMaterialCell;
    o[0x75] = OpMaterialMode;
    o[0x76] = OpMaterialAnim;
    o[0x77] = OpSceneColor;
    o[0x78] = OpLightScale;
    o[0x79] = OpLightFlag<true>;
    o[0x7a] = OpLightFlag<false>;
    o[0x7b] = OpLightBurn;
    o[0x7d] = OpAfterImage;
    o[0x7e] = OpSunLight;
    o[0x7f] = OpLoadEffect;
    o[0x80] = OpPlayEffect;
    o[0x81] = OpPlayEffectF;
    o[0x82] = OpStopEffect;
    o[0x83] = OpWaitEffect;
    o[0x84] = OpReleaseEffect;
    o[0xb0] = OpMapObjSpeed;
    o[0xb1] = OpMapObjReload;
    o[0xb3] = OpMovie;
    o[0xc1] = OpPlacedEffectParam;
    o[0xca] = OpMapObjFade;
    o[0xcf] = OpAttachToMapObj;
    o[0xd8] = OpMapObjAnimTime;
    o[0xd9] = OpCutIn;
}

// The overlay operations of events: emotion balloons over characters, portraits and the
// place-name banner; the minimap command of the scene reset.
#include "core/debug_log.h"
#include "menu/area_map.h"
#include "script/expression.h"
#include "script/script.h"
#include "ui/emotion.h"
#include "ui/minimap.h"
#include "ui/place_name.h"
#include "ui/portrait.h"
#include <cstring>

namespace {

constexpr size_t PLACE_NAME_OPERAND = 64;
constexpr int32_t PORTRAIT_FORMAT_4444 = 26; // D3DFMT_A4R4G4B4
constexpr int32_t PORTRAIT_FORMAT_1555 = 25; // D3DFMT_A1R5G5B5
constexpr uint16_t PORTRAIT_PICTURE_SIDE = 256;

bool Next(SScpTask* t, const SScpReader& r) {
    SetPcFrom(t, r);
    return true;
}

// A zero-terminated operand text of at most size - 1 bytes copied into out; the reader moves
// past its real terminator. A text without one inside the buffer is a bad read.
void ReadName(SScpReader& r, char* out, size_t size) {
    size_t n = 0;
    for (;;) {
        const BYTE c = r.U8();
        if (!r.ok || c == 0) break;
        if (n + 1 < size) out[n++] = char(c);
    }
    out[n] = 0;
}

int DesignatedChr(SScpTask* t, WORD designator) {
    SCP_GETACTOR(&designator, t);
    return ScpActorIndex(designator);
}

bool OpEmotion(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD designator = r.U16();
    const int32_t x = r.I32(), y = r.I32();
    const BYTE first = r.U8(), last = r.U8();
    const int32_t ms = r.I32();
    const BYTE loops = r.U8();
    if (!r.ok) return Next(t, r);
    const int chr = DesignatedChr(t, designator);
    if (chr < 0) {
        DebugLogPrintf("Script: emotion for no character (%04x)\n", designator);
        return Next(t, r);
    }
    CEmotion::Add(uint16_t(chr), float(x) * 0.001f, float(y) * 0.001f, first, last, ms, loops);
    return Next(t, r);
}

bool OpEmotionEnd(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD designator = r.U16();
    if (!r.ok) return Next(t, r);
    const int chr = DesignatedChr(t, designator);
    if (chr >= 0) CEmotion::End(uint16_t(chr));
    return Next(t, r);
}

// id, the archive, ten placement words (left, top, right, bottom, x, y and the texels u0, v0,
// u1, v1 of a 256 x 256 picture), the colour, the format kind (1: A4R4G4B4, else A1R5G5B5) and
// the picture's name.
bool OpPortrait(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE id = r.U8();
    const WORD archive = r.U16();
    WORD w[10];
    for (WORD& v : w)
        v = r.U16();
    const DWORD colour = r.U32();
    const BYTE kind = r.U8();
    char name[PORTRAIT_NAME_SIZE];
    ReadName(r, name, sizeof name);
    if (!r.ok) return Next(t, r);
    CPortraitMngr::Create(id, int16_t(w[0]), int16_t(w[1]), int16_t(w[2]), int16_t(w[3]),
                          int16_t(w[4]), int16_t(w[5]), PORTRAIT_PICTURE_SIDE,
                          PORTRAIT_PICTURE_SIDE, w[6], w[7], w[8], w[9], colour, archive,
                          kind == 1 ? PORTRAIT_FORMAT_4444 : PORTRAIT_FORMAT_1555, name);
    return Next(t, r);
}

bool OpPortraitAnim(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE id = r.U8(), kind = r.U8();
    const int32_t a = r.I32(), b = r.I32(), ms = r.I32();
    if (!r.ok) return Next(t, r);
    CPortraitMngr::Animate(id, kind, a, b, ms < 0 ? 0u : uint32_t(ms));
    return Next(t, r);
}

// Mode 0 waits while the portrait has a change of kind arg running (255 any); mode 1 removes it.
bool OpPortraitWait(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8(), id = r.U8(), arg = r.U8();
    if (!r.ok) return Next(t, r);
    if (mode == 0 && CPortraitMngr::IsBusy(id, arg)) return false;
    if (mode == 1) CPortraitMngr::Remove(id);
    return Next(t, r);
}

bool OpPlaceName(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD x = r.U16(), y = r.U16();
    char name[PLACE_NAME_OPERAND];
    ReadName(r, name, sizeof name);
    const BYTE row = r.U8();
    const WORD ms = r.U16();
    if (!r.ok) return Next(t, r);
    ShowPlaceName(int16_t(x), int16_t(y), name, row, float(ms));
    return Next(t, r);
}

} // namespace

// 0 closes the minimap, 1 opens it, 2 sets up the map's picture (scale, origin x and origin z
// in thousandths, the picture's file id).
void CScript::MinimapCommand(const BYTE* operands, size_t size) {
    if (!operands || size < 1) return;
    switch (operands[0]) {
    case 0:
        CloseMinimap(800);
        break;
    case 1:
        OpenMinimap(0);
        break;
    case 2: {
        if (size < 17) return;
        int32_t v[4];
        std::memcpy(v, operands + 1, sizeof v);
        SetupMinimapPicture(v[0], v[1], v[2], uint32_t(v[3]));
        g_bTownMapAvailable = v[3] != 0; // the town map draws this picture
        break;
    }
    default:
        break;
    }
}

// minimap: mode byte; mode 2 carries four int32 (scale, origin x, origin z, picture file id)
// Mode 2's four operands are the minimap picture's scale, origin x, origin z (thousandths) and
// file id, as the minimap itself reads them; the scenario's own table of this operation calls
// them a marker's position and size, but the minimap owns the meaning.
bool OpMinimap(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    BYTE operands[17];
    operands[0] = r.U8();
    if (operands[0] == 2)
        for (int i = 0; i < 4; ++i) {
            const uint32_t v = r.U32();
            std::memcpy(operands + 1 + 4 * i, &v, 4);
        }
    if (r.ok) s->MinimapCommand(operands, operands[0] == 2 ? 17 : 1);
    return Next(t, r);
}

void InstallOverlayOps() {
    ScpOpHandler* o = g_ScpOpTable;
    o[0x16] = OpMinimap;
    o[0x62] = OpEmotion;
    o[0x63] = OpEmotionEnd;
    o[0xc5] = OpPortrait;
    o[0xc6] = OpPortraitAnim;
    o[0xc7] = OpPortraitWait;
    o[0xc8] = OpPlaceName;
}

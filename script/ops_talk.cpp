// Event framing, conversations and choices: taking control from the player and giving it back,
// speech windows, waiting for the decide key, choice lists and the answer in a work integer.
#include "core/common.h"
#include "core/data_tables.h"
#include "core/debug_log.h"
#include "core/frame_timer.h"
#include "core/movie.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/mouse_cursor.h"
#include "core/settings.h"
#include "field/camera.h"
#include "menu/camp_menu.h"
#include "menu/pending.h"
#include "script/expression.h"
#include "script/motion_state.h"
#include "script/pending.h"
#include "script/script.h"
#include "ui/item_list.h"
#include "ui/message_window.h"
#include "ui/pending.h"
#include "ui/portrait.h"
#include "ui/screen_fade.h"
#include "ui/shared_windows.h"
#include "ui/system_message.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Both OpEventBegin and OpTalkBegin set ST_EVENT, and OpTalkEnd clears it together with ST_TALK.
// ST_CAMERA_FOLLOW is kept apart: it comes back only in the end modes that also restore the
// camera.
constexpr DWORD ST_CAMERA_FOLLOW = 0x1;
constexpr DWORD ST_CAMERA_SCRIPT = 0x20;
constexpr DWORD ST_EVENT = 0x80;
constexpr DWORD ST_TALK = 0x100;
constexpr DWORD ST_EVENT_BEGIN = 0x10000;
// The named bits in here are ST_CAMERA_SCRIPT, ST_EVENT and ST_EVENT_BEGIN. ST_CAMERA_FOLLOW is
// left out on purpose of the mask's use: OpEventEnd sets it separately, by mode.
constexpr DWORD ST_EVENT_END_CLEAR =
    0x20u | 0x80u | 0x10000u | 0x100000u | 0x2000000u | 0x10000000u;
constexpr DWORD TALK_INPUT_LOCK_MS = 500;
constexpr DWORD EVENT_INPUT_LOCK_MS = 200;
constexpr int CHOICE_ROWS_SHOWN = 12;
constexpr int CHOICE_ROWS = WINDOW_ITEM_LINES;
// A follower that cannot reach its place at an event's end is put there after this long.
constexpr DWORD GATHER_TIMEOUT_MS = 3000;

// Kept outside the handler because OpEventEnd runs over many passes; its first pass sets this to
// zero.
DWORD s_dwEventEndMs = 0; // time spent in the current event end

// Finishes a command by moving the pc past the operands read. A waiting handler returns false
// without calling this, so the pc stays put and the same command is run again.
bool Next(SScpTask* t, const SScpReader& r) {
    SetPcFrom(t, r);
    return true;
}

// A zero-terminated text at the reader: copied, cut to size - 1 bytes, into out (when given);
// the reader moves past its real terminator. A text without one inside the buffer is a bad read.
const char* ReadText(SScpReader& r, char* out, size_t size) {
    // The start is kept because the text is returned from there. Without out, the result points
    // into the script buffer itself and is no copy.
    const uint32_t start = r.pos;
    while (r.ok && r.pos < SCRIPT_BUFFER_SIZE && r.buf[r.pos] != 0)
        ++r.pos;
    if (!r.ok || r.pos >= SCRIPT_BUFFER_SIZE) {
        r.Bad();
        if (out && size) out[0] = 0;
        return out ? out : "";
    }
    const char* text = reinterpret_cast<const char*>(r.buf + start);
    ++r.pos; // the terminator
    if (!out) return text;
    size_t n = std::strlen(text);
    // Only the copy is cut. The reader has already passed the whole text, so an overlong name does
    // not shift the operands after it.
    if (n >= size) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
    return out;
}

// Resolves a script designator in the context of task t. chrOut receives the index even when it is
// negative, so callers must test for >= 0 before using it on the character tables.
SActorRecord* DesignatedActor(SScpTask* t, WORD designator, int* chrOut = nullptr) {
    SCP_GETACTOR(&designator, t);
    int chr = ScpActorIndex(designator);
    if (chrOut) *chrOut = chr;
    return chr < 0 ? nullptr : GetChrActor(chr);
}

bool IsUsedChr(int i) {
    return !(g_GameState.chr[i].wFlags & CHR_FLAG_FREE);
}
// The first 8 records are counted always, then the script's NPCs and monsters: 5 NPCs and 3
// monsters give 16. With no script header the count is 8, and it is capped so that loops stay
// inside the character table.
int UsedChrCount() {
    const SScpHeader* h = reinterpret_cast<const SScpHeader*>(g_Script.m_pHeader);
    int n = 8 + (h ? h->wNpcCount + h->wMonsterCount : 0);
    return n > MAX_CHR ? MAX_CHR : n;
}

// The bound of 8 holds whatever count the caller passes. The speed is cleared even for a character
// that has no actor.
void StopParty(int count) {
    for (int i = 0; i < count && i < 8; ++i) {
        if (SActorRecord* a = GetChrActor(i)) a->wChipBase = 0;
        g_GameState.chr[i].fSpeed = 0.0f;
    }
}

// Drops held and newly pressed buttons, so that the press which ended a talk or event does not
// also act on the field.
void ClearButtons() {
    g_dwButtonHold = 0;
    g_dwButtonTrig = 0;
}

void RemoveAllPortraits() {
    for (BYTE id = 0; id < 10; ++id)
        CPortraitMngr::Remove(id);
}

// A window counts as present while its pointer is in the manager's table. The waits below use this
// to skip pool balloons that are not in use.
bool InManager(const CWindowBase* w) {
    for (const CWindowBase* p : g_apWindow)
        if (p == w) return true;
    return false;
}

// --- Event begin and end ---

bool OpEventBegin(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8();
    SGameState& gs = g_GameState;
    gs.dwState |= ST_EVENT | ST_CAMERA_SCRIPT;
    // Modes 2 and 3 leave the follow bit as it was, matching OpEventEnd, which sets it again only
    // for modes 0, 1 and 4.
    if (mode == 0 || mode == 1 || mode == 4) gs.dwState &= ~ST_CAMERA_FOLLOW;
    StopParty(GetPartyCount());
    SetCursorShape(mode == 0 || mode == 3 || mode == 4 ? 255 : 24);
    if (mode == 0 || mode == 3) ShowLetterbox(0);
    if (mode == 4) ShowLetterbox(1);
    CloseMinimap(800);
    CloseCampButton();
    gs.dwState |= ST_EVENT_BEGIN;
    return Next(t, r);
}

void RestoreCamera() {
    SGameState& gs = g_GameState;
    const SScpEntry* e = reinterpret_cast<const SScpEntry*>(g_Script.m_pEntry);
    gs.dwState |= ST_CAMERA_SCRIPT;
    g_Camera.ResetCommands();
    // The map entry's yaw is used when there is no yaw range or the range check fails. Otherwise
    // the present yaw stays, rounded to the nearest 45 degrees if that setting is on: 100 / 45 is
    // 2.2, which rounds to 2 and gives 90.
    float yaw = gs.camera.fYaw;
    const bool range = g_Camera.HasYawRange();
    if (e && (!range || !g_Camera.CheckYawRange()))
        yaw = float(e->wYaw);
    else if (g_Config.Camera45Deg)
        yaw = std::round(yaw / 45.0f) * 45.0f;
    g_Camera.StartYaw(yaw, 1000, 0);
    const D3DXVECTOR3 leader(gs.actor[0].vPos[0], gs.actor[0].vPos[1], gs.actor[0].vPos[2]);
    g_Camera.StartTargetMove(&leader, 1000, 1);
    if (e) {
        // Offsets, zoom and field of view are stored in thousandths, while wYaw is in whole
        // degrees. A stored nFov of 45000 becomes 45 degrees, then about 0.785 radians. With no
        // map entry these three moves are left out, and only yaw and target are started.
        const D3DXVECTOR3 eye(float(e->anEyeOffset[0]) * 0.001f, float(e->anEyeOffset[1]) * 0.001f,
                              float(e->anEyeOffset[2]) * 0.001f);
        g_Camera.StartEyeMove(&eye, 1000, 2);
        g_Camera.StartZoom(float(e->nZoom) * 0.001f, 1000, 3);
        g_Camera.StartFov(float(e->nFov) * 0.001f * 3.14159265f / 180.0f, 1000, 4);
    }
}

// Polls all eight command slots, so OpEventEnd waits for every camera move in progress, not just
// for one of them.
bool CameraBusy() {
    for (BYTE slot = 0; slot < 8; ++slot)
        if (!g_Camera.IsCommandIdle(slot)) return true;
    return false;
}

// Starts at 1 because character 0 is the leader, whom the others gather to.
bool FollowersMoving() {
    const int n = GetPartyCount();
    for (int i = 1; i < n && i < 8; ++i)
        if (g_GameState.chr[i].wMoveState != 0) return true;
    return false;
}

// Puts a follower that did not arrive beside the leader, where the trail would have led it.
void PlaceStragglers() {
    const int n = GetPartyCount();
    SActorRecord* lead = GetChrActor(0);
    for (int i = 1; i < n && i < 8; ++i) {
        SChrRecord& c = g_GameState.chr[i];
        if (c.wMoveState == 0) continue;
        // Clearing the move state is what makes FollowersMoving report false afterwards. It is
        // done even if the follower or the leader has no actor to place.
        c.wMoveState = 0;
        c.fSpeed = 0.0f;
        if (SActorRecord* a = GetChrActor(i); a && lead)
            for (int k = 0; k < 3; ++k)
                a->vPos[k] = lead->vPos[k];
        DebugLogPrintf("Script: follower %d did not reach the leader at the event's end; placed\n",
                       i);
    }
}

bool OpEventEnd(CScript* s, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8();
    SGameState& gs = g_GameState;
    const bool camera = mode == 0 || mode == 1 || mode == 4;
    // Runs once per event end: it starts the camera moves and the gathering, then the busy mark
    // sends later passes straight to the wait below. The mode is read afresh each pass, since the
    // pc has not moved.
    if (!s->m_byEventEndBusy) {
        HideLetterbox();
        // Mode 0 gathers the party and restores the camera, 1 only restores the camera, 2 only
        // gathers, and 3 does neither. Mode 4 does both under a cross-fade, with the other form of
        // gathering.
        if (mode == 0 || mode == 2) GatherParty(false);
        if (mode == 4) {
            StartCrossFade(0.5f);
            GatherParty(true);
        }
        if (camera)
            RestoreCamera();
        else
            g_Camera.ResetCommands();
        s->m_byEventEndBusy = 1;
        s_dwEventEndMs = 0;
    }
    // The first pass reaches this too, so with nothing moving the event ends at once. The step
    // time is cut to whole milliseconds on each pass: steps of 16.7 count as 16, and the limit of
    // 3000 is reached on pass 188. The limit covers the camera as well as the followers, so
    // neither can hold the script for good.
    if (CameraBusy() || FollowersMoving()) {
        s_dwEventEndMs += DWORD(g_FrameTimer.m_fStepTime);
        if (s_dwEventEndMs < GATHER_TIMEOUT_MS) return false;
        PlaceStragglers();
        g_Camera.ResetCommands();
    }
    // Must be cleared before the command finishes, or the next event end would skip its starting
    // steps and only wait.
    s->m_byEventEndBusy = 0;
    SetCursorShape(24);
    // This also removes the ST_CAMERA_SCRIPT bit that RestoreCamera set, so it has to come after
    // the camera wait.
    gs.dwState &= ~ST_EVENT_END_CLEAR;
    gs.dwFlags2 &= ~(0x02u | 0x40u);
    gs.dwInputLock = EVENT_INPUT_LOCK_MS;
    ClearButtons();
    OpenCampButton();
    OpenMinimap(0);
    // Undoes what the event's scripts may have changed on the shared message window: speaker name,
    // colour and placement.
    g_MessageWindow.m_Markup.flags &= WORD(~MSGF_NAME);
    g_MessageWindow.m_dwColor = WINDOW_WHITE;
    g_MessageWindow.SetDefaultPlacement(72, 320, 56, 3);
    if (camera) gs.dwState |= ST_CAMERA_FOLLOW;
    const int n = GetBattlePartyCount();
    for (int i = 0; i < n && i < 8; ++i) {
        // 255 marks an empty place in the order. The order is used only for this test; the actor
        // and record are taken by the position i, not by the id stored there.
        if (gs.adwPartyOrder[i] == 255) continue;
        if (SActorRecord* a = GetChrActor(i)) a->wFlags = WORD((a->wFlags & ~0x24u) | 0x400u);
        gs.chr[i].wFlags &= WORD(~0x0840u);
    }
    RemoveAllPortraits();
    return Next(t, r);
}

// --- Talks ---

void TurnChrToChr(int chr, int target) {
    // Returns without turning when either actor is missing, when both are the same, or when they
    // stand on the same x and z, where no direction exists. Height is ignored.
    SActorRecord* a = GetChrActor(chr);
    SActorRecord* b = GetChrActor(target);
    if (!a || !b || a == b) return;
    const float dx = b->vPos[0] - a->vPos[0], dz = b->vPos[2] - a->vPos[2];
    if (dx == 0.0f && dz == 0.0f) return;
    // With dx first, 0 degrees points along +z and 90 along +x: a target at dx = 1, dz = 0 gives
    // 90.
    FaceActor(chr, float(std::atan2(dx, dz) * 180.0 / 3.14159265358979)); // and its record
}

bool OpTalkBegin(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD designator = r.U16();
    SGameState& gs = g_GameState;
    gs.dwState |= ST_TALK | ST_EVENT;
    int speaker = -1;
    // 255 and 0xFFFF both mean a talk without a speaker: the state bits are set and the party
    // stops, but nobody is suspended or turned.
    if (designator != 255 && designator != 0xFFFF) DesignatedActor(t, designator, &speaker);
    if (speaker >= 0) {
        // The speaker's own task 0 stays suspended until OpTalkEnd resumes it, so the talk's end
        // has to name the same speaker.
        CScript::SuspendTask(GetChrTask(speaker, 0));
        SActorRecord* a = GetChrActor(speaker);
        // Saved before anyone turns, because TurnChrToChr overwrites the direction that OpTalkEnd
        // gives back.
        gs.chr[speaker].fTalkDirection = a ? a->fDirection : gs.chr[speaker].fDirection;
        for (int i = 0; i < UsedChrCount(); ++i)
            if (i != speaker && IsUsedChr(i)) TurnChrToChr(i, speaker);
        // Actor flag 0x10 keeps a speaker from turning to the leader. OpTalkEnd tests the same
        // flag, so such a speaker's direction is not put back either.
        if (a && !(a->wFlags & 0x10)) TurnChrToChr(speaker, 0);
    }
    StopParty(GetBattlePartyCount());
    return Next(t, r);
}

bool OpTalkEnd(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD designator = r.U16();
    SGameState& gs = g_GameState;
    g_MessageWindow.Close();
    g_MessageWindow.m_Markup.flags &= WORD(~MSGF_NAME);
    g_MessageWindow.m_dwColor = WINDOW_WHITE;
    g_MessageWindow.ResetPrinterMode();
    gs.dwState &= ~ST_TALK;
    int speaker = -1;
    if (designator != 255 && designator != 0xFFFF) DesignatedActor(t, designator, &speaker);
    if (speaker >= 0) {
        CScript::ResumeTask(GetChrTask(speaker, 0));
        SActorRecord* a = GetChrActor(speaker);
        if (a && !(a->wFlags & 0x10)) {
            // Actor and record each hold a direction, so both are restored. The bystanders turned
            // by OpTalkBegin keep facing where they were turned.
            a->fDirection = gs.chr[speaker].fTalkDirection;
            gs.chr[speaker].fDirection = gs.chr[speaker].fTalkDirection;
        }
    }
    RemoveAllPortraits();
    gs.dwState &= ~ST_EVENT;
    // The lock and the cleared buttons together keep the press that closed the last page from
    // acting on the field, for instance by starting the talk again.
    gs.dwInputLock = TALK_INPUT_LOCK_MS;
    ClearButtons();
    // KT4_TRACE_SPEECH: how many balloons a talk leaves on screen (none, when its pages were
    // closed as the markup says).
    static const bool trace = std::getenv("KT4_TRACE_SPEECH") != nullptr;
    if (trace) {
        int open = 0;
        for (CMessageWindow& w : g_MessageWindowPool)
            open += InManager(&w) && !(w.m_wFlags & (CWND_CLOSING | CWND_CLOSED));
        DebugLogPrintf("Talk: end, %d balloons open\n", open);
    }
    return Next(t, r);
}

// --- Text ---

bool OpMessage(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const char* text = ReadText(r, nullptr, 0);
    if (r.ok) g_MessageWindow.PrintMessage(-1, -1, -1, -1, text, 20);
    return Next(t, r);
}

bool OpSystemMessage(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD x = r.U16(), y = r.U16(), width = r.U16();
    const char* text = ReadText(r, nullptr, 0);
    if (r.ok) {
        g_SystemMessage.PrintMessage(x, y, width, 1, text, 0);
        g_SystemMessage.SetMessageFlags(0x400);
    }
    return Next(t, r);
}

bool OpSystemMessageClose(CScript*, SScpTask* t) {
    g_SystemMessage.Close();
    SScpReader r = TaskReader(t);
    return Next(t, r);
}

bool OpMessagePlace(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD x = r.U16(), y = r.U16(), width = r.U16(), rows = r.U16();
    if (r.ok) {
        // The window is taken out of the manager before its placement changes, so a message on
        // display is not carried to the new place.
        RemoveWindow(&g_MessageWindow);
        g_MessageWindow.SetDefaultPlacement(x, y, width, rows);
    }
    return Next(t, r);
}

bool OpSpeech(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD speaker = r.U16();
    const char* text = ReadText(r, nullptr, 0);
    // The speaker is resolved only once the text has been read whole. A designator without an
    // actor passes a null actor on to OpenSpeechWindow.
    if (r.ok) OpenSpeechWindow(DesignatedActor(t, speaker), "", text);
    return Next(t, r);
}

bool OpSpeechNamed(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD speaker = r.U16();
    char name[MESSAGE_NAME_BYTES];
    ReadText(r, name, sizeof name);
    const char* text = ReadText(r, nullptr, 0);
    // One test covers both texts: after a bad name the reader stays bad, and the second ReadText
    // then fails as well.
    if (r.ok) {
        g_MessageWindow.SetSpeakerName(name);
        OpenSpeechWindow(DesignatedActor(t, speaker), name, text);
    }
    return Next(t, r);
}

bool OpSpeakerName(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    char name[MESSAGE_NAME_BYTES];
    ReadText(r, name, sizeof name);
    if (r.ok) g_MessageWindow.SetSpeakerName(name);
    return Next(t, r);
}

bool OpSpeakerNameId(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD id = r.U16();
    if (r.ok) {
        // Name ids are offset by 257, so 257 is name 0 and 300 is name 43. 255 clears the name,
        // and an id with no name in the table does the same.
        const char* name = id == 255 ? "" : GetNameStr(int(id) - 257);
        g_MessageWindow.SetSpeakerName(name ? name : "");
    }
    return Next(t, r);
}

// --- Waiting for the player ---

bool SpeechWindowsWaiting() {
    for (CMessageWindow& w : g_MessageWindowPool) {
        if (!InManager(&w)) continue;
        if (!(w.m_wFlags & (CWND_OPENING | CWND_OPEN))) return false;
        if (!(w.GetMessageFlags() & MSGF_WAIT)) return false;
    }
    return true;
}

bool OpWaitKey(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const BYTE mode = r.U8();
    if (!r.ok) return Next(t, r);
    switch (mode) {
    case 0:
        g_MessageWindow.m_wFlags |= CWND_CLOSING;
        return Next(t, r);
    case 1:
        // A press that comes while a balloon is still printing does not end the wait. Once it
        // counts, all balloons are closed together.
        if (!IsAnyButtonPressed() || !SpeechWindowsWaiting()) return false;
        for (CMessageWindow& w : g_MessageWindowPool)
            if (InManager(&w)) w.Close();
        // The press is used up here; otherwise a second wait_key right after this one could pass
        // on the same press.
        g_dwButtonTrig = 0;
        return Next(t, r);
    case 2:
        // In movie state 2 the script goes on without a press; in any other state this mode waits
        // just as mode 3 does.
        if (g_byMovieState == 2) return Next(t, r);
        [[fallthrough]];
    case 3:
        if (!IsAnyButtonPressed()) return false;
        g_dwButtonTrig = 0;
        return Next(t, r);
    default:
        DebugLogPrintf("Script: wait_key mode %u is not known; not waited for\n", unsigned(mode));
        return Next(t, r);
    }
}

bool TextDone(const CMessageWindow& w) {
    return (w.m_wFlags & CWND_OPEN) && (w.GetMessageFlags() & MSGF_DONE);
}

bool OpWaitText(CScript*, SScpTask* t) {
    // A window that is not in the manager counts as done. A balloon marked MSGF_AUTO holds the
    // script even after its text is complete, until it has left the manager or lost the mark.
    bool done = !InManager(&g_MessageWindow) || TextDone(g_MessageWindow);
    for (CMessageWindow& w : g_MessageWindowPool)
        if (InManager(&w) && (!TextDone(w) || (w.GetMessageFlags() & MSGF_AUTO))) done = false;
    if (done) {
        SScpReader r = TaskReader(t);
        SetPcFrom(t, r);
    }
    // Returned in both cases: when done, the pc has already moved on, so the task resumes at the
    // next command instead of this one.
    return false;
}

bool OpWaitClosed(CScript*, SScpTask* t) {
    // A window passes either by being out of the manager or by still being listed with CWND_CLOSED
    // set; one that is merely closing still holds the script.
    bool closed = !InManager(&g_MessageWindow) || (g_MessageWindow.m_wFlags & CWND_CLOSED);
    for (CMessageWindow& w : g_MessageWindowPool)
        if (InManager(&w) && !(w.m_wFlags & CWND_CLOSED)) closed = false;
    if (closed) {
        SScpReader r = TaskReader(t);
        SetPcFrom(t, r);
    }
    return false;
}

// --- Choices ---

int RowWidth(const char* row) {
    return int(std::strlen(row)); // half-width characters: a two-byte character counts two
}

// Splits text into the window's 80-byte row slots at 0x01, 0x0A and the two characters "\n";
// rows longer than a slot are cut at a character boundary. Returns the row count.
int SplitRows(const char* text, CListWindow& w) {
    int rows = 0;
    size_t len = 0;
    char* row = w.m_btItemStr[0];
    row[0] = 0;
    const auto endRow = [&]() {
        row[len] = 0;
        // After the last row the pointer stays on its slot, so it never points past the array; the
        // loop then ends on the row count.
        if (++rows < CHOICE_ROWS) row = w.m_btItemStr[rows];
        len = 0;
    };
    for (const BYTE* p = reinterpret_cast<const BYTE*>(text); *p;) {
        if (*p == 0x01 || *p == 0x0A) {
            endRow();
            ++p;
        } else if (p[0] == '\\' && p[1] == 'n') {
            endRow();
            p += 2;
        } else {
            // Lead bytes of two-byte Shift-JIS characters. Both bytes must be stepped over
            // together, since the second can be 0x5C, a backslash: 0x83 0x5C followed by the
            // letter n would otherwise be read as a line break. The test of p[1] keeps a lone lead
            // byte at the end from skipping the terminator.
            const bool wide = ((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC)) && p[1];
            const size_t n = wide ? 2 : 1;
            // One byte is kept for the terminator, so an 80-byte slot holds at most 79 bytes of
            // text. What does not fit is passed over, and scanning goes on to the next break.
            if (rows < CHOICE_ROWS && len + n < WINDOW_ITEM_BYTES) {
                std::memcpy(row + len, p, n);
                len += n;
            }
            p += n;
        }
        if (rows >= CHOICE_ROWS) break;
    }
    // Closes a last row that has no break after it. "A\nB" gives 2 rows, "A\n" gives 1, and an
    // empty text gives 1 empty row.
    if (rows < CHOICE_ROWS && (len > 0 || rows == 0)) endRow();
    return rows;
}

// Places and opens a choice list of rows already in the window's row slots.
void OpenChoiceWindow(int index, int rows, int x, int y, BYTE cancel) {
    CListWindow& w = g_ScriptMsgWindows[index];
    int width = 0;
    for (int i = 0; i < rows; ++i) {
        w.m_apLineTable[i] = w.m_btItemStr[i];
        width = std::max(width, RowWidth(w.m_btItemStr[i]));
    }
    const int visible = std::min(rows, CHOICE_ROWS_SHOWN);
    // h is half the window's height, at 20 a row plus 32 for the frame: 3 rows give (60 + 32) / 2
    // = 46, so a centred y is 240 - 46 = 194. More than 12 rows do not make the window taller.
    const int h = (visible * 20 + 32) / 2;
    if (x == 0xFFFF) x = 320 - (width * 8 + 32) / 2;
    // An x of 10 asks for the upper half of the screen: centred across, with its middle at y 120.
    // 3 rows give y = 120 - 46 = 74. From 10 visible rows on, h is at least 116 and y is held at
    // 10.
    if (x == 10) {
        x = 320 - (width * 8 + 32) / 2;
        y = h <= 110 ? 120 - h : 10;
    } else if (y == 0xFFFF) {
        y = 240 - h;
    }
    // The callers set m_nItems to -1 when the row texts differ, which makes this false and forces
    // a rebuild even if place and size agree.
    const bool same = IsWindowOpen(&w) && int(w.m_fX) == x && int(w.m_fY) == y &&
                      w.m_nRows == visible && w.m_nItems == rows && w.m_nWidthChars == width &&
                      w.m_ppItems == w.m_apLineTable;
    // Recorded on both paths, because OpWaitChoice takes its window from here and not from an
    // operand.
    g_Script.m_nChoiceWindow = BYTE(index);
    if (same) {
        w.SetCancelAllowed(cancel);
        w.Open(true, false);
        return;
    }
    RemoveWindow(&w);
    AddWindow(&w, 0, cancel);
    SWindowLayout l{x, y, visible, width, rows, 0, 0, 0, w.m_apLineTable, nullptr};
    w.SetLayout(&l);
    w.Open(true, false);
    // Clears the answer of an earlier list; OpWaitChoice treats -1 as not chosen yet and would
    // otherwise take the old answer at once.
    w.m_nLastResult = -1;
}

bool OpChoice(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD window = r.U16(), x = r.U16(), y = r.U16();
    const BYTE cancel = r.U8();
    const char* text = ReadText(r, nullptr, 0);
    if (!r.ok) return Next(t, r);
    if (window >= SCRIPT_LIST_WINDOWS) {
        DebugLogPrintf("Script: choice window %d does not exist\n", window);
        return Next(t, r);
    }
    // Built in a copy first: an unchanged list must not be disturbed while it is open.
    static CListWindow s_Scratch;
    const int rows = SplitRows(text, s_Scratch);
    CListWindow& w = g_ScriptMsgWindows[window];
    bool sameText = w.m_nItems == rows;
    for (int i = 0; sameText && i < rows; ++i)
        sameText = std::strcmp(w.m_btItemStr[i], s_Scratch.m_btItemStr[i]) == 0;
    if (!sameText) {
        std::memcpy(w.m_btItemStr, s_Scratch.m_btItemStr, sizeof w.m_btItemStr);
        w.m_nItems = -1; // rebuilt
    }
    // Only a cancel operand of exactly 1 allows cancelling; any other value becomes 0.
    OpenChoiceWindow(window, rows, x, y, cancel == 1);
    // KT4_TRACE_SPEECH: scripted runs wait for the list before they choose.
    static const bool trace = std::getenv("KT4_TRACE_SPEECH") != nullptr;
    if (trace) DebugLogPrintf("Speech: choice opens, %d rows\n", rows);
    return Next(t, r);
}

bool OpWaitChoice(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD index = r.U16();
    if (!r.ok) return Next(t, r);
    CListWindow& w = g_ScriptMsgWindows[g_Script.m_nChoiceWindow % SCRIPT_LIST_WINDOWS];
    // Waits until the list is active and has a result. Any value other than -1 ends the wait and
    // is stored as it is.
    if ((w.m_wFlags & CWND_INACTIVE) || w.m_nLastResult == -1) return false;
    SetWorkInt(index, w.m_nLastResult);
    // The list is made inactive, not closed, so it can stay on show until OpChoiceClose.
    w.Deactivate();
    SuppressMouseDecide();
    return Next(t, r);
}

bool OpChoiceClose(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD window = r.U16();
    // 255 closes every script list. Other numbers beyond the last window are ignored.
    if (window == 255) {
        for (CListWindow& w : g_ScriptMsgWindows)
            w.Close();
    } else if (window < SCRIPT_LIST_WINDOWS) {
        g_ScriptMsgWindows[window].Close();
    }
    return Next(t, r);
}

// The camp item list's choice: the item of the chosen row (a cancel stores the list's code).
bool OpWaitItemChoice(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    const WORD index = r.U16();
    if (!r.ok) return Next(t, r);
    CItemListWindow& w = g_ItemListWindow;
    const int row = w.m_nLastResult;
    // Without this test the script would wait forever, so a missing list is answered with -2, as a
    // cancel.
    if (row == -1 && !InManager(&w)) {
        // No list is open: nothing will ever choose.
        DebugLogWrite("Script: wait_item_choice with no item list open; the choice is cancel\n");
        SetWorkInt(index, -2);
        return Next(t, r);
    }
    if (row == -1) return false;
    // The row is turned into its item before the list is closed. A negative row is no index and is
    // stored unchanged.
    SetWorkInt(index, row >= 0 ? w.ItemOfRow(row) : row);
    w.Close();
    SuppressMouseDecide();
    return Next(t, r);
}

// --- Script-built menus ---

// The menu being built: placement, cancel, and its rows (copied into the window when it opens,
// so that an identical open menu is not disturbed).
struct SScpMenuLayout {
    // The special placements 0xFFFF and 10 may be held here, since OpenChoiceWindow resolves them
    // only when the menu opens.
    int x = 0, y = 0;
    BYTE cancel = 0;
    int count = 0;
    char rows[CHOICE_ROWS][WINDOW_ITEM_BYTES] = {};
};
// One menu is built at a time, across several commands: mode 0 empties it, each mode 1 adds a row,
// and mode 2 opens it. Opening leaves the contents, so a repeated mode 2 finds the same menu.
SScpMenuLayout s_Menu;
constexpr size_t MENU_ROW_OPERAND = 128;

bool OpMenuOpen(CScript*, SScpTask* t) {
    SScpReader r = TaskReader(t);
    // The window byte is present in every mode but used only by mode 2. An unknown mode skips just
    // these two bytes.
    const BYTE mode = r.U8(), window = r.U8();
    if (!r.ok) return Next(t, r);
    switch (mode) {
    case 0: {
        const WORD x = r.U16(), y = r.U16();
        const BYTE cancel = r.U8();
        // The operands are read into locals first, so a bad read leaves the menu under
        // construction untouched.
        if (!r.ok) break;
        s_Menu.x = x, s_Menu.y = y, s_Menu.cancel = cancel == 1, s_Menu.count = 0;
        break;
    }
    case 1: {
        char text[MENU_ROW_OPERAND + 1];
        ReadText(r, text, sizeof text);
        if (!r.ok) break;
        // Tested after the text is read, so the pc still moves past a row that is refused.
        if (s_Menu.count >= CHOICE_ROWS) {
            DebugLogPrintf("Script: MenuOpen: more than %d rows\n", CHOICE_ROWS);
            break;
        }
        // Cut to the row slot at a character boundary.
        char* row = s_Menu.rows[s_Menu.count++];
        size_t n = 0;
        for (const BYTE* p = reinterpret_cast<const BYTE*>(text); *p;) {
            const bool wide = ((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC)) && p[1];
            const size_t k = wide ? 2 : 1;
            // Stops at the first character that does not fit, leaving room for the terminator and
            // never half of a two-byte character.
            if (n + k >= WINDOW_ITEM_BYTES) break;
            std::memcpy(row + n, p, k);
            n += k, p += k;
        }
        row[n] = 0;
        break;
    }
    case 2: {
        if (window >= SCRIPT_LIST_WINDOWS) {
            DebugLogPrintf("Script: MenuOpen: window %d does not exist\n", window);
            break;
        }
        CListWindow& w = g_ScriptMsgWindows[window];
        bool same = w.m_nItems == s_Menu.count;
        for (int i = 0; same && i < s_Menu.count; ++i)
            same = std::strcmp(w.m_btItemStr[i], s_Menu.rows[i]) == 0;
        // The window's slots are rewritten only on a difference, because an open list draws its
        // rows from them through m_apLineTable.
        if (!same) {
            std::memset(w.m_btItemStr, 0, sizeof w.m_btItemStr);
            for (int i = 0; i < s_Menu.count; ++i)
                std::memcpy(w.m_btItemStr[i], s_Menu.rows[i], WINDOW_ITEM_BYTES);
            w.m_nItems = -1; // rebuilt
        }
        OpenChoiceWindow(window, s_Menu.count, s_Menu.x, s_Menu.y, s_Menu.cancel);
        DebugTrace("MenuOpen %d ItemNum[%d]\n", window, s_Menu.count);
        break;
    }
    default:
        break;
    }
    return Next(t, r);
}

} // namespace

void SetActorDirection(SActorRecord* actor, float degrees) {
    // A direction that is not finite is refused here, since fmod would turn an infinity into NaN
    // and store it in the actor.
    if (!actor || (actor->wFlags & 0x2) || !std::isfinite(degrees)) return;
    // fmod keeps the sign, so negative results get a turn added: 725 becomes 5, and -450 becomes
    // -90 and then 270.
    degrees = std::fmod(degrees, 360.0f);
    actor->fDirection = degrees < 0.0f ? degrees + 360.0f : degrees;
}

// The index is the script's command byte. The handlers are local to this unit, so scripts reach
// them only through this table, and it must be filled before a script runs.
void InstallTalkOps() {
    ScpOpHandler* o = g_ScpOpTable;
    o[0x19] = OpEventBegin;
    o[0x1a] = OpEventEnd;
    o[0x52] = OpTalkBegin;
    o[0x53] = OpTalkEnd;
    o[0x54] = OpMessage;
    o[0x56] = OpWaitKey;
    o[0x57] = OpSystemMessage;
    o[0x58] = OpWaitText;
    o[0x59] = OpWaitClosed;
    o[0x5a] = OpMessagePlace;
    o[0x5b] = OpSpeech;
    o[0x5c] = OpSpeechNamed;
    o[0x5d] = OpChoice;
    o[0x5e] = OpWaitChoice;
    o[0x5f] = OpChoiceClose;
    o[0x60] = OpSpeakerName;
    o[0x61] = OpSpeakerNameId;
    o[0xc3] = OpWaitItemChoice;
    o[0xcc] = OpMenuOpen;
    o[0xda] = OpSystemMessageClose;
}

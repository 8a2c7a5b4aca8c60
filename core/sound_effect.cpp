/*
 * Plays sound effects through DirectSound. DirectSoundEnable creates the device, then
 * InitSoundEffect clears the voice and slot tables and loads the effects marked for preloading.
 * SoundEffectPlay takes one of two paths: a preloaded effect is duplicated into a voice, another
 * is loaded into a slot. WAVE data passes from the shared load buffer through ReadWaveData and
 * LoadSeBuffer into a DirectSound buffer. One ambient loop is kept apart and starts or changes
 * volume in UpdateAmbientSound. Device, tables and volume level are shared globals, and buffers
 * are released before the device.
 */
#include "core/sound_effect.h"
#include "core/bgm.h"
#include "core/common.h"
#include "core/debug_log.h"
#include "core/loading_screen.h"
#include "core/sound_env.h"
#include "core/system.h"
#include "platform/mmio.h"
#include <algorithm>
#include <cmath>
#include <cstring>

LPDIRECTSOUND g_pDirectSound = nullptr;
LPDIRECTSOUNDBUFFER g_pPrimaryBuffer = nullptr;
BYTE g_bSoundOn = 0;
int g_nSeVolume = 6;
// SoundEffectPlay plays duplicates of these buffers, not the buffers themselves. A null entry
// sends the effect down the slot path.
LPDIRECTSOUNDBUFFER g_pSeStatic[MAX_EFFECT] = {};
SSeVoice g_SeVoice[SE_VOICES] = {};
// Zero-initialised entries carry number 0, which is a real effect number, until InitSoundEffect
// sets them to -1.
SSeSlot g_SeSlot[SE_SLOTS] = {};
SAmbientSound g_Ambient = {};

namespace {

// A null buffer, or one whose status can't be read, counts as not playing, so callers may pass
// empty table entries.
bool IsPlaying(LPDIRECTSOUNDBUFFER b) {
    DWORD status = 0;
    return b && SUCCEEDED(b->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

// Takes the pointer by reference so that the table entry itself becomes null and a second release
// does nothing.
void ReleaseBuffer(LPDIRECTSOUNDBUFFER& b) {
    if (!b) return;
    b->Stop();
    b->Release();
    b = nullptr;
}

void SetBufferVolume(LPDIRECTSOUNDBUFFER b, int v) {
    // DirectSound takes volume in hundredths of a decibel, from -10000 to 0, and rejects values
    // outside that range.
    if (b) b->SetVolume(std::clamp(v, DSBVOLUME_MIN, DSBVOLUME_MAX));
}

// From position 0 at volume v; silent (but prepared) with SeOff.
void StartBuffer(LPDIRECTSOUNDBUFFER b, int v, bool loop) {
    SetBufferVolume(b, v);
    b->SetCurrentPosition(0);
    if (!SoundSeOff()) b->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
}

void StopAndRewind(LPDIRECTSOUNDBUFFER b) {
    if (!IsPlaying(b)) return;
    b->Stop();
    b->SetCurrentPosition(0);
}

// Ages: 100 for the slot used last, every other used slot one lower per later use.
void TouchSlot(int i, int n) {
    // Ages stop at 0 on the way down, and the slot being touched is lowered too before it gets
    // 100.
    for (SSeSlot& s : g_SeSlot)
        if (s.age > 0) --s.age;
    g_SeSlot[i].age = 100;
    g_SeSlot[i].no = n;
}
// Closes the gap the slot leaves: with ages 100, 99 and 98, freeing the 99 raises 98 to 99. A
// following TouchSlot then gives 100 to the new entry and lowers the others to 99 and 98. The
// buffer is left to the caller.
void FreeSlot(int i) {
    const int a = g_SeSlot[i].age;
    g_SeSlot[i].no = -1;
    g_SeSlot[i].age = 0;
    for (int j = 0; j < SE_SLOTS; ++j)
        if (j != i && g_SeSlot[j].age > 0 && g_SeSlot[j].age < a) ++g_SeSlot[j].age;
}

// Plays an effect that has no static buffer. The first pass looks for copies already loaded and
// may finish there; otherwise a slot is picked, emptied and filled from the archive. Returns false
// when nothing was started or loaded.
bool PlayOnDemand(int n, const SSeRecord& rec, BYTE overlap, BYTE loadOnly, int vol, bool loop) {
    int count = 0;
    for (int i = 0; i < SE_SLOTS; ++i) {
        SSeSlot& s = g_SeSlot[i];
        if (s.no != n || !s.buffer) continue;
        const bool playing = IsPlaying(s.buffer);
        if (playing && !overlap) {
            // The refused request still counts as a use, which keeps this effect from being the
            // next one evicted.
            TouchSlot(i, n);
            return false;
        }
        if (rec.maxVoices == 1) { // the one voice restarts
            TouchSlot(i, n);
            if (!loadOnly) StartBuffer(s.buffer, vol, loop);
            return true;
        }
        if (playing) ++count;
    }
    // Without overlap, a playing copy has already returned above, so count is 0 here and this
    // stops only an effect with maxVoices 0.
    if (!overlap && count >= rec.maxVoices) return false;
    int slot = -1;
    // Order of preference: an idle copy of the same effect, then a slot numbered -1, then the
    // least recently used idle slot. If all slots are playing, slot stays -1 and the call fails.
    for (int i = 0; i < SE_SLOTS && slot < 0; ++i)
        if (g_SeSlot[i].no == n && g_SeSlot[i].buffer && !IsPlaying(g_SeSlot[i].buffer)) slot = i;
    for (int i = 0; i < SE_SLOTS && slot < 0; ++i)
        if (g_SeSlot[i].no == -1) slot = i;
    if (slot < 0) {
        for (int i = 0; i < SE_SLOTS; ++i)
            if (!IsPlaying(g_SeSlot[i].buffer) &&
                (slot < 0 || g_SeSlot[i].age < g_SeSlot[slot].age))
                slot = i;
    }
    // At its voice limit the effect takes over its own oldest playing copy instead of a further
    // slot. With maxVoices 2 and two copies playing at ages 100 and 97, the one at 97 is cut off.
    if (count >= rec.maxVoices) {
        slot = -1;
        for (int i = 0; i < SE_SLOTS; ++i)
            if (g_SeSlot[i].no == n && IsPlaying(g_SeSlot[i].buffer) &&
                (slot < 0 || g_SeSlot[i].age < g_SeSlot[slot].age))
                slot = i;
    }
    if (slot < 0) return false;
    FreeSlot(slot);
    // A slot numbered -1 can still own a buffer, because SoundEffectStopAll clears the number and
    // keeps the buffer.
    ReleaseBuffer(g_SeSlot[slot].buffer);
    LPDIRECTSOUNDBUFFER b = LoadSeBuffer(g_pDirectSound, n);
    if (!b) return false; // the slot stays free
    g_SeSlot[slot].buffer = b;
    TouchSlot(slot, n);
    // With loadOnly the buffer just waits in its slot; a later play of a single-voice effect then
    // starts it without loading.
    if (!loadOnly) StartBuffer(b, vol, loop);
    return true;
}

} // namespace

bool DirectSoundEnable() {
    DebugLogWrite("DirectSoundEnable\n");
    // A second call while the device exists returns false and leaves that device as it is.
    if (g_pDirectSound) return false;
    DebugLogWrite("DirectSoundCreate\n");
    if (FAILED(DirectSoundCreate(nullptr, &g_pDirectSound, nullptr))) {
        g_pDirectSound = nullptr;
        DebugLogWrite("DirectSoundCreateError\n");
        return false;
    }
    DebugLogWrite("SetCooperativeLevel\n");
    // A cooperative level above normal is needed for the SetFormat call on the primary buffer
    // further down.
    if (FAILED(g_pDirectSound->SetCooperativeLevel(SoundWindow(), DSSCL_EXCLUSIVE))) {
        DebugLogWrite("SetCooperativeLevelError\n");
        g_pDirectSound->Release();
        g_pDirectSound = nullptr;
        return false;
    }
    DebugLogWrite("CreateSoundBuffer\n");
    // A primary buffer must be described with size 0 and no format, which the zeroed structure
    // provides.
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(g_pDirectSound->CreateSoundBuffer(&desc, &g_pPrimaryBuffer, nullptr))) {
        g_pPrimaryBuffer = nullptr;
        DebugLogWrite("CreateSoundBuffer Error\n");
        return true; // effects still play; the format stays unset
    }
    DebugLogWrite("CreateSoundBuffer OK\n");
    // Looping the primary buffer keeps the mixer running, so it need not restart between effects.
    g_pPrimaryBuffer->Play(0, 0, DSBPLAY_LOOPING);
    // 16-bit stereo takes 2 * 2 = 4 bytes per sample frame, and 44100 * 4 = 176400 bytes per
    // second.
    WAVEFORMATEX wf{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    g_pPrimaryBuffer->SetFormat(&wf);
    return true;
}

bool ReleaseDirectSound() {
    ReleaseBuffer(g_pPrimaryBuffer);
    if (g_pDirectSound) {
        g_pDirectSound->SetCooperativeLevel(SoundWindow(), DSSCL_NORMAL);
        g_pDirectSound->Release();
        g_pDirectSound = nullptr;
    }
    return true;
}

// Can run again: voices, slots and the ambient loop are released first, while static buffers
// already loaded are kept by PreloadSoundEffect. Without a device LoadSeBuffer returns null and
// nothing new is preloaded.
void InitSoundEffect() {
    for (SSeVoice& v : g_SeVoice) {
        ReleaseBuffer(v.buffer);
        v.no = -1;
    }
    for (SSeSlot& s : g_SeSlot) {
        ReleaseBuffer(s.buffer);
        s.no = -1;
        s.age = 0;
    }
    // The level is reset before the loop below because each preloaded buffer gets its volume from
    // it.
    g_nSeVolume = 6;
    ReleaseBuffer(g_Ambient.buffer);
    g_Ambient = {};
    g_Ambient.no = -1;
    g_Ambient.flags = AMBIENT_STOPPED;
    DebugLogWrite("InitSoundEffect: ");
    for (int n = 0; n < MAX_EFFECT; ++n) {
        MessagePump();
        LoadingScreenProgress(); // each preload unpacks a member: frames keep coming meanwhile
        const SSeRecord* rec = GetSeData(n);
        if (!rec || rec->preload != 1) continue;
        if (PreloadSoundEffect(n)) SetBufferVolume(g_pSeStatic[n], FullVolume(g_nSeVolume));
    }
    DebugLogWrite("Success!\n");
}

void InitSeVolume(int level) {
    SetSoundEffectVolume(level);
}

// Does nothing and returns false without a device. Otherwise everything created from the device
// goes first and the device last.
bool ReleaseSoundEffect() {
    if (!g_pDirectSound) return false;
    StopAmbientSound();
    for (LPDIRECTSOUNDBUFFER& b : g_pSeStatic)
        ReleaseBuffer(b);
    for (SSeSlot& s : g_SeSlot) {
        ReleaseBuffer(s.buffer);
        s.no = -1;
        s.age = 0;
    }
    for (SSeVoice& v : g_SeVoice) { // the duplicates too, or they outlive the device
        ReleaseBuffer(v.buffer);
        v.no = -1;
    }
    return ReleaseDirectSound();
}

// Returns a pointer into the loaded table, not a copy. Null means the number is out of range, the
// table isn't loaded, or the record doesn't lie wholly inside it: record 0 needs 12 bytes, record
// 1499 needs 18000.
const SSeRecord* GetSeData(int n) {
    if (n < 0 || n >= MAX_EFFECT) return nullptr;
    uint32_t bytes = 0;
    const BYTE* table = SoundTableData(SoundTable::SeList, &bytes);
    if (!table || (uint32_t)(n + 1) * sizeof(SSeRecord) > bytes) return nullptr;
    return reinterpret_cast<const SSeRecord*>(table + (size_t)n * sizeof(SSeRecord));
}

// Without overlap, a request for an effect that is already playing is refused. An effect whose
// maxVoices is 0 is refused on both paths.
bool SoundEffectPlay(int n, BYTE overlap, BYTE loadOnly, int f, int forceLoop) {
    if (n < 0 || n >= MAX_EFFECT) { // checked before the record is read
        DebugTrace("SoundEffectPlay::nEfcNo is over MAX_EFFECT");
        return false;
    }
    const SSeRecord* rec = GetSeData(n);
    if (!rec) return false;
    const bool loop = forceLoop != 0 || rec->loop == 1;
    const int full = FullVolume(g_nSeVolume);
    // f fades the effect out: 0 gives full volume, 128 lies halfway, and 256 gives BGM_FADE_FLOOR.
    const int vol = full + (BGM_FADE_FLOOR - full) * f / 256;
    if (!g_bSoundOn || !g_pDirectSound) return false;
    if (!g_pSeStatic[n]) return PlayOnDemand(n, *rec, overlap, loadOnly, vol, loop);
    // A preloaded effect is in memory already, so a load-only request has nothing left to do.
    if (loadOnly) return true;
    int playing = 0, firstPlaying = -1, voice = -1;
    for (int i = 0; i < SE_VOICES; ++i) {
        const SSeVoice& v = g_SeVoice[i];
        const bool busy = IsPlaying(v.buffer);
        if (v.no == n && busy) {
            ++playing;
            if (firstPlaying < 0) firstPlaying = i;
        }
        if (voice < 0 && !busy) voice = i;
    }
    if (playing > 0 && !overlap) return false;
    // At the limit the lowest-numbered voice playing this effect is replaced; voices carry no age,
    // so it need not be the oldest.
    if (playing >= rec->maxVoices) voice = firstPlaying;
    if (voice < 0) return false;
    SSeVoice& v = g_SeVoice[voice];
    ReleaseBuffer(v.buffer);
    // Cleared before duplicating, so a failure leaves the voice free rather than naming an effect
    // it no longer holds.
    v.no = -1;
    LPDIRECTSOUNDBUFFER dup = nullptr;
    // A duplicate shares the sample memory of the static buffer but has its own position and
    // volume, so copies can overlap at different levels.
    if (FAILED(g_pDirectSound->DuplicateSoundBuffer(g_pSeStatic[n], &dup)) || !dup) return false;
    v.buffer = dup;
    v.no = n;
    StartBuffer(dup, vol, loop);
    return true;
}

// Returns true even if nothing matched; false means only that sound is off. A stopped slot keeps
// its number and buffer for the next play, while a voice gives up its number.
bool SoundEffectStop(int n) {
    if (!g_bSoundOn || !g_pDirectSound) return false;
    if (g_Ambient.buffer && g_Ambient.no == n && (g_Ambient.flags & AMBIENT_PLAYING))
        PauseAmbientSound();
    for (SSeSlot& s : g_SeSlot) {
        if (s.no != n) continue;
        StopAndRewind(s.buffer);
        return true;
    }
    for (SSeVoice& v : g_SeVoice) {
        if (v.no != n) continue;
        v.no = -1;
        StopAndRewind(v.buffer);
        return true;
    }
    return true;
}

bool SoundEffectSetVolume(int n, int a) {
    if (!g_bSoundOn || !g_pDirectSound) return false;
    const int full = FullVolume(g_nSeVolume);
    // a runs from 0 for full volume to 256 for -4000. With full at 0, a = 128 gives 0 - 128 * 4000
    // / 256 = -2000.
    const int vol = full - a * (full + 4000) / 256;
    for (SSeSlot& s : g_SeSlot) {
        if (s.no == n && s.buffer) {
            SetBufferVolume(s.buffer, vol);
            return true;
        }
    }
    for (SSeVoice& v : g_SeVoice) {
        if (v.no == n && IsPlaying(v.buffer)) {
            SetBufferVolume(v.buffer, vol);
            return true;
        }
    }
    return false;
}

void SetSoundEffectVolume(int level) {
    g_nSeVolume = ClampVolumeLevel(level);
    // With sound off the level is still stored, and later plays compute their volume from it.
    if (!g_bSoundOn) return;
    const int full = FullVolume(g_nSeVolume);
    for (LPDIRECTSOUNDBUFFER b : g_pSeStatic)
        SetBufferVolume(b, full);
    for (SSeSlot& s : g_SeSlot)
        SetBufferVolume(s.buffer, full);
    // The ambient loop is left out because UpdateAmbientSound works out its volume from the level
    // at each call.
    for (SSeVoice& v : g_SeVoice)
        SetBufferVolume(v.buffer, full);
}

void SoundEffectStopAll() {
    PauseAmbientSound();
    for (LPDIRECTSOUNDBUFFER b : g_pSeStatic)
        StopAndRewind(b);
    for (SSeSlot& s : g_SeSlot) {
        if (!s.buffer) continue;
        StopAndRewind(s.buffer);
        // The slot counts as free from here on, but its buffer stays until the slot is reused or
        // released.
        s.no = -1;
    }
    for (SSeVoice& v : g_SeVoice) {
        if (!v.buffer) continue;
        StopAndRewind(v.buffer);
        v.no = -1;
    }
}

// Calling again with the same number only changes position, range and volume; a new number
// replaces the buffer. Playback begins at the next UpdateAmbientSound, since ResumeAmbientSound
// merely clears the stopped bit.
void SetAmbientSound(float x, float y, float z, float nearDist, float farDist, int percent, int n) {
    if (!g_bSoundOn) return;
    if (n != g_Ambient.no) {
        StopAmbientSound();
        g_Ambient.buffer = LoadSeBuffer(g_pDirectSound, n);
        if (!g_Ambient.buffer) return;
    }
    g_Ambient.x = x;
    g_Ambient.y = y;
    g_Ambient.z = z;
    g_Ambient.nearDist = nearDist;
    g_Ambient.farDist = farDist;
    // Percent 70 is stored as an attenuation of 30; values outside 0 to 100 are clamped.
    g_Ambient.attenuation = 100 - std::clamp(percent, 0, 100);
    g_Ambient.no = n;
    g_Ambient.loopMode = 1;
    ResumeAmbientSound();
}

// Needs repeated calls to follow the leader: each one recomputes the volume from the distance and
// starts the loop if it isn't running.
void UpdateAmbientSound() {
    if (!g_bSoundOn || !g_Ambient.buffer || (g_Ambient.flags & AMBIENT_STOPPED)) return;
    float lx, ly, lz;
    SoundLeaderPosition(&lx, &ly, &lz);
    const float dx = g_Ambient.x == 255.0f ? 0.0f : std::fabs(g_Ambient.x - lx);
    const float dy = g_Ambient.y == 255.0f ? 0.0f : std::fabs(g_Ambient.y - ly);
    const float dz = g_Ambient.z == 255.0f ? 0.0f : std::fabs(g_Ambient.z - lz);
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    float t;
    // The first two cases also cover equal distances, so the division is reached only when farDist
    // is greater than nearDist.
    if (dist <= g_Ambient.nearDist)
        t = 0.0f;
    else if (dist >= g_Ambient.farDist)
        t = 1.0f;
    else
        t = (dist - g_Ambient.nearDist) / (g_Ambient.farDist - g_Ambient.nearDist);
    // Attenuation takes its share of the loudness that is left: t = 0.5 with attenuation 30
    // becomes 0.5 + 0.5 * 0.3 = 0.65. Squared below, that puts the volume 42% of the way from full
    // to floor.
    t = (float)(t + (1.0f - t) * g_Ambient.attenuation * 0.01);
    const int full = FullVolume(g_nSeVolume), floor = FloorVolume(g_nSeVolume);
    SetBufferVolume(g_Ambient.buffer, (int)(full + (floor - full) * t * t));
    const bool playing = IsPlaying(g_Ambient.buffer);
    if (playing && (g_Ambient.flags & AMBIENT_PLAYING)) return;
    if (!playing) g_Ambient.flags &= ~AMBIENT_PLAYING;
    g_Ambient.buffer->SetCurrentPosition(0);
    if (!SoundSeOff()) g_Ambient.buffer->Play(0, 0, DSBPLAY_LOOPING);
    // Set even if SoundSeOff held back Play. The next call then finds the buffer idle, clears the
    // bit and tries again, so the loop starts once the setting allows it.
    g_Ambient.flags |= AMBIENT_PLAYING;
}

void StopAmbientSound() {
    PauseAmbientSound();
    ReleaseBuffer(g_Ambient.buffer);
    g_Ambient.no = -1;
}

void PauseAmbientSound() {
    if (g_Ambient.buffer && IsPlaying(g_Ambient.buffer)) g_Ambient.buffer->Stop();
    // The stopped bit keeps UpdateAmbientSound from starting the loop again until
    // ResumeAmbientSound clears it.
    g_Ambient.flags = (BYTE)((g_Ambient.flags & ~AMBIENT_PLAYING) | AMBIENT_STOPPED);
}

void ResumeAmbientSound() {
    if (g_bSoundOn && g_Ambient.buffer) g_Ambient.flags &= ~AMBIENT_STOPPED;
}

// The returned data points into the shared load buffer, so it must be used before the next member
// is loaded there.
bool ReadWaveData(int n, WAVEFORMATEX* format, const BYTE** data, DWORD* size) {
    const SSeRecord* rec = GetSeData(n);
    if (!rec) return false;
    uint32_t cap = 0;
    BYTE* buf = SoundLoadBuffer(&cap);
    const uint32_t len = SoundLoadMember(buf, cap, rec->fileId);
    if (!len) {
        DebugLogPrintf("ReadWaveData(%d): member %x not loaded\n", n, rec->fileId);
        return false;
    }
    return ParseWaveChunks(buf, len, format, data, size);
}

// Outputs are filled as their chunks are found, so they may be partly written even when the result
// is false.
bool ParseWaveChunks(const BYTE* image, DWORD imageSize, WAVEFORMATEX* format, const BYTE** data,
                     DWORD* size) {
    // A RIFF header takes 12 bytes: the id, the size and the form type.
    if (!image || imageSize < 12) return false;
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    // The cast drops const only to fit the mmio structure; the image is opened for reading.
    info.pchBuffer = reinterpret_cast<char*>(const_cast<BYTE*>(image));
    info.cchBuffer = (LONG)std::min<DWORD>(imageSize, 0x7FFFFFFF);
    HMMIO h = mmioOpen(nullptr, &info, MMIO_READ);
    if (!h) return false;
    const bool wantFmt = format != nullptr, wantData = data || size;
    bool haveFmt = false, haveData = false;
    MMCKINFO riff{};
    if (mmioDescend(h, &riff, nullptr, 0) == MMSYSERR_NOERROR && riff.ckid == FOURCC_RIFF &&
        riff.fccType == mmioFOURCC('W', 'A', 'V', 'E')) {
        MMCKINFO ck{};
        while ((wantFmt && !haveFmt) || (wantData && !haveData)) {
            if (mmioDescend(h, &ck, &riff, 0) != MMSYSERR_NOERROR) break; // also a chunk too long
            if (ck.ckid == mmioFOURCC('f', 'm', 't', ' ')) {
                // 14 bytes is the shortest format header, the one without bits per sample.
                if (ck.cksize < 14) break;
                if (format) {
                    WAVEFORMATEX f{};
                    LONG n = (LONG)std::min<DWORD>(ck.cksize, sizeof(f));
                    if (mmioRead(h, reinterpret_cast<char*>(&f), n) != n) break;
                    *format = f;
                }
                haveFmt = true;
            } else if (ck.ckid == mmioFOURCC('d', 'a', 't', 'a')) {
                // The chunk offset counts from the start of the memory file, which is the start of
                // the image.
                if (data) *data = image + ck.dwDataOffset;
                if (size) *size = ck.cksize;
                haveData = true;
            }
            // Moves to the end of the chunk however much of it was read, so the next descend finds
            // the following chunk.
            mmioAscend(h, &ck, 0);
        }
    }
    mmioClose(h, 0);
    const bool ok = (!wantFmt || haveFmt) && (!wantData || haveData);
    if (!ok) DebugLogWrite("ParseWaveChunks: not a usable WAVE image\n");
    return ok;
}

// Fills an existing buffer with samples. Lock may hand out the range in two parts: for 1000 bytes
// with n1 = 600, the second part takes 400 bytes from pcm + 600.
bool CreateSoundBuffer(LPDIRECTSOUNDBUFFER buffer, const BYTE* pcm, DWORD size) {
    if (!buffer || !pcm || !size) return false;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(buffer->Lock(0, size, &p1, &n1, &p2, &n2, 0))) return false;
    std::memcpy(p1, pcm, std::min(n1, size));
    if (p2 && size > n1) std::memcpy(p2, pcm + n1, std::min(n2, size - n1));
    return SUCCEEDED(buffer->Unlock(p1, n1, p2, n2));
}

// Returns a new buffer that the caller must release, or null on failure. The samples are copied
// into it, which frees the shared load buffer for the next effect.
LPDIRECTSOUNDBUFFER LoadSeBuffer(LPDIRECTSOUND ds, int n) {
    if (!ds) return nullptr;
    WAVEFORMATEX fmt{};
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!ReadWaveData(n, &fmt, &data, &size)) return nullptr;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    // SetVolume works only on a buffer created with volume control.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
    desc.dwBufferBytes = size;
    desc.lpwfxFormat = &fmt;
    LPDIRECTSOUNDBUFFER b = nullptr;
    if (FAILED(ds->CreateSoundBuffer(&desc, &b, nullptr)) || !b) {
        DebugLogPrintf("LoadSeBuffer(%d): format %u, %u ch, %u Hz, %u bit, %u bytes refused\n", n,
                       fmt.wFormatTag, fmt.nChannels, fmt.nSamplesPerSec, fmt.wBitsPerSample, size);
        return nullptr;
    }
    if (!CreateSoundBuffer(b, data, size)) {
        b->Release();
        return nullptr;
    }
    return b;
}

// Returns true when the effect is loaded, whether by this call or an earlier one.
bool PreloadSoundEffect(int n) {
    if (n < 0 || n >= MAX_EFFECT) return false;
    if (!g_pSeStatic[n]) g_pSeStatic[n] = LoadSeBuffer(g_pDirectSound, n);
    return g_pSeStatic[n] != nullptr;
}

bool ReleaseSeBuffer(int n) {
    // With the entry null, SoundEffectPlay loads this effect into a slot from then on.
    if (n >= 0 && n < MAX_EFFECT) ReleaseBuffer(g_pSeStatic[n]);
    return true;
}

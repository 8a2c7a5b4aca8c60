// Movie sound into the DirectSound mixer: a looping ring that the decoder thread keeps ahead of
// the play cursor and clears behind it.
#include "platform/dshow_internal.h"
#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t RING_FRAMES = DSOUND_OUTPUT_RATE;   // 1 s
constexpr uint32_t KEEP_CLEAR = 2048;                  // never written just behind the cursor
constexpr uint32_t LATE_MARGIN = 2048;                 // real time: how far ahead a late feed lands
constexpr size_t MAX_PENDING = 2 * DSOUND_OUTPUT_RATE; // frames held while the ring is full
constexpr uint32_t FRAME_BYTES = 4;
} // namespace

MovieAudioOut::~MovieAudioOut() {
    Close();
}

bool MovieAudioOut::Open() {
    Close();
    if (FAILED(DirectSoundCreate(nullptr, &m_pDS, nullptr)) || !m_pDS) {
        m_pDS = nullptr;
        return false;
    }
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 2;
    wf.nSamplesPerSec = DSOUND_OUTPUT_RATE;
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = FRAME_BYTES;
    wf.nAvgBytesPerSec = DSOUND_OUTPUT_RATE * FRAME_BYTES;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = RING_FRAMES * FRAME_BYTES;
    desc.lpwfxFormat = &wf;
    if (FAILED(m_pDS->CreateSoundBuffer(&desc, &m_pBuffer, nullptr)) || !m_pBuffer) {
        m_pBuffer = nullptr;
        Close();
        return false;
    }
    m_nRingFrames = RING_FRAMES;
    m_nPlayed = m_nWritten = m_nCleared = 0;
    m_nLastPlay = 0;
    m_Pending.clear();
    ClearRing(0, RING_FRAMES);
    return true;
}

void MovieAudioOut::Close() {
    if (m_pBuffer) {
        m_pBuffer->Stop();
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
    if (m_pDS) {
        m_pDS->Release();
        m_pDS = nullptr;
    }
    m_Pending.clear();
}

void MovieAudioOut::Play() {
    if (m_pBuffer) m_pBuffer->Play(0, 0, DSBPLAY_LOOPING);
}

void MovieAudioOut::Pause() {
    if (m_pBuffer) m_pBuffer->Stop();
}

uint64_t MovieAudioOut::PlayedFrames() {
    DWORD play = 0;
    if (m_pBuffer && SUCCEEDED(m_pBuffer->GetCurrentPosition(&play, nullptr))) {
        const uint32_t cur = (play / FRAME_BYTES) % m_nRingFrames;
        m_nPlayed += (cur + m_nRingFrames - m_nLastPlay) % m_nRingFrames;
        m_nLastPlay = cur;
    }
    return m_nPlayed;
}

void MovieAudioOut::ClearRing(uint64_t from, uint64_t to) {
    if (!m_pBuffer || to <= from) return;
    if (to - from > m_nRingFrames) from = to - m_nRingFrames;
    const DWORD offset = (DWORD)(from % m_nRingFrames) * FRAME_BYTES;
    const DWORD bytes = (DWORD)(to - from) * FRAME_BYTES;
    LPVOID p1 = nullptr, p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(m_pBuffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0))) return;
    std::memset(p1, 0, n1);
    if (p2) std::memset(p2, 0, n2);
    m_pBuffer->Unlock(p1, n1, p2, n2);
}

bool MovieAudioOut::Pump(bool realTime) {
    if (!m_pBuffer) {
        m_Pending.clear();
        return true;
    }
    const uint64_t played = PlayedFrames();
    if (m_nCleared < played) {
        ClearRing(m_nCleared, played);
        m_nCleared = played;
    }
    size_t taken = 0;
    const size_t have = m_Pending.size() / 2;
    if (m_nWritten < played) {
        // The feed fell behind: in real time the late part is dropped so the sound keeps step
        // with the picture; free running only skips the gap.
        if (realTime) {
            const uint64_t target = played + LATE_MARGIN;
            taken = (size_t)std::min<uint64_t>(target - m_nWritten, have);
            m_nWritten += taken;
            if (m_nWritten < played) m_nWritten = played;
        } else {
            m_nWritten = played;
        }
    }
    while (taken < have) {
        const uint64_t limit = played + m_nRingFrames - KEEP_CLEAR;
        if (m_nWritten >= limit) break;
        uint32_t n = (uint32_t)std::min<uint64_t>(limit - m_nWritten, have - taken);
        const DWORD offset = (DWORD)(m_nWritten % m_nRingFrames) * FRAME_BYTES;
        LPVOID p1 = nullptr, p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        if (FAILED(m_pBuffer->Lock(offset, n * FRAME_BYTES, &p1, &n1, &p2, &n2, 0))) break;
        const BYTE* src = reinterpret_cast<const BYTE*>(m_Pending.data() + 2 * taken);
        std::memcpy(p1, src, n1);
        if (p2) std::memcpy(p2, src + n1, n2);
        m_pBuffer->Unlock(p1, n1, p2, n2);
        m_nWritten += n;
        taken += n;
    }
    m_Pending.erase(m_Pending.begin(), m_Pending.begin() + 2 * taken);
    return m_Pending.empty();
}

void MovieAudioOut::Write(const int16_t* frames, uint32_t count, bool realTime) {
    if (!m_pBuffer || count == 0) return;
    m_Pending.insert(m_Pending.end(), frames, frames + 2 * (size_t)count);
    Trim(realTime);
}

void MovieAudioOut::WriteSilence(uint32_t count, bool realTime) {
    if (!m_pBuffer || count == 0) return;
    m_Pending.insert(m_Pending.end(), 2 * (size_t)count, 0);
    Trim(realTime);
}

void MovieAudioOut::Trim(bool realTime) {
    // A mixer that does not take the sound never holds up the pictures: past the limit the
    // oldest queued sound goes.
    if (Pump(realTime) || m_Pending.size() <= 2 * MAX_PENDING) return;
    m_Pending.erase(m_Pending.begin(), m_Pending.end() - 2 * MAX_PENDING);
}

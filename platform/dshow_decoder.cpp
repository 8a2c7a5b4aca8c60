// The movie source over FFmpeg: demuxing and decoding on a thread of its own, a short queue of
// decoded frames, the movie clock, and the conversion of a frame into a sample's surface.
#include "platform/dshow_internal.h"
#include "platform/virtual_clock.h"
#include <sys/stat.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {
using Clock = std::chrono::steady_clock;
// One unit is 100 ns, which is where the factors 10 (from microseconds) and 10000 (to
// milliseconds) further down come from.
constexpr STREAM_TIME UNITS = 10000000; // stream time units per second
// Comes to 333333 units; it stands when no usable frame rate can be guessed for the stream.
constexpr STREAM_TIME DEFAULT_TIME_PER_FRAME = UNITS / 30;
// Containers the source opens (detected by content); nothing else, so no playlist or script
// format can make it read other files or the network.
constexpr const char* FORMAT_WHITELIST =
    "avi,matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,ogg,asf,mpeg,mpegts,flv,nut";

std::atomic<bool> g_bFreeRunning{false};
std::atomic<int> g_nLiveStreams{0};
std::atomic<int> g_nBusyDecoders{0};

// Rounds to the nearest unit: a stamp of 3003 in a 1/90000 time base gives 333667.
STREAM_TIME ToStreamTime(int64_t ts, AVRational tb) {
    return av_rescale_q(ts, tb, AVRational{1, (int)UNITS});
}

void QuietFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

AVPixelFormat AvFormatOf(MoviePixels p) {
    switch (p) {
    case MoviePixels::BGRX32:
        return AV_PIX_FMT_BGRA;
    case MoviePixels::BGR24:
        return AV_PIX_FMT_BGR24;
    case MoviePixels::RGB565:
        return AV_PIX_FMT_RGB565LE;
    case MoviePixels::RGB555:
        return AV_PIX_FMT_RGB555LE;
    }
    return AV_PIX_FMT_BGRA;
}

// The queue owns the frame while the entry is in it; whoever pops the entry must free the frame.
struct QueuedFrame {
    AVFrame* frame;
    STREAM_TIME start, end;
};
} // namespace

// Under a virtual clock every update takes the next frame: a movie shows the same frames, in
// the same passes, in every run.
bool DShowFreeRunning() {
    return g_bFreeRunning.load() || VirtualClockOn();
}
void DShowSetFreeRunning(bool freeRunning) {
    g_bFreeRunning = freeRunning;
}
void DShowCountStream(int delta) {
    g_nLiveStreams += delta;
}
int DShowLiveStreamCount() {
    return g_nLiveStreams.load();
}
void DShowCountBusyDecoder(int delta) {
    g_nBusyDecoders += delta;
}
bool DShowDecodersIdle() {
    return g_nBusyDecoders.load() == 0;
}

// A red mask of zero counts as the usual layout for its depth, so 16 bits without a mask means 565
// and 555 must be stated by its mask. On failure *out is left untouched; out may be null when just
// the answer matters.
bool MoviePixelsOf(const DDPIXELFORMAT& pf, MoviePixels* out) {
    if (!(pf.dwFlags & DDPF_RGB)) return false;
    MoviePixels p;
    if (pf.dwRGBBitCount == 32 && (pf.dwRBitMask == 0 || pf.dwRBitMask == 0xFF0000))
        p = MoviePixels::BGRX32;
    else if (pf.dwRGBBitCount == 24 && (pf.dwRBitMask == 0 || pf.dwRBitMask == 0xFF0000))
        p = MoviePixels::BGR24;
    else if (pf.dwRGBBitCount == 16 && (pf.dwRBitMask == 0 || pf.dwRBitMask == 0xF800))
        p = MoviePixels::RGB565;
    else if (pf.dwRGBBitCount == 16 && pf.dwRBitMask == 0x7C00)
        p = MoviePixels::RGB555;
    else
        return false;
    if (out) *out = p;
    return true;
}

int MoviePixelBytes(MoviePixels p) {
    switch (p) {
    case MoviePixels::BGRX32:
        return 4;
    case MoviePixels::BGR24:
        return 3;
    default:
        return 2;
    }
}

// State is split by thread. Open fills everything before the decoder thread starts; from then on
// the demuxer, both decoders, the resampler, packet, aframe, preroll and badPackets belong to that
// thread and need no lock. The queue, eof, quit, running, busy, lastEnd and the clock are shared
// and guarded by lock. The scaler belongs to the caller of TakeFrame.
struct MovieSource::Impl {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* vdec = nullptr;
    AVCodecContext* adec = nullptr;
    SwrContext* swr = nullptr;
    SwsContext* sws = nullptr; // the taking thread's
    AVPacket* packet = nullptr;
    AVFrame* aframe = nullptr;
    int vidx = -1, aidx = -1;
    AVRational vtb{1, 1}, atb{1, 1};
    int64_t vstart = AV_NOPTS_VALUE; // first video time stamp
    int width = 0, height = 0;
    STREAM_TIME timePerFrame = DEFAULT_TIME_PER_FRAME;
    STREAM_TIME duration = 0;
    STREAM_TIME nextStart = 0; // for frames without a time stamp
    int badPackets = 0;        // video packets in a row that gave no frame
    // The converter's input, as last set up.
    int swrRate = 0;
    int swrFormat = -1;
    AVChannelLayout swrLayout{};
    bool audioStarted = false;
    MovieAudioOut audio;

    std::mutex lock;
    std::condition_variable cv;
    std::deque<QueuedFrame> queue;
    // These are cloned references owned by the list. Step plays them in order before it reads on,
    // so no sound from the start of the file is lost.
    std::deque<AVPacket*> preroll; // sound packets read before the first frame
    bool eof = false;
    bool quit = false;
    bool running = false;
    bool busy = false;            // counted in g_nBusyDecoders
    STREAM_TIME lastEnd = 0;      // end of the last frame the decoder delivered
    STREAM_TIME clockBase = 0;    // movie time when the clock last started
    Clock::time_point clockStart; // when it did
    std::thread thread;

    ~Impl();
    HRESULT Open(const std::string& path, bool wantAudio);
    bool OpenAudio();
    // Reads one packet and decodes it; false at the end of the file (decoders drained).
    bool Step();
    void ReceiveVideo();
    void DecodeAudio(AVPacket* pkt);
    void ConvertAudio(AVFrame* f);
    void Run();
    // The caller must hold lock, since the clock fields change in SetRunning.
    STREAM_TIME NowLocked() const;
    void Push(AVFrame* f);
};

// The thread has to be joined before anything is freed, because it uses the decoders, the demuxer
// and the audio output without a lock. This also cleans up after an Open that failed halfway, so
// each release has to cope with members that are still null.
MovieSource::Impl::~Impl() {
    {
        // Setting quit under the lock keeps the decoder thread from missing it between its test of
        // the flag and its wait.
        std::lock_guard<std::mutex> lk(lock);
        quit = true;
    }
    cv.notify_all();
    if (thread.joinable()) thread.join();
    // Run can return on quit without lowering the count, so busy tells whether this decoder is
    // still included in it.
    if (busy) DShowCountBusyDecoder(-1);
    audio.Close();
    for (QueuedFrame& q : queue)
        av_frame_free(&q.frame);
    for (AVPacket*& p : preroll)
        av_packet_free(&p);
    av_packet_free(&packet);
    av_frame_free(&aframe);
    sws_freeContext(sws);
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    avformat_close_input(&fmt);
}

// Opens the container, the video decoder and, if wanted, the sound, then decodes up to the first
// picture before starting the thread. On failure it returns with whatever it has built so far, and
// the destructor releases that.
HRESULT MovieSource::Impl::Open(const std::string& path, bool wantAudio) {
    QuietFfmpeg();
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "format_whitelist", FORMAT_WHITELIST, 0);
    // The explicit prefix keeps a path that contains a colon from being read as the name of
    // another protocol.
    const std::string url = "file:" + path;
    int r = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
    // FFmpeg replaces the dictionary with the options it did not use, so it has to be freed
    // whether or not the open succeeded.
    av_dict_free(&opts);
    if (r < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    if (avformat_find_stream_info(fmt, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;

    const AVCodec* vcodec = nullptr;
    vidx = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &vcodec, 0);
    if (vidx < 0 || !vcodec) return VFW_E_UNSUPPORTED_STREAM;
    AVStream* vs = fmt->streams[vidx];
    const AVCodecParameters* par = vs->codecpar;
    // This tests the size the container declares. Decoded pictures can differ from it, so
    // ReceiveVideo tests each of them again.
    if (par->width <= 0 || par->height <= 0 || par->width > MOVIE_MAX_SIDE ||
        par->height > MOVIE_MAX_SIDE)
        return VFW_E_UNSUPPORTED_STREAM;
    vdec = avcodec_alloc_context3(vcodec);
    if (!vdec || avcodec_parameters_to_context(vdec, par) < 0) return E_OUTOFMEMORY;
    vdec->max_pixels = (int64_t)MOVIE_MAX_SIDE * MOVIE_MAX_SIDE;
    // Zero lets FFmpeg choose the number of threads. Threaded decoding can hold pictures back, one
    // reason why the decoder is drained at the end of the file.
    vdec->thread_count = 0;
    if (avcodec_open2(vdec, vcodec, nullptr) < 0) return VFW_E_UNSUPPORTED_STREAM;
    vtb = vs->time_base;
    const AVRational rate = av_guess_frame_rate(fmt, vs, nullptr);
    if (rate.num > 0 && rate.den > 0) {
        // A rate of 30000/1001 gives 10000000 * 1001 / 30000, rounded to 333667 units.
        const STREAM_TIME t = av_rescale(UNITS, rate.den, rate.num);
        if (t > 0) timePerFrame = t;
    }
    // FFmpeg counts this duration in microseconds, so 2500000 becomes 25000000 units. An unknown
    // duration stays 0.
    if (fmt->duration > 0) duration = av_rescale(fmt->duration, UNITS, AV_TIME_BASE);

    if (wantAudio) {
        const AVCodec* acodec = nullptr;
        aidx = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, vidx, &acodec, 0);
        if (aidx >= 0 && acodec) {
            adec = avcodec_alloc_context3(acodec);
            if (!adec || avcodec_parameters_to_context(adec, fmt->streams[aidx]->codecpar) < 0 ||
                avcodec_open2(adec, acodec, nullptr) < 0 || !audio.Open()) {
                // Trouble with the sound does not fail the movie: the half-built decoder and
                // output go, and aidx = -1 makes it a silent one, for HasAudio as well.
                avcodec_free_context(&adec);
                audio.Close();
                aidx = -1;
            } else {
                atb = fmt->streams[aidx]->time_base;
            }
        } else {
            aidx = -1;
        }
    }
    // The demuxer then drops the packets of streams nobody decodes.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if ((int)i != vidx && (int)i != aidx) fmt->streams[i]->discard = AVDISCARD_ALL;

    packet = av_packet_alloc();
    aframe = av_frame_alloc();
    if (!packet || !aframe) return E_OUTOFMEMORY;

    // Decode up to the first frame: a file that gives none is refused here.
    for (int n = 0; queue.empty(); ++n) {
        // Two limits end the search: the total of packets read, and the run of video packets that
        // gave no picture.
        if (n >= MOVIE_MAX_PREROLL_PACKETS || badPackets > MOVIE_MAX_BAD_PACKETS)
            return VFW_E_UNSUPPORTED_STREAM;
        r = av_read_frame(fmt, packet);
        if (r < 0) {
            // A null packet drains the decoder. A very short file may give its first picture only
            // here, and still opens with eof set.
            avcodec_send_packet(vdec, nullptr);
            ReceiveVideo();
            if (queue.empty()) return VFW_E_UNSUPPORTED_STREAM;
            eof = true;
            break;
        }
        if (packet->stream_index == vidx) {
            ++badPackets;
            if (avcodec_send_packet(vdec, packet) >= 0) ReceiveVideo();
        } else if (packet->stream_index == aidx) {
            // The clone holds its own reference to the data, as packet is unreferenced for the
            // next read. Decoding waits because the sound is lined up with the first picture's
            // time stamp, which is not known yet.
            AVPacket* keep = av_packet_clone(packet);
            if (keep) preroll.push_back(keep);
        }
        av_packet_unref(packet);
    }
    // The thread does not exist yet, so the queue can be read without the lock.
    const AVFrame* first = queue.front().frame;
    if (first->width <= 0 || first->height <= 0 || first->width > MOVIE_MAX_SIDE ||
        first->height > MOVIE_MAX_SIDE)
        return VFW_E_UNSUPPORTED_STREAM;
    width = first->width;
    height = first->height;
    // Counted before the thread starts, so DShowDecodersIdle cannot report idle between the start
    // and the first decoded packet.
    busy = true;
    DShowCountBusyDecoder(1);
    thread = std::thread([this] { Run(); });
    return S_OK;
}

// Takes ownership of f and queues it with its times. Stamps are taken relative to the first one
// seen, so a movie whose stamps begin at 90000 still starts at 0.
void MovieSource::Impl::Push(AVFrame* f) {
    int64_t ts = f->best_effort_timestamp;
    STREAM_TIME start;
    if (ts == AV_NOPTS_VALUE) {
        start = nextStart;
    } else {
        if (vstart == AV_NOPTS_VALUE) vstart = ts;
        start = ToStreamTime(ts - vstart, vtb);
    }
    if (start < 0) start = 0;
    std::lock_guard<std::mutex> lk(lock);
    // Starts never go backwards within the queue, which the dropping of late frames relies on. A
    // frame stamped 300000 behind one that starts at 333333 also gets 333333.
    if (!queue.empty() && start < queue.back().start) start = queue.back().start;
    const STREAM_TIME end = start + timePerFrame;
    queue.push_back(QueuedFrame{f, start, end});
    nextStart = end;
    // TakeFrame holds back the end of the stream until the clock reaches this value, so the last
    // picture gets its full time.
    if (end > lastEnd) lastEnd = end;
    cv.notify_all();
}

// Takes every picture the decoder has ready. A negative result means that it wants more input, is
// fully drained or has failed; all three end the loop.
void MovieSource::Impl::ReceiveVideo() {
    for (;;) {
        AVFrame* f = av_frame_alloc();
        if (!f) return;
        const int r = avcodec_receive_frame(vdec, f);
        if (r < 0) {
            av_frame_free(&f);
            return;
        }
        if (f->width <= 0 || f->height <= 0 || f->width > MOVIE_MAX_SIDE ||
            f->height > MOVIE_MAX_SIDE) {
            av_frame_free(&f);
            continue;
        }
        // One good picture ends the run of bad packets, so a decoder that merely starts with a
        // delay does not reach the limit as long as pictures follow in time.
        badPackets = 0;
        Push(f);
    }
}

// Opens nothing: it tells whether there is both a sound decoder and an open output to feed.
bool MovieSource::Impl::OpenAudio() {
    return adec && audio.IsOpen();
}

// Resamples one decoded frame to 16-bit stereo at the mixer's rate and queues it in audio. The
// resampler is rebuilt whenever the rate, sample format or channel layout differs from the last
// frame's.
void MovieSource::Impl::ConvertAudio(AVFrame* f) {
    if (f->nb_samples <= 0 || f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0) return;
    if (!swr || swrRate != f->sample_rate || swrFormat != f->format ||
        av_channel_layout_compare(&swrLayout, &f->ch_layout) != 0) {
        swr_free(&swr);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, DSOUND_OUTPUT_RATE, &f->ch_layout,
                                (AVSampleFormat)f->format, f->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
            swr_free(&swr);
            return;
        }
        swrRate = f->sample_rate;
        swrFormat = f->format;
        av_channel_layout_uninit(&swrLayout);
        // A copy, because the layout in f goes away when the frame is unreferenced.
        av_channel_layout_copy(&swrLayout, &f->ch_layout);
    }
    const bool realTime = !DShowFreeRunning();
    if (!audioStarted) {
        // Line the sound up with the first picture.
        audioStarted = true;
        if (f->best_effort_timestamp != AV_NOPTS_VALUE && vstart != AV_NOPTS_VALUE) {
            const int64_t offset =
                av_rescale_q(f->best_effort_timestamp, atb,
                             AVRational{1, (int)DSOUND_OUTPUT_RATE}) -
                av_rescale_q(vstart, vtb, AVRational{1, (int)DSOUND_OUTPUT_RATE});
            // Sound that starts a quarter of a second after the picture gets DSOUND_OUTPUT_RATE /
            // 4 frames of silence in front. Sound that starts earlier, or five seconds or more
            // later, is played without a shift.
            if (offset > 0 && offset < 5 * (int64_t)DSOUND_OUTPUT_RATE)
                audio.WriteSilence((uint32_t)offset, realTime);
        }
    }
    // An upper bound that includes samples still held in the resampler; n below is the real number
    // and may be smaller.
    const int room = swr_get_out_samples(swr, f->nb_samples);
    if (room <= 0) return;
    std::vector<int16_t> out(2 * (size_t)room);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    const int n = swr_convert(swr, &dst, room, (const uint8_t**)f->extended_data, f->nb_samples);
    if (n > 0) audio.Write(out.data(), (uint32_t)n, realTime);
}

void MovieSource::Impl::DecodeAudio(AVPacket* pkt) {
    if (!OpenAudio()) return;
    // A null pkt drains the decoder, and then the loop below runs even if the send fails, to fetch
    // what is left.
    if (avcodec_send_packet(adec, pkt) < 0 && pkt) return;
    while (avcodec_receive_frame(adec, aframe) >= 0) {
        ConvertAudio(aframe);
        av_frame_unref(aframe);
    }
}

bool MovieSource::Impl::Step() {
    if (!preroll.empty()) {
        AVPacket* p = preroll.front();
        preroll.pop_front();
        DecodeAudio(p);
        av_packet_free(&p);
        return true;
    }
    // Too long a run of bad packets is treated like the end of the file. Both decoders are
    // drained, so pictures and sound they still hold are delivered.
    if (badPackets > MOVIE_MAX_BAD_PACKETS || av_read_frame(fmt, packet) < 0) {
        avcodec_send_packet(vdec, nullptr);
        ReceiveVideo();
        DecodeAudio(nullptr);
        return false;
    }
    if (packet->stream_index == vidx) {
        ++badPackets;
        int r = avcodec_send_packet(vdec, packet);
        // The decoder takes no input until its pictures are fetched. The packet was not consumed,
        // so it is sent again once there is room.
        if (r == AVERROR(EAGAIN)) {
            ReceiveVideo();
            r = avcodec_send_packet(vdec, packet);
        }
        if (r >= 0) ReceiveVideo();
    } else if (packet->stream_index == aidx) {
        DecodeAudio(packet);
    }
    av_packet_unref(packet);
    return true;
}

// The clock stands at clockBase while paused. While running, 20 ms since the start is 20000
// microseconds and adds 200000 units.
STREAM_TIME MovieSource::Impl::NowLocked() const {
    if (!running) return clockBase;
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - clockStart).count();
    return clockBase + (STREAM_TIME)us * 10;
}

// Decodes one packet per round while the queue has room, and pumps the sound in every round, even
// when the queue is full. After the end of the file it stays alive for the sound alone until quit
// is set.
void MovieSource::Impl::Run() {
    const auto tick = std::chrono::milliseconds(5);
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(lock);
            for (;;) {
                if (quit) return;
                const bool realTime = !DShowFreeRunning();
                // In real time a full queue loses the frames whose successor is already due, so
                // the decoder (and the sound) keeps going while nobody takes frames.
                while (realTime && running && queue.size() >= 2 && queue[1].start <= NowLocked()) {
                    av_frame_free(&queue.front().frame);
                    queue.pop_front();
                }
                // Step adds frames on this same thread, so others can only shrink the queue after
                // this test; an outdated true costs one short wait. One Step may yield several
                // pictures, so the queue can grow past the limit.
                const bool full = (int)queue.size() >= MOVIE_FRAME_QUEUE;
                // The sound is pumped without the lock so that TakeFrame and the clock do not wait
                // for DirectSound. That is why quit is tested again afterwards.
                lk.unlock();
                if (OpenAudio()) audio.Pump(realTime);
                lk.lock();
                if (quit) return;
                if (!full) break;
                // The wait is timed because the play cursor moves on without signalling cv, and
                // the ring has to be refilled and cleared regularly.
                cv.wait_for(lk, tick);
            }
        }
        if (!Step()) break;
    }
    {
        std::lock_guard<std::mutex> lk(lock);
        eof = true;
    }
    cv.notify_all();
    // Keep the sound fed (and cleared behind the cursor) until the stream closes.
    std::unique_lock<std::mutex> lk(lock);
    while (!quit) {
        lk.unlock();
        const bool done = !OpenAudio() || audio.Pump(!DShowFreeRunning());
        lk.lock();
        // The decoder counts as busy until the queued sound has gone into the ring as well.
        // Clearing the flag makes sure that the count drops once.
        if (done && busy) {
            busy = false;
            DShowCountBusyDecoder(-1);
        }
        if (quit) break;
        cv.wait_for(lk, tick);
    }
}

MovieSource::MovieSource() : m(new Impl) {}
MovieSource::~MovieSource() = default;

HRESULT MovieSource::Open(const std::string& hostPath, bool wantAudio,
                          std::shared_ptr<MovieSource>& out) {
    out.reset();
    // If Open fails, leaving the function destroys this object and with it the partly opened
    // state; out is then still empty.
    std::shared_ptr<MovieSource> s(new MovieSource);
    const HRESULT hr = s->m->Open(hostPath, wantAudio);
    if (FAILED(hr)) return hr;
    out = std::move(s);
    return S_OK;
}

int MovieSource::Width() const {
    return m->width;
}
int MovieSource::Height() const {
    return m->height;
}
STREAM_TIME MovieSource::TimePerFrame() const {
    return m->timePerFrame;
}
STREAM_TIME MovieSource::Duration() const {
    return m->duration;
}
bool MovieSource::HasAudio() const {
    return m->aidx >= 0;
}

// Starts or stops the movie clock and the sound together. A call that changes nothing returns
// early, so a second start does not reset clockStart and lose the time already run.
void MovieSource::SetRunning(bool run) {
    {
        std::lock_guard<std::mutex> lk(m->lock);
        if (run == m->running) return;
        if (run) {
            m->clockStart = Clock::now();
            m->running = true;
        } else {
            // Must come before running is cleared, as NowLocked returns the old base once it is
            // false. After two seconds of play from 0 the base becomes 20000000, and the next
            // start goes on from there.
            m->clockBase = m->NowLocked();
            m->running = false;
        }
    }
    // The ring is the decoder thread's, but Play and Stop only touch the buffer's state.
    if (run)
        m->audio.Play();
    else
        m->audio.Pause();
    // Wakes a waiting TakeFrame, which then sees that the movie has stopped.
    m->cv.notify_all();
}

bool MovieSource::IsRunning() const {
    std::lock_guard<std::mutex> lk(m->lock);
    return m->running;
}

STREAM_TIME MovieSource::Now() const {
    std::lock_guard<std::mutex> lk(m->lock);
    return m->NowLocked();
}

// Takes the frame that is due, or simply the next one when free running, and scales it into dst as
// w by h pixels. With wait set it blocks up to waitMs; otherwise it returns MS_S_PENDING at once
// if no frame is due.
HRESULT MovieSource::TakeFrame(bool wait, DWORD waitMs, BYTE* dst, LONG pitch, int w, int h,
                               MoviePixels pixels, STREAM_TIME* start, STREAM_TIME* end) {
    Impl& s = *m;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    QueuedFrame taken{};
    {
        std::unique_lock<std::mutex> lk(s.lock);
        for (;;) {
            if (!s.running) return MS_E_NOTRUNNING;
            const bool freeRun = DShowFreeRunning();
            const STREAM_TIME now = s.NowLocked();
            if (!freeRun) {
                // Skips to the newest frame already due. With starts 0, 333333 and 666666 and the
                // clock at 700000, the first two go and the third is taken. The last frame is kept
                // however late it is.
                while (s.queue.size() >= 2 && s.queue[1].start <= now) {
                    av_frame_free(&s.queue.front().frame);
                    s.queue.pop_front();
                }
            }
            auto sleepFor = std::chrono::milliseconds(5);
            if (!s.queue.empty()) {
                if (freeRun || s.queue.front().start <= now) {
                    taken = s.queue.front();
                    s.queue.pop_front();
                    break;
                }
                // Rounds up so that the wait does not end just short of the start: 25000 units
                // give 3 ms.
                sleepFor = std::chrono::milliseconds((s.queue.front().start - now) / 10000 + 1);
            } else if (s.eof) {
                // An empty queue at the end of the file is not yet the end of the stream in real
                // time, because the last picture is still on show until lastEnd.
                if (freeRun || now >= s.lastEnd) return MS_S_ENDOFSTREAM;
                sleepFor = std::chrono::milliseconds((s.lastEnd - now) / 10000 + 1);
            }
            if (!wait) return MS_S_PENDING;
            if (waitMs != INFINITE) {
                const auto left = deadline - Clock::now();
                if (left <= Clock::duration::zero()) return MS_S_PENDING;
                if (left < sleepFor)
                    sleepFor = std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                               std::chrono::milliseconds(1);
            }
            s.cv.wait_for(lk, sleepFor);
        }
    }
    // The lock is released by now, and the popped frame belongs to this call, so the decoder can
    // refill the queue during the slow conversion.
    s.cv.notify_all(); // room in the queue
    AVFrame* f = taken.frame;
    HRESULT hr = S_OK;
    // Reuses the scaler while sizes and formats stay the same and replaces it when one changes. It
    // is used without the lock, so calls to TakeFrame on one source must not overlap.
    s.sws = sws_getCachedContext(s.sws, f->width, f->height, (AVPixelFormat)f->format, w, h,
                                 AvFormatOf(pixels), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (s.sws) {
        uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
        int strides[4] = {(int)pitch, 0, 0, 0};
        if (sws_scale(s.sws, f->data, f->linesize, 0, f->height, planes, strides) <= 0) hr = E_FAIL;
    } else {
        hr = E_FAIL;
    }
    if (start) *start = taken.start;
    if (end) *end = taken.end;
    av_frame_free(&f);
    return hr;
}

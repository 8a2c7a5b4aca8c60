/*
 * Writes AVI test movies with FFmpeg, from pictures computed pixel by pixel and an optional sine
 * tone. WriteMovie checks the parameters, has WriteMovieFile encode into a temporary file and
 * renames that to the final path, so a failed encode never replaces an existing movie. Inside, a
 * Writer owns the FFmpeg objects, and the order is fixed: open the encoders, write the header,
 * encode the frames, flush, write the trailer, close. The "movie" command and the logo sample step
 * both go through WriteMovie.
 */
#include "tools/movie_writer.h"
#include "tools/tool_command.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {
constexpr double PI = 3.14159265358979323846;

uint32_t Rgb(int r, int g, int b) {
    // Clamped so that an out-of-range channel cannot spill into the next byte.
    auto c = [](int v) { return (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

// Everything one write holds; released in the destructor whatever happened.
struct Writer {
    AVFormatContext* oc = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    AVFrame* vframe = nullptr;
    AVFrame* aframe = nullptr;
    AVPacket* pkt = nullptr;
    SwsContext* sws = nullptr;
    // True from the successful avio_open until the checked close at the end, so the destructor
    // closes the file only on an early return.
    bool opened = false;
    // The file is closed first because its handle is reached through oc. The streams have no
    // release of their own, as they belong to oc and go with it. The FFmpeg free functions accept
    // null, so a Writer that was only partly filled is released the same way.
    ~Writer() {
        if (oc && opened) avio_closep(&oc->pb);
        avformat_free_context(oc);
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        av_frame_free(&vframe);
        av_frame_free(&aframe);
        av_packet_free(&pkt);
        sws_freeContext(sws);
    }

    // Sends a frame (null: flush) and writes every packet it gives.
    bool Encode(AVCodecContext* enc, AVStream* st, AVFrame* frame) {
        if (avcodec_send_frame(enc, frame) < 0) return false;
        // One frame may yield no packet or several. EAGAIN means the encoder wants more input and
        // EOF that a flush is complete, so both end the loop as success.
        for (;;) {
            const int r = avcodec_receive_packet(enc, pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // The encoder counts time in its own unit, 1/fps or 1/sampleRate, while the muxer
            // expects the stream's unit, which it may have changed when the header was written.
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            // Takes over the packet's data and leaves pkt blank, so the same packet serves the
            // next round without an unref.
            if (av_interleaved_write_frame(oc, pkt) < 0) return false;
        }
    }
};

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Expects parameters that WriteMovie has already checked, since it divides by fps and sizes its
// buffers from them. On failure it may leave a partial file, which the caller removes.
bool WriteMovieFile(const std::string& path, const MovieParams& movie, std::string* error) {
    Writer w;
    // The format is named outright because the path ends in ".tmp" and its extension would not
    // lead to AVI.
    if (avformat_alloc_output_context2(&w.oc, nullptr, "avi", path.c_str()) < 0 || !w.oc)
        return Fail(error, "no AVI muxer");
    const AVCodec* vcodec = avcodec_find_encoder_by_name(movie.codec);
    if (!vcodec || vcodec->type != AVMEDIA_TYPE_VIDEO)
        return Fail(error, std::string("no video encoder ") + movie.codec);
    w.vst = avformat_new_stream(w.oc, nullptr);
    w.venc = avcodec_alloc_context3(vcodec);
    if (!w.vst || !w.venc) return Fail(error, "out of memory");
    w.venc->width = movie.width;
    w.venc->height = movie.height;
    w.venc->time_base = AVRational{1, movie.fps};
    w.venc->framerate = AVRational{movie.fps, 1};
    w.venc->gop_size = 12;
    w.venc->max_b_frames = 0;
    // MJPEG gets the full-range variant of the format. Both store colour at half width and height,
    // which is why the picture size must be even.
    w.venc->pix_fmt = vcodec->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    // Asks for constant quality instead of a bit rate. The value is in lambda units, so this is
    // quantiser 2.
    w.venc->flags |= AV_CODEC_FLAG_QSCALE;
    w.venc->global_quality = FF_QP2LAMBDA * 2;
    // Must be set before the encoder is opened, as that is when it decides where its headers go.
    if (w.oc->oformat->flags & AVFMT_GLOBALHEADER) w.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.venc, vcodec, nullptr) < 0)
        return Fail(error, std::string("cannot open encoder ") + movie.codec);
    avcodec_parameters_from_context(w.vst->codecpar, w.venc);
    w.vst->time_base = w.venc->time_base;

    // With toneHz 0 there is no sound stream and aenc stays null; the later sound steps test for
    // that.
    if (movie.toneHz > 0) {
        const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.ast = avformat_new_stream(w.oc, nullptr);
        w.aenc = acodec ? avcodec_alloc_context3(acodec) : nullptr;
        if (!w.ast || !w.aenc) return Fail(error, "no PCM encoder");
        w.aenc->sample_rate = movie.sampleRate;
        w.aenc->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&w.aenc->ch_layout, movie.channels);
        w.aenc->time_base = AVRational{1, movie.sampleRate};
        if (avcodec_open2(w.aenc, acodec, nullptr) < 0) return Fail(error, "cannot open PCM");
        avcodec_parameters_from_context(w.ast->codecpar, w.aenc);
        w.ast->time_base = w.aenc->time_base;
    }

    if (avio_open(&w.oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return Fail(error, "cannot create " + path);
    w.opened = true;
    // The header describes the streams, so both encoders must be open and their parameters copied
    // by now.
    if (avformat_write_header(w.oc, nullptr) < 0) return Fail(error, "cannot write the header");

    w.pkt = av_packet_alloc();
    w.vframe = av_frame_alloc();
    if (!w.pkt || !w.vframe) return Fail(error, "out of memory");
    w.vframe->format = w.venc->pix_fmt;
    w.vframe->width = movie.width;
    w.vframe->height = movie.height;
    if (av_frame_get_buffer(w.vframe, 0) < 0) return Fail(error, "out of memory");
    // Source and target have the same size, so this only converts RGB to the encoder's pixel
    // format.
    w.sws = sws_getContext(movie.width, movie.height, AV_PIX_FMT_RGB24, movie.width, movie.height,
                           w.venc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!w.sws) return Fail(error, "no colour converter");
    std::vector<uint8_t> rgb((size_t)movie.width * movie.height * 3);

    // Whole samples for each picture, rounded down: 22050 / 20 gives 1102, and 40 frames then hold
    // 44080 samples.
    const int samplesPerFrame = w.aenc ? movie.sampleRate / movie.fps : 0;
    if (w.aenc) {
        w.aframe = av_frame_alloc();
        if (!w.aframe) return Fail(error, "out of memory");
        w.aframe->format = AV_SAMPLE_FMT_S16;
        w.aframe->sample_rate = movie.sampleRate;
        av_channel_layout_copy(&w.aframe->ch_layout, &w.aenc->ch_layout);
        w.aframe->nb_samples = samplesPerFrame;
        if (av_frame_get_buffer(w.aframe, 0) < 0) return Fail(error, "out of memory");
    }
    const int totalSamples = samplesPerFrame * movie.frames;

    for (int n = 0; n < movie.frames; ++n) {
        for (int y = 0; y < movie.height; ++y)
            for (int x = 0; x < movie.width; ++x) {
                const uint32_t c = MoviePatternColour(movie, n, x, y);
                uint8_t* p = &rgb[((size_t)y * movie.width + x) * 3];
                p[0] = (uint8_t)(c >> 16);
                p[1] = (uint8_t)(c >> 8);
                p[2] = (uint8_t)c;
            }
        // The encoder may still hold a reference to the last picture's buffer. This gives the
        // frame a fresh buffer in that case, so drawing cannot alter a picture still in use.
        if (av_frame_make_writable(w.vframe) < 0) return Fail(error, "out of memory");
        const uint8_t* src[1] = {rgb.data()};
        const int srcStride[1] = {movie.width * 3};
        sws_scale(w.sws, src, srcStride, 0, movie.height, w.vframe->data, w.vframe->linesize);
        // Counted in units of 1/fps, so the frame number is the time; the sound below counts in
        // samples instead.
        w.vframe->pts = n;
        if (!w.Encode(w.venc, w.vst, w.vframe)) return Fail(error, "video encoding failed");

        if (w.aenc) {
            if (av_frame_make_writable(w.aframe) < 0) return Fail(error, "out of memory");
            auto* s = reinterpret_cast<int16_t*>(w.aframe->data[0]);
            for (int i = 0; i < samplesPerFrame; ++i) {
                // The sample number runs on over the whole movie, so the sine continues without a
                // jump from one frame to the next.
                const int k = n * samplesPerFrame + i;
                // A tone that swells in and dies away over the movie.
                const double env = std::sin(PI * k / totalSamples);
                // The peak is 0.4 * 32767, about 13107, well inside 16 bits.
                const double v = 0.4 * env * std::sin(2 * PI * movie.toneHz * k / movie.sampleRate);
                for (int ch = 0; ch < movie.channels; ++ch)
                    s[i * movie.channels + ch] = (int16_t)std::lrint(v * 32767);
            }
            w.aframe->pts = (int64_t)n * samplesPerFrame;
            if (!w.Encode(w.aenc, w.ast, w.aframe)) return Fail(error, "sound encoding failed");
        }
    }
    // A null frame makes the encoder give up the packets it still holds. Both flushes must come
    // before the trailer, which ends the file.
    if (!w.Encode(w.venc, w.vst, nullptr)) return Fail(error, "video encoding failed");
    if (w.aenc && !w.Encode(w.aenc, w.ast, nullptr)) return Fail(error, "sound encoding failed");
    if (av_write_trailer(w.oc) < 0) return Fail(error, "cannot finish " + path);
    // Closed here and not left to the destructor, because the last buffered bytes are written now
    // and an error can still be reported.
    if (avio_closep(&w.oc->pb) < 0) return Fail(error, "cannot write " + path);
    w.opened = false;
    return true;
}

// The optional arguments go by position, so a tone needs all those before it. A number that cannot
// be read becomes 0: WriteMovie then refuses the fps or frame count, while a tone of 0 means
// silence. Returns 2 for a wrong call and 1 for a failed write.
int CmdMovie(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: kt4tool movie <out.avi> [WxH] [fps] [frames] [codec] [tone Hz]\n");
        return 2;
    }
    MovieParams movie;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &movie.width, &movie.height) != 2) {
        std::fprintf(stderr, "kt4tool movie: size as WxH\n");
        return 2;
    }
    if (argc > 3) movie.fps = std::atoi(argv[3]);
    if (argc > 4) movie.frames = std::atoi(argv[4]);
    if (argc > 5) movie.codec = argv[5];
    if (argc > 6) movie.toneHz = std::atoi(argv[6]);
    std::string error;
    if (!WriteMovie(argv[1], movie, &error)) {
        std::fprintf(stderr, "kt4tool movie: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

bool SampleMovies(const SampleContext& ctx) {
    std::error_code ec;
    // The result is not tested here; without the folder, WriteMovie fails to create its file and
    // reports that.
    std::filesystem::create_directories(ctx.outDir, ec);
    std::string error;
    const std::string path = (std::filesystem::path(ctx.outDir) / "kt4_2_logo.avi").string();
    if (!WriteMovie(path, SampleLogoMovieParams(), &error)) {
        std::fprintf(stderr, "kt4tool sample movies: %s\n", error.c_str());
        return false;
    }
    return true;
}
} // namespace

// Runs from 32 to 224 in steps of 16 and starts again after 13 frames: frame 12 gives 224, frame
// 13 gives 32. The second remainder keeps negative n in range, so -1 also gives 224.
int MovieFrameGrey(int n) {
    return 32 + 16 * (((n % 13) + 13) % 13);
}

uint32_t MoviePatternColour(const MovieParams& movie, int n, int x, int y) {
    // Three quarters of the picture keep a fixed colour; the bottom right one shows the grey of
    // frame n, so the frame can be told from the picture.
    if (movie.pattern == MoviePattern::TestBlocks) {
        const bool right = x >= movie.width / 2;
        const bool bottom = y >= movie.height / 2;
        if (!right && !bottom) return Rgb(200, 40, 40);
        if (right && !bottom) return Rgb(40, 200, 40);
        if (!right && bottom) return Rgb(40, 40, 200);
        const int g = MovieFrameGrey(n);
        return Rgb(g, g, g);
    }
    // Logo: rings that spread from the centre, faded in over the first quarter and out over
    // the last.
    const double t = movie.frames > 1 ? (double)n / (movie.frames - 1) : 1.0;
    // With 40 frames, frame 0 gives 0, frame 5 about 0.51, and frames 10 to 29 the full 1.
    const double fade = std::min(1.0, std::min(t, 1.0 - t) * 4.0);
    const double dx = x - movie.width / 2.0, dy = y - movie.height / 2.0;
    const double d = std::sqrt(dx * dx + dy * dy);
    // A crest lies where the angle is a multiple of 2 pi, so rings are about 78.5 pixels apart and
    // move outward by 0.35 / 0.08, about 4.4 pixels, a frame.
    const double ring = 0.5 + 0.5 * std::cos(d * 0.08 - n * 0.35);
    // Falls to about 37% at 0.45 of the height from the centre, which is 216 pixels in a picture
    // 480 high.
    const double glow = std::exp(-d / (movie.height * 0.45));
    const int r = (int)(fade * (16 + 180 * ring * glow));
    const int g = (int)(fade * (16 + 120 * ring * glow));
    const int b = (int)(fade * (40 + 200 * glow));
    return Rgb(r, g, b);
}

// The temporary file lies beside the target, so the rename stays within one folder. Until then the
// target keeps its old content, if it had any.
bool WriteMovie(const std::string& path, const MovieParams& movie, std::string* error) {
    if (movie.width < 16 || movie.height < 16 || movie.width > 4096 || movie.height > 4096 ||
        (movie.width & 1) || (movie.height & 1))
        return Fail(error, "width and height must be even, 16 to 4096");
    if (movie.fps < 1 || movie.fps > 120 || movie.frames < 1 || movie.frames > 100000)
        return Fail(error, "fps 1 to 120 and at least one frame");
    if (movie.toneHz < 0 ||
        (movie.toneHz > 0 && (movie.sampleRate < 8000 || movie.sampleRate > 96000 ||
                              movie.channels < 1 || movie.channels > 2)))
        return Fail(error, "sound: 8,000 to 96,000 Hz, one or two channels");
    // The log level holds for the whole process. It is only ever lowered to errors, so a quieter
    // setting stays.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    const std::string tmp = path + ".tmp";
    if (!WriteMovieFile(tmp, movie, error)) {
        // The Writer is gone once WriteMovieFile has returned, so the file is already closed when
        // it is removed.
        std::remove(tmp.c_str());
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return Fail(error, "cannot replace " + path + ": " + ec.message());
    }
    return true;
}

// A movie of 40 / 20 = 2 seconds with a mono 660 Hz tone.
MovieParams SampleLogoMovieParams() {
    MovieParams s;
    s.width = 640;
    s.height = 480;
    s.fps = 20;
    s.frames = 40;
    s.codec = "mpeg4";
    s.toneHz = 660;
    s.sampleRate = 22050;
    s.channels = 1;
    s.pattern = MoviePattern::Logo;
    return s;
}

KT4TOOL_COMMAND("movie", "<out.avi> [WxH] [fps] [frames] [codec] [tone Hz]   write a test movie",
                CmdMovie);
KT4TOOL_SAMPLE_STEP("movies", 70, SampleMovies);

// Clip pictures: decoding an 800 x 600 MJPEG frame and converting it into a
// 565 buffer through the media layer, against FFmpeg's decode of the same
// frames alone. Both decoders run on one thread.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

#include "bench/image_bench_ratio.h"
#include "platform/video/vpmedia.h"
#include "platform/video/vpwrite.h"

namespace
{
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr int32_t kFrames = 10;

// Fills tightly packed rows of three bytes a pixel. The casts wrap at 256, so x = 250 in frame 1
// stores 257 - 256 = 1, and the index shifts the pattern so that successive frames differ.
void Gradient(int32_t index, uint8_t *rgb, int32_t w, int32_t h, void *)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint8_t *p = rgb + 3 * (size_t(y) * w + x);
            p[0] = uint8_t(x + index * 7);
            p[1] = uint8_t(y);
            p[2] = uint8_t((x ^ y) + index);
        }
}

// The clip is written once, on the first call, and both benchmarks then read the same file. An
// empty string means that the folder or the clip could not be made, and callers test for it before
// opening.
const std::string &ClipPath()
{
    static const std::string path = [] {
        // A writable array, because mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/qvbench-XXXXXX";
        if (!mkdtemp(dir))
            return std::string();
        const std::string p = std::string(dir) + "/bench.bik";
        const VpClipSpec spec{kWidth, kHeight, kFrames, 25, 0, 0.0f, Gradient, nullptr};
        return VpWriteClip(p.c_str(), &spec) ? p : std::string();
    }();
    return path;
}

void BM_ClipDecodeAndConvert565(benchmark::State &state)
{
    // Set before the clip is opened, to match the single thread of the FFmpeg side.
    VpSetDecoderThreads(1);
    VpClip *clip = ClipPath().empty() ? nullptr : VpClipOpen(ClipPath().c_str());
    if (!clip)
    {
        state.SkipWithError("no clip");
        return;
    }
    std::vector<uint16_t> screen(size_t(kWidth) * kHeight);
    for (auto _ : state)
    {
        VpClipDoFrame(clip);
        // The row pitch is in bytes: 800 pixels of two bytes make 1600.
        VpClipCopyToBuffer(clip, screen.data(), kWidth * 2, kWidth, kHeight, 0, 0, VP_SURFACE_565);
        VpClipNextFrame(clip);
        benchmark::DoNotOptimize(screen.data());
    }
    VpClipClose(clip);
}

void BM_FfmpegDecodeAlone(benchmark::State &state)
{
    // Must start null so that avformat_open_input allocates the context itself.
    AVFormatContext *fmt = nullptr;
    if (ClipPath().empty() || avformat_open_input(&fmt, ClipPath().c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(fmt, nullptr) < 0)
    {
        state.SkipWithError("no clip");
        return;
    }
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec *codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    AVCodecContext *c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, fmt->streams[stream]->codecpar);
    // Has to be set before avcodec_open2 to take effect. One thread also rules out frame
    // threading, which would hold pictures back and break the pairing of one send with one receive
    // in the timed loop.
    c->thread_count = 1;
    avcodec_open2(c, codec, nullptr);
    std::vector<AVPacket *> packets;
    // Reads the whole file into memory before timing, so the loop below measures decoding without
    // file access or demuxing. Each kept packet is a clone with its own reference, which is freed
    // at the end.
    for (AVPacket *p = av_packet_alloc(); av_read_frame(fmt, p) >= 0; p = av_packet_alloc())
        if (p->stream_index == stream)
            packets.push_back(av_packet_clone(p)), av_packet_unref(p);
    AVFrame *frame = av_frame_alloc();
    size_t i = 0;
    for (auto _ : state)
    {
        // Goes round the packets for as long as the benchmark runs: with ten of them, the eleventh
        // send takes the first again. MJPEG pictures do not depend on one another, so the jump
        // back needs no flush.
        avcodec_send_packet(c, packets[i++ % packets.size()]);
        avcodec_receive_frame(c, frame);
        benchmark::DoNotOptimize(frame->data[0]);
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    for (AVPacket *p : packets)
        av_packet_free(&p);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
}

BENCHMARK(BM_ClipDecodeAndConvert565)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegDecodeAlone)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // The media layer's time over FFmpeg's: what lies above 1 is the cost of the 565 conversion
    // and of the layer itself.
    return imagebench::RunWithRatios(argc, argv, {{"BM_ClipDecodeAndConvert565", "BM_FfmpegDecodeAlone"}});
}

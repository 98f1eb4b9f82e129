// The sound library: its WAV and model readers, voices rendered on a
// loopback device (pitch, engine-model crossfade, one-shots, streams) and
// 3D emitters (distances, left and right).
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/smanim_wav.h"
#include "platform/win_test_support.h"
#include "sound_test_support.h"

using soundtest::kRate;
using soundtest::LoopbackKit;
using soundtest::Pitch;
using soundtest::Render;
using soundtest::Rms;

namespace
{
// Checks the sound library from its file readers up to playing voices. WAV images built in memory
// and short model texts go straight to the readers, with accepted and refused cases in tables. The
// loopback tests write tone files to a temporary folder, load them and judge the rendered blocks
// by measured pitch and loudness, not by exact samples. After a parameter change they usually
// render and discard a block first, because sound already queued still has the old setting. The
// last test uses a playback device and waits in real time instead.
std::vector<uint8_t> Wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes,
                         bool dataFirst = false, uint32_t claimedData = 0)
{
    std::vector<uint8_t> b;
    auto s = [&](const char *t) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(t[i]));
    };
    // RIFF numbers are little-endian: 22050, or 0x5622, is stored as 22 56 00 00.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    // The header can claim a different size from the bytes that follow, which makes a cut-off
    // file. A claimed size of 0 means the true one is written.
    auto data = [&] {
        s("data");
        u32(claimedData ? claimedData : dataBytes);
        b.insert(b.end(), dataBytes, 0x40);
    };
    s("RIFF");
    // The RIFF size stays 0 in each image, so the accepted cases also require the reader to
    // tolerate a wrong value here.
    u32(0);
    s("WAVE");
    if (dataFirst)
        data();
    s("fmt ");
    u32(16);
    u16(tag);
    u16(channels);
    u32(rate);
    // Bytes per second, then bytes per frame: 22050 Hz, 2 channels and 16 bits give 88200 and 4.
    u32(rate * channels * bits / 8);
    u16(uint16_t(channels * bits / 8));
    u16(bits);
    if (!dataFirst)
        data();
    return b;
}

TEST(SmAnimReaders, WavHeadersAcceptedAndRefused)
{
    struct Case
    {
        const char *what;
        std::vector<uint8_t> bytes;
        int ok;
        int64_t frames;
    };
    // Frames are data bytes divided by bytes per frame: 400 / 4 = 100 for 16-bit stereo. The cut
    // file claims 1000 bytes but holds 10, which is 5 frames of 2 bytes. Frame counts of refused
    // cases are not compared.
    const Case cases[] = {
        {"16-bit stereo", Wav(1, 2, 22050, 16, 400), 1, 100},
        {"8-bit mono", Wav(1, 1, 8000, 8, 50), 1, 50},
        {"data longer than the file is cut", Wav(1, 1, 8000, 16, 10, false, 1000), 1, 5},
        {"float samples", Wav(3, 1, 8000, 32, 40), 0, 0},
        {"three channels", Wav(1, 3, 8000, 16, 60), 0, 0},
        {"24 bits", Wav(1, 1, 8000, 24, 60), 0, 0},
        {"data before the format", Wav(1, 1, 8000, 16, 10, true), 0, 0},
        {"no data", [] {
             std::vector<uint8_t> b = Wav(1, 1, 8000, 16, 0);
             // With no samples the image ends in the 8-byte data chunk header, so removing 8 bytes
             // leaves only the format chunk.
             b.resize(b.size() - 8);
             return b;
         }(), 0, 0},
        {"not RIFF", std::vector<uint8_t>(40, 'x'), 0, 0},
        {"empty", {}, 0, 0},
    };
    for (const Case &c : cases)
    {
        smanim::Pcm pcm;
        EXPECT_EQ(smanim::ParseWav(c.bytes.data(), c.bytes.size(), &pcm), c.ok) << c.what;
        if (c.ok)
        {
            EXPECT_EQ(pcm.Frames(), c.frames) << c.what;
        }
    }
}

TEST(SmAnimReaders, EngineModelsParsedAndRefused)
{
    struct Case
    {
        const char *text;
        int ok;
        size_t layers;
        float volume;
        // The value -1 stands for a text with no loop statement, as distinct from an explicit 0 or
        // 1.
        int loop;
    };
    // The first text lists 3000 before 800 on purpose, to exercise the ordering check below. The
    // second has no volume line and expects 1.
    const Case cases[] = {
        {"smx 1\nvolume 0.8\nlayer 3000 b.wav\nlayer 800 a.wav # idle\n", 1, 2, 0.8f, -1},
        {"# plain\r\nlayer 1000 over.wav\r\nloop 1\r\n", 1, 1, 1.0f, 1},
        {"layer 800 a.wav\nlayer 800 b.wav\n", 0, 0, 0, 0},        // equal RPMs
        {"volume 1\n", 0, 0, 0, 0},                                // no layer
        {"layer 0 a.wav\n", 0, 0, 0, 0},                           // RPM not positive
        {"layer 800 ..\\x.wav\n", 0, 0, 0, 0},                     // leaves the folder
        {"layer 800 sub/a.wav\n", 0, 0, 0, 0},
        {"layer 800 a.wav\nsmx 1\n", 0, 0, 0, 0},                  // version not first
        {"layer 800 a.wav\npitch 2\n", 0, 0, 0, 0},                // unknown statement
        {"layer 8x0 a.wav\n", 0, 0, 0, 0},
        {"layer 800 a.wav\nloop 2\n", 0, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        smanim::Model m;
        EXPECT_EQ(smanim::ParseModel(c.text, std::strlen(c.text), &m), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(m.layers.size(), c.layers) << c.text;
        EXPECT_FLOAT_EQ(m.volume, c.volume) << c.text;
        EXPECT_EQ(m.loop, c.loop) << c.text;
        // Layers must come out in rising RPM order whatever the text's order. The added 1 lets a
        // single layer pass, as 1000 < 1001, while an unsorted 3000 < 801 would fail.
        EXPECT_LT(m.layers.front().rpm, m.layers.back().rpm + 1.0f);
    }
    std::string many;
    // The RPMs run from 100 to 1700 without repeats, so the equal-RPM rule cannot cause the
    // refusal; the number of layers does.
    for (int i = 1; i <= 17; ++i)
        many += "layer " + std::to_string(i * 100) + " a.wav\n";
    smanim::Model m;
    EXPECT_EQ(smanim::ParseModel(many.data(), many.size(), &m), 0);
}

TEST(SmAnimLibrary, NotStartedRefusesWithoutTouchingOpenAl)
{
    wintest::TempDir dir;
    // The file is real and readable, so the load can only fail because the library has not been
    // started.
    ASSERT_TRUE(soundtest::WriteTone(dir / "a.wav", 440, 0.1f));
    int32_t error = 0;
    EXPECT_EQ(SmAnimLoad(SMANIM_LOAD_SAMPLE, (dir / "a.wav").c_str(), 0, &error), 0u);
    EXPECT_EQ(error, SMANIM_ERR_NOTSTARTED);
    EXPECT_EQ(SmAnimCreateEmitter(0, 0, 0, 0, 0, 0, 1, 2, &error), 0.0f);
    EXPECT_EQ(error, SMANIM_ERR_NOTSTARTED);
    EXPECT_EQ(SmAnimSetState(1, SMANIM_STATE_PLAY), SMANIM_ERR_NOTSTARTED);
    EXPECT_EQ(SmAnimUpdate(), SMANIM_ERR_NOTSTARTED);
    // A call counts even when the library is not started, and reading the counter does not count
    // itself.
    const uint64_t before = SmAnimGetCallCount();
    SmAnimGetParam(1, SMANIM_PARAM_STATE);
    EXPECT_EQ(SmAnimGetCallCount(), before + 1);
}

class SmAnimLoopback : public LoopbackKit
{
  protected:
    // Loads a file and checks the reported error. The check does not end the test on failure, so
    // callers still test the handle for 0 where they depend on it.
    uint32_t Load(const std::string &path, int positional = 0, uint32_t type = SMANIM_LOAD_SAMPLE)
    {
        int32_t error = -1;
        const uint32_t h = SmAnimLoad(type, path.c_str(), positional, &error);
        EXPECT_EQ(error, SMANIM_OK) << path;
        return h;
    }
    // GoogleTest constructs a new fixture for each test, so files written here are not shared
    // between tests.
    wintest::TempDir dir;
};

TEST_F(SmAnimLoopback, OneShotPlaysAtItsPitchAndStops)
{
    ASSERT_TRUE(soundtest::WriteTone(dir / "tone.wav", 441.0f, 0.2f, 22050, 2));
    const uint32_t h = Load(dir / "tone.wav");
    ASSERT_NE(h, 0u);
    EXPECT_FLOAT_EQ(SmAnimGetParam(h, SMANIM_PARAM_VOLUME), 1.0f);
    EXPECT_EQ(SmAnimGetParam(h, SMANIM_PARAM_STATE), 0.0f);
    ASSERT_EQ(SmAnimSetState(h, SMANIM_STATE_PLAY), SMANIM_OK);
    EXPECT_EQ(SmAnimGetParam(h, SMANIM_PARAM_STATE), 1.0f);
    // A tenth of a second plays half of the 0.2 second tone, leaving some for the pitch change.
    const std::vector<int16_t> first = Render(kRate / 10);
    EXPECT_NEAR(Pitch(first), 441.0, 5.0);
    EXPECT_GT(Rms(first), 1000.0);
    // Twice the pitch halves the remaining length too.
    SmAnimSetParam(h, SMANIM_PARAM_PITCH, 2.0f);
    Render(2048);  // what was queued at the old pitch
    EXPECT_NEAR(Pitch(Render(kRate / 40)), 882.0, 12.0);
    // The 0.1 seconds of tone left before the change last only 0.05 seconds at double pitch, so
    // this block runs past the end and the voice must have stopped.
    Render(kRate / 10);
    EXPECT_EQ(SmAnimGetParam(h, SMANIM_PARAM_STATE), 0.0f);
    EXPECT_LT(Rms(Render(kRate / 20)), 1.0);
    EXPECT_EQ(SmAnimDestroy(h), SMANIM_OK);
    // A destroyed handle is refused instead of being accepted twice.
    EXPECT_EQ(SmAnimDestroy(h), SMANIM_ERR_HANDLE);
}

TEST_F(SmAnimLoopback, LoadErrorsAreReported)
{
    ASSERT_TRUE(wintest::WriteFile(dir / "bad.wav", "not a sound"));
    ASSERT_TRUE(wintest::WriteFile(dir / "bad.smx", "layer 800 missing.wav\n"));
    ASSERT_TRUE(wintest::WriteFile(dir / "evil.smx", "layer 800 ../tone.wav\n"));
    struct Case
    {
        // The text of bad.smx is valid but its recording does not exist, so a file error is
        // expected. The path in evil.smx leaves the folder, and the format error shows that it is
        // refused as text, not reported as a missing file.
        const char *name;
        int32_t error;
    } cases[] = {{"none.wav", SMANIM_ERR_FILE}, {"bad.wav", SMANIM_ERR_FORMAT}, {"bad.smx", SMANIM_ERR_FILE},
                 {"evil.smx", SMANIM_ERR_FORMAT}};
    for (const Case &c : cases)
    {
        int32_t error = 0;
        EXPECT_EQ(SmAnimLoad(SMANIM_LOAD_SAMPLE, (dir / c.name).c_str(), 0, &error), 0u) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST_F(SmAnimLoopback, EngineModelPitchFollowsRpm)
{
    // Each layer is a recording whose pitch is its RPM / 10, so the model's
    // pitch must be the input / 10 everywhere, crossfades included.
    for (int rpm : {1000, 3000, 6000})
        ASSERT_TRUE(soundtest::WriteTone(dir / ("e" + std::to_string(rpm) + ".wav"), rpm / 10.0f, 0.5f));
    ASSERT_TRUE(wintest::WriteFile(dir / "engine.smx",
                                   "smx 1\nvolume 0.9\nlayer 1000 e1000.wav\nlayer 3000 e3000.wav\n"
                                   "layer 6000 e6000.wav\n"));
    const uint32_t h = Load(dir / "engine.smx", 1);
    ASSERT_NE(h, 0u);
    EXPECT_FLOAT_EQ(SmAnimGetParam(h, SMANIM_PARAM_VOLUME), 0.9f);
    ASSERT_EQ(SmAnimSetState(h, SMANIM_STATE_PLAY), SMANIM_OK);
    double previous = 0.0;
    // The inputs lie below the first layer, between layers, exactly on layers and above the last.
    // At 1500 the 100 Hz and 300 Hz recordings must both sound at 150 Hz, so one is sped up by 1.5
    // and the other slowed to half. The rising order is needed by the comparison with the previous
    // pitch.
    for (float rpm : {800.0f, 1500.0f, 2400.0f, 3000.0f, 4500.0f, 6000.0f, 6500.0f})
    {
        SmAnimSetParam(h, SMANIM_PARAM_INPUT, rpm);
        Render(2048);  // what was queued at the old input
        const std::vector<int16_t> s = Render(kRate / 4);
        const double pitch = Pitch(s);
        // The tolerance is 3 percent of the expected pitch, for example 4.5 Hz around 150 Hz.
        EXPECT_NEAR(pitch, rpm / 10.0, rpm / 10.0 * 0.03) << rpm;
        EXPECT_GT(pitch, previous) << rpm;
        // Two pure tones of one pitch may cancel in a crossfade; where one
        // layer plays alone the model must be loud.
        if (rpm <= 1000.0f || rpm == 3000.0f || rpm >= 6000.0f)
        {
            EXPECT_GT(Rms(s), 500.0) << rpm;
        }
        previous = pitch;
    }
    // A model loops: still playing long after its recordings' length.
    Render(kRate);
    EXPECT_EQ(SmAnimGetParam(h, SMANIM_PARAM_STATE), 1.0f);
}

TEST_F(SmAnimLoopback, EmittersFadeWithDistanceAndPanLeftAndRight)
{
    ASSERT_TRUE(soundtest::WriteTone(dir / "hum.wav", 300.0f, 0.5f));
    ASSERT_TRUE(wintest::WriteFile(dir / "hum.smx", "layer 300 hum.wav\nloop 1\n"));
    int32_t error = 0;
    // The listener is itself an emitter, placed at the origin. Emitter handles are floats, which
    // lets one be passed as a parameter value below.
    const float listener = SmAnimCreateEmitter(0, 0, 0, 0, 0, 0, 20, 125, &error);
    ASSERT_EQ(SmAnimSetListenerEmitter(listener), SMANIM_OK);
    // Facing +y with +z up puts +x on the right, which the panning checks rely on.
    ASSERT_EQ(SmAnimSetListenerOrientation(0, 1, 0, 0, 0, 1), SMANIM_OK);
    const float e = SmAnimCreateEmitter(0, 0, 0, 0, 0, 0, 20, 125, &error);
    ASSERT_EQ(error, SMANIM_OK);
    const uint32_t h = Load(dir / "hum.smx", 1);
    ASSERT_EQ(SmAnimSetParam(h, SMANIM_PARAM_EMITTER, e), SMANIM_OK);
    EXPECT_EQ(SmAnimGetParam(h, SMANIM_PARAM_EMITTER), e);
    SmAnimSetState(h, SMANIM_STATE_PLAY);
    // Moves the emitter, updates the library, discards a block that may hold sound from the old
    // position, and returns the next one for measuring.
    auto at = [&](float x, float y) {
        SmAnimUpdateEmitter(e, x, y, 0, 0, 0, 0);
        SmAnimUpdate();
        Render(2048);
        return Render(8192);
    };
    // With the emitter's limits of 20 and 125, the distances 10, 70 and 200 lie inside the near
    // limit, between the two and beyond the far one, where silence is expected.
    const std::vector<int16_t> near = at(0, 10);
    const std::vector<int16_t> mid = at(0, 70);
    const std::vector<int16_t> far = at(0, 200);
    EXPECT_GT(Rms(near), 1.6 * Rms(mid));
    EXPECT_LT(Rms(far), 1.0);
    // The distance is about 15.8, still inside the near limit of 20, so the channels are compared
    // for direction, not for fading. Channel 1 is the right one.
    const std::vector<int16_t> right = at(15, 5);
    EXPECT_GT(Rms(right, 1), 1.5 * Rms(right, 0));
    const std::vector<int16_t> left = at(-15, 5);
    EXPECT_GT(Rms(left, 0), 1.5 * Rms(left, 1));
    // An emitter that goes leaves its voices playing, centred.
    EXPECT_EQ(SmAnimDestroyEmitter(e), SMANIM_OK);
    EXPECT_EQ(SmAnimGetParam(h, SMANIM_PARAM_EMITTER), 0.0f);
    // The emitter's handle is dead after its destruction, though the voice that used it lives on.
    EXPECT_EQ(SmAnimUpdateEmitter(e, 0, 0, 0, 0, 0, 0), SMANIM_ERR_HANDLE);
}

// A 1 kHz tone of `left` frames at 22050 Hz, then the end.
struct Ramp
{
    int32_t left;
    // Frames produced so far. It carries the sine's phase from one call to the next, so block
    // borders make no clicks that would disturb the pitch measurement.
    int32_t at = 0;
};
// Fills interleaved stereo and returns the number of frames written, or -1 once none are left.
// With 5512 frames left and requests of 4096, it returns 4096, then 1416, then -1.
int32_t PullRamp(void *user, int16_t *out, int32_t frames)
{
    Ramp &r = *static_cast<Ramp *>(user);
    if (r.left <= 0)
        return -1;
    const int32_t n = frames < r.left ? frames : r.left;
    for (int32_t i = 0; i < n; ++i)
        out[2 * i] = out[2 * i + 1] = int16_t(8000.0 * std::sin(2.0 * M_PI * 1000.0 * (r.at + i) / 22050.0));
    r.at += n;
    r.left -= n;
    return n;
}

TEST_F(SmAnimLoopback, StreamsPlayToTheirEndAndStop)
{
    // That is 5512 frames, a quarter of a second. The two renders below cover 0.35 seconds in
    // total and so pass the end.
    Ramp ramp{22050 / 4};
    int32_t error = 0;
    const uint32_t h = SmAnimCreateStream(2, 22050, PullRamp, &ramp, &error);
    ASSERT_NE(h, 0u);
    SmAnimSetState(h, SMANIM_STATE_PLAY);
    EXPECT_NEAR(Pitch(Render(kRate / 10)), 1000.0, 15.0);
    Render(kRate / 4);
    EXPECT_EQ(SmAnimGetParam(h, SMANIM_PARAM_STATE), 0.0f);

    // A WAV streamed from its file, paused and resumed.
    ASSERT_TRUE(soundtest::WriteTone(dir / "song.wav", 500.0f, 0.3f, 32000, 2));
    const uint32_t song = Load(dir / "song.wav", 0, SMANIM_LOAD_STREAM);
    ASSERT_NE(song, 0u);
    SmAnimSetState(song, SMANIM_STATE_PLAY);
    EXPECT_NEAR(Pitch(Render(kRate / 10)), 500.0, 8.0);
    SmAnimSetState(song, SMANIM_STATE_PAUSE);
    Render(1024);  // the library's short fade-out
    EXPECT_LT(Rms(Render(4096)), 1.0);
    // State 2 is paused, distinct from 0 for stopped and 1 for playing, so a paused stream is not
    // mistaken for a finished one.
    EXPECT_EQ(SmAnimGetParam(song, SMANIM_PARAM_STATE), 2.0f);
    SmAnimSetState(song, SMANIM_STATE_PLAY);
    EXPECT_GT(Rms(Render(4096)), 1000.0);
    // Half a second is longer than the whole 0.3 second song, so it ends wherever the pause fell.
    Render(kRate / 2);
    EXPECT_EQ(SmAnimGetParam(song, SMANIM_PARAM_STATE), 0.0f);
}
} // namespace

namespace
{
// On a real (here: the null) device the worker feeds the voices by itself.
TEST(SmAnimWorker, FeedsVoicesOnAPlaybackDevice)
{
    SndDevice *device = SndDeviceOpenDefault();
    // A machine without sound output skips the test instead of failing it.
    if (!device)
        GTEST_SKIP() << "no playback device";
    wintest::TempDir dir;
    ASSERT_TRUE(soundtest::WriteTone(dir / "beep.wav", 800.0f, 0.1f));
    SmAnimStartBlock start{};
    start.device = device;
    ASSERT_EQ(SmAnimInit(&start), SMANIM_OK);
    int32_t error = 0;
    const uint32_t h = SmAnimLoad(SMANIM_LOAD_SAMPLE, (dir / "beep.wav").c_str(), 0, &error);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(SmAnimSetState(h, SMANIM_STATE_PLAY), SMANIM_OK);
    EXPECT_EQ(SmAnimGetParam(h, SMANIM_PARAM_STATE), 1.0f);
    // Played out within a few seconds even on a loaded machine.
    for (int i = 0; i < 500 && SmAnimGetParam(h, SMANIM_PARAM_STATE) != 0.0f; ++i)
        usleep(10000);
    // The loop above also ends after 500 waits of 10 ms, about 5 seconds, so the state is checked
    // again to tell a finished voice from a timeout.
    EXPECT_EQ(SmAnimGetParam(h, SMANIM_PARAM_STATE), 0.0f);
    // The library is shut down before the device it plays on is closed. The test opened the device
    // and closes it itself.
    SmAnimShutdown();
    EXPECT_EQ(SmAnimIsStarted(), 0);
    SndDeviceClose(device);
}
} // namespace

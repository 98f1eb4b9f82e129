// The animation toolkit with the standard scheme: the scheme table, .anm
// chunks, playing forward and backward, looping and its callbacks, and the
// faults of hostile animations.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/vnsdk/anim_test_support.h"
#include "tests/vnsdk/core_test_engine.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
using namespace animtest;
using worldtest::Bytes;
using worldtest::Chunk;

// The tests drive the animation toolkit on a started engine and check the state it leaves behind.
// The fixture holds one animation, one interpolator and a loop count; StartSlide builds the
// animation, attaches it and installs CountLoop, after which a test moves the time and reads the
// node's position, which is ten times the time. The chunk tests write an animation to memory or to
// a file, sometimes patch its bytes, and read it back. The interpolation tests compare rotations
// with a double precision reference or with angles that add up by hand.
class AnimTest : public AnimEngine
{
  protected:
    void TearDown() override
    {
        // The interpolator goes before the animation it points to, and both go before the engine
        // stops. A test may leave either pointer null, as the allocation failure test does.
        VtAnimInterpolatorDestroy(interp);
        VtAnimAnimationDestroy(anim);
        AnimEngine::TearDown();
    }
    // One node sliding along x from 0 to 20 over 2 s (keyframes every second).
    void StartSlide(float duration = 2.0f)
    {
        // The keyframes stay at 0, 1 and 2 s (x = 0, 10, 20) whatever duration is passed, so
        // StartSlide(0) gives an animation whose keyframes lie beyond its end.
        anim = Build({Slide({0, 1, 2})}, duration);
        interp = VtAnimInterpolatorCreate(1, sizeof(VpHAnimInterpFrame));
        ASSERT_TRUE(anim && interp);
        ASSERT_TRUE(VtAnimInterpolatorSetCurrentAnim(interp, anim));
        VtAnimInterpolatorSetAnimLoopCallBack(interp, CountLoop, &loops);
    }
    float X() { return Node(interp, 0)->t.x; }

    // Returning the interpolator keeps the callback installed; a null return would remove it after
    // the first loop.
    static VtAnimInterpolator *CountLoop(VtAnimInterpolator *i, void *data)
    {
        ++*static_cast<int *>(data);
        return i;
    }

    // Both belong to the fixture. A test that makes further animations or interpolators has to
    // destroy those itself.
    VtAnimAnimation *anim = nullptr;
    VtAnimInterpolator *interp = nullptr;
    // StartSlide hands out the address of this counter as callback data, so it must live as long
    // as the interpolator does.
    int loops = 0;
};

TEST_F(AnimTest, SchemeTableRefusesATakenTypeAndASeventeenthScheme)
{
    // The copy keeps the standard scheme's type ID, so this registration fails as a duplicate,
    // with error code 0.
    VtAnimInterpolatorInfo info = *_vpHAnimStdKeyFrameInfo();
    EXPECT_FALSE(VtAnimRegisterInterpolationScheme(&info));
    VnError e = coretest::TakeError();
    EXPECT_EQ(e.pluginID, 0x1B7);
    EXPECT_EQ(e.errorCode, 0);
    // The standard scheme is the first of sixteen.
    for (VnInt32 id = 2; id <= 16; ++id)
    {
        // Types 2 to 16 add fifteen schemes to the standard one, which fills the table exactly.
        info.typeID = id;
        EXPECT_TRUE(VtAnimRegisterInterpolationScheme(&info)) << id;
    }
    // Type 17 is not taken, so this refusal comes from the full table and carries code 1 instead
    // of 0.
    info.typeID = 17;
    EXPECT_FALSE(VtAnimRegisterInterpolationScheme(&info));
    e = coretest::TakeError();
    EXPECT_EQ(e.pluginID, 0x1B7);
    EXPECT_EQ(e.errorCode, 1);
    // The table empties when the engine stops; the plug-in registers its
    // scheme again when it starts.
    Restart();
    EXPECT_NE(VtAnimGetInterpolatorInfo(1), nullptr);
    // The schemes added above are gone after the restart, while type 1 is back through the
    // plug-in.
    EXPECT_EQ(VtAnimGetInterpolatorInfo(2), nullptr);
}

TEST_F(AnimTest, CreatedInterpolatorHasNoFrameAndNoCallBacks)
{
    interp = VtAnimInterpolatorCreate(3, sizeof(VpHAnimInterpFrame));
    ASSERT_TRUE(interp);
    EXPECT_EQ(interp->currentAnim, nullptr);
    EXPECT_EQ(interp->nextFrame, nullptr);
    EXPECT_EQ(interp->currentTime, 0.0f);
    EXPECT_EQ(interp->animCallBack, nullptr);
    // Until an animation is set, -1 stands for no callback time and for no keyframe size.
    EXPECT_EQ(interp->animCallBackTime, -1.0f);
    EXPECT_EQ(interp->currentAnimKeyFrameSize, -1);
    EXPECT_EQ(interp->parentInterpolator, interp);
}

TEST_F(AnimTest, PlaysForwardThroughItsKeyFrames)
{
    StartSlide();
    // The single node takes keyframes 0 and 1 as its starting pair, so the next one waiting to be
    // played is keyframe 2.
    EXPECT_EQ(interp->nextFrame, VtAnimAnimationGetFrame(anim, 2));
    VtAnimInterpolatorAddAnimTime(interp, 0.5f);
    EXPECT_NEAR(X(), 5.0f, 1e-5);
    // The time becomes 1.5, past the second keyframe, so the node moves on to the pair 1 and 2: 10
    // + 0.5 * 10 = 15.
    VtAnimInterpolatorAddAnimTime(interp, 1.0f);
    EXPECT_NEAR(X(), 15.0f, 1e-5);
    EXPECT_EQ(Node(interp, 0)->keyFrame2, VtAnimAnimationGetFrame(anim, 2));
    // Nothing, or a negative step, changes nothing.
    VtAnimInterpolatorAddAnimTime(interp, 0.0f);
    // Add does not play backward on a negative step; that is the job of
    // VtAnimInterpolatorSubAnimTime.
    VtAnimInterpolatorAddAnimTime(interp, -1.0f);
    EXPECT_FLOAT_EQ(interp->currentTime, 1.5f);
    VtAnimInterpolatorSetCurrentTime(interp, 1.5f);
    EXPECT_FLOAT_EQ(interp->currentTime, 1.5f);
    EXPECT_EQ(loops, 0);
}

TEST_F(AnimTest, LoopsOnceForEveryStepPastTheEnd)
{
    StartSlide();
    // Exactly to the end is not a loop.
    VtAnimInterpolatorAddAnimTime(interp, 2.0f);
    EXPECT_EQ(loops, 0);
    EXPECT_FLOAT_EQ(interp->currentTime, 2.0f);
    EXPECT_NEAR(X(), 20.0f, 1e-5);
    // 2.0 + 0.25 = 2.25 passes the end, and taking off one duration of 2 leaves 0.25, where x is
    // 2.5.
    VtAnimInterpolatorAddAnimTime(interp, 0.25f);
    EXPECT_EQ(loops, 1);
    EXPECT_NEAR(interp->currentTime, 0.25f, 1e-6);
    EXPECT_NEAR(X(), 2.5f, 1e-4);
    // Several durations in one step still call back once.
    VtAnimInterpolatorAddAnimTime(interp, 7.0f);
    // 0.25 + 7 = 7.25 holds three whole durations, leaving 1.25, yet the count rises by just one.
    EXPECT_EQ(loops, 2);
    EXPECT_NEAR(interp->currentTime, 1.25f, 1e-5);
    EXPECT_NEAR(X(), 12.5f, 1e-4);
    // A step of many thousand durations ends at once.
    VtAnimInterpolatorAddAnimTime(interp, 1.0e7f);
    // Near ten million a float has steps of 1, so the fraction of the time is lost and the test
    // asks for a time within the animation, not for an exact remainder.
    EXPECT_EQ(loops, 3);
    EXPECT_GE(interp->currentTime, 0.0f);
    EXPECT_LE(interp->currentTime, 2.0f);
}

TEST_F(AnimTest, PlaysBackwardAndWrapsPastTheStart)
{
    StartSlide();
    VtAnimInterpolatorAddAnimTime(interp, 1.75f);
    // 1.75 - 1.0 = 0.75 lies before the second keyframe, so the node has to go back from the pair
    // 1 and 2 to the pair 0 and 1.
    VtAnimInterpolatorSubAnimTime(interp, 1.0f);
    EXPECT_NEAR(X(), 7.5f, 1e-4);
    EXPECT_EQ(Node(interp, 0)->keyFrame1, VtAnimAnimationGetFrame(anim, 0));
    // Playing backward leaves no next keyframe. Forward play must therefore set up its place again
    // before it can go on, which the next step exercises.
    EXPECT_EQ(interp->nextFrame, nullptr);
    EXPECT_EQ(loops, 0);
    // Forward again restarts and plays up to the new time.
    VtAnimInterpolatorAddAnimTime(interp, 0.5f);
    EXPECT_NEAR(X(), 12.5f, 1e-4);
    // Past 0: the end minus the remainder, and one loop.
    VtAnimInterpolatorSetCurrentTime(interp, 0.25f);
    // 0.25 - 0.75 = -0.5, which wraps to 2 - 0.5 = 1.5 and x = 15. The jump back to 0.25 just
    // before it adds no loop.
    VtAnimInterpolatorSubAnimTime(interp, 0.75f);
    EXPECT_EQ(loops, 1);
    EXPECT_NEAR(interp->currentTime, 1.5f, 1e-5);
    EXPECT_NEAR(X(), 15.0f, 1e-4);
    VtAnimInterpolatorSubAnimTime(interp, 1.0e7f);
    EXPECT_EQ(loops, 2);
    EXPECT_GE(interp->currentTime, 0.0f);
    // The end itself is excluded here, whereas a forward step may stop exactly on it.
    EXPECT_LT(interp->currentTime, 2.0f);
}

TEST_F(AnimTest, CallBackReturningNullIsRemoved)
{
    StartSlide();
    // The lambdas below capture nothing; they reach these counters through the data pointer.
    struct Counts
    {
        int loops = 0, timed = 0;
    } counts;
    VtAnimInterpolatorSetAnimLoopCallBack(
        interp,
        [](VtAnimInterpolator *, void *d) -> VtAnimInterpolator *
        {
            ++static_cast<Counts *>(d)->loops;
            return nullptr;
        },
        &counts);
    // The timed callback is set by writing its three fields: function, data and time. It returns
    // the interpolator, so it stays installed and can fire again.
    interp->animCallBack = [](VtAnimInterpolator *i, void *d) -> VtAnimInterpolator *
    {
        ++static_cast<Counts *>(d)->timed;
        return i;
    };
    interp->animCallBackData = &counts;
    interp->animCallBackTime = 1.0f;
    VtAnimInterpolatorAddAnimTime(interp, 0.9f);
    EXPECT_EQ(counts.timed, 0);
    // 0.9 + 0.1 lands on the callback time of 1.0, and reaching it is enough to fire.
    VtAnimInterpolatorAddAnimTime(interp, 0.1f);
    EXPECT_EQ(counts.timed, 1);
    VtAnimInterpolatorAddAnimTime(interp, 1.5f); // 2.5: wraps to 0.5
    VtAnimInterpolatorAddAnimTime(interp, 2.0f); // wraps again, past 1.0
    // Two steps wrapped, but the first wrap's null return removed the loop callback, so the second
    // was not counted.
    EXPECT_EQ(counts.loops, 1);
    EXPECT_EQ(interp->animLoopCallBack, nullptr);
    EXPECT_EQ(counts.timed, 2);
    // Backward across the time fires it too.
    VtAnimInterpolatorSubAnimTime(interp, 0.75f);
    EXPECT_EQ(counts.timed, 3);
}

TEST_F(AnimTest, ZeroDurationIsAStillPose)
{
    // With no duration there is nothing to wrap by: forward, backward and direct moves all leave
    // the time at 0, the first pose in place and the loop count untouched.
    StartSlide(0.0f);
    VtAnimInterpolatorAddAnimTime(interp, 0.5f);
    VtAnimInterpolatorSubAnimTime(interp, 3.0f);
    VtAnimInterpolatorSetCurrentTime(interp, 1.0f);
    EXPECT_EQ(interp->currentTime, 0.0f);
    EXPECT_EQ(X(), 0.0f);
    EXPECT_EQ(loops, 0);
}

TEST_F(AnimTest, AnimationThatDoesNotFitIsRefusedAndTheOldOneKept)
{
    StartSlide();
    VtAnimInterpolatorAddAnimTime(interp, 0.5f);
    // Two nodes need four keyframes: three are not enough for them.
    VtAnimInterpolator *two = VtAnimInterpolatorCreate(2, sizeof(VpHAnimInterpFrame));
    ASSERT_TRUE(two);
    // The refusal must leave the new interpolator without an animation, not half attached.
    EXPECT_FALSE(VtAnimInterpolatorSetCurrentAnim(two, anim));
    EXPECT_EQ(two->currentAnim, nullptr);
    VtAnimInterpolatorDestroy(two);
    // Room too small for the scheme's interpolated keyframe.
    VtAnimInterpolator *small = VtAnimInterpolatorCreate(1, sizeof(VtAnimInterpFrameHeader));
    ASSERT_TRUE(small);
    EXPECT_FALSE(VtAnimInterpolatorSetCurrentAnim(small, anim));
    VtAnimInterpolatorDestroy(small);
    VtAnimAnimation *other = Build({Slide({0, 1})}, 1.0f);
    // One node needs two keyframes to start from, so a count of 1 makes this animation unusable
    // for the fixture's interpolator.
    other->numFrames = 1;
    EXPECT_FALSE(VtAnimInterpolatorSetCurrentAnim(interp, other));
    // A refused animation must not disturb the one playing: both the pointer and the time of 0.5
    // survive.
    EXPECT_EQ(interp->currentAnim, anim);
    EXPECT_FLOAT_EQ(interp->currentTime, 0.5f);
    VtAnimAnimationDestroy(other);
    // The refusals above may leave an error recorded; taking it here keeps it from being read
    // later as someone else's.
    coretest::TakeError();
}

TEST_F(AnimTest, KeyFrameNoNodeWaitsForIsPassedOver)
{
    // Build puts the two starting pairs in keyframes 0 to 3, then node 0's third in 4, node 1's
    // third in 5, and their fourths in 6 and 7.
    anim = Build({Slide({0, 1, 2, 3}), Slide({0, 1, 2, 3})}, 3.0f);
    interp = VtAnimInterpolatorCreate(2, sizeof(VpHAnimInterpFrame));
    ASSERT_TRUE(anim && interp && VtAnimInterpolatorSetCurrentAnim(interp, anim));
    // Keyframe 4 names a predecessor no node holds as its second keyframe.
    auto *frames = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
    // Node 0 holds keyframe 2 as its second by then, so 4 finds no taker, and 6, which follows 4,
    // finds none either. Play must still go on to 5 and 7 for node 1.
    frames[4].prevFrame = &frames[0];
    VtAnimInterpolatorAddAnimTime(interp, 2.5f);
    // One past the last keyframe means that all eight were consumed, including those that were
    // passed over.
    EXPECT_EQ(interp->nextFrame, VtAnimAnimationGetFrame(anim, anim->numFrames));
    EXPECT_NEAR(Node(interp, 1)->t.x, 25.0f, 1e-4);
}

TEST_F(AnimTest, EqualKeyFrameTimesGiveTheFirstKeyFrame)
{
    // The node's first two keyframes share time 0, so the gap a fraction would be divided by is
    // zero. The pose has to be that of the first, x = 1, rather than 5 or a value that is not a
    // number.
    anim = Build(
        {{{0, kIdentity, {1, 0, 0}}, {0, kIdentity, {5, 0, 0}}, {1, kIdentity, {9, 0, 0}}}}, 1.0f);
    interp = VtAnimInterpolatorCreate(1, sizeof(VpHAnimInterpFrame));
    ASSERT_TRUE(anim && interp && VtAnimInterpolatorSetCurrentAnim(interp, anim));
    EXPECT_EQ(Node(interp, 0)->t.x, 1.0f);
}

// ---- .anm chunks ------------------------------------------------------------------------
Bytes WriteAnimation(const VtAnimAnimation *a)
{
    return worldtest::Written([a](VnStream *s)
                              { return VtAnimAnimationStreamWrite(a, s) != nullptr; });
}
VtAnimAnimation *ReadAnimation(const Bytes &bytes)
{
    // VnMemory takes a non-const pointer, hence the cast; the stream is opened for reading. The
    // block and the bytes must outlive the stream, which is closed before returning.
    VnMemory m = {const_cast<VnUInt8 *>(bytes.data()), static_cast<VnUInt32>(bytes.size())};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &m);
    VnUInt32 length = 0;
    VtAnimAnimation *a = nullptr;
    // The chunk search gives the body length, which the reader needs as its bound. If the stream
    // does not open, the chunk is not found or the reader refuses it, the result is null.
    if (s && VnStreamFindChunk(s, vtCHUNKANIMANIMATION, &length, nullptr))
        a = VtAnimAnimationStreamRead(s, length);
    if (s)
        VnStreamClose(s, nullptr);
    return a;
}

TEST_F(AnimTest, AnmFileRoundTrips)
{
    // The nodes differ in their number of keyframes, so the chains are uneven: keyframe 4 follows
    // 2, while 2 and 3 follow 0 and 1.
    anim = Build(
        {Slide({0, 0.5f, 2}), {{0, Rotation({0, 0, 1}, 30), {0, 1, 0}}, {2, kIdentity, {0, 2, 0}}}},
        2.0f);
    ASSERT_TRUE(anim);
    anim->flags = 7;
    // mkstemp writes the unique name into this array, so it has to be writable. It also opens the
    // file, and that descriptor is closed because the writer goes by name.
    char path[] = "/tmp/qvanimXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(VtAnimAnimationWrite(anim, path));
    VtAnimAnimation *back = VtAnimAnimationRead(path);
    std::remove(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->numFrames, anim->numFrames);
    EXPECT_EQ(back->flags, 7);
    EXPECT_EQ(back->duration, 2.0f);
    EXPECT_EQ(back->customData, nullptr);
    // Predecessors are pointers into two different arrays, so they are compared as indices from
    // the start of their own array.
    const auto *a = static_cast<const VpHAnimStdKeyFrame *>(anim->keyFrames);
    const auto *b = static_cast<const VpHAnimStdKeyFrame *>(back->keyFrames);
    for (VnInt32 i = 0; i < anim->numFrames; ++i)
    {
        EXPECT_EQ(b[i].time, a[i].time);
        EXPECT_EQ(b[i].q.z, a[i].q.z);
        EXPECT_EQ(b[i].t.y, a[i].t.y);
        // The first keyframes name keyframe 0; the others their own predecessor.
        EXPECT_EQ(b[i].prevFrame - b, a[i].prevFrame ? a[i].prevFrame - a : 0) << i;
    }
    VtAnimAnimationDestroy(back);
    EXPECT_EQ(VtAnimAnimationRead("/nonexistent/walk.anm"), nullptr);
    coretest::TakeError();
}

TEST_F(AnimTest, HostileAnmChunksAreRefused)
{
    anim = Build({Slide({0, 1, 2, 3})}, 3.0f);
    const Bytes good = WriteAnimation(anim);
    // A 12-byte chunk header, 20 bytes of animation fields and four keyframes of 36 bytes make
    // 176. The offsets patched below rely on this layout.
    ASSERT_EQ(good.size(), 12u + 20 + 4 * 36);
    VtAnimAnimation *back = ReadAnimation(good);
    // The untouched bytes must load, so that a refusal further down can be put down to the patch.
    ASSERT_TRUE(back);
    VtAnimAnimationDestroy(back);
    // Takes the bytes by value and overwrites four of them, lowest byte first, so the good copy
    // stays intact for the next case.
    auto put = [](Bytes b, size_t at, VnUInt32 v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<VnUInt8>(v >> (8 * i));
        return b;
    };
    // The body starts with the version, the scheme at 4 and the keyframe count at 8. The last four
    // bytes of a keyframe, at 32, hold its predecessor's byte offset in the array.
    const size_t body = 12, frames = body + 20;
    struct Case
    {
        const char *what;
        Bytes bytes;
        VnInt32 errorCode; // -1: none recorded
    };
    // A valid predecessor offset is a multiple of 36 and lies before its own keyframe. Keyframe 2
    // starts at byte 72, so 72 names itself; keyframe 1 starts at 36, so 108 points ahead to
    // keyframe 3. The huge count would overflow 32 bits when multiplied by 36.
    const Case cases[] = {
        {"version 0x101", put(good, body, 0x101), -1},
        {"unknown scheme", put(good, body + 4, 99), 2},
        {"more keyframes than the chunk holds", put(good, body + 8, 5), -1},
        {"a huge keyframe count", put(good, body + 8, 0x7FFFFFF0), -1},
        {"negative keyframe count", put(good, body + 8, 0xFFFFFFFF), -1},
        {"offset not a whole keyframe", put(good, frames + 3 * 36 + 32, 40), -1},
        {"offset pointing at itself", put(good, frames + 2 * 36 + 32, 72), -1},
        {"offset pointing forward", put(good, frames + 1 * 36 + 32, 108), -1},
        {"offset past the array", put(good, frames + 3 * 36 + 32, 36 * 1000), -1},
        {"cut short", Bytes(good.begin(), good.end() - 5), -1},
    };
    for (const Case &c : cases)
    {
        // Emptying the error slot first ties whatever is found afterwards to this case.
        coretest::TakeError();
        EXPECT_EQ(ReadAnimation(c.bytes), nullptr) << c.what;
        const VnError e = coretest::TakeError();
        if (c.errorCode < 0)
            EXPECT_EQ(e.errorCode, vnERRORCORE) << c.what; // the empty slot
        else
        {
            EXPECT_EQ(e.pluginID, 0x1B7) << c.what;
            EXPECT_EQ(e.errorCode, c.errorCode) << c.what;
        }
    }
}

TEST_F(AnimTest, AllocationFailureRecordsOutOfMemory)
{
    // The failure is armed again before the second call, so that both constructors meet it, and it
    // is switched off at the end for the tests that follow.
    worldtest::FailAllocation(0);
    EXPECT_EQ(VtAnimInterpolatorCreate(4, sizeof(VpHAnimInterpFrame)), nullptr);
    VnError e = coretest::TakeError();
    // The code has its top bit set and errorCode is signed, so the constant needs the cast to
    // compare equal.
    EXPECT_EQ(e.errorCode, static_cast<VnInt32>(0x80000013u));
    worldtest::FailAllocation(0);
    EXPECT_EQ(VtAnimAnimationCreate(1, 4, 0, 1.0f), nullptr);
    e = coretest::TakeError();
    EXPECT_EQ(e.errorCode, static_cast<VnInt32>(0x80000013u));
    worldtest::FailAllocation(-1);
}

// ---- Interpolation ------------------------------------------------------------------------
struct DQuat
{
    double x, y, z, w;
};

// Reference for the toolkit's interpolation. Both inputs must be unit quaternions for different
// rotations, because the weights are divided by the sine of the angle between them.
DQuat Slerp(DQuat a, DQuat b, double f)
{
    double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0)
    {
        // A quaternion and its negative are the same rotation. Negating b when the dot product is
        // negative takes the shorter arc.
        d = -d;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    const double th = std::acos(d), s = std::sin(th);
    // At f = 0 the weights are 1 and 0. For th = 60 degrees and f = 0.5 both are sin 30 / sin 60,
    // about 0.577; they add up to more than 1 and so keep the length at 1.
    const double w1 = std::sin((1 - f) * th) / s, w2 = std::sin(f * th) / s;
    return {w1 * a.x + w2 * b.x, w1 * a.y + w2 * b.y, w1 * a.z + w2 * b.z, w1 * a.w + w2 * b.w};
}

TEST_F(AnimTest, InterpolatedMatricesMatchADoublePrecisionSlerp)
{
    // The axes differ between the two keyframes of a node, so the result cannot be had by blending
    // angles about one axis. Both dot products are positive, so no sign flip is involved.
    const VpHAnimQuat q0 = Rotation({0, 0, 1}, 10), q1 = Rotation({0.6f, 0.8f, 0}, 120);
    const VpHAnimQuat r0 = Rotation({1, 0, 0}, -40), r1 = Rotation({0, 1, 0}, 170);
    anim = Build(
        {{{0, q0, {0, 0, 0}}, {1, q1, {1, 2, 3}}}, {{0, r0, {0, 0, 0}}, {1, r1, {0, 0, 0}}}}, 1.0f);
    interp = VtAnimInterpolatorCreate(2, sizeof(VpHAnimInterpFrame));
    ASSERT_TRUE(anim && interp && VtAnimInterpolatorSetCurrentAnim(interp, anim));
    for (float t : {0.1f, 0.37f, 0.5f, 0.93f})
    {
        // The keyframes are at 0 and 1 s, so the time doubles as the fraction given to Slerp.
        VtAnimInterpolatorSetCurrentTime(interp, t);
        const VpHAnimQuat a[2] = {q0, r0}, b[2] = {q1, r1};
        for (VnInt32 n = 0; n < 2; ++n)
        {
            const DQuat q =
                Slerp({a[n].x, a[n].y, a[n].z, a[n].w}, {b[n].x, b[n].y, b[n].z, b[n].w}, t);
            VnMatrix want;
            VpHAnimQuatToMatrix(&want,
                                {static_cast<float>(q.x), static_cast<float>(q.y),
                                 static_cast<float>(q.z), static_cast<float>(q.w)},
                                Node(interp, n)->t);
            VnMatrix got;
            // The expected matrix borrows the node's own translation, so this comparison tests the
            // rotation; the translation is checked separately below, with z = 3t.
            interp->apply(&got, VtAnimInterpolatorGetInterpFrame(interp, n));
            ExpectMatrixNear(got, want, 1e-5f);
        }
        EXPECT_NEAR(Node(interp, 0)->t.z, 3 * t, 1e-5);
    }
}

TEST_F(AnimTest, NegativeDotFlipsTheStoredKeyFrameOnce)
{
    const VpHAnimQuat q0 = Rotation({0, 1, 0}, 20);
    const VpHAnimQuat q1 = Rotation({0, 1, 0}, 80);
    // The same 80 degree rotation with its sign reversed. Its dot product with q0 is -cos 30,
    // about -0.87, so it needs the flip.
    const VpHAnimQuat minus = {-q1.x, -q1.y, -q1.z, -q1.w};
    anim = Build({{{0, q0, {0, 0, 0}}, {1, minus, {0, 0, 0}}}}, 1.0f);
    interp = VtAnimInterpolatorCreate(1, sizeof(VpHAnimInterpFrame));
    ASSERT_TRUE(anim && interp && VtAnimInterpolatorSetCurrentAnim(interp, anim));
    const auto *second = &static_cast<const VpHAnimStdKeyFrame *>(anim->keyFrames)[1];
    // Attaching the animation has already changed the sign in the animation's own array, not in a
    // copy held by the node.
    EXPECT_FLOAT_EQ(second->q.y, q1.y);
    EXPECT_FLOAT_EQ(second->q.w, q1.w);
    VtAnimInterpolatorAddAnimTime(interp, 0.5f);
    const VpHAnimQuat first = Node(interp, 0)->q;
    // Half way between 20 and 80 degrees: 50 degrees, the short way.
    const VpHAnimQuat half = Rotation({0, 1, 0}, 50);
    EXPECT_NEAR(first.y, half.y, 1e-5);
    EXPECT_NEAR(first.w, half.w, 1e-5);
    // The stored keyframe stays flipped: interpolating again agrees.
    VtAnimInterpolatorSubAnimTime(interp, 0.25f);
    // Going back and forward sets up the pair again. A flip that ignored the current sign would
    // turn the keyframe back and change the pose.
    VtAnimInterpolatorAddAnimTime(interp, 0.25f);
    EXPECT_FLOAT_EQ(second->q.w, q1.w);
    EXPECT_NEAR(Node(interp, 0)->q.y, first.y, 1e-6);
    EXPECT_NEAR(Node(interp, 0)->q.w, first.w, 1e-6);
}

TEST_F(AnimTest, AddBlendAndMulRecipCombineKeyFrames)
{
    const VpHAnimQuat a = Rotation({0, 0, 1}, 30), b = Rotation({0, 0, 1}, 60);
    // The keyframe pointers stay null, since these functions are used here on the rotation and
    // translation alone.
    VpHAnimInterpFrame x = {nullptr, nullptr, a, {1, 2, 3}}, y = {nullptr, nullptr, b, {4, 5, 6}},
                       out{};
    VpHAnimKeyFrameAdd(&out, &x, &y);
    const VpHAnimQuat sum = Rotation({0, 0, 1}, 90);
    EXPECT_NEAR(out.q.z, sum.z, 1e-6);
    EXPECT_NEAR(out.q.w, sum.w, 1e-6);
    EXPECT_EQ(out.t.z, 9.0f);
    VpHAnimKeyFrameBlend(&out, &x, &y, 0.5f);
    const VpHAnimQuat mid = Rotation({0, 0, 1}, 45);
    EXPECT_NEAR(out.q.z, mid.z, 1e-5);
    EXPECT_NEAR(out.t.x, 2.5f, 1e-6);
    VpHAnimStdKeyFrame frame = {nullptr, 0, b, {4, 5, 6}}, start = {nullptr, 0, a, {1, 1, 1}};
    // Takes the start pose off the frame in place: 60 - 30 leaves 30 degrees, and y goes from 5 to
    // 4.
    VpHAnimKeyFrameMulRecip(&frame, &start);
    EXPECT_NEAR(frame.q.z, a.z, 1e-6);
    EXPECT_NEAR(frame.q.w, a.w, 1e-6);
    EXPECT_EQ(frame.t.y, 4.0f);
    // A zero start rotation keeps the rotation.
    VpHAnimStdKeyFrame zero = {nullptr, 0, {0, 0, 0, 0}, {0, 0, 0}};
    // A zero quaternion has no reciprocal. The frame still has the 30 degrees from the call above
    // and must keep them.
    VpHAnimKeyFrameMulRecip(&frame, &zero);
    EXPECT_NEAR(frame.q.z, a.z, 1e-6);
}
} // namespace

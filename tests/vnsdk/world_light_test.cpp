// Lights: defaults, colour and the grey flag, the cone angle, the radius and
// the frame, and the light chunk.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/vnsdk/world_test_engine.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;
using worldtest::Live;

// The fixture turns a light into chunk bytes and back, so a test can compare what the writer
// produces with bytes it built by hand. Write counts a non-null return of the stream writer as
// success, and Read hands the bytes to the stream reader under the light chunk id, giving null
// when the chunk is refused.
class WorldLight : public worldtest::WorldEngine
{
protected:
    static Bytes Write(const VpLight *light)
    {
        return worldtest::Written([light](VnStream *s) { return VpLightStreamWrite(light, s) != nullptr; });
    }
    static VpLight *Read(const Bytes &bytes)
    {
        return worldtest::ReadChunk(bytes, vpCHUNKLIGHT, [](VnStream *s) { return VpLightStreamRead(s); });
    }
    // A light chunk from a struct body and an extension body.
    static Bytes LightChunk(const Bytes &record, const Bytes &extension = {})
    {
        // The struct comes first and the extension second, and the extension chunk is present even
        // when its body is empty, as in the writer's own output.
        return Chunk()
            .chunk(vpCHUNKLIGHT, Chunk().chunk(vnCHUNKSTRUCT, record).chunk(vnCHUNKEXTENSION, extension).v)
            .v;
    }
};

TEST_F(WorldLight, CreateGivesTheDefaults)
{
    VpLight *light = VpLightCreate(vpLIGHTPOINT);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->object.object.type, vpLIGHT);
    EXPECT_EQ(VpLightGetType(light), vpLIGHTPOINT);
    EXPECT_EQ(VpLightGetFlags(light), vpLIGHTLIGHTATOMICS | vpLIGHTLIGHTWORLD);
    EXPECT_EQ(light->radius, 0.0f);
    EXPECT_EQ(light->color.red, 1.0f);
    EXPECT_EQ(light->color.alpha, 1.0f);
    EXPECT_EQ(light->minusCosAngle, 0.0f);
    EXPECT_EQ(VpLightGetFrame(light), nullptr);
    EXPECT_TRUE(vnLinkListEmpty(&light->WorldSectorsInLight));
    // A new light stands one behind the instance's counter. The cast makes the expectation wrap
    // like the 16-bit field: a counter of 0 gives 65535, not -1.
    EXPECT_EQ(light->lightFrame, static_cast<VnUInt16>(vnInstance->lightFrame - 1));
    VpLightDestroy(light);
}

TEST_F(WorldLight, GreyFlagFollowsTheColour)
{
    struct Case
    {
        VnRGBAReal colour;
        bool grey;
    };
    // All cases run on one light in this order, so the flag has to be cleared again after the
    // first and set again by the last. Alpha takes no part: the last case is grey with alpha 0.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f, 1}, true},
        {{0.5f, 0.5f, 0.4f, 1}, false},
        {{0.5f, 0.4f, 0.5f, 0.2f}, false},
        {{0, 0, 0, 0}, true},
    };
    VpLight *light = VpLightCreate(vpLIGHTDIRECTIONAL);
    for (const Case &c : cases)
    {
        VpLightSetColor(light, &c.colour);
        EXPECT_EQ((light->object.object.privateFlags & vpLIGHTPRIVATENOCHROMA) != 0, c.grey) << c.colour.blue;
        EXPECT_EQ(light->color.alpha, c.colour.alpha);
    }
    VpLightDestroy(light);
}

TEST_F(WorldLight, ConeAngleFromTheStoredCosine)
{
    struct Case
    {
        float stored;
        float angle;
    };
    // The angle is acos(-stored): -0.5 gives acos(0.5) = 1.047 and 0.5 gives acos(-0.5) = 2.094.
    // The stored -2 lies outside the range of a cosine and must be clamped to give 0 instead of
    // NaN.
    const Case cases[] = {{-0.5f, 1.0471976f}, {0.0f, 1.5707964f}, {-1.0f, 0.0f},
                          {-2.0f, 0.0f},       {1.0f, 3.1415927f}, {0.5f, 2.0943951f}};
    VpLight *light = VpLightCreate(vpLIGHTSPOT);
    for (const Case &c : cases)
    {
        light->minusCosAngle = c.stored;
        EXPECT_NEAR(VpLightGetConeAngle(light), c.angle, 1e-5) << c.stored;
    }
    VpLightDestroy(light);
}

TEST_F(WorldLight, RadiusMarksTheFrameOnlyWhenThereIsOne)
{
    VpLight *light = VpLightCreate(vpLIGHTPOINT);
    VpLightSetRadius(light, 5);
    EXPECT_EQ(light->radius, 5.0f);
    VnFrame *frame = VnFrameCreate();
    VpLightSetFrame(light, frame);
    EXPECT_EQ(VpLightGetFrame(light), frame);
    // Attaching the light may itself have marked the frame, so the marks are synced away first.
    // The non-zero result below can then only come from the second radius.
    _vnFrameSyncDirty();
    EXPECT_EQ(VnFrameDirty(frame), 0u);
    VpLightSetRadius(light, 7);
    EXPECT_NE(VnFrameDirty(frame), 0u);
    _vnFrameSyncDirty();
    // The light is destroyed while still attached; it has to unlink itself from the frame's object
    // list, and the frame stays for its own destroy.
    VpLightDestroy(light);
    EXPECT_TRUE(vnLinkListEmpty(&frame->objectList));
    VnFrameDestroy(frame);
}

TEST_F(WorldLight, ChunkRoundTripsAndKeepsTheFileFlags)
{
    VpLight *light = VpLightCreate(vpLIGHTSPOT);
    const VnRGBAReal colour = {0.25f, 0.5f, 0.75f, 0.1f};
    VpLightSetColor(light, &colour);
    VpLightSetRadius(light, 12.5f);
    light->minusCosAngle = -0.5f;
    VpLightSetFlags(light, vpLIGHTLIGHTWORLD);
    const Bytes bytes = Write(light);
    VpLightDestroy(light);
    // The 24-byte struct holds radius, red, green, blue, the negated cosine, the flags (2) and the
    // type (0x81). Alpha has no place in it, which is why the 0.1 set above comes back as 1.
    const Bytes expected =
        LightChunk(Chunk().f32(12.5f).f32(0.25f).f32(0.5f).f32(0.75f).f32(-0.5f).u16(2).u16(0x81).v);
    EXPECT_EQ(bytes, expected);

    VpLight *read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(VpLightGetType(read), vpLIGHTSPOT);
    EXPECT_EQ(VpLightGetFlags(read), vpLIGHTLIGHTWORLD);
    EXPECT_EQ(read->radius, 12.5f);
    EXPECT_EQ(read->color.blue, 0.75f);
    EXPECT_EQ(read->color.alpha, 1.0f);
    EXPECT_EQ(read->object.object.privateFlags & vpLIGHTPRIVATENOCHROMA, 0);
    EXPECT_NEAR(VpLightGetConeAngle(read), 1.0471976f, 1e-5);
    EXPECT_EQ(Write(read), bytes);
    VpLightDestroy(read);
}

TEST_F(WorldLight, StructsOfOtherLengthsAndBrokenChunks)
{
    // A longer struct: its tail is skipped and the extension still found
    // (an unknown extension entry is skipped in turn).
    const Bytes longer = Chunk().f32(3).f32(0.5f).f32(0.5f).f32(0.5f).f32(0).u16(1).u16(0x80).u32(0xDEAD).v;
    const Bytes extension = Chunk().chunk(0x7777, Chunk().u32(1).u32(2).v).v;
    VpLight *light = Read(LightChunk(longer, extension));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(VpLightGetType(light), vpLIGHTPOINT);
    EXPECT_EQ(light->radius, 3.0f);
    EXPECT_NE(light->object.object.privateFlags & vpLIGHTPRIVATENOCHROMA, 0);
    VpLightDestroy(light);

    // A shorter one leaves the fields behind zero.
    VpLight *shorter = Read(LightChunk(Chunk().f32(2).f32(1).v));
    ASSERT_NE(shorter, nullptr);
    // The 8 bytes given cover only radius and red, so green and everything after it, the type
    // included, read as zero.
    EXPECT_EQ(shorter->radius, 2.0f);
    EXPECT_EQ(shorter->color.green, 0.0f);
    EXPECT_EQ(VpLightGetType(shorter), 0);
    VpLightDestroy(shorter);

    const long before = Live();
    // No extension chunk, or one whose entry runs past its end.
    Bytes cut = LightChunk(longer);
    // The empty extension is just a 12-byte header at the end, so dropping 12 bytes removes it
    // whole.
    cut.resize(cut.size() - 12);
    EXPECT_EQ(Read(cut), nullptr);
    Bytes overlong = LightChunk(longer, extension);
    // The entry ends the chunk with a 12-byte header and 8 bytes of data, so its length field
    // starts 16 bytes from the end. Its low byte goes from 8 to 40, more than the extension holds.
    overlong[overlong.size() - 8 - 8] = 40;
    EXPECT_EQ(Read(overlong), nullptr);
    // A struct of an unknown version.
    Bytes version = LightChunk(longer);
    // The struct's header follows the outer 12-byte one, and its last four bytes are the version.
    version[12 + 8] = 0;
    version[12 + 9] = 0;
    version[12 + 10] = 0;
    version[12 + 11] = 0x7F;
    // Takes away any error left by the refused reads above, so the code checked below belongs to
    // this read.
    coretest::TakeError();
    EXPECT_EQ(Read(version), nullptr);
    EXPECT_EQ(coretest::TakeError().errorCode, vnERRORCHUNKVERSION);
    EXPECT_EQ(Live(), before);
}
} // namespace

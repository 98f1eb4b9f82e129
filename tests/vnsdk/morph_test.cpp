// The morph plug-in: interpolator sequences of geometries in model files,
// refused records, the default callback and atomic clones.
#include <array>
#include <cstring>

#include "tests/vnsdk/plugin_test_engine.h"
#include "vnsdk/plugin/morph/vpmorph.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;
using worldtest::Live;

// Follows the interpolator sequences of the morph plug-in by three routes: writing a geometry and
// reading it back, feeding hand-built extension chunks to an existing geometry, and playing a
// sequence on an atomic. Sequenced supplies the geometry for all of them, while Records lays out
// the chunks, including ones that must be refused. An atomic's current interpolator is a pointer
// into the array of its geometry, so the last test also checks what a clone gets before and after
// the atomic changes geometry.
class Morph : public worldtest::PluginEngine<VpMorphPluginAttach>
{
  protected:

    // A box with three morph targets and the sequence 0->1 (2 s), 1->2
    // (0.5 s), 2->0 (0 s), each leading to the next, the last to the first.
    VpGeometry *Sequenced()
    {
        // The box brings one morph target and two are added, so targets 0 to 2 exist. After the
        // geometry, the interpolator arguments are index, start, end, time and next. A null result
        // tells the test that some step failed.
        VpGeometry *g = worldtest::MakeBox(vpGEOMETRYPOSITIONS, keeperMaterial, keeperMaterial);
        if (!g || VpGeometryAddMorphTargets(g, 2) < 0 || !VpMorphGeometryCreateInterpolators(g, 3) ||
            !VpMorphGeometrySetInterpolator(g, 0, 0, 1, 2, 1) || !VpMorphGeometrySetInterpolator(g, 1, 1, 2, 0.5f, 2) ||
            !VpMorphGeometrySetInterpolator(g, 2, 2, 0, 0, 0))
            return nullptr;
        return g;
    }
};

// A 0x105 sub-chunk of records {flags, start, end, time, next}.
Bytes Records(VnInt32 count, const std::vector<std::array<VnUInt32, 5>> &records)
{
    // The count is written apart from the records, so a test can announce 1000 of them and supply
    // one.
    Chunk c;
    c.u32(static_cast<VnUInt32>(count));
    for (const auto &r : records)
        c.u32(r[0]).u32(r[1]).u32(r[2]).u32(r[3]).u32(r[4]);
    return Chunk().chunk(vnCHUNKEXTENSION, Chunk().chunk(vpIDMORPHPLUGIN, c.v).v).v;
}

// Times travel as the bit pattern of a float in a 32-bit word; 1.0f becomes 0x3F800000.
VnUInt32 Bits(float f)
{
    VnUInt32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

TEST_F(Morph, SequencesTravelWithTheirGeometries)
{
    VpGeometry *g = Sequenced();
    ASSERT_NE(g, nullptr);
    VpGeometry *back = worldtest::ReadGeometry(worldtest::WriteGeometry(g));
    ASSERT_NE(back, nullptr);
    const VpMorphGeometry *m = VpMorphGeometryOf(back);
    ASSERT_EQ(m->numInterpolators, 3);
    const VpMorphInterpolator *p = m->interpolators;
    EXPECT_EQ(p[0].startMorphTarget, 0);
    EXPECT_EQ(p[0].endMorphTarget, 1);
    // The reciprocal of the time is kept: 2 s gives 0.5 and 0.5 s gives 2.
    EXPECT_EQ(p[0].recipTime, 0.5f);
    EXPECT_EQ(p[1].recipTime, 2.0f);
    EXPECT_EQ(p[2].recipTime, 0.0f) << "a time of 0 has no reciprocal";
    // The chunk holds next as an index, which reading has to turn into a pointer within the new
    // array.
    EXPECT_EQ(p[0].next, p + 1);
    EXPECT_EQ(p[2].next, p + 0);
    EXPECT_EQ(m->callback, VpMorphDefaultCallBack);
    EXPECT_EQ(worldtest::WriteGeometry(back), worldtest::WriteGeometry(g));

    // Without a sequence no sub-chunk is written; a count of 0 removes one.
    VpGeometry *plain = worldtest::MakeBox(vpGEOMETRYPOSITIONS, keeperMaterial, keeperMaterial);
    const VnInt32 bare = _vnPluginRegistryGetSize(&geometryTKList, plain);
    // 12 bytes of chunk header, then 4 for the count and 3 records of 5 words, 4 + 3 * 20 = 64.
    EXPECT_EQ(_vnPluginRegistryGetSize(&geometryTKList, g), bare + 12 + 64);
    ASSERT_TRUE(worldtest::ReadGeometryExtension(back, Records(0, {})));
    EXPECT_EQ(VpMorphGeometryOf(back)->numInterpolators, 0);
    EXPECT_EQ(_vnPluginRegistryGetSize(&geometryTKList, back), _vnPluginRegistryGetSize(&geometryTKList, plain));
    VpGeometryDestroy(plain);
    VpGeometryDestroy(back);
    VpGeometryDestroy(g);
}

TEST_F(Morph, RecordsNamingWhatIsNotThereAreRefused)
{
    VpGeometry *g = Sequenced();
    ASSERT_NE(g, nullptr);
    const VnUInt32 one = Bits(1);
    // The bad values sit just past the limit where they can: two records allow next 0 or 1, so 2
    // is refused, and targets 0 to 2 make 3 the first missing one. The start 0xFFFF is negative as
    // a signed 16-bit number.
    const struct
    {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"next past the records", Records(2, {{0, 0, 1, one, 1}, {0, 1, 2, one, 2}})},
        {"negative next", Records(1, {{0, 0, 1, one, 0xFFFFFFFF}})},
        {"end target past the geometry's", Records(1, {{0, 0, 3, one, 0}})},
        {"negative start target", Records(1, {{0, 0xFFFF, 1, one, 0}})},
        {"more records than the sub-chunk", Records(1000, {{0, 0, 1, one, 0}})},
    };
    for (const auto &c : cases)
    {
        // Any error left from before is taken first, so that the one checked at the end belongs to
        // this case.
        coretest::TakeError();
        const long before = Live();
        EXPECT_FALSE(worldtest::ReadGeometryExtension(g, c.bytes)) << c.name;
        // A refused chunk leaves no sequence at all, not even the three interpolators that g had
        // before the first case.
        EXPECT_EQ(VpMorphGeometryOf(g)->numInterpolators, 0) << c.name;
        // The count may fall, since the first case drops the old sequence, but a refused read must
        // not leave anything allocated.
        EXPECT_LE(Live(), before) << c.name;
        EXPECT_NE(coretest::TakeError().errorCode, 0) << c.name;
    }
    // A sequence may run backwards, from target 2 to 1, and an interpolator may lead to itself.
    // Flags are kept as read, and a time of 4 gives 0.25.
    ASSERT_TRUE(worldtest::ReadGeometryExtension(g, Records(1, {{7, 2, 1, Bits(4), 0}})));
    EXPECT_EQ(VpMorphGeometryOf(g)->interpolators[0].flags, 7u);
    EXPECT_EQ(VpMorphGeometryOf(g)->interpolators[0].recipTime, 0.25f);
    VpGeometryDestroy(g);
}

TEST_F(Morph, AtomicsPlayAndClonesFollowTheirGeometry)
{
    VpGeometry *g = Sequenced();
    ASSERT_NE(g, nullptr);
    VpAtomic *a = VpAtomicCreate();
    VpAtomicSetGeometry(a, g, 0);
    ASSERT_EQ(VpMorphAtomicSetCurrentInterpolator(a, 1), a);
    EXPECT_EQ(a->interpolator.startMorphTarget, 1);
    EXPECT_EQ(a->interpolator.endMorphTarget, 2);
    EXPECT_EQ(a->interpolator.recipTime, 2.0f);
    EXPECT_EQ(VpMorphAtomicSetCurrentInterpolator(a, 3), nullptr);
    coretest::TakeError();

    // The default callback moves on and hands back the time left over.
    EXPECT_EQ(VpMorphDefaultCallBack(a, 0.75f), 0.25f);
    EXPECT_EQ(VpMorphAtomicOf(a)->current, VpMorphGeometryOf(g)->interpolators + 2);
    // A negative position also moves on, here from 2 back to 0, but leaves no time over.
    EXPECT_EQ(VpMorphDefaultCallBack(a, -1), 0.0f);
    EXPECT_EQ(VpMorphAtomicOf(a)->current, VpMorphGeometryOf(g)->interpolators);

    VpAtomic *clone = VpAtomicClone(a);
    ASSERT_NE(clone, nullptr);
    // The clone shares the geometry, so its pointer into that array stays good and it starts at
    // the same interpolator.
    EXPECT_EQ(VpMorphAtomicOf(clone)->current, VpMorphGeometryOf(g)->interpolators);
    EXPECT_EQ(clone->interpolator.endMorphTarget, 1);
    EXPECT_EQ(clone->interpolator.recipTime, 0.5f);
    VpAtomicDestroy(clone);

    // Once the atomic's geometry changed the interpolator is not valid.
    VpGeometry *other = worldtest::MakeBox(vpGEOMETRYPOSITIONS, keeperMaterial, keeperMaterial);
    VpAtomicSetGeometry(a, other, 0);
    clone = VpAtomicClone(a);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(VpMorphAtomicOf(clone)->current, nullptr);
    EXPECT_EQ(VpMorphAtomicOf(clone)->geometry, nullptr);
    VpAtomicDestroy(clone);
    VpAtomicDestroy(a);
    VpGeometryDestroy(other);
    VpGeometryDestroy(g);
}
} // namespace

// Vectors, matrices, boxes, processor features and the kernel families.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "core_test_engine.h"
#include "vnsdk/driver/common/cpuext.h"
#include "vnsdk/src/babbox.h"
#include "vnsdk/src/plcore/bamatrix.h"

namespace
{
using coretest::TakeError;

// Checks the vector, matrix and box functions against worked numbers, and the choice and
// installation of the transform kernels. Tests on this fixture run inside the engine that
// StartedEngine provides; the family selection test needs no engine, because it passes its feature
// flags in by hand. Results are compared within a tolerance where rounding may differ, and bit for
// bit where one kernel has to be able to stand in for another. The tests that run the processor
// set-up change process-wide state, so they save the feature flags first and put them back at the
// end.
class MathTest : public coretest::StartedEngine
{
};

// An eps of 0 asks for equal values, though 0 and -0 still match. A NaN component fails whatever
// the eps, since no comparison with it holds.
void ExpectV3d(const VnV3d &v, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Stricter than comparing the floats: 0 and -0 count as different here, and a NaN matches only the
// same NaN pattern.
bool SameBits(const VnV3d &a, const VnV3d &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(MathTest, TableSquareRootsOfTheWorkedExamples)
{
    EXPECT_EQ(_vnSqrt(4.0f), 2.0f);
    EXPECT_EQ(_vnInvSqrt(4.0f), 0.5f);
    EXPECT_EQ(_vnSqrt(1.0f), 1.0f);
    EXPECT_EQ(_vnSqrt(0.0f), 0.0f);
    // The inverse root of 0 is defined as 0, not infinity; an infinite factor times a zero
    // component would give NaN.
    EXPECT_EQ(_vnInvSqrt(0.0f), 0.0f);
    // Both octaves of the table stay within its resolution.
    for (float v : {0.001f, 0.3f, 2.0f, 3.0f, 7.5f, 1e6f})
    {
        // The tolerance is relative to the result: for 1e6 the root 1000 may be off by 0.5, and
        // its inverse 0.001 by 5e-7. Odd and even exponents both occur, with 2 and 3 in [2, 4) and
        // 7.5 in [4, 8).
        EXPECT_NEAR(_vnSqrt(v), std::sqrt(v), std::sqrt(v) * 5e-4f) << v;
        EXPECT_NEAR(_vnInvSqrt(v), 1.0f / std::sqrt(v), 5e-4f / std::sqrt(v)) << v;
    }
}

TEST_F(MathTest, NormalizingAZeroVectorIsDefined)
{
    const VnV3d zero = {0, 0, 0};
    // The nines show that the call really writes the zero vector instead of leaving the output
    // untouched.
    VnV3d out = {9, 9, 9};
    EXPECT_EQ(VnV3dNormalize(&out, &zero), 0.0f);
    ExpectV3d(out, 0, 0, 0, 0);
    const VnError e = TakeError();
    EXPECT_EQ(e.pluginID, 1);
    EXPECT_EQ(e.errorCode, 25);
    VnV2d o2 = {9, 9};
    const VnV2d z2 = {0, 0};
    EXPECT_EQ(VnV2dNormalize(&o2, &z2), 0.0f);
    EXPECT_FALSE(std::isnan(o2.x) || std::isnan(o2.y));
    EXPECT_EQ(_vnV3dNormalizeFast(&out, &zero), 0.0f);

    const VnV3d v = {3, 0, 4};
    // Length is sqrt(9 + 16) = 5, so the unit vector is (3/5, 0, 4/5).
    EXPECT_NEAR(VnV3dNormalize(&out, &v), 5.0f, 1e-3f);
    ExpectV3d(out, 0.6f, 0, 0.8f, 1e-3f);
}

TEST_F(MathTest, RotateTranslateAndCombine)
{
    VnMatrix *m = VnMatrixCreate();
    ASSERT_NE(m, nullptr);
    // A new matrix is an identity. The bit 0x20000 stands for that and goes away with the first
    // rotation or translation, while the low two bits stay set as long as the rows are
    // perpendicular and of unit length.
    EXPECT_EQ(m->flags, 0x20003u);
    // The axis has length 2 on purpose: the rows below come out with unit length, so the rotation
    // has to normalise it. Angles are in degrees, and 90 about z takes x to y and y to -x.
    const VnV3d axis = {0, 0, 2};
    ASSERT_EQ(VnMatrixRotate(m, &axis, 90.0f, vnCOMBINEREPLACE), m);
    ExpectV3d(m->right, 0, 1, 0);
    ExpectV3d(m->up, -1, 0, 0);
    ExpectV3d(m->at, 0, 0, 1);
    EXPECT_EQ(m->flags, 3u);

    // Pre-translation moves along the rotated axes, post along the world's.
    const VnV3d t = {1, 0, 0};
    // Right is now (0, 1, 0), so one unit along the matrix's own x moves pos to (0, 1, 0). The
    // post-translation then adds (1, 0, 0) as it stands, giving (1, 1, 0).
    VnMatrixTranslate(m, &t, vnCOMBINEPRECONCAT);
    ExpectV3d(m->pos, 0, 1, 0);
    VnMatrixTranslate(m, &t, vnCOMBINEPOSTCONCAT);
    ExpectV3d(m->pos, 1, 1, 0);
    EXPECT_EQ(m->flags & 0x20000u, 0u);

    VnMatrix r;
    // Nothing is set in r beforehand, so replacing has to write the rows, pos and flags without
    // relying on old contents.
    VnMatrixTranslate(&r, &t, vnCOMBINEREPLACE);
    EXPECT_EQ(r.flags, 3u);
    ExpectV3d(r.pos, 1, 0, 0);

    // A combine mode outside the three known ones yields null and an error, and the matrix must
    // stay as it was; pos is checked again for that reason.
    EXPECT_EQ(VnMatrixTranslate(m, &t, 3), nullptr);
    const VnError e = TakeError();
    EXPECT_EQ(e.errorCode, static_cast<VnInt32>(0x80000003u));
    ExpectV3d(m->pos, 1, 1, 0);
    EXPECT_EQ(VnMatrixRotate(m, &axis, 10.0f, -1), nullptr);
    VnMatrixDestroy(m);
}

TEST_F(MathTest, MultiplyShortcutsAndInverse)
{
    VnMatrix id, m, out;
    VnMatrixSetIdentity(&id);
    const VnV3d axis = {1, 2, 3};
    VnMatrixRotate(&m, &axis, 33.0f, vnCOMBINEREPLACE);
    const VnV3d t = {4, 5, 6};
    VnMatrixTranslate(&m, &t, vnCOMBINEPOSTCONCAT);
    m.pad1 = 0x1234;  // an exact copy keeps even the pad words
    // Multiplying by a flagged identity has to copy the other matrix whole. A product worked out
    // row by row would not carry the pad word over.
    VnMatrixMultiply(&out, &id, &m);
    EXPECT_EQ(std::memcmp(&out, &m, sizeof m), 0);

    VnMatrix inv, back;
    VnMatrixInvert(&inv, &m);
    EXPECT_EQ(inv.flags, 3u);
    VnMatrixMultiply(&back, &m, &inv);
    ExpectV3d(back.right, 1, 0, 0, 1e-4f);
    ExpectV3d(back.pos, 0, 0, 0, 1e-4f);

    // The general inverse of a scaled matrix.
    VnMatrix s = m;
    const VnV3d k = {2, 3, 4};
    VnMatrixScale(&s, &k, vnCOMBINEPRECONCAT);
    // Scaled rows no longer have unit length, so the flags must go. An inverse that trusted them
    // and merely transposed would turn a row scaled by 2 into a factor of 4 in the product instead
    // of 1.
    EXPECT_EQ(s.flags & 0x20003u, 0u);
    VnMatrixInvert(&inv, &s);
    EXPECT_EQ(inv.flags, 0u);
    VnMatrixMultiply(&back, &s, &inv);
    ExpectV3d(back.right, 1, 0, 0, 1e-4f);
    ExpectV3d(back.up, 0, 1, 0, 1e-4f);
    ExpectV3d(back.pos, 0, 0, 0, 1e-3f);
}

TEST_F(MathTest, OptimizeFlags)
{
    VnMatrix *m = VnMatrixCreate();
    VnMatrixOptimize(m, nullptr);
    EXPECT_EQ(m->flags, 0x20003u);
    m->right.x = 1.1f;  // normal error 0.0441 > 0.01
    VnMatrixUpdate(m);
    // The squared length of right is 1.21, and (1.21 - 1) squared is 0.0441, over the default
    // limit. Only the unit-length bit is lost; the rows are still perpendicular, so the value 2
    // remains.
    VnMatrixOptimize(m, nullptr);
    EXPECT_EQ(m->flags, 2u);
    // With 0.05 in place of 0.01 the error 0.0441 passes, and the matrix counts as an identity
    // again although right.x is 1.1.
    const float loose[3] = {0.05f, 0.01f, 0.05f};
    VnMatrixOptimize(m, loose);
    EXPECT_EQ(m->flags, 0x20003u);
    // Comparisons with NaN are false, so a NaN error has to be treated as beyond the limit, not as
    // within it. There is no update call in between: the optimiser judges the rows, not the flags
    // left from before.
    m->up.y = NAN;
    VnMatrixOptimize(m, loose);
    EXPECT_EQ(m->flags & 0x20003u, 0u);
    VnMatrixDestroy(m);
}

TEST_F(MathTest, OrthoNormalizeRebuildsAZeroAt)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    m.right = {2, 0, 0};
    // Up leans towards right by 0.1 and has to lose that part as well as its length. The zero at
    // row carries no direction, so it is rebuilt from the other two: x cross y gives (0, 0, 1).
    m.up = {0.1f, 3, 0};
    m.at = {0, 0, 0};
    m.pos = {7, 8, 9};
    VnMatrixUpdate(&m);
    // Source and destination are the same matrix, so working in place has to be possible.
    VnMatrixOrthoNormalize(&m, &m);
    ExpectV3d(m.right, 1, 0, 0, 1e-3f);
    ExpectV3d(m.at, 0, 0, 1, 1e-3f);
    ExpectV3d(m.up, 0, 1, 0, 1e-3f);
    ExpectV3d(m.pos, 7, 8, 9, 0);
    EXPECT_EQ(m.flags, 3u);
}

TEST_F(MathTest, BoundingBoxes)
{
    const VnV3d pts[3] = {{1, 2, 3}, {-1, 5, 0}, {0, 0, 9}};
    VnBBox box;
    // Each axis is taken by itself: the lowest x, y and z come from different points, so the
    // corner (-1, 0, 0) is not one of them.
    VnBBoxCalculate(&box, pts, 3);
    ExpectV3d(box.inf, -1, 0, 0, 0);
    ExpectV3d(box.sup, 1, 5, 9, 0);
    // The faces belong to the box: x = 1 equals sup.x and is inside, 1.01 is not.
    const VnV3d onFace = {1, 3, 4}, outside = {1.01f, 3, 4};
    EXPECT_TRUE(VnBBoxContainsPoint(&box, &onFace));
    EXPECT_FALSE(VnBBoxContainsPoint(&box, &outside));
}

// One interchangeable set of kernels; the name only labels failures.
struct Family
{
    const char *name;
    VnV3dTransformPointsFunction points;
    VnV3dTransformVectorsFunction vectors;
    VnV3dTransformPointFunction point;
};

// The set-up picks a family by processor, so results may not depend on the choice. The plain
// kernels serve as the reference, down to the last bit.
TEST_F(MathTest, EveryKernelFamilyGivesTheSameBits)
{
    alignas(16) VnMatrix aligned;
    const VnV3d axis = {0.3f, -1, 2};
    VnMatrixRotate(&aligned, &axis, 47.0f, vnCOMBINEREPLACE);
    const VnV3d k = {1.5f, 0.25f, 3};
    VnMatrixScale(&aligned, &k, vnCOMBINEPOSTCONCAT);
    aligned.pos = {10.5f, -3.25f, 0.125f};
    // The same matrix off a 16-byte boundary takes the unaligned loads.
    alignas(16) unsigned char raw[sizeof(VnMatrix) + 4];
    // The buffer starts on a 16-byte boundary, so 4 bytes further on is off it but still aligned
    // for floats.
    VnMatrix *unaligned = reinterpret_cast<VnMatrix *>(raw + 4);
    std::memcpy(static_cast<void *>(unaligned), &aligned, sizeof aligned);

    // 257 is odd, so a kernel working in groups of two or four is left with a single element at
    // the end.
    constexpr int n = 257;
    VnV3d in[n];
    // The components differ widely in size (up to 100, up to 0.01, and -40 to about 55), so adding
    // the terms in another order would show in the low bits.
    for (int i = 0; i < n; ++i)
        in[i] = {std::sin(i * 0.7f) * 100, std::cos(i * 1.3f) * 0.01f, i * 0.37f - 40};
    VnV3d refP[n], refV[n];
    _vnV3dTransformPointsPlain(refP, in, n, &aligned);
    _vnV3dTransformVectorsPlain(refV, in, n, &aligned);

    const Family families[] = {
        {"x87", _vnX87V3dTransformPoints, _vnX87V3dTransformVectors, _vnX87V3dTransformPoint},
        {"sse", _vnSSEV3dTransformPoints, _vnSSEV3dTransformVectors, _vnSSEV3dTransformPoint},
        {"split", _vnSSEV3dTransformPointsSplit, _vnSSEV3dTransformVectorsSplit, _vnSSEV3dTransformPointSplit},
    };
    for (const Family &f : families)
        for (const VnMatrix *m : {static_cast<const VnMatrix *>(&aligned), static_cast<const VnMatrix *>(unaligned)})
        {
            VnV3d outP[n], outV[n], inPlace[n];
            f.points(outP, in, n, m);
            f.vectors(outV, in, n, m);
            std::memcpy(inPlace, in, sizeof in);
            // Input and output are the same array here: a kernel has to read a whole vector before
            // it writes any of it.
            f.points(inPlace, inPlace, n, m);
            VnV3d one = in[5];
            f.point(&one, &one, m);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE(SameBits(outP[i], refP[i])) << f.name << " point " << i;
                ASSERT_TRUE(SameBits(outV[i], refV[i])) << f.name << " vector " << i;
                ASSERT_TRUE(SameBits(inPlace[i], refP[i])) << f.name << " in place " << i;
            }
            EXPECT_TRUE(SameBits(one, refP[5])) << f.name;
        }

    VnMatrix a = aligned, b = *unaligned, plain, x87;
    b.pos = {1, 2, 3};
    _vnMatrixMultiplyPlain(&plain, &a, &b);
    _vnX87MatrixMultiply(&x87, &a, &b);
    for (const VnV3d *p : {&plain.right, &plain.up, &plain.at, &plain.pos})
    {
        // The matching row of x87 is found by applying the byte offset of p within plain. Only the
        // four rows are compared, not the flags or pad words.
        const VnV3d *q = reinterpret_cast<const VnV3d *>(reinterpret_cast<const char *>(&x87) +
                                                         (reinterpret_cast<const char *>(p) - reinterpret_cast<const char *>(&plain)));
        EXPECT_TRUE(SameBits(*p, *q));
    }
}

TEST(CpuTest, FamilySelection)
{
    const VnCPUFeatures none = {0, 0, 0, 0}, sse2 = {1, 1, 1, 0}, sse2And3DNow = {1, 1, 1, 1}, sseOnly = {1, 1, 0, 0};
    EXPECT_EQ(_vnCPUSelectTransformFamily(&none), vnTRANSFORMFAMILYX87);
    EXPECT_EQ(_vnCPUSelectTransformFamily(&sse2), vnTRANSFORMFAMILYSSESPLIT);
    // The split family is chosen for SSE2 without 3DNow!; SSE with 3DNow!, or without SSE2, gets
    // the paired one, and no SSE at all means x87.
    EXPECT_EQ(_vnCPUSelectTransformFamily(&sse2And3DNow), vnTRANSFORMFAMILYSSEPAIRED);
    EXPECT_EQ(_vnCPUSelectTransformFamily(&sseOnly), vnTRANSFORMFAMILYSSEPAIRED);
    // Every x86-64 processor has SSE and SSE2.
    EXPECT_TRUE(_vnCPUHaveSSE());
    EXPECT_TRUE(_vnCPUHaveSSE2());
    EXPECT_TRUE(_vnCPUHaveMMX());
}

TEST_F(MathTest, ProcessorSetUpInstallsKernelsAndStopRestoresState)
{
    const VnUInt16 before = _vnProcessorGetControlWord();
    // Flush-to-zero set before start is still cleared at stop.
    _mm_setcsr(_mm_getcsr() | 0x8000);
    _vnCPUTestFeatures();
    // A copy, because the feature flags behind the pointer are shared and have to be put back at
    // the end.
    const VnCPUFeatures saved = *_vnCPUGetFeatures();
    _vnCPUProcessorStart();
    const VnUInt16 during = _vnProcessorGetControlWord();
    // In the x87 control word, 0x300 holds the precision, where 0 means single, 0x3F masks the six
    // exceptions and 0xC00 selects the rounding.
    EXPECT_EQ(during & 0x300, 0);
    EXPECT_EQ(during & 0x3F, 0x3F);
    EXPECT_EQ(during & 0xC00, before & 0xC00);  // rounding kept
    EXPECT_NE(_mm_getcsr() & 0x8000, 0u);

    const VnMatrix *probe = VnMatrixCreate();
    VnV3d in = {1, 2, 3}, out;
    VnV3dTransformPoint(&out, &in, probe);
    ExpectV3d(out, 1, 2, 3, 0);
    VnMatrixDestroy(const_cast<VnMatrix *>(probe));

    // Setting both precision bits asks for extended precision, as other code in the process might.
    // Reapplying must bring back exactly the word that the start had set.
    _vnProcessorSetControlWord(static_cast<VnUInt16>(during | 0x300));
    _vnProcessorReapplySinglePrecision();
    EXPECT_EQ(_vnProcessorGetControlWord(), during);

    _vnCPUProcessorStop();
    EXPECT_EQ(_vnProcessorGetControlWord(), before);
    EXPECT_EQ(_mm_getcsr() & 0x8000, 0u);

    // A stop without a start (a start that failed) leaves the word alone.
    const VnUInt16 other = static_cast<VnUInt16>(before ^ 0x0C00);
    // Both rounding bits are flipped, so this word surely differs from the one saved by the
    // earlier start; a stop that restored the saved word a second time would show.
    _vnProcessorSetControlWord(other);
    _vnCPUProcessorStop();
    EXPECT_EQ(_vnProcessorGetControlWord(), other);
    _vnProcessorSetControlWord(before);
    _vnCPUSetFeatures(&saved);
}

TEST_F(MathTest, ProcessorSetUpInstallsTheFamilyOfTheKeptFlags)
{
    struct Case
    {
        VnCPUFeatures features;
        VnV3dTransformPointsFunction points;
        VnV3dTransformVectorFunction vector;
    };
    const Case cases[] = {
        {{1, 1, 1, 0}, _vnSSEV3dTransformPointsSplit, _vnSSEV3dTransformVectorSplit},
        {{1, 1, 1, 1}, _vnSSEV3dTransformPoints, _vnSSEV3dTransformVector},  // SSE2 and 3DNow!
        {{0, 0, 0, 0}, _vnX87V3dTransformPoints, _vnX87V3dTransformVector},
    };
    _vnCPUTestFeatures();
    const VnCPUFeatures saved = *_vnCPUGetFeatures();
    for (const Case &c : cases)
    {
        // The start has to use the flags set here and not detect them afresh, or the x87 case
        // could never come up on a processor with SSE.
        _vnCPUSetFeatures(&c.features);
        _vnCPUProcessorStart();
        const VnVectorGlobals *v = _vnVectorGetGlobals();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->transformPoints, c.points);
        EXPECT_EQ(v->transformVector, c.vector);
        // The matrix product does not follow the family: it is the x87 one in all three cases.
        EXPECT_EQ(_vnMatrixGetGlobals()->multiply, _vnX87MatrixMultiply);
        _vnCPUProcessorStop();
    }
    _vnCPUSetFeatures(&saved);
    // Null entries bring the plain defaults back.
    _vnV3dSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
    _vnMatrixSetMultiplyFunction(nullptr);
    EXPECT_EQ(_vnVectorGetGlobals()->transformPoints, _vnV3dTransformPointsPlain);
    EXPECT_EQ(_vnMatrixGetGlobals()->multiply, _vnMatrixMultiplyPlain);
}

TEST_F(MathTest, CombineOrderOfTransformAndScale)
{
    VnMatrix move, turn;
    const VnV3d t = {1, 0, 0}, z = {0, 0, 1}, p = {1, 0, 0};
    VnMatrixTranslate(&move, &t, vnCOMBINEREPLACE);
    VnMatrixRotate(&turn, &z, 90.0f, vnCOMBINEREPLACE);
    VnV3d out;

    // Pre: the transform acts first (turn, then move); post: after the matrix.
    VnMatrix m = move;
    // For p = (1, 0, 0) the turn gives (0, 1, 0) and the move then (1, 1, 0).
    VnMatrixTransform(&m, &turn, vnCOMBINEPRECONCAT);
    ExpectV3d(*VnV3dTransformPoint(&out, &p, &m), 1, 1, 0);
    EXPECT_EQ(m.flags, 3u);
    m = move;
    // Now the move comes first and gives (2, 0, 0), which the turn takes to (0, 2, 0).
    VnMatrixTransform(&m, &turn, vnCOMBINEPOSTCONCAT);
    ExpectV3d(*VnV3dTransformPoint(&out, &p, &m), 0, 2, 0);

    // An identity on either side is a copy, flags included.
    VnMatrix id;
    VnMatrixSetIdentity(&id);
    m = move;
    VnMatrixTransform(&m, &id, vnCOMBINEPOSTCONCAT);
    EXPECT_EQ(std::memcmp(&m, &move, sizeof m), 0);
    VnMatrixTransform(&id, &turn, vnCOMBINEPRECONCAT);
    EXPECT_EQ(std::memcmp(&id, &turn, sizeof id), 0);
    EXPECT_EQ(VnMatrixTransform(&m, &turn, 3), nullptr);
    TakeError();

    // Pre-scaling scales the rows only; post-scaling scales pos too.
    const VnV3d k = {2, 3, 4}, at = {1, 2, 3};
    VnMatrixTranslate(&m, &at, vnCOMBINEREPLACE);
    VnMatrix post = m;
    VnMatrixScale(&m, &k, vnCOMBINEPRECONCAT);
    ExpectV3d(m.pos, 1, 2, 3, 0);
    ExpectV3d(m.up, 0, 3, 0, 0);
    VnMatrixScale(&post, &k, vnCOMBINEPOSTCONCAT);
    // Post-scaling multiplies pos by component: (1, 2, 3) times (2, 3, 4) is (2, 6, 12).
    ExpectV3d(post.pos, 2, 6, 12, 0);
    EXPECT_EQ(post.flags & 0x20003u, 0u);
}

TEST_F(MathTest, NonPositiveCountsDoNothing)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    // With this offset even one processed point would turn (5, 5, 5) into (6, 6, 6), so an
    // unchanged v shows that nothing ran.
    m.pos = {1, 1, 1};
    VnV3d v = {5, 5, 5};
    EXPECT_EQ(VnV3dTransformPoints(&v, &v, 0, &m), &v);
    EXPECT_EQ(VnV3dTransformVectors(&v, &v, -3, &m), &v);
    ExpectV3d(v, 5, 5, 5, 0);
}
} // namespace

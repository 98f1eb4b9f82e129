// Processor feature tests and the processor set-up of engine start and stop.
#include "vnsdk/driver/common/cpuext.h"

#include <cpuid.h>
#include <xmmintrin.h>

namespace
{
// Asks the processor what it supports and, from the four kept flags, sets the floating-point state
// and picks the vector kernels. The flags start at zero, so a start before _vnCPUTestFeatures or
// _vnCPUSetFeatures installs the x87 kernels. Start and stop both read them, so they should not
// change in between.
constexpr unsigned kEflagsId = 1u << 21;
// Bit 15 of MXCSR, which makes SSE turn denormal results into zero.
constexpr unsigned kFlushToZero = 0x8000;

VnCPUFeatures keptFeatures = {0, 0, 0, 0};

// The ID flag of EFLAGS can be toggled only when CPUID exists. The red zone
// is stepped over so that the pushes cannot clobber the compiler's locals.
bool HaveCPUID()
{
    unsigned long before = 0;
    unsigned long after = 0;
    // Flips the ID bit, reads the flags back to see whether the flip held, then restores the flags
    // first read.
    asm volatile("sub $128, %%rsp\n\t"
                 "pushfq\n\t"
                 "pop %0\n\t"
                 "mov %0, %1\n\t"
                 "xor %2, %1\n\t"
                 "push %1\n\t"
                 "popfq\n\t"
                 "pushfq\n\t"
                 "pop %1\n\t"
                 "push %0\n\t"
                 "popfq\n\t"
                 "add $128, %%rsp"
                 : "=&r"(before), "=&r"(after)
                 : "i"(kEflagsId)
                 : "cc", "memory");
    return ((before ^ after) & kEflagsId) != 0;
}

bool Leaf1Edx(unsigned *edx)
{
    unsigned a, b, c;
    return HaveCPUID() && __get_cpuid(1, &a, &b, &c, edx);
}

VnBool Leaf1Bit(unsigned mask)
{
    unsigned edx = 0;
    // Any bit of the mask is enough. The SSE test passes two bits, so a processor reporting only
    // SSE2 counts as having SSE too.
    return Leaf1Edx(&edx) && (edx & mask) ? 1 : 0;
}
} // namespace

VnBool _vnCPUHaveMMX() { return Leaf1Bit(1u << 23); }
VnBool _vnCPUHaveSSE() { return Leaf1Bit((1u << 25) | (1u << 26)); }
VnBool _vnCPUHaveSSE2() { return Leaf1Bit(1u << 26); }

VnBool _vnCPUHave3DNow()
{
    if (!HaveCPUID())
        return 0;
    unsigned a = 0, b, c, d = 0;
    __cpuid(0x80000000u, a, b, c, d);
    // Leaf 0x80000000 returns the highest extended leaf. The 3DNow bit is in the next one, so a
    // processor that stops here has no answer to give.
    if (a <= 0x80000000u)
        return 0;
    __cpuid(0x80000001u, a, b, c, d);
    return (d & (1u << 31)) ? 1 : 0;
}

void _vnCPUTestFeatures()
{
    keptFeatures = {_vnCPUHaveMMX(), _vnCPUHaveSSE(), _vnCPUHaveSSE2(), _vnCPUHave3DNow()};
}

const VnCPUFeatures *_vnCPUGetFeatures() { return &keptFeatures; }

void _vnCPUSetFeatures(const VnCPUFeatures *features) { keptFeatures = *features; }

// Without sse the answer is x87, whatever the other flags say. SSE2 without 3DNow takes the split
// stores; SSE alone, or any SSE processor with 3DNow, takes the paired ones.
VnTransformFamily _vnCPUSelectTransformFamily(const VnCPUFeatures *f)
{
    if (!f->sse)
        return vnTRANSFORMFAMILYX87;
    if (f->sse2 && !f->amd3DNow)
        return vnTRANSFORMFAMILYSSESPLIT;
    return vnTRANSFORMFAMILYSSEPAIRED;
}

void _vnCPUInstallTransformFamily(VnTransformFamily family)
{
    switch (family)
    {
    case vnTRANSFORMFAMILYX87:
        _vnV3dSetTransformFunctions(_vnX87V3dTransformPoint, _vnX87V3dTransformPoints, _vnX87V3dTransformVector,
                                    _vnX87V3dTransformVectors);
        return;
    case vnTRANSFORMFAMILYSSESPLIT:
        _vnV3dSetTransformFunctions(_vnSSEV3dTransformPointSplit, _vnSSEV3dTransformPointsSplit,
                                    _vnSSEV3dTransformVectorSplit, _vnSSEV3dTransformVectorsSplit);
        return;
    case vnTRANSFORMFAMILYSSEPAIRED:
        _vnV3dSetTransformFunctions(_vnSSEV3dTransformPoint, _vnSSEV3dTransformPoints, _vnSSEV3dTransformVector,
                                    _vnSSEV3dTransformVectors);
        return;
    }
}

void _vnCPUProcessorStart()
{
    _vnProcessorForceSinglePrecision();
    // MXCSR exists only with SSE, so the flag guards the access here and in the stop.
    if (keptFeatures.sse)
        _mm_setcsr(_mm_getcsr() | kFlushToZero);
    // The matrix multiply is the x87 one for every family; only the vector transforms vary.
    _vnMatrixSetMultiplyFunction(_vnX87MatrixMultiply);
    _vnCPUInstallTransformFamily(_vnCPUSelectTransformFamily(&keptFeatures));
}

// Clears flush-to-zero outright, whatever it was before the start, and leaves the other MXCSR bits
// alone.
void _vnCPUProcessorStop()
{
    _vnProcessorRestorePrecision();
    if (keptFeatures.sse)
        _mm_setcsr(_mm_getcsr() & ~kFlushToZero);
}

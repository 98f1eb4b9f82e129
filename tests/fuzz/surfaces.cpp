// The Levels folder's Surfaces.dat: nine [Surface<i>] frictions and the
// [Wheel] slip settings they share. Whatever the text, every value the
// wheels get is a finite, non-negative number.
#include <cmath>
#include <string>

#include "framework/PhysicsWorld.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
// Has ReadSurfaces fill the records from the input, then checks every one; no text counts as
// rejected, so the result is true even for an empty file.
bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("Surfaces.dat");
    qvfuzz::WriteFile(path, data, size);
    SurfaceRecord surfaces[kSurfaceCount];
    ReadSurfaces(path.c_str(), surfaces);
    for (const SurfaceRecord &s : surfaces)
    {
        for (float v :
             {s.friction, s.minFriction, s.maxLateralSlip, s.maxRollSlip, s.minSlip, s.slipRate})
        {
            // Both tests are needed: NaN and positive infinity are not below zero, and -1 is
            // finite.
            if (!std::isfinite(v) || v < 0)
                qvfuzz::Fail("a surface value is not a finite, non-negative number");
        }
        // Exact comparison works because the values are meant to be copies of one setting, and
        // NaN, which differs from itself, was refused above.
        if (s.minFriction != surfaces[0].minFriction || s.slipRate != surfaces[0].slipRate)
            qvfuzz::Fail("the wheel settings differ between surfaces");
    }
    return true;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    // "generated" leaves out surfaces 3 to 7, so missing sections are covered too. The other text
    // tries a negative, a hexadecimal number, trailing letters and an empty quoted value.
    static const char *const texts[][2] = {
        {"generated",
         "[Wheel]\nMinFriction=0.0\nMaxLateralSlip=0.02\nMaxRollSlip=0.02\nMinSlip=0.0001\n"
         "SlipRate=0.0001\n\n[Surface0]\nFriction=0.9\n[Surface1]\nFriction=0.6\n"
         "[Surface2]\nFriction=0.3\n[Surface8]\nFriction=1.2\n"},
        {"not-numbers",
         "[Wheel]\nMinFriction=-1\nMaxLateralSlip=nan\nMaxRollSlip=inf\nMinSlip=1e39\n"
         "SlipRate=0x10\n[Surface0]\nFriction=0.5abc\n[Surface3]\nFriction=\"\"\n"},
        {"empty", ""},
    };
    qvfuzz::TextSeeds(out, texts);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"surfaces", false, nullptr, nullptr, Run, MakeSeeds};

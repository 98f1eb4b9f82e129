// The highway traffic's list "InterstateCars.dat": each track's "End" read
// as the loader reads it, and the stretch every one of the 38 cars of the
// track gets from it on tracks of several lengths: its start lies on the
// track, and the points it drives to and waits at lie before the track's end.
#include <string>

#include "objects/vehicles/InterstateCar.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{
bool Run(const uint8_t *data, size_t size)
{
    const std::string path = qvfuzz::WorkPath("InterstateCars.dat");
    qvfuzz::WriteFile(path, data, size);
    bool any = false;
    for (int32_t track : {0, 1, 2, 9, -1})
    {
        const int32_t end = ReadInterstateTrackEnd(path.c_str(), track);
        any = any || end != 0;
        for (int32_t points : {1, 6, 300, 100000})
        {
            for (int32_t slot = 0; slot < 38; ++slot)
            {
                const InterstateStretch s = InterstateStretchOf(end, points, slot, track);
                if (s.start < 0 || s.start >= points)
                    qvfuzz::Fail("a car starts off its track");
                if (s.lastDrivePoint >= points || s.segmentEnd >= points)
                    qvfuzz::Fail("a car drives past its track's end");
            }
        }
    }
    return any;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    static const char *const texts[][2] = {
        {"generated", "[Spline0]\nEnd=400\n\n[Spline1]\nEnd=250\n\n[Spline2]\nEnd=900\n"},
        {"out-of-range",
         "[Spline0]\nEnd=-2147483648\n[Spline1]\nEnd=2147483647\n[Spline2]\nEnd=-40\n"
         "[Spline9]\nEnd=99999999999\n[Spline-1]\nEnd=7\n"},
    };
    qvfuzz::TextSeeds(out, texts);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"interstate_cars", false, nullptr, nullptr, Run, MakeSeeds};

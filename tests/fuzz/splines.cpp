// Spline chunks (0x0C) of .spl files: the name, the point count, the type
// and the points. A spline read is sampled as a path is followed (both
// modes, along the whole path, its positions finite when its points are modest),
// its points asked, its name read, written back (the size announced must be
// the size written) and destroyed.
#include <cmath>
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/plcore/babinary.h"

namespace
{
void BeforeOpen()
{
    if (!VpSplinePluginAttach())
        qvfuzz::Fail("the spline plug-in did not attach");
}

bool Finite(const VnV3d &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// Points far below the float range, whose weighted sums cannot overflow.
bool Modest(const VnV3d &v) { return std::fabs(v.x) < 1e20f && std::fabs(v.y) < 1e20f && std::fabs(v.z) < 1e20f; }

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VpSpline *spline = VnStreamFindChunk(stream, vpCHUNKSPLINE, nullptr, nullptr) ? VpSplineStreamRead(stream) : nullptr;
    VnStreamClose(stream, nullptr);
    if (!spline)
        return false;
    if (std::strlen(VpSplineGetName(spline)) >= static_cast<size_t>(vpSPLINENAMELENGTH))
        qvfuzz::Fail("a spline's name is not terminated");
    bool finite = true;
    const VnInt32 points = VpSplineGetNumControlPoints(spline);
    for (VnInt32 i = 0; i < points; ++i)
    {
        VnV3d p;
        if (VpSplineGetControlPoint(spline, i, &p))
            finite = finite && Finite(p) && Modest(p);
    }
    const VnV3d up = {0.0f, 1.0f, 0.0f};
    for (VnInt32 mode : {vpSPLINEPATHSMOOTH, vpSPLINEPATHNICEENDS})
        for (int step = 0; step <= 8; ++step)
        {
            VnMatrix m;
            VpSplineFindPosition(spline, mode, static_cast<VnReal>(step) / 8.0f, &up, &m);
            if (finite && !Finite(m.pos))
                qvfuzz::Fail("a spline of finite points gave a position that is not");
        }
    const VnUInt32 announced = VpSplineStreamGetSize(spline);
    const qvfuzz::Bytes written =
        qvfuzz::WrittenBytes([&](VnStream *out) { return VpSplineStreamWrite(spline, out) != nullptr; });
    if (!written.empty() && written.size() != static_cast<size_t>(announced) + 12)
        qvfuzz::Fail("a spline's announced size and its written bytes differ");
    VpSplineDestroy(spline);
    return !written.empty();
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    struct Shape
    {
        const char *name;
        VnInt32 points;
        VnInt32 type;
    };
    const Shape shapes[] = {
        {"open-four", 4, vpSPLINEOPEN},
        {"open-twelve-named", 12, vpSPLINEOPEN},
        {"closed-six", 6, vpSPLINECLOSED},
        {"closed-nine", 9, vpSPLINECLOSED},
    };
    for (const Shape &shape : shapes)
    {
        std::vector<VnV3d> points;
        for (VnInt32 i = 0; i < shape.points; ++i)
        {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(shape.points);
            points.push_back({10.0f * std::cos(a), static_cast<float>(i % 3), 10.0f * std::sin(a)});
        }
        VpSpline *s = VpSplineCreate(shape.points, shape.type, points.data());
        if (!s)
            continue;
        VpSplineSetName(s, shape.name);
        out.push_back({shape.name, qvfuzz::WrittenBytes(
                                       [&](VnStream *st) { return VpSplineStreamWrite(s, st) != nullptr; })});
        VpSplineDestroy(s);
    }
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"splines", true, BeforeOpen, nullptr, Run, MakeSeeds};

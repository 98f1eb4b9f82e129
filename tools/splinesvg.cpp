// Samples 200 positions along a generated 40-point closed track with the
// engine's spline plug-in and draws them into an SVG beside the track's
// points, so that the path can be looked at: the curve must pass through
// every dot and stay smooth between them.
//   splinesvg [out.svg]
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/d3d9/d3d9record.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/badevice.h"

namespace
{
constexpr int kPoints = 40;
constexpr int kSamples = 200;

// A lumpy loop, like a tram line round a town block, in metres.
std::vector<VnV3d> Track()
{
    std::vector<VnV3d> q;
    for (int i = 0; i < kPoints; ++i)
    {
        const double a = 2.0 * M_PI * i / kPoints;
        const double r = 300.0 + 60.0 * std::sin(3.0 * a) + 25.0 * std::cos(7.0 * a);
        q.push_back({static_cast<float>(r * std::cos(a)), 0.0f, static_cast<float>(0.7 * r * std::sin(a))});
    }
    return q;
}

bool StartEngine()
{
    D3d9RecordConfigure(D3d9RecordDefaultConfig());
    _vnEngineSetDeviceBlock(nullptr);
    static HWND window = nullptr;
    return VnEngineInit(nullptr, 0, 1 << 16) && VpSplinePluginAttach() && VnEngineOpen(&window) && VnEngineStart();
}
} // namespace

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "spline.svg";
    if (!StartEngine())
    {
        std::fprintf(stderr, "splinesvg: the engine did not start\n");
        return 1;
    }
    const std::vector<VnV3d> q = Track();
    VpSpline *spline = VpSplineCreate(kPoints, vpSPLINECLOSED, q.data());
    if (!spline)
    {
        std::fprintf(stderr, "splinesvg: the spline could not be made\n");
        return 1;
    }
    std::FILE *out = std::fopen(path, "w");
    if (!out)
    {
        std::fprintf(stderr, "splinesvg: cannot write %s\n", path);
        return 1;
    }
    // x across, z down the page; 400 m either side of the centre.
    std::fprintf(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"600\" "
                      "viewBox=\"-400 -300 800 600\">\n<rect x=\"-400\" y=\"-300\" width=\"800\" height=\"600\" "
                      "fill=\"white\"/>\n<polyline fill=\"none\" stroke=\"#1060c0\" stroke-width=\"1.5\" points=\"");
    VnMatrix frame;
    for (int i = 0; i <= kSamples; ++i)
    {
        VpSplineFindPosition(spline, vpSPLINEPATHSMOOTH, static_cast<float>(i) / kSamples, nullptr, &frame);
        std::fprintf(out, "%.2f,%.2f ", frame.pos.x, frame.pos.z);
    }
    std::fprintf(out, "\"/>\n");
    double worst = 0.0;
    for (int k = 0; k < kPoints; ++k)
    {
        std::fprintf(out, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"3\" fill=\"#c03010\"/>\n", q[k].x, q[k].z);
        VpSplineFindPosition(spline, vpSPLINEPATHSMOOTH, static_cast<float>(k) / kPoints, nullptr, &frame);
        worst = std::fmax(worst, std::hypot(frame.pos.x - q[k].x, frame.pos.z - q[k].z));
    }
    std::fprintf(out, "</svg>\n");
    std::fclose(out);
    std::printf("splinesvg: %d samples along %d points into %s; largest miss of a point %.4f m\n", kSamples, kPoints,
                path, worst);
    VpSplineDestroy(spline);
    VnEngineStop();
    VnEngineClose();
    VnEngineTerm();
    return 0;
}

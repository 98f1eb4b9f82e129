// The town's traffic: the city cars' ring tracks and their parked cars'
// points, the highway's two carriageways, the tram's loop, and the models
// they are drawn with.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"

namespace qvdata
{
namespace
{
constexpr float kPi = 3.14159265f;
// The lanes 3 m either side of a street's centre line; the city tracks a
// point a metre.
constexpr float kLane = 3.0f, kCityStep = 1.0f, kCityLift = 0.5f;
// The highway's two carriageways on the outer half of its deck, 4 m apart,
// clear of the inner lane the drive scenarios use.
constexpr float kHighwayCentre = kHalfStreet + kHighwayOffset;

struct Leg
{
    // A straight from a to b, or an arc round c from angle a0 to a1.
    bool arc;
    float ax, az, bx, bz;
    float cx, cz, r, a0, a1;
    float Length() const { return arc ? r * std::fabs(a1 - a0) : std::hypot(bx - ax, bz - az); }
    void At(float s, float *x, float *z) const
    {
        const float t = Length() > 0.0f ? s / Length() : 0.0f;
        if (!arc)
        {
            *x = ax + t * (bx - ax);
            *z = az + t * (bz - az);
            return;
        }
        const float a = a0 + t * (a1 - a0);
        *x = cx + r * std::cos(a);
        *z = cz + r * std::sin(a);
    }
};

std::string UrbanCarsDat()
{
    std::string text;
    for (int32_t t = 0; t < kUrbanTrackCount; ++t)
    {
        text += "[UrbanCars" + std::to_string(t) + "]\n";
        for (int32_t i = 0; i < 10; ++i)
            text += "Car" + std::to_string(i) + "=Urban" + std::to_string((t * 10 + i) % kUrbanModelCount) + "\n";
        text += "\n";
    }
    return text;
}

// A frame-only clump at the place.
bool WritePoint(Tree &tree, const std::string &relative, float x, float z, float heading)
{
    VpClump *clump = ClumpWithFrame();
    if (!clump)
        return tree.Fail("the point " + relative + " could not be made");
    VnMatrix *m = VnFrameGetMatrix(VpClumpGetFrame(clump));
    *m = PlacementMatrix(x, GroundHeight(x, z) + 0.2f, z, heading);
    VnMatrixUpdate(m);
    const Bytes bytes = ClumpBytes(clump);
    VpClumpDestroy(clump);
    if (bytes.empty())
        return tree.Fail("the point " + relative + " could not be written");
    return WriteBytes(tree, relative, bytes.data(), bytes.size());
}

// The models: z forward, y up, the origin in the middle of the bounds.
struct Shape
{
    float length, width, height, cabin, cabinShift;
};

Shape ShapeOf(int32_t i)
{
    static const Shape kShapes[6] = {
        {4.2f, 1.75f, 1.45f, 0.45f, -0.10f}, // saloon
        {3.6f, 1.65f, 1.50f, 0.55f, -0.05f}, // hatchback
        {4.8f, 1.85f, 1.40f, 0.42f, -0.05f}, // long saloon
        {4.4f, 1.80f, 1.95f, 0.80f, 0.05f},  // van
        {4.6f, 1.85f, 1.70f, 0.35f, 0.15f},  // pick-up
        {3.9f, 1.70f, 1.35f, 0.40f, -0.15f}, // coupe
    };
    return kShapes[i % 6];
}

VnRGBA PaintOf(int32_t i, bool dented)
{
    static const VnRGBA kPaints[4] = {{190, 30, 30, 255}, {30, 70, 170, 255}, {220, 220, 215, 255}, {40, 120, 60, 255}};
    const VnRGBA c = kPaints[(i / 6 + i) % 4];
    const int shade = 40 + 30 * (i % 3); // each shape in its own tones
    auto mix = [&](uint8_t v) { return uint8_t(std::min(255, int(v) * (dented ? 45 : 100) / 100 + (dented ? 0 : shade / 3))); };
    return {mix(c.red), mix(c.green), mix(c.blue), 255};
}

bool WriteUrbanModel(Tree &tree, int32_t i, bool dented, VnTexture *env)
{
    const Shape s = ShapeOf(i);
    const float h = s.height, hl = s.length * 0.5f, hw = s.width * 0.5f, r = 0.32f;
    const float bottom = -0.5f * h, top = 0.5f * h;
    const float bodyTop = bottom + r + 0.55f;
    // A dent: the cabin crushed down and to one side.
    const float cabinTop = dented ? top - 0.25f * (top - bodyTop) : top;
    const float cabinHalf = 0.5f * (cabinTop - bodyTop), bodyHalf = 0.5f * (bodyTop - (bottom + 0.2f));
    const float cabinZ = s.cabinShift * s.length, cabinL = s.cabin * hl;
    const float lean = dented ? 0.08f : 0.0f;
    std::vector<ModelBox> boxes = {
        {"Body", {0.0f, bottom + 0.2f + bodyHalf, 0.0f}, {hw, bodyHalf, hl}, 0},
        {"Cabin", {lean, bodyTop + cabinHalf, cabinZ}, {hw - 0.12f, cabinHalf, cabinL}, 2},
        {"radiator", {0.0f, bottom + 0.2f + bodyHalf, hl - 0.02f}, {hw - 0.3f, bodyHalf * 0.6f, 0.03f}, 3},
        {"HeadlightL", {hw - 0.25f, bottom + 0.2f + 1.3f * bodyHalf, hl}, {0.15f, 0.06f, 0.02f}, 4},
        {"HeadlightR", {-hw + 0.25f, bottom + 0.2f + 1.3f * bodyHalf, hl}, {0.15f, 0.06f, 0.02f}, 4},
        {"TaillightL", {hw - 0.2f, bottom + 0.2f + 1.3f * bodyHalf, -hl}, {0.12f, 0.06f, 0.02f}, 5},
        {"TaillightR", {-hw + 0.2f, bottom + 0.2f + 1.3f * bodyHalf, -hl}, {0.12f, 0.06f, 0.02f}, 5},
    };
    // The roof reaches the top of the bounds also when dented, so that the
    // dented model keeps the intact one's middle.
    if (dented)
        boxes.push_back({"Roofrack", {0.0f, top - 0.02f, cabinZ}, {0.3f, 0.02f, 0.3f}, 1});
    const float ty = bottom + r, tx = hw - 0.12f, tz = hl - 0.75f;
    const std::vector<ModelTyre> tyres = {{"TireLF", {tx, ty, tz}, r, 0.11f, 1},
                                          {"TireRF", {-tx, ty, tz}, r, 0.11f, 1},
                                          {"TireLB", {tx, ty, -tz}, r, 0.11f, 1},
                                          {"TireRB", {-tx, ty, -tz}, r, 0.11f, 1}};
    const std::vector<VnRGBA> paints = {PaintOf(i, dented),
                                        {25, 25, 25, 255},
                                        dented ? VnRGBA{40, 45, 50, 255} : VnRGBA{90, 130, 160, 255},
                                        {60, 60, 65, 255},
                                        {250, 245, 200, 255},
                                        {200, 20, 20, 255}};
    const std::string path =
        std::string("Data/Models/UrbanCars/") + (dented ? "UrbanD" : "Urban") + std::to_string(i) + ".dff";
    return WriteBoxTyreModel(tree, path, boxes, tyres, paints, env);
}

bool WriteTrolleyModel(Tree &tree)
{
    // Laid out on its origin, the bottom of its wheels: the tram's frame
    // runs on the ground.
    const float h = 3.0f, bottom = 0.0f;
    const std::vector<ModelBox> boxes = {
        {"Body", {0.0f, bottom + 0.35f + 1.0f, 0.0f}, {1.2f, 1.0f, 4.5f}, 0},
        {"Windows", {0.0f, bottom + 0.35f + 2.0f + 0.3f, 0.0f}, {1.15f, 0.3f, 4.3f}, 2},
        {"Roof", {0.0f, bottom + h - 0.1f, 0.0f}, {1.0f, 0.1f, 4.0f}, 3},
    };
    const float r = 0.35f, ty = bottom + r;
    const std::vector<ModelTyre> tyres = {{"TireLF", {0.9f, ty, 3.0f}, r, 0.1f, 1},
                                          {"TireRF", {-0.9f, ty, 3.0f}, r, 0.1f, 1},
                                          {"TireLB", {0.9f, ty, -3.0f}, r, 0.1f, 1},
                                          {"TireRB", {-0.9f, ty, -3.0f}, r, 0.1f, 1}};
    const std::vector<VnRGBA> paints = {{230, 190, 40, 255}, {30, 30, 30, 255}, {90, 130, 160, 255}, {120, 120, 120, 255}};
    return WriteBoxTyreModel(tree, "Data/Models/Trolley/Trolley.dff", boxes, tyres, paints);
}

bool WriteTracks(Tree &tree, const std::string &folder, const char *stem,
                 std::vector<std::array<float, 3>> (*track)(int32_t), int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const std::string name = std::string(stem) + std::to_string(i);
        if (!WriteTrack(tree, folder + name + ".spl", name.c_str(), track(i)))
            return false;
    }
    return true;
}
} // namespace

std::vector<std::array<float, 3>> RingTrack(float x0, float z0, float x1, float z1, float radius, float step,
                                            float lift, bool anticlockwise)
{
    const float r = radius;
    const Leg legs[8] = {
        {false, x0 + r, z0, x1 - r, z0, 0, 0, 0, 0, 0},
        {true, 0, 0, 0, 0, x1 - r, z0 + r, r, -0.5f * kPi, 0.0f},
        {false, x1, z0 + r, x1, z1 - r, 0, 0, 0, 0, 0},
        {true, 0, 0, 0, 0, x1 - r, z1 - r, r, 0.0f, 0.5f * kPi},
        {false, x1 - r, z1, x0 + r, z1, 0, 0, 0, 0, 0},
        {true, 0, 0, 0, 0, x0 + r, z1 - r, r, 0.5f * kPi, kPi},
        {false, x0, z1 - r, x0, z0 + r, 0, 0, 0, 0, 0},
        {true, 0, 0, 0, 0, x0 + r, z0 + r, r, kPi, 1.5f * kPi},
    };
    float total = 0.0f;
    for (const Leg &l : legs)
        total += l.Length();
    const int32_t n = std::max(8, int32_t(std::lround(total / step)));
    std::vector<std::array<float, 3>> points;
    size_t leg = 0;
    float legStart = 0.0f;
    for (int32_t k = 0; k < n; ++k)
    {
        const float s = total * float(k) / float(n);
        while (leg + 1 < 8 && s >= legStart + legs[leg].Length())
            legStart += legs[leg++].Length();
        float x, z;
        legs[leg].At(s - legStart, &x, &z);
        points.push_back({x, GroundHeight(x, z) + lift, z});
    }
    if (!anticlockwise)
        std::reverse(points.begin(), points.end());
    return points;
}

std::vector<std::array<float, 3>> UrbanTrack(int32_t n)
{
    // The outer ring each way: the inner ring is the jobs' own (the cars'
    // track, the drops and the gas stops), where cars that stop near the
    // player would stand in the truck's lane.
    const float e = kBlocks * kPitch;
    if (n == 0)
        return RingTrack(-kLane, -kLane, e + kLane, e + kLane, 6.0f, kCityStep, kCityLift, true);
    return RingTrack(kLane, kLane, e - kLane, e - kLane, 4.0f, kCityStep, kCityLift, false);
}

std::vector<std::array<float, 3>> HighwayTrack(int32_t n)
{
    const float lo = -kHighwayCentre, hi = kBlocks * kPitch + kHighwayCentre;
    const float out = n == 0 ? 5.0f : 1.0f;
    return RingTrack(lo - out, lo - out, hi + out, hi + out, 8.0f, kCityStep, kHighwayLift + kCityLift, n == 0);
}

std::vector<std::array<float, 3>> TramTrack()
{
    const float mid = (kBlocks / 2) * kPitch;
    return RingTrack(mid - kLane, kPitch + 12.0f, mid + kLane, 2 * kPitch + 60.0f, kLane, kCityStep, kCityLift, true);
}

const std::vector<std::array<float, 3>> &ParkedCarPlaces()
{
    // Along the outer kerbs of the east and the north street, clear of the
    // ring's lane beside them and of the ramps' mouths.
    const float e = kBlocks * kPitch, kerb = e + kHalfStreet - 1.5f;
    static const std::vector<std::array<float, 3>> places = {
        {kerb, 96.0f, 0.0f},  {kerb, 104.0f, 0.0f},   {kerb, 112.0f, 0.0f},   {kerb, 120.0f, 0.0f},
        {170.0f, kerb, 270.0f}, {178.0f, kerb, 270.0f}, {186.0f, kerb, 270.0f}, {194.0f, kerb, 270.0f},
    };
    return places;
}

bool WriteTraffic(Tree &tree)
{
    const std::string urban = LevelPath("Objects/UrbanCars/"), highway = LevelPath("Objects/InterstateCars/"),
                      trams = LevelPath("Objects/Trolleys/");
    for (const std::string &f : {urban, highway, trams, std::string("Data/Models/UrbanCars"),
                                 std::string("Data/Models/Trolley")})
        if (!MakeFolder(tree, f))
            return false;
    if (!WriteTracks(tree, urban, "Urban", UrbanTrack, kUrbanTrackCount) || !WriteText(tree, urban + "UrbanCars.dat", UrbanCarsDat()))
        return false;
    char name[32];
    for (size_t i = 0; i < ParkedCarPlaces().size(); ++i)
    {
        const auto &p = ParkedCarPlaces()[i];
        std::snprintf(name, sizeof name, "Park%02zu.dff", i);
        if (!WritePoint(tree, urban + name, p[0], p[1], p[2]))
            return false;
    }
    if (!WriteTracks(tree, highway, "Spline", HighwayTrack, 2))
        return false;
    std::string dat;
    for (int32_t i = 0; i < 2; ++i)
        dat += "[Spline" + std::to_string(i) + "]\nEnd=" + std::to_string(HighwayTrack(i).size() - 5) + "\n\n";
    if (!WriteText(tree, highway + "InterstateCars.dat", dat) ||
        !WriteTrack(tree, trams + "Tram0.spl", "Tram0", TramTrack()) || !WriteTrolleyModel(tree))
        return false;

    VnTexture *env = PictureTexture(PaintEnvironment(), kEnvTextureName);
    if (!env)
        return tree.Fail("the environment map could not be made");
    bool ok = true;
    for (int32_t i = 0; ok && i < kUrbanModelCount; ++i)
        ok = WriteUrbanModel(tree, i, false, env) && WriteUrbanModel(tree, i, true, env);
    VnTextureDestroy(env);
    return ok;
}
} // namespace qvdata

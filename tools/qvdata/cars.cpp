// The player's cars: two models of one layout (a body, a cabin with glass,
// four tyres and bolt-on parts) with their data files, and the town's
// checkpoint time limits.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"

namespace qvdata
{
namespace
{
// The gravity the physics kit runs at.
constexpr float kGravity = 49.05f;
// The car's centre of mass along z, as the data file's default puts it.
constexpr float kCarComZ = 0.05f;

// Static sag of one wheel of the axle at z under the car's weight.
float AxleSag(bool front)
{
    // The axles share the weight by lever arm: each bears the distance from the centre of mass to
    // the other axle, over the wheelbase. Axles at 1.2 and -1.2, for instance, would give the
    // front 1.25 / 2.4 = 0.52 and the rear 0.48.
    const float base = kCarFrontAxleZ - kCarRearAxleZ;
    const float share = front ? (kCarComZ - kCarRearAxleZ) / base : (kCarFrontAxleZ - kCarComZ) / base;
    // Half the axle's load rests on each wheel, and force over spring rate gives the length of the
    // sag.
    return kCarMass * kGravity * share * 0.5f / kCarSpring;
}

std::string CarDat()
{
    char text[4096];
    // The rest positions are the sags negated, so they follow the mass, spring and axle constants.
    // [Chassis] comes last because the gear lines added below continue that section.
    std::snprintf(text, sizeof text,
                  "[Wheel]\nWheel Angle Max=30.0\nSteer Speed=1.0\nMass=1.3\nSoft=0.00001\n"
                  "SUSP_FR_SPRING=%.1f\nSUSP_BK_SPRING=%.1f\n"
                  "SUSP_FR_Top=0.15\nSUSP_FR_Rest=%.4f\nSUSP_FR_Bottom=0.2\nSUSP_FR_Damp=%.1f\nSUSP_FR_Soft=0.5\n"
                  "SUSP_BK_Top=0.15\nSUSP_BK_Rest=%.4f\nSUSP_BK_Bottom=0.2\nSUSP_BK_Damp=%.1f\nSUSP_BK_Soft=0.5\n"
                  "TireQuality=1.0\nRadialAngle=0.1\nFrictionCutOff=0.5\n"
                  "WheelLF=5\nWheelRF=2\nWheelLB=4\nWheelRB=3\n\n"
                  "[Chassis]\nMass=%.1f\nDrag Force=100.0\nBrake Strength=300.0\nPiston Push=20.0\nTorque=380.0\n"
                  "Max RPM=7500.0\nPeak RPM=3400.0\nIdle Torque=900.0\nFinal Drive=2.25\nTop Speed=110.0\n",
                  double(kCarSpring), double(kCarSpring), -double(AxleSag(true)), double(kCarDamping),
                  -double(AxleSag(false)), double(kCarDamping), double(kCarMass));
    std::string dat = text;
    // The four arrays run in parallel, one entry per gear. The loop takes its count from kGears,
    // so a new gear needs a value in each of the others.
    static const char *const kGears[] = {"Reverse", "Neutral", "First", "Second", "Third", "Fourth", "Fifth"};
    static const char *const kRatio[] = {"-2.29", "0.0", "4.29", "2.79", "1.83", "1.5", "1.25"};
    static const char *const kChange[] = {"-30.0", "0.0", "18.0", "29.0", "38.0", "48.0", "60.0"};
    static const char *const kFriction[] = {"0.2", "1.0", "0.9", "0.8", "0.7", "0.6", "0.5"};
    const struct
    {
        const char *key;
        const char *const *values;
    } columns[] = {{"Auto Gear ", kRatio}, {"Gear Change ", kChange}, {"Engine Friction ", kFriction}};
    // Writes a whole column before the next, with lines such as "Auto Gear First=4.29"; the space
    // between key and gear comes from the key.
    for (const auto &c : columns)
        for (size_t g = 0; g < sizeof kGears / sizeof kGears[0]; ++g)
            dat += std::string(c.key) + kGears[g] + "=" + c.values[g] + "\n";
    return dat + "\n[Sound]\nEngineSoundName=chevy\n";
}

// z forward, y up, x to the left; the origin in the body's centre. The
// body and cabin fill the chassis builder's default box, end cylinders
// and roof.
struct CarShape
{
    // The scale widens the standard boxes about the middle plane but leaves the tyres alone, which
    // take their distance from trackX.
    float scaleX = 1.0f, trackX = kCarTrackX;
    std::vector<ModelBox> extra;
};

// `without` drops tyres and boxes by exact name, and a name that matches nothing has no effect. A
// null `dat` selects the default data text.
bool WriteCar(Tree &tree, const std::string &folder, const VnRGBA &paint, const std::vector<std::string> &without = {},
              const std::string *dat = nullptr, const CarShape &shape = CarShape())
{
    // The origin lies the ride height above the road, so a tyre centre at this y puts the tyre's
    // lowest point at -kCarRideHeight, on the road.
    const float y = kCarTyreRadius - kCarRideHeight, zf = kCarFrontAxleZ, zr = kCarRearAxleZ, x = shape.trackX;
    const float r = kCarTyreRadius, hw = kCarTyreHalfWidth;
    // The u_ tyres stand exactly where the plain ones do and differ in name and paint.
    std::vector<ModelTyre> tyres = {
        {"TireLF", {x, y, zf}, r, hw, 1},        {"TireRF", {-x, y, zf}, r, hw, 1},
        {"TireLB", {x, y, zr}, r, hw, 1},        {"TireRB", {-x, y, zr}, r, hw, 1},
        {"u_tire1_LB", {x, y, zr}, r, hw, 3},    {"u_tire1_RB", {-x, y, zr}, r, hw, 3},
        {"u_tire1_LF", {x, y, zf}, r, hw, 3},    {"u_tire1_RF", {-x, y, zf}, r, hw, 3},
        {"u_tire3_LB", {x, y, zr}, r, hw, 3},    {"u_tire3_LF", {x, y, zf}, r, hw, 3},
    };
    // Each pane begins where the cabin ends: the cabin's front is at z = -0.6 + 0.5 = -0.1, and
    // WinF reaches from there to -0.08.
    std::vector<ModelBox> boxes = {
        {"Cabin", {0.0f, 0.3f, -0.6f}, {0.75f, 0.25f, 0.5f}, 0},
        {"WinF", {0.0f, 0.32f, -0.09f}, {0.68f, 0.18f, 0.01f}, 2},
        {"WinB", {0.0f, 0.32f, -1.11f}, {0.68f, 0.18f, 0.01f}, 2},
        {"WinL", {0.76f, 0.32f, -0.6f}, {0.01f, 0.18f, 0.42f}, 2},
        {"WinR", {-0.76f, 0.32f, -0.6f}, {0.01f, 0.18f, 0.42f}, 2},
        {"Driver", {0.35f, 0.15f, -0.55f}, {0.15f, 0.2f, 0.15f}, 4},
        {"u_wing1", {0.0f, 0.35f, -1.9f}, {0.8f, 0.04f, 0.15f}, 3},
        {"u_blower2", {0.0f, 0.3f, 1.2f}, {0.25f, 0.1f, 0.3f}, 3},
        {"u_nitro", {0.4f, 0.0f, -1.7f}, {0.1f, 0.1f, 0.25f}, 3},
        {"u_dice", {0.0f, 0.45f, -0.15f}, {0.05f, 0.05f, 0.05f}, 4},
        {"u_muff", {-0.5f, -0.35f, -2.0f}, {0.06f, 0.06f, 0.2f}, 3},
        {"u_air", {0.0f, 0.27f, 0.6f}, {0.3f, 0.03f, 0.3f}, 3},
        {"MainBody", {0.0f, -0.05f, -0.15f}, {0.865f, 0.285f, 1.985f}, 0},
    };
    auto kept = [&](const char *name) { return std::find(without.begin(), without.end(), name) == without.end(); };
    // Removing keeps the order of the rest, which the place of MainBody at the end relies on.
    tyres.erase(std::remove_if(tyres.begin(), tyres.end(), [&](const ModelTyre &t) { return !kept(t.name); }), tyres.end());
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [&](const ModelBox &b) { return !kept(b.name); }), boxes.end());
    // Centre and half width scale together, so the panes stay against the cabin: at 1.2 the
    // cabin's side and WinL's inner face both move from 0.75 to 0.9. The extra boxes join
    // afterwards and keep the sizes they were given.
    for (ModelBox &b : boxes)
        b.at[0] *= shape.scaleX, b.half[0] *= shape.scaleX;
    // The body stays last: the model reader lists it first.
    boxes.insert(boxes.end() - (boxes.empty() || std::string(boxes.back().name) != "MainBody" ? 0 : 1),
                 shape.extra.begin(), shape.extra.end());
    // The boxes and tyres pick these by position: 0 the body, 1 the tyres, 2 the glass, 3 the
    // bolt-on parts, 4 the driver and the dice. Extra boxes index the same list.
    const std::vector<VnRGBA> paints = {paint, {30, 30, 30, 255}, {90, 130, 160, 140}, {150, 150, 155, 255},
                                        {210, 170, 140, 255}};
    // The data file is written only once the model has been.
    return WriteBoxTyreModel(tree, folder + "/Car.dff", boxes, tyres, paints) &&
           WriteText(tree, folder + "/Car.dat", dat ? *dat : CarDat());
}
} // namespace

std::string CarDatText() { return CarDat(); }

// Keeps the standard shape with a fixed paint; only the missing parts and the data text vary.
bool WriteCarVariant(Tree &tree, const std::string &folder, const std::vector<std::string> &without,
                     const std::string &dat)
{
    return WriteCar(tree, folder, {200, 200, 40, 255}, without, &dat);
}

// Keeps all the standard parts. A wider body needs a matching trackX from the caller, since scaleX
// does not move the tyres.
bool WriteCarShape(Tree &tree, const std::string &folder, const VnRGBA &paint, float scaleX, float trackX,
                   const std::vector<ModelBox> &extra, const std::string &dat)
{
    CarShape shape;
    shape.scaleX = scaleX, shape.trackX = trackX, shape.extra = extra;
    return WriteCar(tree, folder, paint, {}, &dat, shape);
}

std::string CarCheckPointsText()
{
    // The leading newline lets the section follow other text, set off by a blank line if that text
    // already ends its last line.
    return "\n[CheckPoints]\nCheck0=90\nCheck1=20\nCheck2=25\nCheck3=30\nCheck4=35\n";
}

bool WriteCars(Tree &tree)
{
    // The two cars differ only in folder and paint; the second is not tried if the first fails.
    return WriteCar(tree, kCarFolders[0], {40, 60, 170, 255}) && WriteCar(tree, kCarFolders[1], {20, 20, 25, 255});
}
} // namespace qvdata

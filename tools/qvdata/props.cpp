// The level's props: the cached models of the point props and their
// placements, the hot-dog stand, the animated fan and flag, the billboard
// and its numbered textures, the blimp's spline, model and sound, the
// street lamps' lights and the corona and smoker files.
#include <cmath>
#include <cstring>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/plugin/hanim/stdkey.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bamatrix.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bamateri.h"

namespace qvdata
{
namespace
{
const VnRGBA kRed = {200, 30, 30, 255}, kOrange = {240, 120, 20, 255}, kGrey = {110, 110, 115, 255},
             kGreen = {40, 120, 50, 255}, kWhite = {235, 235, 235, 255}, kWood = {150, 100, 50, 255},
             kBlue = {40, 60, 200, 255}, kYellow = {230, 200, 40, 255};
constexpr float kTurn = 6.2831853f;

// One more user-data array of strings on the frame.
bool AddStrings(VnFrame *frame, const char *arrayName, const std::vector<std::string> &strings)
{
    const VnInt32 index = VpUserDataAddArray(vpUSERDATAFRAME, frame, arrayName, vpUSERDATASTRING, VnInt32(strings.size()));
    VpUserDataArray *array = index >= 0 ? VpUserDataGetArray(vpUSERDATAFRAME, frame, index) : nullptr;
    bool ok = array != nullptr;
    for (size_t i = 0; ok && i < strings.size(); ++i)
        ok = VpUserDataArraySetString(array, VnInt32(i), strings[i].c_str());
    return ok;
}

// The clump's root frame carries the entry ("mass 20", "fps 3").
ModelFinish RootUserData(std::string entry)
{
    return [entry](VpClump *clump) { return AddStrings(VpClumpGetFrame(clump), "user", {entry}); };
}

// The first string of the atomic's frame's first array.
std::string FrameName(VnFrame *frame)
{
    const VpUserDataArray *a = frame && VnFrameGetUserDataArrayCount(frame) > 0 ? VnFrameGetUserDataArray(frame, 0) : nullptr;
    const char *s = a && a->format == vpUSERDATASTRING ? VpUserDataArrayGetString(a, 0) : nullptr;
    return s ? s : "";
}

struct AtomicByName
{
    const char *name;
    VpAtomic *found;
};

VpAtomic *MatchAtomic(VpAtomic *atomic, void *data)
{
    auto *s = static_cast<AtomicByName *>(data);
    if (FrameName(VpAtomicGetFrame(atomic)) == s->name)
    {
        s->found = atomic;
        return nullptr;
    }
    return atomic;
}

VpAtomic *NamedAtomic(VpClump *clump, const char *name)
{
    AtomicByName search = {name, nullptr};
    VpClumpForAllAtomics(clump, MatchAtomic, &search);
    return search.found;
}

void Put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// ---- The point props --------------------------------------------------------------

struct PropModel
{
    const char *name;
    std::vector<ModelBox> boxes;
    std::vector<VnRGBA> paints;
    const char *userData; // null: none
};

// Each model stands on its origin's plane: the boxes rise from y 0.
const std::vector<PropModel> &PropModels()
{
    static const std::vector<PropModel> models = {
        {"hydrant", {{"hydrant", {0, 0.4f, 0}, {0.2f, 0.4f, 0.2f}, 0}, {"Cap", {0, 0.85f, 0}, {0.12f, 0.05f, 0.12f}, 1}},
         {kRed, kGrey}, "mass 20"},
        {"cone", {{"Base", {0, 0.03f, 0}, {0.3f, 0.03f, 0.3f}, 0}, {"Body", {0, 0.4f, 0}, {0.12f, 0.35f, 0.12f}, 0}},
         {kOrange}, "MASS 2"},
        {"bin", {{"Bin", {0, 0.5f, 0}, {0.3f, 0.5f, 0.3f}, 0}}, {kGreen}, nullptr},
        {"hotdogstand",
         {{"Cart", {0, 0.6f, 0}, {1.2f, 0.5f, 0.6f}, 0}, {"Awning", {0, 1.9f, 0}, {1.3f, 0.05f, 0.8f}, 1}},
         {kWhite, kRed}, "mass 60"},
    };
    return models;
}

bool WritePropModels(Tree &tree)
{
    for (const PropModel &m : PropModels())
    {
        const std::string path = std::string("Data/Models/Objects/") + m.name + ".dff";
        const bool ok = m.userData ? WriteBoxModel(tree, path, m.boxes, m.paints, false, nullptr, RootUserData(m.userData))
                                   : WriteBoxModel(tree, path, m.boxes, m.paints, false, nullptr);
        if (!ok)
            return false;
    }
    return true;
}

// A placement turned `heading` about y and tipped `tilt` degrees about its
// own x, `lift` above the ground.
VnMatrix TiltedPlacement(const PropPlace &p, float tilt)
{
    VnMatrix m = PlacementMatrix(p.x, GroundHeight(p.x, p.z) + p.lift, p.z, p.heading);
    if (tilt != 0.0f)
    {
        const VnV3d pos = m.pos;
        const VnV3d right = m.right;
        m.pos = {0, 0, 0};
        VnMatrixRotate(&m, &right, tilt, 2); // after the heading
        m.pos = pos;
        VnMatrixUpdate(&m);
    }
    return m;
}

// The crate of the Points folder has no cached model: the file is the prop.
bool WriteCrate(Tree &tree, const std::string &relative, const VnMatrix &place)
{
    return WriteBoxModel(tree, relative, {{"Crate", {0, 0.35f, 0}, {0.35f, 0.35f, 0.35f}, 0}}, {kWood}, false, &place,
                         RootUserData("mass0.5"));
}

bool WritePoints(Tree &tree)
{
    for (const PropPlace &p : PointPlaces())
    {
        const std::string file = p.file;
        const float tilt = file.find("hydrant2") != std::string::npos ? 20.0f : 0.0f;
        const VnMatrix place = TiltedPlacement(p, tilt);
        const bool ok = file.find("crate") != std::string::npos ? WriteCrate(tree, LevelPath(file), place)
                                                                : WritePlacementClump(tree, LevelPath(file), place);
        if (!ok)
            return false;
    }
    return true;
}

// ---- Animations ---------------------------------------------------------------------

// One node turning a full circle about y in `loop` seconds.
VtAnimAnimation *SpinAnimation(float loop, float height)
{
    constexpr int32_t keys = 5;
    VtAnimAnimation *anim = VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID, keys, 0, loop);
    if (!anim)
        return nullptr;
    auto *frames = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
    for (int32_t k = 0; k < keys; ++k)
    {
        const float phase = float(k) / float(keys - 1), turn = kTurn * phase;
        frames[k].prevFrame = k > 0 ? &frames[k - 1] : nullptr;
        frames[k].time = loop * phase;
        frames[k].q = {0.0f, std::sin(0.5f * turn), 0.0f, std::cos(0.5f * turn)};
        frames[k].t = {0.0f, height, 0.0f};
    }
    return anim;
}

// The flag's cloth: two delta targets that swing its free end to either
// side, added to the cloth's geometry through the plug-in's own reader.
constexpr int32_t kClothVertices = 24; // a box
constexpr float kClothLength = 2.0f;

Bytes ClothTargets(const VpGeometry *g)
{
    const VnV3d *p = g->morphTarget[0].verts;
    Bytes body;
    Put32(body, 2);
    for (int32_t t = 0; t < 2; ++t)
    {
        Put32(body, 0); // no name
        Put32(body, vpDMORPHPOSITIONS);
        Put32(body, vpGEOMETRYLOCKVERTICES);
        Put32(body, 1);
        Put32(body, kClothVertices);
        body.push_back(uint8_t(0x80 | kClothVertices));
        for (int32_t v = 0; v < kClothVertices; ++v)
        {
            const float along = std::fmax(0.0f, p[v].x) / kClothLength;
            Put32(body, RealBits(0.0f));
            Put32(body, RealBits(0.0f));
            Put32(body, RealBits((t == 0 ? 0.6f : -0.6f) * along));
        }
        for (int32_t e = 0; e < 4; ++e)
            Put32(body, RealBits(0.0f));
    }
    return Chunk(vnCHUNKEXTENSION, Chunk(vpIDDMORPHPLUGIN, body));
}

bool AddClothTargets(VpClump *clump)
{
    VpAtomic *cloth = NamedAtomic(clump, "Cloth");
    VpGeometry *g = cloth ? VpAtomicGetGeometry(cloth) : nullptr;
    if (!g || g->numVertices != kClothVertices || !g->morphTarget)
        return false;
    const Bytes bytes = ClothTargets(g);
    VnMemory memory = {const_cast<VnUInt8 *>(bytes.data()), VnUInt32(bytes.size())};
    VnStream *s = VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &memory);
    const bool ok = s && _vnPluginRegistryReadDataChunks(&geometryTKList, s, g) && VpDMorphGeometryGetNumDMorphTargets(g) == 2;
    if (s)
        VnStreamClose(s, nullptr);
    return ok;
}

// Target 0 rises while target 1 falls and back, 1.0 s a swing, looping.
Bytes FlagAnimation()
{
    std::vector<uint32_t> words = {vpDMORPHANIMATIONMAXVERSION, 0, 2, 0};
    for (int32_t t = 0; t < 2; ++t)
    {
        words.push_back(2);
        const float a = t == 0 ? 0.0f : 1.0f, b = 1.0f - a;
        const float frames[2][2] = {{a, b}, {b, a}};
        for (int32_t k = 0; k < 2; ++k)
        {
            words.push_back(RealBits(frames[k][0]));
            words.push_back(RealBits(frames[k][1]));
            words.push_back(RealBits(1.0f));
            words.push_back(RealBits(1.0f));
            words.push_back(uint32_t(1 - k)); // the other frame next
        }
    }
    return Chunk(vpCHUNKDMORPHANIMATION, WordStruct(words));
}

bool WriteAnimations(Tree &tree)
{
    const std::string folder = LevelPath("Objects/Animations/");
    // The roof fan: blades 5 above its corner, turning in 2 s.
    constexpr float kFanHeight = 5.0f, kFanLoop = 2.0f;
    const VnMatrix fanPlace = PlacementMatrix(83.0f, GroundHeight(83.0f, 83.0f), 83.0f, 0.0f);
    if (!WriteBoxModel(tree, folder + "fan.dff", {{"Blades", {0, kFanHeight, 0}, {1.5f, 0.3f, 0.2f}, 0}}, {kGrey},
                       true, &fanPlace))
        return false;
    VtAnimAnimation *spin = SpinAnimation(kFanLoop, kFanHeight);
    const Bytes anm = spin ? AnimationBytes(spin) : Bytes();
    if (spin)
        VtAnimAnimationDestroy(spin);
    if (anm.empty() || !WriteBytes(tree, folder + "fan.anm", anm.data(), anm.size()))
        return tree.Fail("the fan's loop could not be written");
    // The flag on its pole across the road, waving at twice its
    // animation's speed.
    const VnMatrix flagPlace = PlacementMatrix(124.0f, GroundHeight(124.0f, 62.0f), 62.0f, 0.0f);
    const std::vector<ModelBox> flag = {{"Pole", {0, 2.5f, 0}, {0.05f, 2.5f, 0.05f}, 0},
                                        {"Cloth", {0, 4.3f, 0}, {0.5f * kClothLength, 0.5f, 0.02f}, 1}};
    ModelFinish finish = [](VpClump *clump) {
        return AddClothTargets(clump) && AddStrings(VpClumpGetFrame(clump), "user", {"AnimSpeed 2"});
    };
    if (!WriteBoxModel(tree, folder + "flag.dff", flag, {kGrey, kBlue}, false, &flagPlace, finish))
        return false;
    const Bytes dma = FlagAnimation();
    return !dma.empty() && WriteBytes(tree, folder + "flag.dma", dma.data(), dma.size());
}

// ---- The billboard ----------------------------------------------------------------

constexpr int32_t kBillboardFrames = 6, kBillboardSize = 64;

bool WriteBillboard(Tree &tree)
{
    const std::string folder = LevelPath("Objects/AnimatedSign/");
    // Beside the ring road, its face toward the traffic coming along it.
    const VnMatrix place = PlacementMatrix(100.0f, GroundHeight(100.0f, 84.0f), 84.0f, 270.0f);
    // The board's face is textured (a surface texture of the level until
    // the sign's own frames take over). The reader lists the atomics in the
    // reverse of the order they are added: the board, added last, is the
    // first, whose first material the sign switches.
    ModelFinish finish = [](VpClump *clump) {
        VpAtomic *board = NamedAtomic(clump, "Board");
        VpGeometry *g = board ? VpAtomicGetGeometry(board) : nullptr;
        VpMaterial *m = g && g->matList.numMaterials > 0 ? g->matList.materials[0] : nullptr;
        VnTexture *t = m ? PictureTexture(MakePicture(4, 4), SurfaceTextureName(kConcrete)) : nullptr;
        if (!t)
            return false;
        VpMaterialSetTexture(m, t);
        VnTextureDestroy(t); // the material holds it
        return AddStrings(VpClumpGetFrame(clump), "user", {"fps 3"});
    };
    if (!WriteBoxModel(tree, folder + "Billboard.dff",
                       {{"Post", {0, 1.25f, 0}, {0.1f, 1.25f, 0.1f}, 1}, {"Board", {0, 4.0f, 0}, {2.0f, 1.5f, 0.1f}, 0}},
                       {kWhite, kGrey}, false, &place, finish))
        return false;
    for (int32_t i = 0; i < kBillboardFrames; ++i)
    {
        Picture p = MakePicture(kBillboardSize, kBillboardSize);
        p.Fill(0, 0, kBillboardSize, kBillboardSize, uint8_t(40 * i), 40, uint8_t(200 - 30 * i));
        PaintText(p, 16, 4, std::to_string(i), 8, 255, 255, 255);
        if (!WritePicture(tree, folder + "Textures/Billboard" + std::to_string(i) + ".png", p))
            return false;
    }
    return true;
}

// ---- The blimp ----------------------------------------------------------------------

constexpr int32_t kBlimpPoints = 24;
constexpr float kBlimpHeight = 40.0f, kBlimpRadius = 100.0f;

bool WriteBlimp(Tree &tree)
{
    const std::string folder = LevelPath("Objects/SplineObjects/");
    std::vector<std::array<float, 3>> loop;
    const float centre = 0.5f * (kTownMin + kTownMax);
    for (int32_t i = 0; i < kBlimpPoints; ++i)
    {
        const float a = kTurn * float(i) / float(kBlimpPoints);
        loop.push_back({centre + kBlimpRadius * std::cos(a), kBlimpHeight, centre + kBlimpRadius * std::sin(a)});
    }
    Rng rng = Rng(tree.seed).Fork("blimp");
    return WriteTrack(tree, folder + "Blimp1.spl", "Blimp", loop) &&
           WriteBoxModel(tree, folder + "blimp1.dff",
                         {{"Envelope", {0, 0, 0}, {2.5f, 2.5f, 8.0f}, 0}, {"Gondola", {0, -3.0f, 1.0f}, {0.8f, 0.5f, 2.0f}, 1}},
                         {kWhite, kGrey}, false, nullptr) &&
           WriteBlipWav(tree, "Data/Sounds/blimp.wav", 70.0, 2.0, 0.3, rng) &&
           WriteText(tree, "Data/Sounds/blimp.smx", "smx 1\nvolume 0.8\nlayer 1000 blimp.wav\nloop 1\n");
}

// ---- Lights, coronas and smokers -------------------------------------------------------

bool WriteLights(Tree &tree)
{
    const std::string folder = LevelPath("Lights/");
    VnMatrix sun = PlacementMatrix(0.0f, 200.0f, 0.0f, 45.0f);
    const VnV3d right = sun.right;
    VnMatrixRotate(&sun, &right, 50.0f, 2);
    return WriteLightClump(tree, folder + "Lamp0.dff", PlacementMatrix(100.0f, 6.0f, 82.5f, 0.0f), {30.0f}) &&
           WriteLightClump(tree, folder + "Lamp1.dff", PlacementMatrix(170.0f, 6.0f, 61.5f, 0.0f), {30.0f}) &&
           WriteLightClump(tree, folder + "Sun.dff", sun, {0.0f});
}

bool WriteCoronas(Tree &tree)
{
    std::vector<ModelBox> heads;
    // The ring road's lamps on both sidewalks.
    for (float x : {90.0f, 120.0f, 180.0f})
        for (float z : {61.5f, 82.5f})
            heads.push_back({"corona lamp|cluster", {x, GroundHeight(x, z) + 6.0f, z}, {0.2f, 0.1f, 0.2f}, 0});
    // The traffic heads at the crossing of the ring road with the x = 216
    // street: the a set facing along the ring road, the b set across it.
    const char *const a[] = {"corona red|reda", "corona yellow|yellowa", "corona green|greena"};
    const char *const b[] = {"corona red|redb", "corona yellow|yellowb", "corona green|greenb"};
    for (int32_t i = 0; i < 3; ++i)
    {
        const float y = GroundHeight(207.0f, 63.0f) + 4.6f - 0.35f * float(i);
        heads.push_back({a[i], {207.0f, y, 63.0f}, {0.15f, 0.15f, 0.1f}, uint16_t(1 + i)});
        heads.push_back({b[i], {225.0f, y, 81.0f}, {0.1f, 0.15f, 0.15f}, uint16_t(1 + i)});
    }
    const VnRGBA red = {230, 20, 20, 255}, green = {30, 220, 60, 255};
    return WriteBoxModel(tree, LevelPath("Objects/Coronas/StreetLamps.dff"), heads, {kYellow, red, kYellow, green},
                         false, nullptr);
}

bool WriteSmokers(Tree &tree)
{
    // A chimney on the corner building: smoke from its top, a flame and a
    // torch on its wall, the torch's at-axis along the wall.
    const float x = 146.0f, z = 146.0f, g = GroundHeight(x, z);
    ModelFinish finish = [](VpClump *clump) {
        VpAtomic *torch = NamedAtomic(clump, "torch");
        VnFrame *f = torch ? VpAtomicGetFrame(torch) : nullptr;
        if (!f)
            return false;
        const VnV3d up = {0.0f, 1.0f, 0.0f};
        const VnV3d at = f->modelling.pos;
        f->modelling.pos = {0, 0, 0};
        VnMatrixRotate(&f->modelling, &up, 90.0f, 2);
        f->modelling.pos = at;
        VnMatrixUpdate(&f->modelling);
        return true;
    };
    return WriteBoxModel(tree, LevelPath("Objects/Smokers/Chimney0.dff"),
                         {{"smoke", {x, g + 12.0f, z}, {0.4f, 0.4f, 0.4f}, 0},
                          {"flame", {x + 1.0f, g + 2.0f, z}, {0.2f, 0.3f, 0.2f}, 1},
                          {"torch", {x, g + 2.5f, z + 1.0f}, {0.1f, 0.3f, 0.1f}, 1}},
                         {kGrey, kOrange}, false, nullptr, finish);
}
} // namespace

bool WriteLightClump(Tree &tree, const std::string &relative, const VnMatrix &place, const std::vector<float> &radii)
{
    ModelFinish finish = [radii](VpClump *clump) {
        for (float radius : radii)
        {
            VpLight *light = VpLightCreate(radius > 0.0f ? vpLIGHTPOINT : vpLIGHTDIRECTIONAL);
            if (!light)
                return false;
            const VnRGBAReal warm = {1.0f, 0.85f, 0.6f, 1.0f};
            VpLightSetColor(light, &warm);
            if (radius > 0.0f)
                VpLightSetRadius(light, radius);
            VpLightSetFrame(light, VpClumpGetFrame(clump));
            VpClumpAddLight(clump, light);
        }
        return true;
    };
    return WriteBoxModel(tree, relative, {{"Lamp", {0, 0, 0}, {0.1f, 0.1f, 0.1f}, 0}}, {kYellow}, false, &place, finish);
}

const std::vector<PropPlace> &PointPlaces()
{
    // On the ring road's sidewalks (z 61..64 and 80..83) and a row of cones
    // across the x = 144 street at z = 120; placed above the ground and
    // turned, one hydrant tipped.
    static const std::vector<PropPlace> places = {
        {"Objects/Points/hydrant1.dff", 104.0f, 82.0f, 30.0f, 0.5f},
        {"Objects/Points/hydrant2.dff", 172.0f, 62.0f, 200.0f, 1.5f},
        {"Objects/Points/cone1.dff", 138.0f, 120.0f, 0.0f, 0.5f},
        {"Objects/Points/cone2.dff", 139.7f, 120.0f, 15.0f, 0.6f},
        {"Objects/Points/cone3.dff", 141.4f, 120.0f, 30.0f, 0.7f},
        {"Objects/Points/cone4.dff", 143.1f, 120.0f, 45.0f, 0.8f},
        {"Objects/Points/cone5.dff", 144.8f, 120.0f, 60.0f, 0.9f},
        {"Objects/Points/cone6.dff", 146.5f, 120.0f, 75.0f, 1.0f},
        {"Objects/Points/cone7.dff", 148.2f, 120.0f, 90.0f, 1.1f},
        {"Objects/Points/cone8.dff", 149.9f, 120.0f, 105.0f, 1.2f},
        {"Objects/Points/bin1.dff", 112.0f, 62.0f, 0.0f, 1.0f},
        {"Objects/Points/bin2.dff", 184.0f, 82.0f, 80.0f, 2.0f},
        {"Objects/Points/crate1.dff", 60.0f, 82.0f, 10.0f, 1.0f},
        {"Objects/HotDog/Stand/hotdogstand1.dff", 130.0f, 82.0f, 180.0f, 0.5f},
    };
    return places;
}

bool WriteProps(Tree &tree)
{
    return WritePropModels(tree) && WritePoints(tree) && WriteAnimations(tree) && WriteBillboard(tree) &&
           WriteBlimp(tree) && WriteLights(tree) && WriteCoronas(tree) && WriteSmokers(tree);
}
} // namespace qvdata

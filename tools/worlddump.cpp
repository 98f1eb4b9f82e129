// Dumps a model and a level as the engine loads them: the clump's frames,
// atomics, lights and cameras; the world's plane tree and sectors; and, for
// a scripted camera path through the level with the model placed along it,
// the sectors in view and the atomics drawn in each frame. With --demo the
// tool first writes a model and a level of its own through the engine's
// writers (a three-part truck and an 8 x 8 grid of floor sectors).
//
//   worlddump --demo DIR          writes DIR/demo.dff and DIR/demo.bsp, then dumps them
//   worlddump MODEL.dff LEVEL.bsp
//
// The engine runs on the recording device: nothing is shown, and the
// drawing is counted at the atomics' and sectors' render callbacks.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9record.h"
#include "tools/gridworld.h"
#include "tools/stream_file.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/tool/world/vtworld.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
// Starts the engine, gets a model and a level from files, prints both, then walks a camera through
// the level. main numbers the sectors once, and that one map serves both the printed tree and the
// per-frame lists, so a number means the same sector in either. The render callbacks report
// through the two counters here, which Walk clears before a frame and prints after it. Errors go
// through Fail, whose result becomes the exit code. The clump and the world are destroyed while
// the engine still runs.
int atomicsDrawn = 0;
int sectorsDrawn = 0;

// Takes the place of an atomic's own render callback, so rendering only raises the counter. Walk
// installs it on its clones and leaves the loaded model's atomics as they are.
VpAtomic *CountAtomic(VpAtomic *atomic)
{
    ++atomicsDrawn;
    return atomic;
}
VpWorldSector *CountSector(VpWorldSector *sector)
{
    ++sectorsDrawn;
    return sector;
}

// Prints the engine's last error beside the message and returns 1, so a caller can report and
// leave in one statement: `return Fail(...)`.
int Fail(const char *what)
{
    VnError e;
    VnErrorGet(&e);
    std::fprintf(stderr, "worlddump: %s (engine error %d 0x%08X)\n", what, e.pluginID,
                 static_cast<unsigned>(e.errorCode));
    return 1;
}

// A box of eight corners and twelve triangles, half-sizes hx, hy, hz.
VpGeometry *Box(float hx, float hy, float hz, VpMaterial *material)
{
    VpGeometry *g = VpGeometryCreate(8, 12, vpGEOMETRYPOSITIONS);
    if (!g)
        return nullptr;
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    // The bits of the corner number choose the signs: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 (binary 101) is (hx, -hy, hz).
    for (int i = 0; i < 8; ++i)
        t->verts[i] = {i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz};
    // Corners are listed around each face so that the right-hand rule gives an outward normal.
    // Face {0, 2, 3, 1} lies at z = -hz, and its edges 0-2 and 0-3 give a normal along -z. Keep
    // that order when changing the table.
    static const VnUInt16 faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int f = 0; f < 6; ++f)
    {
        const VnUInt16 *q = faces[f];
        // Both triangles share the diagonal from q[0] to q[2]: face {0, 2, 3, 1} becomes (0, 2, 3)
        // and (0, 3, 1).
        g->triangles[2 * f] = {{q[0], q[1], q[2]}, 0};
        g->triangles[2 * f + 1] = {{q[0], q[2], q[3]}, 0};
    }
    VpMaterialListAppendMaterial(&g->matList, material);
    VnSphere sphere;
    // The sphere is worked out from the vertices, so this has to come after the loop that fills
    // them.
    VpMorphTargetCalcBoundingSphere(t, &sphere);
    t->boundingSphere = sphere;
    VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
    return VpGeometryUnlock(g);
}

// A cab, a trailer and a load on the trailer, and a lamp on the cab.
VpClump *DemoClump()
{
    VpClump *clump = VpClumpCreate();
    VnFrame *root = VnFrameCreate();
    VpMaterial *paint = VpMaterialCreate();
    if (!clump || !root || !paint)
        return nullptr;
    VpClumpSetFrame(clump, root);
    // The load sits on the trailer's frame.
    struct Part
    {
        VnV3d at;
        VnV3d half;
        // A parent must stand earlier in the table than its child, because made[] is filled in
        // table order. The load's position is relative to the trailer: its centre ends at height
        // 1.5 + 2 = 3.5 and its underside at 3, which is the trailer's top (1.5 + 1.5).
        int parent;  // index of the part, -1 for the root
    } parts[] = {{{0, 1.5f, 3}, {1.2f, 1.5f, 1.2f}, -1}, {{0, 1.5f, -3}, {1.2f, 1.5f, 4}, -1}, {{0, 2, 0}, {1, 0.5f, 2}, 1}};
    VnFrame *made[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        const Part &p = parts[i];
        VnFrame *parent = p.parent < 0 ? root : made[p.parent];
        VnFrame *f = VnFrameCreate();
        VpGeometry *g = Box(p.half.x, p.half.y, p.half.z, paint);
        VpAtomic *a = VpAtomicCreate();
        if (!f || !g || !a)
            return nullptr;
        made[i] = f;
        f->modelling.pos = p.at;
        VnFrameAddChild(parent, f);
        VpAtomicSetFrame(a, f);
        VpAtomicSetGeometry(a, g, 0);
        // Gives up the local hold on the geometry. The atomic still needs it, so this must stay
        // after VpAtomicSetGeometry.
        VpGeometryDestroy(g);
        VpClumpAddAtomic(clump, a);
    }
    // The three boxes share this one material. The local hold is dropped only after the last box
    // has put it in its list.
    VpMaterialDestroy(paint);
    VpLight *lamp = VpLightCreate(vpLIGHTPOINT);
    if (!lamp)
        return nullptr;
    VpLightSetRadius(lamp, 12);
    VpLightSetFrame(lamp, root);
    VpClumpAddLight(clump, lamp);
    return clump;
}

template <typename Write> bool WriteFile(const std::string &path, Write write)
{
    return QvWriteStreamFile(path, write);
}

template <typename T, typename Read>
T *ReadFile(const std::string &path, VnUInt32 chunk, Read read)
{
    return QvReadStreamFile<T>(path, chunk, read);
}

// Sets both paths first, since main reads the files back through them. The level is attempted even
// if the model failed, and the result is true only when both were written.
bool WriteDemo(const std::string &dir, std::string *model, std::string *level)
{
    *model = dir + "/demo.dff";
    *level = dir + "/demo.bsp";
    VpClump *clump = DemoClump();
    const bool clumpOk = clump && WriteFile(*model, [clump](VnStream *s) { return VpClumpStreamWrite(clump, s); });
    if (clump)
        VpClumpDestroy(clump);
    // The grid is made as stream bytes and read into a world, so the level passes through the
    // engine's reader before its writer sees it.
    VpWorld *world = gridworld::Read(gridworld::WorldBytes(8, 16.0f));
    const bool worldOk = world && WriteFile(*level, [world](VnStream *s) { return VpWorldStreamWrite(world, s); });
    if (world)
        VpWorldDestroy(world);
    return clumpOk && worldOk;
}

// Turns one of the engine's "for all" calls into a vector, in visiting order. The lambda captures
// nothing, because it has to convert to a plain function pointer; the vector travels through the
// void pointer instead.
template <typename T>
std::vector<T *> All(VpClump *clump, VpClump *(*forAll)(VpClump *, T *(*)(T *, void *), void *))
{
    std::vector<T *> out;
    forAll(
        clump,
        [](T *x, void *d) {
            static_cast<std::vector<T *> *>(d)->push_back(x);
            return x;
        },
        &out);
    return out;
}

void DumpClump(const std::string &path, VpClump *clump)
{
    VnFrameList frames = {nullptr, 0};
    // A clump without a root frame leaves the list empty. No frames are then printed, every frame
    // number comes out as -1, and the release at the end is skipped.
    if (VpClumpGetFrame(clump))
        _vnFrameListInitialize(&frames, VpClumpGetFrame(clump));
    std::map<const VnFrame *, int> index;
    for (int i = 0; i < frames.count; ++i)
        index[frames.frames[i]] = i;
    // Gives a frame's place in the list, or -1 for null or for a frame outside this hierarchy. The
    // root of the list therefore prints parent -1 when it has none.
    const auto frameOf = [&index](const VnFrame *f) { return f && index.count(f) ? index[f] : -1; };
    const auto atomics = All<VpAtomic>(clump, VpClumpForAllAtomics);
    const auto lights = All<VpLight>(clump, VpClumpForAllLights);
    const auto cameras = All<VnCamera>(clump, VpClumpForAllCameras);
    std::printf("model %s: %d frames, %zu atomics, %zu lights, %zu cameras\n", path.c_str(), frames.count,
                atomics.size(), lights.size(), cameras.size());
    for (int i = 0; i < frames.count; ++i)
    {
        const VnFrame *f = frames.frames[i];
        // This is the position relative to the parent, not in the world: the demo's load shows (0,
        // 2, 0) although it stands at (0, 3.5, -3) in the model.
        const VnV3d &p = f->modelling.pos;
        std::printf("  frame %d: parent %d, at (%g, %g, %g)\n", i, frameOf(VnFrameGetParent(f)), p.x, p.y, p.z);
    }
    for (size_t i = 0; i < atomics.size(); ++i)
    {
        const VpAtomic *a = atomics[i];
        const VpGeometry *g = VpAtomicGetGeometry(a);
        // An atomic without geometry, or geometry without meshes, prints zeros for the counts it
        // lacks.
        std::printf("  atomic %zu: frame %d, flags %u, %d vertices, %d triangles, %d meshes, sphere radius %.3f\n",
                    i, frameOf(VpAtomicGetFrame(a)), VpAtomicGetFlags(a), g ? g->numVertices : 0,
                    g ? g->numTriangles : 0, g && g->mesh ? g->mesh->numMeshes : 0, a->boundingSphere.radius);
    }
    for (size_t i = 0; i < lights.size(); ++i)
        std::printf("  light %zu: type %u, frame %d, radius %g\n", i, VpLightGetType(lights[i]),
                    frameOf(VpLightGetFrame(lights[i])), VpLightGetRadius(lights[i]));
    for (size_t i = 0; i < cameras.size(); ++i)
        std::printf("  camera %zu: frame %d, near %g, far %g\n", i, frameOf(VnCameraGetFrame(cameras[i])),
                    cameras[i]->nearPlane, cameras[i]->farPlane);
    if (frames.frames)
        _vnFrameListDeinitialize(&frames);
}

// Indexed by a plane's type halved: types 0, 4 and 8 give places 0, 2 and 4, that is x, y and z.
// Types 2 and 6 land on a question mark.
const char kAxis[] = "x?y?z";

// Prints a node, then its left and right subtrees, two spaces deeper per level. The ids must come
// from the same world, because ids.at throws for a sector it does not hold.
void DumpNode(const VpSector *node, int depth, const std::map<const VpWorldSector *, int> &ids)
{
    const std::string indent(static_cast<size_t>(2 * depth + 2), ' ');
    // A negative type marks a leaf, which is a sector; other nodes are planes. The type has to be
    // tested before either cast, since it decides which structure the node really is.
    if (node->type < 0)
    {
        const auto *s = reinterpret_cast<const VpWorldSector *>(node);
        const VnBBox &b = s->tsBBox;
        std::printf("%ssector %d: %u vertices, %u triangles, %d meshes, %s box (%g, %g, %g)..(%g, %g, %g)\n",
                    indent.c_str(), ids.at(s), s->numVertices, s->numTriangles, s->mesh ? s->mesh->numMeshes : 0,
                    "tree", b.inf.x, b.inf.y, b.inf.z, b.sup.x, b.sup.y, b.sup.z);
        return;
    }
    const auto *p = reinterpret_cast<const VpPlaneSector *>(node);
    std::printf("%splane %c = %g (left to %g, right from %g)\n", indent.c_str(), kAxis[p->type / 2], p->value,
                p->leftValue, p->rightValue);
    DumpNode(p->leftSubTree, depth + 1, ids);
    DumpNode(p->rightSubTree, depth + 1, ids);
}

std::map<const VpWorldSector *, int> SectorIds(VpWorld *world)
{
    std::map<const VpWorldSector *, int> ids;
    VpWorldForAllWorldSectors(
        world,
        [](VpWorldSector *s, void *d) {
            auto &m = *static_cast<std::map<const VpWorldSector *, int> *>(d);
            // The size is read before the insertion, so numbers run 0, 1, 2 in visiting order.
            // Folding this into m[s] could count the new entry too, depending on evaluation order.
            const int n = static_cast<int>(m.size());
            m[s] = n;
            return s;
        },
        &ids);
    return ids;
}

void DumpWorld(const std::string &path, VpWorld *world, const std::map<const VpWorldSector *, int> &ids)
{
    const VnBBox &b = world->boundingBox;
    std::printf("level %s: %d sectors, %d materials, format 0x%08X, box (%g, %g, %g)..(%g, %g, %g)\n",
                path.c_str(), VtWorldGetNumWorldSectors(world), world->matList.numMaterials, world->flags, b.inf.x,
                b.inf.y, b.inf.z, b.sup.x, b.sup.y, b.sup.z);
    DumpNode(world->rootSector, 0, ids);
}

// Builds a rotation about the y axis. Yaw 0 looks along +z with right along +x; a quarter turn
// looks along +x with right along -z. The three axes stay at unit length and at right angles.
void Aim(VnFrame *f, VnV3d pos, float yaw)
{
    VnMatrix &m = f->modelling;
    m.at = {std::sin(yaw), 0, std::cos(yaw)};
    m.right = {std::cos(yaw), 0, -std::sin(yaw)};
    m.up = {0, 1, 0};
    m.pos = pos;
    // The matrix fields are written directly, so flags describing the earlier contents must not
    // survive. The frame is told of the change last, once the whole matrix is in place.
    m.flags = 0;
    VnFrameUpdateObjects(f);
}

// Copies of the model along the path, then the camera walked through the
// level; one line per frame.
int Walk(VpWorld *world, VpClump *model, const std::map<const VpWorldSector *, int> &ids)
{
    std::vector<VpClump *> placed;
    const VnBBox &b = world->boundingBox;
    for (int i = 0; i < 6; ++i)
    {
        VpClump *c = VpClumpClone(model);
        if (!c)
            return Fail("could not copy the model");
        // Puts each copy at the middle of one of six equal steps along the level's diagonal: t
        // runs from 1/12 for the first to 11/12 for the last, so none stands on the edge.
        const float t = (static_cast<float>(i) + 0.5f) / 6.0f;
        if (VnFrame *f = VpClumpGetFrame(c))
            f->modelling.pos = {b.inf.x + t * (b.sup.x - b.inf.x), 0, b.inf.z + t * (b.sup.z - b.inf.z)};
        VpClumpForAllAtomics(
            c, [](VpAtomic *a, void *) { return VpAtomicSetRenderCallBack(a, CountAtomic); }, nullptr);
        VpWorldAddClump(world, c);
        placed.push_back(c);
    }
    VpWorldSetSectorRenderCallBack(world, CountSector);

    VnCamera *camera = VnCameraCreate();
    VnFrame *eye = VnFrameCreate();
    if (!camera || !eye)
        return Fail("could not make the camera");
    VnCameraSetFrame(camera, eye);
    // The 320 by 240 rasters and the 0.5 by 0.375 view window have the same 4:3 shape. The two
    // must change together or the view is stretched.
    camera->frameBuffer = VnRasterCreate(320, 240, 0, vnRASTERTYPECAMERA);
    camera->zBuffer = VnRasterCreate(320, 240, 0, vnRASTERTYPEZBUFFER);
    const VnV2d window = {0.5f, 0.375f};
    VnCameraSetViewWindow(camera, &window);
    VnCameraSetNearClipPlane(camera, 0.5f);
    VnCameraSetFarClipPlane(camera, 60);
    VpWorldAddCamera(world, camera);
    std::printf("camera path: 8 frames, far clip 60\n");
    for (int frame = 0; frame < 8; ++frame)
    {
        const float t = static_cast<float>(frame) / 7.0f;
        // The path starts 8 units inside the low corner (t = 0) and ends 8 units inside the high
        // one (t = 1), at a constant height of 4.
        const VnV3d pos = {b.inf.x + 8 + t * (b.sup.x - b.inf.x - 16), 4, b.inf.z + 8 + t * (b.sup.z - b.inf.z - 16)};
        // Looks along the diagonal (45 degrees) of a square level and swings up to 1.5 radians to
        // either side, one full swing over the path. Frames 0 and 7 have yaw 0.79; frame 1 has
        // 0.79 + 1.5 * 0.78 = 1.96.
        const float yaw = 0.785398f + 1.5f * std::sin(6.2831853f * t);
        Aim(eye, pos, yaw);
        atomicsDrawn = sectorsDrawn = 0;
        // Without a window the device begins no scene; the world's hooks
        // around it run all the same.
        VnCameraBeginUpdate(camera);
        // The sector callback gets a single void pointer, so the number map, the text and the
        // count travel together.
        struct Seen
        {
            const std::map<const VpWorldSector *, int> *ids;
            std::string list;
            int count;
        } seen = {&ids, "", 0};
        VnCameraForAllSectorsInFrustum(
            camera,
            [](VpWorldSector *s, void *d) {
                auto *v = static_cast<Seen *>(d);
                // Puts a space before each number but the first, so sectors 3 and 4 read "3 4".
                // This count comes from the frustum query and is separate from sectorsDrawn, which
                // the render callback raises.
                if (v->count++)
                    v->list += ' ';
                v->list += std::to_string(v->ids->at(s));
                return s;
            },
            &seen);
        VpWorldRender(world);
        VnCameraEndUpdate(camera);
        // Takes out an error the update may have left without a window, so the run goes on and the
        // error is not printed.
        VnError ignored;
        VnErrorGet(&ignored);
        std::printf("  frame %d: eye (%.1f, %.1f, %.1f) yaw %.2f: %d sectors in view [%s], %d drawn, %d atomics drawn\n",
                    frame, pos.x, pos.y, pos.z, yaw, seen.count, seen.list.c_str(), sectorsDrawn, atomicsDrawn);
    }
    // Undoes the set-up in reverse: the camera leaves the world, loses its rasters and is
    // destroyed, and only then its frame. The world outlives this function, so each clone must
    // also leave it before being destroyed.
    VpWorldRemoveCamera(world, camera);
    VnRasterDestroy(camera->frameBuffer);
    VnRasterDestroy(camera->zBuffer);
    camera->frameBuffer = camera->zBuffer = nullptr;
    VnCameraDestroy(camera);
    VnFrameDestroy(eye);
    for (VpClump *c : placed)
    {
        VpWorldRemoveClump(world, c);
        VpClumpDestroy(c);
    }
    return 0;
}
} // namespace

// Returns 0 on success, 1 on a failure and 2 for wrong arguments. With --demo the two paths stay
// empty until WriteDemo fills them.
int main(int argc, char **argv)
{
    std::string model, level, demoDir;
    if (argc == 3 && !std::strcmp(argv[1], "--demo"))
        demoDir = argv[2];
    else if (argc == 3)
    {
        model = argv[1];
        level = argv[2];
    }
    else
    {
        std::fprintf(stderr, "usage: %s --demo DIR | %s MODEL.dff LEVEL.bsp\n", argv[0], argv[0]);
        return 2;
    }
    D3d9RecordConfigure(D3d9RecordDefaultConfig());
    static HWND window = nullptr;
    // The order matters: plug-ins attach between init and open, and the recording device is
    // configured before any of it. The chain stops at the first step that fails.
    if (!VnEngineInit(nullptr, 0, 1 << 20) || !VpWorldPluginAttach() || !VnEngineOpen(&window) || !VnEngineStart())
        return Fail("the engine did not start");
    int result = 0;
    if (!demoDir.empty() && !WriteDemo(demoDir, &model, &level))
        result = Fail("could not write the demo model and level");
    // After a failed demo write both reads are skipped and the pointers stay null, so control
    // falls through to the shared clean-up below.
    VpClump *clump = result ? nullptr : ReadFile<VpClump>(model, vpCHUNKCLUMP, VpClumpStreamRead);
    VpWorld *world = result ? nullptr : ReadFile<VpWorld>(level, vpCHUNKWORLD, VpWorldStreamRead);
    // Only the first failure is reported: if neither file can be read, the message names the
    // model.
    if (!result && !clump)
        result = Fail(("could not read the model " + model).c_str());
    else if (!result && !world)
        result = Fail(("could not read the level " + level).c_str());
    if (!result)
    {
        const auto ids = SectorIds(world);
        DumpClump(model, clump);
        DumpWorld(level, world, ids);
        result = Walk(world, clump, ids);
    }
    if (clump)
        VpClumpDestroy(clump);
    if (world)
        VpWorldDestroy(world);
    VnEngineStop();
    VnEngineClose();
    VnEngineTerm();
    return result;
}

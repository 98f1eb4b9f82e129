// Geometry chunks of clump streams: the struct (format, counts, prelit
// colours, texture sets, triangles, morph targets), the material list with
// its materials and their texture chunks (names looked up in the work
// folder, where a picture exists), and the extension chunk with the
// bin-mesh sub-chunk. A geometry read is used as a clump uses it: its
// materials' textures uploaded, its bounding spheres made, written back (the
// size announced must be the size written), locked and unlocked (the mesh
// header built again from the triangles), then destroyed.
#include "tests/fuzz/image_seeds.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/tool/bmp/vtbmp.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bamesh.h"

namespace
{
// Reads a geometry from the input, puts it through the steps a drawn one would meet, and checks
// that its announced size matches what is written. BeforeOpen registers the modules and the value
// plug-ins, whose offsets are kept here and are -1 until then; AfterStart supplies the picture
// that texture names can find. Run handles one input. MakeSeeds needs both hooks to have run: it
// fills boxes from MakeBox and saves them with the same writer that Run checks.
VnInt32 g_geometryValue = -1;
VnInt32 g_materialValue = -1;

void BeforeOpen()
{
    if (!_vpMaterialModuleRegister() || !_vpMeshModuleRegister() || !_vpGeometryModuleRegister() ||
        !_vpGeometryRegisterBinMeshStream())
        qvfuzz::Fail("the world modules did not register");
    g_geometryValue = qvfuzz::RegisterValuePlugin(VpGeometryRegisterPlugin, VpGeometryRegisterPluginStream);
    g_materialValue = qvfuzz::RegisterValuePlugin(VpMaterialRegisterPlugin, VpMaterialRegisterPluginStream);
}

void AfterStart()
{
    VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite);
    // StartEngine has already pointed the image path at the work folder, so the name "brick", in a
    // seed or an input, can find this file.
    qvfuzz::WriteFile(qvfuzz::WorkPath("brick.bmp"), qvfuzz::WrittenImage(VtBMPImageWrite, "b.bmp", 8, 8, 32));
}

VpMaterial *UseMaterial(VpMaterial *material, void *)
{
    if (VnTexture *texture = VpMaterialGetTexture(material))
        qvfuzz::UseTexture(texture);
    return material;
}

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    // Without a geometry chunk the reader is not called and geometry is null. The stream is closed
    // on both paths before the test below.
    VpGeometry *geometry =
        VnStreamFindChunk(stream, vpCHUNKGEOMETRY, nullptr, nullptr) ? VpGeometryStreamRead(stream) : nullptr;
    VnStreamClose(stream, nullptr);
    if (!geometry)
        return false;
    VpGeometryForAllMaterials(geometry, UseMaterial, nullptr);
    for (VnInt32 i = 0; i < geometry->numMorphTargets; ++i)
    {
        VnSphere sphere;
        // The sphere is thrown away: the point is to make the calculation walk the vertices that
        // were read, without changing what is written next.
        VpMorphTargetCalcBoundingSphere(VpGeometryGetMorphTarget(geometry, i), &sphere);
    }
    const VnUInt32 announced = VpGeometryStreamGetSize(geometry);
    const qvfuzz::Bytes written =
        qvfuzz::WrittenBytes([&](VnStream *out) { return VpGeometryStreamWrite(geometry, out) != nullptr; });
    // The announced size leaves out 12 bytes that the stream holds: 500 announced must be 512
    // written. Empty bytes mean the write failed, which is a refusal and not a mismatch.
    if (!written.empty() && written.size() != static_cast<size_t>(announced) + 12)
        qvfuzz::Fail("a geometry's announced size and its written bytes differ");
    bool unlocked = true;
    // Done after the write, so the bytes checked above come from the meshes as read. A native
    // geometry skips the rebuild and keeps unlocked true, leaving its acceptance to the write
    // alone.
    if (!(VpGeometryGetFlags(geometry) & vpGEOMETRYNATIVE))
    {
        VpGeometryLock(geometry, vpGEOMETRYLOCKALL);
        unlocked = VpGeometryUnlock(geometry) != nullptr;
    }
    VpGeometryDestroy(geometry);
    return !written.empty() && unlocked;
}

// A box of `sets` texture sets over 24 vertices and 12 triangles, faces 0-2
// in the first material, 3-5 in the second.
VpGeometry *MakeBox(VnUInt32 format, VnInt32 morphTargets, VpMaterial *first, VpMaterial *second)
{
    VpGeometry *g = VpGeometryCreate(24, 12, format);
    if (!g)
        return nullptr;
    // Only the targets beyond the first are added: a count of 2 asks for 1 more.
    if (morphTargets > 1 && VpGeometryAddMorphTargets(g, morphTargets - 1) < 0)
    {
        VpGeometryDestroy(g);
        return nullptr;
    }
    for (VnInt32 m = 0; m < g->numMorphTargets; ++m)
    {
        VpMorphTarget *t = VpGeometryGetMorphTarget(g, m);
        for (int v = 0; v < 24; ++v)
        {
            const float s = 1.0f + 0.5f * static_cast<float>(m);
            // Each four vertices form a square at one height, v / 4, from 0 to 5. Vertex 7 is at
            // (1, 1, 1), and in the second morph target, where s is 1.5, at (1.5, 1.5, 1.5).
            t->verts[v] = {s * static_cast<float>(v % 2), s * static_cast<float>(v / 2 % 2),
                           s * static_cast<float>(v / 4)};
            if (t->normals)
                t->normals[v] = {0.0f, 0.0f, v % 2 ? 1.0f : -1.0f};
        }
        VnSphere sphere;
        VpMorphTargetCalcBoundingSphere(t, &sphere);
        t->boundingSphere = sphere;
    }
    for (int v = 0; v < 24; ++v)
    {
        // Colours and texture sets are filled only where the format made them. The largest red
        // value is 10 * 23 = 230, which still fits a byte.
        if (g->preLitLum)
            g->preLitLum[v] = {static_cast<VnUInt8>(10 * v), 80, 200, 255};
        for (VnInt32 s = 0; s < g->numTexCoordSets; ++s)
            g->texCoords[s][v] = {static_cast<float>(v % 4) * 0.25f, static_cast<float>(s)};
    }
    for (int f = 0; f < 6; ++f)
    {
        const VnUInt16 base = static_cast<VnUInt16>(4 * f);
        const VnUInt16 m = f < 3 ? 0 : 1;
        // Two triangles split each square along its diagonal. For f = 4 the base is 16: triangles
        // 8 and 9 are (16, 17, 18) and (16, 18, 19), in material 1.
        g->triangles[2 * f] = {{base, static_cast<VnUInt16>(base + 1), static_cast<VnUInt16>(base + 2)}, m};
        g->triangles[2 * f + 1] = {{base, static_cast<VnUInt16>(base + 2), static_cast<VnUInt16>(base + 3)}, m};
    }
    // The order matters: the triangles name their material by place in this list, 0 for first and
    // 1 for second. Both come before the unlock, which builds the meshes from them.
    VpMaterialListAppendMaterial(&g->matList, first);
    VpMaterialListAppendMaterial(&g->matList, second);
    VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
    if (!VpGeometryUnlock(g))
    {
        VpGeometryDestroy(g);
        return nullptr;
    }
    return g;
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    VpMaterial *textured = VpMaterialCreate();
    VpMaterial *plain = VpMaterialCreate();
    if (!textured || !plain)
        return;
    if (VnTexture *brick = VnTextureRead("brick", nullptr))
    {
        VpMaterialSetTexture(textured, brick);
        // Gives up this function's own hold once the material has the texture. If the picture is
        // not found, the seeds are still made, without it.
        VnTextureDestroy(brick);
    }
    const VnRGBA seeThrough = {200, 100, 50, 128};
    VpMaterialSetColor(plain, &seeThrough);
    const VpSurfaceProperties props = {0.2f, 0.5f, 0.8f};
    VpMaterialSetSurfaceProperties(textured, &props);
    qvfuzz::SetPluginValue(plain, g_materialValue, 3);
    struct Shape
    {
        const char *name;
        VnUInt32 format;
        VnInt32 morphTargets;
        VpMaterial *second;
        VnInt32 value;
    };
    // The rows cover strips and lists, with and without normals and prelit colours. The third puts
    // 3 in the bits from 16 up (0x30000) instead of a texture flag, and lists one material twice.
    // Only the second has a non-zero value, so only its geometry writes the plug-in's sub-chunk.
    const Shape shapes[] = {
        {"strips-prelit-normals", vpGEOMETRYTRISTRIP | vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED |
                                      vpGEOMETRYPRELIT | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT,
         1, plain, 0},
        {"lists-two-sets", vpGEOMETRYPOSITIONS | vpGEOMETRYTEXTURED2 | vpGEOMETRYLIGHT, 1, plain, 7},
        {"three-sets-morphs", vpGEOMETRYTRISTRIP | vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | (3u << 16), 2,
         textured, 0},
        {"untextured", vpGEOMETRYPOSITIONS | vpGEOMETRYPRELIT, 1, plain, 0},
    };
    for (const Shape &shape : shapes)
    {
        VpGeometry *g = MakeBox(shape.format, shape.morphTargets, textured, shape.second);
        if (!g)
            continue;
        qvfuzz::SetPluginValue(g, g_geometryValue, shape.value);
        out.push_back(
            {shape.name, qvfuzz::WrittenBytes([&](VnStream *s) { return VpGeometryStreamWrite(g, s) != nullptr; })});
        qvfuzz::SetPluginValue(g, g_geometryValue, 0);
        VpGeometryDestroy(g);
    }
    qvfuzz::SetPluginValue(plain, g_materialValue, 0);
    // The boxes share these two materials, so they are released only after the last box is gone.
    VpMaterialDestroy(textured);
    VpMaterialDestroy(plain);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"geometry", true, BeforeOpen, AfterStart, Run, MakeSeeds};

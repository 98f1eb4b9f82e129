// Direct3D 9 drawing of skinned atomics: the device caps the choice rests on,
// the skin node (instancing, CPU blending into the vertex streams, drawing by
// fixed function or by generated vertex shaders with the bones in the
// constants) and the skin pipelines.
#include "vnsdk/plugin/skin2/d3d9/skind3d9pipesshared.h"

#include <cstring>
#include <initializer_list>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshaderutils.h"
#include "vnsdk/world/pipe/p2/d3d9/nodeD3D9AtomicAllInOne.h"

namespace
{
// RestoreDeviceCallBack finds the skin nodes in both pipelines by this string, so a node defined
// under another name would keep its old callbacks after a device reset.
constexpr char kPlainNodeName[] = "nodeD3D9SkinAtomicAllInOne.csl";
constexpr VnUInt32 kMatFXPluginID = 0x120;
// Registers the generated shaders use before any bone, at the least.
constexpr VnUInt32 kReservedConstants = 12;
// Constants a shader can address (and bone slots a remap byte can name).
constexpr VnUInt32 kAddressableConstants = 256;
// Element bits as BuildStreams hands them out: 2 positions, 4 normals, 8 prelight colours and 0x10
// << i for texture set i. Weights, indices and tangents have no bit of their own.
constexpr VnUInt32 kAll = 0xFFF;
// Asks for the blend weights and indices too (only with all elements).
constexpr VnUInt32 kBlend = 0x1000;
// The position bit (2) and the texture set bits (0xFF0) together: tangents are computed from both,
// so a change of either has to write them again.
constexpr VnUInt32 kTangentSources = 0xFF2;
// The elements CPU blending produces. DrawOnce takes these bits out after a blend so that Fill
// does not write the unblended vertices over the result.
constexpr VnUInt32 kSkinned = vpGEOMETRYLOCKVERTICES | vpGEOMETRYLOCKNORMALS;
// Counted without the end marker, hence the arrays of kMaxElements + 1. Position, normal, tangent,
// colour, weights and indices take at most six places, which leaves ten for texture sets.
constexpr VnUInt32 kMaxElements = 16;

// Written only by _vpSkinD3D9ReadCaps. The skins store the generation number that goes with it,
// both for the layout they were built with and for a refusal by the shader path, so a change of
// caps voids both.
VpSkinD3D9Caps caps = {};
// Raised whenever the caps change; instanced data laid out under another
// value is built again. Kept across engine opens so that it never repeats.
VnUInt32 capsGeneration = 1;
// The hook found in place when ours was installed. RestoreDeviceCallBack calls it first, and it is
// put back when ours leaves the chain.
VnD3D9DeviceRestoreCallBack previousRestore = nullptr;
bool restoreInstalled = false;

VpSkin *SkinOf(const VpAtomic *atomic)
{
    return atomic->geometry ? VpSkinGeometryGetSkin(atomic->geometry) : nullptr;
}

// A skin whose per-vertex data covers the geometry.
bool Blendable(const VpSkin *skin, const VpGeometry *g)
{
    // The vertex counts must be equal, not merely large enough: the packers and the blend walk the
    // geometry's vertices and the skin's weights and indices side by side. One to four weights is
    // also the range the three-bit weight field of the shader descriptor has to carry.
    return skin && skin->vertexBoneIndices && skin->vertexBoneWeights &&
           skin->numVertices == static_cast<VnUInt32>(g->numVertices) && skin->maxNumWeightsForVertex >= 1 &&
           skin->maxNumWeightsForVertex <= 4 && g->morphTarget && g->morphTarget[0].verts;
}

// Split skins divide their bones among groups of meshes, with splitBlock giving each bone's slot
// in its group. Their constants are loaded mesh by mesh, those of other skins once for the atomic.
bool SplitData(const VpSkin *skin) { return skin->numMeshes > 0 && skin->splitBlock; }

// With split data only one group is in the registers at a time, so the group limit counts and not
// the total. A negative limit gives 0, which would pass as fitting; _vpSkinD3D9UsesVertexShaders
// therefore tests the limit on its own.
VnUInt32 HardwareBoneCount(const VpSkin *skin)
{
    return SplitData(skin) ? (skin->boneLimit > 0 ? static_cast<VnUInt32>(skin->boneLimit) : 0)
                           : skin->numUsedBones;
}

// Every bone's place among its mesh group lies below the group's limit.
bool RemapInside(const VpSkin *skin)
{
    // The shader path sets aside 3 * boneLimit registers. With a limit of 50 those are offsets 0
    // to 149, and a bone in slot 50 would be written at 150, past them.
    for (VnUInt32 b = 0; b < skin->numBones; ++b)
        if (skin->splitBlock[b] >= static_cast<VnUInt32>(skin->boneLimit))
            return false;
    return true;
}

// ---- Vertex layout ------------------------------------------------------------------
using Place = VpD3D9ElementPlace;
using Layout = VpD3D9VertexLayout;

// Reads the layout back from the declaration, so a refill long after the build still packs into
// the types and offsets the buffers were made with. The first GetDeclaration call yields only the
// count, end marker included, which is checked before the second one writes into the fixed array.
bool LayoutOf(const VpD3D9InstanceHeader *header, Layout *out)
{
    D3DVERTEXELEMENT9 elements[kMaxElements + 1];
    UINT count = 0;
    if (!header->vertexDeclaration || FAILED(header->vertexDeclaration->GetDeclaration(nullptr, &count)) ||
        count == 0 || count > kMaxElements + 1 || FAILED(header->vertexDeclaration->GetDeclaration(elements, &count)))
        return false;
    *out = _vpD3D9VertexLayoutOf(elements, count);
    return true;
}

// Only the types listed here depend on a caps bit. The float types, D3DCOLOR, SHORT2 and SHORT4
// fall to the default and can be used on any device.
bool Allowed(DWORD declTypes, VnUInt8 type)
{
    switch (type)
    {
    case D3DDECLTYPE_USHORT2N: return (declTypes & D3DDTCAPS_USHORT2N) != 0;
    case D3DDECLTYPE_SHORT2N: return (declTypes & D3DDTCAPS_SHORT2N) != 0;
    case D3DDECLTYPE_DEC3N: return (declTypes & D3DDTCAPS_DEC3N) != 0;
    case D3DDECLTYPE_UBYTE4N: return (declTypes & D3DDTCAPS_UBYTE4N) != 0;
    case D3DDECLTYPE_USHORT4N: return (declTypes & D3DDTCAPS_USHORT4N) != 0;
    case D3DDECLTYPE_SHORT4N: return (declTypes & D3DDTCAPS_SHORT4N) != 0;
    case D3DDECLTYPE_UBYTE4: return (declTypes & D3DDTCAPS_UBYTE4) != 0;
    default: return true;
    }
}

// The list is in order of preference. D3DCOLOR ends the search because it needs no caps bit and
// still carries four normalised components.
VnUInt8 FirstAllowed(DWORD declTypes, std::initializer_list<VnUInt8> types)
{
    for (VnUInt8 t : types)
        if (Allowed(declTypes, t))
            return t;
    return D3DDECLTYPE_D3DCOLOR;
}

// Called for two or more weights only. All the choices for two weights take 4 bytes. For three,
// DEC3N packs ten bits each into 4 bytes, where the 16-bit types need 8; for four, precision comes
// first and UBYTE4N is the smaller fallback.
VnUInt8 WeightType(VnUInt32 weights, DWORD declTypes)
{
    if (weights == 2)
        return FirstAllowed(declTypes, {D3DDECLTYPE_USHORT2N, D3DDECLTYPE_SHORT2N, D3DDECLTYPE_DEC3N,
                                        D3DDECLTYPE_UBYTE4N});
    if (weights == 3 && Allowed(declTypes, D3DDECLTYPE_DEC3N))
        return D3DDECLTYPE_DEC3N;
    return FirstAllowed(declTypes, {D3DDECLTYPE_USHORT4N, D3DDECLTYPE_SHORT4N, D3DDECLTYPE_UBYTE4N});
}

// The indices are stored as whole register offsets, so none of these types is normalised. SHORT2
// holds two in 4 bytes and UBYTE4 holds four in the same space; SHORT4 takes 8 bytes but needs no
// caps bit.
VnUInt8 IndexType(VnUInt32 weights, DWORD declTypes)
{
    if (weights <= 2)
        return D3DDECLTYPE_SHORT2;
    return Allowed(declTypes, D3DDECLTYPE_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_SHORT4;
}

// A mesh whose material is bump-mapped: the bump vertices are read back
// from stream 0 when it is drawn.
bool AnyBumpMapped(const VpGeometry *g)
{
    // Materials have effect records only in an engine with the plug-in.
    if (!g->mesh || VnEngineGetPluginOffset(kMatFXPluginID) < 0)
        return false;
    const VpMesh *meshes = VpMeshHeaderGetMeshes(g->mesh);
    for (VnUInt32 i = 0; i < g->mesh->numMeshes; ++i)
        if (meshes[i].material && _vpMatFXMaterialUsesBumpMap(meshes[i].material))
            return true;
    return false;
}

// CPU skinning writes stream 0 each frame from a dynamic buffer, but for
// bump-mapped meshes, whose vertices stay in static space.
bool CPUSkinsIntoDynamic(const VpAtomic *atomic, const VpSkin *skin)
{
    // On a device with vertex shaders this is 0 even for a skin the shader path refused: unless
    // the usage flags split the geometry, such a skin is blended into static space. The same holds
    // without hardware transform.
    return skin && Blendable(skin, atomic->geometry) && VpSkinAtomicGetHAnimHierarchy(atomic) &&
           caps.hardwareTransform && !caps.vertexShaders && !AnyBumpMapped(atomic->geometry);
}

// The declaration and buffers of a fresh build.
bool BuildStreams(VpAtomic *atomic, VpD3D9InstanceHeader *header, const VpSkin *skin, bool hardware)
{
    // Lays the elements out over one or two streams, creates the declaration, then gives each
    // stream its memory. The order matters, as buffer sizes come from the strides that adding the
    // elements builds up.
    VpGeometry *g = atomic->geometry;
    const D3DCAPS9 *d3dCaps = VnD3D9GetCaps();
    const DWORD declTypes = d3dCaps->DeclTypes;
    const bool streamOffsets = (d3dCaps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0;
    const VnUInt32 usage = VpD3D9GeometryGetUsageFlags(g);
    const bool dynamicCPU = !hardware && CPUSkinsIntoDynamic(atomic, skin);
    const bool two = (usage & kAll) || dynamicCPU;
    // Stream 0 takes the elements the usage flags name and stream 1 the rest; with a single stream
    // both are 0. For usage 0x12 in a shader layout, positions and texture set 0 go to stream 0
    // and normals to stream 1.
    const VnUInt32 last = two ? 1 : 0;
    D3DVERTEXELEMENT9 elements[kMaxElements + 1];
    VnUInt32 n = 0;
    auto streamOf = [&](VnUInt32 bits) { return (usage & bits) ? 0u : last; };
    // The stride so far is the offset of the new element: a FLOAT3 position lands at 0 and a DEC3N
    // normal at 12, leaving a stride of 16. The flag tells Fill which streams a change touches.
    auto add = [&](VnUInt32 s, VnUInt8 type, VnUInt8 use, VnUInt8 index, VnUInt32 flag)
    {
        VpD3D9VertexStream &st = header->vertexStream[s];
        elements[n++] = {static_cast<WORD>(s), static_cast<WORD>(st.stride), type, D3DDECLMETHOD_DEFAULT, use, index};
        st.stride += _vpD3D9VertexElementSize(type);
        st.elementFlags = static_cast<VnUInt16>(st.elementFlags | flag);
    };
    // Normals are packed only for shaders. The CPU blend gets a bare pointer and a stride, with no
    // element type, so its normals stay three floats.
    const bool dec3n = hardware && (declTypes & D3DDTCAPS_DEC3N);
    const VnUInt8 vector = dec3n ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_FLOAT3;
    // CPU blending writes positions and normals side by side in stream 0.
    add(hardware ? streamOf(2) : 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 2);
    if (g->flags & vpGEOMETRYNORMALS)
        add(hardware ? streamOf(4) : 0, vector, D3DDECLUSAGE_NORMAL, 0, 4);
    const VnInt32 sets = g->numTexCoordSets < vpMAXTEXCOORDSETS ? g->numTexCoordSets : vpMAXTEXCOORDSETS;
    // If the usage flags name positions or any texture set, tangents go to stream 0 as well,
    // because they are rewritten from those sources.
    if (hardware && (usage & vpD3D9USAGETANGENTS) && sets > 0)
        add(streamOf(kTangentSources), vector, D3DDECLUSAGE_TANGENT, 0, 0);
    if (g->flags & vpGEOMETRYPRELIT)
        add(streamOf(8), D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 8);
    for (VnInt32 i = 0; i < sets; ++i)
    {
        const VnUInt8 type = hardware && g->texCoords[i] ? _vpD3D9FindTexCoordType(g->texCoords[i], g->numVertices)
                                                         : static_cast<VnUInt8>(D3DDECLTYPE_FLOAT2);
        add(streamOf(0x10u << i), type, D3DDECLUSAGE_TEXCOORD, static_cast<VnUInt8>(i), 0x10u << i);
    }
    if (hardware)
    {
        // A single weight is not stored: the vertex follows its one bone entirely, so the index is
        // enough.
        if (skin->maxNumWeightsForVertex > 1)
            add(last, WeightType(skin->maxNumWeightsForVertex, declTypes), D3DDECLUSAGE_BLENDWEIGHT, 0, 0);
        add(last, IndexType(skin->maxNumWeightsForVertex, declTypes), D3DDECLUSAGE_BLENDINDICES, 0, 0);
    }
    elements[n++] = D3DDECL_END();
    if (!VnD3D9CreateVertexDeclaration(elements, &header->vertexDeclaration))
        return false;

    const VnUInt32 count = header->totalNumVertex;
    // Two streams may have been asked for and one still be empty: a CPU-skinned geometry with only
    // positions and normals puts everything in stream 0.
    const VnUInt32 numStreams = two && header->vertexStream[1].stride ? 2 : 1;
    if (two)
        _vpD3D9DynamicGeometryAdd(g);
    for (VnUInt32 i = 0; i < numStreams; ++i)
    {
        VpD3D9VertexStream &st = header->vertexStream[i];
        if (st.stride == 0)
            continue;
        // Static space is a range inside a buffer, so it starts at some offset. Stream 1 can use
        // that only if the device has stream offsets; otherwise one base index serves both
        // streams, and each needs a buffer of its own that starts at 0. The same reasoning decides
        // whether a CPU-written stream 0 can take a per-frame piece.
        if (!two || (i == 1 && streamOffsets))
        {
            if (!VnD3D9CreateVertexBuffer(st.stride, count * st.stride, &st.vertexBuffer, &st.offset))
                return false;
            st.staticBuffer = 1;
        }
        else if (!hardware && (streamOffsets || numStreams == 1))
            st.keep = 1; // takes a per-frame buffer when drawn
        else if (!VnD3D9CreateDynamicVertexBuffer(count * st.stride, &st.vertexBuffer))
            return false;
    }
    // With one stream the start of the data is folded into baseIndex instead, so stream offsets
    // are used only where two streams may start at different places.
    header->useOffsets = numStreams == 2 && streamOffsets ? 1 : 0;
    VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
    const VpD3D9VertexStream &s0 = header->vertexStream[0];
    // The start of the static space counts in vertices here: offset 3200 with stride 32 is 100
    // vertices, so a mesh with minVert 10 gets base index 110. The division relies on the offset
    // being a whole multiple of the stride.
    for (VnUInt32 i = 0; i < header->numMeshes; ++i)
        meshes[i].baseIndex =
            meshes[i].minVert + (numStreams == 1 && s0.staticBuffer && s0.stride ? s0.offset / s0.stride : 0);
    return true;
}

// The register offsets the bone indices are written as (3 x slot).
void BoneRemap(const VpSkin *skin, const VpHAnimHierarchy *h, VnUInt8 remap[256])
{
    // Bones that get no slot below keep offset 0, so an index naming one still reads inside the
    // bone block.
    std::memset(remap, 0, 256);
    if (SplitData(skin))
    {
        // The product fits a byte. At most 81 bones go to hardware and RemapInside keeps each slot
        // below the limit, so the largest value is 3 * 80 = 240.
        for (VnUInt32 b = 0; b < skin->numBones; ++b)
            remap[b] = static_cast<VnUInt8>(3 * skin->splitBlock[b]);
        return;
    }
    // Must place bones as UploadAllBones does for a packed upload: the i-th used bone goes to slot
    // i. With usedBones {4, 9}, vertices of bone 9 are written with offset 3.
    if (h && static_cast<VnUInt32>(h->numNodes) > caps.maxHardwareBones)
    {
        for (VnUInt32 i = 0; i < skin->numUsedBones; ++i)
            remap[skin->usedBones[i]] = static_cast<VnUInt8>(3 * i);
        return;
    }
    // Here each bone keeps its own number as its slot. The loop ends at bone 85, whose offset 255
    // is the last a byte can hold.
    for (VnUInt32 b = 0; 3 * b < 256; ++b)
        remap[b] = static_cast<VnUInt8>(3 * b);
}

// Writes the elements `flags` asks for into every stream holding one
// (stream 0 through `given0` when the caller has it locked already).
bool Fill(VpAtomic *atomic, VpD3D9InstanceHeader *header, const Layout &layout, VnUInt32 flags, VnUInt8 *given0)
{
    // Works in three steps: settle what each stream needs and lock it, pack each element through
    // the layout, unlock. A failed lock skips the packing but still unlocks whatever was locked
    // before it.
    VpGeometry *g = atomic->geometry;
    VpSkin *skin = SkinOf(atomic);
    const VnUInt32 count = header->totalNumVertex;
    VnUInt8 *locked[2] = {given0, nullptr};
    VnUInt32 want[2] = {0, 0};
    bool failed = false;
    for (VnUInt32 i = 0; i < 2 && !failed; ++i)
    {
        VpD3D9VertexStream &st = header->vertexStream[i];
        // A request for everything must also reach a stream that holds only weights and indices,
        // whose elementFlags are 0. A partial request is cut down to the bits the stream has, so a
        // lock of positions alone leaves the other stream untouched.
        const bool all = flags == kAll || (flags & kBlend);
        want[i] = all ? (kAll | kBlend) : (flags & st.elementFlags);
        // A stream already locked by the caller still has its wanted bits worked out above. One
        // without a buffer yet, such as a per-frame stream before its first draw, is passed over.
        if (locked[i] || !st.vertexBuffer || want[i] == 0)
            continue;
        DWORD lockFlags = D3DLOCK_NOSYSLOCK;
        // A per-frame stream is one piece of a buffer handed out from a base vertex, so a discard
        // here would lose the other pieces too.
        if (st.keep)
            lockFlags |= D3DLOCK_NOOVERWRITE;
        else if (!st.staticBuffer)
        {
            // A discarded buffer loses what it held: all of it is written.
            lockFlags |= D3DLOCK_DISCARD;
            want[i] |= st.elementFlags | (all ? kBlend : 0);
        }
        void *p = nullptr;
        if (FAILED(st.vertexBuffer->Lock(st.offset, count * st.stride, &p, lockFlags)) || !p)
            failed = true;
        else
            locked[i] = static_cast<VnUInt8 *>(p);
    }
    // Gives the place of an element's first value, or null when the layout lacks it, its stream is
    // not locked or its bits were not asked for. Each packing step below depends on that null to
    // be skipped.
    auto target = [&](const Place &p, VnUInt32 flag) -> VnUInt8 *
    { return p.present && p.stream < 2 && locked[p.stream] && (want[p.stream] & flag) ? locked[p.stream] + p.offset : nullptr; };
    auto stride = [&](const Place &p) { return static_cast<VnInt32>(header->vertexStream[p.stream].stride); };
    const auto n = static_cast<VnInt32>(count);
    const VpMorphTarget *t = &g->morphTarget[0];
    if (!failed)
    {
        if (VnUInt8 *d = target(layout.position, 2))
            _vpD3D9VertexPackVectors(layout.position.type, d, t->verts, n, stride(layout.position));
        if (VnUInt8 *d = (g->flags & vpGEOMETRYNORMALS) && t->normals ? target(layout.normal, 4) : nullptr)
            _vpD3D9VertexPackVectors(layout.normal.type, d, t->normals, n, stride(layout.normal));
        const VnInt32 sets = g->numTexCoordSets < vpMAXTEXCOORDSETS ? g->numTexCoordSets : vpMAXTEXCOORDSETS;
        for (VnInt32 i = 0; i < sets; ++i)
            if (VnUInt8 *d = g->texCoords[i] ? target(layout.uv[i], 0x10u << i) : nullptr)
                _vpD3D9VertexPackTexCoords(layout.uv[i].type, d, g->texCoords[i], n, stride(layout.uv[i]));
        // Tangents follow the last texture set, so a geometry with two sets uses set 1. Testing
        // against all source bits brings them here when either positions or coordinates in this
        // stream are rewritten.
        if (VnUInt8 *d = sets > 0 && g->texCoords[sets - 1] ? target(layout.tangent, kTangentSources) : nullptr)
            _vpD3D9VertexPackTangents(layout.tangent.type, d, t->verts, g->texCoords[sets - 1], header,
                                      stride(layout.tangent));
        if (VnUInt8 *d = (g->flags & vpGEOMETRYPRELIT) && g->preLitLum ? target(layout.colour, 8) : nullptr)
        {
            VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
            // Colours are packed mesh by mesh because the result tells whether that mesh has
            // vertex alpha, which later decides blending for its draw. A mesh reaching past the
            // vertex count is skipped.
            for (VnUInt32 i = 0; i < header->numMeshes; ++i)
                if (meshes[i].minVert + meshes[i].numVertices <= count)
                    meshes[i].vertexAlpha = _vpD3D9VertexPackColors(
                        d + meshes[i].minVert * static_cast<VnUInt32>(stride(layout.colour)),
                        g->preLitLum + meshes[i].minVert, static_cast<VnInt32>(meshes[i].numVertices),
                        stride(layout.colour));
        }
        if (skin && Blendable(skin, g))
        {
            if (VnUInt8 *d = target(layout.weights, kBlend))
            {
                // The normalised element types cannot hold a weight above 1, so such a vertex is
                // tied wholly to its first bone. This changes the skin's own weights, not just the
                // copy in the buffer.
                for (VnUInt32 v = 0; v < skin->numVertices; ++v)
                    if (skin->vertexBoneWeights[v][0] > 1.0f)
                    {
                        VnReal *w = skin->vertexBoneWeights[v];
                        w[0] = 1, w[1] = w[2] = w[3] = 0;
                    }
                _vpD3D9VertexPackWeights(layout.weights.type, d, &skin->vertexBoneWeights[0][0], n,
                                         stride(layout.weights));
            }
            if (VnUInt8 *d = target(layout.indices, kBlend))
            {
                // The slots are baked into the vertices here, so the constants have to be uploaded
                // under the same placement later. Changing one side alone makes vertices follow
                // the wrong bones.
                VnUInt8 remap[256];
                BoneRemap(skin, VpSkinAtomicGetHAnimHierarchy(atomic), remap);
                _vpD3D9VertexPackIndices(layout.indices.type, d,
                                         reinterpret_cast<const VnUInt8 *>(skin->vertexBoneIndices), remap, n,
                                         stride(layout.indices));
            }
        }
    }
    // Stream 0 handed in through given0 stays locked, since the caller that locked it also unlocks
    // it.
    for (VnUInt32 i = 0; i < 2; ++i)
        if (locked[i] && !(i == 0 && given0))
            header->vertexStream[i].vertexBuffer->Unlock();
    return !failed;
}

// Serves both a first build and a refill. The first build picks shaders or CPU, records the choice
// in the skin and creates the streams before filling them; a refill keeps the layout and writes
// only what was locked since the last time.
VnBool SkinInstanceCallBack(void *object, VpD3D9InstanceHeader *header, VnBool reinstance)
{
    auto *atomic = static_cast<VpAtomic *>(object);
    VpGeometry *g = atomic->geometry;
    VpSkin *skin = SkinOf(atomic);
    Layout layout;
    if (reinstance)
        return LayoutOf(header, &layout) && Fill(atomic, header, layout, g->lockedSinceLastInst, nullptr);
    bool hardware = false;
    if (skin)
    {
        // These fields describe the data about to be built. DrawOnce compares capsGeneration to
        // spot data of an older layout and reads hardwareSkinning to choose the way of drawing.
        skin->hardwareBoneCount = HardwareBoneCount(skin);
        hardware = _vpSkinD3D9UsesVertexShaders(atomic) != 0;
        skin->hardwareSkinning = hardware ? 1 : 0;
        skin->capsGeneration = capsGeneration;
    }
    header->totalNumVertex = static_cast<VnUInt32>(g->numVertices);
    // Space held from an earlier build is given back before new space is taken. The vertex count
    // must be set by then, as it is passed along with each stream.
    _vpD3D9ReleaseVertexStream(&header->vertexStream[0], header->totalNumVertex);
    _vpD3D9ReleaseVertexStream(&header->vertexStream[1], header->totalNumVertex);
    if (!BuildStreams(atomic, header, skin, hardware) || !LayoutOf(header, &layout))
        return 0;
    // A per-frame stream is written when drawn.
    VnUInt32 flags = kAll | (hardware ? kBlend : 0);
    // A per-frame stream has no buffer yet, so its elements are left out. With positions and
    // normals in it (bits 6) the request becomes 0xFF9.
    if (header->vertexStream[0].keep)
        flags = kAll & ~header->vertexStream[0].elementFlags;
    return flags && !Fill(atomic, header, layout, flags, nullptr) ? 0 : 1;
}

// ---- Drawing -------------------------------------------------------------------------
void DrawFixedFunction(VpAtomic *atomic, VnResEntry *entry, const VpSkinD3D9NodeData *data)
{
    // Runs before the lighting state is read below, so the normalisation choice sees whatever the
    // callback set.
    if (data->lightingCallback)
        data->lightingCallback(atomic);
    const VnMatrix *world = VnFrameGetWorldMatrix(VpAtomicGetFrame(atomic));
    VnD3D9SetTransformWorld(world);
    VnUInt32 lighting = 0;
    VnD3D9GetRenderState(D3DRS_LIGHTING, &lighting);
    // Normals matter only when lit. With hardware transform they are then always normalised; in
    // software, which pays for it per vertex, only if the world matrix calls for it.
    VnD3D9SetRenderState(D3DRS_NORMALIZENORMALS,
                         lighting && (caps.hardwareTransform || (world && _vpD3D9MatrixNeedsNormalisation(world)))
                             ? 1
                             : 0);
    if (data->renderCallback)
        data->renderCallback(entry, atomic, vpD3D9KINDATOMIC, atomic->geometry->flags);
}

// One light out of the descriptor (spots first, then points, then
// directional lights; with none left the fog); 0 when nothing is left.
bool DropOneLight(VpD3D9VertexShaderDescriptor *d)
{
    // Each light count is a four-bit field, so taking 1 << shift off lowers it by one, and the
    // test for non-zero prevents a borrow from the neighbouring field. Every successful call makes
    // the descriptor smaller, which is what ends the loop in DrawWithShaders.
    const VnUInt32 shifts[3] = {vpD3D9VSSPOTSHIFT, vpD3D9VSPOINTSHIFT, vpD3D9VSDIRECTIONALSHIFT};
    for (VnUInt32 s : shifts)
        if (VpD3D9VSField(*d, s, 4))
        {
            *d -= 1u << s;
            return true;
        }
    if (VpD3D9VSField(*d, vpD3D9VSFOGSHIFT, 2))
    {
        *d &= ~(3u << vpD3D9VSFOGSHIFT);
        return true;
    }
    return false;
}

struct BoneUpload
{
    const VnReal *rows; // 12 floats a bone
    VnUInt32 count;     // bones computed
    VnUInt32 limit;     // constant registers

    // Uploads n bones starting at `first` to register `reg`, three registers each. The run is cut
    // to the bones that were computed: with 30 of them, a request for 5 from bone 28 sends 2, or 6
    // registers. A run that would cross the register limit is not sent at all.
    void Put(VnUInt32 reg, VnUInt32 first, VnUInt32 n) const
    {
        if (first >= count)
            return;
        n = first + n > count ? count - first : n;
        if (n == 0 || reg + 3 * n > limit || !_vnD3D9Device)
            return;
        _vnD3D9Device->SetVertexShaderConstantF(reg, rows + 12 * first, 3 * n);
    }
};

// Where the bones of an atomic without split data go: the used bones
// packed one after another (a hierarchy larger than the registers), every
// node matrix at once, or each used bone at the slot of its number.
enum class Placement
{
    Packed,
    All,
    ByNumber,
};

// With room for 81 bones, a hierarchy of 100 nodes is packed, one of 60 nodes all in use goes up
// whole, and one of 60 with 20 in use is placed by number. BoneRemap writes the indices to match.
Placement PlacementOf(const VpSkin *skin, const VpHAnimHierarchy *h)
{
    const VnUInt32 nodes = h->numNodes > 0 ? static_cast<VnUInt32>(h->numNodes) : 0;
    if (nodes > caps.maxHardwareBones)
        return Placement::Packed;
    return skin->numUsedBones >= nodes ? Placement::All : Placement::ByNumber;
}

// Bone slots the upload spans: bones placed by their number need room up
// to the highest one used, not just one slot each.
VnUInt32 BoneSlots(const VpSkin *skin, const VpHAnimHierarchy *h)
{
    // The result times three is the register room DrawWithShaders keeps free while it drops
    // lights, so it must never be less than what the upload writes.
    if (SplitData(skin))
        return HardwareBoneCount(skin);
    switch (PlacementOf(skin, h))
    {
    case Placement::Packed: return skin->numUsedBones;
    case Placement::All: return _vpSkinBoneCount(skin, h);
    case Placement::ByNumber: break;
    }
    // Relies on usedBones being in ascending order, so that its last entry is the highest. For {0,
    // 5, 9} that gives 10 slots, although only three bones are sent.
    return skin->numUsedBones ? skin->usedBones[skin->numUsedBones - 1] + 1u : 0;
}

// The bones of the whole atomic (without split data) from register `base`.
void UploadAllBones(const BoneUpload &up, const VpSkin *skin, const VpHAnimHierarchy *h, VnUInt32 base)
{
    const Placement placement = PlacementOf(skin, h);
    const bool packed = placement == Placement::Packed;
    if (placement == Placement::All)
    {
        up.Put(base, 0, up.count);
        return;
    }
    // Runs of consecutive used bones, each in one call.
    for (VnUInt32 i = 0; i < skin->numUsedBones;)
    {
        // For usedBones {2, 3, 4, 9} the runs are 2 to 4 and 9 alone. Placed by number they go to
        // slots 2 and 9, packed to slots 0 and 3; the matrices are read at the bone's number
        // either way.
        VnUInt32 j = i + 1;
        while (j < skin->numUsedBones && skin->usedBones[j] == skin->usedBones[j - 1] + 1)
            ++j;
        const VnUInt32 b = skin->usedBones[i];
        up.Put(base + 3 * (packed ? i : b), b, j - i);
        i = j;
    }
}

// The bones of mesh `m`'s runs (split data) at their places in the group.
void UploadMeshBones(const BoneUpload &up, const VpSkin *skin, VnUInt32 m, VnUInt32 base)
{
    if (m >= static_cast<VnUInt32>(skin->numMeshes))
        return;
    // meshBoneRLECount holds a pair for each mesh, the index of its first run and the number of
    // runs; meshBoneRLE holds a pair for each run, its first bone and its length. Mesh 1 thus
    // reads entries 2 and 3 of the former.
    const VnUInt32 firstRun = skin->meshBoneRLECount[2 * m], runs = skin->meshBoneRLECount[2 * m + 1];
    for (VnUInt32 r = firstRun; r < firstRun + runs; ++r)
    {
        const VnUInt32 first = skin->meshBoneRLE[2 * r], n = skin->meshBoneRLE[2 * r + 1];
        // One bone at a time, because neighbouring bones need not have neighbouring slots in the
        // group.
        for (VnUInt32 b = first; b < first + n; ++b)
            up.Put(base + 3 * skin->splitBlock[b], b, 1);
    }
}

// Draws with vertex shaders; 0 when the shader path cannot draw this atomic
// (nothing has been drawn then).
bool DrawWithShaders(VpAtomic *atomic, VpD3D9InstanceHeader *header, const VpSkinD3D9NodeData *data,
                     VpSkin *skin, VpHAnimHierarchy *h)
{
    // A node set up without shader support has null callbacks here, which sends the atomic to the
    // CPU path.
    if (!data->descriptorCallback || !data->lightConstantsCallback || !data->shaderCallback ||
        !data->meshRenderCallback || !_vnD3D9Device)
        return false;
    VpD3D9VertexShaderDescriptor d = 0;
    data->descriptorCallback(atomic, &d);
    // Whatever weight count the callback put in is replaced by the skin's own, so the shader
    // matches the weights stored in the vertices.
    d = (d & ~(7u << vpD3D9VSWEIGHTSHIFT)) | (skin->maxNumWeightsForVertex & 7u) << vpD3D9VSWEIGHTSHIFT;
    const VnMatrix *world = VnFrameGetWorldMatrix(VpAtomicGetFrame(atomic));
    // Has to come before the combined matrix is fetched, which depends on the world matrix set
    // here.
    _vpD3D9VertexShaderSetWorldMatrix(world);
    // Registers 0 to 3, the first 16 floats, hold the combined matrix and the light block follows.
    // The array must be at least four registers longer than `scaled`, which is copied from that
    // point on.
    static VnReal constants[vpD3D9VSMAXLAYOUTREGISTERS * 4];
    static VnReal scaled[vpD3D9VSMAXLIGHTREGISTERS * 4];
    _vpD3D9VertexShaderGetCombinedMatrix(constants);
    data->lightConstantsCallback(atomic, vpD3D9KINDATOMIC, constants + 16, &d);
    const VnUInt32 bonesNeeded = 3 * BoneSlots(skin, h);
    // The lights that do not fit beside the bones are left out; a skin
    // whose bones alone do not fit goes back to the CPU. A mesh's effect
    // constants sit at the top of the space, above the bones: the lights
    // give way to them too.
    VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
    VpD3D9VertexShaderRegisters r;
    for (;;)
    {
        // Two limits apply: the shader's own constants plus the bones against the whole space,
        // then for each mesh the end of the bones against its effect constants. With bones at 20,
        // 90 registers of them and effects at 100, 110 exceeds 100 and a light has to go.
        bool over =
            static_cast<VnUInt32>(_vpD3D9GetVertexShaderConstantCount(&d)) + bonesNeeded > caps.maxConstants;
        for (VnUInt32 i = 0; !over && i < header->numMeshes; ++i)
        {
            // Asking for each mesh's shader already here means a missing one is found before the
            // first mesh is drawn, while falling back is still possible.
            if (!data->shaderCallback(meshes[i].material, &d, &r))
                return false;
            over = r.effect != vpD3D9VSUNUSED && r.bones + bonesNeeded > r.effect;
        }
        if (!over)
            break;
        // Neither lights nor fog are left to give up, so the bones cannot fit and DrawOnce
        // rebuilds the data for the CPU.
        if (!DropOneLight(&d))
            return false;
    }
    // Computed only once the constants are known to fit. This is the last point of failure; from
    // here on device state changes.
    const VnMatrix *bones = _vpSkinGetBoneMatrices(atomic, skin, h, vpSKINMATRIXSHADER);
    if (!bones)
        return false;

    VnD3D9SetRenderState(D3DRS_CLIPPING, 1);
    // The transform on its own: the light block goes up with the first mesh,
    // sized by the lights that were kept.
    _vnD3D9Device->SetVertexShaderConstantF(0, constants, 4);
    if (_vnD3D9LastPixelShaderUsed)
        VnD3D9SetPixelShader(nullptr);
    if (header->indexBuffer)
        VnD3D9SetIndices(header->indexBuffer);
    VnD3D9SetStreams(header->vertexStream, header->useOffsets);
    VnD3D9SetVertexDeclaration(header->vertexDeclaration);

    // The shader matrices are read as 12 floats a bone, whatever the pointer's declared type
    // suggests.
    const BoneUpload up = {reinterpret_cast<const VnReal *>(bones), _vpSkinBoneCount(skin, h), caps.maxConstants};
    VnReal lastAmbient = 1, lastDiffuse = 1;
    bool forceLights = true;
    // Starting values that make the first mesh upload what it uses: 0x100 lies above all
    // addressable registers, and an unused colour or fog register differs from any real one.
    VnUInt32 colourRegister = vpD3D9VSUNUSED, fogRegister = vpD3D9VSUNUSED, boneRegister = 0x100;
    VnRGBA lastColour = {0, 0, 0, 0};
    for (VnUInt32 i = 0; i < header->numMeshes; ++i)
    {
        VpD3D9InstanceMesh *mesh = &meshes[i];
        // Stands in for a missing material in the colour and light values only. The shader
        // callback still gets the mesh's own pointer, null included.
        static const VpMaterial kWhite = {nullptr, {255, 255, 255, 255}, nullptr, {1, 1, 1}, 1};
        const VpMaterial *m = mesh->material ? mesh->material : &kWhite;
        _vnD3D9RenderStateVertexAlphaEnable(mesh->vertexAlpha || m->color.alpha != 255);
        // Fills `r` with this mesh's registers, which the uploads below write to. After the
        // fitting loop it still described the last mesh checked, so this has to come first.
        IDirect3DVertexShader9 *shader = data->shaderCallback(mesh->material, &d, &r);
        const VnReal ambient = m->surfaceProps.ambient, diffuse = m->surfaceProps.diffuse;
        if (forceLights || ambient != lastAmbient || diffuse != lastDiffuse)
        {
            // Scaled from the unscaled values each time: a material without
            // ambient must not stop the next one from getting its light.
            std::memcpy(scaled, constants + 16, sizeof scaled);
            _vpD3D9VertexShaderUploadLights(scaled, &d, ambient, diffuse);
            lastAmbient = ambient, lastDiffuse = diffuse;
            forceLights = false;
        }
        // The colour goes up again when its value changes, and also when another shader expects it
        // in a different register.
        if (r.materialColor != vpD3D9VSUNUSED &&
            (r.materialColor != colourRegister || std::memcmp(&m->color, &lastColour, sizeof lastColour)))
        {
            const VnUInt8 rgba[4] = {m->color.red, m->color.green, m->color.blue, m->color.alpha};
            _vpD3D9VertexShaderUploadMaterialColor(rgba, &r);
            colourRegister = r.materialColor;
            lastColour = m->color;
        }
        if (r.fog != fogRegister)
        {
            _vpD3D9VertexShaderUploadFog(&d, &r);
            fogRegister = r.fog;
        }
        // Meshes of different groups reuse the same slots, so split bones are loaded for each
        // mesh. Otherwise the whole set stays valid until a shader places its bones at another
        // register.
        if (SplitData(skin))
            UploadMeshBones(up, skin, i, r.bones);
        else if (r.bones != boneRegister)
        {
            UploadAllBones(up, skin, h, r.bones);
            boneRegister = r.bones;
        }
        // The shader is lent to the mesh for the callback only, so the instanced data never keeps
        // a pointer to it between draws.
        mesh->vertexShader = shader;
        data->meshRenderCallback(header, mesh, &d, &r);
        mesh->vertexShader = nullptr;
    }
    if (data->afterRenderCallback)
        data->afterRenderCallback(atomic, vpD3D9KINDATOMIC, &d);
    // Drawing that follows (fixed function, immediate mode) expects none.
    VnD3D9SetVertexShader(nullptr);
    return true;
}

// Takes stream 0 for this frame's CPU writes: a per-frame buffer, the
// stream's own buffer discarded, or its static space. Null on failure.
VnUInt8 *LockStreamZero(VpGeometry *g, VpD3D9InstanceHeader *header, VnUInt32 *lockFlags)
{
    // Besides the pointer, the caller gets lockFlags widened with the elements whose old contents
    // are gone. The caller must write those and unlock the stream.
    VpD3D9VertexStream &st = header->vertexStream[0];
    const VnUInt32 count = header->totalNumVertex;
    void *p = nullptr;
    if (st.keep)
    {
        IDirect3DVertexBuffer9 *buffer = nullptr;
        VnUInt32 base = 0;
        if (!VnD3D9DynamicVertexBufferLock(st.stride, count, &buffer, &p, &base))
            return nullptr;
        st.vertexBuffer = buffer;
        st.offset = base * st.stride;
        // Without stream offsets the piece's start goes into the base index: a base of 500 and
        // minVert 10 give 510. This is redone on each lock, as the base may differ every time.
        if (!header->useOffsets)
        {
            VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
            for (VnUInt32 i = 0; i < header->numMeshes; ++i)
                meshes[i].baseIndex = meshes[i].minVert + base;
        }
        *lockFlags |= st.elementFlags;
    }
    else if (!st.vertexBuffer)
        return nullptr;
    else if (st.staticBuffer)
    {
        // Static space keeps its contents and lies in a buffer with other data, so it is locked
        // without a discard and lockFlags stays as it was: only changed or blended elements are
        // written.
        if (FAILED(st.vertexBuffer->Lock(st.offset, count * st.stride, &p, D3DLOCK_NOSYSLOCK)))
            return nullptr;
    }
    else
    {
        // The discard loses the colours and coordinates of this stream along with the positions,
        // so all its elements are marked for writing.
        if (FAILED(st.vertexBuffer->Lock(0, count * st.stride, &p, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK)))
            return nullptr;
        *lockFlags |= st.elementFlags;
    }
    (void)g;
    return static_cast<VnUInt8 *>(p);
}

enum class Outcome
{
    Drawn,
    Failed,
    Again, // the data was dropped; build it again and draw
};

// Goes from finding or building the instance data, through writing what changed and blending on
// the CPU, to drawing by shaders or fixed function. Again is returned only after the entry was
// freed, so the next call starts with a fresh build.
Outcome DrawOnce(VpAtomic *atomic, const VpSkinD3D9NodeData *data)
{
    VpGeometry *g = atomic->geometry;
    VpSkin *skin = SkinOf(atomic);
    VpHAnimHierarchy *h = VpSkinAtomicGetHAnimHierarchy(atomic);
    // Data read as native comes instanced, without the vertices and weights
    // to build it from: it is drawn as it stands. A geometry that keeps
    // them (its native flag set by instancing ahead of time) is built and
    // skinned as any other, and built again when the arena drops it.
    const bool keepsSource = skin && skin->vertexBoneIndices && g->morphTarget && g->morphTarget[0].verts;
    if ((g->flags & vpGEOMETRYNATIVE) && !keepsSource)
    {
        if (g->repEntry && !(g->flags & vpGEOMETRYNATIVEINSTANCE))
            DrawFixedFunction(atomic, g->repEntry, data);
        return Outcome::Drawn;
    }
    // With one morph target all atomics of a geometry share its entry. With more, the vertices may
    // differ from atomic to atomic, so each one owns its entry.
    const bool shared = g->numMorphTargets == 1;
    VnResEntry **slot = shared ? &g->repEntry : &atomic->repEntry;
    VnResEntry *entry = *slot;
    // Data is stale when the mesh header has a new serial number or the skin was laid out under
    // other caps. Without this, vertices could keep weights and indices for shaders the device no
    // longer runs.
    if (entry && (_vpD3D9InstanceHeaderOf(entry)->serialNumber != g->mesh->serialNum ||
                  (skin && skin->capsGeneration != capsGeneration)))
    {
        VnResourcesFreeResEntry(entry);
        entry = nullptr;
    }
    if (!entry)
    {
        entry = _vpD3D9CreateInstanceData(atomic, shared ? static_cast<void *>(g) : static_cast<void *>(atomic),
                                          vpD3D9KINDATOMIC, slot, g->mesh, SkinInstanceCallBack, 0);
        if (!entry)
            return Outcome::Failed;
        // The build has just written all elements from the current geometry, so locks made before
        // it need no further work.
        g->lockedSinceLastInst = 0;
    }
    else
        VnResourcesUseResEntry(entry);
    // Instancing ahead of rendering builds the data once and draws nothing.
    if (g->flags & vpGEOMETRYNATIVEINSTANCE)
        return Outcome::Drawn;
    VpD3D9InstanceHeader *header = _vpD3D9InstanceHeaderOf(entry);
    Layout layout;
    if (!LayoutOf(header, &layout))
        return Outcome::Failed;

    const bool blendable = skin && h && Blendable(skin, g);
    // Follows the choice recorded at build time rather than deciding anew, because the buffers
    // hold either shader indices or room for blended vertices.
    const bool cpu = blendable && !skin->hardwareSkinning;
    // A material that became bump-mapped (or stopped being) since the
    // layout was made moves stream 0 in or out of static space.
    if (cpu && !(VpD3D9GeometryGetUsageFlags(g) & kAll) &&
        CPUSkinsIntoDynamic(atomic, skin) == (header->vertexStream[0].staticBuffer != 0))
    {
        VnResourcesFreeResEntry(entry);
        return Outcome::Again;
    }
    VnUInt32 lockFlags = g->lockedSinceLastInst;
    bool ok = true;
    // A per-frame stream needs writing on every draw even without a blend, as for an atomic that
    // has lost its hierarchy; its vertices then go in unblended.
    if (cpu || header->vertexStream[0].keep)
    {
        VnUInt8 *p = LockStreamZero(g, header, &lockFlags);
        if (!p)
            return Outcome::Failed;
        const VnUInt32 stride = header->vertexStream[0].stride;
        // If the blend does not happen, the position and normal bits stay as they are, so a
        // discarded or per-frame stream still gets unblended vertices from Fill.
        if (cpu && layout.position.present && layout.position.stream == 0 &&
            _vpSkinAtomicBlend(atomic, p + layout.position.offset,
                               layout.normal.present && layout.normal.stream == 0 ? p + layout.normal.offset : nullptr,
                               stride))
            lockFlags &= ~kSkinned;
        // The other elements of stream 0 are written under the lock already held. Their bits are
        // then cleared, so the second Fill below touches stream 1 only.
        const VnUInt32 zero = lockFlags & header->vertexStream[0].elementFlags;
        ok = !zero || Fill(atomic, header, layout, zero, p);
        lockFlags &= ~header->vertexStream[0].elementFlags;
        header->vertexStream[0].vertexBuffer->Unlock();
    }
    if (ok && lockFlags)
        ok = Fill(atomic, header, layout, lockFlags, nullptr);
    g->lockedSinceLastInst = 0;
    atomic->interpolator.flags &= ~vpINTERPOLATORDIRTYINSTANCE;
    if (!ok)
        return Outcome::Failed;
    if (blendable && skin->hardwareSkinning)
    {
        if (DrawWithShaders(atomic, header, data, skin, h))
            return Outcome::Drawn;
        // Recorded before the rebuild so that _vpSkinD3D9UsesVertexShaders now answers 0 and the
        // data is laid out for the CPU. A later change of caps makes the mark stale and lets
        // shaders be tried again.
        skin->shaderRefused = capsGeneration;
        VnResourcesFreeResEntry(entry);
        return Outcome::Again;
    }
    DrawFixedFunction(atomic, entry, data);
    return Outcome::Drawn;
}

// An atomic with nothing to draw counts as success, so the pipeline goes on. Data that was dropped
// is rebuilt once and no more, which rules out an endless rebuild within a frame.
VnBool SkinNodeBody(VxPipelineNode *node, const VxPipelineNodeParam *params)
{
    auto *atomic = static_cast<VpAtomic *>(params->dataParam);
    VpGeometry *g = atomic ? atomic->geometry : nullptr;
    if (!g || g->numVertices < 1 || !g->mesh || g->mesh->numMeshes == 0)
        return 1;
    const auto *data = static_cast<const VpSkinD3D9NodeData *>(node->privateData);
    Outcome o = DrawOnce(atomic, data);
    if (o == Outcome::Again)
        o = DrawOnce(atomic, data);
    return o == Outcome::Failed ? 0 : 1;
}

// Also run again by RestoreDeviceCallBack when the caps change, which overwrites every entry,
// including callbacks set since. Without shaders the null entries make DrawWithShaders decline.
VnBool PlainNodeInit(VxPipelineNode *node)
{
    auto *data = static_cast<VpSkinD3D9NodeData *>(node->privateData);
    const bool shaders = caps.vertexShaders != 0;
    *data = {_vpD3D9DefaultRenderCallBack,
             _vpD3D9AtomicDefaultLightingCallBack,
             shaders ? _vpSkinD3D9Descriptor : nullptr,
             shaders ? _vpD3D9VertexShaderGetLightConstants : nullptr,
             shaders ? _vpD3D9GetVertexShaderCallBack : nullptr,
             shaders ? _vpSkinD3D9RenderMesh : nullptr,
             shaders ? _vpSkinD3D9AfterRender : nullptr};
    return 1;
}

VxNodeDefinition plainNode = _vpSkinD3D9NodeDefinition(kPlainNodeName, PlainNodeInit);

// After a device reset: the caps are read again; when they changed, the
// skin nodes' entries follow them and skinned data is laid out anew.
void RestoreDeviceCallBack()
{
    // The order counts: the earlier hook runs first, then the cached caps are refreshed, and only
    // then are the skin caps derived from them. Unchanged caps end the work here and leave the
    // callbacks alone.
    if (previousRestore)
        previousRestore();
    _vnD3D9RefreshCaps();
    if (!_vpSkinD3D9ReadCaps())
        return;
    // Both skin nodes (plain and with material effects) share the name.
    for (VnInt32 slot = 0; slot < 2; ++slot)
        if (VxPipeline *p = _vpSkinGetPipeline(slot))
            if (VxPipelineNode *node = VxPipelineFindNamedNode(p, kPlainNodeName, nullptr, nullptr))
                if (node->nodeDef && node->nodeDef->pipelineNodeInit)
                    node->nodeDef->pipelineNodeInit(node);
}
} // namespace

// ---- Caps ------------------------------------------------------------------------------
VnUInt32 _vpSkinD3D9MaxHardwareBones(VnUInt32 maxConstants)
{
    // Unsigned arithmetic would wrap below twelve registers into a huge count.
    if (maxConstants > kAddressableConstants)
        maxConstants = kAddressableConstants;
    // 256 registers leave 244 for bones, which is 81 at three registers each; 96 registers give
    // 28, and 12 or fewer give none.
    return maxConstants > kReservedConstants ? (maxConstants - kReservedConstants) / 3 : 0;
}

// Returns 1 only when something changed, and that change also raises the generation, so skinned
// data is rebuilt at its next draw. On a device with none of these abilities the first call finds
// the zeroed caps unchanged.
VnBool _vpSkinD3D9ReadCaps()
{
    const D3DCAPS9 *c = VnD3D9GetCaps();
    VpSkinD3D9Caps fresh = {};
    fresh.hardwareTransform = c && (c->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? 1 : 0;
    // The low 16 bits of a shader version hold major and minor, so 0x101 is 1.1. Pixel shaders of
    // that version are required as well, and without hardware transform neither is considered.
    fresh.vertexShaders = fresh.hardwareTransform && (c->VertexShaderVersion & 0xFFFF) >= 0x101 &&
                                  (c->PixelShaderVersion & 0xFFFF) >= 0x101
                              ? 1
                              : 0;
    if (fresh.vertexShaders)
    {
        fresh.maxConstants =
            c->MaxVertexShaderConst < kAddressableConstants ? c->MaxVertexShaderConst : kAddressableConstants;
        fresh.maxHardwareBones = _vpSkinD3D9MaxHardwareBones(fresh.maxConstants);
    }
    const bool changed = std::memcmp(&fresh, &caps, sizeof caps) != 0;
    caps = fresh;
    if (changed)
        ++capsGeneration;
    return changed ? 1 : 0;
}

const VpSkinD3D9Caps *_vpSkinD3D9GetCaps() { return &caps; }

// Asked when instance data is built; the answer fixes the vertex layout. A refusal counts only for
// the generation it was made in.
VnBool _vpSkinD3D9UsesVertexShaders(const VpAtomic *atomic)
{
    const VpSkin *skin = SkinOf(atomic);
    if (!skin || !VpSkinAtomicGetHAnimHierarchy(atomic) || !Blendable(skin, atomic->geometry) ||
        skin->shaderRefused == capsGeneration || !caps.vertexShaders || !caps.hardwareTransform)
        return 0;
    // A limit of 0 would pass the count test below, and slots outside the limit would overrun the
    // registers set aside for a group.
    if (SplitData(skin) && (skin->boneLimit <= 0 || !RemapInside(skin)))
        return 0;
    // The count of used bones is enough even when they are placed by number, since that placement
    // is chosen only for hierarchies whose nodes all fit.
    return HardwareBoneCount(skin) <= caps.maxHardwareBones ? 1 : 0;
}

// ---- The node --------------------------------------------------------------------------
VxNodeDefinition _vpSkinD3D9NodeDefinition(const char *name, VnBool (*init)(VxPipelineNode *))
{
    // Every definition made here runs the same body; what sets two skin nodes apart is the
    // callbacks their init puts in the private data. The name is kept as a pointer, so the string
    // must outlive the definition.
    VxNodeDefinition d = {};
    d.name = name;
    d.nodeBody = SkinNodeBody;
    d.pipelineNodeInit = init;
    d.pipelineNodePrivateDataSize = sizeof(VpSkinD3D9NodeData);
    return d;
}

VxNodeDefinition *VxNodeDefinitionGetD3D9SkinAtomicAllInOne() { return &plainNode; }

VpSkinD3D9NodeData *_vpSkinD3D9NodeData(VxPipelineNode *node)
{
    return node ? static_cast<VpSkinD3D9NodeData *>(node->privateData) : nullptr;
}

void _vpSkinD3D9Descriptor(void *object, VpD3D9VertexShaderDescriptor *descriptor)
{
    const VpGeometry *g = static_cast<VpAtomic *>(object)->geometry;
    const VnUInt32 flags = g->flags;
    const VnUInt32 sets = g->numTexCoordSets > 0 ? static_cast<VnUInt32>(g->numTexCoordSets) : 0;
    // Counts above 15 are held at 15 so that they cannot spill into the bits above the field. No
    // light counts are set here; the light constants callback gets the descriptor afterwards.
    VpD3D9VertexShaderDescriptor d = (sets < 15 ? sets : 15) << vpD3D9VSTEXCOORDSHIFT;
    if (flags & vpGEOMETRYPRELIT)
        d |= vpD3D9VSPRELIT;
    if (flags & vpGEOMETRYNORMALS)
        d |= vpD3D9VSNORMALS | vpD3D9VSNORMALIZE;
    if (flags & vpGEOMETRYMODULATEMATERIALCOLOR)
        d |= vpD3D9VSMATERIALCOLOR;
    VnUInt32 fog = 0, type = 0;
    VnRenderStateGet(vnRSFOGENABLE, &fog);
    // Only types 1 to 3 are taken: they fit the two-bit fog field, and 0 there means no fog.
    if (fog && VnRenderStateGet(vnRSFOGTYPE, &type) && type >= 1 && type <= 3)
        d |= type << vpD3D9VSFOGSHIFT;
    *descriptor = d;
}

void _vpSkinD3D9RenderMesh(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh,
                           const VpD3D9VertexShaderDescriptor *, const VpD3D9VertexShaderRegisters *)
{
    _vpD3D9VertexShaderRenderMesh(header, mesh);
}

// Nothing to undo after a plain skin; the function gives the callback entry a value that nodes
// with more state can replace.
void _vpSkinD3D9AfterRender(void *, VnUInt8, const VpD3D9VertexShaderDescriptor *) {}

// ---- Pipelines -------------------------------------------------------------------------
VxPipeline *_vpSkinD3D9CreatePipeline(VxNodeDefinition *definition, VnUInt32 pluginData)
{
    if (!definition)
        return nullptr;
    // Read before the node is added, because the node's init picks its callbacks by these caps.
    _vpSkinD3D9ReadCaps();
    VxPipeline *p = VxPipelineCreate();
    if (!p)
        return nullptr;
    p->pluginId = vpIDSKINPLUGIN;
    p->pluginData = pluginData;
    // The steps stop at the first that fails, and the half-made pipeline is then destroyed, so the
    // caller gets either a finished pipeline or null.
    if (!VxPipelineLock(p) || !VxLockedPipeAddFragment(p, nullptr, definition, nullptr) || !VxLockedPipeUnlock(p))
    {
        _vxPipelineDestroy(p);
        return nullptr;
    }
    return p;
}

VxPipeline *_vpSkinD3D9CreatePlainPipeline() { return _vpSkinD3D9CreatePipeline(&plainNode, 1); }

VnBool _vpSkinD3D9CreatePipelines()
{
    VxPipeline *plain = _vpSkinD3D9CreatePlainPipeline();
    if (!plain)
        return 0;
    _vpSkinSetPipeline(0, plain);
    // Only a missing plain pipeline makes this function fail; the one with material effects is
    // made just when that plug-in is present, and its result is stored unchecked.
    if (VnEngineGetPluginOffset(kMatFXPluginID) >= 0)
        _vpSkinSetPipeline(1, _vpSkinD3D9CreateMatFXPipeline());
    // Installing the hook twice would make it its own predecessor, and RestoreDeviceCallBack would
    // then call itself without end. The flag also covers the case where ours is still in the chain
    // behind a later hook.
    if (!restoreInstalled && VnD3D9GetDeviceRestoreCallBack() != RestoreDeviceCallBack)
    {
        previousRestore = VnD3D9GetDeviceRestoreCallBack();
        VnD3D9SetDeviceRestoreCallBack(RestoreDeviceCallBack);
        restoreInstalled = true;
    }
    return 1;
}

void _vpSkinD3D9DestroyPipelines()
{
    // Covers all four slots, although only 0 and 1 are filled above. Each is cleared once
    // destroyed, so a device reset after this finds no pipeline to update.
    for (VnInt32 slot = 0; slot < 4; ++slot)
        if (VxPipeline *p = _vpSkinGetPipeline(slot))
        {
            _vxPipelineDestroy(p);
            _vpSkinSetPipeline(slot, nullptr);
        }
    // Out of the chain unless another hook was put in front of ours since.
    if (restoreInstalled && VnD3D9GetDeviceRestoreCallBack() == RestoreDeviceCallBack)
    {
        VnD3D9SetDeviceRestoreCallBack(previousRestore);
        previousRestore = nullptr;
        restoreInstalled = false;
    }
}

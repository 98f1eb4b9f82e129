// Every model, world and texture dictionary of the generated tree read three
// ways, compared field by field: from a file-name stream (the buffered reads
// and their in-line copies), from a memory stream of the file's bytes (the
// in-line copies), and from a custom stream over the same bytes (every read
// through the general path, as the readers were before the fast paths).
// What the readers build must not depend on the stream's road.
//
// With QV_READ_SAME_DESCRIPTIONS naming a file, every description is written
// there as well, each after its file's path in the tree: two builds (the
// readers before and after a change) that write the same file read the same
// objects, field by field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/qvdata_support.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/plugin/pvs/rppvs.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bamesh.h"
#include "vnsdk/world/baworld.h"

namespace
{
using qvdatatest::Sample;

// One line per field; floats by their bits, so that -0 and NaN count too.
struct Description
{
    // Collects the whole description as text; Lines() splits it afterwards, so each field must end
    // in a newline to stay one entry.
    std::ostringstream out;
    // Writes bytes in memory order, high half first. On a little-endian machine the float 1.0
    // comes out as 0000803f.
    void Bits(const void *p, size_t n)
    {
        const auto *b = static_cast<const VnUInt8 *>(p);
        static const char hex[] = "0123456789abcdef";
        for (size_t i = 0; i < n; ++i)
            out << hex[b[i] >> 4] << hex[b[i] & 15];
    }
    // A null array is written as "none" and an empty one as nothing after the name, so the two
    // stay distinct. The values are written as raw bytes, so T must be plain data without
    // pointers, whose addresses would differ from one read to the next.
    template <typename T>
    Description &Field(const char *name, const T *values, size_t count)
    {
        out << name << " ";
        if (values)
            Bits(values, sizeof(T) * count);
        else
            out << "none";
        out << "\n";
        return *this;
    }
    // Points Field at the local copy, which is enough because the bytes are turned into text
    // before the call returns. Both return the description so that calls can be chained.
    template <typename T>
    Description &Value(const char *name, T value)
    {
        return Field(name, &value, 1);
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

void DescribeTexture(Description &d, const VnTexture *t)
{
    if (!t)
    {
        d.out << "texture none\n";
        return;
    }
    d.out << "texture " << t->name << " mask " << t->mask << "\n";
    d.Value("filter", t->filterMode).Value("addressing", t->addressing);
    // A texture may have no raster; its description then ends with the addressing, and the shorter
    // list of lines shows the difference.
    VnRaster *r = t->raster;
    if (!r)
        return;
    d.Value("width", r->width).Value("height", r->height).Value("depth", r->depth);
    d.Value("type", r->type).Value("format", r->format).Value("flags", r->flags);
    // When the lock fails no pixels line is written, so a road where it succeeds gives a different
    // number of lines.
    if (const VnUInt8 *pixels = VnRasterLock(r, 0, vnRASTERLOCKREAD))
    {
        // Whole rows are compared, the stride being in bytes: a stride of 256 and a height of 64
        // give 16384 bytes, twice as many digits in the text.
        const size_t bytes = size_t(r->stride) * size_t(r->height);
        d.Field("pixels", pixels, bytes);
        VnRasterUnlock(r);
    }
}

// Materials are written in list order, which matters because meshes refer to them by their index
// in this list.
void DescribeMaterials(Description &d, const VpMaterialList &list)
{
    d.Value("materials", list.numMaterials);
    for (VnInt32 i = 0; i < list.numMaterials; ++i)
    {
        const VpMaterial *m = list.materials[i];
        d.Value("colour", m->color).Value("surface", m->surfaceProps);
        DescribeTexture(d, m->texture);
    }
}

// Describes the split into meshes. The list passed in must be the one the meshes' materials belong
// to: the geometry's own, or the world's for a sector.
void DescribeMesh(Description &d, const VpMeshHeader *h, const VpMaterialList &list)
{
    if (!h)
    {
        d.out << "mesh none\n";
        return;
    }
    d.Value("mesh flags", h->flags).Value("meshes", h->numMeshes).Value("indices", h->totalIndicesInMesh);
    const VpMesh *meshes = VpMeshHeaderGetMeshes(h);
    for (VnUInt16 i = 0; i < h->numMeshes; ++i)
    {
        // The material's address differs at each read, so its place in the list is written
        // instead. It stays -1 when the material is not in the list, and the last match wins if
        // one is listed twice.
        VnInt32 material = -1;
        for (VnInt32 k = 0; k < list.numMaterials; ++k)
            if (list.materials[k] == meshes[i].material)
                material = k;
        d.Value("mesh material", material).Field("mesh indices", meshes[i].indices, meshes[i].numIndices);
    }
}

void DescribeGeometry(Description &d, const VpGeometry *g)
{
    d.Value("geometry flags", g->flags).Value("triangles", g->numTriangles).Value("vertices", g->numVertices);
    d.Value("morph targets", g->numMorphTargets).Value("uv sets", g->numTexCoordSets);
    // The vertex count sizes the prelit colours, each uv set and each morph target's positions and
    // normals; arrays the geometry lacks come out as "none".
    const size_t v = size_t(g->numVertices);
    d.Field("triangle list", g->triangles, size_t(g->numTriangles)).Field("prelit", g->preLitLum, v);
    for (VnInt32 i = 0; i < g->numTexCoordSets; ++i)
        d.Field("uv", g->texCoords[i], v);
    for (VnInt32 i = 0; i < g->numMorphTargets; ++i)
    {
        const VpMorphTarget &t = g->morphTarget[i];
        d.Value("sphere", t.boundingSphere).Field("positions", t.verts, v).Field("normals", t.normals, v);
    }
    DescribeMaterials(d, g->matList);
    DescribeMesh(d, g->mesh, g->matList);
}

// Writes a frame, then its children in sibling order. The braces keep the shape of the tree: a
// child inside a child and two children side by side would otherwise give the same lines.
void DescribeFrame(Description &d, const VnFrame *f)
{
    const VnMatrix &m = f->modelling;
    // The four vectors are written one by one rather than the matrix as a whole, which leaves its
    // other members out of the comparison.
    d.Value("right", m.right).Value("up", m.up).Value("at", m.at).Value("pos", m.pos);
    for (const VnFrame *c = f->child; c; c = c->next)
    {
        d.out << "child {\n";
        DescribeFrame(d, c);
        d.out << "}\n";
    }
}

// The atomics in the clump's order, each with its frame's place in the
// hierarchy's depth-first walk.
void DescribeClump(Description &d, VpClump *clump)
{
    VnFrame *root = VpClumpGetFrame(clump);
    d.out << "frames {\n";
    if (root)
        DescribeFrame(d, root);
    d.out << "}\n";
    std::vector<const VnFrame *> order;
    // The lambda gets itself as a parameter because it cannot name itself. It visits frames in the
    // order DescribeFrame writes them: root 0, its first child 1, that child's own child 2, the
    // root's second child 3.
    const auto walk = [&order](const VnFrame *f, auto &self) -> void {
        order.push_back(f);
        for (const VnFrame *c = f->child; c; c = c->next)
            self(c, self);
    };
    if (root)
        walk(root, walk);
    // The callback captures nothing and gets its state through the data pointer, so the
    // description and the frame order are bundled here. Both outlive the call.
    struct Walk
    {
        Description *d;
        const std::vector<const VnFrame *> *order;
    } w = {&d, &order};
    VpClumpForAllAtomics(
        clump,
        [](VpAtomic *a, void *data) {
            auto *w = static_cast<Walk *>(data);
            // Frames are written by index, since addresses change between reads; -1 stands for a
            // frame outside the clump's hierarchy.
            VnInt32 frame = -1;
            for (size_t i = 0; i < w->order->size(); ++i)
                if ((*w->order)[i] == VpAtomicGetFrame(a))
                    frame = VnInt32(i);
            w->d->Value("atomic frame", frame).Value("atomic flags", VpAtomicGetFlags(a));
            // An atomic without geometry leaves only its frame and flags lines.
            if (VpGeometry *g = VpAtomicGetGeometry(a))
                DescribeGeometry(*w->d, g);
            return a;
        },
        &w);
}

// Walks the sector tree depth first, each plane before its left and then its right side, so the
// order of the lines also fixes the shape of the tree.
void DescribeSector(Description &d, const VpSector *s, const VpWorld *world)
{
    // The type tells what the sector really is and must be tested before either cast: zero or
    // above is a dividing plane, a negative value a leaf that holds triangles.
    if (s->type >= 0)
    {
        const auto *p = reinterpret_cast<const VpPlaneSector *>(s);
        d.Value("plane", p->type).Value("value", p->value).Value("left", p->leftValue).Value("right", p->rightValue);
        DescribeSector(d, p->leftSubTree, world);
        DescribeSector(d, p->rightSubTree, world);
        return;
    }
    const auto *w = reinterpret_cast<const VpWorldSector *>(s);
    const size_t v = w->numVertices;
    d.Value("sector vertices", w->numVertices).Value("sector triangles", w->numTriangles);
    d.Value("window", w->matListWindowBase).Value("box", w->boundingBox).Value("ts box", w->tsBBox);
    d.Field("sector triangle list", w->triangles, w->numTriangles).Field("sector positions", w->vertices, v);
    d.Field("sector normals", w->normals, v).Field("sector prelit", w->preLitLum, v);
    // The number of uv sets is kept by the world, not the sector, which is why the world is handed
    // down the recursion.
    for (VnInt32 i = 0; i < world->numTexCoordSets; ++i)
        d.Field("sector uv", w->texCoords[i], v);
    // Mesh materials are looked up in the world's full list, so the indices written do not depend
    // on the sector's window base.
    DescribeMesh(d, w->mesh, world->matList);
}

void DescribeWorld(Description &d, VpWorld *world)
{
    d.Value("world flags", world->flags).Value("uv sets", world->numTexCoordSets);
    d.Value("origin", world->worldOrigin).Value("box", world->boundingBox);
    DescribeMaterials(d, world->matList);
    DescribeSector(d, world->rootSector, world);
}

// Textures are written in the order the dictionary yields them, unsorted, so a change of order
// counts as a difference.
void DescribeDictionary(Description &d, VnTexDictionary *dict)
{
    VnTexDictionaryForAllTextures(
        dict,
        [](VnTexture *t, void *data) {
            DescribeTexture(*static_cast<Description *>(data), t);
            return t;
        },
        &d);
}

// The bytes of a file handed out by a custom stream: every read and skip
// goes through the stream's general path.
struct CustomBytes
{
    // Borrowed, not copied: the vector must outlive the stream. The position below never passes
    // its size, which keeps the subtractions in the read and skip callbacks from wrapping.
    const std::vector<VnUInt8> *bytes;
    size_t at = 0;
};
// Near the end it hands out what is left and returns that count: with 10 bytes and the position at
// 8, a request for 4 copies 2 and returns 2.
VnUInt32 CustomRead(void *data, void *buffer, VnUInt32 length)
{
    auto *c = static_cast<CustomBytes *>(data);
    const size_t n = std::min<size_t>(length, c->bytes->size() - c->at);
    std::memcpy(buffer, c->bytes->data() + c->at, n);
    c->at += n;
    return VnUInt32(n);
}
// Unlike a read, a skip is all or nothing. With 10 bytes and the position at 8, skipping 4 fails
// and leaves the position at 8, while skipping 2 succeeds and ends at 10.
VnBool CustomSkip(void *data, VnUInt32 length)
{
    auto *c = static_cast<CustomBytes *>(data);
    if (length > c->bytes->size() - c->at)
        return 0;
    c->at += length;
    return 1;
}
// Nothing to release, as the bytes belong to whoever opened the stream.
VnBool CustomClose(void *) { return 1; }

// The values index kRoads, so the two must keep the same order.
enum Road
{
    kFileName,
    kMemory,
    kCustom
};
const char *const kRoads[] = {"file-name stream", "memory stream", "custom stream"};

// Chooses both the chunk to look for and the reader and description that go with it.
enum Kind
{
    kClump,
    kWorld,
    kDictionary
};

class QvdataReadSame : public worldtest::WorldEngine
{
  protected:
    // Attached before any file is read, so that each road goes through the readers with the same
    // set of plugins.
    void RegisterPlugins() override
    {
        ASSERT_TRUE(VpSkinPluginAttach());
        ASSERT_TRUE(VpMatFXPluginAttach());
        ASSERT_TRUE(VpHAnimPluginAttach());
        ASSERT_TRUE(VpUserDataPluginAttach());
        ASSERT_TRUE(VpCollisionPluginAttach());
        ASSERT_TRUE(VpPVSPluginAttach());
    }
    void SetUp() override
    {
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        WorldEngine::SetUp();
    }

    // The file read one way and described; empty when it did not read.
    static std::vector<std::string> ReadAndDescribe(const std::string &path, Kind kind, Road road)
    {
        // Declared before the stream and alive until after it is closed, because the memory and
        // custom streams read straight from this buffer. The file-name road opens the path itself.
        const std::vector<VnUInt8> bytes = qvdatatest::ReadFile(path);
        // The cast only satisfies the structure's type; the stream is opened for reading.
        VnMemory memory = {const_cast<VnUInt8 *>(bytes.data()), VnUInt32(bytes.size())};
        CustomBytes custom = {&bytes};
        // The empty slot is the write callback, not needed by a stream that is only read.
        VnStreamCustom callbacks = {CustomClose, CustomRead, nullptr, CustomSkip, &custom};
        VnStream *s = road == kFileName ? VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path.c_str())
                      : road == kMemory ? VnStreamOpen(vnSTREAMMEMORY, vnSTREAMREAD, &memory)
                                        : VnStreamOpen(vnSTREAMCUSTOM, vnSTREAMREAD, &callbacks);
        if (!s)
            return {};
        const VnUInt32 chunk = kind == kClump ? vpCHUNKCLUMP : kind == kWorld ? vpCHUNKWORLD : vnCHUNKTEXDICTIONARY;
        Description d;
        // Kept apart from the description, which is never empty once the byte count is added; this
        // flag is what lets a failed read come back as an empty list.
        bool read = false;
        // Looks for the first chunk of the wanted type, and one object is read from it.
        if (VnStreamFindChunk(s, chunk, nullptr, nullptr))
        {
            if (kind == kClump)
            {
                if (VpClump *c = VpClumpStreamRead(s))
                {
                    // The description holds text alone, so the object can be destroyed as soon as
                    // it is written.
                    DescribeClump(d, c);
                    VpClumpDestroy(c);
                    read = true;
                }
            }
            else if (kind == kWorld)
            {
                if (VpWorld *w = VpWorldStreamRead(s))
                {
                    DescribeWorld(d, w);
                    VpWorldDestroy(w);
                    read = true;
                }
            }
            else if (VnTexDictionary *t = VnTexDictionaryStreamRead(s))
            {
                DescribeDictionary(d, t);
                VnTexDictionaryDestroy(t);
                read = true;
            }
        }
        // The stream's position after the read is compared too: roads that build equal objects but
        // consume different amounts still fail. It has to be taken before the stream is closed.
        d.Value("bytes read", s->offset);
        VnStreamClose(s, nullptr);
        return read ? d.Lines() : std::vector<std::string>();
    }
};

TEST_F(QvdataReadSame, EveryFileOfTheTreeReadsTheSameObjectsWhateverTheStream)
{
    std::vector<std::pair<std::string, Kind>> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(Sample().tree.root))
    {
        // The comparison below is exact, so only lower-case extensions are picked up; files with
        // other extensions are passed over.
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file())
            continue;
        if (ext == ".dff")
            files.push_back({e.path().string(), kClump});
        else if (ext == ".bsp")
            files.push_back({e.path().string(), kWorld});
        else if (ext == ".txd")
            files.push_back({e.path().string(), kDictionary});
    }
    // A directory walk has no fixed order. Sorting by path makes the descriptions file come out in
    // the same order from one run to the next.
    std::sort(files.begin(), files.end());
    // Keeps the test from passing on an empty or nearly empty tree, where the loop would have
    // little to compare.
    ASSERT_GE(files.size(), 10u);

    // Materials find their textures in the level's dictionary, as the scene
    // reads them, so that texture fields are compared as well.
    const std::string level = Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName + "/World.txd");
    const std::vector<VnUInt8> txd = qvdatatest::ReadFile(level);
    VnTexDictionary *textures = worldtest::ReadChunk(txd, vnCHUNKTEXDICTIONARY, VnTexDictionaryStreamRead);
    ASSERT_NE(textures, nullptr);
    // Has to happen before the first clump or world is read, since texture names are looked up
    // while the materials are being read.
    VnTexDictionarySetCurrent(textures);

    const char *descriptions = std::getenv("QV_READ_SAME_DESCRIPTIONS");
    std::ofstream written;
    if (descriptions && *descriptions)
    {
        // Truncated, so nothing stays from an earlier run, and binary, so line ends are written as
        // they are and two files can be compared byte for byte.
        written.open(descriptions, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(written.good()) << descriptions;
    }
    int textured = 0;
    for (const auto &[path, kind] : files)
    {
        SCOPED_TRACE(path);
        // The general path is the yardstick, and it is also the only road whose description goes
        // to the file.
        const std::vector<std::string> reference = ReadAndDescribe(path, kind, kCustom);
        // A failed read gives an empty list, and two empty lists would compare equal, so failure
        // is caught here before any comparison.
        ASSERT_FALSE(reference.empty()) << "did not read";
        if (written.is_open())
        {
            // The path is relative to the tree's root and uses forward slashes, so trees generated
            // in different places still give the same text.
            written << "file " << std::filesystem::relative(path, Sample().tree.root).generic_string() << "\n";
            for (const std::string &line : reference)
                written << line << "\n";
        }
        for (const std::string &line : reference)
            textured += line.rfind("texture ", 0) == 0 ? 1 : 0;
        for (Road road : {kFileName, kMemory})
        {
            const std::vector<std::string> lines = ReadAndDescribe(path, kind, road);
            // Fatal, because the loop below indexes the reference by this list's length. When the
            // counts agree, the first differing field stops the test and is named by its road and
            // index.
            ASSERT_EQ(lines.size(), reference.size()) << kRoads[road];
            for (size_t i = 0; i < lines.size(); ++i)
                ASSERT_EQ(lines[i], reference[i]) << kRoads[road] << ", field " << i;
        }
    }
    EXPECT_GT(textured, 0);  // texture fields were really compared
    // Unset before it is destroyed, so that the current dictionary is never one that has been
    // freed.
    VnTexDictionarySetCurrent(nullptr);
    VnTexDictionaryDestroy(textures);
}
} // namespace

/*
 * Builds a small set of stand-by assets in code and writes them to disk. The town gathers in a
 * Mesh, whose arrays are lent to WriteLevelWorld through a LevelWorldSpec; the sky box and props
 * are scaled, painted and streamed by WriteBox; the font, cursor and text files are put together
 * as byte strings and stored by WriteBytes. The writers chain their steps with && or early
 * returns, so the first failure ends the work and files already written stay. The level, sky box
 * and props functions need folder names ending in a separator, while WriteTextFiles adds its own.
 */
#include "tools/qvviewer/ViewerFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/LevelFiles.h"
#include "platform/win/winapi.h"
#include "tools/sample_box.h"
#include "tools/stream_file.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bamateri.h"

namespace viewer
{
namespace
{
using Colour = std::array<uint8_t, 4>;

constexpr float kRing = 60.0f;     // half side of the ring road's centre line
constexpr float kRoadHalf = 5.0f;  // half width of the road
constexpr float kGround = 200.0f;  // half side of the plain
constexpr float kSkyHalf = 100.0f; // half side of the sky box

const Colour kGrass = {72, 128, 58, 255};
const Colour kAsphalt = {72, 72, 78, 255};
const Colour kLine = {232, 232, 224, 255};

// The triangles of a world being built, one material per colour.
struct Mesh
{
    // Holds three floats per vertex, while prelit holds one colour per vertex; Vertex appends to
    // both so that they stay in step.
    std::vector<float> vertices;
    std::vector<std::array<uint8_t, 4>> prelit;
    std::vector<LevelWorldTriangle> triangles;
    std::vector<Colour> colours;

    // Returns the index of an equal colour already stored, or appends it. Triangles keep this
    // index, so the order of colours must not change afterwards.
    uint16_t Material(const Colour &c)
    {
        for (size_t i = 0; i < colours.size(); ++i)
            if (colours[i] == c)
                return uint16_t(i);
        colours.push_back(c);
        return uint16_t(colours.size() - 1);
    }
    // Vertices are not shared between quads. The index has 16 bits, so a mesh may hold at most
    // 65536 of them; the town uses 576 (144 quads of 4).
    uint16_t Vertex(float x, float y, float z, const Colour &c)
    {
        vertices.insert(vertices.end(), {x, y, z});
        prelit.push_back(c);
        return uint16_t(prelit.size() - 1);
    }
    // A quad of four corners; seen from the side where they run a, b, c, d
    // clockwise it faces the viewer. Both sides when asked.
    void Quad(const float (&p)[4][3], const Colour &c, bool bothSides)
    {
        const uint16_t m = Material(c);
        uint16_t v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = Vertex(p[i][0], p[i][1], p[i][2], c);
        triangles.push_back({{v[0], v[2], v[1]}, m});
        triangles.push_back({{v[0], v[3], v[2]}, m});
        if (bothSides)
        {
            // The same four vertices in the opposite winding, so the back costs two triangles and
            // no vertices.
            triangles.push_back({{v[0], v[1], v[2]}, m});
            triangles.push_back({{v[0], v[2], v[3]}, m});
        }
    }
    // A flat rectangle at height y.
    void Flat(float x0, float z0, float x1, float z1, float y, const Colour &c)
    {
        // Needs x0 < x1 and z0 < z1: exchanging one pair reverses the winding and turns the
        // rectangle's face down.
        const float p[4][3] = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
        Quad(p, c, false);
    }
    // A building: four walls (shaded by their facing) and a flat roof.
    void Block(float x0, float z0, float x1, float z1, float height, const Colour &c)
    {
        // One factor per wall, in the order of the corners below. None exceeds 1, so the products
        // fit a byte: a red of 150 on the third wall gives 97.5, cut to 97.
        const float shade[4] = {1.0f, 0.8f, 0.65f, 0.9f};
        // The first corner is repeated at the end so that wall w can run from corner w to w + 1
        // without a wrap.
        const float corners[5][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}, {x0, z0}};
        for (int w = 0; w < 4; ++w)
        {
            const Colour s = {uint8_t(c[0] * shade[w]), uint8_t(c[1] * shade[w]),
                              uint8_t(c[2] * shade[w]), 255};
            const float(&a)[2] = corners[w];
            const float(&b)[2] = corners[w + 1];
            const float p[4][3] = {
                {a[0], 0, a[1]}, {a[0], height, a[1]}, {b[0], height, b[1]}, {b[0], 0, b[1]}};
            Quad(p, s, true);
        }
        const Colour roof = {uint8_t(c[0] * 0.5f), uint8_t(c[1] * 0.5f), uint8_t(c[2] * 0.5f), 255};
        Flat(x0, z0, x1, z1, height, roof);
    }
};

// One straight stretch of road from (x0, z0) to (x1, z1) along one axis,
// with its dashed centre line.
void Road(Mesh &mesh, float x0, float z0, float x1, float z1)
{
    // An exact comparison is enough because callers pass the very same value for both ends of the
    // fixed axis.
    const bool alongX = z0 == z1;
    const float h = kRoadHalf;
    // The asphalt reaches half a road width past both ends, which fills the corners of the ring.
    // The smaller coordinate goes first, as Flat needs. Height 0.05 lifts it off the grass at 0,
    // and the dashes lie higher still at 0.08, so that the layers do not fight for depth.
    if (alongX)
        mesh.Flat(std::fmin(x0, x1) - h, z0 - h, std::fmax(x0, x1) + h, z0 + h, 0.05f, kAsphalt);
    else
        mesh.Flat(x0 - h, std::fmin(z0, z1) - h, x0 + h, std::fmax(z0, z1) + h, 0.05f, kAsphalt);
    const float from = alongX ? std::fmin(x0, x1) : std::fmin(z0, z1);
    const float to = alongX ? std::fmax(x0, x1) : std::fmax(z0, z1);
    // Dashes of 3 with gaps of 3, kept at least 2 from either end. From -60 to 60 the first starts
    // at -58 and the nineteenth and last covers 50 to 53.
    for (float s = from + 2.0f; s + 3.0f < to - 2.0f; s += 6.0f)
    {
        if (alongX)
            mesh.Flat(s, z0 - 0.15f, s + 3.0f, z0 + 0.15f, 0.08f, kLine);
        else
            mesh.Flat(x0 - 0.15f, s, x0 + 0.15f, s + 3.0f, 0.08f, kLine);
    }
}

bool WriteBytes(const char *path, const std::string &bytes)
{
    // Binary mode keeps the "\r\n" pairs and the bitmap bytes exactly as given.
    FILE *f = WinFopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the condition so that it happens even after a short write; its
    // result counts because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

std::string Path(const char *folder, const char *name)
{
    return std::string(folder) + name;
}

// A box clump of the size, its faces in the vertex colours the painter gives
// (face 0..5, corner position); turned inside out for a sky box. The root
// frame carries a one-node hierarchy when asked.
template <typename Paint>
bool WriteBox(const std::string &path, const float size[3], bool inside, bool hierarchy,
              Paint paint)
{
    VpMaterial *material = VpMaterialCreate();
    if (!material)
        return false;
    VpGeometry *g = QvMakeUnitBox(vpGEOMETRYPOSITIONS | vpGEOMETRYPRELIT, material, material);
    // Released before the null check, so that one call serves both outcomes.
    VpMaterialDestroy(material);
    if (!g)
        return false;
    // Vertices, colours and triangles are all changed below, hence the lock on everything until
    // the unlock.
    VpGeometryLock(g, vpGEOMETRYLOCKALL);
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    for (VnInt32 i = 0; i < g->numVertices; ++i)
    {
        t->verts[i].x *= size[0];
        t->verts[i].y *= size[1];
        t->verts[i].z *= size[2];
        // Relies on the box having four vertices in a row for each face: vertex 9 belongs to face
        // 2. The painter sees the position after scaling.
        const Colour c = paint(i / 4, t->verts[i]);
        g->preLitLum[i] = {c[0], c[1], c[2], c[3]};
    }
    // Exchanging two corners reverses each triangle's winding, so the faces show from within.
    if (inside)
        for (VnInt32 i = 0; i < g->numTriangles; ++i)
            std::swap(g->triangles[i].vertIndex[1], g->triangles[i].vertIndex[2]);
    // The sphere must be worked out after the scaling, or it would still fit the unit box.
    VnSphere sphere;
    VpMorphTargetCalcBoundingSphere(t, &sphere);
    t->boundingSphere = sphere;
    VpGeometryUnlock(g);

    VpClump *clump = VpClumpCreate();
    VnFrame *frame = VnFrameCreate();
    VpAtomic *atomic = VpAtomicCreate();
    bool ok = clump && frame && atomic;
    if (ok)
    {
        VpClumpSetFrame(clump, frame);
        VpAtomicSetFrame(atomic, frame);
        VpAtomicSetGeometry(atomic, g, 0);
        VpClumpAddAtomic(clump, atomic);
        if (hierarchy)
        {
            // The single node and the frame carry the same ID, 0, which ties the node to this
            // frame.
            const VnInt32 ids[1] = {0};
            VpHAnimFrameSetID(frame, 0);
            VpHAnimHierarchy *h =
                VpHAnimHierarchyCreate(1, nullptr, ids, 0, sizeof(VpHAnimInterpFrame));
            ok = h != nullptr;
            if (h)
                VpHAnimFrameSetHierarchy(frame, h);
        }
        ok = ok && QvWriteStreamFile(path, [&](VnStream *s)
                                     { return VpClumpStreamWrite(clump, s) != nullptr; });
    }
    VpGeometryDestroy(g);
    if (clump)
        VpClumpDestroy(clump); // with its frame and atomic
    else
    {
        if (atomic)
            VpAtomicDestroy(atomic);
        if (frame)
            VnFrameDestroy(frame);
    }
    return ok;
}

// A whole turn about the vertical axis in the given time, in quarter turns.
bool WriteTurn(const std::string &path, float seconds)
{
    // Four quarter turns need five keys: the last repeats the starting pose at the full time.
    constexpr int kKeys = 5;
    VtAnimAnimation *anim = VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID, kKeys, 0, seconds);
    if (!anim)
        return false;
    auto *keys = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
    for (int k = 0; k < kKeys; ++k)
    {
        // A quaternion holds half the angle. For 120 seconds, key 2 falls at 60 with q = (0, 1, 0,
        // 0), a half turn. Key 4 comes out as (0, 0, 0, -1), the same pose as key 0 with the sign
        // turned, so neighbouring keys stay 45 degrees apart as quaternions and the turn keeps its
        // direction.
        const double half = k * 3.14159265358979323846 / 4.0; // half of k quarter turns
        keys[k].prevFrame = k ? &keys[k - 1] : nullptr;
        keys[k].time = seconds * float(k) / float(kKeys - 1);
        keys[k].q = {0, float(std::sin(half)), 0, float(std::cos(half))};
        keys[k].t = {0, 0, 0};
    }
    const bool ok = VtAnimAnimationWrite(anim, path.c_str());
    VtAnimAnimationDestroy(anim);
    return ok;
}

// A 24-bit BMP, written field by field; pixel(x, y) from the top row down.
template <typename Pixel> std::string Bmp(int w, int h, Pixel pixel)
{
    std::string s = "BM";
    // Appends the lowest byte first, the order BMP fields use.
    const auto put = [&s](uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    // BMP rows fill whole groups of four bytes: a width of 5 needs 15 bytes and takes 16.
    const uint32_t row = uint32_t((w * 3 + 3) & ~3);
    // The file size: 14 bytes of file header, 40 of info header, then the rows. The 16 x 16 cursor
    // gives 54 + 768 = 822.
    put(54 + row * uint32_t(h), 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(uint32_t(w), 4);
    put(uint32_t(h), 4);
    put(1, 2);
    put(24, 2);
    // The six remaining header fields; zero in the first of them means uncompressed pixels.
    for (int i = 0; i < 6; ++i)
        put(0, 4);
    // A positive height means the bottom row is stored first, so the loop runs upwards while pixel
    // still counts from the top.
    for (int y = h - 1; y >= 0; --y)
    {
        for (int x = 0; x < w; ++x)
        {
            const uint8_t v = pixel(x, y);
            s += std::string{char(v), char(v), char(v)};
        }
        s.append(row - uint32_t(w) * 3, '\0');
    }
    return s;
}

// Glyphs of 5 x 7 dots, one row a byte (bit 4 the left column).
struct Glyph
{
    char code;
    // In '1' the first row is 4, binary 00100, which lights the middle column only.
    uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {30, 1, 1, 14, 1, 1, 30}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'.', {0, 0, 0, 0, 0, 12, 12}},      {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'P', {30, 17, 17, 30, 16, 16, 16}}, {'S', {15, 16, 16, 14, 1, 1, 30}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};
// Pixels per glyph cell and per dot. Seven rows of dots and one blank row on top fill the cell's
// height exactly.
constexpr int kCell = 16, kDot = 2;
} // namespace

VpSpline *TownRoute()
{
    // Round the ring clockwise seen from above, starting on the south road
    // heading east, the corners cut so that the path keeps to the road.
    const float r = kRing, c = kRing - 12.0f;
    const VnV3d points[] = {{-c, 0, -r}, {0, 0, -r}, {c, 0, -r}, {r, 0, -c},
                            {r, 0, 0},   {r, 0, c},  {c, 0, r},  {0, 0, r},
                            {-c, 0, r},  {-r, 0, c}, {-r, 0, 0}, {-r, 0, -c}};
    // Closed, so the last point leads back to the first without being repeated. The caller owns
    // the spline and destroys it.
    return VpSplineCreate(int32_t(sizeof points / sizeof points[0]), vpSPLINECLOSED, points);
}

bool WriteTownLevel(const char *levelFolder)
{
    Mesh mesh;
    mesh.Flat(-kGround, -kGround, kGround, kGround, 0.0f, kGrass);
    Road(mesh, -kRing, -kRing, kRing, -kRing);
    Road(mesh, -kRing, kRing, kRing, kRing);
    // The side roads are passed shorter by half a road width, which Road adds again: the asphalt
    // runs from z = -60 to 60, but the dashes start at -53 and stay clear of the crossing roads,
    // whose edge is at -55.
    Road(mesh, -kRing, -kRing + kRoadHalf, -kRing, kRing - kRoadHalf);
    Road(mesh, kRing, -kRing + kRoadHalf, kRing, kRing - kRoadHalf);
    const Colour brick = {150, 76, 56, 255}, concrete = {168, 166, 156, 255},
                 glass = {92, 122, 156, 255};
    const Colour kinds[3] = {brick, concrete, glass};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // Centres at -40, -10 and 20 with sides of 20 leave gaps of 10 and keep the blocks
            // between -50 and 30, inside the ring. Heights run from 12 to 36: i = 2, j = 2 gives 6
            // % 4 = 2, so 28.
            const float x = -40.0f + 30.0f * float(i), z = -40.0f + 30.0f * float(j);
            mesh.Block(x - 10, z - 10, x + 10, z + 10, 12.0f + 8.0f * float((i * 2 + j) % 4),
                       kinds[(i + j) % 3]);
        }
    // A row of taller blocks north of the ring, behind the sidewalk.
    for (int i = 0; i < 4; ++i)
        mesh.Block(-75.0f + 40.0f * float(i), 85, -50.0f + 40.0f * float(i), 110,
                   30.0f + 6.0f * float(i), kinds[i % 3]);

    // The spec below keeps plain pointers into this copy and into the mesh, so both must outlive
    // the write and must not grow once the pointers are taken.
    std::vector<std::array<uint8_t, 4>> colours(mesh.colours.begin(), mesh.colours.end());
    LevelWorldSpec spec = {};
    // The box has to enclose all the geometry; the tallest block is 30 + 6 * 3 = 48 high, below
    // the limit of 60.
    const float boxMax[3] = {kGround, 60, kGround}, boxMin[3] = {-kGround, -1, -kGround};
    std::copy(boxMax, boxMax + 3, spec.boxMax);
    std::copy(boxMin, boxMin + 3, spec.boxMin);
    spec.vertices = mesh.vertices.data();
    // Counted from prelit, since the vertices array has three entries per vertex.
    spec.vertexCount = int32_t(mesh.prelit.size());
    spec.triangles = mesh.triangles.data();
    spec.triangleCount = int32_t(mesh.triangles.size());
    spec.materialColours = reinterpret_cast<const uint8_t(*)[4]>(colours.data());
    spec.materialCount = int32_t(colours.size());
    spec.prelit = reinterpret_cast<const uint8_t(*)[4]>(mesh.prelit.data());
    if (!QvWriteStreamFile(Path(levelFolder, "world.bsp"),
                           [&](VnStream *s) { return WriteLevelWorld(s, &spec) != 0; }))
        return false;
    return WriteBytes(Path(levelFolder, "Level.dat").c_str(),
                      "[General]\r\nClip=300\r\nClipRed=150\r\nClipGreen=190\r\nClipBlue=235\r\n"
                      "[Fog]\r\nOn=1\r\nFogDistance=120.0\r\nFogDensity=0.004\r\n"
                      "FogRed=190\r\nFogGreen=205\r\nFogBlue=230\r\nFogAlpha=255\r\n");
}

bool WriteSkybox(const char *skyboxFolder)
{
    const float size[3] = {2 * kSkyHalf, 2 * kSkyHalf, 2 * kSkyHalf};
    // Deep blue overhead, paler towards the horizon, a band of haze below.
    const auto paint = [](int face, const VnV3d &p) -> Colour
    {
        // One face has a single colour. The others are blue at their upper corners and pale at the
        // lower ones, and blending between the corners makes the gradient.
        if (face == 2)
            return {88, 136, 222, 255};
        if (p.y > 0)
            return {110, 158, 230, 255};
        return {196, 212, 236, 255};
    };
    return WriteBox(Path(skyboxFolder, "SkyBox.dff"), size, true, true, paint) &&
           WriteTurn(Path(skyboxFolder, "SkyBox.anm"), 120.0f);
}

bool WriteProps(const char *folder)
{
    const float crate[3] = {1.2f, 1.2f, 1.2f}, barrier[3] = {2.0f, 1.0f, 0.5f};
    const auto wood = [](int face, const VnV3d &) -> Colour
    {
        // Runs from 150 on face 0 down to 75 on face 5, so s + 30 peaks at 180 and no channel
        // overflows.
        const uint8_t s = uint8_t(150 - 15 * face);
        return {uint8_t(s + 30), s, uint8_t(s / 2), 255};
    };
    const auto stripes = [](int, const VnV3d &p) -> Colour {
        // Colours belong to corners, so faces that span x fade from red to white instead of
        // showing a hard edge.
        return p.x < 0 ? Colour{220, 40, 30, 255} : Colour{240, 240, 240, 255};
    };
    return WriteBox(Path(folder, "crate.dff"), crate, false, false, wood) &&
           WriteBox(Path(folder, "barrier.dff"), barrier, false, false, stripes);
}

std::string FirstEntry(const std::string &pattern, bool folders)
{
    WIN32_FIND_DATA found;
    HANDLE search = FindFirstFile(pattern.c_str(), &found);
    if (search == WIN_INVALID_HANDLE_VALUE)
        return {};
    // Takes the first match in the order the system lists entries, which need not be sorted. The
    // name comes back without its folder, so callers put that in front again.
    std::string name;
    do
    {
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder == folders && NameStaysInFolder(found.cFileName))
            name = found.cFileName;
    } while (name.empty() && FindNextFile(search, &found));
    FindClose(search);
    return name;
}

bool WriteTextFiles(const char *dataFolder, const char *texturesFolder)
{
    const std::string fonts = std::string(texturesFolder) + "\\Fonts";
    const std::string cursors = std::string(texturesFolder) + "\\Cursors";
    // The results are ignored because a folder that already exists also counts as a failure; one
    // that is really absent shows up when the file in it cannot be written.
    CreateDirectory(fonts.c_str(), nullptr);
    CreateDirectory(cursors.c_str(), nullptr);
    const std::string cursor = cursors + "\\cursor0.bmp";
    // An existing cursor is kept. The new one is a white triangle on black: one pixel in the top
    // row, all 16 in the bottom row.
    if (!WinFileExists(cursor.c_str()) &&
        !WriteBytes(cursor.c_str(),
                    Bmp(16, 16, [](int x, int y) { return uint8_t(x <= y ? 255 : 0); })))
        return false;
    const std::string ini = std::string(dataFolder) + "\\Fonts.ini";
    // An existing Fonts.ini stands for the whole font set, so none of the font files is looked at
    // or written then.
    if (WinFileExists(ini.c_str()))
        return true;
    const int count = int(sizeof kGlyphs / sizeof kGlyphs[0]);
    // All glyphs stand side by side in one strip, 15 * 16 = 240 pixels wide and 16 high.
    const int w = kCell * count, h = kCell;
    const auto pixel = [&](int x, int y) -> uint8_t
    {
        const Glyph &g = kGlyphs[x / kCell];
        // Taking 1 away leaves a blank dot at the left and top of each cell. Pixels 0 and 1 give
        // column -1, pixels 2 and 3 column 0, and from 12 on the column is 5 or more and stays
        // black.
        const int col = (x % kCell) / kDot - 1, row = y / kDot - 1;
        if (col < 0 || col >= 5 || row < 0 || row >= 7)
            return 0;
        // Column 0 is bit 4, hence the shift by 4 - col.
        return (g.rows[row] >> (4 - col)) & 1 ? 255 : 0;
    };
    std::string metrics = "METRICS1\nviewer.bmp\n" + std::to_string(8 * kDot) + "\n";
    // Each line gives the character code, then left, top, right and bottom in the strip. The glyph
    // is 12 wide, one blank dot and five of its own, so '1' becomes "49 16 0 28 16".
    for (int i = 0; i < count; ++i)
        metrics += std::to_string(int(kGlyphs[i].code)) + " " + std::to_string(i * kCell) + " 0 " +
                   std::to_string(i * kCell + 6 * kDot) + " " + std::to_string(kCell) + "\n";
    // Font0 to Font6 all name the same font, so each of the seven numbers finds one.
    std::string entries;
    for (int i = 0; i < 7; ++i)
        entries += "[Font" + std::to_string(i) + "]\r\nFile=viewer\r\n";
    // Fonts.ini goes last: if a font file fails, it is not created and the next run tries again
    // instead of returning early.
    return WriteBytes((fonts + "\\viewer.bmp").c_str(), Bmp(w, h, pixel)) &&
           WriteBytes((fonts + "\\mviewer.bmp").c_str(), Bmp(w, h, pixel)) &&
           WriteBytes((fonts + "\\viewer.met").c_str(), metrics) &&
           WriteBytes(ini.c_str(), entries);
}
} // namespace viewer

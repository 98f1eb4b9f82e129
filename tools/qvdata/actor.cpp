// The driver actor: a skinned body over a three-bone hierarchy (hips,
// spine, head) written through the engine's clump writer with the skin and
// hierarchy plug-ins' data, and three keyframe animations.
#include <cmath>
#include <cstring>

#include "tools/qvdata/qvdata.h"
#include "vnsdk/plugin/hanim/stdkey.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"

namespace qvdata
{
namespace
{
// The count sizes the offsets, the key tables, the skin and the hierarchy alike, so another bone
// needs an entry in each of them, including `flags` and `ids` in AddFigure.
constexpr int32_t kBones = 3;
// Each bone's position in its parent (the hips in the model's).
const VnV3d kBoneOffsets[kBones] = {{0, 1.0f, 0}, {0, 0.4f, 0}, {0, 0.38f, 0}};
constexpr int32_t kKeys = 5;
// One row per key and one column per bone, in radians. The last row repeats the first, so the
// cycle closes without a jump.
const float kWalk[kKeys][kBones] = {{0, 0.1f, 0}, {0.05f, 0, 0}, {0, -0.1f, 0}, {-0.05f, 0, 0}, {0, 0.1f, 0}};

struct Piece
{
    // Both are in model space, not in the bone's: the torso spans y 1.0 to 1.7, starting where the
    // legs end.
    VnV3d centre, half;
    int32_t bone;
    VnUInt16 material;
};
const Piece kPieces[] = {
    {{0, 0.5f, 0}, {0.22f, 0.5f, 0.14f}, 0, 0},   // legs
    {{0, 1.35f, 0}, {0.26f, 0.35f, 0.16f}, 1, 1}, // torso
    {{0, 1.86f, 0}, {0.12f, 0.14f, 0.12f}, 2, 2}, // head
};

// Builds one box per piece and hands the caller a geometry with its skin attached, or null once a
// step fails.
VpGeometry *BodyGeometry(const std::vector<VnRGBA> &colours)
{
    // Faces share no vertices, since each corner needs its own face's flat normal: 6 x 4 = 24
    // vertices and 6 x 2 = 12 triangles a box, 72 and 36 in all.
    const int32_t vertsPerBox = 24, trisPerBox = 12, boxes = int32_t(sizeof kPieces / sizeof kPieces[0]);
    VpGeometry *g = VpGeometryCreate(vertsPerBox * boxes, trisPerBox * boxes,
                                     vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT |
                                         vpGEOMETRYMODULATEMATERIALCOLOR);
    VpSkin *skin = g ? VpSkinCreate(VnUInt32(vertsPerBox * boxes), kBones) : nullptr;
    if (!skin)
    {
        if (g)
            VpGeometryDestroy(g);
        return nullptr;
    }
    VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
    static const VnV3d normals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int32_t b = 0; b < boxes; ++b)
    {
        const Piece &p = kPieces[b];
        for (int f = 0; f < 6; ++f)
        {
            // The vertical faces need their own u, because the general form {n.z, 0, -n.x} would
            // be zero for them.
            const VnV3d n = normals[f];
            // Two axes across the face, with u x v = n.
            const VnV3d u = std::fabs(n.y) > 0.5f ? VnV3d{1, 0, 0} : VnV3d{n.z, 0, -n.x};
            const VnV3d v = {n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
            // The corners run round the face, clockwise as seen from outside; the triangles below
            // depend on this order.
            const float su[4] = {-1, -1, 1, 1}, sv[4] = {-1, 1, 1, -1};
            // Vertices go box by box and face by face: the head's last face starts at 2 * 24 + 5 *
            // 4 = 68 and ends at 71.
            const int32_t base = b * vertsPerBox + f * 4;
            for (int k = 0; k < 4; ++k)
            {
                // A corner of the cube from -1 to 1, which the half extents then stretch. For the
                // head's +z face, k = 2 gives (1, 1, 1) and so the vertex (0.12, 2.0, 0.12).
                const VnV3d d = {n.x + u.x * su[k] + v.x * sv[k], n.y + u.y * su[k] + v.y * sv[k],
                                 n.z + u.z * su[k] + v.z * sv[k]};
                t->verts[base + k] = {p.centre.x + d.x * p.half.x, p.centre.y + d.y * p.half.y,
                                      p.centre.z + d.z * p.half.z};
                t->normals[base + k] = n;
                // The index counts bones from 0, unlike the frame ids, which start at 1. With its
                // whole weight on one bone, a box moves rigidly.
                skin->vertexBoneIndices[base + k] = VnUInt32(p.bone);
                skin->vertexBoneWeights[base + k][0] = 1.0f;
            }
            const VnUInt16 q = static_cast<VnUInt16>(base);
            const int32_t tri = b * trisPerBox + f * 2;
            // Taking the corners as 0, 2, 1 and 0, 3, 2 reverses their clockwise order, so both
            // triangles wind counter-clockwise about the outward normal.
            g->triangles[tri] = {{q, static_cast<VnUInt16>(q + 2), static_cast<VnUInt16>(q + 1)}, p.material};
            g->triangles[tri + 1] = {{q, static_cast<VnUInt16>(q + 3), static_cast<VnUInt16>(q + 2)}, p.material};
        }
    }
    // Inverse bind matrices: bones only translate in the bind pose.
    VnV3d at = {0, 0, 0};
    for (int32_t b = 0; b < kBones; ++b)
    {
        // Each bone is the child of the one before, so a running sum gives its place in the model:
        // y = 1.0, 1.4 and 1.78.
        at = {at.x + kBoneOffsets[b].x, at.y + kBoneOffsets[b].y, at.z + kBoneOffsets[b].z};
        VnMatrixSetIdentity(&skin->skinToBoneMatrices[b]);
        skin->skinToBoneMatrices[b].pos = {-at.x, -at.y, -at.z};
    }
    g = FinishGeometry(g, colours);
    // Until the geometry has accepted the skin, it still belongs to this function and has to be
    // destroyed separately.
    if (!g || !VpSkinGeometrySetSkin(g, skin))
    {
        VpSkinDestroy(skin);
        if (g)
            VpGeometryDestroy(g);
        return nullptr;
    }
    return g;
}

} // namespace

bool AddDriverFigure(VpClump *clump, VnFrame *seat)
{
    return AddFigure(clump, seat, {{40, 50, 110, 255}, {200, 120, 40, 255}, {225, 180, 150, 255}});
}

// Hangs the bone chain under `seat` and adds one skinned atomic to the clump. Bones already
// attached stay there on failure, so the caller should discard the clump, as DriverActorClump
// does.
bool AddFigure(VpClump *clump, VnFrame *seat, const std::vector<VnRGBA> &colours)
{
    // The pieces' material numbers 0 to 2 index the colours, in the order legs, torso, head.
    if (!clump || !seat || colours.size() != 3)
        return false;
    VnFrame *parent = seat;
    VnFrame *bones[kBones] = {};
    for (int32_t b = 0; b < kBones; ++b)
    {
        bones[b] = VnFrameCreate();
        if (!bones[b])
            return false;
        bones[b]->modelling.pos = kBoneOffsets[b];
        VnFrameAddChild(parent, bones[b]);
        // These ids, 1 to 3, tie the frames to the hierarchy's nodes and must agree with `ids`
        // below.
        VpHAnimFrameSetID(bones[b], b + 1);
        parent = bones[b];
    }
    // Only the head, where the chain ends, pops the parent matrix.
    const VnInt32 flags[kBones] = {0, 0, vpHANIMPOPPARENTMATRIX};
    const VnInt32 ids[kBones] = {1, 2, 3};
    VpHAnimHierarchy *h = VpHAnimHierarchyCreate(kBones, flags, ids, 0, VnInt32(sizeof(VpHAnimInterpFrame)));
    // Each step runs only if the one before succeeded, so the single test of `a` covers all three.
    VpGeometry *g = h ? BodyGeometry(colours) : nullptr;
    VpAtomic *a = g ? VpAtomicCreate() : nullptr;
    if (!a)
    {
        if (g)
            VpGeometryDestroy(g);
        if (h)
            VpHAnimHierarchyDestroy(h);
        return false;
    }
    // From here on no step returns failure, so the hierarchy can be handed to the root bone.
    VpHAnimFrameSetHierarchy(bones[0], h);
    // The vertices are in model space, so the atomic sits on the seat and not on a bone.
    VpAtomicSetFrame(a, seat);
    VpAtomicSetGeometry(a, g, 0);
    // Gives up this function's own reference; the atomic keeps the geometry in use.
    VpGeometryDestroy(g);
    VpClumpAddAtomic(clump, a);
    return true;
}

// The caller owns the clump and destroys it after writing; null means that nothing is left to
// free.
VpClump *DriverActorClump()
{
    VpClump *clump = ClumpWithFrame();
    if (clump && !AddDriverFigure(clump, VpClumpGetFrame(clump)))
    {
        VpClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

namespace
{
// One animation: per key and bone a rotation about x (angles in radians,
// kKeys x kBones) and the bone's rest offset, the hips bobbing by `bob`
// and sinking by `drop` over the whole animation.
VtAnimAnimation *Animation(const float (&angles)[kKeys][kBones], float bob, float duration, float drop = 0.0f)
{
    VtAnimAnimation *anim = VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID, kKeys * kBones, 0, duration);
    if (!anim)
        return nullptr;
    auto *frames = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
    // Keys in time order, bone after bone; each names its bone's previous key.
    for (int32_t k = 0; k < kKeys; ++k)
        for (int32_t b = 0; b < kBones; ++b)
        {
            // Row k holds the three bones' keys side by side, so a bone's previous key lies kBones
            // entries back.
            VpHAnimStdKeyFrame &f = frames[k * kBones + b];
            f.prevFrame = k > 0 ? &frames[(k - 1) * kBones + b] : nullptr;
            // The first key falls at 0 and the last at `duration`: over 2 s they stand at 0, 0.5,
            // 1, 1.5 and 2.
            f.time = duration * float(k) / float(kKeys - 1);
            const float a = angles[k][b];
            // A unit quaternion about x takes half the angle: 0.3 rad gives x = 0.149 and w =
            // 0.989.
            f.q = {std::sin(0.5f * a), 0.0f, 0.0f, std::cos(0.5f * a)};
            f.t = kBoneOffsets[b];
            // Only the hips move, and the other bones follow as their children. A drop of 0.8
            // takes their height from 1.0 through 0.6 at the middle key to 0.2 at the last.
            if (b == 0)
                f.t.y += bob * std::sin(6.2831853f * float(k) / float(kKeys - 1) * 2.0f) -
                         drop * float(k) / float(kKeys - 1);
        }
    return anim;
}
} // namespace

VtAnimAnimation *DriverWalkAnimation(float duration)
{
    return Animation(kWalk, 0.04f, duration);
}

// Makes a new animation at each call, which the caller destroys. Null stands both for a move
// without a case and for a failed creation.
VtAnimAnimation *FigureAnimation(FigureMove move, float duration)
{
    const float d = 0.05f;
    // The head turns back by as much as the spine leans, so it stays level.
    static const float idle[kKeys][kBones] = {{0, 0, 0}, {0, d, -d}, {0, 0, 0}, {0, -d, d}, {0, 0, 0}};
    static const float wave[kKeys][kBones] = {{0, 0, 0}, {0, 0, 0.3f}, {0, 0, -0.2f}, {0, 0, 0.3f}, {0, 0, 0}};
    // Tipping backwards onto the ground, the head last.
    static const float fall[kKeys][kBones] = {
        {0, 0, 0}, {-0.4f, 0.1f, 0}, {-0.8f, 0.2f, 0.1f}, {-1.2f, 0.2f, 0.2f}, {-1.5f, 0.1f, 0.2f}};
    switch (move)
    {
    case FigureMove::Idle:
        return Animation(idle, 0.0f, duration);
    case FigureMove::Walk:
        return Animation(kWalk, 0.04f, duration);
    case FigureMove::Wave:
        return Animation(wave, 0.0f, duration);
    // The hips end 1.5 rad (about 86 degrees) back; the sinking brings them down with the turn.
    case FigureMove::Fall:
        return Animation(fall, 0.0f, duration, 0.8f);
    }
    return nullptr;
}

bool WriteFigureAnimation(Tree &tree, const std::string &relative, FigureMove move, float duration)
{
    VtAnimAnimation *anim = FigureAnimation(move, duration);
    if (!anim)
        return tree.Fail("the animation of " + relative + " could not be made");
    const Bytes anm = AnimationBytes(anim);
    // The bytes are a separate copy, so the animation can go before the result is tested, on both
    // paths.
    VtAnimAnimationDestroy(anim);
    if (anm.empty())
        return tree.Fail("the animation of " + relative + " could not be written");
    return WriteBytes(tree, relative, anm.data(), anm.size());
}

// The order must match `moves` and `durations` in WriteDriverAnimation, because WriteActor passes
// a name's position as the index.
const std::vector<std::string> &ActorAnimations()
{
    static const std::vector<std::string> names = {"Idle", "Walk", "Wave"};
    return names;
}

bool WriteDriverAnimation(Tree &tree, const std::string &relative, size_t index)
{
    const FigureMove moves[3] = {FigureMove::Idle, FigureMove::Walk, FigureMove::Wave};
    const float durations[3] = {2.0f, 1.0f, 1.5f};
    if (index >= 3)
        return tree.Fail("no driver animation " + std::to_string(index));
    return WriteFigureAnimation(tree, relative, moves[index], durations[index]);
}

bool WriteActor(Tree &tree)
{
    const std::string folder = "Data/Models/Actors/Driver/";
    VpClump *clump = DriverActorClump();
    if (!clump)
        return tree.Fail("the actor could not be made");
    const Bytes dff = ClumpBytes(clump);
    VpClumpDestroy(clump);
    // An empty buffer counts as a failed conversion, so no empty file is written.
    if (dff.empty() || !WriteBytes(tree, folder + "actor.dff", dff.data(), dff.size()))
        return tree.Fail("the actor could not be written");
    for (size_t i = 0; i < ActorAnimations().size(); ++i)
        if (!WriteDriverAnimation(tree, folder + ActorAnimations()[i] + ".anm", i))
            return false;
    return true;
}
} // namespace qvdata

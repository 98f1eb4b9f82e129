/*
 * Builds animated signs from model files and changes the texture on their first material as time
 * passes. The loader hands each model found to MakeSign, whose sign loads its model and numbered
 * textures through LoadSign, takes a rate and joins the update list. Update then calls Animate,
 * which turns the summed time into a texture index, and advances the hierarchy animation if there
 * is one. A replay record goes through the same LoadSign, but that path starts no hierarchy
 * animation. The frame count links these steps: LoadSign sets it, SetRate derives the cycle's
 * length from it and Animate wraps by it.
 */
#include "objects/props/Procedural.h"

#include <cmath>
#include <cstdio>

#include "framework/Actor.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/props/PropFiles.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_proceduralType("PROCEDURAL", nullptr, OBJECT::GetStaticType());
// A sign holds no more frames than this.
constexpr int32_t kMostSignFrames = 1000;

VpAtomic *FirstAtomic(VpAtomic *atomic, void *data)
{
    *static_cast<VpAtomic **>(data) = atomic;
    // Returning null ends the walk over the atomics, so the caller is left with the first one and
    // not the last.
    return nullptr;
}
} // namespace

PROCEDURAL::PROCEDURAL(SCENE *owner) : OBJECT(owner) {}

PROCEDURAL::~PROCEDURAL()
{
    // The model goes before the textures, because its material may still point at one of them.
    if (clump)
        Destroy();
    clump = nullptr;
    material = nullptr;
    FreeTextures();
    if (animation)
        VtAnimAnimationDestroy(animation);
    animation = nullptr;
    Log("Destroyed Procedural Object %i", arrayIndex);
}

void PROCEDURAL::FreeTextures()
{
    while (textures.count > 0)
    {
        // The pointer is read before RemoveAt, which drops the slot that held it. Null entries are
        // removed without a destroy call.
        VnTexture *t = textures.data[0];
        textures.RemoveAt(0);
        if (t)
            VnTextureDestroy(t);
    }
    textures.RemoveAll();
    // A zero count makes Animate return at once until LoadSign has filled the list again.
    frameCount = 0;
}

TypeInfo *PROCEDURAL::GetStaticType() { return &g_proceduralType; }
TypeInfo *PROCEDURAL::GetType() const { return &g_proceduralType; }

void PROCEDURAL::SetRate(float framesPerSecond)
{
    // Also guards the cycle's division.
    fps = std::isfinite(framesPerSecond) && framesPerSecond >= kSignMinimumFps ? framesPerSecond : kSignMinimumFps;
    // Uses the current frame count, so SetRate must run after LoadSign. For example, 12 frames at
    // 4.0 a second give a cycle of 3.0 seconds.
    duration = float(frameCount) / fps;
}

int32_t PROCEDURAL::LoadSign(const char *textureBase, const char *path)
{
    clump = LoadClump(path);
    if (!clump)
        return 0;
    // The model's path goes into name and the texture base into folder, the same pairing
    // LoadRecord reads from a record.
    std::snprintf(name, sizeof name, "%s", path);
    std::snprintf(folder, sizeof folder, "%s", textureBase);
    if (scene && scene->world)
        VpWorldAddClump(scene->world, clump);
    frame = VpClumpGetFrame(clump);
    VpClumpForAllAtomics(clump, ShowAtomicCallback, nullptr);

    Log("Load map %sA", textureBase);
    // Numbers run from 0 without gaps: the first texture that can't be read ends the set. With
    // pictures 0, 1 and 3 present, only 0 and 1 are loaded.
    for (int32_t i = 0; i < kMostSignFrames; ++i)
    {
        char texture[kObjectNameSize];
        if (std::snprintf(texture, sizeof texture, "%s%i", textureBase, i) >= int(sizeof texture))
            break;
        Log("Load %s", texture);
        VnTexture *t = VnTextureRead(texture, nullptr);
        if (!t)
            break;
        // A texture the list did not take would not be reached by FreeTextures, so it is destroyed
        // here.
        if (!textures.Add(t))
        {
            VnTextureDestroy(t);
            break;
        }
    }
    frameCount = textures.count;
    VpAtomic *first = nullptr;
    VpClumpForAllAtomics(clump, FirstAtomic, &first);
    VpGeometry *geometry = first ? VpAtomicGetGeometry(first) : nullptr;
    // The material belongs to the geometry and is only borrowed, so the destructor just clears the
    // pointer. It stays null when the model has no atomic or its geometry no material.
    material = geometry && geometry->matList.numMaterials > 0 ? VpGeometryGetMaterial(geometry, 0) : nullptr;
    return 1;
}

int32_t PROCEDURAL::CreatePhysical(const char *textureBase, const char *path, const char *animationPath)
{
    if (!LoadSign(textureBase, path))
        return 0;
    visible = 0;
    shown = active = 1;
    const float wanted = GetUserDataFloat(clump, "fps", kSignMinimumFps);
    SetRate(wanted);
    Log("Anim Frames Per Second %.2f", double(fps));
    Log("Anim Frames Per Second %.2f %i %.2f", double(fps), frameCount, double(duration));
    if (!material)
        Log("NO MATERIAL");
    currentFrame = 0;
    time = 0.0f;
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);
    // Nothing could show the cycle without a material. The 0 makes KeepIfCreated delete the sign,
    // and the destructor then releases what LoadSign loaded.
    if (!material)
        return 0;

    hierarchy = SetupClumpHierarchy(clump);
    if (hierarchy && animationPath)
    {
        // The animation is optional: when it can't be read the pointer stays null and the sign
        // still cycles its textures. Once read, it is the sign's own and is freed in the
        // destructor.
        animation = VtAnimAnimationRead(animationPath);
        if (animation)
            StartHierarchyAnim(hierarchy, animation, nullptr);
    }
    // Comes after the last failure return, so a sign that failed to load is not registered here.
    AddToUpdateList(1);
    Log("Created Procedural Object %s", textureBase);
    return 1;
}

int32_t PROCEDURAL::Animate(float dt)
{
    // Also protects the division by frameCount further down.
    if (!active || frameCount <= 0)
        return 1;
    time += dt;
    int32_t shownFrame = int32_t(time * fps);
    // The negated comparison is true for NaN as well, so a negative or non-finite time restarts
    // the cycle at frame 0.
    if (!(time >= 0.0f) || !std::isfinite(time))
    {
        time = 0.0f;
        shownFrame = 0;
    }
    // Whole cycles at once: a long frame wraps in one step.
    if (shownFrame >= frameCount)
    {
        // With 5 frames at 2.0 a second the cycle lasts 2.5 seconds. A time of 6.2 gives index 12,
        // which is 2 whole cycles, leaving frame 2 and a time of 1.2.
        const int32_t cycles = shownFrame / frameCount;
        shownFrame -= cycles * frameCount;
        time -= float(cycles) * duration;
    }
    // The material is touched only when the index changes, not on each update within the same
    // frame.
    if (shownFrame != currentFrame)
    {
        currentFrame = shownFrame;
        if (material && currentFrame < textures.count && textures.data[currentFrame])
            VpMaterialSetTexture(material, textures.data[currentFrame]);
    }
    return 1;
}

int32_t PROCEDURAL::Update(float dt)
{
    if (!active)
        return 1;
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);
    // The hierarchy animation hangs on this test too: a sign without textures does not move
    // either.
    if (frameCount > 0)
    {
        Animate(dt);
        if (animation && hierarchy)
            AdvanceHierarchyAnim(hierarchy, dt, 1.0f, nullptr);
    }
    return 1;
}

int32_t PROCEDURAL::LoadRecord(const ObjectRecord *record, int32_t alreadyLoaded)
{
    if (!record)
        return 0;
    serial = record->serial;
    typeCode = record->typeCode;
    Log("Loading Object %i type %i %s", serial, typeCode, record->name);
    if (!alreadyLoaded)
    {
        // The model and the pictures a replay names must lie inside the level.
        const char *level = scene ? scene->levelFolder : "";
        if (!level[0] || !FolderIsBelow(record->name, level) || !FolderIsBelow(record->folder, level))
        {
            Log("Loading Object %i: refused %s %s", serial, record->name, record->folder);
            return 0;
        }
        if (clump)
            Destroy();
        // LoadSign appends to the list, so old textures left in it would come before the new ones
        // and be counted as frames.
        FreeTextures();
        if (!LoadSign(record->folder, record->name))
            return 0;
        visible = shown = active = 1;
    }
    // The rate keeps its minimum here too: "fps 0" would divide by zero.
    SetRate(GetUserDataFloat(clump, "fps", kSignMinimumFps));
    time = 0.0f;
    currentFrame = 0;
    return 1;
}

namespace
{
void MakeSign(SCENE *scene, const char *folder, const char *fileName, const char *path)
{
    char stem[kObjectNameSize], textures[kObjectNameSize], anim[kObjectNameSize];
    PropStem(fileName, stem, sizeof stem);
    // "Exit1.dff" gives the texture base "Textures\Exit1" and the animation "Exit1.anm", both
    // below the sign folder. If either path doesn't fit, the sign is skipped before an object is
    // made.
    if (!PropPath(textures, sizeof textures, "%sTextures\\%s", folder, stem) ||
        !PropPath(anim, sizeof anim, "%s%s.anm", folder, stem))
        return;
    auto *sign = new PROCEDURAL(scene);
    KeepIfCreated(sign, sign->CreatePhysical(textures, path, anim), kObjectProcedural);
}
} // namespace

int32_t CreateProceduralObjects(SCENE *scene, const char *objectsFolder)
{
    Log("Loading Procedural Objects");
    char images[kObjectNameSize];
    // Set before the folder is loaded, since the signs read their textures during that call.
    if (PropPath(images, sizeof images, "%s\\", g_manager ? g_manager->texturesFolder : "."))
        VnImageSetPath(images);
    return LoadPropFolder(scene, objectsFolder, "AnimatedSign\\", ".dff", "CreateProceduralObjects", "Models", MakeSign);
}

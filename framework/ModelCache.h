// Models shared by the objects that appear many times in a level (placed
// props, balcony people, standing people, crowds): one loaded clump, one
// physics box and up to eight animations per model name and folder, kept
// until all objects are destroyed.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "platform/physics/physkit.h"

struct VpClump;
struct VtAnimAnimation;

constexpr int32_t kCachedModelNameSize = 256;
constexpr int32_t kCachedModelFolderSize = 1024;
constexpr int32_t kCachedModelAnimations = 8;

struct CachedModel
{
    VpClump *clump;
    char name[kCachedModelNameSize];     // as asked for, without extension
    char folder[kCachedModelFolderSize]; // ending in a path separator
    McdGeometryID boxGeometry;           // made by the first box body, then shared
    VtAnimAnimation *animations[kCachedModelAnimations];
};

// "<Models>\Objects\<name>.dff", folder "<Models>\Objects\".
CachedModel *GetCachedModel(const char *name);
// "<folder><name>.dff". The name must stay in its folder. The record, or
// null when the model cannot be loaded (nothing is cached then) or the cache
// cannot keep it (the model is freed again).
CachedModel *GetCachedModelInFolder(const char *name, const char *folder);
// The animation of slot 0..7, loaded from "<folder><file>" the first time.
VtAnimAnimation *GetCachedModelAnim(CachedModel *model, const char *file, int32_t slot);
// Frees every record: animations, clump (taken out of its world) and box.
void FreeModelCache();
// The records in the cache.
int32_t CachedModelCount();
// Most records the cache may keep (-1: as many as memory allows); stands in
// for a cache that cannot grow.
void SetModelCacheLimit(int32_t records);

// How a slot's animation file is read: by the animation toolkit unless a
// test sets others; a null reader restores the toolkit's.
typedef VtAnimAnimation *(*CachedAnimationReader)(const char *path);
typedef void (*CachedAnimationDestroyer)(VtAnimAnimation *animation);
void SetCachedAnimationFunctions(CachedAnimationReader reader, CachedAnimationDestroyer destroyer);

/*
 * Loads each model once and hands the same record to whoever asks for that name and folder again.
 * A lookup scans the list, and a miss builds the path, loads the clump and adds the record.
 * Animations are read later, slot by slot, into the record they belong to. Records own their
 * clump, box and animations, so pointers handed out stay good only until FreeModelCache runs.
 */
#include "framework/ModelCache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/base/Log.h"
#include "vnsdk/plugin/hanim/stdkey.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
PtrArray<CachedModel *> &Cache()
{
    static PtrArray<CachedModel *> cache(kPtrArrayGrowShift);
    return cache;
}
int32_t g_limit = -1;
// The toolkit's reader, unless the toolkit has no scheme to read with (not
// initialised), which fails the read with its log line.
VtAnimAnimation *ReadWithToolkit(const char *path)
{
    return VtAnimGetInterpolatorInfo(vpHANIMSTDKEYFRAMETYPEID) ? VtAnimAnimationRead(path) : nullptr;
}
void DestroyWithToolkit(VtAnimAnimation *animation) { VtAnimAnimationDestroy(animation); }

CachedAnimationReader g_readAnimation = ReadWithToolkit;
CachedAnimationDestroyer g_destroyAnimation = DestroyWithToolkit;

bool Copy(char *out, size_t size, const char *text)
{
    // snprintf answers the length the whole text needs: "abcd" into 4 bytes answers 4, which is
    // not below 4, so a cut text counts as failure.
    const int n = std::snprintf(out, size, "%s", text);
    return n >= 0 && size_t(n) < size;
}

void FreeRecord(CachedModel *m)
{
    for (VtAnimAnimation *&a : m->animations)
    {
        // A reader set without a destroyer leaves its animations to their maker; the slot is only
        // emptied.
        if (a && g_destroyAnimation)
            g_destroyAnimation(a);
        a = nullptr;
    }
    if (m->clump)
    {
        if (VpWorld *w = VpClumpGetWorld(m->clump))
            VpWorldRemoveClump(w, m->clump);
        VpClumpDestroy(m->clump);
    }
    if (m->boxGeometry)
        McdGeometryDestroy(m->boxGeometry);
    std::free(m);
}
} // namespace

// With a limit of 2 a third model is loaded, refused and freed again. Lowering the limit drops no
// record already held.
void SetModelCacheLimit(int32_t records) { g_limit = records; }
int32_t CachedModelCount() { return Cache().count; }

void SetCachedAnimationFunctions(CachedAnimationReader reader, CachedAnimationDestroyer destroyer)
{
    g_readAnimation = reader ? reader : ReadWithToolkit;
    // The destroyer follows the reader, so a destroyer passed with a null reader is ignored and
    // both toolkit functions return together.
    g_destroyAnimation = reader ? destroyer : DestroyWithToolkit;
}

CachedModel *GetCachedModelInFolder(const char *name, const char *folder)
{
    if (!name || !folder || !NameStaysInFolder(name))
    {
        Log("GetCachedModel: refused model name %s", name ? name : "(none)");
        return nullptr;
    }
    PtrArray<CachedModel *> &cache = Cache();
    for (int32_t i = 0; i < cache.count; ++i)
    {
        CachedModel *m = cache[i];
        // The comparison is exact, so "Chair" and "chair" make two records.
        if (!std::strcmp(m->name, name) && !std::strcmp(m->folder, folder))
            return m;
    }
    // The zeroed memory matters: FreeRecord and GetCachedModelAnim take a null pointer to mean not
    // loaded.
    CachedModel *m = static_cast<CachedModel *>(std::calloc(1, sizeof(CachedModel)));
    if (!m)
        return nullptr;
    char path[kCachedModelFolderSize + kCachedModelNameSize + 8];
    const int n = std::snprintf(path, sizeof path, "%s%s.dff", folder, name);
    if (!Copy(m->name, sizeof m->name, name) || !Copy(m->folder, sizeof m->folder, folder) || n < 0 ||
        size_t(n) >= sizeof path)
    {
        Log("GetCachedModel: name or folder too long for %s", name);
        std::free(m);
        return nullptr;
    }
    m->clump = LoadClumpFile(path);
    if (!m->clump)
    {
        std::free(m);
        return nullptr;
    }
    // A record the cache cannot keep would never be freed: fail instead.
    if ((g_limit >= 0 && cache.count >= g_limit) || !cache.Add(m))
    {
        Log("GetCachedModel: the cache cannot keep %s", path);
        // The clump is loaded by now, so a plain free of the record would leak it.
        FreeRecord(m);
        return nullptr;
    }
    return m;
}

CachedModel *GetCachedModel(const char *name)
{
    char folder[kCachedModelFolderSize];
    const char *models = g_manager ? g_manager->modelsFolder : "";
    const int n = std::snprintf(folder, sizeof folder, "%s\\Objects\\", models);
    if (n < 0 || size_t(n) >= sizeof folder)
        return nullptr;
    return GetCachedModelInFolder(name, folder);
}

VtAnimAnimation *GetCachedModelAnim(CachedModel *model, const char *file, int32_t slot)
{
    if (!model || slot < 0 || slot >= kCachedModelAnimations)
        return nullptr;
    // A filled slot answers without looking at the file name, so the first file loaded into a slot
    // stays there.
    if (model->animations[slot])
        return model->animations[slot];
    char path[kCachedModelFolderSize + kCachedModelNameSize];
    if (!file || !NameStaysInFolder(file) || !JoinPath(path, sizeof path, model->folder, file))
    {
        Log("Could not load Anim %s", file ? file : "(none)");
        return nullptr;
    }
    if (!g_readAnimation)
    {
        Log("Could not load Anim %s", path);
        return nullptr;
    }
    // A failed read leaves the slot null, and the next call for it tries the file again.
    model->animations[slot] = g_readAnimation(path);
    if (!model->animations[slot])
        Log("Could not load Anim %s", path);
    return model->animations[slot];
}

void FreeModelCache()
{
    PtrArray<CachedModel *> &cache = Cache();
    while (cache.count > 0)
        FreeRecord(cache.Extract(0));
    cache.RemoveAll();
}

/*
 * Puts off the drawing of registered atomics so that they can be drawn sorted by distance.
 * Switched atomics carry DeferredCallback, which files the registered ones into g_frameList while
 * the world renders; RenderAlphaAtomics then empties that list through the draw callback saved by
 * Switch. For a clump, registering and switching are two separate calls, and both are needed
 * before its atomics are deferred. The lists are file-level, so one set serves the whole program.
 */
#include "framework/AlphaAtomics.h"

#include <initializer_list>
#include <new>

#include "framework/InteractionMode.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"

namespace
{
struct RegisteredNode
{
    VpAtomic *atomic;
    RegisteredNode *next;
};
struct FrameNode
{
    VpAtomic *atomic;
    float distance;
    FrameNode *next;
};

// New entries go to the head without a check for duplicates, so an atomic registered twice is held
// and counted twice.
RegisteredNode *g_registered = nullptr;
int32_t g_registeredCount = 0;
FrameNode *g_frameList = nullptr;
// Nodes of drawn atomics, kept for the next frame so that the render loop
// does not allocate.
FrameNode *g_spareNodes = nullptr;
VpAtomicCallBackRender g_defaultCallback = nullptr;

VpAtomic *DrawNow(VpAtomic *atomic)
{
    VpAtomicCallBackRender draw = g_defaultCallback ? g_defaultCallback : VpAtomicDefaultRenderCallBack;
    return draw(atomic);
}

bool IsRegistered(const VpAtomic *atomic)
{
    for (const RegisteredNode *n = g_registered; n; n = n->next)
        if (n->atomic == atomic)
            return true;
    return false;
}

FrameNode *NewFrameNode()
{
    if (FrameNode *n = g_spareNodes)
    {
        g_spareNodes = n->next;
        return n;
    }
    return new (std::nothrow) FrameNode;
}

void Insert(FrameNode *node)
{
    // Farthest first; a node at least as far as another goes in front of it.
    FrameNode **at = &g_frameList;
    // With 25, 9 and 4 queued, a new node at 9 passes the 25 and stops at the old 9, giving 25,
    // new 9, old 9, 4. Walking the links rather than the nodes lets the same two assignments
    // insert at the head.
    while (*at && (*at)->distance > node->distance)
        at = &(*at)->next;
    node->next = *at;
    *at = node;
}

VpAtomic *DeferredCallback(VpAtomic *atomic)
{
    VnCamera *camera = AlphaSortingCamera();
    // SetClumpAlphaSorting gives this callback to opaque atomics too; the registration test is
    // what sends those straight to drawing.
    if (!IsRegistered(atomic) || !camera || !VnCameraGetFrame(camera))
        return DrawNow(atomic);
    FrameNode *node = NewFrameNode();
    // Without memory for a node the atomic is drawn now, out of order, rather than lost.
    if (!node)
        return DrawNow(atomic);
    const VnSphere *sphere = VpAtomicGetWorldBoundingSphere(atomic);
    const VnMatrix *eye = VnFrameGetWorldMatrix(VnCameraGetFrame(camera));
    const float dx = sphere->center.x - eye->pos.x;
    const float dy = sphere->center.y - eye->pos.y;
    const float dz = sphere->center.z - eye->pos.z;
    node->atomic = atomic;
    // The square orders nodes as the distance would, without a root: an offset of (3, 0, 4) gives
    // 25.
    node->distance = dx * dx + dy * dy + dz * dz;
    Insert(node);
    return atomic;
}

VpAtomic *ImmediateCallback(VpAtomic *atomic) { return DrawNow(atomic); }

void Switch(VpAtomic *atomic, int32_t on)
{
    VpAtomicCallBackRender current = atomic->renderCallBack;
    // Saved once, and not when it is one of the two callbacks above: DrawNow would then end up
    // calling itself without end.
    if (!g_defaultCallback && current != DeferredCallback && current != ImmediateCallback)
        g_defaultCallback = current;
    VpAtomicSetRenderCallBack(atomic, on ? DeferredCallback : ImmediateCallback);
}

void Register(VpAtomic *atomic)
{
    RegisteredNode *n = new (std::nothrow) RegisteredNode{atomic, g_registered};
    if (!n)
        return;
    g_registered = n;
    ++g_registeredCount;
}

VpMaterial *FirstSeeThroughMaterial(VpMaterial *material, void *data)
{
    if (material->color.alpha < 255)
    {
        *static_cast<bool *>(data) = true;
        return nullptr;
    }
    return material;
}

VpAtomic *RegisterIfSeeThrough(VpAtomic *atomic, void *)
{
    VpGeometry *g = VpAtomicGetGeometry(atomic);
    if (!g)
        return atomic;
    bool seeThrough = false;
    if ((g->flags & vpGEOMETRYPRELIT) && g->preLitLum)
        for (VnInt32 i = 0; i < g->numVertices && !seeThrough; ++i)
            seeThrough = g->preLitLum[i].alpha < 255;
    if (!seeThrough)
        VpGeometryForAllMaterials(g, FirstSeeThroughMaterial, &seeThrough);
    if (seeThrough)
        Register(atomic);
    return atomic;
}

VpAtomic *SwitchOn(VpAtomic *atomic, void *) { return Switch(atomic, 1), atomic; }
VpAtomic *SwitchOff(VpAtomic *atomic, void *) { return Switch(atomic, 0), atomic; }
} // namespace

VnCamera *AlphaSortingCamera()
{
    InteractionMode *top = g_manager ? g_manager->GetTopMode() : nullptr;
    return top && top->scene ? top->scene->camera : nullptr;
}

void RegisterClumpAlphaAtomics(VpClump *clump)
{
    if (clump)
        VpClumpForAllAtomics(clump, RegisterIfSeeThrough, nullptr);
}

void RegisterAlphaAtomic(VpAtomic *atomic)
{
    if (!atomic)
        return;
    const int32_t before = g_registeredCount;
    Register(atomic);
    // An unchanged count means that Register found no memory; the atomic then keeps its own
    // callback.
    if (g_registeredCount != before)
        Switch(atomic, 1);
}

void SetClumpAlphaSorting(VpClump *clump, int32_t on)
{
    if (clump)
        VpClumpForAllAtomics(clump, on ? SwitchOn : SwitchOff, nullptr);
}

void RenderAlphaAtomics()
{
    while (FrameNode *n = g_frameList)
    {
        g_frameList = n->next;
        DrawNow(n->atomic);
        // The link is reused only now, after the list head has moved on and the atomic is drawn.
        n->next = g_spareNodes;
        g_spareNodes = n;
    }
}

void DestroyAlphaAtomics()
{
    while (RegisteredNode *n = g_registered)
    {
        g_registered = n->next;
        delete n;
    }
    g_registeredCount = 0;
    // Deferred atomics not drawn belong to a scene that is ending.
    for (FrameNode **list : {&g_frameList, &g_spareNodes})
        while (FrameNode *n = *list)
        {
            *list = n->next;
            delete n;
        }
    // The next Switch can then save a callback afresh.
    g_defaultCallback = nullptr;
}

int32_t AlphaAtomicRegistrationCount() { return g_registeredCount; }

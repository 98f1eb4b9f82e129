/*
 * Implements the base object of a level: its model, box body, effects, remembered pose and replay
 * records, and the passes that call all objects each tick and frame. The constructor enters an
 * object in g_all, the AddTo calls enter it in the step, update and pre-render arrays, and the
 * destructor takes it out of all four. The frame belongs to the clump, so both pointers are
 * cleared together. Passes walk the arrays with cursors that removals correct, which lets an
 * object delete itself or others during its own call.
 */
#include "framework/Object.h"

#include "framework/LevelObjects.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "framework/Hooks.h"
#include "framework/LevelFiles.h"
#include "framework/ModelCache.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/src/plcore/bavector.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
TypeInfo g_objectType("OBJECT", nullptr, Type::GetStaticType());

// Each object remembers where it stands: arrayIndex is its position in g_all, while the slots for
// the other three arrays hold position + 1, so that 0 can mean not listed.
PtrArray<OBJECT *> g_all(kPtrArrayGrowShift);
PtrArray<OBJECT *> g_step(kPtrArrayGrowShift);
PtrArray<OBJECT *> g_update(kPtrArrayGrowShift);
PtrArray<OBJECT *> g_preRender(kPtrArrayGrowShift);
int32_t g_live = 0;
// The last deleted object's drop of the live count, which a loader may still
// report through DecrementObjectCount.
bool g_deleteToReport = false;
// Shared by all objects, so torches found one after another get different phases.
int32_t g_torchPhase = 0;

// Where a pass over one of the arrays stands, kept right by the removals
// that happen while an object's call runs (the call may delete itself, or
// objects before or behind it).
struct PassCursor
{
    PtrArray<OBJECT *> *array;
    int32_t at;
    // Set when the entry at the cursor was removed. The pass must then neither touch that object
    // nor move on.
    bool currentGone;
    PassCursor *outer; // a pass run from inside another one's call
};
// The innermost running pass, or null. RemoveFrom follows the outer links from here to correct
// each pass over the array concerned.
PassCursor *g_passes = nullptr;

constexpr float kEmptyBox = 3.4028235e38f;
// The thinnest edge a box body gets: flat models (a sign, a decal) would
// otherwise give the kit a box of no volume.
constexpr float kMinimumBoxEdge = 0.01f;
constexpr float kDegreesPerRadian = 180.0f / 3.14159265358979f;

// Takes the object out of one array and renumbers the entries behind it.
void RemoveFrom(PtrArray<OBJECT *> &array, OBJECT *object, int32_t OBJECT::*slot, int32_t offset)
{
    const int32_t at = array.Find(object, 0);
    if (at < 0)
        return;
    array.RemoveAt(at);
    for (PassCursor *pass = g_passes; pass; pass = pass->outer)
    {
        if (pass->array != &array)
            continue;
        // An entry before the cursor is gone, so the current one moved down. In A, B, C with B
        // running at 1, deleting A makes the cursor 0; the pass then steps to 1, where C now
        // stands.
        if (at < pass->at)
            --pass->at;
        else if (at == pass->at)
            pass->currentGone = true;
    }
    // The offset is 0 for arrayIndex and 1 for the other slots, matching how the constructor and
    // Join number them.
    for (int32_t i = at; i < array.count; ++i)
        array[i]->*slot = i + offset;
}

void Join(PtrArray<OBJECT *> &array, OBJECT *object, int32_t OBJECT::*slot, int32_t on)
{
    if (!on)
        return;
    object->*slot = array.Add(object); // position + 1, or 0
}

bool CopyText(char *out, size_t size, const char *text)
{
    // The answer is false when the text was cut; the copy is still terminated.
    const int n = std::snprintf(out, size, "%s", text);
    return n >= 0 && size_t(n) < size;
}

void SetFlagsOf(VpClump *clump, int32_t on)
{
    VpClumpForAllAtomics(clump, on ? ShowAtomicCallback : HideAtomicCallback, nullptr);
}

VpMaterial *FilterMaterialTexture(VpMaterial *material, void *)
{
    if (VnTexture *t = VpMaterialGetTexture(material))
        VnTextureSetFilterMode(t, vnFILTERMIPLINEAR);
    return material;
}

VpAtomic *FilterAtomicTextures(VpAtomic *atomic, void *)
{
    if (VpGeometry *g = VpAtomicGetGeometry(atomic))
        VpGeometryForAllMaterials(g, FilterMaterialTexture, nullptr);
    return atomic;
}

// Carried through the atomic walk. The caller starts the maxima at -kEmptyBox and the minima at
// kEmptyBox, so the first vertex replaces both.
struct BoxWalk
{
    VnMatrix toModel; // inverse of the clump frame's world matrix
    float boxMax[3];
    float boxMin[3];
    bool any;
};

// Grows the box by the atomic's first morph target in the clump's model
// space.
VpAtomic *GrowBox(VpAtomic *atomic, void *data)
{
    BoxWalk *walk = static_cast<BoxWalk *>(data);
    VpGeometry *g = VpAtomicGetGeometry(atomic);
    VnFrame *f = VpAtomicGetFrame(atomic);
    // An atomic that has nothing to measure is passed over, and the atomic is still returned so
    // that the walk goes on to the next.
    if (!g || !f || g->numMorphTargets < 1 || g->numVertices <= 0)
        return atomic;
    const VpMorphTarget *target = VpGeometryGetMorphTarget(g, 0);
    if (!target || !target->verts)
        return atomic;
    VnMatrix toModel;
    // Vertices go from the atomic's own space to the world and from there into the clump's space,
    // so parts hung on child frames land where they are seen.
    VnMatrixMultiply(&toModel, VnFrameGetWorldMatrix(f), &walk->toModel);
    for (VnInt32 i = 0; i < g->numVertices; ++i)
    {
        VnV3d p;
        VnV3dTransformPoints(&p, &target->verts[i], 1, &toModel);
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
        {
            walk->boxMax[k] = std::fmax(walk->boxMax[k], c[k]);
            walk->boxMin[k] = std::fmin(walk->boxMin[k], c[k]);
        }
        // Tells a measured box from the untouched start values, which CreateBoxBody must not turn
        // into edges.
        walk->any = true;
    }
    return atomic;
}

void WriteU32(uint8_t *at, uint32_t v)
{
    // Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}
uint32_t ReadU32(const uint8_t *at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
void WriteF32(uint8_t *at, float f)
{
    uint32_t w;
    // Copies the bit pattern; a cast would convert the number and lose its fraction.
    std::memcpy(&w, &f, 4);
    WriteU32(at, w);
}
float ReadF32(const uint8_t *at)
{
    const uint32_t w = ReadU32(at);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The 64-byte matrix: right, flags, up, pad, at, pad, position, pad.
void PackMatrix(uint8_t *at, const VnMatrix &m)
{
    const VnV3d *rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    const uint32_t words[4] = {m.flags, m.pad1, m.pad2, m.pad3};
    for (int r = 0; r < 4; ++r)
    {
        // Each row takes 16 bytes, three floats and one word, so the position row starts at byte
        // 48.
        WriteF32(at + 16 * r, rows[r]->x);
        WriteF32(at + 16 * r + 4, rows[r]->y);
        WriteF32(at + 16 * r + 8, rows[r]->z);
        WriteU32(at + 16 * r + 12, words[r]);
    }
}
void UnpackRows(const uint8_t *at, VnV3d rows[4])
{
    // The fourth word of each row is skipped, so flags and pads from a file never reach a live
    // matrix.
    for (int r = 0; r < 4; ++r)
        rows[r] = {ReadF32(at + 16 * r), ReadF32(at + 16 * r + 4), ReadF32(at + 16 * r + 8)};
}

float Distance(const VnV3d &a, const VnV3d &b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void MarkChanged(VnFrame *frame)
{
    // Code that writes into a frame's matrix directly must come through here or PlaceFrameAt,
    // since the toolkit has to be told that the matrix and the frame's objects changed.
    VnMatrixUpdate(VnFrameGetMatrix(frame));
    VnFrameUpdateObjects(frame);
}
} // namespace

// ---- Records -----------------------------------------------------------------

void PackObjectMatrix(uint8_t *at, const VnMatrix &m) { PackMatrix(at, m); }
void UnpackObjectMatrix(const uint8_t *at, VnMatrix *m)
{
    // Sets the four rows only; the flags and pads of the target keep their values, so the target
    // must have been initialised before.
    VnV3d rows[4];
    UnpackRows(at, rows);
    m->right = rows[0];
    m->up = rows[1];
    m->at = rows[2];
    m->pos = rows[3];
}

void PlaceFrameAt(VnFrame *frame, const VnMatrix &m)
{
    *VnFrameGetMatrix(frame) = m;
    VnMatrixUpdate(VnFrameGetMatrix(frame));
    VnFrameUpdateObjects(frame);
}

int32_t ReadObjectRecord(FILE *file, ObjectRecord *out)
{
    uint8_t bytes[8 + kObjectRecordFileSize + 64];
    // A record is read whole or refused: a short read answers 0 and leaves the output untouched.
    if (!file || !out || std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes)
        return 0;
    const char *field = reinterpret_cast<const char *>(bytes + 8);
    // Each half must hold its terminator, so neither copy can run over.
    if (!std::memchr(field, 0, kObjectNameSize) || !std::memchr(field + kObjectNameSize, 0, kObjectNameSize))
        return 0;
    out->serial = int32_t(ReadU32(bytes));
    out->typeCode = int32_t(ReadU32(bytes + 4));
    std::memcpy(out->name, field, kObjectNameSize);
    std::memcpy(out->folder, field + kObjectNameSize, kObjectNameSize);
    VnV3d rows[4];
    UnpackRows(bytes + 8 + kObjectRecordFileSize, rows);
    // The identity gives the matrix valid flags and pads, which the stored rows do not bring
    // along.
    VnMatrixSetIdentity(&out->matrix);
    out->matrix.right = rows[0];
    out->matrix.up = rows[1];
    out->matrix.at = rows[2];
    out->matrix.pos = rows[3];
    return 1;
}

int32_t WriteObjectRecord(FILE *file, const ObjectRecord *record)
{
    // Zeroed so that the bytes behind each name's terminator are the same in every file and not
    // stack remains.
    uint8_t bytes[8 + kObjectRecordFileSize + 64] = {};
    if (!file || !record)
        return 0;
    WriteU32(bytes, uint32_t(record->serial));
    WriteU32(bytes + 4, uint32_t(record->typeCode));
    char *field = reinterpret_cast<char *>(bytes + 8);
    // A name that fills its field is cut to leave room for the terminator, which ReadObjectRecord
    // insists on.
    std::snprintf(field, kObjectNameSize, "%s", record->name);
    std::snprintf(field + kObjectNameSize, kObjectNameSize, "%s", record->folder);
    PackMatrix(bytes + 8 + kObjectRecordFileSize, record->matrix);
    return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes ? 1 : 0;
}

// ---- Construction ----------------------------------------------------------------

OBJECT::OBJECT(SCENE *owner) : scene(owner)
{
    VnMatrixSetIdentity(&lastMatrix);
    VnMatrixSetIdentity(&spareMatrix);
    VnMatrixSetIdentity(&startMatrix);
    for (int k = 0; k < 3; ++k)
    {
        // An inside-out box: the maxima start lower than the minima until a model has been
        // measured.
        boxMax[k] = -kEmptyBox;
        boxMin[k] = kEmptyBox;
    }
    // The number of objects alive before this one. LoadRecord replaces it with the serial from the
    // record.
    serial = g_live++;
    // Add answers position + 1, or 0 on failure, so an object that could not be listed gets -1.
    arrayIndex = g_all.Add(this) - 1;
    Log("Object Construct Called %i %i", arrayIndex, typeCode);
}

OBJECT::~OBJECT()
{
    // No effect may keep pointing into the object or its model.
    HookCall(Hooks().forgetEffectOwner, "forgetEffectOwner", static_cast<const void *>(this));
    if (clump)
        HookCall(Hooks().forgetEffectOwner, "forgetEffectOwner", static_cast<const void *>(clump));
    // Inside a destructor the call reaches this class's Destroy, not an override, because the
    // derived part is already gone.
    if (clump)
        Destroy();
    // Destroy leaves the body alone, so it is freed here, and also for an object that never had a
    // clump.
    DestroyBody();
    // The target lists must not keep a record that is going.
    CamFunctions::RemoveTarget(&target);
    visible = 0;
    shown = 0;
    --g_live;
    g_deleteToReport = true;
    // Out of every array it stands in, once, by pointer: the entries behind
    // it keep their true positions.
    RemoveFrom(g_all, this, &OBJECT::arrayIndex, 0);
    RemoveFrom(g_step, this, &OBJECT::stepSlot, 1);
    RemoveFrom(g_update, this, &OBJECT::updateSlot, 1);
    RemoveFrom(g_preRender, this, &OBJECT::preRenderSlot, 1);
}

TypeInfo *OBJECT::GetStaticType() { return &g_objectType; }
TypeInfo *OBJECT::GetType() const { return &g_objectType; }

void OBJECT::AddToStepList(int32_t on) { Join(g_step, this, &OBJECT::stepSlot, on); }
void OBJECT::AddToUpdateList(int32_t on) { Join(g_update, this, &OBJECT::updateSlot, on); }
void OBJECT::AddToPreRenderList(int32_t on) { Join(g_preRender, this, &OBJECT::preRenderSlot, on); }

// ---- Creation ----------------------------------------------------------------------

int32_t OBJECT::LoadModel(const char *file)
{
    hitFlag = 0;
    // The length is checked before anything is loaded, because the path must fit in name together
    // with its terminator.
    if (!file || std::strlen(file) >= sizeof name)
    {
        Log("Object: model path too long");
        return 0;
    }
    clump = LoadClumpFile(file);
    if (!clump)
        return 0;
    CopyText(name, sizeof name, file);
    // The backdrop world is preferred when the scene has one. LoadRecord and CreateFromClump use
    // the scene's main world instead.
    VpWorld *into = scene ? (scene->backdropWorld ? scene->backdropWorld : scene->world) : nullptr;
    if (into)
        VpWorldAddClump(into, clump);
    frame = VpClumpGetFrame(clump);
    visible = shown = active = 1;
    SetFlagsOf(clump, 1);
    return 1;
}

int32_t OBJECT::Create(const char *file)
{
    if (!LoadModel(file))
        return 0;
    // The path serves as the effect name here; the other ways of creating an object pass null.
    CreateAtomicEffects(file);
    // Starts the remembered pose at the present one, so that HasMoved does not compare against the
    // constructor's identity matrix.
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);
    Log("Created Object %s", name);
    return 1;
}

int32_t OBJECT::CreatePhysical(const char *file, int32_t, int32_t)
{
    if (!LoadModel(file))
        return 0;
    // The answer is not looked at: an object whose body could not be made still counts as created.
    CreateBoxBody(1, nullptr);
    CreateAtomicEffects(nullptr);
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);
    return 1;
}

// The qualified name calls this class's version even when a derived class overrides
// CreatePhysical.
int32_t OBJECT::CreatePositional(const char *file, int32_t) { return OBJECT::CreatePhysical(file, 0, 0); }

int32_t OBJECT::CreateFromClump(VpClump *fromClump, int32_t isVisible, int32_t isShown)
{
    clump = fromClump;
    name[0] = 0;
    if (!clump)
        return 0;
    // A clump that already stands in a world stays there; adding it again would list it twice.
    if (scene && scene->world && !VpClumpGetWorld(clump))
        VpWorldAddClump(scene->world, clump);
    active = 1;
    frame = VpClumpGetFrame(clump);
    visible = isVisible;
    shown = isShown;
    SetFlagsOf(clump, isShown);
    if (!frame)
        return 0;
    CreateBoxBody(1, nullptr);
    CreateAtomicEffects(nullptr);
    lastMatrix = *VnFrameGetMatrix(frame);
    return 1;
}

// Pointers are only forgotten here, as in Reset. Nothing is freed or taken out of a world, which
// is the work of Destroy.
int32_t OBJECT::Init(int32_t isVisible, int32_t isShown)
{
    name[0] = 0;
    clump = nullptr;
    frame = nullptr;
    visible = isVisible;
    shown = isShown;
    active = 0;
    return 1;
}

int32_t OBJECT::Reset()
{
    clump = nullptr;
    frame = nullptr;
    visible = shown = active = 0;
    return 1;
}

// Leaves the flags and pads of the target as they are, because those describe the live matrix and
// not the record.
void TakeRecordRows(VnMatrix *m, const VnMatrix &record)
{
    m->right = record.right;
    m->up = record.up;
    m->at = record.at;
    m->pos = record.pos;
}

int32_t ObjectRecordModelPath(const char *levelFolder, const ObjectRecord *record, char *path, size_t size)
{
    if (!record || !path || size == 0)
        return 0;
    const char *root = levelFolder ? levelFolder : "";
    // A record without a folder means the level folder itself.
    const char *folderText = record->folder[0] ? record->folder : root;
    // The order counts: only after PathIsUnder has accepted the folder is it known to be long
    // enough to skip the root's length and look at the rest.
    const bool inside = NameStaysInFolder(record->name) && PathIsUnder(folderText, root) &&
                        SubfolderStaysInside(folderText + std::strlen(root));
    return inside && JoinPath(path, size, folderText, record->name) ? 1 : 0;
}

namespace
{
struct AtomicCounter
{
    int32_t wanted;
    int32_t seen;
    VpAtomic *found;
};

VpAtomic *CountToAtomic(VpAtomic *atomic, void *data)
{
    auto *c = static_cast<AtomicCounter *>(data);
    // The count moves on after the comparison. For index 2 the first two atomics see 0 and 1, and
    // the third is kept.
    if (c->seen++ == c->wanted)
    {
        c->found = atomic;
        return nullptr;
    }
    return atomic;
}
} // namespace

VpAtomic *GetAtomicByIndex(VpClump *clump, int32_t n)
{
    AtomicCounter counter = {n, 0, nullptr};
    // A negative index or a null clump skips the walk, and an index past the last atomic matches
    // none; each case answers null.
    if (clump && n >= 0)
        VpClumpForAllAtomics(clump, CountToAtomic, &counter);
    return counter.found;
}

// Loads the model named by the record and then places it. With alreadyLoaded set only the placing
// is done, which needs a frame from an earlier load.
int32_t OBJECT::LoadRecord(const ObjectRecord *record, int32_t alreadyLoaded)
{
    if (!record)
        return 0;
    if (!alreadyLoaded)
    {
        // The record names a model inside the level: a plain name in a
        // folder at or below the level folder.
        const char *root = scene ? scene->levelFolder : "";
        const char *folderText = record->folder[0] ? record->folder : root;
        char path[kObjectNameSize];
        if (!ObjectRecordModelPath(scene ? scene->levelFolder : nullptr, record, path, sizeof path))
        {
            Log("Loading Object %i type %i: refused model %s", record->serial, record->typeCode, record->name);
            return 0;
        }
        // The object's identity is taken over only once the path is accepted, so a refused record
        // leaves serial and type as they were.
        serial = record->serial;
        typeCode = record->typeCode;
        Log("Loading Object %i type %i %s", serial, typeCode, path);
        clump = LoadClumpFile(path);
        if (!clump)
            return 0;
        CopyText(name, sizeof name, path);
        CopyText(folder, sizeof folder, folderText);
        if (scene && scene->world)
            VpWorldAddClump(scene->world, clump);
        frame = VpClumpGetFrame(clump);
        visible = shown = active = 1;
        SetFlagsOf(clump, 1);
        VpClumpForAllAtomics(clump, FilterAtomicTextures, nullptr);
        CreateAtomicEffects(nullptr);
    }
    if (!frame)
        return 0;
    VnMatrix *m = VnFrameGetMatrix(frame);
    // The pose before the placing is remembered, so HasMoved measures the jump to the record's
    // position until the next Step.
    lastMatrix = *m;
    TakeRecordRows(m, record->matrix);
    MarkChanged(frame);
    return 1;
}

int32_t OBJECT::Destroy()
{
    if (clump)
    {
        // The world must let go of the clump before it is destroyed, or it would keep a pointer to
        // freed memory.
        if (VpWorld *w = VpClumpGetWorld(clump))
            VpWorldRemoveClump(w, clump);
        VpClumpDestroy(clump);
    }
    Log("Destroyed Object %i Type %i", arrayIndex, typeCode);
    clump = nullptr;
    frame = nullptr;
    visible = shown = active = 0;
    return 1;
}

// ---- Per tick and per frame ----------------------------------------------------------

int32_t OBJECT::Step(float)
{
    // Taken at the start of the tick, so that HasMoved compares with the pose before this tick's
    // movement. An override that does not call this keeps an older pose.
    if (frame)
        lastMatrix = *VnFrameGetMatrix(frame);
    return 1;
}
int32_t OBJECT::Update(float) { return 1; }
int32_t OBJECT::Animate(float) { return 1; }
int32_t OBJECT::PreRender(float) { return 1; }
void OBJECT::OnHit(float, OBJECT *) {}
void OBJECT::PostUpdate() {}

int32_t OBJECT::HasMoved(float tolerance)
{
    if (!frame)
        return 0;
    switch (typeCode)
    {
    // Objects of these types never report a move, whatever their matrix says.
    case 0: case 1: case 4: case 10: case 11: case 18: case 19: case 26:
        return 0;
    default:
        break;
    }
    const VnMatrix *m = VnFrameGetMatrix(frame);
    // Turning counts as well as travel: a quarter turn takes the at row from (0,0,1) to (1,0,0), a
    // distance of about 1.41, though the position stays the same.
    return Distance(m->pos, lastMatrix.pos) > tolerance || Distance(m->at, lastMatrix.at) > tolerance ||
           Distance(m->up, lastMatrix.up) > tolerance || Distance(m->right, lastMatrix.right) > tolerance;
}

int32_t OBJECT::ReplayRecord(FILE *file, uint32_t frameNumber)
{
    if (!frame || !file)
        return 0;
    uint8_t header[8], body[kReplayFrameSize];
    WriteU32(header, uint32_t(serial));
    WriteU32(header + 4, uint32_t(typeCode));
    // The frame number takes the first 4 bytes of the body and the packed matrix follows, which is
    // where ReplayPlay looks for it.
    WriteU32(body, frameNumber);
    PackMatrix(body + 4, *VnFrameGetMatrix(frame));
    const bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                    std::fwrite(body, 1, sizeof body, file) == sizeof body;
    return ok ? 1 : 0;
}

// Reads the body only. The caller must already have read the 8-byte header with serial and type,
// which tells it whose frame comes next.
int32_t OBJECT::ReplayPlay(FILE *file, uint32_t, int32_t interpolate, float t)
{
    if (!frame || !file)
        return 0;
    uint8_t body[kReplayFrameSize];
    const size_t got = std::fread(body, 1, sizeof body, file);
    if (got < sizeof body)
    {
        Log("ERROR::REPLAY::Play: Could not read Object Frame %i", serial);
        // A short read answers the bytes it got and leaves the pose alone, so a caller must
        // compare with kReplayFrameSize and not just with 0.
        return int32_t(got);
    }
    VnMatrix *m = VnFrameGetMatrix(frame);
    lastMatrix = *m;
    VnV3d rows[4];
    UnpackRows(body + 4, rows);
    VnV3d *current[4] = {&m->right, &m->up, &m->at, &m->pos};
    for (int r = 0; r < 4; ++r)
    {
        if (!interpolate)
        {
            *current[r] = rows[r];
            continue;
        }
        // Moves the fraction t of the way from the present pose: from x 10 towards 14 with t 0.25
        // gives 11. Components are blended one by one, so the direction rows may come out shorter
        // than unit length between two turned poses.
        current[r]->x += t * (rows[r].x - current[r]->x);
        current[r]->y += t * (rows[r].y - current[r]->y);
        current[r]->z += t * (rows[r].z - current[r]->z);
    }
    MarkChanged(frame);
    return kReplayFrameSize;
}

// ---- The body ------------------------------------------------------------------------

BodyMaterialClass BodyMaterialClassOf(int32_t code, float bodyMass)
{
    // The type is looked at before the mass, so a car keeps its class however light it is.
    if (code == kObjectUrbanCar || code == kObjectStaticCar || code == kObjectInterstateCar)
        return BodyMaterialClass::TrafficCar;
    if (code == kObjectHauledCar)
        return BodyMaterialClass::HauledCar;
    // The bounds belong to the heavier class: 25 is Medium and 100 is Heavy.
    if (bodyMass < 25.0f)
        return BodyMaterialClass::Light;
    if (bodyMass < 100.0f)
        return BodyMaterialClass::Medium;
    return BodyMaterialClass::Heavy;
}

// Measures the model, then builds box, collision model and body from it. The answer is 1 even when
// no body was made, so code that needs one has to look at the body pointer.
int32_t OBJECT::CreateBoxBody(int32_t insertInSpace, const float *scale)
{
    if (!clump || !frame)
        return 1;
    BoxWalk walk;
    // Undoing the clump frame's world matrix makes the box independent of where the object stands
    // and how it is turned.
    VnMatrixInvert(&walk.toModel, VnFrameGetWorldMatrix(frame));
    for (int k = 0; k < 3; ++k)
    {
        walk.boxMax[k] = -kEmptyBox;
        walk.boxMin[k] = kEmptyBox;
    }
    walk.any = false;
    VpClumpForAllAtomics(clump, GrowBox, &walk);
    std::memcpy(boxMax, walk.boxMax, sizeof boxMax);
    std::memcpy(boxMin, walk.boxMin, sizeof boxMin);
    if (!walk.any)
    {
        // An empty box would give the kit edges of infinite length.
        Log("Object Dims: the model has no vertices, no body made");
        return 1;
    }
    for (int k = 0; k < 3; ++k)
    {
        // With a maximum of 2, a minimum of -1 and a scale of 0.5 the edge is 1.5. The absolute
        // values keep a mirrored scale from giving a negative edge.
        dims[k] = std::fabs(boxMax[k] - boxMin[k]) * (scale ? std::fabs(scale[k]) : 1.0f);
        // Written as a negated comparison so that NaN, which fails every comparison, also ends at
        // the minimum edge.
        if (!(dims[k] >= kMinimumBoxEdge) || !std::isfinite(dims[k]))
            dims[k] = kMinimumBoxEdge;
    }
    Log("Object Dims X%.2f Y%.2f Z%.2f", double(dims[0]), double(dims[1]), double(dims[2]));

    ScenePhysics *p = scene ? &scene->physics : nullptr;
    if (!p || !p->physicsWorld || !p->framework)
    {
        Log("Object Dims: the scene has no physics, no body made");
        return 1;
    }
    // A second body replaces the first: its model leaves the space and its
    // body, model and (unshared) box are freed before the new ones are made.
    DestroyBody();
    // Objects of one cached model share the box made by the first of them, so its edges come from
    // that first object's size and scale. The inertia below still uses this object's own dims.
    McdGeometryID box = cachedModel ? cachedModel->boxGeometry : nullptr;
    if (!box)
    {
        box = McdBoxCreate(p->framework, dims[0], dims[1], dims[2]);
        if (!box)
            return 1;
        // Stored before the body exists. If the body then fails, the box stays with the cache
        // record, and the cleanup below frees only an unshared one.
        if (cachedModel)
            cachedModel->boxGeometry = box;
    }
    MdtBodyID newBody = MdtBodyCreate(p->physicsWorld);
    McdModelID newModel = newBody ? McdModelCreate(box) : nullptr;
    if (!newModel)
    {
        if (newBody)
            MdtBodyDestroy(newBody);
        if (!cachedModel)
            McdGeometryDestroy(box);
        return 1;
    }
    body = newBody;
    model = newModel;
    geometry = box;
    McdModelSetBody(model, body);
    MstMaterialID material = p->heavyObjectMaterial;
    // Chosen from the mass as set by the owner, before it is raised to the minimum further down.
    switch (BodyMaterialClassOf(typeCode, mass))
    {
    case BodyMaterialClass::TrafficCar: material = p->trafficCarMaterial; break;
    case BodyMaterialClass::HauledCar: material = p->hauledCarMaterial; break;
    case BodyMaterialClass::Light: material = p->lightObjectMaterial; break;
    case BodyMaterialClass::Medium: material = p->mediumObjectMaterial; break;
    case BodyMaterialClass::Heavy: material = p->heavyObjectMaterial; break;
    }
    McdModelSetMaterial(model, material);

    const VnMatrix *m = VnFrameGetMatrix(frame);
    const float heading = GetHeadingDegrees(m) / kDegreesPerRadian;
    MdtBodySetPosition(body, m->pos.x, m->pos.y, m->pos.z);
    // A turn about the y axis, written with half the heading: 90 degrees gives 0.7071 for both the
    // first and the third value. Any pitch or roll in the frame is not carried over to the body.
    MdtBodySetQuaternion(body, std::cos(heading / 2), 0, std::sin(heading / 2), 0);
    bodyInSpace = insertInSpace;
    // Without insertion the body is neither enabled nor placed in the collision space here;
    // bodyInSpace records which case holds.
    if (insertInSpace)
    {
        MdtBodyEnable(body);
        if (p->space)
            McdSpaceInsertModel(p->space, model);
    }
    MdtBodySetLinearVelocity(body, 0, 0, 0);
    MdtBodySetAngularVelocity(body, 0, 0, 0);
    // A mass below 1, infinite or NaN becomes 1. It is written back to the object, so the mass and
    // inertia given to the kit agree with the field.
    if (!(mass >= 1.0f) || !std::isfinite(mass))
        mass = 1.0f;
    MdtBodySetMass(body, mass);
    const bool traffic = typeCode == kObjectUrbanCar || typeCode == kObjectStaticCar;
    // The centre of mass lies below the middle of the box, by a quarter of its height: a box 2
    // high gets -0.5. Urban and static cars get a fixed -1 whatever their height.
    const MeVector3 centre = {0, traffic ? -1.0f : -0.25f * dims[1], 0};
    MdtBodySetCenterOfMassRelativePosition(body, centre);
    MeMatrix3 inertia;
    MdtMakeInertiaTensorBox(mass, dims[0], dims[1], dims[2], inertia);
    MdtBodySetInertiaTensor(body, inertia);
    // Leads from a body back to its object, so the body must not outlive the object; the
    // destructor sees to that.
    MdtBodySetUserData(body, this);
    return 1;
}

// Frees in the order of use: the model leaves the space, then goes itself, then the box it was
// made from and the body it was tied to. The pointers end null, so a second call does nothing.
void OBJECT::DestroyBody()
{
    if (model)
    {
        if (McdSpaceModelIsInserted(model))
            McdSpaceRemoveModel(model);
        McdModelDestroy(model);
    }
    // A box held by the cache record is left for FreeModelCache, since other objects may still use
    // it.
    if (geometry && !(cachedModel && cachedModel->boxGeometry == geometry))
        McdGeometryDestroy(geometry);
    if (body)
        MdtBodyDestroy(body);
    model = nullptr;
    geometry = nullptr;
    body = nullptr;
}

// ---- Effects ----------------------------------------------------------------------------

namespace
{
// Carries the owner and the effect name through the atomic walk, whose callback takes a single
// pointer.
struct EffectScan
{
    OBJECT *object;
    const char *effectName;
};

// Picks the effect by the first tag found, in the order of the tests, so an entry "torch_smoke"
// becomes smoke. The tags are lower case, and ScanAtomic lowers the entry before calling.
void Decide(EffectScan *scan, VpAtomic *atomic, const char *entry)
{
    OBJECT *o = scan->object;
    if (std::strstr(entry, "corona"))
    {
        // The address of shown is handed over, not its value, so it points into the object. The
        // destructor therefore reports the object as gone before anything else.
        HookCall(Hooks().createWorldCoronas, "createWorldCoronas", atomic, &o->shown, entry, scan->effectName, o);
        Log("Corona found on world atomic");
    }
    else if (std::strstr(entry, "hydrant"))
    {
        HookCall(Hooks().addLevelEmitter, "addLevelEmitter", int32_t(38), atomic, o, int32_t(0));
        Log("hydrant found on world atomic");
    }
    else if (std::strstr(entry, "smoke"))
    {
        HookCall(Hooks().addLevelEmitter, "addLevelEmitter", int32_t(43), atomic, o, int32_t(0));
        Log("Smoke found on world atomic pt=%i", 43);
    }
    else if (std::strstr(entry, "flame"))
    {
        HookCall(Hooks().addLevelEmitter, "addLevelEmitter", int32_t(42), atomic, o, int32_t(0));
        Log("flame found on world atomic");
    }
    else if (std::strstr(entry, "torch"))
    {
        // Runs 1, 2, 0, 1 and so on, starting with 1 because the step comes before the use.
        g_torchPhase = (g_torchPhase + 1) % 3;
        HookCall(Hooks().addLevelEmitter, "addLevelEmitter", int32_t(44), atomic, o, g_torchPhase);
        Log("torch found on world atomic..pt=%i", 44);
    }
    else
        Log("Named world atomic found w/o emitter or corona tag: %s", entry);
}

VpAtomic *ScanAtomic(VpAtomic *atomic, void *data)
{
    EffectScan *scan = static_cast<EffectScan *>(data);
    VnFrame *f = VpAtomicGetFrame(atomic);
    if (!f)
    {
        Log("No Frame");
        return atomic;
    }
    const VnInt32 arrays = VnFrameGetUserDataArrayCount(f);
    for (VnInt32 a = 0; a < arrays; ++a)
    {
        VpUserDataArray *array = VnFrameGetUserDataArray(f, a);
        if (!array)
        {
            Log("No User Data Array");
            continue;
        }
        if (array->format != vpUSERDATASTRING)
        {
            Log("No String Data");
            continue;
        }
        for (VnInt32 e = 0; e < array->numElements; ++e)
        {
            const char *text = VpUserDataArrayGetString(array, e);
            if (!text)
            {
                Log("Null Atomic name");
                continue;
            }
            // The copy includes the terminator, so the lowered text can be passed on as a string.
            std::vector<char> lower(text, text + std::strlen(text) + 1);
            // The cast matters because tolower is undefined for negative values, which a signed
            // char holds for characters above 127.
            for (char &c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            // The lowered text replaces the entry in the frame's user data, so later readers of
            // the model see lower case too.
            VpUserDataArraySetString(array, e, lower.data());
            Decide(scan, atomic, lower.data());
            // The first readable string decides for the whole atomic, even when it holds no known
            // tag; later strings and arrays are not looked at.
            return atomic;
        }
    }
    return atomic;
}
} // namespace

void OBJECT::CreateAtomicEffects(const char *effectName) { CreateClumpEffects(clump, effectName); }

void OBJECT::CreateClumpEffects(VpClump *ofClump, const char *effectName)
{
    if (!ofClump)
        return;
    EffectScan scan = {this, effectName};
    VpClumpForAllAtomics(ofClump, ScanAtomic, &scan);
}

int32_t OBJECT::IsInView() const
{
    if (!frame || !scene)
        return 0;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    const float *r = scene->viewRect;
    // The rectangle is stored as upper x, lower x, upper z, lower z. A point exactly on an edge is
    // outside.
    if (!(m->pos.x < r[0] && m->pos.x > r[1] && m->pos.z < r[2] && m->pos.z > r[3]))
        return 0;
    // With the mirror shown, objects behind the camera count too, so the direction test is
    // skipped.
    if (Hooks().mirrorShown && Hooks().mirrorShown())
        return 1;
    float d[3] = {m->pos.x - scene->eyePoint[0], m->pos.y - scene->eyePoint[1], m->pos.z - scene->eyePoint[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // At the eye itself there is no direction, and the division below would give NaN.
    if (!(length > 0.0f))
        return 0;
    const float dot = (d[0] * scene->cameraAt[0] + d[1] * scene->cameraAt[1] + d[2] * scene->cameraAt[2]) / length;
    // With a unit camera vector, 0.85 lets through about 32 degrees to each side of the viewing
    // direction. Only the object's position is tested, not its size.
    return dot > 0.85f ? 1 : 0;
}

int32_t PointsWithin(const float a[3], const float b[3], float radius)
{
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    // Compares squares to save the root. The bound is exclusive: an offset of (3,4,0) with radius
    // 5 compares 25 with 25 and answers 0.
    return dx * dx + dy * dy + dz * dz < radius * radius ? 1 : 0;
}

int32_t OBJECT::IsNear(const float point[3], float radius) const
{
    if (!frame)
        return 0;
    // Uses the frame's own matrix, while IsInView uses the world matrix; the two differ for a
    // frame that hangs below another.
    const VnMatrix *m = VnFrameGetMatrix(frame);
    const float p[3] = {m->pos.x, m->pos.y, m->pos.z};
    return PointsWithin(point, p, radius);
}

// ---- Free functions ----------------------------------------------------------------------

float GetHeadingDegrees(const VnMatrix *matrix)
{
    const VnV3d &at = matrix->at;
    // For a unit vector this equals at.y, so the subtraction below flattens the direction onto the
    // ground plane.
    const float d = std::fmax(-1.0f, std::fmin(1.0f, at.y));
    float h[3] = {at.x, at.y - d, at.z};
    const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    // A vertical at-vector has no horizontal direction.
    if (!(length > 1e-6f) || !std::isfinite(length))
        return 0.0f;
    for (float &v : h)
        v /= length;
    // Rounding can leave the normalised value slightly above 1, for which acos answers NaN.
    const float c = std::fmax(-1.0f, std::fmin(1.0f, h[2]));
    float angle = std::acos(c) * kDegreesPerRadian;
    // acos cannot tell left from right, so the sign of x decides: (1,0,0) gives 90, and (-1,0,0)
    // gives -90 and then 270.
    if (h[0] < 0)
        angle = -angle;
    if (angle < 0)
        angle += 360.0f;
    if (angle >= 360.0f)
        angle -= 360.0f;
    return angle;
}

// The note is a single flag: several deletions in a row allow one report, and a second report is
// logged.
void DecrementObjectCount()
{
    // The destructor has lowered the count already; this only takes note.
    if (g_deleteToReport)
        g_deleteToReport = false;
    else
        Log("DecrementObjectCount: no deleted object to count");
}

VpAtomic *HideAtomicCallback(VpAtomic *atomic, void *)
{
    VpAtomicSetFlags(atomic, 0);
    return atomic;
}

VpAtomic *ShowAtomicCallback(VpAtomic *atomic, void *)
{
    VpAtomicSetFlags(atomic, 5);
    return atomic;
}

PtrArray<OBJECT *> &AllObjects() { return g_all; }
PtrArray<OBJECT *> &StepObjectsArray() { return g_step; }
PtrArray<OBJECT *> &UpdateObjectsArray() { return g_update; }
PtrArray<OBJECT *> &PreRenderObjectsArray() { return g_preRender; }
int32_t LiveObjectCount() { return g_live; }

namespace
{
// Calls each object of the array in turn. call answers false when the object
// is to be deleted; the pass then deletes it (unless the call already did)
// and answers 0. Null entries are dropped.
template <typename Call> int32_t RunPass(PtrArray<OBJECT *> &array, Call call)
{
    int32_t result = 1;
    // The cursor lives on the stack and is linked in front of any outer pass, so a removal in a
    // nested pass corrects both.
    PassCursor pass = {&array, 0, false, g_passes};
    g_passes = &pass;
    // The count is read anew each round, so objects added to the end during the pass are still
    // called in it.
    while (pass.at < array.count)
    {
        OBJECT *o = array[pass.at];
        if (!o)
        {
            array.RemoveAt(pass.at);
            continue;
        }
        pass.currentGone = false;
        // After this call o may point to freed memory. Only the cursor's flag says whether it may
        // be used again.
        const bool keep = call(o);
        if (pass.currentGone)
        {
            // The call deleted it: the next entry already stands here.
            result = keep ? result : 0;
            continue;
        }
        if (!keep)
        {
            delete o; // its destructor moves the next entry up to here
            result = 0;
            continue;
        }
        ++pass.at;
    }
    // Must be reached before returning, or the list would keep pointing at a dead stack entry.
    g_passes = pass.outer;
    return result;
}
} // namespace

int32_t StepObjects(float dt)
{
    // An inactive object is kept without being called. A Step that answers 0 has its object
    // deleted by the pass.
    return RunPass(g_step, [dt](OBJECT *o) { return !o->active || o->Step(dt) != 0; });
}

int32_t UpdateObjects(float dt)
{
    RunPass(g_update,
            [dt](OBJECT *o)
            {
                // The answer of Update is ignored, so unlike Step and PreRender it cannot have its
                // object deleted through it. Frozen objects miss only this pass.
                if (o->active && !o->frozen)
                    o->Update(dt);
                return true;
            });
    return 1;
}

int32_t PreRenderObjects(float dt)
{
    return RunPass(g_preRender, [dt](OBJECT *o) { return !o->active || o->PreRender(dt) != 0; });
}

int32_t DestroyAllObjects()
{
    UnloadObjectFamilies();
    // Starts again from the front each round, because a destructor may delete further objects and
    // shift the rest.
    while (g_all.count > 0)
    {
        Log("Objects remaining %i", g_all.count);
        OBJECT *o = g_all[0];
        // The destructor takes it out of the arrays; an entry that is not an
        // object any more is dropped by hand.
        if (o)
            delete o;
        if (g_all.count > 0 && g_all[0] == o)
            g_all.RemoveAt(0);
    }
    for (PtrArray<OBJECT *> *array : {&g_all, &g_step, &g_update, &g_preRender})
        array->RemoveAll();
    g_live = 0;
    g_deleteToReport = false;
    HookCall(Hooks().destroyBalconyActors, "destroyBalconyActors");
    // Comes after the objects are gone, because DestroyBody looks into the cache record to see
    // whether a box is shared.
    FreeModelCache();
    return 0;
}

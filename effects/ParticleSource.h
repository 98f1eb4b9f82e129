// Continuous emitters: exhaust pipes, hydrants, chimneys, flames, torches,
// rain, blood and lamp glows. Each is a record in one of two program-wide
// lists; every time the shared emission countdown runs out, the particle
// step turns each record into emissions. Fixed sources stand on the level
// and emit only near the camera; attached sources follow a frame.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "vnsdk/src/plcore/bamatrix.h"

class SCENE;
struct VnFrame;

// The value of a generic attached source that asks for Emit18.
constexpr float kSourceNoValue = -666.0f;

struct ParticleSource
{
    float life = 0.0f;            // seconds, counted down by types 32 and 48
    int32_t inRange = 0;          // fixed sources: within the square round the camera
    int32_t spare = 0;            // the creator's own
    float value = 0.0f;           // handed to Emit15 by the generic attached types
    const float *amount = nullptr; // exhaust strength, rain amount
    const int32_t *switchA = nullptr;
    const int32_t *switchB = nullptr;
    const int32_t *alive = nullptr; // the owner's word: the source still applies
    VnV3d position = {0, 0, 0};   // lamp sources emit here
    float upOffset = 0.0f;        // type 32 emits this far along the frame's up axis
    VnV3d direction = {0, 0, 0};
    float rangeX = 0.0f, rangeZ = 0.0f;
    VnFrame *frame = nullptr;     // the frame an attached source follows
    VnMatrix matrix = {};         // the world matrix a fixed source was made with
    int32_t type = 0;             // the kind emitted on, or 48 for run-over blood
    int32_t kindA = 0, kindB = 0; // emitted while switch A or B is on
    // Whose the record is (null: it lives with the level); the owner's
    // pointers above are forgotten with it.
    const void *owner = nullptr;
    int32_t expired = 0; // set by the walk that removes it
};

extern PtrArray<ParticleSource *> AttachedSources;
extern PtrArray<ParticleSource *> FixedSources;

// The record's own list takes it (and frees it); 0 when the list cannot
// grow, the record then freed here.
int32_t ParticleSourceAppend(PtrArray<ParticleSource *> &list, ParticleSource *source);

// The run-over blood of a person (type 48): `life` seconds on the frame,
// removed once the shown word is 0; while the death word is 0 it is thrown
// along the player vehicle's motion. Kinds A and B 47, spare 1, no value.
// 1, or 0 when the list cannot take it.
constexpr int32_t kBloodSourceType = 48, kBloodKind = 47;
int32_t AddBloodSource(VnFrame *frame, float life, const int32_t *shown, const int32_t *deathDone, const void *owner);

// Runs when the emission countdown has run out: the attached sources, then
// the fixed ones near the camera.
void ParticleSourcesProcess(SCENE *scene, float dt);
// Frees the attached, then the fixed sources, each list from the last.
void ParticleSourcesDestroyAll();

// Removes every effect record of the owner: its sources in both lists, and
// the particles riding on those sources' frames (or on the key as a frame)
// stay where they are and ride no more.
void EffectsForgetOwner(const void *key);

// The ground under a point (kind 38's ground point, the index clamped):
// (x, y', z) with y' the nearest world surface between y + 1 and y - 1, or
// y + 1. The storage is overwritten by the next call; null without kinds.
const float *ParticleFindGroundPoint(const VnV3d *point);

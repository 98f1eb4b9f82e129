// What the city cars, the highway cars and the trams share: a car that
// drives along a spline track of the level, counted in control points,
// enters the world near the player and turns into a physics body closer
// still. The track helpers (the track's matrix and point, the frame on the
// track, the ground probe, the heading) and the shared Step are written here
// once; each family keeps its own Update, OnHit and ResetBody.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Object.h"
#include "objects/vehicles/VehicleEffects.h"
#include "objects/vehicles/Wreck.h"

struct VpSpline;

// The fewest usable points a traffic track may have (the look-ahead is five
// points long).
constexpr int32_t kTrafficMinimumPoints = 6;
// Degrees to radians as the traffic turns its heading quaternion.
constexpr float kTrafficDegreesToRadians = 0.017477222f;

// The track files of a traffic folder ("<folder>*.spl") in the listing's
// order with their track numbers: the first character of "0123456789." in
// the name, counted from '0', where it is a digit after the first character
// ("Urban1.spl" is 1); any other name (a leading digit or '.', a '.' first,
// no digit) takes the next number no other file has, with a log line, so
// that no two tracks share one. Empty (after "<loader>:Could not find any
// Models at <pattern>") when nothing matches.
struct TrafficTrackFile
{
    std::string name;
    int32_t number;
};
std::vector<TrafficTrackFile> ListTrafficTracks(const char *pattern, const char *loader);
// The number the name gives by the rule above, or -1 when it gives none.
int32_t TrafficTrackNumberOf(const char *fileName);
// A car's start point brought onto a track of numPoints points: one past the
// end wraps back by numPoints, one below 0 becomes 0; each with its log line,
// which names `shown`.
int32_t ClampTrackStart(int32_t start, int32_t numPoints, int32_t shown);
// The names of the files the pattern matches, in the listing's order (none
// that would leave the folder).
std::vector<std::string> ListFolderFiles(const char *pattern);
// The image path the traffic's models take their textures from.
void SetTrafficImagePath();
// Takes both owned clumps out of their worlds and frees them (the object's
// clump among them is forgotten, so that OBJECT frees nothing twice), after
// the effects forgot them and the blast frame was let go.
void DestroyOwnedClumps(OBJECT *object, VpClump *&first, VpClump *&second);
// Fills the object's target record with the clumps and appends it to the
// gun sight's vehicle list.
void AppendVehicleTarget(OBJECT *object, VpClump *first, VpClump *second);
// Takes the car out of its family's instance list (the list does not own it).
template <class T> void RemoveInstance(PtrArray<T *> &list, const T *car)
{
    for (int32_t i = list.count - 1; i >= 0; --i)
        if (list.data[i] == car)
            list.RemoveAt(i);
}

// Switches the environment maps of the clump's paint off and prepares its
// atomics (the city cars' models, also parked).
void PrepareTrafficClump(VpClump *c);

// The clump's bounding box, logged, and the ride height a traffic car keeps
// above the ground for it.
float TrafficRideHeight(VpClump *from);

class TrafficVehicle : public OBJECT, public WreckWords
{
  public:
    explicit TrafficVehicle(SCENE *owner);
    // Destroys the track and both clumps.
    ~TrafficVehicle() override;

    // Restores the frame link from the clump (in the world, body enabled,
    // neither damaged nor wrecked). The traffic is never on the step list.
    int32_t Step(float dt) override;
    // Puts the car back on its start point.
    void PostUpdate() override { ResetBody(1); }
    // Re-seats the body on the track (at the start with toStart).
    virtual void ResetBody(int32_t toStart) = 0;

    VpClump *baseClump = nullptr, *damagedClump = nullptr; // owned
    VpSpline *track = nullptr;                             // owned
    int32_t numPoints = 0;
    int32_t pointIndex = 0;
    float trackPos = 0.0f;
    LampRecord lampRecord;
    VpAtomic *radiatorAtomic = nullptr;
    VpAtomic *tireAtomics[4] = {};
    int32_t trackNumber = 0;
    int32_t slot = 0;
    int32_t startIndex = 0;
    int32_t driving = 0;
    int32_t pinned = 0;
    float rideHeight = 0.0f;
    // How far above the frame's origin, along its up axis, the body's centre
    // sits: 0 for a model laid out round its middle; a model that stands on
    // its origin (the tram) has its box's half height here, so that the box
    // stands on the ground the frame stands on.
    float bodyLift = 0.0f;
    // The model number the car was made with (Urban%i).
    int32_t modelNumber = 0;
    // Seconds the car has waited behind the car ahead, without a break.
    float waitTime = 0.0f;

    // ---- The track helpers ----------------------------------------------------
    // The spline's frame at point i, its position control point i exactly.
    void TrackMatrix(int32_t i, VnMatrix *out) const;
    // The position at p points along the track.
    void TrackPoint(float p, float out[3]) const;
    // The frame at p facing the point 5 ahead (on an open track the end
    // stands in for the points past it).
    void FrameOnTrack(float p, VnMatrix *out) const;
    // The kept ground point under (x, y + d, z) within 10 below, plus the
    // ride height; without a ground, 10 below the line's start.
    float GroundProbe(const float at[3], float d) const;
    // The same ground point without the ride height.
    float Ground(const float at[3], float d) const;

  protected:
    // Reads the track file; 0 after its log line (also for a track of fewer
    // than kTrafficMinimumPoints points).
    int32_t ReadTrack(const char *trackFile);
    // The start of every family's Create: the track file names the car, the
    // scene must have its world, and the track is read. 0 after the log line.
    int32_t OpenTrack(const char *trackFile, int32_t number);
    // The matrix turned to a pure rotation of its heading about world up,
    // its position kept.
    static void TurnToHeading(VnMatrix *m);
    // The object's frame takes the matrix (and the other clump's frame).
    void PlaceFrames(const VnMatrix *m);
    // The frame placed on the track at trackPos; with a probe height above
    // 0, its y from the ground probe.
    void PlaceOnTrack(float probe);
    // The clump of a model of the folder under the Models folder, cloned
    // from the model cache; null after the log line.
    VpClump *CloneModel(const char *subFolder, const char *name, const char *what);
    // Bounding box, its log lines and the ride height.
    void MeasureBox(VpClump *from) { rideHeight = TrafficRideHeight(from); }
    void FindTyres(VpClump *c, bool withRadiator);
    // The start matrix logged as its four vectors.
    void LogStart() const;
    // The car in the owner's world at its start, shown, with a box body of
    // `bodyMass` kept disabled, on the update list.
    void SettleAtStart(float bodyMass);

    // Presence in the world and the physics test (the highway cars' and the
    // trams' rules; the city cars have their own leaving).
    void EnterWorld();
    void LeaveWorld();
    void EnableBody();
    void DisableBody();
    // The player's distance to the point; +inf without a player vehicle.
    static float PlayerDistance(const float at[3]);
    float PlayerDistanceToCar() const;
    float PlayerDistanceToStart() const;
    // The highway and tram presence: leaving beyond `activation` (unless
    // pinned: out of the world, body off, a damaged car re-seated and
    // repaired), the physics test under `physics` while `bodyAllowed`,
    // entering under `activation`.
    void PresenceByDistance(float activation, float physics, bool bodyAllowed);
    // The body moved by the track at `speed` along the frame (bodyLift over it).
    void DriveBody(float speed);
    // The frame (and the other clump's) follows the body (bodyLift under it).
    void FollowBody();
    // The body re-seated: velocity along the frame at `speed`, no spin,
    // the frame's heading; with toStart back to the start point; at the
    // track point at trackPos, `height` above the ground probe from `probe`.
    void SeatBody(int32_t toStart, float speed, float probe, float height);
    // Whether a car of the same family, track and another slot stands in
    // the world closer than `gap` ahead. The family is given by its instance list.
    template <class T> bool CarAhead(const PtrArray<T *> &cars, float gap) const
    {
        for (int32_t i = 0; i < cars.count; ++i)
            if (Ahead(cars.data[i], gap))
                return true;
        return false;
    }
    bool Ahead(const TrafficVehicle *other, float gap) const;
    // The at-vector and the heading quaternion of the frame.
    void HeadingQuaternion(float q[4]) const;
};

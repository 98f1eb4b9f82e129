// The game modes' script commands: see GameCommands.h.
#include "tools/qvplay/GameCommands.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "framework/CamFunctions.h"
#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "framework/Object.h"
#include "menus/MenuServices.h"
#include "modes/GameMode.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/Trailer.h"
#include "tools/qvplay/starter/StarterMode.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace play
{
namespace
{
using Args = std::vector<std::string>;
using StepPtr = std::unique_ptr<Step>;

// The named actions of the controls list.
const struct
{
    const char *name;
    int32_t action;
} kActionNames[] = {
    {"Accelerate", 1},      {"Hand Brake", 2},         {"Reverse-Brake", 3},  {"Turn left", 4},
    {"Turn right", 5},      {"Nitro Boost", 6},        {"Shift Up", 7},       {"Shift Down", 8},
    {"Horn", 9},            {"Hitch/Unhitch Trailer", 15}, {"Driver View", 20}, {"Driver Cam", 21},
    {"Fax Cam", 22},        {"CB Cam", 23},            {"Chase Cam", 24},     {"Top View", 25},
    {"Rear View", 26},      {"Side View", 27},         {"Toggle FPS", 73},    {"Toggle Debug Info", 74},
    {"Toggle Boxes", 75},   {"Scren Shot", 81},        {"Reset Car", 82},     {"Toggle Car Visible", 84},
    {"Quit game", 86},
};

constexpr int32_t kAccelerate = 1, kHandBrake = 2, kReverseBrake = 3, kTurnLeft = 4, kTurnRight = 5;

// The key the key mapper binds first to the action; false with *error.
bool KeyOfAction(int32_t action, Control *control, std::string *error)
{
    const int slot = g_keyMapper ? g_keyMapper->FindFirstSlot(KEYMAPPER::kKeyboard, uint32_t(action)) : -1;
    if (slot <= 0)
        return *error = "no key is bound to action " + std::to_string(action) + " (bind one first)", false;
    control->kind = Control::Key;
    control->code = slot;
    return true;
}

bool PressAction(Run &run, int32_t action, bool down, std::string *error)
{
    Control c;
    return KeyOfAction(action, &c, error) && run.Input().Press(c, down, error);
}

// ---- start ------------------------------------------------------------------------

class StartStep : public Step
{
  public:
    explicit StartStep(StartRequest r) : request(std::move(r)) {}
    Outcome Start(Run &) override
    {
        std::string error;
        if (RequestStart(request, &error))
            return Outcome::Done;
        failure = error;
        return Outcome::Failed;
    }

  private:
    StartRequest request;
};

// ---- act --------------------------------------------------------------------------

// Presses the action's key now and releases it `frames` frames later.
class ActStep : public Step
{
  public:
    ActStep(int32_t a, int32_t f) : action(a), frames(f) {}
    Outcome Start(Run &run) override
    {
        if (!KeyOfAction(action, &key, &failure) || !run.Input().Press(key, true, &failure))
            return Outcome::Failed;
        releaseAt = run.Frame() + frames;
        return Outcome::Background;
    }
    Outcome Before(Run &run) override
    {
        if (run.Frame() < releaseAt)
            return Outcome::Background;
        return run.Input().Press(key, false, &failure) ? Outcome::Done : Outcome::Failed;
    }
    Outcome After(Run &) override { return Outcome::Background; }
    Outcome Event(Run &, Stream, const std::string &) override { return Outcome::Background; }
    Outcome End(Run &) override { return Outcome::Done; }

  private:
    int32_t action, frames;
    Control key;
    int32_t releaseAt = 0;
};

// ---- bind -------------------------------------------------------------------------

class BindStep : public Step
{
  public:
    BindStep(int32_t k, int32_t a) : key(k), action(a) {}
    Outcome Start(Run &) override
    {
        // The controls screen's bind: the key alone takes the action, the
        // files stay as they are until the player saves.
        if (g_keyMapper && g_keyMapper->Bind(KEYMAPPER::kKeyboard, key, uint32_t(action), 1.0f, 1))
            return Outcome::Done;
        failure = "the key mapper refused the binding";
        return Outcome::Failed;
    }

  private:
    int32_t key, action;
};

// ---- drive and stop ---------------------------------------------------------------

struct Point
{
    float x, z;
};

// What the truck shows: its position, forward direction and speed.
struct Truck
{
    float x, z, atX, atZ, speed;
    float ahead; // the speed along the heading: below 0 rolling backward
    float steer; // the wheel angle, radians (positive left, as "Turn left" turns it)
};

bool ReadTruck(Truck *t)
{
    CurrentModeView *view = CurrentView();
    VnFrame *frame = view ? view->PlayerFrame() : nullptr;
    if (!frame)
        return false;
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    float v[3] = {};
    view->PlayerVelocity(v);
    OBJECT *vehicle = view->PlayerVehicle();
    const float steer = vehicle && vehicle->IsA(VEHICLE::GetStaticType()) ? -static_cast<VEHICLE *>(vehicle)->SteerAngle : 0.0f;
    const float flat = std::max(1e-3f, std::hypot(m->at.x, m->at.z));
    *t = {m->pos.x, m->pos.z, m->at.x, m->at.z, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]),
          (v[0] * m->at.x + v[2] * m->at.z) / flat, steer};
    return std::isfinite(t->x) && std::isfinite(t->z);
}

// Holds the driving keys as a player would, pressing each on a change only.
class Pedals
{
  public:
    bool Set(Run &run, int32_t action, bool down, std::string *error)
    {
        bool &held = state[action];
        if (held == down)
            return true;
        held = down;
        return PressAction(run, action, down, error);
    }
    bool ReleaseAll(Run &run, std::string *error)
    {
        for (int32_t a : {kAccelerate, kHandBrake, kReverseBrake, kTurnLeft, kTurnRight})
            if (!Set(run, a, false, error))
                return false;
        return true;
    }

  private:
    bool state[8] = {};
};

constexpr float kCruise = 8.0f;   // m/s
constexpr float kArrive = 4.0f;   // m
constexpr float kAtRest = 0.3f;   // m/s
constexpr float kAim = 0.01f;     // radians of wheel within which it stays straight
constexpr float kWheelBase = 3.6f; // m, for the pursuit
constexpr float kFullLock = 0.5f;  // radians
constexpr float kSlowing = 1.0f;  // m/s2 of the slowing before the last place
constexpr float kCreep = 1.0f;    // m/s kept up to the arrival radius
constexpr int32_t kMostFrames = 3000;
constexpr float kBackPace = 1.5f; // m/s
constexpr float kSharp = 0.35f;    // sine of the angle beyond which a turn is sharp
constexpr float kTurnPace = 1.5f;  // m/s
constexpr float kPaceSlack = 1.0f; // m/s above the pace before braking
constexpr float kCornerSlowing = 35.0f; // m before a corner (the rig brakes softly)
constexpr float kStraightOn = 0.97f;    // cosine of the bend at a place below which it is a corner

// Steers toward each point in turn (the guidance arrow's target is read
// every frame), then brakes to rest.
class DriveStep : public Step
{
  public:
    enum Target
    {
        Arrow,
        Points,
        Rest,
        Hitch, // back, steering onto the trailer's hitch point, until it is in reach
    };
    DriveStep(Target t, std::vector<Point> p) : target(t), points(std::move(p)) {}
    Outcome Start(Run &run) override
    {
        start = run.Frame();
        area = g_currentArea;
        Truck truck;
        if (target == Points && ReadTruck(&truck))
            MarkCorners({truck.x, truck.z});
        else
            corners.assign(points.size(), true);
        return Before(run);
    }
    Outcome Before(Run &run) override
    {
        Truck truck;
        if (!ReadTruck(&truck))
            return Fail("no player vehicle to drive");
        if (run.Frame() - start > kMostFrames)
            return Fail("not there after " + std::to_string(kMostFrames) + " frames");
        // A level link taken on the way ends the drive: its places lay in
        // the level left.
        if (g_currentArea != area)
        {
            std::string error;
            return pedals.ReleaseAll(run, &error) ? Outcome::Done : Fail(error);
        }
        // The mode taking the controls and asking for an answer ends the
        // drive (a completion's briefing, the finish line's panel): the keys
        // no longer reach the truck, and wherever it rolls on to is the
        // mode's. A lock without a question (a cut-scene, a fuel stop's
        // filling) only holds the drive until the truck is handed back.
        if (GAMEMODE *mode = CurrentGameMode())
        {
            if (!mode->controlsLocked)
                hadControls = true;
            else if (hadControls && !mode->filling && mode->promptKeyFirst >= 0)
            {
                std::string error;
                return pedals.ReleaseAll(run, &error) ? Outcome::Done : Fail(error);
            }
        }
        if (target == Hitch)
            return Back(run, truck);
        if (braking || target == Rest)
            return Brake(run, truck);
        Point goal;
        if (!Goal(&goal))
        {
            if (!firstTarget)
                return Fail("the guidance arrow points nowhere");
            braking = true;
            return Brake(run, truck);
        }
        const float dx = goal.x - truck.x, dz = goal.z - truck.z, d = std::sqrt(dx * dx + dz * dz);
        // The arrow's own target is driven through until the arrow moves on
        // (a drop counts when the truck meets it, not when it is near).
        const bool throughTarget = target == Arrow && next >= points.size();
        if (throughTarget && d > kArrive && truck.atX * dx + truck.atZ * dz < 0.0f && passedOnce)
        {
            // A drop that has counted the truck holds the controls while it
            // unloads (a trailer's doors swing open): the arrow moves on after.
            GAMEMODE *mode = CurrentGameMode();
            if (mode && mode->controlsLocked)
                return Outcome::Waiting;
            return Fail("drove past the arrow's target");
        }
        passedOnce = throughTarget && d < kArrive;
        if (d < kArrive && !throughTarget)
        {
            if (next + 1 < points.size() || (target == Arrow && next < points.size()))
            {
                ++next;
                return Outcome::Waiting;
            }
            braking = true;
            return Brake(run, truck);
        }
        // Positive: the goal lies to the left of the truck's heading.
        const float side = (truck.atZ * dx - truck.atX * dz) / (d * std::max(1e-3f, std::hypot(truck.atX, truck.atZ)));
        // A sharp turn is taken at a walking pace, as the wheel needs a few
        // seconds to reach full lock.
        const bool corner = next < points.size() && (target == Arrow || (next + 1 < points.size() && corners[next]));
        float pace = std::fabs(side) > kSharp || (corner && d < kCornerSlowing) ? kTurnPace : kCruise;
        // Toward the last place of `drive to` the truck slows so that it
        // comes to rest there: at cruising speed it rolls on well past the
        // arrival radius once it brakes.
        if (target == Points && next + 1 >= points.size())
            pace = std::min(pace, std::sqrt(2.0f * kSlowing * std::max(0.0f, d - kArrive)) + kCreep);
        std::string error;
        // The wheel angle that would carry the truck onto the goal (a pure
        // pursuit of it), followed with the keys as a player would: held
        // while the wheel turns short of it, let go when it has gone past.
        float want = std::atan2(2.0f * kWheelBase * side, d);
        want = std::fabs(side) > kSharp ? std::copysign(kFullLock, side) : std::fmax(-kFullLock, std::fmin(kFullLock, want));
        const float wheel = truck.steer;
        const bool ok = pedals.Set(run, kTurnLeft, want > kAim && wheel < want, &error) &&
                        pedals.Set(run, kTurnRight, want < -kAim && wheel > want, &error) &&
                        pedals.Set(run, kAccelerate, truck.speed < pace, &error) &&
                        pedals.Set(run, kReverseBrake, truck.speed > pace + kPaceSlack, &error);
        return ok ? Outcome::Waiting : Fail(error);
    }
    Outcome After(Run &) override { return Outcome::Waiting; }
    Outcome End(Run &run) override
    {
        pedals.ReleaseAll(run, &failure);
        failure = "the program ended while driving";
        return Outcome::Failed;
    }
    int32_t MostFrames() const override { return kMostFrames; }

  private:
    Outcome Fail(const std::string &why)
    {
        failure = why;
        return Outcome::Failed;
    }
    // The places of `drive to` where the way bends: the truck keeps its pace
    // through a place on a straight (the parade's points along a street).
    void MarkCorners(Point from)
    {
        corners.assign(points.size(), false);
        for (size_t i = 0; i + 1 < points.size(); ++i)
        {
            const Point &a = i ? points[i - 1] : from, &b = points[i], &c = points[i + 1];
            const float ix = b.x - a.x, iz = b.z - a.z, ox = c.x - b.x, oz = c.z - b.z;
            const float lengths = std::hypot(ix, iz) * std::hypot(ox, oz);
            corners[i] = lengths <= 1e-6f || (ix * ox + iz * oz) / lengths < kStraightOn;
        }
    }
    bool Goal(Point *goal)
    {
        if (target == Points)
            return *goal = points[next], true;
        GAMEMODE *mode = CurrentGameMode();
        VnFrame *frame = mode ? mode->arrowTarget : nullptr;
        // The arrow moving on to another target means this one was reached.
        if (!frame || (firstTarget && frame != firstTarget))
            return false;
        firstTarget = frame;
        // The corners on the way come first.
        if (next < points.size())
            return *goal = points[next], true;
        const VnMatrix *m = VnFrameGetWorldMatrix(frame);
        *goal = {m->pos.x, m->pos.z};
        return true;
    }
    // Backs at a walking pace toward the hitch; once the hitches are in reach the hand brake
    // holds the truck there.
    Outcome Back(Run &run, const Truck &truck)
    {
        GAMEMODE *mode = CurrentGameMode();
        TRAILER *trailer = mode ? mode->trailers[0] : nullptr;
        OBJECT *vehicle = mode ? mode->playerVehicle : nullptr;
        SEMI *semi = vehicle && vehicle->IsA(SEMI::GetStaticType()) ? static_cast<SEMI *>(vehicle) : nullptr;
        if (!trailer || !semi || !semi->HitchFrame)
            return Fail("no trailer to back onto");
        const VnV3d h = VnFrameGetWorldMatrix(semi->HitchFrame)->pos;
        const float at[3] = {h.x, h.y, h.z};
        braking = braking || semi->Hitched || trailer->IsNearHitch(at);
        // The wheel that carries the truck's back onto the trailer's hitch:
        // backing, the back goes the way the wheel is turned.
        float target[3];
        trailer->HitchPoint(target);
        const float dx = target[0] - h.x, dz = target[2] - h.z, d = std::hypot(dx, dz);
        const float side = d > 0.5f ? (truck.atZ * dx - truck.atX * dz) / (d * std::max(1e-3f, std::hypot(truck.atX, truck.atZ))) : 0.0f;
        const float want = braking ? 0.0f : std::fmax(-kFullLock, std::fmin(kFullLock, std::atan2(2.0f * kWheelBase * side, d)));
        std::string error;
        const bool moving = truck.speed > kAtRest;
        const bool ok = pedals.Set(run, kAccelerate, false, &error) &&
                        pedals.Set(run, kTurnLeft, want > kAim && truck.steer < want, &error) &&
                        pedals.Set(run, kTurnRight, want < -kAim && truck.steer > want, &error) &&
                        pedals.Set(run, kReverseBrake, !braking && truck.speed < kBackPace, &error) &&
                        pedals.Set(run, kHandBrake, braking, &error);
        if (!ok)
            return Fail(error);
        if (!braking || moving)
            return Outcome::Waiting;
        return pedals.ReleaseAll(run, &error) ? Outcome::Done : Fail(error);
    }
    // The brake pedal while the truck rolls on; rolling backward it would
    // drive the truck in reverse, so the hand brake holds it instead.
    Outcome Brake(Run &run, const Truck &truck)
    {
        std::string error;
        const bool moving = truck.speed > kAtRest;
        const bool onward = truck.ahead > kAtRest;
        if (!pedals.Set(run, kAccelerate, false, &error) || !pedals.Set(run, kTurnLeft, false, &error) ||
            !pedals.Set(run, kTurnRight, false, &error) || !pedals.Set(run, kReverseBrake, moving && onward, &error) ||
            !pedals.Set(run, kHandBrake, moving && !onward, &error))
            return Fail(error);
        if (moving)
            return Outcome::Waiting;
        return pedals.ReleaseAll(run, &error) ? Outcome::Done : Fail(error);
    }

    Target target;
    std::vector<Point> points;
    std::vector<bool> corners; // of `drive to`'s places, by MarkCorners
    size_t next = 0;
    bool braking = false;
    int32_t start = 0;
    VnFrame *firstTarget = nullptr;
    bool passedOnce = false; // within reach of the arrow's target last frame
    bool hadControls = false; // the mode left the controls to the player during the drive
    int32_t area = -1;        // the level the drive began in
    Pedals pedals;
};

bool ParsePoint(const std::string &word, Point *p)
{
    const size_t comma = word.find(',');
    double x = 0, z = 0;
    if (comma == std::string::npos || !Real(word.substr(0, comma), -1e6, 1e6, &x) || !Real(word.substr(comma + 1), -1e6, 1e6, &z))
        return false;
    *p = {float(x), float(z)};
    return true;
}

// ---- expect-profile ---------------------------------------------------------------

class ProfileStep : public Step
{
  public:
    ProfileStep(long o, std::string t, std::string p, double v, std::string f = {})
        : offset(o), type(std::move(t)), op(std::move(p)), value(v), file(std::move(f))
    {
    }
    Outcome Start(Run &run) override
    {
        if (!RunsNow(run))
            return Outcome::Failed;
        return Check(run);
    }
    bool RunsAfterEnd() const override { return true; }

  private:
    bool RunsNow(Run &) { return true; }
    Outcome Check(Run &run)
    {
        // A profile file named by the script, else the one in play.
        PlayerProfile *profile = file.empty() ? CurrentProfile() : nullptr;
        if (!file.empty())
            path = run.Resolve(file);
        if (!profile && path.empty())
            path = run.LastProfilePath();
        if (!profile && path.empty())
        {
            failure = "there is no profile in play";
            return Outcome::Failed;
        }
        if (profile)
            path = run.Resolve(std::string("../Save/") + profile->name + ".prf");
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t size = type == "u8" || type == "i8" ? 1 : (type == "i16" ? 2 : 4);
        if (!in.good() && bytes.empty())
            return failure = "cannot read " + path, Outcome::Failed;
        if (size_t(offset) + size > bytes.size())
            return failure = path + " has " + std::to_string(bytes.size()) + " bytes", Outcome::Failed;
        double got = 0.0;
        const char *b = bytes.data() + offset;
        if (type == "u8")
            got = uint8_t(*b);
        else if (type == "i8")
            got = int8_t(*b);
        else if (type == "i16")
        {
            int16_t v;
            std::memcpy(&v, b, 2);
            got = v;
        }
        else if (type == "i32")
        {
            int32_t v;
            std::memcpy(&v, b, 4);
            got = v;
        }
        else
        {
            float v;
            std::memcpy(&v, b, 4);
            got = v;
        }
        if (Compare(got, op, value))
            return Outcome::Done;
        failure = "the " + type + " at " + std::to_string(offset) + " is " + std::to_string(got);
        return Outcome::Failed;
    }
    long offset;
    std::string type, op;
    double value;
    std::string file;
    std::string path;
};

// ---- expect-stage -----------------------------------------------------------------

// Waits for the game mode's objective to be the one asked for (a mission's
// stage: its rails, its pick-ups, its courthouse).
class StageStep : public Step
{
  public:
    StageStep(int32_t s, int32_t n) : stage(s), within(n) {}
    Outcome Start(Run &run) override
    {
        start = run.Frame();
        return After(run);
    }
    Outcome After(Run &run) override
    {
        GAMEMODE *mode = CurrentGameMode();
        if (mode)
            last = mode->objectiveStage;
        if (mode && mode->objectiveStage == stage)
            return Outcome::Done;
        if (within < 0 || run.Frame() < start + within)
            return Outcome::Waiting;
        failure = "the objective is " + (mode ? std::to_string(last) : std::string("not there (no game mode)")) +
                  " in frames " + std::to_string(start) + ".." + std::to_string(start + within);
        return Outcome::Failed;
    }
    Outcome End(Run &) override
    {
        failure = "the objective was " + std::to_string(last) + " when the program ended";
        return Outcome::Failed;
    }
    int32_t MostFrames() const override { return within > 0 ? within : 0; }

  private:
    int32_t stage, within;
    int32_t start = 0, last = -1;
};
// The gun sight steered with mouse moves only until its current target is
// the clump of a shootable object named NAME (the object's name, or the
// last folder of it: "Man1" for ...\\People\\Man1\\), the nearest such
// to the sight. Each frame the move is the angle still to turn, about the
// world's up axis (x) and up or down (y), times a gain; an axis whose move
// made its angle grow turns the other way, and one that overshoots halves
// its gain. The turn of the view is measured, not the angle, so that a
// target on the move does not mislead it. The sight steered is the gun's
// ray, from the scope's pivot toward its aim point (the view is drawn from
// the scope's eye beside it and meets the ray only at the aim point). A
// person is aimed at 1 m over its frame (its feet), a vehicle at the
// middle of its body.
// With AHEAD a moving target is waited for: the sight goes to where the
// target will be kLead frames on and stays there, and the step is done
// when the target has come under it with the mouse at rest for kSettle
// frames and the view still (of a frame's input events the last decides
// the fire request, and the mouse's smoothing carries a move on for a few
// frames: a shot with the mouse still moving is lost). A target that has
// not come by then is waited for again further on.
class AimStep : public Step
{
  public:
    AimStep(std::string n, int32_t w, bool a) : name(std::move(n)), within(w), ahead(a) {}
    Outcome Start(Run &run) override
    {
        start = run.Frame();
        return Before(run);
    }
    Outcome Before(Run &run) override
    {
        CamFunctions *c = g_camFunctions;
        VnFrame *eye = c && c->GameCamera ? VnCameraGetFrame(c->GameCamera) : nullptr;
        VnMatrix ray;
        const VnMatrix *m = eye ? SightRay(c, VnFrameGetMatrix(eye), &ray) : nullptr;
        const bool still = !ahead || (m && hasLastAt && restFrames >= kSettle && Dot(m->at, lastAt) > kStill);
        if (m)
            lastAt = m->at, hasLastAt = true;
        const bool onTarget = c && c->CurrentTarget && c->TargetHit && Named(c->CurrentTarget);
        if (onTarget && ahead && still)
            return Outcome::Done;
        if (within >= 0 && run.Frame() >= start + within)
        {
            failure = "the sight did not come onto " + name + " in frames " + std::to_string(start) + ".." +
                      std::to_string(start + within) + (found ? "" : " (no shootable object of that name)");
            return Outcome::Failed;
        }
        VnV3d to = {};
        found = m && Nearest(m, &to);
        if (!found)
            return Outcome::Waiting;
        if (ahead)
            to = WaitingPoint(run.Frame(), m->pos, to);
        // The angles still to turn, and the sight's own heading and pitch.
        const float flat = std::sqrt(to.x * to.x + to.z * to.z),
                    atFlat = std::sqrt(m->at.x * m->at.x + m->at.z * m->at.z);
        const float err[2] = {kDegrees * std::atan2(m->at.z * to.x - m->at.x * to.z, m->at.x * to.x + m->at.z * to.z),
                              kDegrees * (std::atan2(to.y, flat) - std::atan2(m->at.y, atFlat))};
        const float view[2] = {kDegrees * std::atan2(m->at.x, m->at.z), kDegrees * std::atan2(m->at.y, atFlat)};
        // The first touch of the ray may be the target's edge, which a
        // moving target leaves before a shot goes off: on target counts
        // once the sight's centre is on the aim point.
        if (onTarget && !ahead && std::fabs(err[0]) <= kCentred && std::fabs(err[1]) <= kCentred)
            return Outcome::Done;
        int32_t move[2];
        for (int k = 0; k < 2; ++k)
        {
            if (hasLast && lastMove[k] != 0)
            {
                float turned = view[k] - lastView[k];
                turned -= 360.0f * std::round(turned / 360.0f);
                // The sight turned away from where the last move asked.
                if (std::fabs(turned) > 0.01f && (turned > 0.0f) != (lastErr[k] > 0.0f))
                    sign[k] = -sign[k];
                else if (err[k] * lastErr[k] < 0.0f)
                    gain[k] *= 0.5f;
            }
            const float want = sign[k] * gain[k] * err[k];
            move[k] = int32_t(std::lround(std::fmax(-kMostMove, std::fmin(kMostMove, want))));
            lastErr[k] = err[k];
            lastView[k] = view[k];
            lastMove[k] = move[k];
        }
        hasLast = true;
        restFrames = move[0] || move[1] ? 0 : restFrames + 1;
        if ((move[0] || move[1]) && !run.Input().MouseBy(move[0], move[1], &failure))
            return Outcome::Failed;
        return Outcome::Waiting;
    }
    Outcome End(Run &) override
    {
        failure = "the sight was not on " + name + " when the program ended";
        return Outcome::Failed;
    }
    int32_t MostFrames() const override { return within > 0 ? within : 0; }

  private:
    static constexpr float kMostMove = 200.0f;
    static constexpr float kCentred = 0.25f; // degrees
    static constexpr int32_t kLead = 20, kSettle = 8, kLate = 10; // frames
    static constexpr float kMoving = 0.01f;  // m a frame
    static constexpr float kStill = 0.999999f; // cosine of the view's turn in a frame
    static float Dot(const VnV3d &a, const VnV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // The gun sight's ray as a matrix (its start and aim): the scope's at
    // from its pivot (the followed frame) toward the aim point, which lies
    // the scope's reach out along it. The view is drawn from the scope's
    // eye toward that aim point, a little off the ray's line; the ray is
    // what hits. The view itself when the scope record gives no reach.
    static const VnMatrix *SightRay(const CamFunctions *c, const VnMatrix *view, VnMatrix *ray)
    {
        const CameraRecord *scope = c->GetCamera(4);
        const float reach = scope ? -scope->CameraLookTarget.x : 0.0f;
        const float lift = scope ? scope->CameraLookTarget.y : 0.0f;
        if (!(reach > 1e-3f))
            return view;
        const VnV3d d = {c->ScopeEye.x - c->TargetPos.x - c->TargetUp.x * lift,
                         c->ScopeEye.y - c->TargetPos.y - c->TargetUp.y * lift,
                         c->ScopeEye.z - c->TargetPos.z - c->TargetUp.z * lift};
        const float l = std::sqrt(Dot(d, d));
        if (!(l > 1e-3f) || !std::isfinite(l))
            return view;
        *ray = *view;
        ray->at = {d.x / l, d.y / l, d.z / l};
        ray->pos = c->TargetPos;
        return ray;
    }
    // The direction from the eye to where the sight waits for the target
    // (`to` from the eye): kLead frames ahead of it at its last frame's
    // pace, kept until the target is kLate frames overdue there; the
    // target itself while it stands.
    VnV3d WaitingPoint(int32_t frame, const VnV3d &eye, const VnV3d &to)
    {
        const VnV3d p = {eye.x + to.x, eye.y + to.y, eye.z + to.z};
        const VnV3d v = {p.x - lastTarget.x, p.y - lastTarget.y, p.z - lastTarget.z};
        const bool moving = hasLastTarget && Dot(v, v) > kMoving * kMoving;
        lastTarget = p;
        hasLastTarget = true;
        if (!moving)
        {
            hasWait = false;
            return to;
        }
        if (!hasWait || frame > waitSince + kLead + kLate)
        {
            wait = {p.x + v.x * float(kLead), p.y + v.y * float(kLead), p.z + v.z * float(kLead)};
            waitSince = frame;
            hasWait = true;
        }
        return {wait.x - eye.x, wait.y - eye.y, wait.z - eye.z};
    }
    bool Named(const VpClump *clump) const
    {
        for (int32_t i = 0; i < AllObjects().count; ++i)
            if (OBJECT *o = AllObjects().data[i]; o && o->clump == clump && NameFits(o->name))
                return true;
        // A mission's actor is known by its target's name (its folder).
        const GunTarget *t = CamFunctions::FindPersonTarget(clump);
        return t && t->Name && NameFits(t->Name);
    }
    bool NameFits(const char *full) const
    {
        std::string n = full ? full : "";
        while (!n.empty() && (n.back() == '\\' || n.back() == '/'))
            n.pop_back();
        const size_t cut = n.find_last_of("\\/");
        return n == name || (cut != std::string::npos && n.substr(cut + 1) == name);
    }
    // The direction from the sight to the nearest shootable object of the name.
    bool Nearest(const VnMatrix *eye, VnV3d *to) const
    {
        float best = -1.0f;
        for (int32_t i = 0; i < AllObjects().count; ++i)
        {
            OBJECT *o = AllObjects().data[i];
            if (!o || !o->clump || !o->frame || !NameFits(o->name))
                continue;
            const bool person = CamFunctions::FindPersonTarget(o->clump) != nullptr;
            VnV3d at = VnFrameGetWorldMatrix(o->frame)->pos;
            if (person)
                at.y += kAimAbove;
            else if (!CamFunctions::FindVehicleTarget(o->clump) || !BodyMiddle(o->clump, &at))
                continue;
            Closer(eye, at, &best, to);
        }
        // The actors in the world that the sight can shoot.
        for (int32_t i = 0; i < g_personTargets.count; ++i)
        {
            const GunTarget *t = g_personTargets.data[i];
            VnFrame *f = t && t->Id && t->Name && NameFits(t->Name) && VpClumpGetWorld(t->Id) ? VpClumpGetFrame(t->Id)
                                                                                             : nullptr;
            if (f)
            {
                VnV3d at = VnFrameGetWorldMatrix(f)->pos;
                at.y += kAimAbove;
                Closer(eye, at, &best, to);
            }
        }
        return best > 0.0f;
    }
    // The middle of the box round the world bounding spheres of the clump's
    // atomics; false when it has none.
    static bool BodyMiddle(VpClump *clump, VnV3d *middle)
    {
        struct Box
        {
            VnV3d lo, hi;
            bool any = false;
        } box;
        VpClumpForAllAtomics(
            clump,
            [](VpAtomic *atomic, void *data) -> VpAtomic * {
                Box *b = static_cast<Box *>(data);
                if (const VnSphere *s = VpAtomicGetWorldBoundingSphere(atomic))
                {
                    const VnV3d lo = {s->center.x - s->radius, s->center.y - s->radius, s->center.z - s->radius},
                                hi = {s->center.x + s->radius, s->center.y + s->radius, s->center.z + s->radius};
                    if (b->any)
                    {
                        b->lo = {std::fmin(b->lo.x, lo.x), std::fmin(b->lo.y, lo.y), std::fmin(b->lo.z, lo.z)};
                        b->hi = {std::fmax(b->hi.x, hi.x), std::fmax(b->hi.y, hi.y), std::fmax(b->hi.z, hi.z)};
                    }
                    else
                        b->lo = lo, b->hi = hi;
                    b->any = true;
                }
                return atomic;
            },
            &box);
        if (box.any)
            *middle = {0.5f * (box.lo.x + box.hi.x), 0.5f * (box.lo.y + box.hi.y), 0.5f * (box.lo.z + box.hi.z)};
        return box.any;
    }
    static void Closer(const VnMatrix *eye, const VnV3d &p, float *best, VnV3d *to)
    {
        const VnV3d d = {p.x - eye->pos.x, p.y - eye->pos.y, p.z - eye->pos.z};
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (*best < 0.0f || d2 < *best)
            *best = d2, *to = d;
    }
    static constexpr float kAimAbove = 1.0f;
    std::string name;
    int32_t within;
    bool ahead;
    int32_t start = 0;
    bool found = false, hasLast = false;
    // AHEAD: the view a frame ago, the frames without a move, the target a
    // frame ago, and where and since when the sight waits.
    VnV3d lastAt = {}, lastTarget = {}, wait = {};
    bool hasLastAt = false, hasLastTarget = false, hasWait = false;
    int32_t restFrames = 0, waitSince = 0;
    static constexpr float kDegrees = 57.29578f;
    float gain[2] = {4.0f, 4.0f}, sign[2] = {-1.0f, -1.0f}, lastErr[2] = {}, lastView[2] = {};
    int32_t lastMove[2] = {};
};
} // namespace

int32_t ActionFromName(const std::string &word)
{
    for (const auto &n : kActionNames)
        if (word == n.name)
            return n.action;
    long v = 0;
    return Integer(word, 1, 255, &v) ? int32_t(v) : 0;
}

StepPtr ParseStart(const Args &args, std::string *error)
{
    if (args.empty() || !StartKindKnown(args[0]))
        return Refuse(error, "a kind of mode (base, route, training, haul, parade, or a story mission: numbers, "
                             "missiontest, rob, pimpin, bomb, sniper, final)");
    StartRequest r;
    r.kind = args[0];
    for (size_t i = 1; i < args.size(); ++i)
    {
        long v = 0;
        if (args[i].rfind("level=", 0) == 0 && Integer(args[i].substr(6), 0, 99, &v))
            r.level = int32_t(v);
        else if (args[i].rfind("kind=", 0) == 0 && Integer(args[i].substr(5), 0, 99, &v))
            r.routeKind = int32_t(v);
        else if (args[i].rfind("stage=", 0) == 0 && Integer(args[i].substr(6), 0, 3, &v))
            r.routeKind = int32_t(v);
        else if (args[i].rfind("money=", 0) == 0 && Integer(args[i].substr(6), -1000000000, 1000000000, &v))
            r.money = int32_t(v);
        else if (args[i].rfind("invulnerable=", 0) == 0 && Integer(args[i].substr(13), 0, 1, &v))
            r.invulnerable = int32_t(v);
        else
            return Refuse(error, "no start option " + args[i] + " (level=N, kind=N, stage=N, money=M, invulnerable=0|1)");
    }
    return std::make_unique<StartStep>(r);
}

StepPtr ParseAct(const Args &args, std::string *error)
{
    long frames = 1;
    if (args.empty() || args.size() > 2 || (args.size() == 2 && !Integer(args[1], 1, 10000000, &frames)))
        return Refuse(error, "an action (its name in quotes or its number) and maybe the frames it is held");
    const int32_t action = ActionFromName(args[0]);
    if (!action)
        return Refuse(error, "no action \"" + args[0] + "\"");
    return std::make_unique<ActStep>(action, int32_t(frames));
}

StepPtr ParseBind(const Args &args, std::string *error)
{
    Control c;
    if (args.size() != 2)
        return Refuse(error, "a key and an action");
    if (!ParseControl(args[0], &c, error))
        return nullptr;
    if (c.kind != Control::Key)
        return Refuse(error, "bind takes a key");
    const int32_t action = ActionFromName(args[1]);
    if (!action)
        return Refuse(error, "no action \"" + args[1] + "\"");
    return std::make_unique<BindStep>(c.code, action);
}

StepPtr ParseDrive(const Args &args, std::string *error)
{
    if (!args.empty() && args[0] == "arrow")
    {
        // drive arrow [via X,Z ...]: the corners, then the arrow's target.
        std::vector<Point> via;
        for (size_t i = 1; i < args.size(); ++i)
        {
            Point p;
            if (i == 1 ? args[i] != "via" : !ParsePoint(args[i], &p))
                return Refuse(error, "drive arrow [via X,Z ...]");
            if (i > 1)
                via.push_back(p);
        }
        return std::make_unique<DriveStep>(DriveStep::Arrow, via);
    }
    if (args.size() == 1 && args[0] == "hitch")
        return std::make_unique<DriveStep>(DriveStep::Hitch, std::vector<Point>{});
    std::vector<Point> points;
    if (args.size() >= 2 && args[0] == "to")
    {
        Point p;
        if (!ParsePoint(args[1], &p))
            return Refuse(error, "a place is X,Z");
        std::vector<Point> via;
        for (size_t i = 2; i < args.size(); ++i)
        {
            if (args[i] == "via")
                continue;
            if (!ParsePoint(args[i], &p) && (i == 2 || args[i - 1] != "via"))
                return Refuse(error, "via takes places X,Z");
            via.push_back(p);
        }
        ParsePoint(args[1], &p);
        via.push_back(p);
        return std::make_unique<DriveStep>(DriveStep::Points, via);
    }
    return Refuse(error, "arrow, hitch or to X,Z [via X,Z ...]");
}

StepPtr ParseStop(const Args &args, std::string *error)
{
    if (!args.empty())
        return Refuse(error, "no arguments");
    return std::make_unique<DriveStep>(DriveStep::Rest, std::vector<Point>{});
}

StepPtr ParseExpectProfile(const Args &given, std::string *error)
{
    long offset = 0;
    double value = 0;
    // A saved profile named first ("../Save/ANN.prf") instead of the one in play.
    Args args = given;
    std::string file;
    if (!args.empty() && args[0].size() > 4 && args[0].compare(args[0].size() - 4, 4, ".prf") == 0)
    {
        file = args[0];
        args.erase(args.begin());
    }
    // A field by its name: its offset and type from the profile's own table.
    if (args.size() == 3 && !args[0].empty() && !std::isdigit(static_cast<unsigned char>(args[0][0])))
    {
        size_t at = 0;
        ProfileFieldKind kind = ProfileFieldKind::Int;
        if (!FindProfileField(args[0].c_str(), &at, &kind))
            return Refuse(error, "no profile field " + args[0] + " (a member's name; an array's element as name[N])");
        if (!IsComparison(args[1]) || !Real(args[2], -1e30, 1e30, &value))
            return Refuse(error, "FIELD ==|!=|<|<=|>|>= VALUE");
        const char *type = kind == ProfileFieldKind::Byte ? "u8" : kind == ProfileFieldKind::Float ? "f32" : "i32";
        return std::make_unique<ProfileStep>(long(at), type, args[1], value, file);
    }
    static const char *const types[] = {"u8", "i8", "i16", "i32", "f32"};
    if (args.size() != 4 || !Integer(args[0], 0, 1 << 20, &offset) ||
        std::none_of(std::begin(types), std::end(types), [&](const char *t) { return args[1] == t; }) ||
        !IsComparison(args[2]) ||
        !Real(args[3], -1e30, 1e30, &value))
        return Refuse(error, "[FILE.prf] FIELD OP VALUE or OFFSET u8|i8|i16|i32|f32 ==|!=|<|<=|>|>= VALUE");
    return std::make_unique<ProfileStep>(offset, args[1], args[2], value, file);
}

StepPtr ParseExpectStage(const Args &args, std::string *error)
{
    long stage = 0, within = -1;
    if ((args.size() != 1 && args.size() != 3) || !Integer(args[0], -1, 1000, &stage) ||
        (args.size() == 3 && (args[1] != "WITHIN" || !Integer(args[2], 1, 10000000, &within))))
        return Refuse(error, "a stage number and maybe WITHIN FRAMES");
    return std::make_unique<StageStep>(int32_t(stage), int32_t(within));
}
} // namespace play

namespace play
{
StepPtr ParseAimAt(const Args &given, std::string *error)
{
    Args args = given;
    const bool ahead = args.size() >= 2 && args[1] == "AHEAD";
    if (ahead)
        args.erase(args.begin() + 1);
    long within = -1;
    if ((args.size() != 1 && args.size() != 3) || args[0].empty() ||
        (args.size() == 3 && (args[1] != "WITHIN" || !Integer(args[2], 1, 10000000, &within))))
        return Refuse(error, "a target's name and maybe WITHIN FRAMES, maybe AHEAD after the name");
    return std::make_unique<AimStep>(args[0], int32_t(within), ahead);
}
} // namespace play

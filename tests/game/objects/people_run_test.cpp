// One recorded run past the town's people as a game mode meets them: a
// recording mode (the base game mode, its voice calls noted), a test
// profile that counts, the people's two loaders run by the scene, the real
// effects' list of attached sources, and the scene's camera looking down
// the first straight. A stand-in truck moved at 20 mph down the north lane
// frightens the walkers ahead, which run aside, wait and walk back; it
// crosses to the south kerb and runs over the standing person there, which
// lies until 30 s have passed and the camera has turned away and back; and
// it meets a foot officer beside a stand-in police car, who runs aside into
// its way and is run over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "effects/ParticleSource.h"
#include "framework/Actor.h"
#include "framework/Hooks.h"
#include "framework/base/Log.h"
#include "modes/GameMode.h"
#include "objects/people/Officer.h"
#include "objects/people/Pedestrian.h"
#include "objects/people/People.h"
#include "objects/vehicles/VehicleEffects.h"
#include "tests/game/objects/prop_test_support.h"
#include "tests/game/objects/trigger_test_support.h"
#include "tests/game/vehicles/counting_profile.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"

namespace
{
using triggertest::StandIn;

constexpr float kStep = 1.0f / 30.0f;
constexpr float kTwentyMph = 20.0f * 0.44704f;

CountingProfile *g_profile = nullptr;

// The base game mode with its voice calls noted: the frame and the voice.
class RecordingMode : public GAMEMODE
{
  public:
    RecordingMode() : GAMEMODE(g_manager, 0, kModeActive) {}
    struct Voice
    {
        VnFrame *frame;
        int32_t male;
    };
    std::vector<Voice> voices;

    int32_t PlayPedestrianVoice(VnFrame *frame, int32_t isMale) override
    {
        voices.push_back({frame, isMale});
        return GAMEMODE::PlayPedestrianVoice(frame, isMale);
    }
};

class PeopleRun : public proptest::PropLevel
{
  protected:
    void SetUp() override
    {
        PropLevel::SetUp();
        if (HasFatalFailure())
            return;
        g_profile = &profile;
        Hooks().currentProfile = [] { return static_cast<FlowProfile *>(g_profile); };
        Hooks().forgetEffectOwner = EffectsForgetOwner;
        VehicleEffectTable().addBloodSource = [](VnFrame *frame, float life, const int32_t *shown,
                                                 const int32_t *deathDone, const void *owner)
        { AddBloodSource(frame, life, shown, deathDone, owner); };
        SetObjectFamilyLoader(ObjectFamily::Pedestrian, CreatePedestrians);
        SetObjectFamilyLoader(ObjectFamily::People, CreatePEOPLEs);
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        if (mode)
        {
            mode->playerVehicle = nullptr;
            mode->scene = nullptr; // the fixture's
        }
        delete mode;
        mode = nullptr;
        // The stand-ins before the scene's objects, the people with them.
        truck.reset();
        car.reset();
        scene.Destroy();
        ParticleSourcesDestroyAll();
        VehicleEffectTable().addBloodSource = nullptr;
        Hooks().forgetEffectOwner = nullptr;
        Hooks().currentProfile = nullptr;
        g_profile = nullptr;
        PropLevel::TearDown();
    }
    // The scene's camera at (x, y, z), level, looking toward +x when
    // `ahead`, else back toward -x.
    void Camera(float x, float y, float z, bool ahead)
    {
        VnFrame *f = VnCameraGetFrame(scene.camera);
        ASSERT_NE(f, nullptr);
        VnMatrix *m = VnFrameGetMatrix(f);
        const float s = ahead ? 1.0f : -1.0f;
        VnMatrixSetIdentity(m);
        m->at = {s, 0.0f, 0.0f};
        m->right = {0.0f, 0.0f, s};
        m->pos = {x, y, z};
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(f);
    }
    void Frame()
    {
        scene.Update(nullptr, kStep);
        if (each)
            each();
    }
    // The truck's frame on the road at (x, z), heading `heading`.
    void Put(float x, float z, float heading)
    {
        truck->Place(x, qvdata::GroundHeight(x, z) + 1.5f, z, heading);
        Frame();
    }
    // Frames from the truck's place to (x, z) at 20 mph, heading along the way.
    void Drive(float x, float z)
    {
        const VnV3d from = VnFrameGetMatrix(truck->root)->pos;
        const float dx = x - from.x, dz = z - from.z, length = std::sqrt(dx * dx + dz * dz);
        const float heading = std::atan2(dx, dz) * 180.0f / 3.14159265f;
        const int frames = int(std::ceil(length / (kTwentyMph * kStep)));
        for (int f = 1; f <= frames; ++f)
            Put(from.x + dx * float(f) / float(frames), from.z + dz * float(f) / float(frames),
                heading);
    }
    // Frames with the truck standing where it is.
    void Wait(float seconds)
    {
        const int frames = int(std::lround(seconds / kStep));
        for (int f = 0; f < frames; ++f)
            Frame();
    }
    std::function<void()> each;
    CountingProfile profile;
    RecordingMode *mode = nullptr;
    std::unique_ptr<StandIn> truck, car;
};

// What a person does, as the table names it.
const char *State(const PERSON *p)
{
    if (p->wrecked)
        return "dead";
    if (p->damaged)
        return "down";
    if (!p->shown)
        return "hidden";
    if (p->IsA(HOOKER::GetStaticType()))
    {
        const HOOKER *w = static_cast<const HOOKER *>(p);
        if (w->running)
            return "run";
        if (w->waitTimer > 0.0f)
            return "wait";
        return w->returning ? "back" : "walk";
    }
    if (p->IsA(OFFICER::GetStaticType()) && static_cast<const OFFICER *>(p)->running)
        return "run";
    return "stand";
}

struct Seen
{
    const char *state;
    float x, z;
};
// The run at the end of a second: the truck, the person at the kerb, the
// two walkers that take fright, the officer, the profile's reward-meter
// hits and hits, the voices and the attached sources.
struct Second
{
    int32_t t;
    float truckX, truckZ;
    const char *person;
    Seen walkers[2], officer;
    int32_t rewardHits, hits;
    size_t voices;
    int32_t sources;
};

std::string Text(const Second &s)
{
    char line[320];
    auto seen = [](const Seen &o)
    {
        char part[64];
        std::snprintf(part, sizeof part, "{\"%s\", %.2f, %.2f}", o.state, double(o.x),
                      double(o.z));
        return std::string(part);
    };
    std::snprintf(line, sizeof line, "{%d, %.1f, %.1f, \"%s\", {%s, %s}, %s, %d, %d, %zu, %d},",
                  s.t, double(s.truckX), double(s.truckZ), s.person,
                  seen(s.walkers[0]).c_str(), seen(s.walkers[1]).c_str(), seen(s.officer).c_str(),
                  s.rewardHits, s.hits, s.voices, s.sources);
    return line;
}

const Second kExpected[] = {
    // Down the north lane: the walkers ahead walk Walk0.
    {1, 48.9, 75.0, "stand", {{"walk", 109.14, 82.52}, {"walk", 89.46, 82.63}}, {"stand", 133.00, 71.00}, 0, 0, 0, 0},
    {2, 57.9, 75.0, "stand", {{"walk", 105.28, 82.51}, {"walk", 85.57, 82.64}}, {"stand", 133.00, 71.00}, 0, 0, 0, 0},
    {3, 66.8, 75.0, "stand", {{"walk", 101.50, 82.48}, {"walk", 83.08, 82.28}}, {"stand", 133.00, 71.00}, 0, 0, 0, 0},
    {4, 75.7, 75.0, "stand", {{"walk", 97.76, 82.45}, {"walk", 82.51, 81.60}}, {"stand", 133.00, 71.00}, 0, 0, 0, 0},
    // The truck within 8: the sixth runs north, 8 a second,
    {5, 84.7, 75.0, "stand", {{"walk", 93.78, 82.50}, {"run", 82.68, 87.28}}, {"stand", 133.00, 71.00}, 0, 0, 0, 0},
    // and the fifth; the officer's car is still far off.
    {6, 93.6, 75.0, "stand", {{"run", 91.48, 86.30}, {"run", 82.68, 95.28}}, {"stand", 133.00, 71.00}, 0, 0, 0, 0},
    // 16 aside, each waits 3 s,
    {7, 100.9, 70.7, "stand", {{"run", 91.48, 94.30}, {"wait", 82.68, 97.68}}, {"stand", 133.00, 71.00}, 0, 0, 0, 0},
    {8, 107.6, 64.9, "stand", {{"wait", 91.48, 98.83}, {"wait", 82.68, 97.68}}, {"stand", 133.00, 71.00}, 0, 0, 0, 0},
    // Person00 run over at the kerb: one voice, one source, +1 and +1.
    {9, 116.3, 64.5, "dead", {{"wait", 91.48, 98.83}, {"wait", 82.68, 97.68}}, {"stand", 133.00, 71.00}, 1, 1, 1, 1},
    // and walks back at 1 a second.
    {10, 125.3, 64.5, "dead", {{"wait", 91.48, 98.83}, {"back", 82.68, 97.02}}, {"stand", 133.00, 71.00}, 1, 1, 1, 1},
    // The officer ran into the truck's way and was run over: +2 and +1.
    {11, 134.2, 64.5, "dead", {{"back", 91.49, 98.43}, {"back", 82.68, 96.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {12, 143.1, 64.5, "dead", {{"back", 91.50, 97.43}, {"back", 82.68, 95.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    // The truck stands at the street's end; the body lies, the officer too.
    {13, 150.0, 64.5, "dead", {{"back", 91.51, 96.43}, {"back", 82.68, 94.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {14, 150.0, 64.5, "dead", {{"back", 91.51, 95.43}, {"back", 82.68, 93.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {15, 150.0, 64.5, "dead", {{"back", 91.52, 94.43}, {"back", 82.67, 92.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {16, 150.0, 64.5, "dead", {{"back", 91.53, 93.43}, {"back", 82.67, 91.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {17, 150.0, 64.5, "dead", {{"back", 91.54, 92.43}, {"back", 82.67, 90.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {18, 150.0, 64.5, "dead", {{"back", 91.55, 91.43}, {"back", 82.67, 89.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {19, 150.0, 64.5, "dead", {{"back", 91.56, 90.43}, {"back", 82.67, 88.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {20, 150.0, 64.5, "dead", {{"back", 91.57, 89.43}, {"back", 82.66, 87.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {21, 150.0, 64.5, "dead", {{"back", 91.58, 88.43}, {"back", 82.66, 86.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {22, 150.0, 64.5, "dead", {{"back", 91.59, 87.44}, {"back", 82.66, 85.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {23, 150.0, 64.5, "dead", {{"back", 91.59, 86.44}, {"back", 82.66, 84.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {24, 150.0, 64.5, "dead", {{"back", 91.60, 85.44}, {"back", 82.66, 83.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    // Back on the track, walking on.
    {25, 150.0, 64.5, "dead", {{"back", 91.61, 84.44}, {"walk", 83.16, 81.19}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {26, 150.0, 64.5, "dead", {{"walk", 91.19, 82.57}, {"walk", 85.74, 80.86}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {27, 150.0, 64.5, "dead", {{"walk", 87.01, 82.67}, {"walk", 89.67, 80.88}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {28, 150.0, 64.5, "dead", {{"walk", 83.85, 82.48}, {"walk", 93.97, 81.01}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {29, 150.0, 64.5, "dead", {{"walk", 82.50, 81.88}, {"walk", 97.92, 81.04}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {30, 150.0, 64.5, "dead", {{"walk", 83.10, 81.21}, {"walk", 101.66, 81.02}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {31, 150.0, 64.5, "dead", {{"walk", 85.63, 80.86}, {"walk", 105.44, 80.98}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {32, 150.0, 64.5, "dead", {{"walk", 89.53, 80.88}, {"walk", 109.31, 80.98}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {33, 150.0, 64.5, "dead", {{"walk", 93.83, 81.01}, {"walk", 113.13, 81.00}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {34, 150.0, 64.5, "dead", {{"walk", 97.80, 81.05}, {"walk", 116.85, 81.04}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {35, 150.0, 64.5, "dead", {{"walk", 101.53, 81.02}, {"walk", 120.71, 81.03}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {36, 150.0, 64.5, "dead", {{"walk", 105.31, 80.98}, {"walk", 124.95, 80.92}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {37, 150.0, 64.5, "dead", {{"walk", 109.18, 80.98}, {"walk", 129.12, 80.84}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {38, 150.0, 64.5, "dead", {{"walk", 113.00, 81.00}, {"walk", 132.23, 81.04}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    // 30 s have passed: still down while in view.
    {39, 150.0, 64.5, "dead", {{"walk", 116.73, 81.04}, {"walk", 133.51, 81.64}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {40, 150.0, 64.5, "dead", {{"walk", 120.58, 81.03}, {"walk", 132.84, 82.31}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {41, 150.0, 64.5, "dead", {{"walk", 124.81, 80.93}, {"walk", 130.26, 82.64}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    {42, 150.0, 64.5, "dead", {{"walk", 128.99, 80.83}, {"walk", 126.33, 82.62}}, {"down", 133.00, 65.67}, 3, 2, 2, 2},
    // The camera turned away: both get up unseen,
    {43, 150.0, 64.5, "hidden", {{"hidden", 128.99, 80.83}, {"hidden", 126.33, 82.62}}, {"hidden", 133.00, 65.67}, 3, 2, 2, 2},
    // and stand again when it looks back.
    {44, 150.0, 64.5, "stand", {{"walk", 132.15, 81.02}, {"walk", 122.03, 82.49}}, {"stand", 133.00, 65.67}, 3, 2, 2, 2},
    {45, 150.0, 64.5, "stand", {{"walk", 133.50, 81.62}, {"walk", 118.08, 82.46}}, {"stand", 133.00, 65.67}, 3, 2, 2, 2},
};

TEST_F(PeopleRun, TheWalkersRunAsideThePersonAndTheOfficerAreRunOverAndComeBack)
{
    ASSERT_NO_FATAL_FAILURE(CreateScene(level, 0));
    ASSERT_EQ(PEOPLE::Family().count, 18) << ReadLog();
    const std::vector<HOOKER *> walkers = All<HOOKER>();
    ASSERT_EQ(walkers.size(), 18u);
    // Person00 at the south kerb; the fifth and sixth walkers of Walk0 are
    // the ones near the north lane as the truck comes.
    PEOPLE *person = PEOPLE::Family().data[0];
    ASSERT_NE(std::string(person->folder).find("Person00.dff"), std::string::npos);
    HOOKER *const frightened[2] = {walkers[4], walkers[5]};
    for (HOOKER *w : frightened)
        ASSERT_NE(std::string(w->folder).find("Walk0.spl"), std::string::npos);

    mode = new RecordingMode();
    mode->scene = &scene;
    SetCurrentView(mode);
    const float half[3] = {1.25f, 1.5f, 4.0f}, carHalf[3] = {1.0f, 0.8f, 2.4f};
    truck = std::make_unique<StandIn>(&scene, false, kObjectSemi, half,
                                      std::vector<std::array<float, 3>>{}, 0.5f);
    truck->vehicle->Drivetrain->MPH = 20.0f;
    mode->playerVehicle = truck->vehicle;
    // The police car parked in the south lane facing the truck; its officer
    // stands beside it, a step into the street.
    car = std::make_unique<StandIn>(&scene, false, 0, carHalf, std::vector<std::array<float, 3>>{},
                                    0.4f);
    car->Place(134.0f, qvdata::GroundHeight(134.0f, 70.0f) + 1.0f, 70.0f, 270.0f);
    auto *officer = new OFFICER(&scene);
    ASSERT_EQ(officer->Create(car->vehicle, level.c_str()), 1) << ReadLog();
    officer->Enable(1);

    ASSERT_NO_FATAL_FAILURE(Camera(45.0f, 8.0f, 80.0f, true));
    truck->Place(40.0f, qvdata::GroundHeight(40.0f, 75.0f) + 1.5f, 75.0f, 90.0f);
    std::vector<Second> seen;
    int32_t frame = 0, knocked = -1, voiced = -1, bled = -1;
    each = [&]
    {
        ++frame;
        if (knocked < 0 && person->damaged)
            knocked = frame;
        if (voiced < 0 && !mode->voices.empty())
            voiced = frame;
        if (bled < 0 && AttachedSources.count > 0)
            bled = frame;
        if (frame % 30)
            return;
        auto at = [](const PERSON *p)
        {
            const VnV3d v = VnFrameGetMatrix(p->frame)->pos;
            return Seen{State(p), v.x, v.z};
        };
        const VnV3d t = VnFrameGetMatrix(truck->root)->pos;
        seen.push_back({frame / 30,
                        t.x,
                        t.z,
                        State(person),
                        {at(frightened[0]), at(frightened[1])},
                        at(officer),
                        profile.rewardHits,
                        profile.hits,
                        mode->voices.size(),
                        AttachedSources.count});
    };
    Drive(96.0f, 75.0f);  // down the north lane past the walkers
    Drive(108.0f, 64.5f); // across to the south kerb
    Drive(150.0f, 64.5f); // over the person and on past the police car
    Wait(42.0f - float(frame) * kStep);
    ASSERT_NO_FATAL_FAILURE(Camera(45.0f, 8.0f, 80.0f, false));
    Wait(1.0f);
    ASSERT_NO_FATAL_FAILURE(Camera(45.0f, 8.0f, 80.0f, true));
    Wait(2.0f);

    // The knock-down's voice and blood come on the frame after it.
    ASSERT_GT(knocked, 0);
    EXPECT_EQ(voiced, knocked + 1);
    EXPECT_EQ(bled, knocked + 1);
    ASSERT_EQ(mode->voices.size(), 2u);
    EXPECT_EQ(mode->voices[0].frame, VpClumpGetFrame(person->deathActor->clump));
    EXPECT_EQ(mode->voices[0].male, 1);
    EXPECT_EQ(mode->voices[1].frame, VpClumpGetFrame(officer->deathActor->clump));
    EXPECT_EQ(mode->voices[1].male, 1);
    // One type-48 source for each, the person's 30 s and the officer's 10 s.
    ASSERT_EQ(AttachedSources.count, 2);
    const ParticleSource *blood[2] = {AttachedSources.data[0], AttachedSources.data[1]};
    EXPECT_EQ(blood[0]->owner, person);
    EXPECT_EQ(blood[1]->owner, officer);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(blood[i]->type, kBloodSourceType) << i;
    EXPECT_FLOAT_EQ(blood[0]->life, 30.0f);
    EXPECT_FLOAT_EQ(blood[1]->life, 10.0f);
    EXPECT_EQ(blood[0]->switchA, &person->shown);
    EXPECT_EQ(mode->wreckBonus, 0);

    const size_t rows = std::size(kExpected);
    if (seen.size() != rows)
        for (const Second &a : seen)
            std::printf("%s\n", Text(a).c_str());
    ASSERT_EQ(seen.size(), rows);
    for (size_t i = 0; i < seen.size(); ++i)
    {
        const Second &a = seen[i], &e = kExpected[i];
        SCOPED_TRACE(Text(a));
        EXPECT_EQ(a.t, e.t);
        EXPECT_NEAR(a.truckX, e.truckX, 0.05f);
        EXPECT_NEAR(a.truckZ, e.truckZ, 0.05f);
        EXPECT_STREQ(a.person, e.person);
        const Seen *as[3] = {&a.walkers[0], &a.walkers[1], &a.officer},
                   *es[3] = {&e.walkers[0], &e.walkers[1], &e.officer};
        for (int32_t k = 0; k < 3; ++k)
        {
            EXPECT_STREQ(as[k]->state, es[k]->state) << k;
            EXPECT_NEAR(as[k]->x, es[k]->x, 0.05f) << k;
            EXPECT_NEAR(as[k]->z, es[k]->z, 0.05f) << k;
        }
        EXPECT_EQ(a.rewardHits, e.rewardHits);
        EXPECT_EQ(a.hits, e.hits);
        EXPECT_EQ(a.voices, e.voices);
        EXPECT_EQ(a.sources, e.sources);
    }
}
} // namespace

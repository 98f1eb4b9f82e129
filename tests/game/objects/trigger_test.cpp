// The triggers on the generated town and on fixture folders: the box test
// and the player box, the stores' numbering and what they hold after the
// scene has gone, the drops' switch, box and reports, the generic triggers'
// reach and one-shot rule, the gas stops' camera, ding and fuel offers, the
// scale's wheel and speed rules, and the loaders' failure paths.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "framework/Object.h"
#include "tests/game/objects/trigger_test_support.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using triggertest::StandIn;
using triggertest::TriggerLevel;

TEST(TriggerBoxes, TouchingBoxesOverlapAndAnyGapSeparatesThem)
{
    const struct
    {
        float a[6], b[6];
        int32_t expected;
    } cases[] = {
        {{0, 0, 0, 1, 1, 1}, {1, 0, 0, 2, 1, 1}, 1},
        {{0, 0, 0, 1, 1, 1}, {1.001f, 0, 0, 2, 1, 1}, 0},
        {{1, 1, 1, 0, 0, 0}, {2, 1, 1, 1, 0, 0}, 1},
        {{1, 1, 1, 0, 0, 0}, {2, 1, 1, 1.001f, 0, 0}, 0},
        {{0, 0, 0, 1, 1, 1}, {0.2f, 0.2f, 0.2f, 0.4f, 0.4f, 0.4f}, 1},
        {{0, 0, 0, 1, 1, 1}, {0, 1.5f, 0, 1, 2, 1}, 0},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(BoxesOverlap(c.a, c.b), c.expected) << c.b[0] << " " << c.b[1];
        EXPECT_EQ(BoxesOverlap(c.b, c.a), c.expected);
    }
}

class Triggers : public TriggerLevel
{
  protected:
    void TearDown() override
    {
        truck.reset();
        trailer.reset();
        TriggerLevel::TearDown();
    }
    // A tractor-like stand-in: half length 4, half width 1, front wheels at
    // +1.8, rear at -3.6, wheel centres 1.2 below its frame.
    StandIn *Truck(bool semi = true, int32_t typeCode = kObjectSemi)
    {
        const float half[3] = {1.0f, 1.75f, 4.0f};
        truck = std::make_unique<StandIn>(&scene, semi, typeCode, half,
                                          std::vector<std::array<float, 3>>{{0.95f, -1.2f, 1.8f},
                                                                            {-0.95f, -1.2f, 1.8f},
                                                                            {0.95f, -1.2f, -3.6f},
                                                                            {-0.95f, -1.2f, -3.6f}},
                                          qvdata::kTractorWheelRadius);
        view.player = truck->vehicle;
        return truck.get();
    }
    // A trailer-like stand-in with its axles 1.3 apart at -9 and -10.3 of the
    // tractor's frame; hitched to the truck.
    void Hitch(int32_t wheels = 4)
    {
        const float half[3] = {1.2f, 1.5f, 6.0f};
        std::vector<std::array<float, 3>> at = {{1.0f, -1.2f, -9.0f}, {-1.0f, -1.2f, -9.0f}, {1.0f, -1.2f, -10.3f},
                                                {-1.0f, -1.2f, -10.3f}};
        at.resize(size_t(wheels));
        trailer = std::make_unique<StandIn>(&scene, false, kObjectTrailer, half, at, qvdata::kTractorWheelRadius);
        SEMI *semi = static_cast<SEMI *>(truck->vehicle);
        semi->Trailer = reinterpret_cast<TRAILER *>(trailer->vehicle);
        semi->Hitched = 1;
        SetTrailerWheelReader(triggertest::StandInTrailerWheel);
    }
    // Moves the trailer's wheels with the truck (they hang under its frame
    // as the real trailer's do behind the hitch).
    void Move(float x, float y, float z, float heading)
    {
        truck->Place(x, y, z, heading);
        if (trailer)
        {
            trailer->Place(x, y, z, heading);
        }
    }
    std::unique_ptr<StandIn> truck, trailer;
};

TEST_F(Triggers, APlayerBoxSpansOnlyTheTwoTurnedCorners)
{
    CreateScene(level);
    StandIn *t = Truck();
    const struct
    {
        float heading, alongX, alongZ;
    } cases[] = {{45.0f, 3.54f, 2.12f}, {0.0f, 1.0f, 4.0f}, {90.0f, 4.0f, 1.0f}};
    for (const auto &c : cases)
    {
        t->Place(0.0f, 0.0f, 0.0f, c.heading);
        float box[6];
        ASSERT_EQ(PlayerBox(t->vehicle, box), 1);
        EXPECT_NEAR(std::fabs(box[0] - box[3]) * 0.5f, c.alongX, 0.01f) << c.heading;
        EXPECT_NEAR(std::fabs(box[2] - box[5]) * 0.5f, c.alongZ, 0.01f) << c.heading;
    }
}

TEST_F(Triggers, TheLevelsGenericTriggersReportOnceWithin1Point5OfATriangle)
{
    CreateScene(level);
    ASSERT_TRUE(Logged("Loading Trigger Objects")) << ReadLog();
    TRIGGER *t4 = TRIGGER::Store().Fetch(4);
    ASSERT_NE(t4, nullptr);
    EXPECT_EQ(t4->index, 4);
    EXPECT_EQ(t4->typeCode, kObjectTrigger);
    EXPECT_EQ(TRIGGER::Store().Fetch(3), nullptr);
    EXPECT_EQ(TRIGGER::Store().Count(), kGenericTriggers);
    EXPECT_EQ(TRIGGER::Store().Fetch(99), nullptr); // clamped to 19, which has no file
    // Trigger4 spans the street z = 72 at x = 96, 1 thick: its face at 95.5.
    StandIn *t = Truck(false, kObjectVehicle);
    const float y = Ground(96.0f, 72.0f) + 2.0f;
    t->Place(95.5f - 1.6f, y, 72.0f, 90.0f);
    Frame();
    EXPECT_TRUE(view.calls.empty());
    t->Place(95.5f - 1.499f, y, 72.0f, 90.0f); // 1.5, less the rounding of the turned box
    Frame();
    ASSERT_EQ(view.calls, std::vector<std::string>{"OnTrigger 1 0 104"});
    EXPECT_NEAR(view.lastDt, 1.0f / 30.0f, 1e-6f);
    EXPECT_EQ(t4->active, 0);
    EXPECT_EQ(VpClumpGetWorld(t4->clump), nullptr);
    t->Place(96.0f, y, 72.0f, 90.0f);
    Frame();
    Frame();
    EXPECT_EQ(view.calls.size(), 1u);
    // Armed again while the vehicle stands inside: the next frame reports.
    t4->SetActive(1);
    EXPECT_NE(VpClumpGetWorld(t4->clump), nullptr);
    Frame();
    EXPECT_EQ(view.Count("OnTrigger 1 0 104"), 2);
    // Nothing reports without a player.
    t4->SetActive(1);
    view.player = nullptr;
    Frame();
    EXPECT_EQ(view.calls.size(), 2u);
}

TEST_F(Triggers, NumbersFollowTheFilesAndASecondLoadKeepsOnlyItsOwnDrops)
{
    CreateScene(level);
    const std::string fix = root + "Fix/";
    ASSERT_TRUE(qvdata::WriteTriggerBox(tree, "Fix/Triggers/Trigger4.dff", 0, 0, 0, 0)) << tree.error;
    ASSERT_TRUE(qvdata::WritePlacementClump(tree, "Fix/Drop1.dff", qvdata::PlacementMatrix(0, 0, 0, 0)));
    ASSERT_TRUE(qvdata::WritePlacementClump(tree, "Fix2/Drop5.dff", qvdata::PlacementMatrix(0, 0, 0, 0)));
    ASSERT_TRUE(qvdata::WritePlacementClump(tree, "Fix2/Drop7.dff", qvdata::PlacementMatrix(0, 0, 0, 0)));
    CreateTriggers(&scene, fix.c_str());
    EXPECT_EQ(TRIGGER::Store().Fetch(3), nullptr);
    ASSERT_NE(TRIGGER::Store().Fetch(4), nullptr);
    EXPECT_EQ(TRIGGER::Store().Fetch(4)->index, 4);
    EXPECT_EQ(TRIGGER::Store().Fetch(5), nullptr);

    CreateDeliveryTriggers(&scene, fix.c_str());
    ASSERT_EQ(DELIVERY::Store().Count(), 1);
    DELIVERY *drop = DELIVERY::Store().Fetch(0);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->index, 0);
    EXPECT_EQ(drop->typeCode, kObjectDelivery);
    EXPECT_NE(std::string(drop->name).find("Drop1.dff"), std::string::npos);
    EXPECT_EQ(DELIVERY::Store().Fetch(9), drop); // clamped to the last

    const std::string fix2 = root + "Fix2/";
    CreateDeliveryTriggers(&scene, fix2.c_str());
    ASSERT_EQ(DELIVERY::Store().Count(), 2);
    EXPECT_NE(std::string(DELIVERY::Store().Fetch(0)->name).find("Drop5.dff"), std::string::npos);
    EXPECT_NE(std::string(DELIVERY::Store().Fetch(1)->name).find("Drop7.dff"), std::string::npos);
    EXPECT_EQ(DELIVERY::Store().Fetch(1)->index, 1);
}

TEST_F(Triggers, ADropStartsOffAndWhenOnReportsItsIndexOnEveryFrameOfTheOverlap)
{
    CreateScene(level);
    ASSERT_TRUE(qvdata::WritePlacementClump(tree, "Fix/Drop0.dff", qvdata::PlacementMatrix(10, 2, 20, 90)));
    CreateDeliveryTriggers(&scene, (root + "Fix/").c_str());
    DELIVERY *drop = DELIVERY::Store().Fetch(0);
    ASSERT_NE(drop, nullptr) << ReadLog();
    EXPECT_TRUE(Logged("Loading DeliveryTrigger Objects"));
    EXPECT_TRUE(Logged("Created DELIVERY " + root + "Fix/Drop0.dff"));
    EXPECT_EQ(drop->active, 0);
    EXPECT_EQ(drop->shown, 0);
    EXPECT_EQ(drop->visible, 1);
    // The marker's box (2 across, 0.5 deep, 0 to 4 high), not turned with
    // the placement, at its position, reaching 1 further up and down.
    EXPECT_NEAR(drop->boxMin[0], 9.0f, 1e-4f);
    EXPECT_NEAR(drop->boxMax[0], 11.0f, 1e-4f);
    EXPECT_NEAR(drop->boxMin[2], 19.75f, 1e-4f);
    EXPECT_NEAR(drop->boxMax[2], 20.25f, 1e-4f);
    EXPECT_NEAR(drop->boxMin[1], 2.0f - 1.0f, 1e-4f);
    EXPECT_NEAR(drop->boxMax[1], 2.0f + 4.0f + 1.0f, 1e-4f);
    EXPECT_TRUE(Logged("Inf  X9.00 Y1.00 Z19.75")) << ReadLog();
    EXPECT_TRUE(Logged("Sup  X11.00 Y7.00 Z20.25"));

    StandIn *t = Truck();
    t->Place(10.0f, 3.0f, 20.0f, 0.0f);
    Frame();
    EXPECT_TRUE(view.calls.empty());
    drop->SetActive(1);
    EXPECT_EQ(drop->shown, 1);
    EXPECT_NE(VpClumpGetWorld(drop->clump), nullptr);
    for (int f = 0; f < 3; ++f)
        Frame();
    EXPECT_EQ(view.Count("OnTrigger 1 1 0"), 3);
    // Above the marker by less than the reach still counts.
    t->Place(10.0f, 2.0f + 4.0f + 1.0f + 1.75f - 0.1f, 20.0f, 0.0f);
    Frame();
    EXPECT_EQ(view.Count("OnTrigger 1 1 0"), 4);
    t->Place(30.0f, 3.0f, 20.0f, 0.0f);
    Frame();
    EXPECT_EQ(view.Count("OnTrigger 1 1 0"), 4);
    drop->SetActive(0);
    EXPECT_EQ(VpClumpGetWorld(drop->clump), nullptr);
    t->Place(10.0f, 3.0f, 20.0f, 0.0f);
    Frame();
    EXPECT_EQ(view.Count("OnTrigger 1 1 0"), 4);
}

TEST_F(Triggers, ADropWithoutItsMarkerAnimationFailsAndLeavesNothing)
{
    // A models folder with the marker but not its loop.
    ASSERT_TRUE(qvdata::WriteDropMarker(tree, "Models")) << tree.error;
    std::filesystem::remove(root + "Models/Triggers/DTrigger.anm");
    std::snprintf(manager->modelsFolder, kManagerFolder, "%sModels", root.c_str());
    CreateScene(level);
    ASSERT_TRUE(qvdata::WritePlacementClump(tree, "Fix/Drop0.dff", qvdata::PlacementMatrix(0, 0, 0, 0)));
    const int32_t live = LiveObjectCount();
    CreateDeliveryTriggers(&scene, (root + "Fix/").c_str());
    EXPECT_TRUE(Logged("ERROR: Could not create anim " + root + "Fix/Drop0.dff")) << ReadLog();
    EXPECT_EQ(DELIVERY::Store().Count(), 0);
    EXPECT_EQ(LiveObjectCount(), live);
    // A missing placement: its own line.
    CreateDeliveryTriggers(&scene, (root + "None/").c_str());
    EXPECT_TRUE(Logged("Could not load positional " + root + "None/Drop0.dff"));
}

TEST_F(Triggers, AGasStopsCanopyIsItsAtomic0AndItsPadItsAtomic1)
{
    // As the gas stop numbers the atomics of its copy of the shared model.
    CreateScene(level);
    CreateGASTRIGGERs(&scene, level.c_str());
    GASTRIGGER *gas = GASTRIGGER::Store().Fetch(0);
    ASSERT_NE(gas, nullptr) << ReadLog();
    ASSERT_NE(gas->hiddenAtomic, nullptr);
    ASSERT_NE(gas->zoneAtomic, nullptr);
    EXPECT_EQ(gas->hiddenAtomic, GetAtomicByIndex(gas->clump, 0));
    EXPECT_EQ(gas->zoneAtomic, GetAtomicByIndex(gas->clump, 1));
    EXPECT_EQ(GetAtomicByIndex(gas->clump, 2), nullptr);
    EXPECT_EQ(GetAtomicByIndex(gas->clump, -1), nullptr);
    EXPECT_NEAR(VnFrameGetMatrix(VpAtomicGetFrame(gas->hiddenAtomic))->pos.y, 5.0f, 1e-4f);
    EXPECT_NEAR(VnFrameGetMatrix(VpAtomicGetFrame(gas->zoneAtomic))->pos.y, 0.0f, 1e-4f);
    // The scale, used as read: the plate first.
    ASSERT_EQ(CreateRearTrigger(&scene, level.c_str()), 1);
    VpAtomic *plate = GetFirstAtomic(REARTRIGGER::Current->clump);
    EXPECT_NEAR(VnFrameGetMatrix(VpAtomicGetFrame(plate))->pos.y, 0.0f, 1e-4f);
    EXPECT_EQ(REARTRIGGER::Current->hiddenAtomic, GetAtomicByIndex(REARTRIGGER::Current->clump, 1));
    EXPECT_EQ(VpAtomicGetFlags(REARTRIGGER::Current->hiddenAtomic), 0);
}

TEST_F(Triggers, AGasStopSwitchesTheCameraForAnyWheelAndOffersFuelForAFrontWheel)
{
    CreateScene(level);
    CreateGASTRIGGERs(&scene, level.c_str());
    ASSERT_EQ(GASTRIGGER::Store().Count(), 2) << ReadLog();
    GASTRIGGER *gas = GASTRIGGER::Store().Fetch(0);
    EXPECT_NE(std::string(gas->name).find("Gas0.dff"), std::string::npos);
    EXPECT_EQ(gas->typeCode, kObjectGasTrigger);
    EXPECT_EQ(VpAtomicGetFlags(gas->hiddenAtomic), 0); // the canopy is never drawn
    // Gas0's pad: x 146..158, z 68..76 (heading 90), at the ground of its centre.
    const float y = Ground(152.0f, 72.0f) + 1.75f;
    StandIn *t = Truck();
    scene.cameraMode = 7;
    t->Place(160.6f, y, 72.0f, 90.0f); // the rear wheels only
    Frame();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"PlayDing"}));
    EXPECT_EQ(cams->CurrentCustomCam, kGasStationCamera);
    EXPECT_EQ(cams->LastDriveCam, 12);
    Frame();
    EXPECT_EQ(view.calls.size(), 1u);

    t->Place(155.0f, y, 72.0f, 90.0f); // the front wheels too
    Frame();
    const std::vector<std::string> offer = {"SetMessageLine 0 \"Filling up tank\"", "SetMessageLine 1 \"\"",
                                            "SetMessageLine 2 \"\"", "ShowMessage -1", "EnterGasStation"};
    std::vector<std::string> expected = {"PlayDing"};
    expected.insert(expected.end(), offer.begin(), offer.end());
    EXPECT_EQ(view.calls, expected);
    Frame(); // the mode has not taken it in: offered again
    expected.insert(expected.end(), offer.begin(), offer.end());
    EXPECT_EQ(view.calls, expected);
    view.atGas = 1;
    Frame();
    EXPECT_EQ(view.calls, expected);

    t->Place(175.0f, y, 72.0f, 90.0f); // off the pad
    Frame();
    expected.push_back("RestoreDriveCamera");
    expected.push_back("LeaveGasStation");
    EXPECT_EQ(view.calls, expected);
    Frame();
    EXPECT_EQ(view.calls, expected);

    // Leaving while the mode has not taken the truck in: no LeaveGasStation.
    view.atGas = 0;
    view.calls.clear();
    t->Place(155.0f, y, 72.0f, 90.0f);
    Frame();
    t->Place(175.0f, y, 72.0f, 90.0f);
    Frame();
    EXPECT_EQ(view.Count("LeaveGasStation"), 0);
    EXPECT_EQ(view.Count("RestoreDriveCamera"), 1);
}

TEST_F(Triggers, AGasStopWithoutAPadNeverReports)
{
    ASSERT_TRUE(qvdata::WriteGasStop(tree, "Models/Triggers/GasStop.dff", true)) << tree.error;
    std::snprintf(manager->modelsFolder, kManagerFolder, "%sModels", root.c_str());
    CreateScene(level);
    ASSERT_TRUE(qvdata::WritePlacementClump(tree, "Fix/Objects/Gas/Pad.dff", qvdata::PlacementMatrix(0, 0, 0, 0)));
    CreateGASTRIGGERs(&scene, (root + "Fix/").c_str());
    ASSERT_EQ(GASTRIGGER::Store().Count(), 1);
    EXPECT_EQ(GASTRIGGER::Store().Fetch(0)->zoneAtomic, nullptr);
    StandIn *t = Truck();
    t->Place(0.0f, 1.75f, 0.0f, 0.0f);
    Frame();
    EXPECT_TRUE(view.calls.empty());
    // And a level without gas stops says so.
    CreateGASTRIGGERs(&scene, (root + "Empty/").c_str());
    EXPECT_TRUE(Logged("CreateGASTRIGGERs:Could not find any Models at " + root + "Empty/Objects\\Gas\\*.dff"))
        << ReadLog();
    EXPECT_EQ(GASTRIGGER::Store().Count(), 0);
}

TEST_F(Triggers, TheScaleWeighsTwoTrailerWheelsOfAStillRig)
{
    CreateScene(level);
    ASSERT_EQ(CreateRearTrigger(&scene, level.c_str()), 1) << ReadLog();
    REARTRIGGER *scale = REARTRIGGER::Current;
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->typeCode, kObjectRearTrigger);
    EXPECT_EQ(scale->active, 0);
    EXPECT_EQ(VpClumpGetWorld(scale->clump), nullptr);
    scale->SetActive(1);
    EXPECT_EQ(scale->shown, 1);
    // The plate: x 190..194 across the street at z = 72; the trailer's axles
    // at -9 and -10.3 of the frame.
    const float x = 192.0f + 9.65f, y = Ground(192.0f, 72.0f) + 1.75f;
    StandIn *t = Truck();
    Hitch();
    Move(x, y, 72.0f, 90.0f);
    DRIVETRAIN *d = t->vehicle->Drivetrain;
    const struct
    {
        float mph;
        int reports;
    } speeds[] = {{0.49f, 1}, {-0.49f, 1}, {0.5f, 0}, {-0.5f, 0}, {3.0f, 0}};
    for (const auto &s : speeds)
    {
        view.calls.clear();
        d->MPH = s.mph;
        Frame();
        EXPECT_EQ(view.Count("OnTrigger 1 0 6"), s.reports) << s.mph;
    }
    d->MPH = 0.0f;
    view.calls.clear();
    Frame();
    Frame();
    EXPECT_EQ(view.Count("OnTrigger 1 0 6"), 2);
    // One axle on the plate is two wheels: move so that only one wheel is.
    scale->SetActive(0);
    Frame();
    EXPECT_EQ(view.Count("OnTrigger 1 0 6"), 2);
}

TEST_F(Triggers, OneWheelAnUnhitchedTractorOrACarIsNeverWeighed)
{
    CreateScene(level);
    ASSERT_EQ(CreateRearTrigger(&scene, level.c_str()), 1);
    REARTRIGGER::Current->SetActive(1);
    const float x = 192.0f + 9.65f, y = Ground(192.0f, 72.0f) + 1.75f;
    Truck();
    Hitch(1);
    Move(x, y, 72.0f, 90.0f);
    Frame();
    EXPECT_TRUE(view.calls.empty());
    trailer.reset();
    static_cast<SEMI *>(truck->vehicle)->Trailer = nullptr;
    static_cast<SEMI *>(truck->vehicle)->Hitched = 0;
    Frame();
    EXPECT_TRUE(view.calls.empty());
    // A car carrying a "trailer" in its wheel slots still is no tractor.
    Truck(false, kObjectCar);
    Move(x, y, 72.0f, 90.0f);
    Frame();
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(Triggers, AfterTheSceneEveryStoreIsEmptyAndNoScaleIsNamed)
{
    CreateScene(level);
    CreateGASTRIGGERs(&scene, level.c_str());
    CreateDeliveryTriggers(&scene, (level + "Objects\\Hotdog\\").c_str());
    ASSERT_EQ(CreateRearTrigger(&scene, level.c_str()), 1);
    EXPECT_EQ(DELIVERY::Store().Count(), 5) << ReadLog();
    EXPECT_EQ(GASTRIGGER::Store().Count(), 2);
    EXPECT_EQ(TRIGGER::Store().Count(), kGenericTriggers);
    // A drop deleted on its own leaves its position empty; the others keep
    // their numbers.
    delete DELIVERY::Store().Fetch(2);
    EXPECT_EQ(DELIVERY::Store().Fetch(2), nullptr);
    EXPECT_EQ(DELIVERY::Store().Fetch(3)->index, 3);
    scene.Destroy();
    EXPECT_EQ(DELIVERY::Store().Count(), 0);
    EXPECT_EQ(GASTRIGGER::Store().Count(), 0);
    EXPECT_EQ(TRIGGER::Store().Count(), 0);
    EXPECT_EQ(DELIVERY::Store().Fetch(0), nullptr);
    EXPECT_EQ(REARTRIGGER::Current, nullptr);
    EXPECT_TRUE(Logged("Destroyed DELIVERY Object "));
    EXPECT_TRUE(Logged("Destroyed REARTRIGGER Object "));
}

TEST_F(Triggers, AScaleFileThatIsMissingNamesNoScale)
{
    CreateScene(level);
    ASSERT_EQ(CreateRearTrigger(&scene, level.c_str()), 1);
    EXPECT_EQ(CreateRearTrigger(&scene, (root + "None\\").c_str()), 0);
    EXPECT_EQ(REARTRIGGER::Current, nullptr);
}

TEST_F(Triggers, ARecordNamesOnlyAModelInsideTheLevel)
{
    CreateScene(level);
    TRIGGER *t = new TRIGGER(&scene);
    ObjectRecord record = {};
    record.serial = 7;
    record.typeCode = kObjectTrigger;
    std::snprintf(record.name, sizeof record.name, "%s", "../../System/camera.ini");
    EXPECT_EQ(t->LoadRecord(&record, 0), 0);
    EXPECT_TRUE(Logged("Loading Object 7 type 19: refused model ../../System/camera.ini"));
    std::snprintf(record.folder, sizeof record.folder, "%sObjects\\Triggers\\", level.c_str());
    std::snprintf(record.name, sizeof record.name, "%s", "Trigger4.dff");
    EXPECT_EQ(t->LoadRecord(&record, 0), 1) << ReadLog();
    EXPECT_EQ(t->serial, 7);
    EXPECT_EQ(VpAtomicGetFlags(GetFirstAtomic(t->clump)), 0); // hidden again
    delete t;
}
} // namespace

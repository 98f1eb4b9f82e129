// The car's replay frames (recorded and played back bit for bit, their
// layout, short and refused frames, interpolation, hiding far cars) and the
// car rebuilt from an object record, a ghost car among them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/AlphaAtomics.h"
#include "objects/vehicles/CarReplay.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "tests/game/vehicles/generated_car.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"
#include "vnsdk/world/bamateri.h"

namespace
{
// What a played frame must give back exactly.
struct Pose
{
    // Row 0 is the chassis and rows 1 to 4 are the wheels, each as twelve floats: right, up, at
    // and pos.
    float rows[5][12];
    uint32_t wheelFlags[4][5];
    float rpm, mph;
    int32_t gear;
    // The plain numbers of the lamp record only. Its pointers belong to one car and cannot match
    // between two.
    int32_t lamps[14];
};

// Takes the three floats of each row and leaves out the flag and pad words between them, so
// comparing two poses compares geometry alone.
void Rows(const VnMatrix &m, float out[12])
{
    const VnV3d r[4] = {m.right, m.up, m.at, m.pos};
    for (int i = 0; i < 4; ++i)
        out[3 * i] = r[i].x, out[3 * i + 1] = r[i].y, out[3 * i + 2] = r[i].z;
}

// Reads the live car through the frames, wheels and drivetrain that a replay frame is written
// from. Calling it right after ReplayRecord therefore gives what that frame must restore.
Pose PoseOf(CAR *c)
{
    Pose p;
    std::memset(&p, 0, sizeof p);
    Rows(*VnFrameGetMatrix(c->frame), p.rows[0]);
    for (int i = 0; i < 4; ++i)
    {
        const WHEEL *w = c->Wheels[i];
        Rows(*VnFrameGetMatrix(w->Frame), p.rows[i + 1]);
        // The order here fixes the columns of wheelFlags. The casts keep the bits of a negative
        // surface or material, so they still compare exactly.
        const uint32_t f[5] = {uint32_t(w->Surface), uint32_t(w->GroundMaterial), w->Grounded, w->Skid, w->Spin};
        std::memcpy(p.wheelFlags[i], f, sizeof f);
    }
    p.rpm = c->Drivetrain->EngineRPM;
    p.mph = c->Drivetrain->MPH;
    p.gear = c->Drivetrain->Gear;
    const LampRecord &l = c->Lamps;
    const int32_t lamps[14] = {l.idle,       l.boostActive, l.exhaust[0], l.exhaust[1], l.damaged,
                               l.spare,      l.reverse,     l.brake,      l.headlights, l.fogLight,
                               l.redBeacon,  l.blueBeacon,  l.spare2,     l.isPlayerCar};
    std::memcpy(p.lamps, lamps, sizeof lamps);
    return p;
}

// Holds a recording car from the base fixture, a second car rebuilt from an object record, and one
// temporary file that carries the frames between them.
class CarReplay : public GeneratedCar
{
  protected:
    void SetUp() override
    {
        GeneratedCar::SetUp();
        int32_t ok = 0;
        Make("", &ok, nullptr, -1.0f, nullptr, 0);
        ASSERT_EQ(ok, 1) << ReadLog();
        file = std::tmpfile();
        ASSERT_NE(file, nullptr);
    }
    // Runs even when an assertion in SetUp failed, so the file may still be null. The current view
    // is cleared first because a test's view is a local of its body and is gone by now. The copy
    // was made on the base fixture's scene, so it must be deleted before the base tears down.
    void TearDown() override
    {
        SetCurrentView(nullptr);
        delete copy;
        copy = nullptr;
        if (file)
            std::fclose(file);
        GeneratedCar::TearDown();
    }
    // Describes a car of the given folder standing 10 units along x from the recording car's
    // start, so the two places can be told apart. The fields not set here stay zero, and a folder
    // name too long for the record is cut.
    ObjectRecord Record(const std::string &from, int32_t serial) const
    {
        ObjectRecord r = {};
        r.serial = serial;
        r.typeCode = kObjectCar;
        std::snprintf(r.name, sizeof r.name, "%s", from.c_str());
        r.matrix = car->StartMatrix;
        r.matrix.pos.x += 10.0f;
        return r;
    }
    // A car rebuilt from a record of the car's folder.
    CAR *Copy(int32_t ghost = 0, const std::string &from = "")
    {
        // Each call destroys the car of the call before, so pointers into an earlier copy, its
        // atomics included, must be fetched again.
        delete copy;
        copy = new CAR(&scene);
        const ObjectRecord r = Record(from.empty() ? folder : from, 900);
        // The car is returned even when loading fails. The outcome is only in copyResult, which is
        // why the tests check it separately from the pointer.
        copyResult = copy->LoadFromRecord(&r, 0, ghost);
        return copy;
    }
    // The file from its start: the frame at `index` (its header read).
    void Seek(int index)
    {
        // ReplayPlay starts at the body, so the 8 header bytes are skipped: frame 0 is at offset
        // 8, frame 1 at 8 + kCarReplayFrameSize + 8. The seek also lets the stream change from
        // writing to reading, which C requires between the two.
        std::fseek(file, long(index) * (8 + kCarReplayFrameSize) + 8, SEEK_SET);
    }
    FILE *file = nullptr;
    CAR *copy = nullptr;
    int32_t copyResult = 0;
};

// Drives one car, keeps its pose beside each recorded frame, then plays the file on another car
// and compares. Using a second car shows that the values come from the file and not from state
// left in the first.
TEST_F(CarReplay, AHundredRecordedFramesPlayBackBitForBitOnACarRebuiltFromARecord)
{
    std::vector<Pose> poses;
    // The engine stands stopped after creation, so it is started here for the throttle to move the
    // car.
    car->Drivetrain->EngineStopped = 0;
    for (uint32_t n = 0; n < 100; ++n)
    {
        car->Forward(1.0f);
        // Steering changes side at frame 50, so the wheels and the heading are recorded turning
        // both ways.
        car->SteerAxis(n < 50 ? 0.3f : -0.3f);
        Frame();
        ASSERT_EQ(car->ReplayRecord(file, n), 1);
        poses.push_back(PoseOf(car));
    }
    // Guards the test itself: a car that stood still would make a hundred equal frames, and the
    // comparison would prove little.
    EXPECT_GT(poses.back().mph, 5.0f);
    EXPECT_EQ(std::ftell(file), 100L * (8 + kCarReplayFrameSize));
    ASSERT_NE(Copy(), nullptr);
    ASSERT_EQ(copyResult, 1) << ReadLog();
    // The rewind also switches the stream from writing to reading.
    std::rewind(file);
    for (uint32_t n = 0; n < 100; ++n)
    {
        // The caller consumes the header. ReplayPlay reads and counts only the body, so its result
        // leaves these 8 bytes out.
        uint8_t header[8];
        ASSERT_EQ(std::fread(header, 1, 8, file), 8u);
        ASSERT_EQ(copy->ReplayPlay(file, n, 0, 0.0f), kCarReplayFrameSize);
        const Pose got = PoseOf(copy), &want = poses[n];
        // Compared as bytes and not as floats, so even a zero that changed its sign would fail.
        EXPECT_EQ(std::memcmp(got.rows, want.rows, sizeof got.rows), 0) << n;
        EXPECT_EQ(std::memcmp(got.wheelFlags, want.wheelFlags, sizeof got.wheelFlags), 0) << n;
        EXPECT_EQ(std::memcmp(&got.rpm, &want.rpm, 4), 0) << n;
        EXPECT_EQ(std::memcmp(&got.mph, &want.mph, 4), 0) << n;
        EXPECT_EQ(got.gear, want.gear) << n;
        EXPECT_EQ(std::memcmp(got.lamps, want.lamps, sizeof got.lamps), 0) << n;
    }
    // The lamp record's pointers stay the rebuilt car's.
    EXPECT_EQ(copy->Lamps.frame, copy->frame);
    EXPECT_EQ(copy->Lamps.shown, &copy->shown);
    EXPECT_EQ(copy->Lamps.engineRPM, &copy->Drivetrain->EngineRPM);
}

// Builds the expected bytes by hand and compares them one by one, so a moved field fails even if
// recording and playing were changed together.
TEST_F(CarReplay, ARecordIsTheHeaderAndTheBodyAtItsOffsets)
{
    Frame();
    // These are set after the step, so it cannot overwrite them, and they give their fields known
    // values other than zero.
    car->Drivetrain->Gear = 4;
    car->Lamps.brake = 1;
    car->Wheels[1]->Skid = 1;
    ASSERT_EQ(car->ReplayRecord(file, 7), 1);
    std::vector<uint8_t> got(8 + kCarReplayFrameSize);
    std::rewind(file);
    ASSERT_EQ(std::fread(got.data(), 1, got.size(), file), got.size());

    // Starts as zeros, so every byte not filled in below must be zero in the file too, such as
    // body bytes 0 to 67 and 492 to 503.
    std::vector<uint8_t> want(got.size(), 0);
    // Stores a word lowest byte first whatever the machine: 7 becomes 07 00 00 00. Offsets count
    // from the start of the header.
    auto u32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            want[at + k] = uint8_t(v >> (8 * k));
    };
    auto f32 = [&](size_t at, float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        u32(at, w);
    };
    // A matrix takes 64 bytes: four rows of three floats, each followed by one of the flag or pad
    // words. The x of the position is therefore at 48, which the next test relies on.
    auto matrix = [&](size_t at, const VnMatrix &m) {
        const VnV3d r[4] = {m.right, m.up, m.at, m.pos};
        const uint32_t words[4] = {m.flags, m.pad1, m.pad2, m.pad3};
        for (int i = 0; i < 4; ++i)
        {
            f32(at + 16 * i, r[i].x);
            f32(at + 16 * i + 4, r[i].y);
            f32(at + 16 * i + 8, r[i].z);
            u32(at + 16 * i + 12, words[i]);
        }
    };
    u32(0, uint32_t(car->serial));
    // The header is the serial and then the object's type code, 3 for a car.
    u32(4, 3);
    const size_t b = 8;
    // The frame number handed to ReplayRecord.
    u32(b + 68, 7);
    matrix(b + 72, *VnFrameGetMatrix(car->frame));
    for (int i = 0; i < 4; ++i)
    {
        const WHEEL *w = car->Wheels[i];
        // Wheel 3 starts at 136 + 192 = 328 and ends at 392, where the surfaces begin.
        matrix(b + 136 + 64 * i, *VnFrameGetMatrix(w->Frame));
        // The wheel states are grouped by field and not by wheel: five runs of four words from 392
        // to 472. The skid set on wheel 1 is at 440 + 4 = 444.
        u32(b + 392 + 4 * i, uint32_t(w->Surface));
        u32(b + 408 + 4 * i, uint32_t(w->GroundMaterial));
        u32(b + 424 + 4 * i, w->Grounded);
        u32(b + 440 + 4 * i, w->Skid);
        u32(b + 456 + 4 * i, w->Spin);
    }
    f32(b + 472, car->Drivetrain->EngineRPM);
    f32(b + 476, car->Drivetrain->MPH);
    for (int k = 0; k < 3; ++k)
        f32(b + 480 + 4 * k, car->velocity[k]);
    const LampRecord &l = car->Lamps;
    const int32_t lamps[14] = {l.idle,       l.boostActive, l.exhaust[0], l.exhaust[1], l.damaged,
                               l.spare,      l.reverse,     l.brake,      l.headlights, l.fogLight,
                               l.redBeacon,  l.blueBeacon,  l.spare2,     l.isPlayerCar};
    // The first three words from 492 stay zero, so the lamps run from 504 to 560, where the gear
    // follows.
    for (int k = 0; k < 14; ++k)
        u32(b + 492 + 4 * (k + 3), uint32_t(lamps[k]));
    u32(b + 560, 4);
    // Stops at the first byte that differs and names its offset, header included.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "byte " << i;
}

// Plays damaged variants of one frame and checks that none moves the car, then plays the undamaged
// frame to show that it would have moved it.
TEST_F(CarReplay, AShortOrRefusedFrameLeavesTheCarAsItWas)
{
    Frame();
    ASSERT_EQ(car->ReplayRecord(file, 0), 1);
    const VnMatrix before = *VnFrameGetMatrix(car->frame);
    // The position is enough here, because each frame played below carries an x that is 5 units
    // off.
    auto unchanged = [&]() {
        const VnMatrix &now = *VnFrameGetMatrix(car->frame);
        return now.pos.x == before.pos.x && now.pos.y == before.pos.y && now.pos.z == before.pos.z;
    };
    const int gear = car->Drivetrain->Gear;
    // Every byte after the header a little off, so that a played frame shows.
    std::vector<uint8_t> bytes(8 + kCarReplayFrameSize);
    std::rewind(file);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    float x;
    // Byte 128 of the file: 8 of header, 72 to the chassis matrix and 48 to the x of its position.
    std::memcpy(&x, &bytes[8 + 72 + 48], 4);
    x += 5.0f;
    std::memcpy(&bytes[8 + 72 + 48], &x, 4);
    const struct
    {
        size_t at;
        uint32_t value;
        // Each entry spoils one word of an otherwise playable frame. The last one is the surface
        // of wheel 2, at 392 + 2 * 4 in the body.
        const char *what;
    } refused[] = {{8 + 560, 40, "gear 40"}, {8 + 560, uint32_t(-1), "gear -1"}, {8 + 392 + 8, 9, "surface 9"}};
    for (const auto &r : refused)
    {
        std::vector<uint8_t> bad = bytes;
        for (int k = 0; k < 4; ++k)
            bad[r.at + k] = uint8_t(r.value >> (8 * k));
        std::FILE *in = std::tmpfile();
        std::fwrite(bad.data(), 1, bad.size(), in);
        std::fseek(in, 8, SEEK_SET);
        // A refused frame still returns the full size, since all its bytes were read. The caller
        // stays in step with the file, and the refusal shows only in the log and the unchanged
        // car.
        EXPECT_EQ(car->ReplayPlay(in, 0, 0, 0.0f), kCarReplayFrameSize) << r.what;
        EXPECT_TRUE(unchanged()) << r.what;
        EXPECT_EQ(car->Drivetrain->Gear, gear) << r.what;
        std::fclose(in);
    }
    EXPECT_TRUE(Logged("ERROR::REPLAY::Play: Object"));

    std::FILE *in = std::tmpfile();
    // Only 100 bytes of the body follow the header. The result is the count actually read, and a
    // short frame must not be applied in part.
    std::fwrite(bytes.data(), 1, 8 + 100, in);
    std::fseek(in, 8, SEEK_SET);
    EXPECT_EQ(car->ReplayPlay(in, 0, 0, 0.0f), 100);
    EXPECT_TRUE(unchanged());
    char line[96];
    std::snprintf(line, sizeof line, "ERROR::REPLAY::Play: Could not read Object Frame %i", car->serial);
    EXPECT_TRUE(Logged(line));
    // The good frame plays.
    std::rewind(in);
    // The whole frame overwrites the short one from the start of the file. The rewind has also
    // cleared the end-of-file mark left by the short read.
    std::fwrite(bytes.data(), 1, bytes.size(), in);
    std::fseek(in, 8, SEEK_SET);
    EXPECT_EQ(car->ReplayPlay(in, 0, 0, 0.0f), kCarReplayFrameSize);
    // The same bytes without a spoiled word move the car, so the refusals above came from those
    // words alone.
    EXPECT_FLOAT_EQ(VnFrameGetMatrix(car->frame)->pos.x, before.pos.x + 5.0f);
    std::fclose(in);
}

TEST_F(CarReplay, HalfwayTheCarStandsBetweenItsPosesWithTheRecordedOrientationAtOnce)
{
    Frame();
    ASSERT_EQ(car->ReplayRecord(file, 0), 1);
    const VnMatrix recorded = *VnFrameGetMatrix(car->frame);
    // The car is put 8 units off in x and -4 in z and turned to face along x, so both position and
    // orientation have something to come back from.
    VnMatrix moved = recorded;
    moved.pos.x += 8.0f;
    moved.pos.z -= 4.0f;
    moved.right = {0, 0, -1};
    moved.at = {1, 0, 0};
    *VnFrameGetMatrix(car->frame) = moved;
    VnMatrixUpdate(VnFrameGetMatrix(car->frame));
    Seek(0);
    // The last two arguments ask for interpolation at half way. From x + 8 towards the recorded x
    // the car reaches x + 4, and z - 4 becomes z - 2.
    ASSERT_EQ(car->ReplayPlay(file, 0, 1, 0.5f), kCarReplayFrameSize);
    const VnMatrix &m = *VnFrameGetMatrix(car->frame);
    EXPECT_FLOAT_EQ(m.pos.x, recorded.pos.x + 4.0f);
    EXPECT_FLOAT_EQ(m.pos.z, recorded.pos.z - 2.0f);
    EXPECT_FLOAT_EQ(m.pos.y, recorded.pos.y);
    // Checked for exact equality, because the orientation is taken whole from the frame and not
    // blended.
    EXPECT_EQ(m.at.x, recorded.at.x);
    EXPECT_EQ(m.at.z, recorded.at.z);
    EXPECT_EQ(m.right.x, recorded.right.x);
}

TEST_F(CarReplay, ACarFarFromThePlayerIsHiddenDuringTheReplayAndShownNear)
{
    Frame();
    ASSERT_EQ(car->ReplayRecord(file, 0), 1);
    // The player only has to be somewhere, so this car is constructed but not created, and its
    // position is written by hand.
    CAR player(&scene);
    PlayerView view;
    view.player = &player;
    SetCurrentView(&view);
    const VnV3d at = VnFrameGetMatrix(car->frame)->pos;
    // The limit of 250 lies between the two distances. Going out, in and out again checks that the
    // car is hidden, shown and hidden anew.
    for (float distance : {260.0f, 240.0f, 260.0f})
    {
        player.BodyPosition[0] = at.x + distance;
        player.BodyPosition[1] = at.y;
        player.BodyPosition[2] = at.z;
        Seek(0);
        ASSERT_EQ(car->ReplayPlay(file, 0, 0, 0.0f), kCarReplayFrameSize);
        EXPECT_EQ(car->shown, distance > 250.0f ? 0 : 1) << distance;
    }
    // The player's car is never hidden; without a player's vehicle every car shows.
    car->playerDriven = 1;
    Seek(0);
    car->ReplayPlay(file, 0, 0, 0.0f);
    car->playerDriven = 0;
    // The last round at 260 left the car hidden, and playing it as the player's car does not bring
    // it back.
    EXPECT_EQ(car->shown, 0);
    view.player = nullptr;
    Seek(0);
    car->ReplayPlay(file, 0, 0, 0.0f);
    // The car was still hidden before this play, so the frame itself must have shown it.
    EXPECT_EQ(car->shown, 1);
}

// Loads the same folder first as a plain car and then as a ghost, so that the ghost's values are
// measured against the plain ones.
TEST_F(CarReplay, AGhostCarIsSeeThroughSortedAndItsDriverHidden)
{
    ASSERT_NE(Copy(0), nullptr);
    ASSERT_EQ(copyResult, 1) << ReadLog();
    VpAtomic *body = FindAtomicByName(copy->clump, "MainBody");
    ASSERT_NE(body, nullptr);
    const VnUInt8 alpha = VpGeometryGetMaterial(VpAtomicGetGeometry(body), 0)->color.alpha;
    EXPECT_EQ(copy->GhostCar, 0u);
    EXPECT_EQ(copy->DriverAtomic, nullptr);

    // The count is a running one, so only its growth while the ghost loads is compared with the
    // ghost's number of atomics.
    const int32_t registered = AlphaAtomicRegistrationCount();
    ASSERT_NE(Copy(1), nullptr);
    ASSERT_EQ(copyResult, 1) << ReadLog();
    // Looked up again because the second Copy deleted the car that the old pointer belonged to.
    body = FindAtomicByName(copy->clump, "MainBody");
    // The halving is in whole numbers: an alpha of 255 would become 127.
    EXPECT_EQ(VpGeometryGetMaterial(VpAtomicGetGeometry(body), 0)->color.alpha, alpha / 2);
    EXPECT_EQ(AlphaAtomicRegistrationCount() - registered, int32_t(VpClumpGetNumAtomics(copy->clump)));
    ASSERT_NE(copy->DriverAtomic, nullptr);
    EXPECT_EQ(VpAtomicGetFlags(copy->DriverAtomic), 0);
    copy->Hide();
    copy->Show();
    // Show turns the car's atomics on again, and the driver must be left out of that.
    EXPECT_EQ(VpAtomicGetFlags(copy->DriverAtomic), 0);
    EXPECT_EQ(copy->GhostCar, 1u);
    // Rebuilt at the record's place, with stock wheels and no physics.
    EXPECT_FLOAT_EQ(copy->BodyPosition[0], car->StartMatrix.pos.x + 10.0f);
    EXPECT_EQ(copy->body, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(VpAtomicGetFlags(copy->Wheels[i]->Atomic), 5) << i;
    EXPECT_TRUE(Logged("Loading Object 900 type 3 "));
    EXPECT_TRUE(Logged("**********  Player car=1,Detail="));
}

// The wheel's atomic is looked for by name first and then by the index in the data file. The
// variants lack the TireLF atomic, so the index decides.
TEST_F(CarReplay, AWheelFoundNeitherByNameNorByAnIndexInsideTheModelFailsTheRecord)
{
    auto withIndex = [](const char *index) {
        std::string dat = qvdata::CarDatText();
        const size_t at = dat.find("WheelLF=5");
        // If the line is not in the data file, the text comes back unchanged.
        return at == std::string::npos ? dat : dat.replace(at, 9, std::string("WheelLF=") + index);
    };
    // The variants stand in a scratch folder, the models folder of this test.
    const std::string noTire = Variant("NoTireLF", {"TireLF"}, withIndex("99"));
    // A record's folder must lie inside the models folder. Without this the variants would be
    // refused for their place and the wheel lookup would not be reached.
    std::snprintf(manager->modelsFolder, kManagerFolder, "%s", scratch.c_str());
    ASSERT_NE(Copy(0, noTire), nullptr);
    EXPECT_EQ(copyResult, 0);
    EXPECT_TRUE(Logged("Could not find WheelAtomic via name"));
    EXPECT_TRUE(Logged("wheel index 99 is outside the model's"));
    ASSERT_NE(Copy(0, Variant("NegativeTireLF", {"TireLF"}, withIndex("-3"))),
              nullptr);
    EXPECT_EQ(copyResult, 0);
    // An index inside the model serves.
    ASSERT_NE(Copy(0, Variant("IndexTireLF", {"TireLF"}, withIndex("0"))), nullptr);
    // The name is still absent here, so it is the index outside the model that fails the other
    // two.
    EXPECT_EQ(copyResult, 1) << ReadLog();
}

TEST_F(CarReplay, ARecordWhoseCarFolderLeavesTheModelsFolderIsRefusedAndTheCarLeftAsItWas)
{
    const std::string models = manager->modelsFolder;
    // Either slash, a single dot and a trailing slash are accepted below the models folder. The
    // folder itself is refused, as is any step upwards, even one that leads back inside. The last
    // case begins with the same letters as the models folder but is a different folder, so the
    // match must end at a separator.
    const struct
    {
        std::string name;
        bool loads;
    } cases[] = {
        {folder, true},
        {models + "\\Trucks\\Man-o-War", true},
        {models + "/Trucks/./Man-o-War/", true},
        {"", false},
        {models, false},
        {models + "\\", false},
        {"/etc", false},
        {"\\Trucks\\Man-o-War", false},
        {"Trucks\\Man-o-War", false},
        {"..\\Models\\Trucks\\Man-o-War", false},
        {"C:\\Models\\Trucks\\Man-o-War", false},
        {models + "\\..\\Models\\Trucks\\Man-o-War", false},
        {models + "/Trucks/../../Models/Trucks/Man-o-War", false},
        {models + "\\Trucks\\Man-o-War\\..", false},
        {models + "\\\\Trucks\\Man-o-War", false},
        {models + "\\C:\\Trucks", false},
        {models + "Elsewhere\\Trucks\\Man-o-War", false},
    };
    int32_t serial = 900;
    for (const auto &c : cases)
    {
        // Copy is not used here, because it would replace the empty name with the good folder and
        // give every record the serial 900.
        delete copy;
        copy = new CAR(&scene);
        // Each case gets its own serial, so a refusal logged for an earlier case cannot satisfy
        // the check of a later one.
        const ObjectRecord r = Record(c.name, ++serial);
        copyResult = copy->LoadFromRecord(&r, 0, 0);
        EXPECT_EQ(copyResult, c.loads ? 1 : 0) << c.name << "\n" << ReadLog();
        if (c.loads)
            continue;
        EXPECT_TRUE(Logged("ERROR::CAR:LoadFromRecord: Object " + std::to_string(serial) + " refused")) << c.name;
        // The refusal must come before anything is built or the record's name is taken over.
        EXPECT_EQ(copy->clump, nullptr) << c.name;
        EXPECT_EQ(copy->active, 0) << c.name;
        EXPECT_STREQ(copy->name, "") << c.name;
    }
    // Without a models folder nothing is taken.
    manager->modelsFolder[0] = 0;
    // This folder loaded as the first case above, so only the emptied models folder can refuse it
    // now.
    Copy();
    EXPECT_EQ(copyResult, 0);
}

TEST_F(CarReplay, LoadRecordWithItsFlagPutsTheCarBackAtItsStartWithTheEngineStopped)
{
    VnMatrix away = car->StartMatrix;
    away.pos.x += 30.0f;
    car->Teleport(&away);
    // Set to running so that the stopped engine checked below is the work of LoadRecord.
    car->Drivetrain->EngineStopped = 0;
    const ObjectRecord r = Record(folder, 5);
    ASSERT_EQ(car->LoadRecord(&r, 1), 1);
    MeVector3 p;
    // The position is read from the physics body, which has to return to the start and not just
    // the drawn frame.
    MdtBodyGetPosition(car->body, p);
    EXPECT_NEAR(p[0], car->StartMatrix.pos.x, 1e-3f);
    EXPECT_EQ(car->Drivetrain->EngineStopped, 1u);

    // A rebuilt car has no physics: the flag-clear path enables nothing and
    // the frame is put at its start.
    ASSERT_NE(Copy(), nullptr);
    ASSERT_EQ(copyResult, 1) << ReadLog();
    EXPECT_EQ(copy->PhysicsBuilt, 0u);
    VnFrameGetMatrix(copy->frame)->pos.x += 50.0f;
    ASSERT_EQ(copy->LoadRecord(&r, 1), 1);
    // PhysicsBuilt was 0 just before, so this call is what builds the rebuilt car's physics.
    EXPECT_EQ(copy->PhysicsBuilt, 1u);
    EXPECT_NEAR(VnFrameGetMatrix(copy->frame)->pos.x, r.matrix.pos.x, 1e-3f);
    EXPECT_EQ(copy->Drivetrain->EngineStopped, 1u);
    EXPECT_EQ(copy->shown, 1);
}
} // namespace

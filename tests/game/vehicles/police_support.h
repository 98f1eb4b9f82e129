// The police car's fixture: the generated cruiser on the generated town, a
// player's car as the chased vehicle, a profile that counts, and a police
// car that records where its steering aims instead of driving.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "framework/Hooks.h"
#include "tests/game/vehicles/counting_profile.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/ZandorCop.h"
#include "tests/game/vehicles/generated_car.h"
#include "vnsdk/src/baframe.h"

// A police car whose steering operations note their aim points.
class AimingCop : public ZANDORCOP
{
  public:
    using ZANDORCOP::ZANDORCOP;
    void DriveToPoint(const VnMatrix *m, float dt, float x) override
    {
        aims.push_back(m->pos);
        if (drive)
            ZANDORCOP::DriveToPoint(m, dt, x);
    }
    void DriveToPointAvoiding(const VnMatrix *m, float dt) override
    {
        avoidingAims.push_back(m->pos);
        if (drive)
            ZANDORCOP::DriveToPointAvoiding(m, dt);
    }
    void DriveTowardPoint(const VnMatrix *m, float dt) override
    {
        towardAims.push_back(m->pos);
        if (drive)
            ZANDORCOP::DriveTowardPoint(m, dt);
    }
    bool drive = false;
    std::vector<VnV3d> aims, avoidingAims, towardAims;
};

class PoliceFixture : public GeneratedCar
{
  protected:
    void SetUp() override
    {
        GeneratedCar::SetUp();
        copFolder = qvdatatest::Sample().Path(qvdata::kCopFolder);
        g_policeProfile = &profile;
        Hooks().currentProfile = [] { return static_cast<FlowProfile *>(g_policeProfile); };
        int32_t ok = 0;
        Make("", &ok);
        ASSERT_EQ(ok, 1) << ReadLog();
        view.player = car;
        SetCurrentView(&view);
    }
    void TearDown() override
    {
        for (ZANDORCOP *c : cops)
            delete c;
        cops.clear();
        SetCurrentView(nullptr);
        Hooks().currentProfile = nullptr;
        g_policeProfile = nullptr;
        GeneratedCar::TearDown();
    }
    // A police car at the matrix (the player car's start moved `ahead` along
    // its at row and `right` along its right row, turned `turn` degrees when
    // asked), prepared as the loader prepares it.
    AimingCop *MakeCop(int32_t index, int32_t onTrack, int32_t blocker, const VnMatrix *at = nullptr)
    {
        auto *cop = new AimingCop(&scene);
        cops.push_back(cop);
        cop->CarIndex = index;
        const VnMatrix m = at ? *at : car->StartMatrix;
        EXPECT_EQ(cop->Create(level.c_str(), copFolder.c_str(), index, 0, nullptr, 0, -1.0f, &m), 1) << ReadLog();
        cop->PrepBlocker(onTrack, blocker);
        cop->Target = car;
        return cop;
    }
    // The start matrix moved along its own rows.
    VnMatrix Moved(const VnMatrix &m, float ahead, float right) const
    {
        VnMatrix out = m;
        out.pos = {m.pos.x + ahead * m.at.x + right * m.right.x, m.pos.y, m.pos.z + ahead * m.at.z + right * m.right.z};
        return out;
    }
    // The player's body `ahead` of the police car's start and `right` of it, at the speed.
    void PlacePlayer(const ZANDORCOP *cop, float ahead, float right, float mph)
    {
        const VnMatrix p = Moved(cop->spareMatrix, ahead, right);
        car->BodyPosition[0] = p.pos.x, car->BodyPosition[1] = p.pos.y, car->BodyPosition[2] = p.pos.z;
        car->Drivetrain->MPH = mph;
    }
    static CountingProfile *g_policeProfile;
    CountingProfile profile;
    PlayerView view;
    std::string copFolder;
    std::vector<ZANDORCOP *> cops;
};
inline CountingProfile *PoliceFixture::g_policeProfile = nullptr;

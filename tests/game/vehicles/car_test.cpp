// The car's creation, resets, gears and crash counting on the generated
// Man-o-War in the generated town.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/CamFunctions.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Wheel.h"
#include "tests/game/vehicles/generated_car.h"
#include "vnsdk/src/baframe.h"

namespace
{
using CarCreate = GeneratedCar;

TEST_F(CarCreate, ItBuildsTheChassisWheelsSoundsCheckpointsAndTarget)
{
    int32_t ok = 0;
    Make("", &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    for (const char *line : {"Creating Car 0 Object", "Chassis Built", "SUSP_BASE", "Created Car 0 Object"})
        EXPECT_TRUE(Logged(line)) << line;
    EXPECT_EQ(car->typeCode, kObjectCar);
    ASSERT_NE(car->body, nullptr);
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE(car->Wheels[i], nullptr);
        EXPECT_NE(car->Wheels[i]->Joint, nullptr);
        EXPECT_NEAR(car->Wheels[i]->Radius, qvdata::kCarTyreRadius, 1e-3f);
    }
    for (int s = 0; s < 60; ++s)
    {
        Frame();
        if (s % 10 == 0)
            std::printf("t %d y %f vy %f touch %u  w0 y %f\n", s, car->BodyPosition[1], car->velocity[1], car->Wheels[0]->Touched, VnFrameGetWorldMatrix(car->Wheels[0]->Frame)->pos.y);
    }
    std::string log = ReadLog();
    size_t at = log.find("Start pos");
    std::printf("%s\n", log.substr(at, 200).c_str());
    std::printf("pos %f %f %f\n", car->BodyPosition[0], car->BodyPosition[1], car->BodyPosition[2]);
    for (int i = 0; i < 4; ++i)
        std::printf("wheel %d susp %f grounded %u\n", i, MdtCarWheelGetSuspensionPosition(car->Wheels[i]->Joint), car->Wheels[i]->Grounded);
    EXPECT_EQ(CamFunctions::FindVehicleTarget(car->clump), &car->target);
}
} // namespace

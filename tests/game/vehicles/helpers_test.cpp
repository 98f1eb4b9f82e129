// The vehicle helpers and a wheel's contact rules: close contacts thinned,
// the grounded threshold, the search by frame name and its log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/LevelFiles.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/physics/physkit_internal.h"
#include "tests/framework/level_support.h"

namespace
{
// A group of contacts at the given x positions.
MdtContactGroup Group(std::initializer_list<float> xs)
{
    MdtContactGroup g = {};
    for (float x : xs)
    {
        const MeVector3 p = {x, 0, 0};
        MdtContactSetPosition(&g.contacts[g.count++], p);
    }
    return g;
}

TEST(FilterCloseContacts, ThinsContactsCloserThanTheLimit)
{
    struct Case
    {
        std::initializer_list<float> xs;
        int left;
    } cases[] = {{{0.0f, 0.03f}, 1}, {{0.0f, 0.032f}, 2}, {{0.5f, 0.5f, 0.5f}, 1}, {{0.0f, 1.0f, 0.01f}, 2}};
    for (const Case &c : cases)
    {
        MdtContactGroup g = Group(c.xs);
        EXPECT_EQ(FilterCloseContacts(nullptr, &g), 1);
        EXPECT_EQ(MdtContactGroupGetCount(&g), c.left);
    }
}

TEST(WheelContact, AWheelIsGroundedAboveSeventyHundredthsOfUp)
{
    struct Case
    {
        float ny;
        uint32_t grounded;
        float separation;
        int kept;
    } cases[] = {{0.70f, 0, -0.01f, 1}, {0.71f, 1, -0.01f, 1}, {-0.9f, 1, -0.01f, 1}, {1.0f, 0, 0.02f, 0}};
    for (const Case &c : cases)
    {
        WHEEL w(nullptr);
        McdContact contact = {};
        contact.separation = c.separation;
        McdModelPair pair = {nullptr, nullptr, &contact, 1};
        MdtContactGroup g = Group({0.0f});
        const MeVector3 n = {std::sqrt(1.0f - c.ny * c.ny), c.ny, 0.0f};
        MdtContactSetNormal(&g.contacts[0], n);
        EXPECT_EQ(w.OnGroundContact(&pair, &contact, &g.contacts[0]), c.kept) << c.ny;
        EXPECT_EQ(w.Grounded, c.grounded) << c.ny;
        EXPECT_EQ(w.Touched, uint32_t(c.kept)) << c.ny;
    }
}

class Search : public leveltest::Level
{
};

TEST_F(Search, AtomicsWithoutNamesAreLoggedOnceEachAndNamedOnesAreFound)
{
    leveltest::WriteModel(root + "plain.dff");
    leveltest::ModelSpec named;
    named.userData = {"MainBody"};
    leveltest::WriteModel(root + "named.dff", named);
    VpClump *plain = LoadClumpFile((root + "plain.dff").c_str());
    VpClump *body = LoadClumpFile((root + "named.dff").c_str());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(FindAtomicByName(plain, "MainBody"), nullptr);
    const std::string log = ReadLog();
    size_t count = 0;
    for (size_t at = log.find("No User Data Array"); at != std::string::npos; at = log.find("No User Data Array", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    EXPECT_NE(FindAtomicByName(body, "MainBody"), nullptr);
    EXPECT_EQ(FindAtomicByName(body, "mainbody"), nullptr);
    EXPECT_EQ(FindAtomicByName(nullptr, "MainBody"), nullptr);
    // The bounds in the clump's model space cover the box.
    float lower[3], upper[3];
    EmptyBox(lower, upper);
    AtomicBounds bounds = {lower, upper, 0};
    VpClumpForAllAtomics(body, AtomicBoundsCallback, &bounds);
    EXPECT_EQ(bounds.started, 1u);
    EXPECT_LT(lower[0], upper[0]);
    VpClumpDestroy(plain);
    VpClumpDestroy(body);
}
} // namespace

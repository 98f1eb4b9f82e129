// The random-number plug-in.
#include <gtest/gtest.h>

#include <vector>

#include "core_test_engine.h"
#include "vnsdk/plugin/random/vprandom.h"

namespace
{
class RandomTest : public coretest::StartedEngine
{
protected:
    void RegisterPlugins() override { ASSERT_TRUE(VpRandomPluginAttach()); }
};

std::vector<VnUInt32> Draw(int n)
{
    std::vector<VnUInt32> v;
    for (int i = 0; i < n; ++i)
        v.push_back(VpRandomNext());
    return v;
}

// The generator from its definition, independent of the plug-in's pointers.
std::vector<VnUInt32> Reference(int n)
{
    VnUInt32 s[31];
    // One seed word fills a ring of 31 by a linear congruential step; each output then adds two
    // words 3 places apart.
    s[0] = 0x9A319039u;
    for (int i = 1; i < 31; ++i)
        s[i] = s[i - 1] * 1103515245u + 12345u;
    int f = 3, r = 0;
    std::vector<VnUInt32> out;
    // The first 310 sums, ten rounds of the ring, are thrown away. The shift drops the lowest bit,
    // so results stay below 2^31.
    for (int i = 0; i < 310 + n; ++i)
    {
        s[f] += s[r];
        if (i >= 310)
            out.push_back(s[f] >> 1);
        f = (f + 1) % 31;
        r = (r + 1) % 31;
    }
    return out;
}

TEST_F(RandomTest, SequenceMatchesTheDefinitionAndRestartsWithTheEngine)
{
    const std::vector<VnUInt32> first = Draw(100);
    EXPECT_EQ(first, Reference(100));
    for (VnUInt32 v : first)
        EXPECT_LT(v, 0x80000000u);
    const VpRandomGlobals *g = _vpRandomGetGlobals();
    ASSERT_NE(g, nullptr);
    // Adding 31 keeps the dividend positive once front has wrapped: front 1 and rear 29 give 1 +
    // 31 - 29 = 3.
    EXPECT_EQ((g->front - g->state + 31 - (g->rear - g->state)) % 31, 3);

    ASSERT_TRUE(VnEngineStop());
    ASSERT_TRUE(VnEngineStart());
    // The restart must seed the state anew, not carry on from draw 100.
    EXPECT_EQ(Draw(100), first);
}
} // namespace

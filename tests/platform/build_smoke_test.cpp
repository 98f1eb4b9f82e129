#include <gtest/gtest.h>

// The test program links every platform layer; this keeps it from being empty
// while the layers are filled in.
TEST(Build, PlatformLayersLink)
{
    SUCCEED();
}

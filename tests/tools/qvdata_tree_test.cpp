// The sample tree: the same seed gives the same bytes, and the settings
// files, fonts and pictures are read back by the game's and engine's own
// readers with what the generator meant.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "framework/CamFunctions.h"
#include "framework/PhysicsWorld.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "tests/tools/qvdata_support.h"
#include "tests/vnsdk/vt2d_test_support.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/tool/png/vtpng.h"

namespace
{
using qvdatatest::Sample;

// Checks the generator from both ends: whole trees are compared by hash, then single files are
// opened with the readers that use them. The tree of seed 1 is generated on first use and shared
// by the tests, so a test that leaves a file in it would disturb the file counts. Further trees
// get folders of their own, named with the process id, and are removed when they go out of scope.
// The engine fixtures ask for the sample before they start their engine, so that generation is
// over by then.
TEST(QvdataTree, SameSeedSameBytesOtherSeedOtherBytes)
{
    ASSERT_TRUE(Sample().ok) << Sample().tree.error;
    int sampleFiles = 0, againFiles = 0, otherFiles = 0;
    const uint64_t sample = qvdatatest::HashTree(Sample().tree.root, &sampleFiles);
    {
        // This tree is generated afresh and not copied, since a copy would match by construction.
        // Its root differs from the sample's, so equal hashes also need that no file holds its own
        // folder's path. The block removes the tree before the next one is made.
        qvdatatest::Generated again("qvdata_again", 1);
        ASSERT_TRUE(again.ok) << again.tree.error;
        EXPECT_EQ(qvdatatest::HashTree(again.tree.root, &againFiles), sample);
        EXPECT_EQ(againFiles, sampleFiles);
        EXPECT_EQ(again.tree.bytes, Sample().tree.bytes);
    }
    qvdatatest::Generated other("qvdata_other", 2);
    ASSERT_TRUE(other.ok) << other.tree.error;
    EXPECT_NE(qvdatatest::HashTree(other.tree.root, &otherFiles), sample);
    // A seed changes contents but not the number of files.
    EXPECT_EQ(otherFiles, sampleFiles);
    // What the generator counted is what is on disk; Quorvane.ini is the game's to make.
    EXPECT_EQ(Sample().tree.files, sampleFiles);
    EXPECT_FALSE(std::filesystem::exists(Sample().Path("System/Quorvane.ini")));
    // The hash covers regular files only, so an empty folder would not show in it and has to be
    // looked for by name.
    for (const char *folder : {"System", "Save", "Data/Models", "Data/Textures", "Data/Levels", "Data/Sounds",
                               "Data/Video"})
        EXPECT_TRUE(std::filesystem::is_directory(Sample().Path(folder))) << folder;
}

// Each file of the tree has one writer: a second write of a path fails the
// run (one of the two writers' files would be lost), whatever its bytes.
TEST(QvdataTree, ASecondWriterOfAFileFailsTheRun)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("qvdata_twice_" + std::to_string(getpid()));
    qvdata::Tree tree;
    tree.root = root.string();
    tree.oneWriterEach = true;
    // Nothing has created the root or its Data folder yet, so the first write has to make both.
    EXPECT_TRUE(qvdata::WriteText(tree, "Data/a.txt", "one"));
    EXPECT_TRUE(qvdata::WriteText(tree, "Data/b.txt", "one"));
    // The text is the same in all three writes, and b.txt was accepted with it, so it is the
    // repeated path that is refused.
    EXPECT_FALSE(qvdata::WriteText(tree, "Data/a.txt", "one"));
    EXPECT_NE(tree.error.find("two writers made Data/a.txt"), std::string::npos) << tree.error;
    // The refused write is not counted.
    EXPECT_EQ(tree.files, 2);
    std::filesystem::remove_all(root);
}

TEST(QvdataRng, ForkedSequencesAreIndependentAndRepeatable)
{
    qvdata::Rng a(7), b(7);
    // The forks are taken before any draw. Parents with equal seeds and the same label give equal
    // sequences, while another label on the same parent gives a different one.
    qvdata::Rng fa = a.Fork("sounds"), fb = b.Fork("sounds"), fc = a.Fork("level");
    a.Next(); // drawing from the parent does not move a fork
    bool differs = false;
    for (int i = 0; i < 64; ++i)
    {
        const uint32_t x = fa.Next();
        EXPECT_EQ(x, fb.Next());
        // One difference in 64 draws is enough. Once it is found, the short circuit stops drawing
        // from fc.
        differs = differs || x != fc.Next();
        const float u = fa.Unit();
        // The result is dropped, but the draw keeps fb in step with fa; without it the next
        // round's comparison would be off by one draw. The Below call on fb does the same.
        fb.Unit();
        EXPECT_TRUE(u >= 0.0f && u < 1.0f);
        EXPECT_LT(fa.Below(5), 5);
        fb.Below(5);
    }
    EXPECT_TRUE(differs);
    // An empty range gives 0 instead of failing.
    EXPECT_EQ(fa.Below(0), 0);
}

class QvdataSettings : public worldtest::WorldEngine
{
  protected:
    char oldDir[1024] = "";
    void SetUp() override
    {
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        WorldEngine::SetUp();
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
    }
    void TearDown() override
    {
        // The working directory belongs to the whole process, so a test that moved must not leave
        // later tests in its folder.
        EXPECT_EQ(chdir(oldDir), 0);
        WorldEngine::TearDown();
    }
};

TEST_F(QvdataSettings, CameraIniHoldsEveryCameraTheGameUses)
{
    // LoadCameras is given no path, so the working directory has to be the generated System
    // folder.
    ASSERT_EQ(chdir(Sample().Path("System").c_str()), 0);
    // The log is made inside the shared sample here, which is why the test removes it at the end:
    // a leftover would add a file to a tree whose files are counted elsewhere.
    LogInit();
    CamFunctions cams;
    ASSERT_EQ(cams.LoadCameras(nullptr), 1);
    ASSERT_EQ(cams.GetCameraCount(), qvdata::kCameraCount);
    // The drive, reverse, cab and trailer cameras are the ones written for them.
    // Laid out from the road under the front axle, kept in the tractor's frame.
    EXPECT_FLOAT_EQ(cams.GetCamera(11)->Offset.z, -13.0f - qvdata::kTractorOriginZ);
    // Subtracting the origin shifts the offset into the tractor's frame: with an origin at 1.5, a
    // camera laid out at -26 would be stored at -27.5.
    EXPECT_FLOAT_EQ(cams.GetCamera(12)->Offset.z, -26.0f - qvdata::kTractorOriginZ);
    EXPECT_GT(cams.GetCamera(6)->Offset.z, 0.0f);
    EXPECT_FLOAT_EQ(cams.GetCamera(CamFunctions::GetTrailerCamera("box trailer"))->CameraMinDist, 8.0f);
    EXPECT_EQ(cams.GetCamera(51)->CamType, 4);
    EXPECT_FLOAT_EQ(cams.GetCamera(56)->FarClip, 800.0f);
    EXPECT_FLOAT_EQ(cams.GetCamera(0)->FoV.y, 1.0f);
    // Nothing was rewritten: the file was verified, not created.
    std::remove("Quorvane.log");
}

TEST_F(QvdataSettings, SurfacesTagsAndLevelSettingsReadBack)
{
    SurfaceRecord surfaces[kSurfaceCount];
    // No result is checked here, so a failed read can show only through the values compared below.
    ReadSurfaces(Sample().Path("Data/Levels/Surfaces.dat").c_str(), surfaces);
    EXPECT_FLOAT_EQ(surfaces[0].friction, 0.9f);
    EXPECT_FLOAT_EQ(surfaces[4].friction, 0.15f);
    EXPECT_FLOAT_EQ(surfaces[8].minFriction, 0.05f);

    const std::string tags = Sample().Path("Data/Tags.txt");
    char hint[256];
    for (const char *screen : {"Training", "Killa"})
        for (int i = 0; i < 10; ++i)
        {
            char key[16];
            std::snprintf(key, sizeof key, "Block%d", i);
            // The default is empty, so a missing key gives length 0 and fails the length check,
            // just as a hint of ten characters or fewer does.
            GetPrivateProfileString(screen, key, "", hint, sizeof hint, tags.c_str());
            EXPECT_GT(std::strlen(hint), 10u) << screen << " " << key;
        }

    const std::string level = Sample().Path("Data/Levels/Level.dat");
    // The default of 0 differs from the expected number, so a missing key cannot pass.
    EXPECT_EQ(GetPrivateProfileInt("General", "Clip", 0, level.c_str()), 300);
    EXPECT_EQ(GetPrivateProfileInt("General", "ClipBlue", 0, level.c_str()), 225);
    // Read as text, so the spelling counts: 0.830 would fail.
    GetPrivateProfileString("Sun", "X Offset", "", hint, sizeof hint, level.c_str());
    EXPECT_STREQ(hint, "0.83");
}

class QvdataFonts : public vt2dtest::Toolkit<worldtest::WorldEngine>
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Sample().ok) << Sample().tree.error;
        Toolkit::SetUp();
    }
};

TEST_F(QvdataFonts, FontsIniNamesSevenFontsThe2dToolkitReads)
{
    const std::string folder = Sample().Path("Data/Textures/Fonts/");
    // With the folder set here, the bare names from the ini file are enough for Vt2dFontRead.
    Vt2dFontSetPath(folder.c_str());
    const std::string ini = Sample().Path("Data/Fonts.ini");
    std::set<float> heights;
    for (int i = 0; i < qvdata::kFontCount; ++i)
    {
        char section[16], file[257];
        std::snprintf(section, sizeof section, "Font%d", i);
        GetPrivateProfileString(section, "File", "", file, sizeof file, ini.c_str());
        ASSERT_EQ(qvdata::FontName(i), file);
        Vt2dFont *font = Vt2dFontRead(file);
        ASSERT_NE(font, nullptr) << file;
        // Both end codes are included, hence the added one: codes 10 to 12 would be three glyphs.
        EXPECT_EQ(font->glyphCount, qvdata::kFontLastCode - qvdata::kFontFirstCode + 1) << file;
        EXPECT_NE(_vt2dFontGetGlyph(font, 'A'), nullptr);
        // A code outside the font's range gives null, not a substitute glyph.
        EXPECT_EQ(_vt2dFontGetGlyph(font, 200), nullptr);
        // Proportional: an 'i' is narrower than an 'M'.
        EXPECT_LT(_vt2dFontGetGlyph(font, 'i')->advance, _vt2dFontGetGlyph(font, 'M')->advance);
        EXPECT_GT(Vt2dFontGetStringWidth(font, "Quorvane", Vt2dFontGetHeight(font)), 0.0f);
        // The height is copied into the set before the font is destroyed, and equal heights
        // collapse into one entry.
        heights.insert(font->height);
        EXPECT_TRUE(Vt2dFontDestroy(font));
    }
    EXPECT_GE(heights.size(), 4u); // several sizes, not one font seven times
}

TEST_F(QvdataFonts, PicturesReadBackAtTheirSizes)
{
    // Registered before the first read, since the image reader picks its decoder by file
    // extension.
    ASSERT_TRUE(VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite));
    struct Case
    {
        const char *file;
        int width, height;
    };
    const Case cases[] = {{"Data/Textures/Cursors/cursor0.png", 32, 32},
                          {"Data/Textures/Loads/Training.png", 800, 600},
                          {"Data/Textures/Menu/Main/button.png", 128, 32},
                          {"Data/Textures/asphalt.png", 64, 64},
                          {"Data/Textures/envsky.png", qvdata::kEnvTextureSize, qvdata::kEnvTextureSize},
                          {"Data/Textures/Fonts/Carrot.bmp", 256, 128},
                          {"Data/Textures/Menu/Splash/QV.png", 800, 600},
                          {"Data/Textures/Menu/MAINMENU/NameBox.png", 256, 210},
                          {"Data/Textures/Menu/Options/Bar.png", 399, 44},
                          {"Data/Textures/Menu/Options/Exit.png", 70, 40},
                          {"Data/Textures/Menu/Options/Controls-On.png", 320, 42},
                          {"Data/Textures/Menu/Options/Training.png", 444, 64},
                          {"Data/Textures/Menu/CREDITS/Back.png", 800, 600}};
    for (const Case &c : cases)
    {
        VnImage *image = VnImageRead(Sample().Path(c.file).c_str(), nullptr);
        // A picture that cannot be read ends the test, because its fields are used next; a wrong
        // size is only noted and the remaining pictures are still checked.
        ASSERT_NE(image, nullptr) << c.file;
        EXPECT_EQ(image->width, c.width) << c.file;
        EXPECT_EQ(image->height, c.height) << c.file;
        VnImageDestroy(image);
    }
    // The cursor is clear beside its arrow and opaque on it.
    VnImage *cursor = VnImageRead(Sample().Path("Data/Textures/Cursors/cursor0.png").c_str(), nullptr);
    ASSERT_NE(cursor, nullptr);
    // The stride is in bytes, so the row is found on the byte pointer before the cast. Row 10
    // crosses the arrow at column 2 and is beside it at column 30.
    const VnRGBA *row = reinterpret_cast<const VnRGBA *>(cursor->pixels + 10 * cursor->stride);
    EXPECT_EQ(row[2].alpha, 255);
    EXPECT_EQ(row[30].alpha, 0);
    VnImageDestroy(cursor);
}

TEST_F(QvdataFonts, GunSightOverlaysReadByNameFromTheParticlesFolderClearWhereTheViewShows)
{
    // Registered again because each test starts an engine of its own.
    ASSERT_TRUE(VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite));
    // As the gun sight reads them: by name along the particles folder.
    const std::string particles = Sample().Path("Data/Textures/particles/");
    VnImageSetPath(particles.c_str());
    for (const qvdata::Overlay &o : qvdata::Overlays())
    {
        VnTexture *t = VnTextureRead(o.name, nullptr);
        ASSERT_NE(t, nullptr) << o.name;
        ASSERT_NE(t->raster, nullptr) << o.name;
        // The raster has to keep the picture's exact size, without being scaled on loading.
        EXPECT_EQ(VnRasterGetWidth(t->raster), o.size) << o.name;
        EXPECT_EQ(VnRasterGetHeight(t->raster), o.size) << o.name;
        VnTextureDestroy(t);
    }
    // The search path is cleared once the reads by name are done; the probes below give full
    // paths.
    VnImageSetPath("");
    // The screen is the top-left 800 x 600 of the full-screen ones.
    const struct
    {
        const char *name;
        int x, y;
        // The mirror probes sit on both sides of the frame's edges: column 60 is opaque and 61
        // clear, 194 is clear and 195 opaque, so an edge moved by one pixel fails. The right-hand
        // picture is thus 61 columns wide, from 195 to 255.
        bool opaque;
    } probes[] = {{"crosshairs", 400, 300, false}, // the aim point
                  {"crosshairs", 500, 250, false}, // through the lens
                  {"crosshairs", 400, 200, true},  // the upright hair
                  {"crosshairs", 20, 20, true},    // round the lens
                  {"crosshairs", 900, 900, false}, // off the screen
                  {"snapshot", 400, 150, false},   {"snapshot", 62, 47, true},
                  {"snapshot", 700, 76, true},     {"snapshot", 900, 700, false},
                  {"lockedon", 32, 32, true},      {"lockedon", 2, 2, false},
                  {"inrange", 32, 32, false},      {"inrange", 47, 47, true},
                  // The mirrors' two frame pictures and the clear rest.
                  {"mirror", 0, 0, true},          {"mirror", 60, 135, true},
                  {"mirror", 61, 60, false},       {"mirror", 195, 135, true},
                  {"mirror", 194, 60, false},      {"mirror", 255, 136, false}};
    for (const auto &p : probes)
    {
        VnImage *image = VnImageRead((particles + p.name + ".png").c_str(), nullptr);
        ASSERT_NE(image, nullptr) << p.name;
        // The cast below steps four bytes per pixel, which is right only at this depth.
        ASSERT_EQ(image->depth, 32);
        // Probe (62, 47) lies 47 strides down and 248 bytes along the row.
        const VnRGBA &c = reinterpret_cast<const VnRGBA *>(image->pixels + p.y * image->stride)[p.x];
        // The two bounds leave a gap: an alpha from 1 to 199 fails whichever way the probe is
        // marked.
        if (p.opaque)
            EXPECT_GE(c.alpha, 200) << p.name << " " << p.x << " " << p.y;
        else
            EXPECT_EQ(c.alpha, 0) << p.name << " " << p.x << " " << p.y;
        // Destroyed last, since c refers into the image's own pixels.
        VnImageDestroy(image);
    }
}
} // namespace

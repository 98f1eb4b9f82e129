// Every kind of file of the generated tree, and the files the game writes
// into it (a profile, the key bindings), deleted, cut to half its length and
// filled with noise, each handed to the loader the game reads it with: the
// loader takes its documented fallback and says so in the log, and never
// crashes or hangs. Each load runs in a child process (forked from the
// started engine) with a time limit, so that a crash or a hang is reported
// for its file and damage, and the other loads still run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "framework/CamFunctions.h"
#include "framework/KeyMapper.h"
#include "framework/LevelFiles.h"
#include "framework/LoadScreen.h"
#include "framework/Manager.h"
#include "framework/PhysicsWorld.h"
#include "framework/Scene.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "menus/MenuServices.h"
#include "objects/vehicles/InterstateCar.h"
#include "objects/vehicles/SemiDrivetrain.h"
#include "objects/vehicles/Semi.h"
#include "objects/vehicles/UrbanCar.h"
#include "objects/vehicles/VehicleData.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/sound/smanim.h"
#include "platform/sound/sounddevice.h"
#include "platform/video/vpmedia.h"
#include "platform/win/winapi.h"
#include "tests/tools/damage_support.h"
#include "tests/tools/qvdata_support.h"
#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/morph/vpmorph.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/tool/2d/font.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/tool/bmp/vtbmp.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"

namespace
{
namespace fs = std::filesystem;

// Used for the log: the whole file as one string, so that a fragment can be searched for across
// it.
std::string ReadText(const std::string &path)
{
    const std::vector<uint8_t> bytes = qvdatatest::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

using damagetest::Damage;
using damagetest::Damaged;
using damagetest::kDamageNames;
using damagetest::WriteBytes;

// What a loader found: whether it took the documented fallback.
struct Family
{
    // Names the family in failure messages only; nothing is chosen by it.
    const char *kind;
    // The file of the tree this family is tried on, relative to the root.
    std::function<std::string(const std::string &root)> pick;
    // Loads the damaged file as the game does (in the child, the current
    // folder the tree's System folder); true when the result is the
    // documented fallback.
    std::function<bool(const std::string &root, const std::string &file, Damage damage)> load;
    // A fragment the log holds afterwards, per damage; null where the
    // loader's fallback is silent by design (a text settings file of noise
    // reads as one without the keys: every key takes its default).
    const char *logLine[3];
};

// The first file (in sorted order) below `folder` of the tree whose name
// ends with `suffix`, any case.
std::string First(const std::string &root, const std::string &folder, const std::string &suffix)
{
    std::vector<std::string> found;
    // The iteration order is unspecified, so all matches are collected and sorted below. A folder
    // that does not exist makes the iterator throw.
    for (const auto &e : fs::recursive_directory_iterator(root + "/" + folder))
    {
        std::string name = e.path().filename().string();
        std::string lower = name;
        // Both sides are lowered, so a suffix "Level.dat" also finds "LEVEL.DAT". It is a suffix
        // and not a full name: a longer name with the same ending matches too.
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        std::string want = suffix;
        std::transform(want.begin(), want.end(), want.begin(), ::tolower);
        // The length test comes first because the subtraction below is unsigned: a 3-letter name
        // against a 7-letter suffix would wrap to a huge offset.
        if (e.is_regular_file() && lower.size() >= want.size() &&
            lower.compare(lower.size() - want.size(), want.size(), want) == 0)
            found.push_back(fs::relative(e.path(), root).generic_string());
    }
    // Sorting gives the same file on each run over the same tree, so a failure can be repeated.
    std::sort(found.begin(), found.end());
    // An empty string means no match; the sweep then stops with an assertion that names the
    // family.
    return found.empty() ? std::string() : found.front();
}

// Binds folder and suffix now and searches only when the sweep calls it. The lambda copies the
// pointers, not the text, so the arguments must live as long as the table; string literals do.
std::function<std::string(const std::string &)> Under(const char *folder, const char *suffix)
{
    return [=](const std::string &root) { return First(root, folder, suffix); };
}

// The engine files read by name with the engine's own readers: the result
// is none, and the game's callers log it.
template <typename T, typename Read, typename Destroy> bool ReadsNothing(Read read, Destroy destroy)
{
    // T cannot be deduced from the arguments, so callers name it. An object that was made after
    // all is destroyed and counts as a missed fallback.
    T *made = read();
    if (!made)
        return true;
    destroy(made);
    return false;
}

// The 2D toolkit on a camera of its own, as the game's 2D half opens it.
bool Open2d()
{
    // Called only from loads in a child process. Nothing made here is released, because the child
    // ends straight after its load and takes the camera, frame and raster with it.
    VnFrame *frame = VnFrameCreate();
    VnCamera *camera = VnCameraCreate();
    if (!frame || !camera)
        return false;
    VnCameraSetFrame(camera, frame);
    camera->frameBuffer = VnRasterCreate(800, 600, 0, vnRASTERTYPECAMERA);
    // The toolkit is opened only if the raster was made; false makes the calling family report a
    // missed fallback.
    return camera->frameBuffer && Vt2dOpen(camera);
}

// True only for a clean refusal: no handle and an error code. Used for samples and engine sound
// models; the samples also accept a cut file that loads, the models do not.
bool SoundLoadFails(const std::string &file)
{
    SmAnimStartBlock start = {};
    // A loopback device needs no sound hardware. If the device or the sound system does not start,
    // the result is false, so a broken setup cannot pass as a refused file.
    start.device = SndDeviceOpenLoopback(22050);
    if (!start.device || SmAnimInit(&start) != SMANIM_OK)
        return false;
    int32_t error = 0;
    const uint32_t handle = SmAnimLoad(SMANIM_LOAD_SAMPLE, file.c_str(), 0, &error);
    if (handle)
        SmAnimDestroy(handle);
    // Both halves count: a handle with an error, or no handle without an error, is a failure. The
    // handle keeps its number after being destroyed above, so it can still be tested.
    return error != SMANIM_OK && !handle;
}

const std::vector<Family> &Families()
{
    // Built once, on first use, and run in this order. In each entry pick runs in the parent on
    // the intact tree and load runs in the child on the damaged file. The three log fragments
    // follow the order of the Damage enumerators: deleted, truncated, noise.
    static const std::vector<Family> families = {
        {"profile",
         [](const std::string &) { return std::string("Save/SWEEP.prf"); },
         [](const std::string &, const std::string &file, Damage damage)
         {
             // A profile that loads from a damaged file means the damage went unnoticed. Otherwise
             // a file that existed must now lie beside its old place with ".bad" added; a deleted
             // one has nothing to set aside.
             if (LoadPlayerProfile(file.c_str()))
                 return false;
             // A file there was is set aside, never lost.
             return damage == Damage::Deleted || fs::exists(file + ".bad");
         },
         {"Could not open Player Profile", "is too short: set aside", "is no profile: set aside"}},
        {"settings",
         [](const std::string &) { return std::string("System/Quorvane.ini"); },
         [](const std::string &, const std::string &, Damage damage)
         {
             const char *ini = GetIniFilePath();
             // 77 is the answer asked for when the key cannot be read, which keeps it apart from a
             // value really in the file. A deleted file is made again and must give 5; noise has
             // no such key and gives 77; a cut file gives either, depending on whether the key
             // lies before the cut.
             const uint32_t mode = GetPrivateProfileInt("Display", "Mode", 77, ini);
             return ini[0] &&
                    (damage == Damage::Truncated ? mode == 5 || mode == 77
                                                 : mode == (damage == Damage::Deleted ? 5u : 77u));
         },
         {"Quorvane.ini File Created With Default Settings", "Quorvane.ini File Verified",
          "Quorvane.ini File Verified"}},
        {"cameras",
         [](const std::string &) { return std::string("System/camera.ini"); },
         [](const std::string &, const std::string &file, Damage damage)
         {
             // For a cut or noisy file it is enough that loading ends normally; the camera values
             // are not compared. Only deletion has a further condition, that the file exists
             // again.
             CamFunctions cams;
             cams.LoadCameras(nullptr);
             // A missing file is made again with the defaults (in the
             // spelling the game gives it).
             return damage != Damage::Deleted || WinFileExists(file.c_str());
         },
         {"camera.ini File Created With Default Settings", "camera.ini File Verified",
          "camera.ini File Verified"}},
        {"bindings",
         [](const std::string &) { return std::string("System/Key.dat"); },
         [](const std::string &root, const std::string &, Damage)
         {
             // One mapper reads the damaged file, the other supplies the defaults to compare with
             // byte by byte. ReadBindings must still return 1. SetUp saved the default bindings,
             // so equal tables alone do not prove that the damage was noticed; the log fragment
             // does.
             KEYMAPPER read, defaults;
             read.SetFolder((root + "/System/").c_str());
             defaults.DefaultAllBindings();
             return read.ReadBindings(1) == 1 &&
                    std::memcmp(read.keyboard, defaults.keyboard, sizeof read.keyboard) == 0;
         },
         {"Key.dat not found: default bindings", "Key.dat is damaged: default bindings",
          "Key.dat is damaged: default bindings"}},
        {"surfaces",
         Under("Data/Levels", "Surfaces.dat"),
         [](const std::string &, const std::string &file, Damage)
         {
             // Checks ranges, not exact values, because a cut file may still hold some good
             // records. Friction must be finite and not negative, since noise read as floats can
             // give NaN or infinity; the slip rate only has to be finite.
             SurfaceRecord surfaces[kSurfaceCount];
             ReadSurfaces(file.c_str(), surfaces);
             for (const SurfaceRecord &s : surfaces)
                 if (!std::isfinite(s.friction) || s.friction < 0 || !std::isfinite(s.slipRate))
                     return false;
             return true;
         },
         {"Surfaces: ", nullptr, nullptr}},
        {"level settings",
         [](const std::string &root)
         { return First(root, "Data/Levels/" + std::string(qvdata::kLevelName), "Level.dat"); },
         [](const std::string &, const std::string &file, Damage damage)
         {
             // Both readers go over the same file. Deleted and noisy files must give the exact
             // defaults: fog off, distance 100, density 0.05 and clip 300. A cut file may keep
             // real settings from its first half, so there only finite fog numbers are required.
             const LevelFog fog = ReadLevelFog(file.c_str());
             const LevelView view = ReadLevelView(file.c_str());
             const bool defaults =
                 fog.on == 0 && fog.distance == 100.0f && fog.density == 0.05f && view.clip == 300;
             return std::isfinite(fog.distance) && std::isfinite(fog.density) &&
                    (damage == Damage::Truncated || defaults);
         },
         {"not found: default fog", nullptr, nullptr}},
        {"hints",
         Under("Data", "Tags.txt"),
         [](const std::string &, const std::string &file, Damage)
         {
             // Each row must hold a terminator within its own size. memchr stops at the end of the
             // row, where strlen would run on into the next one.
             char hints[kLoadScreenHints][kLoadScreenHintSize];
             ReadLoadScreenHints(file.c_str(), "Load1.bmp", hints);
             for (const char *hint : hints)
                 if (!std::memchr(hint, 0, kLoadScreenHintSize))
                     return false;
             return true;
         },
         {"Tags.txt not found: no hints", nullptr, nullptr}},
        {"city traffic list",
         Under("Data/Levels", "UrbanCars.dat"),
         [](const std::string &, const std::string &file, Damage damage)
         {
             UrbanCarList list;
             // Only a missing list has a known count, 0. What a cut or noisy list yields is left
             // open, as long as the reader comes back.
             const int32_t taken = ReadUrbanCarList(file.c_str(), 0, &list);
             return damage != Damage::Deleted || taken == 0;
         },
         // The loader of the city cars logs a missing list ("CreateUrbanCars: no car list").
         {nullptr, nullptr, nullptr}},
        {"highway traffic list",
         Under("Data/Levels", "InterstateCars.dat"),
         [](const std::string &, const std::string &file, Damage damage)
         {
             // Feeds whatever end the reader returns into the stretch calculation, as noise may
             // give an absurd number. The start must still be an index from 0 to 299 for a track
             // of 300 points. A missing file must give an end of 0.
             const int32_t end = ReadInterstateTrackEnd(file.c_str(), 0);
             const InterstateStretch s = InterstateStretchOf(end, 300, 5, 0);
             return s.start >= 0 && s.start < 300 && (damage != Damage::Deleted || end == 0);
         },
         {"Track 0 Num Points 0", nullptr, nullptr}},
        {"vehicle data",
         Under("Data/Models/Trucks", "Car.dat"),
         [](const std::string &, const std::string &file, Damage)
         {
             // The drivetrain is attached before the read, and the path goes in through DataPath,
             // because Read takes no file name. It must return 1 even without a file, and the mass
             // must be positive and finite: a zero or NaN mass would spoil whatever divides by it.
             SEMI semi(nullptr);
             semi.Drivetrain = new SEMIDRIVETRAIN(&semi, &semi, 1);
             std::snprintf(semi.DataPath, sizeof semi.DataPath, "%s", file.c_str());
             return VehicleData::Read(&semi, VehicleKind::Tractor) == 1 && semi.mass > 0 &&
                    std::isfinite(semi.mass);
         },
         {"not found: the vehicle takes its default values", nullptr, nullptr}},
        {"models",
         Under("Data/Models/Props", ".dff"),
         [](const std::string &, const std::string &file, Damage) {
             // No exception for a cut file: half a model must be refused as well, not returned
             // with parts missing.
             return ReadsNothing<VpClump>([&] { return LoadClumpFile(file.c_str()); },
                                          VpClumpDestroy);
         },
         {"Could not open model", "Could not read model", "Could not read model"}},
        {"worlds",
         Under("Data/Levels", ".bsp"),
         [](const std::string &, const std::string &file, Damage)
         {
             // Only the returned world is judged; result is there because the loader wants
             // somewhere to put its details.
             WorldFileResult result;
             return ReadsNothing<VpWorld>([&] { return LoadWorldFile(file.c_str(), &result); },
                                          VpWorldDestroy);
         },
         {nullptr, nullptr, nullptr}},
        {"texture dictionaries",
         Under("Data/Levels", ".txd"),
         [](const std::string &, const std::string &file, Damage damage)
         {
             // The stream is null for a deleted file, so the chunk search and the close below are
             // both guarded. The search has to succeed before the read, which starts where the
             // search left the stream.
             VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, file.c_str());
             VnTexDictionary *d = nullptr;
             if (s && VnStreamFindChunk(s, vnCHUNKTEXDICTIONARY, nullptr, nullptr))
                 d = VnTexDictionaryStreamRead(s);
             if (s)
                 VnStreamClose(s, nullptr);
             // Noted while d is still valid, so the dictionary can be destroyed before the
             // verdict. A cut file may give a dictionary or none.
             const bool none = !d;
             if (d)
                 VnTexDictionaryDestroy(d);
             // The scene then makes an empty dictionary of its own.
             return none || damage == Damage::Truncated;
         },
         {nullptr, nullptr, nullptr}},
        {"animations",
         Under("Data/Models", ".anm"),
         [](const std::string &, const std::string &file, Damage damage)
         {
             // After being destroyed, the pointer is only compared with null and never followed. A
             // cut animation passes either way; noise or a missing file must give none.
             VtAnimAnimation *a = VtAnimAnimationRead(file.c_str());
             if (a)
                 VtAnimAnimationDestroy(a);
             return damage == Damage::Truncated || !a;
         },
         {nullptr, nullptr, nullptr}},
        {"splines",
         Under("Data/Levels", ".spl"),
         [](const std::string &, const std::string &file, Damage) {
             // Half a spline must be refused. The fragment for a cut file is just "Could not", the
             // common start of the other two, because the place of the cut decides which step
             // fails first.
             return ReadsNothing<VpSpline>([&] { return LoadSplineFile(file.c_str()); },
                                           VpSplineDestroy);
         },
         {"Could not open stream", "Could not", "Could not find chunk"}},
        {"delta morphs",
         Under("Data", ".dma"),
         [](const std::string &, const std::string &file, Damage)
         {
             // Cut delta morphs get no exception either: the reader has to return null for all
             // three kinds of damage.
             return ReadsNothing<VpDMorphAnimation>(
                 [&] { return VpDMorphAnimationRead(file.c_str()); }, VpDMorphAnimationDestroy);
         },
         {nullptr, nullptr, nullptr}},
        {"png pictures",
         Under("Data", ".png"),
         [](const std::string &, const std::string &file, Damage)
         {
             // Depends on the picture formats registered in SetUp. Without them the read could
             // fail for lack of a reader, and this would pass without trying the decoder.
             return ReadsNothing<VnImage>([&] { return VnImageRead(file.c_str(), nullptr); },
                                          VnImageDestroy);
         },
         {nullptr, nullptr, nullptr}},
        {"bmp pictures",
         Under("Data", ".bmp"),
         [](const std::string &, const std::string &file, Damage)
         {
             return ReadsNothing<VnImage>([&] { return VnImageRead(file.c_str(), nullptr); },
                                          VnImageDestroy);
         },
         {nullptr, nullptr, nullptr}},
        {"fonts",
         Under("Data", ".met"),
         [](const std::string &, const std::string &file, Damage damage)
         {
             // Without the toolkit no font could be made, and a null font would look like the
             // fallback, so a failed start counts as a failure.
             if (!Open2d())
                 return false;
             // Vt2dFontRead gets a bare name, so the folder has to be set first. For
             // "<root>/Data/Fonts/a.met" the path becomes "<root>/Data/Fonts/" and the name "a";
             // parent_path drops the last slash, so it is added again.
             Vt2dFontSetPath((fs::path(file).parent_path().string() + "/").c_str());
             const std::string name = fs::path(file).stem().string();
             // The glyphs before the cut may still make a font.
             return ReadsNothing<Vt2dFont>([&] { return Vt2dFontRead(name.c_str()); },
                                           Vt2dFontDestroy) ||
                    damage == Damage::Truncated;
         },
         {nullptr, nullptr, nullptr}},
        // A font list of noise names no font: every entry is logged.
        {"font list",
         Under("Data", "Fonts.ini"),
         [](const std::string &root, const std::string &, Damage damage)
         {
             if (!Open2d())
                 return false;
             // Written in the child's copy of the manager, so the parent and the later loads keep
             // theirs. The folders have to be in place before the text manager is built.
             std::snprintf(g_manager->dataFolder, sizeof g_manager->dataFolder, "%s/Data",
                           root.c_str());
             std::snprintf(g_manager->texturesFolder, sizeof g_manager->texturesFolder,
                           "%s/Data/Textures", root.c_str());
             Vt2dFontSetPath((root + "/Data/Textures/Fonts/").c_str());
             // The fonts are examined right after construction, with no separate load call, so the
             // constructor is the loader being tried.
             TEXT_MANAGER text(nullptr);
             int32_t made = 0;
             // An entry counts only if both the FONT and the font inside it exist; empty slots are
             // allowed.
             for (const FONT *f : text.fonts)
                 made += f && f->font ? 1 : 0;
             // The first half of a cut list may still name usable fonts, so any count passes
             // there.
             return made == 0 || damage == Damage::Truncated;
         },
         {"No Font", nullptr, "No Font"}},
        {"shared level settings",
         Under("Data/Levels", "Level.dat"),
         [](const std::string &, const std::string &file, Damage damage)
         { return ReadLevelView(file.c_str()).clip == 300 || damage == Damage::Truncated; },
         {"not found: default clip and colours", nullptr, nullptr}},
        // Half a sample plays the half there is.
        {"sounds",
         Under("Data/Sounds", ".wav"),
         [](const std::string &, const std::string &file, Damage damage)
         { return SoundLoadFails(file) || damage == Damage::Truncated; },
         {nullptr, nullptr, nullptr}},
        {"engine sound models",
         Under("Data/Sounds", ".smx"),
         [](const std::string &, const std::string &file, Damage) { return SoundLoadFails(file); },
         {nullptr, nullptr, nullptr}},
        // Half a clip or a song plays the half there is.
        {"clips",
         Under("Data", ".bik"),
         [](const std::string &, const std::string &file, Damage damage)
         {
             // For a cut clip the result does not matter, but opening and closing it still has to
             // end without a crash and within the time limit.
             return ReadsNothing<VpClip>([&] { return VpClipOpen(file.c_str()); }, VpClipClose) ||
                    damage == Damage::Truncated;
         },
         {nullptr, nullptr, nullptr}},
        {"songs",
         Under("Data", ".3rm"),
         [](const std::string &, const std::string &file, Damage damage)
         {
             // Same rule as for clips: missing or noisy songs must not open, cut ones may.
             return ReadsNothing<VpMusic>([&] { return VpMusicOpen(file.c_str()); },
                                          VpMusicClose) ||
                    damage == Damage::Truncated;
         },
         {nullptr, nullptr, nullptr}},
    };
    return families;
}

// The parent holds the started engine, the generated tree and the files the game writes. Each load
// forks from it, so a child starts with all of this ready, and what it does to memory is lost when
// it ends. Only changes to files and the exit code come back.
class DamagedTree : public worldtest::WorldEngine
{
  protected:
    // Attaches the plugins whose data the families read: morphs, delta morphs, splines and
    // animations. Without them a loader could refuse even an intact file, and the sweep would take
    // that for the fallback.
    void RegisterPlugins() override
    {
        ASSERT_TRUE(VpHAnimPluginAttach());
        ASSERT_TRUE(VpMorphPluginAttach());
        ASSERT_TRUE(VpDMorphPluginAttach());
        ASSERT_TRUE(VpSplinePluginAttach());
        ASSERT_TRUE(VtAnimInitialize());
    }
    void SetUp() override
    {
        // Checked first, because the steps below build their paths from this tree.
        ASSERT_TRUE(tree.ok) << tree.tree.error;
        WorldEngine::SetUp();
        VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite);
        VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite);
        // Kept before the folder changes, so that TearDown can go back.
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        // The loaders expect to run with System as the current folder. Children inherit it through
        // fork.
        ASSERT_EQ(chdir(tree.Path("System").c_str()), 0);
        // Comes after the chdir: the sweep looks for the log at System/Quorvane.log.
        LogInit();
        // The files the game writes, made by its own writers.
        manager = new MANAGER();
        // The global and the save folder are set before the profile is written, so that it lands
        // in this tree and not in a real save folder.
        g_manager = manager;
        std::snprintf(manager->saveFolder, sizeof manager->saveFolder, "%s",
                      tree.Path("Save").c_str());
        fs::create_directories(tree.Path("Save"));
        PlayerProfile *p = CreatePlayerProfile();
        // This name gives Save/SWEEP.prf, the fixed path the profile family returns. That family
        // does not search the tree, so the two names have to change together.
        std::snprintf(p->name, sizeof p->name, "SWEEP");
        ASSERT_TRUE(SavePlayerProfile(p));
        delete p;
        // Writes System/Key.dat, the original that the bindings family damages. The folder is
        // given with its slash at the end, as in that family's load.
        KEYMAPPER keys;
        keys.SetFolder((tree.Path("System") + "/").c_str());
        keys.DefaultAllBindings();
        ASSERT_EQ(keys.SaveAllBindings(), 1);
    }
    void TearDown() override
    {
        // Cleared before the delete, so that nothing reaches a deleted manager through the global.
        g_manager = nullptr;
        delete manager;
        // Leaves the tree before the fixture, and the tree with it, is destroyed.
        EXPECT_EQ(chdir(oldDir), 0);
        WorldEngine::TearDown();
    }

    // Runs the family's loader on the damaged file in a child; empty when
    // it took its fallback, else what went wrong.
    std::string Try(const Family &family, const std::string &file, Damage damage)
    {
        // RunInChild sets this only when the child ended by itself, so it is read only after the
        // fault text proved empty.
        int code = 0;
        const std::string fault = damagetest::RunInChild(
            kSecondsPerLoad,
            [&]
            {
                // Runs before the loader, so that its messages have a log to go to in this
                // process.
                LogInit();
                // 3 stands for a missed fallback. It differs from 0 and from the other exit codes,
                // which are reported below with their number.
                return family.load(tree.tree.root, file, damage) ? 0 : 3;
            },
            &code);
        if (!fault.empty())
            return fault;
        if (code == 3)
            return "it did not take its fallback";
        // The load neither returned a verdict nor died of a signal: something else ended the
        // process with a code of its own.
        if (code != 0)
            return "it ended with code " + std::to_string(code) +
                   " (a sanitizer report?)";
        return {};
    }

    // Limit for one load, not for the sweep. The child's alarm ends it after this time, and
    // RunInChild reports that as a hang.
    static constexpr unsigned kSecondsPerLoad = 60;
    // Built with the fixture, before SetUp runs, which is why SetUp can start by checking whether
    // it succeeded.
    qvdatatest::Generated tree{"damaged_tree", 1, qvdatatest::Generated::CopyOfFirst{}};
    MANAGER *manager = nullptr;
    char oldDir[4096] = {};
};

TEST_F(DamagedTree, EveryKindOfFileDeletedCutOrNoiseGivesItsFallbackAndALogLine)
{
    const auto started = std::chrono::steady_clock::now();
    for (const Family &family : Families())
    {
        // Picked while the tree is intact: the previous family's file was already written back.
        const std::string relative = family.pick(tree.tree.root);
        // An assertion, so a tree without such a file ends the sweep. The checks inside the loop
        // are expectations, so one bad load does not hide the others.
        ASSERT_FALSE(relative.empty()) << family.kind << ": the tree holds no such file";
        const std::string file = tree.Path(relative);
        // Held in memory for the whole inner loop, both as the source of each damage and for
        // putting the file back.
        const std::vector<uint8_t> original = qvdatatest::ReadFile(file);
        for (Damage damage : {Damage::Deleted, Damage::Truncated, Damage::Noise})
        {
            // The enumerator's number is the index here and in logLine, so the enum, the names and
            // the fragments must keep the same order.
            const char *name = kDamageNames[int(damage)];
            // Each damage starts from the original bytes, not from the last damage. A 10-byte file
            // is cut to 5 bytes, or becomes 64 bytes of noise, the least used. The noise is seeded
            // with the original length, so it is the same on each run.
            Damaged(file, damage, original);
            const std::string fault = Try(family, file, damage);
            EXPECT_EQ(fault, "") << family.kind << " " << relative << " " << name;
            // Null means the family asks for no log line for this damage.
            const char *line = family.logLine[int(damage)];
            if (line)
            {
                // Read after the child has ended. The child leaves through _exit, which flushes no
                // C streams, so a line is found only if the logger had already written it out.
                const std::string log = ReadText(tree.Path("System/Quorvane.log"));
                EXPECT_NE(log.find(line), std::string::npos)
                    << family.kind << " " << relative << " " << name << ": no \"" << line
                    << "\" in\n"
                    << log;
            }
            // The file as it was, for the next damage; a profile set aside
            // goes back too.
            fs::remove(file + ".bad");
            // Creates the file again after a deletion and replaces whatever default file the
            // loader may have written in its place.
            WriteBytes(file, original);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("damage sweep: %zu kinds, 3 damages each, %.1f s\n", Families().size(), seconds);
}
} // namespace

// The generator's random sequence, its files and the engine it writes with.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/d3d9/d3d9record.h"
#include "tools/qvdata/qvdata.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/dmorph/vpdmorph.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/matfx/vpmatfx.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/tool/bmp/vtbmp.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/world/baworld.h"

namespace qvdata
{
// ---- Rng ------------------------------------------------------------------------

Rng Rng::Fork(const char *module) const
{
    // FNV-1a over the name, mixed with this generator's state.
    uint64_t h = 0xCBF29CE484222325ull;
    // A null name hashes like an empty one.
    for (const char *p = module; p && *p; ++p)
        h = (h ^ static_cast<uint8_t>(*p)) * 0x100000001B3ull;
    Rng r(0);
    // This generator isn't advanced, so forks don't depend on each other's order: the same state
    // and name give the same sequence again.
    r.state = state ^ h;
    return r;
}

// An xorshift step with a multiplied output; the product isn't kept in the state. The state must
// not be zero, since the shifts would leave it there and return only zeros.
uint32_t Rng::Next()
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
}

// Keeps 24 bits, as many as a float holds exactly, so the result runs from 0 to 16777215/16777216
// and never reaches 1.
float Rng::Unit() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }

// Rounding in the sum can still return hi itself, as with 1 to 2.
float Rng::Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }

// An n of zero or less returns 0 without drawing, so the sequence doesn't move on.
int32_t Rng::Below(int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }

// ---- Tree and files ---------------------------------------------------------------

bool Tree::Fail(const std::string &why)
{
    // Keeps the first reason, the one nearest the cause. The false result lets callers fail and
    // return in one statement.
    if (error.empty())
        error = why;
    return false;
}

bool MakeFolder(Tree &tree, const std::string &relative)
{
    std::error_code ec;
    std::filesystem::create_directories(tree.Path(relative), ec);
    if (ec)
        return tree.Fail("cannot make folder " + tree.Path(relative) + ": " + ec.message());
    return true;
}

namespace
{
// A path without a slash lies in the tree's root and needs no folder; "Data/Tags.txt" makes
// "Data".
bool MakeParent(Tree &tree, const std::string &relative)
{
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos || MakeFolder(tree, relative.substr(0, slash));
}
} // namespace

namespace
{
// A file is counted once; a second writer of the same path is a fault of
// the generator (one of the two would be lost).
bool Counted(Tree &tree, const std::string &relative)
{
    // The insert comes first so that the path is recorded even when oneWriterEach is off.
    if (!tree.written.insert(relative).second && tree.oneWriterEach)
        return tree.Fail("two writers made " + relative);
    ++tree.files;
    return true;
}
} // namespace

bool WriteBytes(Tree &tree, const std::string &relative, const void *data, size_t size)
{
    if (!MakeParent(tree, relative))
        return false;
    const std::string path = tree.Path(relative);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return tree.Fail("cannot write " + path);
    const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    // fclose stands first so that the file is closed after a failed write too. Buffered data may
    // only reach the disk here, so its result counts as well.
    if (std::fclose(f) != 0 || !ok)
        return tree.Fail("cannot write " + path);
    tree.bytes += size;
    return Counted(tree, relative);
}

bool WriteText(Tree &tree, const std::string &relative, const std::string &text)
{
    return WriteBytes(tree, relative, text.data(), text.size());
}

// For files written by other means, such as the story clips, or kept from an earlier run, such as
// camera.ini.
bool CountFile(Tree &tree, const std::string &relative)
{
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(tree.Path(relative), ec);
    if (ec)
        return tree.Fail("was not written: " + tree.Path(relative));
    tree.bytes += size;
    return Counted(tree, relative);
}

// ---- The engine -----------------------------------------------------------------------

namespace
{
// StartEngine calls not yet matched by StopEngine; only the first starts the engine and only the
// last stops it.
int g_engineUsers = 0;
void *g_window = nullptr;
} // namespace

bool StartEngine()
{
    if (g_engineUsers > 0)
    {
        ++g_engineUsers;
        return true;
    }
    D3d9RecordConfigure(D3d9RecordDefaultConfig());
    _vnEngineSetDeviceBlock(nullptr);
    if (!VnEngineInit(nullptr, 0, 1 << 20))
        return false;
    // In the order the game attaches them, so that extension data is
    // written in the order it is read.
    const bool attached = VpWorldPluginAttach() && VpCollisionPluginAttach() && VpDMorphPluginAttach() && VpSkinPluginAttach() &&
                          VpMatFXPluginAttach() && VpHAnimPluginAttach() && VpSplinePluginAttach() &&
                          VpUserDataPluginAttach();
    if (attached)
        VtAnimInitialize();
    // Each failure undoes just the stages already reached: here only the init, below also the
    // open. The user count is still 0, so a later StopEngine does nothing.
    if (!attached || !VnEngineOpen(&g_window))
    {
        VnEngineTerm();
        return false;
    }
    if (!VnEngineStart())
    {
        VnEngineClose();
        VnEngineTerm();
        return false;
    }
    VnImageRegisterImageFormat("bmp", VtBMPImageRead, VtBMPImageWrite);
    VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite);
    g_engineUsers = 1;
    return true;
}

void StopEngine()
{
    // A surplus call is ignored. The last user takes the engine down in the reverse order of its
    // start.
    if (g_engineUsers <= 0 || --g_engineUsers > 0)
        return;
    VnEngineStop();
    VnEngineClose();
    VnEngineTerm();
    D3d9RecordResetConfig();
}

bool CopyTreeFile(Tree &tree, const std::string &from, const std::string &to)
{
    std::ifstream in(tree.Path(from), std::ios::binary);
    // The source is read whole, and a missing file looks the same as an empty one: both fail.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return tree.Fail("no " + from + " to copy");
    return WriteBytes(tree, to, bytes.data(), bytes.size());
}
} // namespace qvdata

// The people of the Models folder's People: the driver's figure in the
// colours of each kind, one model and one animation per figure. The police
// officer's three come first; the other kinds join them here.
#include "tools/qvdata/qvdata.h"
#include "vnsdk/src/plcore/bacolor.h"
#include "vnsdk/world/baclump.h"

namespace qvdata
{
namespace
{
// Dark blue trousers, a light blue shirt, skin.
const std::vector<VnRGBA> &CopColours()
{
    static const std::vector<VnRGBA> colours = {{20, 25, 70, 255}, {110, 150, 210, 255}, {225, 180, 150, 255}};
    return colours;
}
} // namespace

bool WritePerson(Tree &tree, const std::string &folder, const std::string &name, const std::vector<VnRGBA> &colours,
                 FigureMove move, float seconds)
{
    VpClump *clump = ClumpWithFrame();
    if (!clump || !AddFigure(clump, VpClumpGetFrame(clump), colours))
    {
        if (clump)
            VpClumpDestroy(clump);
        return tree.Fail("the person " + name + " could not be made");
    }
    const Bytes dff = ClumpBytes(clump);
    VpClumpDestroy(clump);
    if (dff.empty() || !WriteBytes(tree, folder + "/" + name + ".dff", dff.data(), dff.size()))
        return tree.Fail("the person " + name + " could not be written");
    return WriteFigureAnimation(tree, folder + "/" + name + ".anm", move, seconds);
}

bool WriteCopIdle(Tree &tree) { return WritePerson(tree, kPeopleFolder, "Cop_Idle", CopColours(), FigureMove::Idle, 2.0f); }
bool WriteCopRun(Tree &tree) { return WritePerson(tree, kPeopleFolder, "Cop_Run", CopColours(), FigureMove::Walk, 0.6f); }
bool WriteCopDeath(Tree &tree)
{
    return WritePerson(tree, kPeopleFolder, "Cop_Death", CopColours(), FigureMove::Fall, 1.2f);
}

bool WritePeople(Tree &tree) { return WriteCopIdle(tree) && WriteCopRun(tree) && WriteCopDeath(tree); }
} // namespace qvdata

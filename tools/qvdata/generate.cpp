// The whole installation tree, part after part.
#include "tools/qvdata/qvdata.h"

namespace qvdata
{
// Runs the writers as one chain that stops at the first to fail, leaving what was already written
// in place. Their order matters: WriteFinal, for one, writes its first two stoppers, its figures
// and its sky just where no file exists yet, so moving it can change whose files end up there.
bool GenerateTree(Tree &tree)
{
    if (tree.root.empty())
        return tree.Fail("no target folder");
    tree.oneWriterEach = true;
    for (const char *folder : {"System", "Save", "Data/Models", "Data/Textures", "Data/Levels", "Data/Sounds",
                               "Data/Video"})
        if (!MakeFolder(tree, folder))
            return false;
    if (!StartEngine())
        return tree.Fail("the engine did not start");
    const bool ok = WritePictures(tree) && WriteParticleTextures(tree) && WriteLightTextures(tree) && WriteFonts(tree) && WriteTags(tree) && WriteSharedLevelFiles(tree) &&
                    WriteCameraIni(tree) && WriteSounds(tree) && WriteStoryClips(tree) &&
                    WriteLevel(tree) && WriteModels(tree) && WriteCars(tree) && WriteActor(tree) && WriteTrucks(tree) && WriteMiniVehicles(tree) &&
                    WriteMenuPictures(tree) && WriteHudFiles(tree) && WriteModeSounds(tree) && WriteTriggers(tree) &&
                    WriteDriverLogPictures(tree) && WriteCabs(tree) && WriteProps(tree) && WriteRoutes(tree) &&
                    WriteSchool(tree) && WriteTraffic(tree) && WritePeople(tree) && WritePolice(tree) &&
                    WriteHauls(tree) && WriteCarrier(tree) && WriteNumbers(tree) && WriteZode(tree) &&
                    WritePimpin(tree) && WriteSniper(tree) && WriteFinal(tree) && WriteBomb(tree) && WriteRob(tree);
    // The result is kept in ok instead of being returned at once, so that the engine is stopped
    // after a failed writer too.
    StopEngine();
    return ok;
}
} // namespace qvdata

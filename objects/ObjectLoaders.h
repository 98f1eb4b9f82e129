// The object families the game builds, entered into the framework's family
// table (the loaders a scene runs for every level it loads). The loaders the
// modes call themselves are entered in the modes' own table.
#pragma once

// Fills the framework's family table with the families built so far.
void RegisterObjectLoaders();

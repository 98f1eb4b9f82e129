// What the prop families share: the folder searches of their loaders, the
// names they derive from a file's name, and the paths they build.
#pragma once

#include <cstddef>
#include <cstdint>

class SCENE;

// Calls `each` with every file name the pattern matches, in the listing's
// order. 0 (after "<loader>:Could not find any <what> at <pattern>") when
// nothing matches.
int32_t ForEachPropFile(const char *pattern, const char *loader, const char *what,
                        void (*each)(const char *fileName, void *data), void *data);
// One file of a prop folder: the scene, the folder ("<base><inside>"), the
// file's name and its path in the folder.
using PropMaker = void (*)(SCENE *scene, const char *folder, const char *fileName, const char *path);
// Every "<base><inside>*<ending>" in the listing's order, handed to `make`.
// 0 when nothing matches (logged as ForEachPropFile does) or the names do
// not fit.
int32_t LoadPropFolder(SCENE *scene, const char *base, const char *inside, const char *ending, const char *loader,
                       const char *what, PropMaker make);
// A created object keeps its type code (none for 0); a failed one is
// deleted, its destructor taking it out of every array. Whether it was kept.
template <class T> bool KeepIfCreated(T *object, int32_t created, int32_t typeCode)
{
    if (created)
    {
        if (typeCode)
            object->typeCode = typeCode;
        return true;
    }
    delete object;
    return false;
}
// snprintf into out; 0 (logged with the pattern) when it does not fit.
int32_t PropPath(char *out, size_t size, const char *format, const char *a, const char *b = "");
// The name lower-cased and cut at its first character of "0123456789.":
// "Hydrant3.dff" -> "hydrant", "Train2.spl" -> "train".
void PropModelName(const char *fileName, char *out, size_t size);
// The path with its file name lower-cased and cut at its last dot; the
// folders are left as they are, also where their names hold dots.
void PropBase(const char *path, char *out, size_t size);
// The file name cut at its last dot, case kept.
void PropStem(const char *fileName, char *out, size_t size);

// The make and free of an effect object the particle set-up keeps beside
// the kinds, reached through its global pointer.
#pragma once

#include <new>

class SCENE;

template <typename T> void *MakeCompanion(T *&global, SCENE *scene)
{
    delete global;
    global = new (std::nothrow) T(scene);
    return global;
}

template <typename T> void FreeCompanion(T *&global, void *object)
{
    if (object == global)
        global = nullptr;
    delete static_cast<T *>(object);
}

// Writing and reading a file through an engine stream, for the developer
// tools and the benchmarks.
#pragma once

#include <string>

#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bastream.h"

// Opens the file for writing and hands the stream to `write`; false when
// the file cannot be made or the writer fails.
template <typename Write> bool QvWriteStreamFile(const std::string &path, Write write)
{
    VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMWRITE, path.c_str());
    if (!s)
        return false;
    const bool ok = write(s);
    VnStreamClose(s, nullptr);
    return ok;
}

// The object of the first chunk of `type` in the file, through its reader;
// null when the file or the chunk is missing or the reader fails.
template <typename T, typename Read>
T *QvReadStreamFile(const std::string &path, VnUInt32 type, Read read)
{
    VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, path.c_str());
    if (!s)
        return nullptr;
    T *object = VnStreamFindChunk(s, type, nullptr, nullptr) ? read(s) : nullptr;
    VnStreamClose(s, nullptr);
    return object;
}

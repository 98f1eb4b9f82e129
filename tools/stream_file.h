// Writing a file through an engine stream, for the developer tools.
#pragma once

#include <string>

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

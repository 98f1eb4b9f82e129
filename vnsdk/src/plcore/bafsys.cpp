// The file-function table.
#include "vnsdk/src/plcore/bafsys.h"

#include "vnsdk/os/win/osintf.h"
#include "vnsdk/src/badevice.h"

// Fills the engine instance's table of file functions from the platform layer, and tests for a
// file by opening it for reading through that table, so a replaced vnfopen decides the answer too.
// vnInstance must be set before any of these calls.
VnBool _vnFileExists(const char *name)
{
    void *fp = vnInstance->fileFuncs.vnfopen(name, "rb");
    if (!fp)
        return 0;
    vnInstance->fileFuncs.vnfclose(fp);
    return 1;
}

VnInt32 _vnFileFunctionsInitialize()
{
    VnFileFunctions &t = vnInstance->fileFuncs;
    t.vnfexist = _vnFileExists;
    t.vnfopen = _vnOsFileOpen;
    t.vnfclose = _vnOsFileClose;
    t.vnfread = _vnOsFileRead;
    t.vnfwrite = _vnOsFileWrite;
    t.vnfgets = _vnOsFileGets;
    t.vnfputs = _vnOsFilePuts;
    t.vnfeof = _vnOsFileEof;
    t.vnfseek = _vnOsFileSeek;
    t.vnfflush = _vnOsFileFlush;
    t.vnftell = _vnOsFileTell;
    return 1;
}

VnFileFunctions *VnOsGetFileInterface() { return &vnInstance->fileFuncs; }

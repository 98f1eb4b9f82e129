// Streams over files, memory and caller callbacks.
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/src/bamodules.h"

#include <cstdio>
#include <cstring>

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/os/win/osintf.h"

namespace
{
// owned values: 1 from the module's free list, 2 from vnMalloc (streams
// opened while the module is closed, e.g. by tools before the engine starts).
constexpr VnBool kOwnedFreeList = 1;
constexpr VnBool kOwnedHeap = 2;
constexpr VnUInt32 kMemoryGrowth = 512;

struct StreamModule
{
    VnFreeList *streamFreeList;
    // Held from the open to the close, so that the list's block never
    // empties: a file read opened and closed over and over would otherwise
    // make and release a block each time.
    VnStream *keeper;
    // The read buffer of the last file read stream closed, for the next one
    // opened: one allocation per session instead of one per file.
    VnUInt8 *spareBuffer;
};

VnInt32 moduleOffset = -1;
VnInt32 moduleOpenCount = 0;

StreamModule *Module()
{
    if (moduleOpenCount <= 0 || moduleOffset < 0)
        return nullptr;
    return VnEngineGetModuleData<StreamModule>(moduleOffset);
}

VnFreeList *StreamList()
{
    StreamModule *module = Module();
    return module ? module->streamFreeList : nullptr;
}

void ReleaseRecord(VnStream *stream)
{
    if (stream->owned == kOwnedFreeList && StreamList())
        vnFreeListFree(StreamList(), stream);
    else if (stream->owned == kOwnedHeap)
        vnFree(stream);
}

const VnFileFunctions &Files() { return vnInstance->fileFuncs; }

// Bytes between a file's position and its end, the position kept; -1 when
// the file cannot be measured.
VnInt64 FileBytesLeft(void *fp)
{
    const long here = Files().vnftell(fp);
    if (here < 0 || Files().vnfseek(fp, 0, SEEK_END) != 0)
        return -1;
    const long end = Files().vnftell(fp);
    if (Files().vnfseek(fp, here, SEEK_SET) != 0 || end < here)
        return -1;
    return end - here;
}

// fileEnd before a read has reached the end or a caller has asked for it.
constexpr VnInt64 kEndNotMeasured = -2;

// A read stream starts where its file stands. Without the memory for its
// buffer it reads unbuffered, which is slower but the same.
void PrepareFileRead(VnStreamFile &f, VnInt64 position)
{
    f.filePosition = position;
    f.fileEnd = kEndNotMeasured;
    StreamModule *module = Module();
    if (module && module->spareBuffer)
    {
        f.buffer = module->spareBuffer;
        module->spareBuffer = nullptr;
    }
    else
        f.buffer = static_cast<VnUInt8 *>(vnMalloc(vnSTREAMFILEREADBUFFER, 0x30404));
    f.capacity = f.buffer ? vnSTREAMFILEREADBUFFER : 0;
}

// A read buffer goes back to the module for the next stream, or is freed
// when the module holds one already (or is closed).
void ReleaseFileBuffer(VnUInt8 *buffer)
{
    StreamModule *module = Module();
    if (buffer && module && !module->spareBuffer)
        module->spareBuffer = buffer;
    else
        vnFree(buffer);
}

// Where the reader stands: the file's position less what is still buffered.
VnInt64 FileReadPosition(const VnStreamFile &f) { return f.filePosition - (f.fill - f.next); }

// Bytes between where the reader stands and the end; -1 when the file cannot
// be measured. A small file's end is known from its first read; a larger
// one's is measured once, here, when a caller first needs it.
VnInt64 FileReadLeft(VnStreamFile &f)
{
    if (f.fileEnd == kEndNotMeasured)
    {
        // A file of the default table is measured by its size, without the
        // two seeks (and the dropped C buffer) of the general way.
        const VnInt64 size = Files().vnftell == _vnOsFileTell ? _vnOsFileSize(f.fpFile) : -1;
        if (size >= f.filePosition)
            f.fileEnd = size;
        else
        {
            const VnInt64 left = FileBytesLeft(f.fpFile);
            f.fileEnd = left < 0 ? -1 : f.filePosition + left;
        }
    }
    if (f.fileEnd < 0)
        return -1;
    const VnInt64 here = FileReadPosition(f);
    return f.fileEnd > here ? f.fileEnd - here : 0;
}

// A read from the file; one that comes short at the end tells where it is.
size_t ReadFromFile(VnStreamFile &f, VnUInt8 *out, VnUInt32 length)
{
    const size_t n = Files().vnfread(out, 1, length, f.fpFile);
    f.filePosition += VnInt64(n);
    if (n < length && Files().vnfeof(f.fpFile))
        f.fileEnd = f.filePosition;
    return n;
}

void DropFileBuffer(VnStreamFile &f) { f.next = f.fill = 0; }

// Up to `length` bytes from the buffer, refilled as it empties; a read at
// least as large as the buffer goes from the file straight to the caller.
VnUInt32 ReadFile(VnStreamFile &f, VnUInt8 *out, VnUInt32 length)
{
    VnUInt32 got = 0;
    while (got < length)
    {
        if (f.next < f.fill)
        {
            const VnUInt32 n = f.fill - f.next < length - got ? f.fill - f.next : length - got;
            std::memcpy(out + got, f.buffer + f.next, n);
            f.next += n;
            got += n;
            continue;
        }
        const VnUInt32 wanted = length - got;
        if (wanted >= f.capacity)
        {
            got += VnUInt32(ReadFromFile(f, out + got, wanted));
            break;
        }
        const size_t n = ReadFromFile(f, f.buffer, f.capacity);
        f.next = 0;
        f.fill = VnUInt32(n);
        if (n == 0)
            break;
    }
    return got;
}

// A skip within the buffer moves in the buffer; a longer one is checked
// against the file's measured end (a seek past the end would succeed) and
// seeks. Past the end the stream is left at the end and the skip fails.
VnStream *SkipFileRead(VnStream *stream, VnUInt32 length)
{
    VnStreamFile &f = stream->Type.file;
    const VnUInt32 buffered = f.fill - f.next;
    if (length <= buffered)
    {
        f.next += length;
        stream->offset += length;
        return stream;
    }
    const VnInt64 left = FileReadLeft(f);
    if (left < 0)
        return nullptr;
    if (left < VnInt64(length))
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORENDOFSTREAM));
        stream->offset += VnUInt64(left);
        if (Files().vnfseek(f.fpFile, static_cast<long>(f.fileEnd), SEEK_SET) == 0)
        {
            f.filePosition = f.fileEnd;
            DropFileBuffer(f);
        }
        return nullptr;
    }
    const VnInt64 target = FileReadPosition(f) + length;
    if (Files().vnfseek(f.fpFile, static_cast<long>(target), SEEK_SET) != 0)
        return nullptr;
    f.filePosition = target;
    DropFileBuffer(f);
    stream->offset += length;
    return stream;
}

// Write streams measure the file as it stands at each skip.
VnStream *SkipFileWrite(VnStream *stream, VnUInt32 length)
{
    void *fp = stream->Type.file.fpFile;
    const long here = Files().vnftell(fp);
    const VnInt64 left = FileBytesLeft(fp);
    if (here < 0 || left < 0)
        return nullptr;
    if (VnUInt64(left) < length)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORENDOFSTREAM));
        stream->offset += VnUInt64(left);
        Files().vnfseek(fp, 0, SEEK_END);
        return nullptr;
    }
    if (Files().vnfseek(fp, here + static_cast<long>(length), SEEK_SET) != 0)
        return nullptr;
    stream->offset += length;
    return stream;
}

// The caller's handle is put back where the stream stopped reading, the
// buffer's read-ahead undone.
void CloseFileRead(VnStream *stream)
{
    VnStreamFile &f = stream->Type.file;
    if (stream->type == vnSTREAMFILE && f.next < f.fill)
        Files().vnfseek(f.fpFile, static_cast<long>(FileReadPosition(f)), SEEK_SET);
    ReleaseFileBuffer(f.buffer);
    f.buffer = nullptr;
    f.capacity = 0;
}

bool OpenFileName(VnStream *stream, const char *name)
{
    const char *mode = nullptr;
    switch (stream->accessType)
    {
    case vnSTREAMREAD: mode = "rb"; break;
    case vnSTREAMWRITE: mode = "wb"; break;
    case vnSTREAMAPPEND: mode = "ab"; break;
    default:
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSTREAMACCESS));
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORFILEOPEN, name));
        return false;
    }
    stream->Type.file.fpFile = name ? Files().vnfopen(name, mode) : nullptr;
    if (!stream->Type.file.fpFile)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORFILEOPEN, name));
        return false;
    }
    return true;
}

bool OpenMemory(VnStream *stream, const VnMemory *memory)
{
    VnStreamMemory &m = stream->Type.memory;
    switch (stream->accessType)
    {
    case vnSTREAMREAD:
        m.position = 0;
        m.nSize = memory ? memory->length : 0;
        m.memBlock = memory ? memory->start : nullptr;
        if (!m.memBlock)
            m.nSize = 0;
        return true;
    case vnSTREAMWRITE:
        m.position = m.nSize = 0;
        m.memBlock = nullptr;
        return true;
    case vnSTREAMAPPEND:
        m.memBlock = memory ? memory->start : nullptr;
        m.position = m.nSize = m.memBlock ? memory->length : 0;
        return true;
    default: _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSTREAMACCESS)); return false;
    }
}

bool GrowMemory(VnStreamMemory &m, VnUInt32 length)
{
    if (!m.memBlock)
    {
        m.memBlock = static_cast<VnUInt8 *>(vnMalloc(kMemoryGrowth, 0x30404));
        if (!m.memBlock)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, kMemoryGrowth));
            return false;
        }
        m.nSize = kMemoryGrowth;
    }
    if (m.nSize - m.position >= length)
        return true;
    const VnUInt64 wanted = VnUInt64(m.nSize) + (length >= kMemoryGrowth ? length : kMemoryGrowth);
    if (wanted > 0xFFFFFFFFu)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, wanted));
        return false;
    }
    void *grown = vnRealloc(m.memBlock, static_cast<size_t>(wanted), 0x1030404);
    if (!grown)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, wanted));
        return false;
    }
    m.memBlock = static_cast<VnUInt8 *>(grown);
    m.nSize = static_cast<VnUInt32>(wanted);
    return true;
}
} // namespace

VnStream *VnStreamOpen(VnStreamType type, VnStreamAccessType accessType, const void *data)
{
    VnStream *stream = nullptr;
    VnBool owned = kOwnedFreeList;
    if (VnFreeList *list = StreamList())
        stream = static_cast<VnStream *>(vnFreeListAlloc(list, 0x30404));
    else
    {
        stream = static_cast<VnStream *>(vnMalloc(sizeof(VnStream), 0x30404));
        owned = kOwnedHeap;
    }
    if (!stream)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, sizeof(VnStream)));
        return nullptr;
    }
    std::memset(stream, 0, sizeof(*stream));
    stream->type = type;
    stream->accessType = accessType;
    stream->owned = owned;

    bool ok = false;
    switch (type)
    {
    case vnSTREAMFILE:
    {
        stream->Type.file.fpFile = const_cast<void *>(data);
        const long position = data ? Files().vnftell(stream->Type.file.fpFile) : -1;
        ok = position != -1;
        if (ok && accessType == vnSTREAMREAD)
            PrepareFileRead(stream->Type.file, position);
        break;
    }
    case vnSTREAMFILENAME:
        ok = OpenFileName(stream, static_cast<const char *>(data));
        if (ok && accessType == vnSTREAMREAD)
        {
            PrepareFileRead(stream->Type.file, 0);
            // With a buffer of its own, the stream needs none in a C file
            // of the default table: it would only copy the bytes once more.
            if (stream->Type.file.capacity && Files().vnfopen == _vnOsFileOpen)
                std::setvbuf(static_cast<FILE *>(stream->Type.file.fpFile), nullptr, _IONBF, 0);
        }
        break;
    case vnSTREAMMEMORY: ok = OpenMemory(stream, static_cast<const VnMemory *>(data)); break;
    case vnSTREAMCUSTOM:
        if (data)
        {
            stream->Type.custom = *static_cast<const VnStreamCustom *>(data);
            ok = true;
        }
        else
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORNULLARG));
        break;
    default: _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSTREAMTYPE)); break;
    }
    if (!ok)
    {
        ReleaseRecord(stream);
        return nullptr;
    }
    return stream;
}

VnBool VnStreamClose(VnStream *stream, void *data)
{
    switch (stream->type)
    {
    case vnSTREAMFILE: CloseFileRead(stream); break;
    case vnSTREAMFILENAME:
        CloseFileRead(stream);
        Files().vnfclose(stream->Type.file.fpFile);
        break;
    case vnSTREAMMEMORY:
        if (stream->accessType == vnSTREAMWRITE || stream->accessType == vnSTREAMAPPEND)
        {
            VnStreamMemory &m = stream->Type.memory;
            if (data)
            {
                VnMemory *out = static_cast<VnMemory *>(data);
                out->start = m.memBlock;
                out->length = m.position;
            }
            else if (stream->accessType == vnSTREAMWRITE)
                vnFree(m.memBlock);  // nobody else holds the buffer
        }
        break;
    case vnSTREAMCUSTOM:
        if (stream->Type.custom.sfnclose)
            stream->Type.custom.sfnclose(stream->Type.custom.data);
        break;
    default: _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSTREAMTYPE)); return 0;
    }
    ReleaseRecord(stream);
    return 1;
}

VnUInt32 _vnStreamReadSlow(VnStream *stream, void *buffer, VnUInt32 length)
{
    VnUInt32 got = 0;
    switch (stream->type)
    {
    case vnSTREAMFILE:
    case vnSTREAMFILENAME:
        got = ReadFile(stream->Type.file, static_cast<VnUInt8 *>(buffer), length);
        if (got < length)
        {
            if (Files().vnfeof(stream->Type.file.fpFile))
                _vnErrorRecord(vnIDCORE, _vnerror(vnERRORENDOFSTREAM));
            else
                _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSHORTREAD, length));
        }
        break;
    case vnSTREAMMEMORY:
    {
        VnStreamMemory &m = stream->Type.memory;
        got = length;
        if (length > m.nSize - m.position)
        {
            got = m.nSize - m.position;
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORENDOFSTREAM));
        }
        if (got)
            std::memcpy(buffer, m.memBlock + m.position, got);
        m.position += got;
        break;
    }
    case vnSTREAMCUSTOM:
        got = stream->Type.custom.sfnread ? stream->Type.custom.sfnread(stream->Type.custom.data, buffer, length) : 0;
        if (got > length)
            got = length;
        break;
    default: _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSTREAMTYPE)); return 0;
    }
    stream->offset += got;
    return got;
}

VnStream *VnStreamWrite(VnStream *stream, const void *buffer, VnUInt32 length)
{
    switch (stream->type)
    {
    case vnSTREAMFILE:
    case vnSTREAMFILENAME:
        if (Files().vnfwrite(buffer, 1, length, stream->Type.file.fpFile) != length)
        {
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORWRITE));
            return nullptr;
        }
        break;
    case vnSTREAMMEMORY:
    {
        VnStreamMemory &m = stream->Type.memory;
        if (!GrowMemory(m, length))
            return nullptr;
        if (length)
            std::memcpy(m.memBlock + m.position, buffer, length);
        m.position += length;
        break;
    }
    case vnSTREAMCUSTOM:
        if (!stream->Type.custom.sfnwrite ||
            stream->Type.custom.sfnwrite(stream->Type.custom.data, buffer, length) <= 0)
            return nullptr;
        break;
    default: _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSTREAMTYPE)); return nullptr;
    }
    stream->offset += length;
    return stream;
}

VnStream *VnStreamSkip(VnStream *stream, VnUInt32 length)
{
    if (length == 0)
        return stream;
    switch (stream->type)
    {
    case vnSTREAMFILE:
    case vnSTREAMFILENAME:
        // These count their own offset.
        return stream->accessType == vnSTREAMREAD ? SkipFileRead(stream, length) : SkipFileWrite(stream, length);
    case vnSTREAMMEMORY:
    {
        VnStreamMemory &m = stream->Type.memory;
        if (length > m.nSize - m.position)
        {
            stream->offset += m.nSize - m.position;
            m.position = m.nSize;
            _vnErrorRecord(vnIDCORE, _vnerror(vnERRORENDOFSTREAM));
            return nullptr;
        }
        m.position += length;
        break;
    }
    case vnSTREAMCUSTOM:
        if (!stream->Type.custom.sfnskip || stream->Type.custom.sfnskip(stream->Type.custom.data, length) <= 0)
            return nullptr;
        break;
    default: _vnErrorRecord(vnIDCORE, _vnerror(vnERRORSTREAMTYPE)); return nullptr;
    }
    stream->offset += length;
    return stream;
}

VnUInt32 _vnStreamBytesPresent(VnStream *stream, VnUInt32 announced)
{
    const VnInt64 left = _vnStreamBytesLeft(stream);
    return left >= 0 && left < VnInt64(announced) ? VnUInt32(left) : announced;
}

VnInt64 _vnStreamBytesLeft(VnStream *stream)
{
    if (!stream || stream->accessType != vnSTREAMREAD)
        return -1;
    switch (stream->type)
    {
    case vnSTREAMFILE:
    case vnSTREAMFILENAME: return FileReadLeft(stream->Type.file);
    case vnSTREAMMEMORY: return VnInt64(stream->Type.memory.nSize) - stream->Type.memory.position;
    default: return -1;
    }
}

// ---- Module --------------------------------------------------------------------
VnInt32 _vnStreamModuleGetBlockSize() { return static_cast<VnInt32>(sizeof(StreamModule)); }

void *_vnStreamModuleOpen(void *instance, VnInt32 offset, VnInt32 /*size*/)
{
    StreamModule *module = reinterpret_cast<StreamModule *>(static_cast<VnUInt8 *>(instance) + offset);
    module->streamFreeList = VnFreeListCreate(sizeof(VnStream), 16, 4, 0x40404);
    module->keeper = module->streamFreeList
                         ? static_cast<VnStream *>(vnFreeListAlloc(module->streamFreeList, 0x40404))
                         : nullptr;
    // One read buffer is made with the module, so that the engine's count of
    // live blocks stands the same before a file is read and after it closes.
    // A failure here only means the first stream makes its own.
    module->spareBuffer = module->keeper
                              ? static_cast<VnUInt8 *>(vnMalloc(vnSTREAMFILEREADBUFFER, 0x30404))
                              : nullptr;
    if (!module->keeper)
    {
        if (module->streamFreeList)
            VnFreeListDestroy(module->streamFreeList);
        module->streamFreeList = nullptr;
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, sizeof(VnStream)));
        return nullptr;
    }
    moduleOffset = offset;
    ++moduleOpenCount;
    return instance;
}

void *_vnStreamModuleClose(void *instance, VnInt32 offset, VnInt32 /*size*/)
{
    StreamModule *module = reinterpret_cast<StreamModule *>(static_cast<VnUInt8 *>(instance) + offset);
    if (module->streamFreeList)
    {
        vnFreeListFree(module->streamFreeList, module->keeper);
        VnFreeListDestroy(module->streamFreeList);
    }
    module->streamFreeList = nullptr;
    module->keeper = nullptr;
    vnFree(module->spareBuffer);
    module->spareBuffer = nullptr;
    if (moduleOpenCount > 0)
        --moduleOpenCount;
    return instance;
}

VnInt32 _vnStreamModuleGetOpenCount() { return moduleOpenCount; }

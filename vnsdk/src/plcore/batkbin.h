// Extension chunks (type 0x03): one sub-chunk per plug-in, tagged with its id,
// read and written through an object type's registry.
#pragma once

#include "vnsdk/src/plcore/batkreg.h"
#include "vnsdk/src/plcore/bastream.h"

// Finds the next extension chunk and hands each sub-chunk to the plug-in that
// registered its id (unknown ids are skipped); then runs the always
// callbacks. A sub-chunk that passes the end of its chunk fails the read;
// after each reader the stream is at the end of its sub-chunk.
const VnPluginRegistry *_vnPluginRegistryReadDataChunks(const VnPluginRegistry *reg, VnStream *stream,
                                                        void *object);
const VnPluginRegistry *_vnPluginRegistryWriteDataChunks(const VnPluginRegistry *reg,
                                                         VnStream *stream, const void *object);
// Body length of the object's extension chunk (callers add 12 for its header).
VnInt32 _vnPluginRegistryGetSize(const VnPluginRegistry *reg, const void *object);
const VnPluginRegistry *_vnPluginRegistrySkipDataChunks(const VnPluginRegistry *reg, VnStream *stream);
const VnPluginRegistry *_vnPluginRegistryInvokeRights(const VnPluginRegistry *reg, VnUInt32 pluginID,
                                                      void *object, VnUInt32 extraData);

// The SDL2 host's face: the real desktop under X (see host_sdl_internal.h for
// what its files share).
#pragma once
#include "platform/desktop/host.h"

extern const HostOps HostSdl;

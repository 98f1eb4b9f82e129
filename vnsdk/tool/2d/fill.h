// 2D toolkit filling: closed path records drawn as one triangle strip that
// alternates between the back and the front of the point list.
#pragma once

#include "vnsdk/tool/2d/brush.h"
#include "vnsdk/tool/2d/path.h"

Vt2dPath *Vt2dPathFill(Vt2dPath *path, Vt2dBrush *brush);

// The shared records are header-only; this unit makes sure each header stands on its own.
#include "core/types/image.h"
#include "core/types/pagination.h"
#include "core/types/response.h"
#include "core/types/watermark.h"

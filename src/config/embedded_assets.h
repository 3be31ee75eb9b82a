#pragma once

#include "framework/context.h"

namespace tovi {

// The interface's files as compiled into the program: the asset table (brotli-compressed
// bytes keyed by request path), the global script hash and the page hashes. The build
// generates its definition from the interface's output folder.
framework::EmbeddedAssets embedded_assets();

}

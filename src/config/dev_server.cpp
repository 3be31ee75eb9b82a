/*
 * Hands out a compile-time macro as an optional string, empty when undefined.
 */
#include "config/dev_server.h"

namespace tovi::config {

std::optional<std::string> development_server()
{
#ifdef TOVI_DEV_SERVER
    return std::string(TOVI_DEV_SERVER);
#else
    return std::nullopt;
#endif
}

}

#include "config/update_source.h"

#include <sstream>

// Both are build settings: the endpoints separated by spaces, and the key.
#ifndef TOVI_UPDATE_ENDPOINTS
#    define TOVI_UPDATE_ENDPOINTS "https://updates.tovi.invalid/update/latest.json https://updates.tovi.invalid/latest.json"
#endif
#ifndef TOVI_UPDATER_PUBKEY
#    define TOVI_UPDATER_PUBKEY ""
#endif

namespace tovi::config {

UpdateSource update_source()
{
    UpdateSource source;
    std::istringstream endpoints(TOVI_UPDATE_ENDPOINTS);
    for (std::string endpoint; endpoints >> endpoint;)
        source.endpoints.push_back(endpoint);
    source.pubkey = TOVI_UPDATER_PUBKEY;
    return source;
}

}

#include "lib/setup.h"

// Placeholder until the start-up steps land.
namespace tovi {

framework::VoidResult setup_app(framework::AppHandle&) { return {}; }

}

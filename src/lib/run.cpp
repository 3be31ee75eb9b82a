#include "lib/run.h"

// Placeholder until the application framework lands.
namespace tovi {

int run(int, char**) { return 0; }

int program_entry(int argc, char** argv) { return run(argc, argv); }

}

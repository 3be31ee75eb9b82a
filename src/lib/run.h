#pragma once

namespace tovi {

// The process entry: calls run() and exits with the code the application asked for.
int program_entry(int argc, char** argv);
int run(int argc, char** argv);

}

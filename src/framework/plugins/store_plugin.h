#pragma once

#include "framework/plugin.h"

#include <memory>

namespace tovi::framework {

// Key-value stores: one JSON object file per store name in the application data folder.
//   load {"path": name, "options": {"defaults": object?, "autoSave": bool|number?}} -> rid
//     (an already loaded store answers its rid again); get_store {"path"} -> rid or null;
//   set {"rid","key","value"}; get {"rid","key"} -> [value, exists]; has / delete -> bool;
//   clear; reset (back to the defaults); keys; values; entries -> [[key, value]]; length;
//   reload (from the file); save (to the file).
// autoSave (the default) writes the file after every change; false leaves it to save.
// A store name is a plain file name: separators, "." and ".." are refused, and so is a
// name whose file the grant's fs scope does not let pages write (the program's own files).
std::unique_ptr<Plugin> make_store_plugin();

}

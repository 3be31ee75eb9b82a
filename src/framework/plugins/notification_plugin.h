#pragma once

#include "framework/plugin.h"

#include <memory>

namespace tovi::framework {

// Desktop notifications over org.freedesktop.Notifications on the session bus.
//   notify / show {"options": {"title", "body"?, "icon"?}} (the fields may also come flat);
//   is_permission_granted -> true; request_permission, permission_state -> "granted";
//   check_permissions -> {"display": "granted"}.
// The mobile-only commands (channels, pending and active lists, action types, listeners,
// batch, cancel, remove_active) are unknown commands here.
std::unique_ptr<Plugin> make_notification_plugin();

}

#pragma once

#include "framework/app.h"
#include "framework/image.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::framework {

struct TrayMenuItem {
    std::string id;
    std::string text;
};

enum class TrayMouseButton { Left, Right, Middle };
enum class TrayButtonState { Up, Down };
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };

// One event of the icon itself (not of its menu), with the position in screen pixels.
struct TrayIconEvent {
    TrayIconEventKind kind { TrayIconEventKind::Click };
    TrayMouseButton button { TrayMouseButton::Left };
    TrayButtonState button_state { TrayButtonState::Up };
    std::string id;
    double x { 0 };
    double y { 0 };
};

struct TrayIconOptions {
    std::string id;
    RgbaImage icon;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    // When false the menu opens only on the right button.
    bool menu_on_left_click { false };
    // Both handlers run on the main thread.
    std::function<void(std::string const& item_id)> on_menu_event;
    std::function<void(TrayIconEvent const&)> on_icon_event;
};

// The notification-area icon. Requests may come from any thread; the implementation
// carries them out on the main thread and returns once they are done.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual VoidResult set_tooltip(std::string_view tooltip) = 0;
    virtual VoidResult set_icon(RgbaImage const& icon) = 0;
};

}

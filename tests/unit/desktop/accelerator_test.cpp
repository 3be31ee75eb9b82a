/*
 * Table-driven checks of parse_accelerator, which turns text such as "Shift+F1" into modifier
 * flags plus an X11 keysym, or gives back an error text. One test compares whole Accelerator
 * values for accepted spellings, the other feeds texts that must be refused.
 */
#include "framework/plugins/global_shortcut_plugin.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

using tovi::framework::Accelerator;
using tovi::framework::parse_accelerator;

TEST(Accelerator, reads_modifiers_and_keys_in_any_case)
{
    struct Row {
        char const* text;
        Accelerator expected;
    };
    for (auto const& row : {
             // Fields a row leaves out keep their defaults, so the comparison also catches a
             // modifier that was set by mistake. A capital letter in the text still means the
             // lower-case keysym: "M" gives XK_m, and Shift is set only when it is written.
             Row { "Alt+M", { .alt = true, .keysym = XK_m } },
             Row { "alt+m", { .alt = true, .keysym = XK_m } },
             Row { "CmdOrCtrl+Shift+K", { .ctrl = true, .shift = true, .keysym = XK_k } },
             Row { "CommandOrControl+Q", { .ctrl = true, .keysym = XK_q } },
             Row { "Control+5", { .ctrl = true, .keysym = XK_5 } },
             Row { "Super+Space", { .super = true, .keysym = XK_space } },
             Row { "F8", { .keysym = XK_F8 } },
             Row { "Ctrl+Alt+Shift+F24", { .ctrl = true, .alt = true, .shift = true, .keysym = XK_F24 } },
             Row { "Shift+F1", { .shift = true, .keysym = XK_F1 } },
             Row { "Option+0", { .alt = true, .keysym = XK_0 } },
         }) {
        SCOPED_TRACE(row.text);
        auto parsed = parse_accelerator(row.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, row.expected);
    }
}

TEST(Accelerator, refuses_what_it_cannot_grab)
{
    // F0 and F25 sit just outside the accepted F1 to F24. F01 shows that a leading zero is
    // refused, and Alt+Alt+M that a modifier may not be repeated.
    for (auto text : { "", "Alt+", "Hyper+M", "Alt+Minus", "F25", "F0", "F01", "Alt+Alt+M", "Ctrl+MM", "Ctrl+Numpad5" }) {
        SCOPED_TRACE(text);
        auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().starts_with("Couldn't parse accelerator")) << parsed.error();
    }
}

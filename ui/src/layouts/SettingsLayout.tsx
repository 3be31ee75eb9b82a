import { NavLink, Outlet } from "react-router";
import { Info, Keyboard, Palette, Settings, Shield } from "lucide-react";
import { cn } from "../lib/cn";
import { useOpensAtTop } from "./useOpensAtTop";

const SETTINGS_NAVIGATION = [
  { to: "/settings/application", label: "Application", icon: Settings },
  { to: "/settings/appearance", label: "Appearance", icon: Palette },
  { to: "/settings/keyboard", label: "Keyboard", icon: Keyboard },
  { to: "/settings/permissions", label: "Permissions", icon: Shield },
  { to: "/settings/about", label: "About", icon: Info },
] as const;

export function SettingsLayout() {
  const content = useOpensAtTop<HTMLDivElement>();

  return (
    <div className="flex h-full min-h-0">
      <aside aria-label="Settings navigation" className="w-56 shrink-0 border-r border-border bg-card p-4">
        <h2 id="settings-navigation-heading" className="mb-4 px-3 text-lg font-semibold text-foreground">
          Settings
        </h2>
        <nav aria-labelledby="settings-navigation-heading" className="flex flex-col gap-1">
          {SETTINGS_NAVIGATION.map(({ to, label, icon: Icon }) => (
            <NavLink
              key={to}
              to={to}
              className={({ isActive }) =>
                cn(
                  "flex items-center gap-3 rounded-md px-3 py-2 text-sm font-medium transition-colors",
                  isActive
                    ? "bg-primary/10 text-primary"
                    : "text-muted-foreground hover:bg-muted hover:text-foreground",
                )
              }
            >
              <Icon className="h-4 w-4" aria-hidden="true" />
              {label}
            </NavLink>
          ))}
        </nav>
      </aside>
      <div ref={content} role="main" className="min-w-0 flex-1 overflow-auto p-6">
        <Outlet />
      </div>
    </div>
  );
}

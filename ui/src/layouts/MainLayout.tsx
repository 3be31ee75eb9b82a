import { useEffect, useState } from "react";
import { NavLink, Outlet, useNavigate } from "react-router";
import { History, Settings } from "lucide-react";
import { cn } from "../lib/cn";
import { useOpensAtTop } from "./useOpensAtTop";
import { PASTE_OUTCOME_EVENT } from "../lib/events";
import { useEvents } from "../lib/useEvents";
import type { PasteNoticeState, PasteOutcome } from "../lib/types";
import { nextPasteNotice } from "../services/paste";
import { useSettingsStore } from "../stores/settingsStore";
import { UpdateToast } from "../views/update/UpdateToast";
import { PasteNotice } from "./PasteNotice";

const MAIN_NAVIGATION = [
  { to: "/history", label: "History", icon: History },
  { to: "/settings", label: "Settings", icon: Settings },
] as const;

export function MainLayout() {
  const [notice, setNotice] = useState<PasteNoticeState>(null);
  const navigate = useNavigate();
  const content = useOpensAtTop<HTMLElement>();

  useEffect(() => {
    const { loadSettings, loadKeybinds } = useSettingsStore.getState();
    void loadSettings();
    void loadKeybinds();
  }, []);

  useEvents<PasteOutcome>([PASTE_OUTCOME_EVENT], (event) => {
    setNotice((current) => nextPasteNotice(current, event.payload));
  });

  return (
    <div className="flex h-screen overflow-hidden bg-background text-foreground">
      <aside
        aria-label="Main navigation"
        className="flex w-16 shrink-0 flex-col items-center border-r border-border bg-card py-4"
      >
        <nav aria-label="Primary" className="mt-4 flex flex-col gap-2">
          {MAIN_NAVIGATION.map(({ to, label, icon: Icon }) => (
            <NavLink
              key={to}
              to={to}
              aria-label={label}
              title={label}
              className={({ isActive }) =>
                cn(
                  "flex h-10 w-10 items-center justify-center rounded-lg transition-colors",
                  isActive
                    ? "bg-primary/10 text-primary"
                    : "text-muted-foreground hover:bg-muted hover:text-foreground",
                )
              }
            >
              <Icon className="h-5 w-5" aria-hidden="true" />
            </NavLink>
          ))}
        </nav>
      </aside>
      <main ref={content} className="flex min-w-0 flex-1 flex-col overflow-auto">
        {notice && (
          <PasteNotice
            notice={notice}
            onDismiss={() => setNotice(null)}
            onSetUp={() => {
              setNotice(null);
              navigate("/settings/permissions");
            }}
          />
        )}
        <div className="min-h-0 flex-1">
          <Outlet />
        </div>
      </main>
      <UpdateToast />
    </div>
  );
}

import { useEffect, useLayoutEffect } from "react";
import { BrowserRouter, Navigate, Route, Routes, useLocation } from "react-router";
import { initializeListeners } from "./dictation/initializeListeners";
import { RECORD_BUTTON_PATH } from "./lib/pageAddress";
import { ThemeProvider } from "./theme/ThemeProvider";
import { MainLayout } from "./layouts/MainLayout";
import { SettingsLayout } from "./layouts/SettingsLayout";
import { HistoryPage } from "./views/history/HistoryPage";
import { ApplicationSettings } from "./views/settings/ApplicationSettings";
import { AppearanceSettings } from "./views/settings/AppearanceSettings";
import { KeyboardSettings } from "./views/settings/KeyboardSettings";
import { PermissionsPage } from "./views/settings/PermissionsPage";
import { AboutPage } from "./views/settings/AboutPage";
import { RecordButtonWindow } from "./views/record-button/RecordButtonWindow";
import { isOnboardingComplete } from "./services/onboarding";

/** Decided each time "/" is shown: the first run lands on the permissions page. */
function RootRedirect() {
  return <Navigate to={isOnboardingComplete() ? "/history" : "/settings/permissions"} replace />;
}

// The paths of the table below, exactly. The router itself ignores letter case and a
// trailing slash; here "/History" or "/history/" is no route at all.
const ROUTE_PATHS: ReadonlySet<string> = new Set([
  "/",
  "/history",
  "/settings",
  "/settings/application",
  "/settings/appearance",
  "/settings/keyboard",
  "/settings/permissions",
  "/settings/about",
  RECORD_BUTTON_PATH,
]);

export function AppRoutes() {
  const { pathname } = useLocation();
  if (!ROUTE_PATHS.has(pathname)) return null;
  return (
    <Routes>
      <Route path="/" caseSensitive element={<MainLayout />}>
        <Route index element={<RootRedirect />} />
        <Route path="history" caseSensitive element={<HistoryPage />} />
        <Route path="settings" caseSensitive element={<SettingsLayout />}>
          <Route index element={<Navigate to="/settings/application" replace />} />
          <Route path="application" caseSensitive element={<ApplicationSettings />} />
          <Route path="appearance" caseSensitive element={<AppearanceSettings />} />
          <Route path="keyboard" caseSensitive element={<KeyboardSettings />} />
          <Route path="permissions" caseSensitive element={<PermissionsPage />} />
          <Route path="about" caseSensitive element={<AboutPage />} />
        </Route>
      </Route>
      <Route path={RECORD_BUTTON_PATH} caseSensitive element={<RecordButtonWindow />} />
    </Routes>
  );
}

/**
 * The floating window's page loads at start-up, shown or not, so its dictation controller
 * listens from then on and owns the global shortcut. The main window's controller starts
 * no listeners: it runs only what its keyboard page registers.
 */
function useDictationListeners(): void {
  useEffect(() => {
    if (window.location.pathname !== RECORD_BUTTON_PATH) return;
    let mounted = true;
    let cleanup: (() => void) | null = null;
    initializeListeners().then(
      (clean) => {
        if (mounted) cleanup = clean;
        else clean();
      },
      (error: unknown) => console.error("[Recording] Couldn't start the listeners:", error),
    );
    return () => {
      mounted = false;
      cleanup?.();
    };
  }, []);
}

/** Marks the moment the interface replaced the skeleton, on the page's own clock, so that
 *  the start-up benchmark reads the moment itself rather than when it got to look. */
function useMountMark(): void {
  useLayoutEffect(() => {
    performance.mark?.("tovi:mounted");
  }, []);
}

export function App() {
  useMountMark();
  useDictationListeners();
  return (
    <ThemeProvider>
      <BrowserRouter>
        <AppRoutes />
      </BrowserRouter>
    </ThemeProvider>
  );
}

import { BrowserRouter, Navigate, Route, Routes } from "react-router";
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

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<MainLayout />}>
        <Route index element={<RootRedirect />} />
        <Route path="history" element={<HistoryPage />} />
        <Route path="settings" element={<SettingsLayout />}>
          <Route index element={<Navigate to="/settings/application" replace />} />
          <Route path="application" element={<ApplicationSettings />} />
          <Route path="appearance" element={<AppearanceSettings />} />
          <Route path="keyboard" element={<KeyboardSettings />} />
          <Route path="permissions" element={<PermissionsPage />} />
          <Route path="about" element={<AboutPage />} />
        </Route>
      </Route>
      <Route path="/record-button" element={<RecordButtonWindow />} />
      {/* Any other path renders nothing. */}
      <Route path="*" element={null} />
    </Routes>
  );
}

export function App() {
  return (
    <ThemeProvider>
      <BrowserRouter>
        <AppRoutes />
      </BrowserRouter>
    </ThemeProvider>
  );
}

export function AppearanceSettings() {
  return <div />;
}

export function KeyboardSettings() {
  return <div />;
}

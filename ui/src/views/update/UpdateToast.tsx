export function UpdateToast() {
  return null;
}

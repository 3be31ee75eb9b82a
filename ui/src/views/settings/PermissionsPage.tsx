export function PermissionsPage() {
  return <div />;
}

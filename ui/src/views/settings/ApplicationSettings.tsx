export function ApplicationSettings() {
  return <div />;
}

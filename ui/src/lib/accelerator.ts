export interface ParsedKey {
  key: string;
}

export function parseShortcutKey(_code: string): string | null {
  return null;
}

export function formatAccelerator(accelerator: string): string {
  return accelerator;
}

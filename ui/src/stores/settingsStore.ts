import { create } from "zustand";
import { DEFAULT_KEYBINDS, DEFAULT_SETTINGS, SETTINGS_KEYS, type KeybindName, type Keybinds, type Settings } from "../lib/types";
import { getKeybinds, getSettings, setKeybind, setSettings } from "../services/commands";

export interface SettingsState extends Settings {
  keybinds: Keybinds;
  isLoading: boolean;
  error: string | null;
  loadSettings: () => Promise<void>;
  updateSettings: (changes: Partial<Settings>) => Promise<void>;
  loadKeybinds: () => Promise<void>;
  updateKeybind: (name: KeybindName, accelerator: string) => Promise<void>;
}

function settingsOf(state: Settings): Settings {
  const record = {} as Record<keyof Settings, unknown>;
  for (const key of SETTINGS_KEYS) record[key] = state[key];
  return record as unknown as Settings;
}

export const useSettingsStore = create<SettingsState>()((set, get) => ({
  ...DEFAULT_SETTINGS,
  keybinds: { ...DEFAULT_KEYBINDS },
  isLoading: false,
  error: null,

  async loadSettings() {
    set({ isLoading: true, error: null });
    try {
      const settings = await getSettings();
      set({ ...settings, isLoading: false });
    } catch (error) {
      set({ error: String(error), isLoading: false });
    }
  },

  async updateSettings(changes) {
    // Built from the store as the call starts; the store follows only once the file is written.
    const record: Settings = { ...settingsOf(get()), ...changes };
    try {
      await setSettings(record);
      set({ ...changes });
    } catch (error) {
      set({ error: String(error) });
    }
  },

  async loadKeybinds() {
    try {
      const keybinds = await getKeybinds();
      set({ keybinds });
    } catch (error) {
      set({ error: String(error) });
    }
  },

  async updateKeybind(name, accelerator) {
    await setKeybind(name, accelerator);
    set({ keybinds: { ...get().keybinds, [name]: accelerator } });
  },
}));

export const settingsStore = useSettingsStore;

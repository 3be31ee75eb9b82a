import { Droplet, Monitor, Moon, Sun, type LucideIcon } from "lucide-react";
import { Card, CardContent, CardHeader, CardTitle } from "../../components/ui/Card";
import { Label } from "../../components/ui/Label";
import { cn } from "../../lib/cn";
import { useTheme } from "../../theme/ThemeProvider";
import { SettingsPageHeader } from "../../layouts/SettingsPageHeader";

const ICONS: Record<string, LucideIcon> = { sun: Sun, moon: Moon, droplet: Droplet, monitor: Monitor };

interface Tile {
  id: string;
  name: string;
  icon: string;
  isDark: boolean;
  accent: string;
}

function ThemeTile({ tile, selected, onSelect }: { tile: Tile; selected: boolean; onSelect: () => void }) {
  const Icon = Object.hasOwn(ICONS, tile.icon) ? ICONS[tile.icon] : Sun;
  const circle = selected ? tile.accent : tile.isDark ? "#1f2937" : "#f3f4f6";
  const glyph = selected ? "#ffffff" : tile.isDark ? "#d1d5db" : "#4b5563";
  return (
    <button
      type="button"
      onClick={onSelect}
      aria-pressed={selected}
      className={cn(
        "flex flex-col items-center gap-2 rounded-lg border border-border p-4 transition-colors",
        selected ? "ring-2 ring-offset-2 ring-offset-background" : "hover:bg-muted",
      )}
      style={
        selected
          ? ({
              borderColor: tile.accent,
              backgroundColor: `${tile.accent}20`,
              "--tw-ring-color": tile.accent,
            } as React.CSSProperties)
          : undefined
      }
    >
      <span
        className="flex size-12 items-center justify-center rounded-full"
        style={{ backgroundColor: circle }}
      >
        <Icon className="size-6" style={{ color: glyph }} aria-hidden="true" />
      </span>
      <span
        className={cn("text-sm font-medium", selected ? "text-foreground" : "text-foreground-muted")}
      >
        {tile.name}
      </span>
    </button>
  );
}

export function AppearanceSettings() {
  const { mode, resolvedTheme, setMode, availableThemes } = useTheme();
  const tiles: Tile[] = [
    { id: "system", name: "System", icon: "monitor", isDark: false, accent: "#6b7280" },
    ...availableThemes.map((theme) => ({
      id: theme.id,
      name: theme.name,
      icon: theme.icon,
      isDark: theme.isDark,
      accent: theme.palette.accent,
    })),
  ];
  const palette = resolvedTheme.palette;
  const swatches: Array<[string, string]> = [
    ["Primary", palette.primary],
    ["Accent", palette.accent],
    ["Success", palette.success],
    ["Warning", palette.warning],
    ["Error", palette.error],
    ["Info", palette.info],
    ["BG", palette.background],
    ["FG", palette.foreground],
  ];
  const buttons = resolvedTheme.recordButton;
  const recordCircles: Array<[string, string]> = [
    ["Idle", buttons.idle],
    ["Recording", buttons.recording],
    ["Processing", buttons.processing],
  ];

  return (
    <div className="flex flex-col gap-6">
      <SettingsPageHeader title="Appearance" description="Customize how Tovi looks" />

      <Card>
        <CardHeader>
          <CardTitle>Theme</CardTitle>
        </CardHeader>
        <CardContent className="@container flex flex-col gap-4">
          <Label>Select a theme</Label>
          <div className="grid grid-cols-2 gap-3 @sm:grid-cols-4">
            {tiles.map((tile) => (
              <ThemeTile
                key={tile.id}
                tile={tile}
                selected={tile.id === mode}
                onSelect={() => setMode(tile.id)}
              />
            ))}
          </div>
          <div className="rounded-lg border border-border bg-muted/50 p-3 text-sm text-foreground">
            Currently using:{" "}
            <span className="font-medium">
              {mode === "system" ? `System (${resolvedTheme.name})` : resolvedTheme.name}
            </span>
          </div>
        </CardContent>
      </Card>

      <Card>
        <CardHeader>
          <CardTitle>Preview</CardTitle>
        </CardHeader>
        {/* The swatches' columns follow the card's width, so their labels never run into each other. */}
        <CardContent className="@container flex flex-col gap-6">
          <div className="grid grid-cols-2 gap-4 @[15rem]:grid-cols-4 @[31rem]:grid-cols-8">
            {swatches.map(([label, color]) => (
              <div key={label} className="flex flex-col items-center gap-1">
                <span
                  className="size-8 rounded-full border border-border"
                  style={{ backgroundColor: color }}
                />
                <span className="text-xs text-foreground-muted">{label}</span>
              </div>
            ))}
          </div>
          <div className="flex items-center gap-3">
            <span className="text-sm text-foreground-muted">Record Button:</span>
            {recordCircles.map(([label, color]) => (
              <span
                key={label}
                title={label}
                className="flex size-8 items-center justify-center rounded-full"
                style={{ backgroundColor: color }}
              >
                <span className="size-3 rounded-sm" style={{ backgroundColor: buttons.icon }} />
              </span>
            ))}
          </div>
        </CardContent>
      </Card>
    </div>
  );
}

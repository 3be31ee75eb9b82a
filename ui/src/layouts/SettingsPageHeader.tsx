interface SettingsPageHeaderProps {
  title: string;
  description: string;
}

/** The title and one-line description at the top of each settings page. */
export function SettingsPageHeader({ title, description }: SettingsPageHeaderProps) {
  return (
    <div>
      <h1 className="text-2xl font-semibold text-foreground">{title}</h1>
      <p className="text-sm text-foreground-muted">{description}</p>
    </div>
  );
}

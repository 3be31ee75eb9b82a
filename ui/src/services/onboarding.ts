export const ONBOARDING_KEY = "hasCompletedOnboarding";

/** True only when the first-run page has been finished; false when storage can't be read. */
export function isOnboardingComplete(): boolean {
  try {
    return window.localStorage.getItem(ONBOARDING_KEY) === "true";
  } catch {
    return false;
  }
}

export function completeOnboarding(): void {
  try {
    window.localStorage.setItem(ONBOARDING_KEY, "true");
  } catch (error) {
    console.warn("Couldn't store the onboarding flag:", error);
  }
}

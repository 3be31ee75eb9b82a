import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, useLocation, useNavigate, type NavigateFunction } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { App, AppRoutes } from "./App";
import { resetListenersForTests } from "./dictation/initializeListeners";
import { allowsContextMenu, installContextMenuRule } from "./lib/contextMenu";
import { routePageAddress } from "./lib/pageAddress";
import { DEFAULT_KEYBINDS, DEFAULT_SETTINGS, type PasteOutcome } from "./lib/types";
import { flush, installFakeBridge, type FakeBridge } from "./test/fakeBridge";

let bridge: FakeBridge;
let navigate: NavigateFunction;
let path = "";

function Probe() {
  navigate = useNavigate();
  path = useLocation().pathname;
  return null;
}

async function open(...entries: string[]) {
  render(
    <MemoryRouter initialEntries={entries} initialIndex={entries.length - 1}>
      <Probe />
      <AppRoutes />
    </MemoryRouter>,
  );
  await act(flush);
}

beforeEach(() => {
  window.localStorage.clear();
  bridge = installFakeBridge()
    .on("get_settings", { ...DEFAULT_SETTINGS })
    .on("get_keybinds", { ...DEFAULT_KEYBINDS })
    .on("get_transcriptions", { total: 0, transcriptions: [] })
    .on("get_transcription_stats", { total_words: 0, total_duration: 0, total_count: 0 })
    .on("get_transcription_count", 0)
    .on("check_microphone_permission", { status: "not-applicable", permission_type: "microphone", prompt_shown: null, error: null })
    .on("check_accessibility_permission", { status: "not-applicable", permission_type: "accessibility", prompt_shown: null, error: null });
});

describe("routes", () => {
  it("sends the first run to the permissions page, and a finished one to the history", async () => {
    await open("/");
    expect(path).toBe("/settings/permissions");
    window.localStorage.setItem("hasCompletedOnboarding", "yes");
    act(() => navigate("/"));
    expect(path).toBe("/settings/permissions");
    window.localStorage.setItem("hasCompletedOnboarding", "true");
    act(() => navigate("/"));
    expect(path).toBe("/history");
  });

  it("opens /settings on the application page, and back does not return to /settings", async () => {
    await open("/history", "/settings");
    expect(path).toBe("/settings/application");
    act(() => navigate(-1));
    expect(path).toBe("/history");
  });

  it("loads the settings and keybinds in the main layout only", async () => {
    await open("/history");
    expect(bridge.callsOf("get_settings").length).toBeGreaterThanOrEqual(1);
    expect(bridge.callsOf("get_keybinds").length).toBeGreaterThanOrEqual(1);
    expect(screen.getByRole("complementary", { name: "Main navigation" })).toBeTruthy();
    expect(screen.getByRole("link", { name: "History" }).className).toContain("text-primary");
    expect(screen.getByRole("link", { name: "Settings" }).className).not.toContain("text-primary");
  });

  it("shows the settings navigation in its order", async () => {
    await open("/settings/about");
    const links = screen.getAllByRole("link").map((link) => link.textContent);
    expect(links.slice(-5)).toEqual(["Application", "Appearance", "Keyboard", "Permissions", "About"]);
  });

  it.each(["/nowhere", "/History", "/history/", "/SETTINGS", "/settings/Keyboard", "/record-button/"])(
    "renders nothing for %s: the paths are exact and case-sensitive",
    async (address) => {
      await open(address);
      expect(document.body.textContent).toBe("");
      expect(path).toBe(address);
    },
  );
});

describe("the dictation listeners", () => {
  const registrations = () => bridge.callsOf("plugin:global-shortcut|register");

  it("start with the floating window's page and stop when its shell goes away", async () => {
    resetListenersForTests();
    window.history.replaceState(null, "", "/record-button");
    const shell = render(<App />);
    await vi.waitFor(() => expect(registrations()).toHaveLength(1));
    expect(registrations()[0].shortcuts).toEqual([DEFAULT_KEYBINDS.micRecord]);
    expect(bridge.listenerCount("fn-key-event")).toBe(1);
    shell.unmount();
    expect(bridge.listenerCount("fn-key-event")).toBe(0);
    expect(bridge.callsOf("plugin:global-shortcut|unregister_all")).toHaveLength(2);
  });

  it("are not started by the main window", async () => {
    resetListenersForTests();
    window.history.replaceState(null, "", "/history");
    render(<App />);
    await act(flush);
    await vi.waitFor(() => expect(bridge.callsOf("get_transcriptions").length).toBeGreaterThan(0));
    expect(registrations()).toEqual([]);
    expect(bridge.callsOf("start_fn_watcher")).toEqual([]);
    expect(bridge.listenerCount("fn-key-event")).toBe(0);
  });
});

describe("the page's own address", () => {
  it.each([
    ["/index.html", "/"],
    ["/index.html?x=1#top", "/?x=1#top"],
    ["/history", "/history"],
  ])("%s is routed as %s", (address, routed) => {
    window.history.replaceState(null, "", address);
    routePageAddress(window.location, window.history);
    expect(window.location.pathname + window.location.search + window.location.hash).toBe(routed);
  });
});

describe("PasteNotice", () => {
  const outcome = async (payload: PasteOutcome) => {
    await act(async () => bridge.deliver("paste-outcome", payload));
  };
  const BLOCKED = /Tovi can't paste into apps running as administrator/;

  it("keeps the administrator notice through failed and not-copied outcomes and clears it on a paste", async () => {
    await open("/history");
    await outcome({ kind: "copied", reason: "paste-blocked" });
    expect(screen.getByText(BLOCKED)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Set up" })).toBeNull();
    await outcome({ kind: "copied", reason: "paste-failed", detail: "x" });
    await outcome({ kind: "not-copied", detail: "x" });
    expect(screen.getByText(BLOCKED)).toBeTruthy();
    await outcome({ kind: "pasted" });
    expect(screen.queryByText(BLOCKED)).toBeNull();
  });

  it("the accessibility notice leads to the permissions page, and Dismiss clears a notice", async () => {
    await open("/history");
    await outcome({ kind: "copied", reason: "needs-accessibility" });
    fireEvent.click(screen.getByRole("button", { name: "Set up" }));
    expect(path).toBe("/settings/permissions");
    expect(screen.queryByText(/Allow Accessibility/)).toBeNull();
    await outcome({ kind: "copied", reason: "paste-blocked" });
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText(BLOCKED)).toBeNull();
  });

  it("stops listening when the layout goes away", async () => {
    await open("/history");
    expect(bridge.listenerCount("paste-outcome")).toBe(1);
    act(() => navigate("/record-button"));
    await act(flush);
    expect(bridge.listenerCount("paste-outcome")).toBe(0);
  });
});

describe("context menu", () => {
  it.each([
    ['<input id="target">', true],
    ['<textarea id="target"></textarea>', true],
    ['<div contenteditable="true"><span id="target">x</span></div>', true],
    ['<p class="selectable"><b id="target">text</b></p>', true],
    ['<aside><a id="target">History</a></aside>', false],
    ['<div contenteditable="false" id="target"></div>', false],
  ])("%s allows it: %s", (html, allowed) => {
    document.body.innerHTML = html;
    expect(allowsContextMenu(document.getElementById("target"))).toBe(allowed);
  });

  it("suppresses the menu outside the allowed places", () => {
    const remove = installContextMenuRule(document);
    document.body.innerHTML = '<aside id="side"></aside><p class="selectable" id="text">x</p>';
    const blocked = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    const allowed = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.getElementById("side")!.dispatchEvent(blocked);
    document.getElementById("text")!.dispatchEvent(allowed);
    remove();
    expect([blocked.defaultPrevented, allowed.defaultPrevented]).toEqual([true, false]);
  });
});

vi.mock("./views/update/UpdateToast", () => ({ UpdateToast: () => null }));

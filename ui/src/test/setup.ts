import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { installFakeAudio } from "./fakeAudio";

if (typeof window !== "undefined") installFakeAudio();

afterEach(() => {
  cleanup();
});

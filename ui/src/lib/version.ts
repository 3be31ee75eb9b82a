// The program's version. It is set once, in the top CMakeLists.txt's project(); the build
// hands it to the interface (vite.config.ts).
declare const __TOVI_VERSION__: string;

export const APP_VERSION: string = __TOVI_VERSION__;

// The thin command services that the controller and the views hold on to.

import * as commands from "./commands";

export const fnWatcherService = {
  start: commands.startFnWatcher,
  stop: commands.stopFnWatcher,
};

export const windowService = {
  showRecordButton: commands.showRecordButtonWindow,
  hideRecordButton: commands.hideRecordButtonWindow,
};

export const pasteService = {
  simulatePaste: commands.simulatePaste,
};

export const trayService = {
  updateIcon: commands.updateTrayIcon,
};

export const liveStreamService = {
  checkAvailable: commands.checkStreamAvailable,
  start: commands.startLiveStream,
  stop: commands.stopLiveStream,
};

export const historyService = {
  exportCsv: commands.exportTranscriptionsCsv,
  getCount: commands.getTranscriptionCount,
  getStats: commands.getTranscriptionStats,
  list: commands.getTranscriptions,
  remove: commands.deleteTranscription,
};

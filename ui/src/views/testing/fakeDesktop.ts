// A double of the framework's script API for the view tests: commands answer
// through a table of handlers, events go to the listeners of this page.

type Handler = (event: { event: string; payload: unknown }) => void;
type Answer = (args: Record<string, unknown>) => unknown;

export class FakeDesktop {
  calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  emitted: Array<{ name: string; payload: unknown }> = [];
  listeners = new Map<string, Set<Handler>>();

  constructor(public answers: Record<string, Answer> = {}) {
    window.__TOVI__ = {
      core: {
        invoke: async (command, args = {}) => {
          this.calls.push({ command, args });
          const answer = this.answers[command];
          if (!answer) throw `unexpected command ${command}`;
          return answer(args);
        },
      },
      event: {
        listen: async (name, handler) => {
          const set = this.listeners.get(name) ?? new Set();
          set.add(handler as Handler);
          this.listeners.set(name, set);
          return () => set.delete(handler as Handler);
        },
        emit: async (name, payload) => {
          this.emitted.push({ name, payload });
          for (const handler of this.listeners.get(name) ?? []) handler({ event: name, payload });
        },
      },
    };
  }

  commands(name: string) {
    return this.calls.filter((call) => call.command === name).map((call) => call.args);
  }

  static remove() {
    delete window.__TOVI__;
  }
}

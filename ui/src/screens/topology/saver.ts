// Saves that can't land out of order: at most one in flight, and when it settles the newest
// state is sent if it changed meanwhile. A failed save is dropped; the next change sends again.

export type Saver<T> = {
  save(value: T): void;
  /** Resolves once nothing is in flight or waiting. */
  idle(): Promise<void>;
};

export function singleFlight<T>(send: (value: T) => Promise<unknown>): Saver<T> {
  let latest: { value: T } | null = null;
  let inFlight = false;
  let waiters: Array<() => void> = [];

  const pump = () => {
    if (inFlight) return;
    if (!latest) {
      const done = waiters;
      waiters = [];
      for (const w of done) w();
      return;
    }
    const { value } = latest;
    latest = null;
    inFlight = true;
    Promise.resolve()
      .then(() => send(value))
      .catch(() => undefined)
      .finally(() => {
        inFlight = false;
        pump();
      });
  };

  return {
    save(value) {
      latest = { value };
      pump();
    },
    idle() {
      if (!inFlight && !latest) return Promise.resolve();
      return new Promise((ok) => waiters.push(ok));
    },
  };
}

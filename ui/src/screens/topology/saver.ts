// Saves that can't land out of order: at most one in flight, and when it settles the newest
// state is sent if it changed meanwhile. A failed save is dropped; the next change sends again.
// With a delay, a state is sent once no change has come for that long, so a burst of changes (a
// drag) is one save after its end rather than one per frame: encoding a large state takes a
// task of its own, which would stall the drag.

export type Saver<T> = {
  save(value: T): void;
  /** Resolves once nothing is in flight or waiting. */
  idle(): Promise<void>;
};

export function singleFlight<T>(send: (value: T) => Promise<unknown>, delayMs = 0): Saver<T> {
  let latest: { value: T } | null = null;
  let inFlight = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let waiters: Array<() => void> = [];

  const later = () => {
    if (!latest) return pump();
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      pump();
    }, delayMs);
  };

  const pump = () => {
    if (inFlight || timer) return;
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
        if (delayMs > 0) later();
        else pump();
      });
  };

  return {
    save(value) {
      latest = { value };
      if (delayMs > 0) later();
      else pump();
    },
    idle() {
      if (!inFlight && !latest && !timer) return Promise.resolve();
      return new Promise((ok) => waiters.push(ok));
    },
  };
}

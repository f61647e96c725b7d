import { useCallback, useEffect, useRef, useState } from "react";

export const STILL_PROCESSING_MS = 30_000;

export type BusyState = { busy: boolean; overlay: boolean };

/**
 * One long command of a screen: busy until the answer; the overlay lifts after 30 seconds with one
 * "still processing" notice, while the controls stay disabled until the answer. With `keepOverlay`
 * the overlay stands until the answer, the notice still comes. Without a notice there is no timer:
 * busy and the overlay last until the answer.
 */
export class BusyOperation {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;

  constructor(
    private readonly onChange: (state: BusyState) => void,
    private readonly onStillProcessing: (() => void) | null,
    private readonly afterMs = STILL_PROCESSING_MS,
    private readonly keepOverlay = false,
  ) {}

  get isRunning() {
    return this.running;
  }

  async run<T>(work: () => Promise<T>): Promise<T> {
    if (this.running) throw new Error("operation already running");
    this.running = true;
    this.onChange({ busy: true, overlay: true });
    const notice = this.onStillProcessing;
    if (notice) {
      this.timer = setTimeout(() => {
        this.timer = null;
        if (!this.running) return;
        if (!this.keepOverlay) this.onChange({ busy: true, overlay: false });
        notice();
      }, this.afterMs);
    }
    try {
      return await work();
    } finally {
      this.running = false;
      if (this.timer) clearTimeout(this.timer);
      this.timer = null;
      this.onChange({ busy: false, overlay: false });
    }
  }

  dispose() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}

/**
 * The hook form for screens; the notice is shown by the caller's function, and null means none.
 * With `outliveScreen` the 30-second notice still comes when the screen has gone before the answer.
 * `isRunning()` is the guard against a second start, true from the call of run() to its end.
 */
export function useBusyOperation(
  onStillProcessing: (() => void) | null,
  options: { outliveScreen?: boolean; keepOverlay?: boolean } = {},
) {
  const [state, setState] = useState<BusyState>({ busy: false, overlay: false });
  const notice = useRef(onStillProcessing);
  notice.current = onStillProcessing;
  const withNotice = useRef(onStillProcessing !== null);
  const alive = useRef(true);
  const op = useRef<BusyOperation | null>(null);
  const outlive = useRef(options.outliveScreen === true);
  if (!op.current) {
    op.current = new BusyOperation(
      (s) => {
        if (alive.current) setState(s);
      },
      withNotice.current ? () => notice.current?.() : null,
      STILL_PROCESSING_MS,
      options.keepOverlay === true,
    );
  }
  useEffect(() => {
    alive.current = true;
    const outliveScreen = outlive.current;
    return () => {
      alive.current = false;
      if (!outliveScreen) op.current?.dispose();
    };
  }, []);
  const run = useCallback(<T>(work: () => Promise<T>) => op.current!.run(work), []);
  const isRunning = useCallback(() => op.current!.isRunning, []);
  return { ...state, run, isRunning };
}

import { useMemo, useRef, useState } from "react";
import { errorText } from "../../lib/errorText";

export type LatestValueControl<T> = {
  /** Shows the promise's value when it is still the newest request; a failure shows none. */
  load(promise: Promise<T | null>, options?: { keep?: boolean }): void;
  /** Shows none and drops every answer still on its way. */
  clear(): void;
  /** Starts a request by hand; its `set` counts only while no newer request began. */
  begin(): { set(value: T | null): void };
};

/**
 * A value fetched again and again where the newest request wins, whatever order answers come in.
 * The third item tells whether the newest answer was a failure or no value (not a clear).
 */
export function useLatestValue<T>(): [T | null, LatestValueControl<T>, boolean] {
  const [value, setValue] = useState<T | null>(null);
  const [failed, setFailed] = useState(false);
  const generation = useRef(0);
  const control = useMemo<LatestValueControl<T>>(() => {
    const begin = () => {
      const mine = ++generation.current;
      return {
        set(v: T | null) {
          if (mine !== generation.current) return;
          setValue(v);
          setFailed(v === null);
        },
      };
    };
    return {
      begin,
      load(promise, options) {
        const ticket = begin();
        if (!options?.keep) setValue(null);
        promise.then(
          (v) => ticket.set(v),
          () => ticket.set(null),
        );
      },
      clear() {
        begin();
        setValue(null);
        setFailed(false);
      },
    };
  }, []);
  return [value, control, failed];
}

/** The failure's text for a red notice; "Unknown error" when it carries none. */
export function failureText(failure: unknown): string {
  if (failure === undefined || failure === null) return "Unknown error";
  const text = errorText(failure);
  return text === "" ? "Unknown error" : text;
}

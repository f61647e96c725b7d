import { useCallback, useEffect, useRef } from "react";

/**
 * Guards list loads against late answers: only the answer of the newest load may be applied,
 * and nothing is applied once the component is gone.
 */
export function useLatestLoad() {
  const generation = useRef(0);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return useCallback(<T>(promise: Promise<T>, apply: (value: T) => void, fail?: (error: unknown) => void) => {
    const mine = ++generation.current;
    const current = () => alive.current && mine === generation.current;
    return promise.then(
      (value) => {
        if (current()) apply(value);
      },
      (error) => {
        if (current()) fail?.(error);
      },
    );
  }, []);
}

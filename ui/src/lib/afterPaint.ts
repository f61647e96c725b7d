/**
 * Runs `fn` once the next frame has been drawn: a callback queued from inside a frame callback
 * runs after that frame, and a task queued from there once that frame's other callbacks are done.
 * Gives the function that cancels it.
 */
export function afterNextPaint(fn: () => void): () => void {
  let inner = 0;
  let task = 0;
  const outer = requestAnimationFrame(() => {
    inner = requestAnimationFrame(() => {
      inner = 0;
      task = window.setTimeout(() => {
        task = 0;
        fn();
      }, 0);
    });
  });
  return () => {
    cancelAnimationFrame(outer);
    if (inner) cancelAnimationFrame(inner);
    window.clearTimeout(task);
  };
}

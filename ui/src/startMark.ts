// Imported first by main.tsx: marks when the bundle's evaluation began (read by the start-up
// benchmark beside the page's other marks).
performance.mark("bundle");

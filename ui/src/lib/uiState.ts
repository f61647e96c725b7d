import { plugins } from "../bridge";
import { createStore } from "./store";

/** Zoom percentages of the title bar; the index starts at 100 % and is not kept across runs. */
export const ZoomSteps = [50, 60, 75, 90, 100, 110, 120, 140, 160, 180, 200] as const;
export const DEFAULT_ZOOM_INDEX = 4;
export const zoomIndex = createStore<number>(DEFAULT_ZOOM_INDEX);

// Every change of the index reaches the web view; a failure leaves the chosen entry in place.
zoomIndex.subscribe(() => {
  plugins.webview.setZoom(ZoomSteps[zoomIndex.get()] / 100).catch(() => console.error("zoom set failed"));
});

export const settingsOpen = createStore(false);
export const errorDrawerOpen = createStore(false);

import type { DetailedHTMLProps, HTMLAttributes } from "react";

declare module "react" {
  namespace JSX {
    interface IntrinsicElements {
      "perspective-viewer": DetailedHTMLProps<HTMLAttributes<HTMLElement>, HTMLElement> & { theme?: string };
    }
  }
}

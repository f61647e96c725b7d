import { describe, expect, it } from "vitest";
import { noticeOffset } from "./NoticePlacement";

describe("noticeOffset", () => {
  // Window 2048 wide; the stack is 440 wide, 16 from the edge it keeps.
  it.each([
    ["no drawer", 2048, [], 16],
    ["a left drawer far away", 2048, [{ left: 8, right: 448 }], 16],
    ["a right drawer: beside it", 2048, [{ left: 1608, right: 2048 }], 456],
    ["a large right drawer: beside it", 2048, [{ left: 1428, right: 2048 }], 636],
    [
      "right drawer and a left one leave room between",
      2048,
      [
        { left: 1608, right: 2048 },
        { left: 8, right: 448 },
      ],
      456,
    ],
    ["a narrow window with a right drawer: behind it", 700, [{ left: 260, right: 700 }], null],
    ["a narrow window with a left drawer: behind it", 500, [{ left: 8, right: 492 }], null],
    ["a window narrower than the stack", 400, [], null],
  ])("%s", (_, width, drawers, expected) => {
    expect(noticeOffset(width as number, drawers as { left: number; right: number }[])).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";
import { cjkFontFamilies } from "./fonts";

describe("CJK font order", () => {
  it.each([
    ["ja", "'Noto Sans CJK JP', 'Noto Sans CJK KR', 'Noto Sans CJK TC'"],
    ["ko", "'Noto Sans CJK KR', 'Noto Sans CJK JP', 'Noto Sans CJK TC'"],
    ["zh-TW", "'Noto Sans CJK TC', 'Noto Sans CJK JP', 'Noto Sans CJK KR'"],
    ["de", "'Noto Sans CJK JP', 'Noto Sans CJK KR', 'Noto Sans CJK TC'"],
    [undefined, "'Noto Sans CJK JP', 'Noto Sans CJK KR', 'Noto Sans CJK TC'"],
  ])("%s gives %s", (language, expected) => {
    expect(cjkFontFamilies(language)).toBe(expected);
  });
});

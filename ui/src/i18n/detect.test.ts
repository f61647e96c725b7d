import i18next from "i18next";
import { describe, expect, it } from "vitest";
import { I18N_OPTIONS } from "./setup";

async function resolve(candidates: string[]) {
  const i18n = i18next.createInstance();
  await i18n.init({ ...I18N_OPTIONS, resources: {}, initAsync: false } as never);
  return i18n.services.languageUtils.getBestMatchFromCodes(candidates);
}

describe("language choice", () => {
  it.each([
    [["de-AT"], "de"],
    [["fr", "de-DE"], "fr"],
    [["sv"], "en"],
    [["zh-CN"], "zh-TW"],
    [["zh"], "zh-TW"],
    [["en-US"], "en"],
    [["es-CL"], "es-CL"],
    [["sv", "pt-BR"], "pt"],
    [["de-at"], "de"],
  ])("%j gives %s", async (candidates, expected) => {
    expect(await resolve(candidates)).toBe(expected);
  });

  it("resolves es-CL texts through es, then en", async () => {
    const i18n = i18next.createInstance();
    await i18n.init({ ...I18N_OPTIONS, lng: "es-CL", initAsync: false } as never);
    expect(i18n.languages).toEqual(["es-CL", "es", "en"]);
  });

  it("zh-TW has no language part to fall to", async () => {
    const i18n = i18next.createInstance();
    await i18n.init({ ...I18N_OPTIONS, lng: "zh-TW", initAsync: false } as never);
    expect(i18n.languages).toEqual(["zh-TW", "en"]);
  });
});

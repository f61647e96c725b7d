// The login page in every language of the title bar's menu, and the menu itself with every label in
// its own script: each language is chosen on the login page in create mode, which the language
// switches leave as it is, and photographed. Every text the page takes from its namespace must be
// that language's, and no label is cut off.
import { test } from "node:test";
import assert from "node:assert/strict";
import { skipWithoutBinary, startWindow, waitFor } from "./support.mjs";
import {
  MENU_SIZE,
  PATIENCE,
  WITH_FILES,
  button,
  chooseLanguage,
  clipped,
  escapeUntil,
  menuSize,
  placeholdersCut,
  punctuationAtEnd,
  settle,
  showing,
  texts,
  untranslated,
} from "./languages-support.mjs";

test("every language of the menu shows the login page in that language", skipWithoutBinary, async (t) => {
  const { session, shot } = await startWindow(t);

  // The language menu on the login page: every label in its own script.
  await session.find(`//*[@data-testid="login-card"]`, PATIENCE);
  await session.click(`//*[@data-testid="language-menu"]`);
  assert.equal(await waitFor(async () => ((await menuSize(session)) === MENU_SIZE ? MENU_SIZE : null), PATIENCE), MENU_SIZE);
  await settle(session);
  await shot("languages-menu");
  // Every entry in view at once: none below the list's fold or the window's edge.
  const hidden = await session.script(() => {
    const list = document.querySelector('[role="menu"]');
    const box = list.getBoundingClientRect();
    return [...list.querySelectorAll('[role="menuitem"]')]
      .filter((item) => {
        const r = item.getBoundingClientRect();
        return r.top < box.top || r.bottom > box.bottom || r.left < box.left || r.right > box.right || r.bottom > innerHeight || r.right > innerWidth;
      })
      .map((item) => item.textContent.trim());
  });
  assert.deepEqual(hidden, [], "menu entries out of view");
  await session.script(() => {
    const list = document.querySelector('[role="menu"]');
    list.scrollTop = list.scrollHeight;
  });
  await settle(session);
  await shot("languages-menu-end");
  await escapeUntil(session, async () => (await menuSize(session)) === 0);

  const stored = await session.script(() => localStorage.getItem("lang"));
  const current = WITH_FILES.includes(stored) ? stored : "en";
  await session.click(button(texts(current, "lp")["db.create"]));
  const seen = [];
  for (let i = 1; i <= MENU_SIZE; i++) {
    const { code } = await chooseLanguage(session, i);
    seen.push(code);
    if (!WITH_FILES.includes(code)) continue;
    await showing(session, texts(code, "lp")["cluster.description"]);
    await settle(session);
    assert.deepEqual(await untranslated(session, code, ["lp"]), [], `${code} login`);
    assert.deepEqual(await clipped(session), [], `${code} login`);
    assert.deepEqual(await placeholdersCut(session), [], `${code} login`);
    // The hint's full stop is the translation's own, at the end of the sentence in either direction.
    const stop = await punctuationAtEnd(session, '[data-testid="key-hint"]', code === "ar" || code === "he");
    assert.deepEqual(stop, { ch: texts(code, "lp")["form.key.hintPassword"].at(-1), atEnd: true }, `${code} hint`);
    await shot(`languages-${code}-login`);
  }
  assert.equal(new Set(seen).size, MENU_SIZE, "every menu entry stores a code of its own");
});

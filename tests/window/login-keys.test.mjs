// The login page by keyboard in the real window (Tab and Shift+Tab go round the same controls of
// the form), and what signing in says when the endpoint cannot be reached: no wallet could be
// synced, so never that the accounts were.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import {
  createAndUnseal,
  offlineEnv,
  skipWithoutBinary,
  startWindow,
  waitFor,
} from "./support.mjs";
import { button } from "./webdriver.mjs";

const KEY = "Str0ng!pass#2026";
const TAB = "\uE004";
const SHIFT = "\uE008";

function press(session, shift) {
  const keys = shift
    ? [
        { type: "keyDown", value: SHIFT },
        { type: "keyDown", value: TAB },
        { type: "keyUp", value: TAB },
        { type: "keyUp", value: SHIFT },
      ]
    : [
        { type: "keyDown", value: TAB },
        { type: "keyUp", value: TAB },
      ];
  return session.cmd("POST", "/actions", {
    actions: [{ type: "key", id: "keys", actions: keys }],
  });
}

/** The focused control: its name, marked when it is outside the key form. */
const focused = (session) =>
  session.script(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    const name =
      el.getAttribute("aria-label") ||
      el.textContent?.trim() ||
      el.getAttribute("type") ||
      el.tagName;
    return `${el.closest('[data-testid="key-form"]') ? "" : "outside:"}${name}`;
  });

async function walk(session, shift, steps) {
  const seen = [await focused(session)];
  for (let i = 0; i < steps; i++) {
    await press(session, shift);
    // Each press moves the focus; read it once it has.
    const before = seen.at(-1);
    seen.push(
      await waitFor(async () => {
        const now = await focused(session);
        return now !== before || seen.length < 2 ? now : null;
      }, 10000).catch(() => focused(session)),
    );
  }
  return seen;
}

test(
  "login by keyboard, and signing in with the endpoint away says it could not be reached",
  skipWithoutBinary,
  async (t) => {
    const w = await startWindow(t, { extraEnv: offlineEnv });
    const { session, shot } = w;
    // The stored endpoint can be reached by nothing from here on (see createAndUnseal).
    await createAndUnseal(w, join(w.work, "keys.db"), KEY);
    await session.click(button("Logout"));
    await session.find(`//*[@data-testid="login-card"]`, 30000);
    await waitFor(
      async () => ((await focused(session)) === "password" ? true : null),
      30000,
    );

    const forward = await walk(session, false, 6);
    const back = await walk(session, true, 6);
    for (const [what, seen] of [
      ["Tab", forward],
      ["Shift+Tab", back],
    ])
      assert.ok(
        seen.every((x) => !x.startsWith("outside:") && x !== "body"),
        `${what}: ${seen.join(" → ")}`,
      );
    const ring = [...new Set(forward)];
    assert.ok(ring.length >= 2, ring.join(", "));
    assert.deepEqual(
      [...new Set(back)].sort(),
      [...ring].sort(),
      `${forward.join(" → ")} / ${back.join(" → ")}`,
    );
    for (let i = 1; i < back.length; i++)
      assert.equal(
        back[i],
        ring[(ring.indexOf(back[i - 1]) - 1 + ring.length) % ring.length],
        back.join(" → "),
      );
    await shot("login-keys");

    // Every notice of the sign-in, however briefly shown.
    await session.script(() => {
      window.__notices = [];
      new MutationObserver(() => {
        for (const n of document.querySelectorAll(".mantine-Notification-root"))
          if (!window.__notices.includes(n.textContent))
            window.__notices.push(n.textContent);
      }).observe(document.body, {
        childList: true,
        subtree: true,
        characterData: true,
      });
    });
    await session.type(`//input[@type="password"]`, KEY + "\uE007");
    await session.find(button("Logout"), 30000);
    const said = "The sync could not reach the RPC endpoint";
    const notices = await waitFor(async () => {
      const all = await session.script(() => window.__notices);
      return all.some((x) => x.includes(said)) ? all : null;
    }, 60000).catch(async (e) => {
      throw new Error(
        `${e.message}: ${(await session.script(() => window.__notices)).join(" / ")}`,
      );
    });
    await shot("login-sync-unreachable");
    assert.ok(
      !notices.some(
        (x) =>
          x.includes("Token accounts synchronized") ||
          x.includes("Sync completed"),
      ),
      notices.join(" / "),
    );
  },
);

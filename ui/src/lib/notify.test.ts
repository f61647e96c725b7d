import { notifications, notificationsStore } from "@mantine/notifications";
import { beforeEach, describe, expect, it } from "vitest";
import { FAILURE, NOTICE, SUCCESS, notify } from "./notify";

const shown = () => notificationsStore.getState().notifications.map((n) => String(n.message));
const queued = () => notificationsStore.getState().queue.length;

beforeEach(() => notifications.clean());

describe("a full notice stack", () => {
  it("makes room by closing the oldest success notices first, so no notice waits unseen", () => {
    notify(FAILURE, "refused 1");
    notify(SUCCESS, "done 1");
    notify(NOTICE, "still 1");
    notify(SUCCESS, "done 2");
    notify(FAILURE, "refused 2");
    expect(shown()).toHaveLength(5);
    notify(FAILURE, "refused 3");
    expect(shown()).toEqual(["refused 1", "still 1", "done 2", "refused 2", "refused 3"]);
    notify(SUCCESS, "done 3");
    expect(shown()).toEqual(["refused 1", "still 1", "refused 2", "refused 3", "done 3"]);
    expect(queued()).toBe(0);
  });

  it("closes the oldest of the others when no success notice is left", () => {
    for (const n of [1, 2, 3, 4, 5]) notify(FAILURE, `refused ${n}`);
    notify(FAILURE, "refused 6");
    expect(shown()).toEqual(["refused 2", "refused 3", "refused 4", "refused 5", "refused 6"]);
    expect(queued()).toBe(0);
  });
});

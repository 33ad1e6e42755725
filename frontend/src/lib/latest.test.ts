import { expect, it } from "vitest";
import { createLatest } from "./latest";

it("drops an answer that arrives after a newer request started", async () => {
  const latest = createLatest();
  let release: (v: string) => void = () => undefined;
  const slow = latest.run(() => new Promise<string>((r) => (release = r)));
  const fast = latest.run(async () => "new");
  expect(await fast).toEqual({ stale: false, value: "new" });
  release("old");
  expect(await slow).toEqual({ stale: true });
});

import { expect, it } from "vitest";
import { kWilayas } from "./wilayas";

it("numbers the 69 wilayas as officially", () => {
  expect(kWilayas).toHaveLength(69);
  const name = (code: number) => kWilayas.find((w) => w.code === code)?.name;
  expect([name(1), name(16), name(31), name(48), name(49), name(58), name(59), name(69)]).toEqual([
    "Adrar", "Alger", "Oran", "Relizane", "Timimoun", "El Meniaa", "Aflou", "Messaad",
  ]);
});

// @vitest-environment jsdom
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { applyLanguage } from "../i18n";
import { renderAt } from "../testing/dom";
import { DateTimeField, isLocalDateTime, parseTypedTime } from "./DateTimeField";

afterEach(async () => {
  cleanup();
  await applyLanguage("en");
});

describe("a typed time of day", () => {
  it.each([
    ["14:30", "14:30"],
    ["9:05", "09:05"],
    ["09h05", "09:05"],
    ["9.05", "09:05"],
    [" 23:59 ", "23:59"],
    ["24:00", null],
    ["2:30 PM", null],
    ["14:3", null],
    ["1430", null],
    ["", null],
  ])("%j reads as %j", (typed, time) => {
    expect(parseTypedTime(typed)).toBe(time);
  });
});

function Form({ start }: { start: string }) {
  const [value, setValue] = useState(start);
  return (
    <>
      <DateTimeField label="When" value={value} onChange={setValue} />
      <output data-testid="held">{JSON.stringify(value)}</output>
    </>
  );
}

it("shows the day first in French and the time in 24 hours, and hands the form the stored form", async () => {
  await applyLanguage("fr");
  renderAt("/", <Form start="2026-12-16T09:05" />);
  const day = screen.getByLabelText("When") as HTMLInputElement;
  const time = screen.getByTestId("datetime-time") as HTMLInputElement;
  expect(day.value).toBe("16/12/2026");
  expect(time.value).toBe("09:05");
  fireEvent.change(day, { target: { value: "18/12/2026" } });
  fireEvent.change(time, { target: { value: "14h30" } });
  expect(screen.getByTestId("held").textContent).toBe('"2026-12-18T14:30"');
  // A time that is not one is said under the field, and the form holds no time it could book.
  fireEvent.change(time, { target: { value: "2:30 PM" } });
  await screen.findByText("Saisissez une heure comme 14:30");
  expect(isLocalDateTime(JSON.parse(screen.getByTestId("held").textContent!))).toBe(false);
  fireEvent.change(time, { target: { value: "" } });
  fireEvent.change(day, { target: { value: "" } });
  expect(screen.getByTestId("held").textContent).toBe('""');
});

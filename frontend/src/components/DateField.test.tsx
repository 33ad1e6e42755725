// @vitest-environment jsdom
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, expect, it } from "vitest";
import { applyLanguage } from "../i18n";
import { renderAt } from "../testing/dom";
import { DateField } from "./DateField";

afterEach(async () => {
  cleanup();
  await applyLanguage("en");
});

function Form({ start }: { start: string }) {
  const [day, setDay] = useState(start);
  return (
    <>
      <DateField label="Birth" clearable value={day} onChange={setDay} />
      <output data-testid="held">{JSON.stringify(day)}</output>
    </>
  );
}

it("shows and reads the day first in French, hands the form the stored form, and clears", async () => {
  await applyLanguage("fr");
  renderAt("/", <Form start="1990-03-05" />);
  const input = screen.getByLabelText("Birth") as HTMLInputElement;
  expect(input.value).toBe("05/03/1990");
  expect(input.placeholder).toBe("jj/mm/aaaa");
  fireEvent.change(input, { target: { value: "16/12/2026" } });
  expect(screen.getByTestId("held").textContent).toBe('"2026-12-16"');
  // A text that is no day leaves the day held, and the field shows it again once left.
  fireEvent.change(input, { target: { value: "12/31/2026" } });
  fireEvent.blur(input);
  expect(screen.getByTestId("held").textContent).toBe('"2026-12-16"');
  expect(input.value).toBe("16/12/2026");
  fireEvent.change(input, { target: { value: "" } });
  expect(screen.getByTestId("held").textContent).toBe('""');
});

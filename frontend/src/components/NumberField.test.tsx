// @vitest-environment jsdom
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { applyLanguage } from "../i18n";
import { renderAt } from "../testing/dom";
import { NumberField, type NumberValue } from "./NumberField";

afterEach(async () => {
  cleanup();
  await applyLanguage("en");
});

// A form holding one number, showing what the form holds.
function Form({ start, min, max, decimals }: { start: NumberValue; min?: number; max?: number; decimals?: number }) {
  const [value, setValue] = useState<NumberValue>(start);
  return (
    <>
      <NumberField label="Price" value={value} onChange={setValue} min={min} max={max} decimals={decimals} />
      <output data-testid="held">{Number.isNaN(value) ? "NaN" : JSON.stringify(value)}</output>
      <button onClick={() => setValue(750)}>load</button>
    </>
  );
}

const held = () => screen.getByTestId("held").textContent;
const type = (text: string) => {
  const input = screen.getByLabelText(/Price|Prix/);
  fireEvent.change(input, { target: { value: text } });
  fireEvent.blur(input);
};
const plain = (s: string | null | undefined) => (s ?? "").replace(/[\u202f\u00a0\u2066\u2069]/g, (c) => (c === "\u202f" || c === "\u00a0" ? " " : ""));

describe("number field", () => {
  it("hands the form the number the local text reads as, and NaN with the refusal for anything else", async () => {
    await applyLanguage("fr");
    renderAt("/", <Form start="" decimals={2} min={0} />);
    type("2 000,50");
    expect(held()).toBe("2000.5");
    type("2 000,5O");
    expect(held()).toBe("NaN");
    expect(plain(screen.getByText(/Saisissez un montant/).textContent)).toBe("Saisissez un montant comme 2 000,50");
    type("");
    expect(held()).toBe('""');
    expect(screen.queryByText(/Saisissez un montant/)).toBeNull();
  });

  it("says its bounds and refuses beyond them instead of moving the value", () => {
    renderAt("/", <Form start={1} min={1} max={5} decimals={0} />);
    expect(plain(screen.getByText(/ to /).textContent)).toBe("1 to 5");
    type("7");
    expect(held()).toBe("NaN");
    expect((screen.getByLabelText(/Price/) as HTMLInputElement).value).toBe("7");
    expect(plain(screen.getByText(/Enter a number from/).textContent)).toBe("Enter a number from 1 to 5");
  });

  it("shows a value set from outside in the interface language, and again when the language changes", async () => {
    renderAt("/", <Form start={1234.5} decimals={2} />);
    const input = () => (screen.getByLabelText(/Price|Prix/) as HTMLInputElement).value;
    expect(input()).toBe("1,234.5");
    await applyLanguage("fr");
    expect(plain(await screen.findByDisplayValue(/1.234,5/).then((e) => (e as HTMLInputElement).value))).toBe("1 234,5");
    type("12,3");
    fireEvent.click(screen.getByText("load"));
    expect(input()).toBe("750");
    expect(held()).toBe("750");
  });

  it("tells at once what no more typing can mend, and waits for the field to be left otherwise", async () => {
    await applyLanguage("fr");
    renderAt("/", <Form start="" decimals={0} min={1} max={5} />);
    const input = screen.getByLabelText(/Price|Prix/);
    fireEvent.change(input, { target: { value: "7" } });
    expect(plain(screen.getByText(/Saisissez un nombre de/).textContent)).toBe("Saisissez un nombre de 1 à 5");
    fireEvent.change(input, { target: { value: "3" } });
    expect(screen.queryByText(/Saisissez/)).toBeNull();
    fireEvent.change(input, { target: { value: "3," } });
    expect(screen.queryByText(/Saisissez/)).toBeNull();
    fireEvent.change(input, { target: { value: "3x" } });
    expect(screen.queryByText(/Saisissez/)).not.toBeNull();
  });

  it("shows a stored text that reads as no number as it stands, with its refusal, and keeps a text typed that the form echoes", async () => {
    await applyLanguage("fr");
    // A form that keeps the number as text: the plain form of a number, else the text typed.
    function TextForm() {
      const [held, setHeld] = useState("68 kg");
      const given = /^\d+(\.\d+)?$/.test(held) ? Number(held) : held;
      return (
        <>
          <NumberField label="Poids" decimals={2} min={0} value={given} onChange={(v, text) => setHeld(v === "" ? "" : Number.isFinite(v) ? String(v) : text)} />
          <output data-testid="held">{held}</output>
        </>
      );
    }
    renderAt("/", <TextForm />);
    const input = screen.getByLabelText("Poids") as HTMLInputElement;
    expect(input.value).toBe("68 kg");
    expect(screen.getByText(/Saisissez un montant/)).not.toBeNull();
    fireEvent.change(input, { target: { value: "68,5" } });
    expect(held()).toBe("68.5");
    expect(input.value).toBe("68,5");
    fireEvent.change(input, { target: { value: "68,5x" } });
    expect(held()).toBe("68,5x");
    expect(input.value).toBe("68,5x");
    expect(screen.getByText(/Saisissez un montant/)).not.toBeNull();
  });
});

// The one input for amounts and numbers. It keeps the text as typed and hands the form the
// number that text reads as in the interface's language: a number, "" when the field is
// empty, or NaN while the text reads as no number within the field's rules (the request
// client refuses to send a NaN, so a field never saves something other than what it shows).
// Bounds are said under the field and refused beyond, never moved to silently.
// A form that keeps its number as text (a value stored as free text) may hand over a text
// that reads as no number: it is shown as it stands, with its refusal, never emptied.
import { TextInput, type TextInputProps } from "@mantine/core";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { formatNumber, numberProblem, parseNumber, type NumberRules } from "../lib/numbers";

export type NumberValue = number | "";

export interface NumberFieldProps
  extends Omit<TextInputProps, "value" | "onChange" | "defaultValue" | "min" | "max" | "type"> {
  value: number | string | null | undefined;
  // The number the text reads as, and the text itself.
  onChange: (value: NumberValue, text: string) => void;
  // Digits allowed after the decimal mark (2 for amounts, 0 for whole numbers).
  decimals?: number;
  min?: number;
  max?: number;
  // Thousands grouping when the value is shown; off for codes such as a commune number.
  grouping?: boolean;
  // Whether the bounds are said under the field (a narrow table cell says them only when
  // they are broken).
  showBounds?: boolean;
}

function sameNumber(a: number | string | null | undefined, b: number | ""): boolean {
  if (typeof a === "number" && typeof b === "number") return a === b || (Number.isNaN(a) && Number.isNaN(b));
  return (a ?? "") === b;
}

// A character that no number is written with.
const kNeverANumber = /[^0-9\u0660-\u0669\u06f0-\u06f9\s\u00a0\u202f,.\u066b\u066c\-\u2212\u200e\u200f\u061c\u2066-\u2069]/;

// Numbers inside a right-to-left sentence keep their own order.
function isolatedValues(values: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(values).map(([k, v]) => [k, `\u2066${v}\u2069`]));
}

export function NumberField({
  value,
  onChange,
  decimals,
  min,
  max,
  grouping = true,
  showBounds = true,
  error,
  onBlur,
  description,
  ...rest
}: NumberFieldProps) {
  const { t, i18n } = useTranslation();
  const rules: NumberRules = { decimals, min, max };
  const show = (v: number | string | null | undefined) =>
    typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? formatNumber(v, { decimals: decimals ?? 6, grouping }, i18n.language) : "";

  const [text, setText] = useState(() => show(value));
  const [left, setLeft] = useState(false);
  // The value this field last handed out: a change of `value` from outside (a record
  // loaded, a form reset, the language changed) rewrites the text; its own echo does not.
  const emitted = useRef<number | "">(typeof value === "number" ? value : "");
  const shownLanguage = useRef(i18n.language);

  useEffect(() => {
    const relanguaged = shownLanguage.current !== i18n.language;
    shownLanguage.current = i18n.language;
    if (!relanguaged && sameNumber(value, emitted.current)) return;
    if (typeof value === "number" && Number.isNaN(value)) return;
    // The form's echo of a text typed here that reads as no number.
    if (typeof value === "string" && value !== "" && value === text) return;
    emitted.current = typeof value === "number" ? value : "";
    setText(show(value));
    setLeft(false);
  }, [value, i18n.language]);

  const parsed = parseNumber(text, rules, i18n.language);
  const problem = numberProblem(parsed, rules, i18n.language);
  const bounds =
    showBounds && min !== undefined && max !== undefined
      ? t(
          "{{min}} to {{max}}",
          isolatedValues({
            min: formatNumber(min, { decimals: decimals ?? 2 }, i18n.language),
            max: formatNumber(max, { decimals: decimals ?? 2 }, i18n.language),
          }),
        )
      : undefined;

  // A text that reads as no number is told so; a number out of bounds is told by the
  // form's own check when it has one, else by its bounds.
  // It is told at once when no more typing can mend it (a number out of bounds, a letter),
  // else once the field is left: "12," is on its way to "12,5".
  const settled = left || parsed.kind === "out-of-range" || kNeverANumber.test(text);
  const own = settled && problem ? t(problem.text, isolatedValues(problem.values)) : null;
  const shownError = parsed.kind === "unreadable" ? own || error : error || own;

  return (
    <TextInput
      {...rest}
      inputMode={decimals === 0 ? "numeric" : "decimal"}
      dir="ltr"
      value={text}
      description={description ?? bounds}
      error={shownError}
      onChange={(e) => {
        const next = e.currentTarget.value;
        setText(next);
        const p = parseNumber(next, rules, i18n.language);
        const out: number | "" = p.kind === "number" ? p.value : p.kind === "empty" ? "" : Number.NaN;
        emitted.current = out;
        onChange(out, next);
      }}
      onBlur={(e) => {
        setLeft(true);
        onBlur?.(e);
      }}
    />
  );
}

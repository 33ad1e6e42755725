import { describe, expect, it } from "vitest";
import type { ApiAnswer } from "../../api/client";
import { kNeedsServices, moveStatus } from "./statusFlow";

const refusal = { status: 400, error: kNeedsServices, message: kNeedsServices };
const moved = { status: 200, message: "Appointment updated successfully", data: { uuid: "a1", status: "arrived" } };

// The server's answers in order; records what was sent and how often the prompt opened.
function fake(answers: ApiAnswer[]) {
  const sent: { path: string; body: unknown }[] = [];
  let prompts = 0;
  return {
    sent,
    prompts: () => prompts,
    deps: {
      post: async (path: string, body: unknown) => {
        sent.push({ path, body });
        return (answers.shift() ?? { status: 500, error: "no more answers" }) as ApiAnswer<never>;
      },
      promptServices: async (uuid: string) => {
        expect(uuid).toBe("a1");
        prompts += 1;
      },
    },
  };
}

describe("a status move with the services prompt", () => {
  const cases: [string, ApiAnswer[], number, number, { ok: boolean; error?: string }][] = [
    ["goes through at once", [moved], 1, 0, { ok: true }],
    ["prompts, then the resend goes through", [refusal, moved], 2, 1, { ok: true }],
    ["prompts once; a second refusal is shown", [refusal, refusal], 2, 1, { ok: false, error: kNeedsServices }],
    ["shows another refusal without prompting", [{ status: 400, error: "This visit is already completed and can only be cancelled from here" }], 1, 0, {
      ok: false,
      error: "This visit is already completed and can only be cancelled from here",
    }],
    ["after the prompt, the resend's own refusal stands", [refusal, { status: 500, error: "Failed to update appointment" }], 2, 1, { ok: false, error: "Failed to update appointment" }],
  ];
  it.each(cases)("%s", async (_name, answers, sends, prompts, outcome) => {
    const f = fake(answers);
    const got = await moveStatus({ uuid: "a1", status: "arrived" }, f.deps);
    expect(got).toMatchObject(outcome);
    expect(f.sent).toHaveLength(sends);
    expect(f.prompts()).toBe(prompts);
    for (const s of f.sent) expect(s).toEqual({ path: "appointments/status", body: { uuid: "a1", status: "arrived" } });
  });

  it("sends nothing without an appointment", async () => {
    const f = fake([moved]);
    expect(await moveStatus({ uuid: " ", status: "arrived" }, f.deps)).toEqual({ ok: false, error: "Appointment is required" });
    expect(f.sent).toHaveLength(0);
  });
});

// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { kEmptyChat } from "../lib/supportChat";
import { fakeProgram, renderAt } from "../testing/dom";
import { openSupportChat, SupportButton, SupportChat, supportStore } from "./SupportChat";

afterEach(() => {
  cleanup();
  supportStore.set({ open: false, prefill: "", chat: kEmptyChat, loading: false, loadError: "" });
});

const staff = (id: string, body: string) => ({
  id,
  conversationId: "c1",
  senderSide: "staff",
  senderName: "<b>Nadia</b>",
  deviceId: "",
  body,
  createdAt: "2026-12-16T10:00:00Z",
  attachments: [],
});

const view = (clinicUnread = 0, extra = {}) => ({
  offline: false,
  connected: true,
  pending: [],
  history: { conversation: { id: "c1", status: "open", clinicUnread, staffUnread: 0, lastMessageAt: "" }, messages: [staff("m1", "<script>alert(1)</script> hello")] },
  ...extra,
});

describe("support chat", () => {
  it("shows bodies and sender names holding markup as text, and marks the conversation read on opening", async () => {
    const program = fakeProgram({ GetSupportChat: () => view(1), MarkSupportRead: () => undefined });
    renderAt("/", <SupportChat />);
    act(() => openSupportChat());
    await screen.findByText("<script>alert(1)</script> hello");
    expect(screen.getByText("<b>Nadia</b>")).toBeTruthy();
    expect(document.querySelector("script, b")).toBeNull();
    await waitFor(() => expect(program.called("MarkSupportRead")).toHaveLength(1));
  });

  it("takes the badge from clinicUnread and live messages, and clears it on opening", async () => {
    const program = fakeProgram({ GetSupportChat: () => view(2), MarkSupportRead: () => undefined });
    renderAt("/", <><SupportButton /><SupportChat /></>);
    expect((await screen.findByTestId("support-unread")).textContent).toBe("2");
    act(() => program.emit("support:event", { type: "message", message: staff("m2", "are you there?") }));
    expect(screen.getByTestId("support-unread").textContent).toBe("3");
    fireEvent.click(screen.getByTestId("support-button"));
    await screen.findByText("are you there?");
    await waitFor(() => expect(screen.queryByTestId("support-unread")).toBeNull());
    // A message while open is read at once.
    act(() => program.emit("support:event", { type: "message", message: staff("m3", "still here") }));
    await screen.findByText("still here");
    await waitFor(() => expect(program.called("MarkSupportRead").length).toBeGreaterThanOrEqual(2));
    expect(screen.queryByTestId("support-unread")).toBeNull();
  });

  it("opens with the prefill, says that an offline message waits, and lists it pending with Discard", async () => {
    const pending = { id: "q1", body: "Connection Error", attachmentIds: [], createdAt: "", lastError: "" };
    let queued = false;
    const program = fakeProgram({
      GetSupportChat: () => (queued ? view(0, { offline: true, history: { conversation: null, messages: null }, pending: [pending] }) : view()),
      MarkSupportRead: () => undefined,
      SendSupportMessage: () => {
        queued = true;
        return Promise.reject(new Error("offline"));
      },
      DiscardSupportMessage: () => undefined,
    });
    renderAt("/", <SupportChat />);
    act(() => openSupportChat("Connection Error"));
    const box = await screen.findByRole("textbox", { name: "Write to support" });
    expect((box as HTMLTextAreaElement).value).toBe("Connection Error");
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await screen.findByText("No connection to support right now. The message waits and goes out when the connection is back.");
    expect(program.called("SendSupportMessage")[0].args).toEqual(["Connection Error", []]);
    await screen.findByTestId("support-pending");
    fireEvent.click(screen.getByRole("button", { name: "Discard" }));
    await waitFor(() => expect(screen.queryByTestId("support-pending")).toBeNull());
    expect(program.called("DiscardSupportMessage")[0].args).toEqual(["q1"]);
  });

  it("lets a pending message that went out by itself leave with the notice that it waited", async () => {
    const pending = { id: "q2", body: "still there?", attachmentIds: [], createdAt: "", lastError: "" };
    let sent = false;
    const program = fakeProgram({
      GetSupportChat: () => (sent ? view() : view(0, { offline: true, history: { conversation: null, messages: null }, pending: [pending] })),
      MarkSupportRead: () => undefined,
      SendSupportMessage: () => Promise.reject(new Error("offline")),
    });
    renderAt("/", <SupportChat />);
    act(() => openSupportChat("still there?"));
    await screen.findByTestId("support-pending");
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await screen.findByTestId("support-notice");
    sent = true;
    act(() => program.emit("support:event", { type: "sent", conversationId: "q2" }));
    await waitFor(() => expect(screen.queryByTestId("support-pending")).toBeNull());
    expect(screen.queryByTestId("support-notice")).toBeNull();
  });

  it("shows a failed reading with the service's text, and an empty conversation as such", async () => {
    fakeProgram({ GetSupportChat: () => Promise.reject(new Error("account credentials are missing")) });
    renderAt("/", <SupportChat />);
    act(() => openSupportChat());
    expect((await screen.findByTestId("support-load-error")).textContent).toContain("account credentials are missing");
    cleanup();
    fakeProgram({ GetSupportChat: () => ({ offline: false, connected: false, pending: [], history: { conversation: null, messages: null } }), MarkSupportRead: () => undefined });
    renderAt("/", <SupportChat />);
    act(() => openSupportChat());
    await screen.findByTestId("support-empty");
  });

  it("answers a logs request with the count, and keeps it open when the sending fails", async () => {
    let fail = true;
    const program = fakeProgram({
      GetSupportChat: () => view(0),
      MarkSupportRead: () => undefined,
      SendLogsToServer: () => (fail ? Promise.reject(new Error("the server rejected the logs (status 500)")) : { accepted: 12, duplicate: 3 }),
      MarkSupportLogsSent: () => undefined,
    });
    renderAt("/", <SupportChat />);
    act(() => openSupportChat());
    await screen.findByText("<script>alert(1)</script> hello");
    act(() => program.emit("support:event", { type: "logs_requested", conversationId: "c1" }));
    fireEvent.click(await screen.findByRole("button", { name: "Send logs" }));
    expect((await screen.findByTestId("support-logs-error")).textContent).toBe("the server rejected the logs (status 500)");
    expect(program.called("MarkSupportLogsSent")).toHaveLength(0);
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Send logs" }));
    await screen.findByText("Sent 12 new log lines (3 already sent before)");
    await waitFor(() => expect(screen.queryByTestId("support-logs-request")).toBeNull());
    expect(program.called("MarkSupportLogsSent")).toHaveLength(1);
  });

  it("refuses a screenshot over 5 MB in the page and uploads nothing", async () => {
    const program = fakeProgram({ GetSupportChat: () => view(), MarkSupportRead: () => undefined, UploadSupportScreenshot: () => ({ id: "a1" }) });
    renderAt("/", <SupportChat />);
    act(() => openSupportChat());
    await screen.findByText("<script>alert(1)</script> hello");
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    const big = new File([new Uint8Array(5 * 1024 * 1024 + 1)], "big.png", { type: "image/png" });
    fireEvent.change(input, { target: { files: [big] } });
    expect((await screen.findByTestId("support-notice")).textContent).toBe("Screenshots can be at most 5 MB");
    expect(program.called("UploadSupportScreenshot")).toHaveLength(0);
  });
});

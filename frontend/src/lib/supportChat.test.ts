import { describe, expect, it } from "vitest";
import type { support } from "../bridge/generated";
import { applySupportEvent, chatFromView, kEmptyChat, kMaxScreenshotBytes, kOfflineWording, screenshotRefusal, sendErrorText, unreadCount, type ChatState } from "./supportChat";

const message = (id: string, senderSide = "staff"): support.Message => ({
  id,
  conversationId: "c1",
  senderSide,
  senderName: "Nadia",
  deviceId: "",
  body: `body ${id}`,
  createdAt: "2026-12-16T10:00:00Z",
  attachments: [],
});

const start: ChatState = {
  ...kEmptyChat,
  conversation: { id: "c1", status: "open", clinicUnread: 2, staffUnread: 0, lastMessageAt: "" },
  messages: [message("m1")],
  pending: [
    { id: "q1", body: "first", attachmentIds: [], createdAt: "" },
    { id: "q2", body: "second", attachmentIds: [], createdAt: "" },
  ],
};

describe("support events", () => {
  it.each<[string, support.Event, boolean, Partial<ChatState>]>([
    ["connected", { type: "connected" }, false, { connected: true }],
    ["disconnected", { type: "disconnected" }, false, { connected: false }],
    ["sent", { type: "sent", conversationId: "q1" }, false, { pending: [start.pending[1]] }],
    ["error", { type: "error", conversationId: "q2", text: "message too long" }, false, { pending: [start.pending[0], { ...start.pending[1], lastError: "message too long" }] }],
    ["message while closed", { type: "message", message: message("m2") }, false, { messages: [message("m1"), message("m2")], unseen: 1 }],
    ["message while open", { type: "message", message: message("m2") }, true, { messages: [message("m1"), message("m2")], unseen: 0 }],
    ["the clinic's own message", { type: "message", message: message("m2", "clinic") }, false, { messages: [message("m1"), message("m2", "clinic")], unseen: 0 }],
    ["a message already shown", { type: "message", message: message("m1") }, false, { messages: [message("m1")], unseen: 0 }],
    ["logs_requested", { type: "logs_requested", conversationId: "c1" }, false, { logsRequested: true }],
    ["closed", { type: "closed", conversationId: "c1" }, false, { closed: true }],
    ["an unknown type", { type: "typing" }, false, {}],
  ])("%s", (_, event, open, change) => {
    expect(applySupportEvent(start, event, open)).toEqual({ ...start, ...change });
  });

  it("counts the badge from clinicUnread and the live messages since", () => {
    const after = applySupportEvent(start, { type: "message", message: message("m9") }, false);
    expect([unreadCount(start), unreadCount(after), unreadCount(kEmptyChat)]).toEqual([2, 3, 0]);
  });

  it("reads the service's view, with a requested logs stamp and a closed status", () => {
    const chat = chatFromView({
      offline: false,
      connected: true,
      pending: [],
      history: { conversation: { id: "c", status: "closed", clinicUnread: 1, staffUnread: 0, lastMessageAt: "", logsRequestedAt: "2026-12-16T09:00:00Z" }, messages: null },
    });
    expect(chat).toMatchObject({ connected: true, logsRequested: true, closed: true, messages: [] });
    expect(chatFromView({ offline: true, connected: false, pending: [], history: { conversation: null, messages: null } })).toMatchObject({ offline: true, conversation: null });
  });
});

describe("support checks", () => {
  it.each([
    ["offline", kOfflineWording],
    ["Offline: no route", kOfflineWording],
    ["message refused: too long", "message refused: too long"],
  ])("the error %j reads %j", (text, shown) => {
    expect(sendErrorText(text)).toBe(shown);
  });

  it.each([
    [kMaxScreenshotBytes, "image/png", null],
    [kMaxScreenshotBytes + 1, "image/png", "Screenshots can be at most 5 MB"],
    [1000, "image/jpeg", null],
    [1000, "image/gif", "Only PNG or JPEG screenshots can be attached"],
    [1000, "", "Only PNG or JPEG screenshots can be attached"],
  ])("a screenshot of %d bytes and type %j: %j", (size, type, refusal) => {
    expect(screenshotRefusal({ size, type })).toBe(refusal);
  });
});

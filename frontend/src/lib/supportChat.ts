// The support chat as the page holds it: the conversation from GetSupportChat, kept current
// by "support:event", and the checks made before anything is sent.
import type { support } from "../bridge/generated";

export interface ChatState {
  conversation: support.Conversation | null;
  messages: support.Message[];
  pending: support.OutboxItem[];
  offline: boolean;
  connected: boolean;
  // Support asked for this station's logs and they are not sent yet.
  logsRequested: boolean;
  closed: boolean;
  // New support messages that arrived live while the chat was not open.
  unseen: number;
}

export const kEmptyChat: ChatState = {
  conversation: null,
  messages: [],
  pending: [],
  offline: false,
  connected: false,
  logsRequested: false,
  closed: false,
  unseen: 0,
};

export function chatFromView(view: support.ChatView): ChatState {
  const conversation = view.history?.conversation ?? null;
  return {
    conversation,
    messages: view.history?.messages ?? [],
    pending: view.pending ?? [],
    offline: view.offline,
    connected: view.connected,
    logsRequested: !!conversation?.logsRequestedAt,
    closed: conversation?.status === "closed",
    unseen: 0,
  };
}

// One event's effect. `open` tells whether the chat is on screen (then a new message is seen
// at once and the caller marks it read).
export function applySupportEvent(state: ChatState, event: support.Event, open: boolean): ChatState {
  switch (event.type) {
    case "connected":
      return { ...state, connected: true, offline: false };
    case "disconnected":
      return { ...state, connected: false };
    case "sent":
      return { ...state, pending: state.pending.filter((p) => p.id !== event.conversationId), offline: false };
    case "error":
      return {
        ...state,
        pending: state.pending.map((p) => (p.id === event.conversationId ? { ...p, lastError: event.text ?? "" } : p)),
      };
    case "message": {
      const message = event.message;
      if (!message || state.messages.some((m) => m.id === message.id)) return state;
      const fromSupport = message.senderSide !== "clinic";
      return {
        ...state,
        messages: [...state.messages, message],
        unseen: state.unseen + (fromSupport && !open ? 1 : 0),
        closed: false,
      };
    }
    case "logs_requested":
      return { ...state, logsRequested: true };
    case "closed":
      return { ...state, closed: true, logsRequested: false };
    default:
      return state;
  }
}

// The header's badge: what the service counts unread plus what arrived live since.
export function unreadCount(state: ChatState): number {
  return (state.conversation?.clinicUnread ?? 0) + state.unseen;
}

export const kOfflineWording = "No connection to support right now. The message waits and goes out when the connection is back.";

// A send or queue error as the user reads it: one holding "offline" says the message waits.
export function sendErrorText(text: string): string {
  return /offline/i.test(text) ? kOfflineWording : text;
}

// The service's own limit and text, checked before any upload.
export const kMaxScreenshotBytes = 5 * 1024 * 1024;
export const kScreenshotTooLarge = "Screenshots can be at most 5 MB";
export const kScreenshotWrongType = "Only PNG or JPEG screenshots can be attached";
const kScreenshotTypes = ["image/png", "image/jpeg"];

// Null when the file may be uploaded, else the text to show.
export function screenshotRefusal(file: { size: number; type: string }): string | null {
  if (!kScreenshotTypes.includes(file.type)) return kScreenshotWrongType;
  if (file.size > kMaxScreenshotBytes) return kScreenshotTooLarge;
  return null;
}

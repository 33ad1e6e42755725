// The live channel to the clinic server: the station's WebSocket opened through the
// program, the auth frame, the reconnect schedule and the messages it hands on.
import { ReconnectSchedule } from "./schedule";

export interface ChannelDeps {
  WSConnect(address: string): Promise<void>;
  WSSend(text: string): Promise<void>;
  WSDisconnect(): Promise<void>;
  on(event: string, fn: (data: unknown) => void): () => void;
  serverAddress(): string | null;
  tokens(): Promise<{ deviceToken: string; employeeToken: string }>;
  // Discovers (or, on the server station, reaches) the server and pairs again.
  rediscover(): Promise<boolean>;
  // Checks the server after a close; `reportAtOnce` marks a loss at the first failure.
  checkConnection(reportAtOnce: boolean): void;
  setSyncStatus(state: "synced" | "syncing" | "error"): void;
  // Every other message: presence, notifications, the call of the next patient, entities.
  handle(type: string, data: unknown): void;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

export class LiveChannel {
  readonly schedule = new ReconnectSchedule();
  private timer: unknown = null;
  private listening = false;
  private active = false;

  constructor(private readonly deps: ChannelDeps) {}

  // The listeners live with the window: registered once however often the frame opens.
  private listen(): void {
    if (this.listening) return;
    this.listening = true;
    this.deps.on("ws:message", (data) => this.receive(data));
    this.deps.on("ws:close", () => {
      if (!this.active) return;
      this.deps.checkConnection(true);
      this.scheduleReconnect();
    });
  }

  async open(): Promise<void> {
    this.listen();
    this.active = true;
    const address = this.deps.serverAddress();
    if (!address) return;
    this.cancelReconnect();
    this.deps.setSyncStatus("syncing");
    try {
      await this.deps.WSConnect(address);
      const { deviceToken, employeeToken } = await this.deps.tokens();
      await this.deps.WSSend(JSON.stringify({ type: "auth", data: { deviceToken, employeeToken } }));
    } catch {
      this.scheduleReconnect();
    }
  }

  close(): void {
    this.active = false;
    this.cancelReconnect();
    void this.deps.WSDisconnect().catch(() => undefined);
  }

  private cancelReconnect(): void {
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
  }

  scheduleReconnect(): void {
    if (!this.active) return;
    this.cancelReconnect();
    this.deps.setSyncStatus("syncing");
    const step = this.schedule.next();
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      void this.reconnect(step.rediscover);
    }, step.waitMs);
  }

  private async reconnect(rediscover: boolean): Promise<void> {
    if (!this.active) return;
    if (rediscover) {
      let paired = false;
      try {
        paired = await this.deps.rediscover();
      } catch {
        paired = false;
      }
      if (!paired) {
        this.scheduleReconnect();
        return;
      }
      this.schedule.attempts = 0;
    }
    await this.open();
  }

  private receive(raw: unknown): void {
    let message: { type?: unknown; data?: unknown };
    try {
      message = typeof raw === "string" ? JSON.parse(raw) : (raw as typeof message);
    } catch {
      return;
    }
    if (!message || typeof message.type !== "string") return;
    switch (message.type) {
      case "auth:ok":
        this.schedule.reset();
        this.deps.setSyncStatus("synced");
        return;
      case "auth:error":
        this.deps.setSyncStatus("error");
        void this.deps.WSDisconnect().catch(() => undefined);
        this.scheduleReconnect();
        return;
      default:
        this.deps.handle(message.type, message.data);
    }
  }
}

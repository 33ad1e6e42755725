import type { Transport } from "./transport";

type Listener = (data: unknown) => void;

// One bridge over one transport: numbered calls waiting for their answers, and the
// listeners of each event.
export class Bridge {
  private readonly pending = new Map<
    number,
    { resolve: (v: unknown) => void; reject: (e: Error) => void }
  >();
  private readonly listeners = new Map<string, Set<Listener>>();
  private nextId = 1;

  constructor(private readonly transport: Transport) {
    transport.onFrame((text) => this.receive(text));
  }

  async call<T = unknown>(method: string, ...args: unknown[]): Promise<T> {
    await this.transport.ready;
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      this.transport.send(JSON.stringify({ id, method, args }));
    });
  }

  // Returns the function that removes the listener again.
  on(event: string, fn: Listener): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(fn);
    return () => set?.delete(fn);
  }

  private receive(text: string): void {
    let frame: { id?: number; event?: string; data?: unknown; result?: unknown; error?: string };
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (frame.event !== undefined) {
      for (const fn of [...(this.listeners.get(frame.event) ?? [])]) fn(frame.data);
      return;
    }
    if (frame.id === undefined) return;
    const waiting = this.pending.get(frame.id);
    if (!waiting) return;
    this.pending.delete(frame.id);
    if (frame.error !== undefined) waiting.reject(new Error(frame.error));
    else waiting.resolve(frame.result);
  }
}

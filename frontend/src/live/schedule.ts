// The reconnect schedule of the live channel: 1, 2, 4, 8 seconds, then 15 for good;
// from the third attempt on the server is discovered and paired again first.
export const kFirstDelayMs = 1000;
export const kMaxDelayMs = 15000;
export const kRediscoverFromAttempt = 3;

export class ReconnectSchedule {
  delayMs = kFirstDelayMs;
  attempts = 0;

  // The next attempt: how long to wait and whether to rediscover before connecting.
  next(): { waitMs: number; rediscover: boolean; attempt: number } {
    this.attempts += 1;
    const waitMs = this.delayMs;
    this.delayMs = Math.min(this.delayMs * 2, kMaxDelayMs);
    return { waitMs, rediscover: this.attempts >= kRediscoverFromAttempt, attempt: this.attempts };
  }

  reset(): void {
    this.delayMs = kFirstDelayMs;
    this.attempts = 0;
  }
}

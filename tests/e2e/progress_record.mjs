// A record, kept in the page, of every phase the backup progress shows and of its bar's
// redraws per animation frame: installed by `recordProgress`, read back (and stopped) by
// `phaseRecord`. The backup and restore tests print the redraw rate from it.

export async function recordProgress(p) {
  await p.evaluate(() => {
    const record = { phases: [], redraws: 0, frames: 0, maxPerFrame: 0, running: true };
    let thisFrame = 0;
    const tick = () => {
      record.frames += 1;
      record.maxPerFrame = Math.max(record.maxPerFrame, thisFrame);
      thisFrame = 0;
      if (record.running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const seen = new WeakSet();
    const observer = new MutationObserver(() => {
      const phase = document.querySelector('[data-testid="backup-progress-phase"]')?.getAttribute("data-phase");
      if (phase && record.phases.at(-1) !== phase) record.phases.push(phase);
      const bar = document.querySelector('[data-testid="backup-progress-bar"] [role="progressbar"]') ?? document.querySelector('[data-testid="backup-progress-bar"]');
      if (bar) {
        const value = `${bar.getAttribute("aria-valuenow")}|${bar.getAttribute("style")}`;
        if (!seen.has(bar) || bar.dataset.lastValue !== value) {
          seen.add(bar);
          bar.dataset.lastValue = value;
          record.redraws += 1;
          thisFrame += 1;
        }
      }
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-phase", "aria-valuenow", "style"] });
    window.backupRecord = record;
    window.backupObserver = observer;
  });
}

export async function phaseRecord(p) {
  return p.evaluate(() => {
    window.backupRecord.running = false;
    window.backupObserver.disconnect();
    return window.backupRecord;
  });
}

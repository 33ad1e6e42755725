// A record, kept in the page, of every phase a progress view shows, the values its bar took
// and its bar's redraws per animation frame: installed by `recordProgress`, read back (and
// stopped) by `phaseRecord`. The backup, restore and cloud restore tests print the redraw
// rate from it. By default it watches the backup progress; `where` names another view's
// phase element, the attribute that holds its phase, and its bar.

const kBackupProgress = {
  phase: '[data-testid="backup-progress-phase"]',
  phaseAttribute: "data-phase",
  bar: '[data-testid="backup-progress-bar"]',
};

export async function recordProgress(p, where = kBackupProgress) {
  await p.evaluate(({ phase: phaseAt, phaseAttribute, bar: barAt }) => {
    const record = { phases: [], values: [], redraws: 0, frames: 0, maxPerFrame: 0, running: true };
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
      const phase = document.querySelector(phaseAt)?.getAttribute(phaseAttribute);
      if (phase && record.phases.at(-1) !== phase) record.phases.push(phase);
      const bar = document.querySelector(`${barAt} [role="progressbar"]`) ?? document.querySelector(barAt);
      if (bar) {
        const now = bar.getAttribute("aria-valuenow");
        if (now !== null && record.values.at(-1) !== now) record.values.push(now);
        const value = `${bar.getAttribute("aria-valuenow")}|${bar.getAttribute("style")}`;
        if (!seen.has(bar) || bar.dataset.lastValue !== value) {
          seen.add(bar);
          bar.dataset.lastValue = value;
          record.redraws += 1;
          thisFrame += 1;
        }
      }
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: [phaseAttribute, "aria-valuenow", "style"] });
    window.backupRecord = record;
    window.backupObserver = observer;
  }, where);
}

export async function phaseRecord(p) {
  return p.evaluate(() => {
    window.backupRecord.running = false;
    window.backupObserver.disconnect();
    return window.backupRecord;
  });
}

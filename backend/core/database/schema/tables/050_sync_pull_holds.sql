-- Pulled records the station could not write yet (a missing parent, a unique column held by
-- another row, a time that does not read): kept whole and tried again every round, so
-- nothing pulled is lost while the pull cursor moves on. One row per record; a newer
-- version of the record replaces the one held.
CREATE TABLE IF NOT EXISTS sync_pull_holds (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    record TEXT NOT NULL,
    -- The record's time key in the stored form: what tells a newer version from the one held.
    record_time TEXT NOT NULL,
    reason TEXT NOT NULL,
    first_tried_at TEXT NOT NULL,
    last_tried_at TEXT NOT NULL,
    tries INTEGER NOT NULL DEFAULT 1,
    -- Tries made in rounds in which no kind's pull came back as a full page: a first sync
    -- whose children arrive before their parents counts none.
    caught_up_tries INTEGER NOT NULL DEFAULT 0,
    UNIQUE (entity_type, entity_id)
);
CREATE INDEX IF NOT EXISTS idx_sync_pull_holds_order
    ON sync_pull_holds(entity_type, first_tried_at, id);

-- The support area of each account: its one conversation, the messages in the order they
-- were kept (seq), the screenshots (unsent while message_id is empty) and the submitted log
-- entries, once per device and hash.
CREATE TABLE support_conversations (
  account_id text COLLATE "C" PRIMARY KEY REFERENCES accounts(id),
  id text COLLATE "C" NOT NULL UNIQUE,
  status text NOT NULL,
  clinic_unread integer NOT NULL DEFAULT 0,
  staff_unread integer NOT NULL DEFAULT 0,
  last_message_at text COLLATE "C" NOT NULL,
  logs_requested_at text
);

CREATE TABLE support_messages (
  seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  account_id text COLLATE "C" NOT NULL REFERENCES accounts(id),
  id text COLLATE "C" NOT NULL UNIQUE,
  conversation_id text COLLATE "C" NOT NULL,
  sender_side text NOT NULL,
  sender_name text NOT NULL,
  installation_id text COLLATE "C" NOT NULL,
  body text NOT NULL,
  created_at text NOT NULL,
  idempotency_key text COLLATE "C" NOT NULL
);
CREATE INDEX support_messages_by_account ON support_messages (account_id, seq);
CREATE UNIQUE INDEX support_messages_by_key ON support_messages
  (account_id, installation_id, idempotency_key) WHERE idempotency_key <> '';

CREATE TABLE support_attachments (
  account_id text COLLATE "C" NOT NULL REFERENCES accounts(id),
  id text COLLATE "C" PRIMARY KEY,
  message_id text COLLATE "C" NOT NULL DEFAULT '',
  content_type text NOT NULL,
  size_bytes bigint NOT NULL,
  data bytea NOT NULL,
  created_at text COLLATE "C" NOT NULL
);
CREATE INDEX support_attachments_by_message ON support_attachments (account_id, message_id);

CREATE TABLE support_log_entries (
  account_id text COLLATE "C" NOT NULL REFERENCES accounts(id),
  device_id text COLLATE "C" NOT NULL,
  hash text COLLATE "C" NOT NULL,
  time text COLLATE "C" NOT NULL,
  level text NOT NULL,
  component text NOT NULL,
  message text NOT NULL,
  raw text NOT NULL,
  received_at text COLLATE "C" NOT NULL,
  PRIMARY KEY (account_id, device_id, hash)
);
CREATE INDEX support_log_entries_by_time ON support_log_entries (account_id, time);
CREATE INDEX support_log_entries_by_receipt ON support_log_entries (account_id, received_at);

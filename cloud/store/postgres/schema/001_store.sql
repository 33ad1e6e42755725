-- Accounts and their installations, image blobs, and the rows area of every synchronised
-- kind with the account's stamp clock. Texts compared or ordered by the service use the "C"
-- collation, so that order is by bytes whatever the database's locale, as in the embedded
-- store.
CREATE TABLE accounts (
  id text COLLATE "C" PRIMARY KEY,
  name text NOT NULL,
  api_key_sha256 text NOT NULL,
  active boolean NOT NULL DEFAULT true,
  created_at text NOT NULL,
  stamp_clock bigint NOT NULL DEFAULT 0
);

CREATE TABLE installations (
  account_id text COLLATE "C" NOT NULL REFERENCES accounts(id),
  id text COLLATE "C" NOT NULL,
  device_public_key text NOT NULL,
  enrolled_at text COLLATE "C" NOT NULL,
  revoked_at text,
  PRIMARY KEY (account_id, id)
);

CREATE TABLE blobs (
  account_id text COLLATE "C" NOT NULL REFERENCES accounts(id),
  upload_uuid text COLLATE "C" NOT NULL,
  data bytea NOT NULL,
  stored_at text NOT NULL,
  PRIMARY KEY (account_id, upload_uuid)
);

-- Documents are text, never jsonb: jsonb reorders keys and drops duplicates, and a resent
-- document must compare byte for byte with the stored one.
CREATE TABLE sync_rows (
  account_id text COLLATE "C" NOT NULL REFERENCES accounts(id),
  kind text COLLATE "C" NOT NULL,
  id text COLLATE "C" NOT NULL,
  time text COLLATE "C" NOT NULL,
  stamp bigint NOT NULL,
  origin text COLLATE "C" NOT NULL,
  document text NOT NULL,
  PRIMARY KEY (account_id, kind, id)
);
CREATE INDEX sync_rows_by_stamp ON sync_rows (account_id, kind, stamp);

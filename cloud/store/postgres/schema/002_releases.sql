-- Update releases, which belong to no account: one row per package digest.
CREATE TABLE releases (
  sha256 text COLLATE "C" PRIMARY KEY,
  version text NOT NULL,
  platform text COLLATE "C" NOT NULL,
  arch text COLLATE "C" NOT NULL,
  size bigint NOT NULL,
  signature text NOT NULL,
  notes text NOT NULL,
  release_date text NOT NULL,
  mandatory boolean NOT NULL,
  published_at text NOT NULL
);
CREATE INDEX releases_by_target ON releases (platform, arch);

#pragma once

// The "adiantum" SQLite VFS: every database file, rollback journal, WAL and temporary file
// SQLite writes through it is encrypted with Adiantum (core/database/vfs/adiantum.h).
//
// Opening: "file:<path>?vfs=adiantum&hexkey=<64 hexadecimal digits>" with SQLITE_OPEN_URI.
// The main file, its journal and its WAL all take the key from that URI. A missing or
// malformed key fails the open (SQLITE_CANTOPEN, with the reason sent to sqlite3_log).
//
// On-disk format of the main file and of temporary files:
//   - The file is cut into blocks of kBlockSize (4096) bytes at offsets 0, 4096, 8192...
//     Block i is the plaintext bytes [4096 i, 4096 (i + 1)) of the file, encrypted alone.
//   - The cipher preserves length, so the file on disk is exactly as long as the plaintext
//     SQLite wrote; there is no header, no per-block metadata and no reserved page space.
//   - A block of 16 bytes or more (every full block, and a final partial block of 16 to
//     4095 bytes) is Adiantum-XChaCha12-AES256 of that block at its actual length, under
//     the 32-byte key, with the 16-byte tweak: i as a little-endian 64-bit number, then 8
//     zero bytes. A final partial block is re-encrypted whole whenever it grows.
//   - A final block of 1 to 15 bytes (too short for Adiantum) is XORed with the XChaCha12
//     keystream under the same stream key and the 24-byte nonce: i as a little-endian
//     64-bit number, 8 zero bytes, then 2 and 7 zero bytes. Adiantum's own nonces always
//     carry 1 in that byte, so this keystream is never one Adiantum uses. Unlike a full
//     block, such a tail is a plain stream cipher: two different tails written at the same
//     place reveal their XOR. It only ever holds the last few bytes of a file that is
//     still growing or was truncated.
//   - SQLite's unnamed temporary files (statement journals, sorter spills, temporary
//     tables and indices, VACUUM's transient database) use this format under a random key
//     drawn when the file is opened and forgotten when it closes.
//
// The WAL and the rollback journal have the same format in units of their own instead of
// 4096-byte blocks, numbered from 0, with byte 8 of every tweak and tail nonce naming the
// file (1: WAL, 2: journal; 0 for blocks), so that no two units share a tweak:
//   - The WAL: unit 0 is its 32-byte header; unit k (k >= 1) is the k-th frame, 24 + P
//     bytes at offset 32 + (k - 1)(24 + P), P being the page size the header names (4096,
//     the program's, while the WAL has no valid header). SQLite writes a frame as its
//     24-byte header, enciphered as a unit of 24 bytes, then its page, which re-enciphers
//     the frame whole; it reads a frame's page alone, which deciphers the frame.
//   - The journal: units of 512 bytes, the sector SQLite aligns its segments to (below).
//   - The earlier layout had both in 4096-byte blocks like the main file. Which layout
//     decrypts a WAL's header to a valid, checksummed WAL header, or a journal's first
//     unit to the journal magic, tells them apart. A read-write open of the main file
//     first replays a WAL or hot journal left in blocks (through "<name>-blocks", the VFS
//     of that layout over the same base: SQLite rolls the journal back, or checkpoints the
//     WAL and empties it), and fails with SQLITE_CANTOPEN, the reason sent to sqlite3_log,
//     when it cannot. A WAL or journal opened while still in blocks (read-only, or it came
//     after the main file was opened) is refused the same way, so it is never read in units.
//   - The WAL index ("-shm") is not encrypted: SQLite maps it into memory directly, and it
//     holds only frame numbers, page numbers, checksums and lock slots, never row data.
//   - The super-journal of a multi-database rollback transaction is not encrypted either:
//     it holds only the names of the journals, and another process must read it to roll
//     back a hot transaction.
//
// Integrity rules the layer relies on:
//   - Writing part of a unit rewrites the whole unit, so a torn write can damage bytes of
//     that unit that SQLite did not mean to write. Each file's answers to SQLite keep every
//     such unit inside what SQLite itself takes a torn write to risk:
//   - It reports a sector size of 4096. A main file claims SQLITE_IOCAP_POWERSAFE_OVERWRITE
//     (when the base VFS does) only once its pages are known to be whole blocks (its header
//     names such a page size, or its page 1 was written as one): each of SQLite's writes to
//     it is then whole blocks, touching no other page. SQLite then aligns the journal's
//     segments to 512 bytes, the journal's unit, so a segment begun after a sync never
//     shares a unit with synced records; otherwise to 4096. No other file claims it.
//   - In the WAL each of SQLite's writes (the header, a frame's header, a frame's page,
//     the rewrite of a frame not yet committed) lies inside one unit that holds nothing but
//     that frame, so a torn write can damage only the frame being written, never a
//     committed one. SQLite takes its padding of WAL commits from the main file's answer:
//     with power-safe overwrite it no longer pads them; without (pages smaller than a
//     block, or a WAL opened before page 1 was known) it pads them as before, also safely.
//   - synchronous=FULL (kRequiredPragmas, which every connection must run after
//     journal_mode, foreign_keys and busy_timeout) makes every acknowledged commit durable
//     before SQLite writes past it.
//   - Memory mapping is never offered (SQLite would read ciphertext): xFetch answers "no
//     mapping" and mmap_size requests are not passed down.
//   - Opening a non-empty main file decrypts its first block and refuses the open with
//     SQLITE_NOTADB unless it starts with the SQLite header. Under a wrong key SQLite would
//     otherwise read the WAL header as noise, treat the WAL as empty and delete it. A power
//     cut during a checkpoint can tear that block, which SQLite repairs from the WAL; so
//     when the block does not decrypt to the header, the open still goes ahead if the
//     "-wal" file's header decrypts to a WAL header with a valid checksum in either layout
//     (or the "-journal" file's first block to the journal magic), which noise from a wrong
//     key never does.
//   - Within this process, a block being rewritten is never read half-written: reads and
//     writes of one file are ordered by a lock per file. Other processes are not covered
//     (this program opens its database from one process only).
//   - A write past the end first fills the gap with encrypted zeros (a checkpoint that
//     skips pages a reader still needs, or a temporary b-tree larger than its cache, writes
//     pages out of order). The base VFS gets no write longer than 64 KiB: SQLite's unix VFS
//     cuts writes of 128 KiB or more and reports SQLITE_FULL.
//   - Truncating to a length that is not a unit boundary re-encrypts the new last unit; a
//     crash between that write and the truncation leaves that unit unreadable. SQLite only
//     truncates journals and WALs that way, to drop content it no longer needs.

#include <array>
#include <cstddef>
#include <string_view>

#include <sqlite3.h>

#include "core/base/error.h"

namespace norvessa::database::vfs {

inline constexpr const char* kVfsName = "adiantum";
inline constexpr std::size_t kBlockSize = 4096;

// Pragmas every connection through this VFS must run, each as "PRAGMA <item>".
inline constexpr std::array<std::string_view, 1> kRequiredPragmas = {"synchronous=FULL"};

// Registers "adiantum" over SQLite's default VFS (not as the default). Safe to call more
// than once and from several threads.
Status RegisterAdiantumVfs();

// How a VFS lays out the WAL and the journal: in their own units (what this version
// writes), or in 4096-byte blocks like the main file, claiming no power-safe overwrite
// (what earlier versions wrote; kept to replay what they left, and so tests can write it).
enum class SideFileLayout { kUnits, kBlocks };

// Registers an Adiantum VFS under another name over the given base VFS, so tests can put
// a fault-injecting or recording VFS beneath the cipher. The base must outlive the process.
// A VFS in units also registers "<name>-blocks" over the same base, which replays a WAL
// or a hot journal left in blocks.
Status RegisterAdiantumVfs(const char* name, sqlite3_vfs* base,
                           SideFileLayout layout = SideFileLayout::kUnits);

// The key rule of the open string: exactly 64 hexadecimal digits.
Status CheckHexKey(std::string_view hexkey);

}  // namespace norvessa::database::vfs

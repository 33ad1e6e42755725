#pragma once

// The machine's print spooler at the level of queues and raw jobs: receipt printers take
// ESC/POS bytes as they are, so nothing here renders or converts.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace norvessa::platform {

// One queue as the spooler describes it.
struct PrintDestination {
  std::string name;
  std::string device_uri;     // where the queue sends its jobs; empty when not told
  std::string state;          // "printer-state": "3" idle, "4" processing, "5" stopped
  std::string state_reasons;  // "printer-state-reasons": comma-separated keywords
};

struct PrintDestinations {
  std::vector<PrintDestination> destinations;  // in the spooler's order
  std::string default_name;                    // empty when there is no default
};

class PrintSpooler {
 public:
  virtual ~PrintSpooler() = default;
  // Local queues and connections; a failure gives no partial list. Texts:
  // "failed to list printers: <cause>".
  virtual Result<PrintDestinations> ListDestinations() = 0;
  // One raw job holding exactly `bytes`. Texts, by step: "failed to open printer %q: %w",
  // "failed to start print job: %w", "failed to start page: %w",
  // "failed to write to printer: %w", "incomplete write: wrote %d of %d bytes".
  virtual Status SendRawJob(const std::string& printer, std::string_view bytes) = 0;
};

// CUPS through libcups: the user's default server (CUPS_SERVER, client.conf, else the
// local scheduler).
std::shared_ptr<PrintSpooler> CupsSpooler();

// A printer as the station shows it.
struct PrinterEntry {
  std::string name;
  std::string port;
  bool is_online = false;
  bool is_default = false;
};

// Maps the spooler's queues in order: the default by exact name (case counts), offline
// for a stopped queue or an "offline" state reason, the port from the device URI without
// its user-info (a network queue's URI can carry a password).
std::vector<PrinterEntry> ToPrinterEntries(const PrintDestinations& list);

// The URI with any "user:password@" of its authority removed; other URIs unchanged.
std::string StripUserInfo(std::string_view uri);

bool IsOffline(const PrintDestination& destination);

}  // namespace norvessa::platform

#pragma once

// The station's printers for the interface: listing, raw jobs for ESC/POS receipt
// printers (test ticket, cash drawer) and the printer choice kept for this run only.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "platform/printing/printing.h"

namespace norvessa::system {

struct PrinterInfo {
  std::string name;
  std::string port;
  bool is_online = false;
  bool is_default = false;
  std::string paper_size;  // listing never sets it
  NV_JSON_FIELDS(PrinterInfo, NV_FIELD("name", name), NV_FIELD("port", port),
                 NV_FIELD("isOnline", is_online), NV_FIELD("isDefault", is_default),
                 NV_FIELD_OMITEMPTY("paperSize", paper_size))
};

struct PrinterConfig {
  PrinterInfo ticket_printer;
  PrinterInfo invoice_printer;
  PrinterInfo report_printer;
  NV_JSON_FIELDS(PrinterConfig, NV_FIELD("ticketPrinter", ticket_printer),
                 NV_FIELD("invoicePrinter", invoice_printer),
                 NV_FIELD("reportPrinter", report_printer))
};

inline constexpr std::string_view kDrawerOpenedText = "Drawer opened successfully";

// The test ticket's bytes for `printer`: initialise, a framed banner, the printer's name,
// then feed; no cut.
std::string TestTicket(std::string_view printer);
// ESC p 0 25 250: a pulse on drawer connector pin 2.
inline constexpr std::string_view kOpenDrawerCommand{"\x1b\x70\x00\x19\xfa", 5};

class PrinterApp {
 public:
  explicit PrinterApp(std::shared_ptr<platform::PrintSpooler> spooler)
      : spooler_(std::move(spooler)) {}

  // Keeps the window context; printing emits no events of its own.
  void Startup(bridge::EventEmitter* context);

  Result<std::vector<PrinterInfo>> ListPrinters();
  Status TestPrint(const std::string& printer);
  // Never fails as a call: the outcome is the text.
  std::string OpenCashDrawer(const std::string& printer);
  Status PrintRawData(const std::string& printer, std::string_view bytes);
  // Replaces the kept choice; nothing is written anywhere, so it is empty at every start.
  Status SavePrinterConfig(const PrinterConfig& config);
  Result<PrinterConfig> GetPrinterConfig();

 private:
  std::shared_ptr<platform::PrintSpooler> spooler_;
  std::mutex mu_;
  bridge::EventEmitter* context_ = nullptr;
  PrinterConfig config_;
};

// The printers' bound methods on `app`, which must outlive the dispatcher. `Startup` is
// not among them: the App's own start-up calls it. `PrintRawData` takes its bytes as
// base64 text, the JSON form of a byte string.
Status RegisterMethods(bridge::Dispatcher& dispatcher, PrinterApp& app);

}  // namespace norvessa::system

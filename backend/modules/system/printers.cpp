#include "modules/system/printers.h"

#include <fmt/format.h>

#include "bridge/protocol.h"
#include "core/security/base64.h"

namespace norvessa::system {

std::string TestTicket(std::string_view printer) {
  constexpr std::string_view kRule = "================================";
  std::string out;
  out += "\x1b\x40";  // ESC @: initialise
  out += "\n\n";
  out += fmt::format("{}\n", kRule);
  out += "      TEST PRINT - SUCCESS!      \n";
  out += fmt::format("{}\n", kRule);
  out += fmt::format("Printer: {}\n", printer);
  out += "Date: Test\n";
  out += "\n\n\n\n\n";
  out += "\x1b\x64\x03";  // ESC d 3: print and feed three lines
  return out;
}

void PrinterApp::Startup(bridge::EventEmitter* context) {
  std::lock_guard lock(mu_);
  context_ = context;
}

Result<std::vector<PrinterInfo>> PrinterApp::ListPrinters() {
  NV_ASSIGN_OR_RETURN(auto listing, spooler_->ListDestinations());
  std::vector<PrinterInfo> out;
  for (auto& entry : platform::ToPrinterEntries(listing)) {
    PrinterInfo info;
    info.name = std::move(entry.name);
    info.port = std::move(entry.port);
    info.is_online = entry.is_online;
    info.is_default = entry.is_default;
    out.push_back(std::move(info));
  }
  return out;
}

Status PrinterApp::TestPrint(const std::string& printer) {
  return spooler_->SendRawJob(printer, TestTicket(printer));
}

std::string PrinterApp::OpenCashDrawer(const std::string& printer) {
  if (auto sent = spooler_->SendRawJob(printer, kOpenDrawerCommand); !sent) {
    return fmt::format("Failed to open cash drawer: {}", sent.error().message);
  }
  return std::string(kDrawerOpenedText);
}

Status PrinterApp::PrintRawData(const std::string& printer, std::string_view bytes) {
  return spooler_->SendRawJob(printer, bytes);
}

Status PrinterApp::SavePrinterConfig(const PrinterConfig& config) {
  std::lock_guard lock(mu_);
  config_ = config;
  return Ok();
}

Result<PrinterConfig> PrinterApp::GetPrinterConfig() {
  std::lock_guard lock(mu_);
  return config_;
}

Status RegisterMethods(bridge::Dispatcher& dispatcher, PrinterApp& app) {
  NV_RETURN_IF_ERROR(dispatcher.Bind("ListPrinters", &app, &PrinterApp::ListPrinters));
  NV_RETURN_IF_ERROR(dispatcher.Bind("GetPrinterConfig", &app, &PrinterApp::GetPrinterConfig));
  NV_RETURN_IF_ERROR(dispatcher.Bind("SavePrinterConfig", &app, &PrinterApp::SavePrinterConfig));
  NV_RETURN_IF_ERROR(
      dispatcher.Bind("PrintRawData", [&app](std::string printer, std::string data) -> Status {
        auto bytes = security::Base64Decode(data, security::Padding::kPadded);
        if (!bytes) {
          return Fail(MakeError(bridge::ArgumentTypeText("PrintRawData", 1, "illegal base64 data"),
                                ErrorKind::kInvalidInput));
        }
        return app.PrintRawData(printer, *bytes);
      }));
  NV_RETURN_IF_ERROR(dispatcher.Bind("TestPrint", &app, &PrinterApp::TestPrint));
  NV_RETURN_IF_ERROR(dispatcher.Bind("OpenCashDrawer", &app, &PrinterApp::OpenCashDrawer));
  return Ok();
}

}  // namespace norvessa::system

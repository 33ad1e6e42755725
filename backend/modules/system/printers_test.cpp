#include "modules/system/printers.h"

#include <gtest/gtest.h>

#include "platform/printing/fake_spooler.h"

namespace norvessa::system {
namespace {

using namespace std::string_literals;
using platform::FakeSpooler;
using platform::PrintDestination;
using platform::PrintDestinations;

class PrintersTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeSpooler> spooler_ = std::make_shared<FakeSpooler>();
  PrinterApp app_{spooler_};
};

TEST_F(PrintersTest, TestTicketCarriesThePrinterNameByteForByte) {
  const std::string name = "Caisse Réception";
  ASSERT_TRUE(app_.TestPrint(name));
  const std::string want =
      "\x1b\x40"
      "\n\n"
      "================================\n"
      "      TEST PRINT - SUCCESS!      \n"
      "================================\n"
      "Printer: Caisse R\xc3\xa9"
      "ception\n"
      "Date: Test\n"
      "\n\n\n\n\n"
      "\x1b\x64\x03"s;
  ASSERT_EQ(spooler_->Jobs().size(), 1u);
  EXPECT_EQ(spooler_->Jobs()[0].printer, name);
  EXPECT_EQ(spooler_->Jobs()[0].bytes, want);
}

TEST_F(PrintersTest, JobErrorsReachTheCallerUnchanged) {
  spooler_->SetJobResult(Fail(MakeError("failed to start page: printer busy")));
  auto printed = app_.TestPrint("Ticket");
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().message, "failed to start page: printer busy");
  auto raw = app_.PrintRawData("Ticket", "\x1b\x40"s);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().message, "failed to start page: printer busy");
}

TEST_F(PrintersTest, CashDrawerAnswersWithItsTexts) {
  struct Case {
    Status job;
    std::string answer;
  };
  const Case cases[] = {
      {Ok(), "Drawer opened successfully"},
      {Fail(MakeError("failed to open printer \"Nope\": The printer or class does not exist.")),
       "Failed to open cash drawer: failed to open printer \"Nope\": The printer or class does "
       "not exist."},
  };
  for (const auto& c : cases) {
    spooler_->SetJobResult(c.job);
    EXPECT_EQ(app_.OpenCashDrawer("Nope"), c.answer);
  }
  for (const auto& job : spooler_->Jobs()) EXPECT_EQ(job.bytes, "\x1b\x70\x00\x19\xfa"s);
}

TEST_F(PrintersTest, ConfigIsEmptyUntilSavedThenKept) {
  auto before = app_.GetPrinterConfig();
  ASSERT_TRUE(before);
  const Json empty_printer = {
      {"name", ""}, {"port", ""}, {"isOnline", false}, {"isDefault", false}};
  EXPECT_EQ(jsonrec::ToJson(*before), (Json{{"ticketPrinter", empty_printer},
                                            {"invoicePrinter", empty_printer},
                                            {"reportPrinter", empty_printer}}));

  PrinterConfig config;
  config.ticket_printer = {"Ticket", "usb://EPSON/TM-T20", true, true, "80mm"};
  config.report_printer.name = "Office";
  ASSERT_TRUE(app_.SavePrinterConfig(config));
  auto after = app_.GetPrinterConfig();
  ASSERT_TRUE(after);
  EXPECT_EQ(jsonrec::ToJson(*after), jsonrec::ToJson(config));
  EXPECT_EQ(jsonrec::ToJson(*after)["ticketPrinter"]["paperSize"], "80mm");
}

TEST_F(PrintersTest, ListingMapsDefaultOfflineAndPort) {
  PrintDestinations listing;
  listing.default_name = "Ticket";
  listing.destinations = {
      {"Office", "ipp://printer.local:631/ipp/print", "3", "none"},
      {"Ticket", "smb://front:desk-pass@server/ticket", "4", "none"},
      {"ticket", "usb://EPSON/TM-T20II", "5", "paused"},  // not the default: case counts
      {"Lab", "", "3", "media-empty-warning,offline-report"},
  };
  spooler_->SetListing(listing);
  auto printers = app_.ListPrinters();
  ASSERT_TRUE(printers);
  EXPECT_EQ(jsonrec::ToJson(*printers), Json::parse(R"([
    {"name":"Office","port":"ipp://printer.local:631/ipp/print","isOnline":true,"isDefault":false},
    {"name":"Ticket","port":"smb://server/ticket","isOnline":true,"isDefault":true},
    {"name":"ticket","port":"usb://EPSON/TM-T20II","isOnline":false,"isDefault":false},
    {"name":"Lab","port":"","isOnline":false,"isDefault":false}
  ])"));
}

TEST_F(PrintersTest, ListingWithoutPrintersOrWithAFailure) {
  auto none = app_.ListPrinters();
  ASSERT_TRUE(none);
  EXPECT_EQ(jsonrec::ToJson(*none), Json::array());

  spooler_->SetListing(Fail(MakeError("failed to list printers: Bad file descriptor")));
  auto failed = app_.ListPrinters();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "failed to list printers: Bad file descriptor");
}

TEST_F(PrintersTest, BoundMethodsTakeAndGiveTheInterfaceShapes) {
  bridge::Dispatcher dispatcher(1);
  ASSERT_TRUE(RegisterMethods(dispatcher, app_));
  EXPECT_FALSE(dispatcher.Has("Startup"));

  // Bytes travel as base64 text.
  ASSERT_TRUE(dispatcher.Invoke("PrintRawData", Json::array({"Ticket", "G0AKHXAAGfo="})));
  ASSERT_EQ(spooler_->Jobs().size(), 1u);
  EXPECT_EQ(spooler_->Jobs()[0].bytes, "\x1b\x40\x0a\x1d\x70\x00\x19\xfa"s);
  auto bad = dispatcher.Invoke("PrintRawData", Json::array({"Ticket", "not base64!"}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "invalid arguments for PrintRawData: argument 2: illegal base64 data");
  EXPECT_EQ(spooler_->Jobs().size(), 1u);

  auto saved = dispatcher.Invoke("SavePrinterConfig",
                                 Json::array({Json{{"ticketPrinter", {{"name", "Ticket"}}}}}));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->is_null());
  auto config = dispatcher.Invoke("GetPrinterConfig", Json::array());
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["ticketPrinter"]["name"], "Ticket");
  EXPECT_EQ((*config)["invoicePrinter"]["name"], "");

  spooler_->SetJobResult(Fail(MakeError("failed to open printer \"X\": no such printer")));
  auto printed = dispatcher.Invoke("TestPrint", Json::array({"X"}));
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().message, "failed to open printer \"X\": no such printer");
  auto drawer = dispatcher.Invoke("OpenCashDrawer", Json::array({"X"}));
  ASSERT_TRUE(drawer);
  EXPECT_EQ(*drawer, "Failed to open cash drawer: failed to open printer \"X\": no such printer");

  auto listed = dispatcher.Invoke("ListPrinters", Json::array());
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, Json::array());
}

}  // namespace
}  // namespace norvessa::system

#include <cups/cups.h>
#include <fmt/format.h>

#include <cerrno>
#include <memory>
#include <string>

#include "core/helpers/quote.h"
#include "platform/printing/printing.h"

namespace norvessa::platform {
namespace {

constexpr const char* kDocumentName = "Print Document";

// The calling thread's last CUPS failure (libcups keeps it per thread).
Error LastCupsError() {
  const ipp_status_t status = cupsLastError();
  const char* text = cupsLastErrorString();
  std::string message = text != nullptr && *text != '\0' ? text : ippErrorString(status);
  return MakeError(std::move(message),
                   status == IPP_STATUS_ERROR_NOT_FOUND ? ErrorKind::kNotFound : ErrorKind::kOther);
}

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

class CupsSpoolerImpl final : public PrintSpooler {
 public:
  Result<PrintDestinations> ListDestinations() override {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    PrintDestinations out;
    if (count <= 0) {
      cupsFreeDests(0, dests);
      const ipp_status_t status = cupsLastError();
      // A scheduler without queues answers "not found": that is an empty list.
      if (status > IPP_STATUS_OK_CONFLICTING && status != IPP_STATUS_ERROR_NOT_FOUND) {
        return Fail(Wrap("failed to list printers", LastCupsError()));
      }
      return out;
    }
    if (const cups_dest_t* def = cupsGetDest(nullptr, nullptr, count, dests); def != nullptr) {
      out.default_name = def->name;
    }
    for (int i = 0; i < count; ++i) {
      const cups_dest_t& dest = dests[i];
      // Saved option sets ("queue/instance") are not queues of their own.
      if (dest.instance != nullptr) continue;
      auto option = [&](const char* name) {
        const char* value = cupsGetOption(name, dest.num_options, dest.options);
        return std::string(value != nullptr ? value : "");
      };
      out.destinations.push_back(PrintDestination{dest.name, option("device-uri"),
                                                  option("printer-state"),
                                                  option("printer-state-reasons")});
    }
    cupsFreeDests(count, dests);
    return out;
  }

  Status SendRawJob(const std::string& printer, std::string_view bytes) override {
    if (printer.find('\0') != std::string::npos) {
      return Fail(
          Wrap("failed to create printer name pointer",
               MakeError("the name holds a NUL character", ErrorKind::kInvalidInput, EINVAL)));
    }
    auto open_error = [&](const Error& cause) {
      return Fail(Wrap(fmt::format("failed to open printer {}", helpers::Quote(printer)), cause));
    };

    // One connection of our own per job, so jobs on different threads never share one.
    HttpPtr http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              30000, nullptr));
    if (!http) return open_error(LastCupsError());
    cups_dest_t* dest = cupsGetNamedDest(http.get(), printer.c_str(), nullptr);
    if (dest == nullptr) return open_error(LastCupsError());
    cupsFreeDests(1, dest);

    const int job = cupsCreateJob(http.get(), printer.c_str(), kDocumentName, 0, nullptr);
    if (job <= 0) return Fail(Wrap("failed to start print job", LastCupsError()));

    if (cupsStartDocument(http.get(), printer.c_str(), job, kDocumentName, CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      Error cause = LastCupsError();
      // A job without its document would wait for one until the scheduler gives up.
      cupsCancelJob2(http.get(), printer.c_str(), job, 0);
      return Fail(Wrap("failed to start page", cause));
    }

    Status written;
    if (!bytes.empty()) {
      const ssize_t wrote = httpWrite2(http.get(), bytes.data(), bytes.size());
      if (wrote < 0) {
        written = Fail(Wrap("failed to write to printer", LastCupsError()));
      } else if (static_cast<std::size_t>(wrote) < bytes.size()) {
        written = Failf("incomplete write: wrote {} of {} bytes", wrote, bytes.size());
      }
    }
    // The scheduler answers for the document only once it has all of it: a refusal there
    // is a failed write, not a printed ticket.
    const ipp_status_t finished = cupsFinishDocument(http.get(), printer.c_str());
    if (written && finished > IPP_STATUS_OK_CONFLICTING) {
      return Fail(Wrap("failed to write to printer", LastCupsError()));
    }
    return written;
  }
};

}  // namespace

std::shared_ptr<PrintSpooler> CupsSpooler() { return std::make_shared<CupsSpoolerImpl>(); }

}  // namespace norvessa::platform

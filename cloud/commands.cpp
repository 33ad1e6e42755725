/*
 * Turns the command line into one operation on the cloud store, or into the running service. Main
 * splits the arguments into words and flags, picks a handler by the first word and the number of
 * words, and turns the handler's Status into the exit status. Each handler checks its flags before
 * it touches the disk, then works and prints the result; new keys and tokens are printed only
 * after their hash has been stored. Serve alone keeps running: it starts the service and blocks
 * until SIGINT or SIGTERM.
 */
#include "cloud/commands.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include "cloud/live.h"
#include "cloud/releases.h"
#include "cloud/service.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "modules/deviceauth/crypto.h"

namespace norvessa::cloud {
namespace {

constexpr std::string_view kUsage = R"(usage:
  norvessa-cloud serve --data DIR [--listen HOST:PORT] [--store URL] [--cert FILE --key FILE]
                       [--min-app-version VERSION] [--staff-token-file FILE]
                       [--live-ping-interval SECONDS|Ns|Nms]
  norvessa-cloud account create --data DIR [--store URL] --name NAME
  norvessa-cloud account rotate-key --data DIR [--store URL] --account ID [--force]
  norvessa-cloud account disable --data DIR [--store URL] --account ID
  norvessa-cloud installation list --data DIR [--store URL] --account ID
  norvessa-cloud installation revoke --data DIR [--store URL] --account ID --installation ID
  norvessa-cloud staff-token create --file FILE [--data DIR]
  norvessa-cloud release publish --data DIR [--store URL] --package FILE --version VERSION
                       --platform PLATFORM --arch ARCH --signature BASE64
                       --update-public-key BASE64 [--notes TEXT] [--date YYYY-MM-DD] [--mandatory]
)";

// Tests give the service's time in this file (Unix milliseconds, read on every request), so
// they move it instead of waiting for a lockout to pass, and it stands still between two
// reads of a test.
constexpr const char* kTestClockVariable = "NORVESSA_CLOUD_TEST_CLOCK_FILE";

class FileClock final : public Clock {
 public:
  explicit FileClock(std::string file) : file_(std::move(file)) {}
  TimePoint Now() const override {
    // Stays 0, the Unix epoch, when the file is missing or does not begin with a number, so a
    // failed read gives a time far in the past and no error.
    long long ms = 0;
    std::ifstream in(file_);
    in >> ms;
    return TimePoint{std::chrono::milliseconds(ms)};
  }

 private:
  std::string file_;
};

struct Args {
  std::vector<std::string> words;            // command and subcommand
  std::map<std::string, std::string> flags;  // "--data" -> value
};

// Splits the arguments without judging them: OnlyFlags and Required do that for each command.
// "account create --data d --name Clinic" gives the words account and create and the flags
// --data=d and --name=Clinic.
Result<Args> ParseArgs(int argc, char** argv) {
  Args out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--force" || a == "--mandatory") {
      out.flags[a] = "yes";
    } else if (a.starts_with("--")) {
      if (i + 1 >= argc) return Failf("{} needs a value", a);
      if (out.flags.contains(a)) return Failf("{} given twice", a);
      // The next argument is the value whatever it looks like: "--data --store" gives --data the
      // value "--store".
      out.flags[a] = argv[++i];
    } else {
      out.words.push_back(std::move(a));
    }
  }
  return out;
}

// Refuses an option that another command would take, so "account create --force" fails instead of
// having the option ignored. The map is sorted, so with several unknown options the first by name
// is reported.
Status OnlyFlags(const Args& args, std::initializer_list<std::string_view> allowed) {
  for (const auto& [flag, value] : args.flags) {
    if (std::find(allowed.begin(), allowed.end(), flag) == allowed.end()) {
      return Failf("unknown option {}", flag);
    }
  }
  return Ok();
}

// An option given with an empty value counts as missing, so callers get a string of at least one
// character.
Result<std::string> Required(const Args& args, const std::string& flag) {
  auto it = args.flags.find(flag);
  if (it == args.flags.end() || it->second.empty()) return Failf("{} is required", flag);
  return it->second;
}

std::string Optional(const Args& args, const std::string& flag) {
  auto it = args.flags.find(flag);
  return it == args.flags.end() ? std::string() : it->second;
}

// Flushed line by line because stdout to a pipe is buffered in blocks: a program waiting for
// Serve's "listening on" line would otherwise see nothing while Serve sits in sigwait.
void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

Status Serve(const Args& args) {
  NV_RETURN_IF_ERROR(
      OnlyFlags(args, {"--data", "--listen", "--store", "--cert", "--key", "--min-app-version",
                       "--staff-token-file", "--live-ping-interval"}));
  // --listen and --live-ping-interval overwrite a field only when given, so their defaults are
  // those of ServeOptions; the other text options are passed on as empty strings when absent.
  ServeOptions options;
  NV_ASSIGN_OR_RETURN(std::string data, Required(args, "--data"));
  options.data_dir = data;
  if (auto listen = Optional(args, "--listen"); !listen.empty()) {
    NV_ASSIGN_OR_RETURN(auto address, ParseListenAddress(listen));
    options.host = address.first;
    options.port = address.second;
  }
  options.store_url = Optional(args, "--store");
  options.cert_file = Optional(args, "--cert");
  options.key_file = Optional(args, "--key");
  options.min_app_version = Optional(args, "--min-app-version");
  options.staff_token_file = Optional(args, "--staff-token-file");
  if (auto ping = Optional(args, "--live-ping-interval"); !ping.empty()) {
    NV_ASSIGN_OR_RETURN(options.live_ping_interval, ParseLivePingInterval(ping));
  }
  if (const char* file = std::getenv(kTestClockVariable); file != nullptr && *file != '\0') {
    options.clock = std::make_shared<FileClock>(file);
  }

  // The signals are waited for below; blocked before any thread starts, so none of the
  // service's threads takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // New threads inherit this mask, and sigwait needs the signals blocked in the waiting thread;
  // unblocked, SIGTERM would end the process before Stop could run.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Copied first, since options is moved into Open on the next line and the host is still needed
  // for the messages.
  std::string host = options.host;
  NV_ASSIGN_OR_RETURN(auto service, Service::Open(std::move(options)));
  NV_ASSIGN_OR_RETURN(int port, service->Start());
  Print("public key: " + service->key().PublicKeyText());
  Print("certificate sha256: " + service->certificate_sha256());
  // The port is what Start returned, not options.port, and the line comes after Start has
  // succeeded, so a reader can take it as the sign that the service is up.
  Print(fmt::format("listening on {}:{}", host, port));
  LOG("cloud: serving on {}:{}", host, port);

  int signal = 0;
  sigwait(&stop_signals, &signal);
  LOG("cloud: stopping");
  service->Stop();
  return Ok();
}

// --data is required even when --store is given, because OpenStore receives both. A data folder
// that is not there yet is made with mode 0700, open to its owner only.
Result<std::unique_ptr<Store>> OpenFromArgs(const Args& args) {
  NV_ASSIGN_OR_RETURN(std::string data, Required(args, "--data"));
  if (auto st = EnsureDir(data, 0700); !st) {
    return Fail(Wrap("failed to create the data folder", st.error()));
  }
  return OpenStore(Optional(args, "--store"), data);
}

// FindAccount answers an unknown id with an empty result, not an error; this turns it into one, so
// rotate-key and installation list stop there instead of going on for an account that does not
// exist.
Result<Account> ExistingAccount(Store& store, const std::string& id) {
  NV_ASSIGN_OR_RETURN(auto account, store.FindAccount(id));
  if (!account) return Failf("no account {}", id);
  return std::move(*account);
}

constexpr std::string_view kRotateRefusal =
    "stations seal image blobs under a key made from the API key, and transferable backups wrap "
    "their keys under it; a new key makes every stored image and every earlier transferable "
    "backup unrecoverable";

// 32 random bytes as 64 hex digits, shown once; the store keeps only its SHA-256.
std::pair<std::string, std::string> NewApiKey() {
  // The hash is taken over the 64 hex characters, not the 32 bytes behind them, because
  // Checker::Check hashes the X-Api-Key header as it arrives. Hashing the bytes would make every
  // new key fail.
  std::string key = RandomHex(32);
  return {key, HexEncode(deviceauth::Sha256(key))};
}

Status AccountCommand(const std::string& sub, const Args& args) {
  if (sub == "create") {
    NV_RETURN_IF_ERROR(OnlyFlags(args, {"--data", "--store", "--name"}));
    NV_ASSIGN_OR_RETURN(std::string name, Required(args, "--name"));
    NV_ASSIGN_OR_RETURN(auto store, OpenFromArgs(args));
    auto [key, hash] = NewApiKey();
    Account account{NewUuidV7(), name, hash, true, ServiceTime(std::chrono::system_clock::now())};
    NV_RETURN_IF_ERROR(store->CreateAccount(account));
    Print("account id: " + account.id);
    Print("api key: " + key);
    return Ok();
  }
  if (sub == "rotate-key") {
    NV_RETURN_IF_ERROR(OnlyFlags(args, {"--data", "--store", "--account", "--force"}));
    NV_ASSIGN_OR_RETURN(std::string id, Required(args, "--account"));
    NV_ASSIGN_OR_RETURN(auto store, OpenFromArgs(args));
    NV_RETURN_IF_ERROR(ExistingAccount(*store, id));
    // Asked before the new key is made, so a refusal leaves the old key working.
    NV_ASSIGN_OR_RETURN(bool has_blobs, store->HasBlobs(id));
    if (has_blobs && !args.flags.contains("--force")) {
      return Failf("{} (give --force to rotate anyway)", kRotateRefusal);
    }
    auto [key, hash] = NewApiKey();
    NV_RETURN_IF_ERROR(store->SetApiKeyHash(id, hash));
    Print("api key: " + key);
    return Ok();
  }
  if (sub == "disable") {
    NV_RETURN_IF_ERROR(OnlyFlags(args, {"--data", "--store", "--account"}));
    NV_ASSIGN_OR_RETURN(std::string id, Required(args, "--account"));
    NV_ASSIGN_OR_RETURN(auto store, OpenFromArgs(args));
    NV_RETURN_IF_ERROR(store->DisableAccount(id));
    Print("account " + id + " disabled");
    return Ok();
  }
  return Failf("unknown command: account {}", sub);
}

Status InstallationCommand(const std::string& sub, const Args& args) {
  if (sub == "list") {
    NV_RETURN_IF_ERROR(OnlyFlags(args, {"--data", "--store", "--account"}));
    NV_ASSIGN_OR_RETURN(std::string id, Required(args, "--account"));
    NV_ASSIGN_OR_RETURN(auto store, OpenFromArgs(args));
    NV_RETURN_IF_ERROR(ExistingAccount(*store, id));
    NV_ASSIGN_OR_RETURN(auto installations, store->ListInstallations(id));
    for (const auto& i : installations) {
      // Fields are separated by tabs, and the fourth is there only for a revoked installation, so
      // a reader must expect three or four.
      Print(fmt::format("{}\t{}\tenrolled {}{}", i.id, i.device_public_key, i.enrolled_at,
                        i.revoked_at ? "\trevoked " + *i.revoked_at : ""));
    }
    return Ok();
  }
  if (sub == "revoke") {
    NV_RETURN_IF_ERROR(OnlyFlags(args, {"--data", "--store", "--account", "--installation"}));
    NV_ASSIGN_OR_RETURN(std::string id, Required(args, "--account"));
    NV_ASSIGN_OR_RETURN(std::string installation, Required(args, "--installation"));
    NV_ASSIGN_OR_RETURN(auto store, OpenFromArgs(args));
    // The time comes from the system clock: NORVESSA_CLOUD_TEST_CLOCK_FILE is read by Serve only,
    // so it does not move the times this and account create record.
    NV_RETURN_IF_ERROR(
        store->RevokeInstallation(id, installation, ServiceTime(std::chrono::system_clock::now())));
    Print("installation " + installation + " revoked");
    return Ok();
  }
  return Failf("unknown command: installation {}", sub);
}

// A new token for support's staff, shown once; the file keeps its SHA-256, one a line.
Status StaffTokenCommand(const std::string& sub, const Args& args) {
  if (sub != "create") return Failf("unknown command: staff-token {}", sub);
  NV_RETURN_IF_ERROR(OnlyFlags(args, {"--file", "--data"}));
  NV_ASSIGN_OR_RETURN(std::string given, Required(args, "--file"));
  // A relative name is taken in the data folder when one is given.
  std::filesystem::path file(given);
  // With --data /srv/d, "staff.txt" becomes /srv/d/staff.txt, while an absolute path stays as
  // given.
  if (std::string data = Optional(args, "--data"); !data.empty() && file.is_relative()) {
    file = std::filesystem::path(data) / file;
  }
  // Earlier hashes are kept: the file is read whole, one line is added and all of it is written
  // back. A missing file counts as empty.
  std::string text;
  if (std::filesystem::exists(file)) {
    NV_RETURN_IF_ERROR(ReadStaffTokenHashes(file));  // refuses a file others can read
    NV_ASSIGN_OR_RETURN(text, ReadFile(file));
    // Without this, a file lacking its last line break would join the old and the new hash into
    // one line of 128 digits, which ReadStaffTokenHashes skips, and both tokens would fail.
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  std::string token = RandomHex(32);
  text += HexEncode(deviceauth::Sha256(token)) + "\n";
  // Mode 0600 is needed, since ReadStaffTokenHashes refuses a file with any group or other
  // permission. The token is printed only once its hash is in the file.
  NV_RETURN_IF_ERROR(WriteFileAtomic(file, text, 0600));
  Print("staff token: " + token);
  return Ok();
}

Status ReleaseCommand(const std::string& sub, const Args& args) {
  if (sub != "publish") return Failf("unknown command: release {}", sub);
  NV_RETURN_IF_ERROR(OnlyFlags(args, {"--data", "--store", "--package", "--version", "--platform",
                                      "--arch", "--signature", "--update-public-key", "--notes",
                                      "--date", "--mandatory"}));
  // Every required option is read before the store is opened, so a missing one fails without
  // creating the data folder.
  PublishRequest request;
  NV_ASSIGN_OR_RETURN(std::string package, Required(args, "--package"));
  request.package = package;
  NV_ASSIGN_OR_RETURN(request.version, Required(args, "--version"));
  NV_ASSIGN_OR_RETURN(request.platform, Required(args, "--platform"));
  NV_ASSIGN_OR_RETURN(request.arch, Required(args, "--arch"));
  NV_ASSIGN_OR_RETURN(request.signature, Required(args, "--signature"));
  NV_ASSIGN_OR_RETURN(request.public_key, Required(args, "--update-public-key"));
  request.notes = Optional(args, "--notes");
  request.release_date = Optional(args, "--date");
  request.mandatory = args.flags.contains("--mandatory");
  NV_ASSIGN_OR_RETURN(std::string data, Required(args, "--data"));
  NV_ASSIGN_OR_RETURN(auto store, OpenFromArgs(args));
  NV_ASSIGN_OR_RETURN(Release release,
                      PublishRelease(*store, data, request, std::chrono::system_clock::now()));
  Print(fmt::format("published {} for {} {}: {} ({} bytes)", release.version, release.platform,
                    release.arch, release.sha256, release.size));
  return Ok();
}

}  // namespace

int Main(int argc, char** argv) {
  auto args = ParseArgs(argc, argv);
  if (!args || args->words.empty()) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  const auto& w = args->words;
  Status st = Ok();
  // The number of words must match: "serve now" or a bare "account" prints the usage and exits
  // with 2, while "account frob" reaches AccountCommand, which fails with "unknown command" and
  // exit status 1.
  if (w[0] == "serve" && w.size() == 1) {
    st = Serve(*args);
  } else if (w[0] == "account" && w.size() == 2) {
    st = AccountCommand(w[1], *args);
  } else if (w[0] == "installation" && w.size() == 2) {
    st = InstallationCommand(w[1], *args);
  } else if (w[0] == "staff-token" && w.size() == 2) {
    st = StaffTokenCommand(w[1], *args);
  } else if (w[0] == "release" && w.size() == 2) {
    st = ReleaseCommand(w[1], *args);
  } else {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  if (!st) {
    std::fprintf(stderr, "norvessa-cloud: %s\n", st.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace norvessa::cloud

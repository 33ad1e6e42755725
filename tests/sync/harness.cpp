/*
 * Runs the cloud program as a child process and speaks HTTPS to it on loopback. Start puts the
 * certificate, key and clock file in a temporary folder, then Launch spawns the program and parses
 * its printed lines for the port and public key that later calls need. Restart goes through Stop
 * and Launch on the same members, so folder, port and clock carry over. Request builds the bytes,
 * Send carries them over a new connection and ReadAnswer parses the reply. CloudStation adds a
 * device identity and signature to Request; it holds the service by reference, so the service must
 * outlive its calls.
 */
#include "tests/sync/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/base/files.h"
#include "modules/httpclient/testing/tls_server.h"
#include "modules/httpclient/url.h"
#include "modules/network/testing/private_network.h"

// POSIX leaves this declaration to the program; Spawn copies the list to build the child's
// environment.
extern char** environ;

namespace norvessa::testing {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, so a byte above 0x7f has to pass through
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whoever receives this owns both parts: the descriptor must be closed and the process reaped with
// waitpid.
struct Spawned {
  int pid = -1;
  int stdout_fd = -1;
};

// Runs the program with `args`; its standard output on a pipe, its standard error appended
// to `stderr_file`; the environment is this process's plus `extra_env`.
Result<Spawned> Spawn(const std::vector<std::string>& args,
                      const std::filesystem::path& stderr_file,
                      const std::vector<std::string>& extra_env) {
  int out[2];
  // Close-on-exec keeps the original pipe descriptors out of the child. The dup2 below makes
  // descriptor 1 without that flag, so the child holds the write end only as its standard output.
  if (::pipe2(out, O_CLOEXEC) != 0) return Failf("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  std::vector<std::string> argv_text = {NORVESSA_CLOUD_PROGRAM};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers aim into the strings of argv_text, which must be complete by now: a later
  // insert could move the strings and leave the pointers dangling. The same holds for env and
  // env_text.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  int pid = -1;
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below. It
  // does not search PATH, so argv[0] has to be a usable path.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  // The parent's write end is closed next, on success and failure alike; while it stayed open, a
  // read on out[0] would never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return Failf("failed to start {}: {}", argv[0], std::strerror(rc));
  }
  return Spawned{pid, out[0]};
}

// Blocks until every write end of the pipe is closed, normally when the child exits. A read error
// also ends the loop, and the text so far is returned.
std::string ReadAll(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// The value after "<label>: " on a line of `text`.
std::string LineValue(const std::string& text, const std::string& label) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The 2 skips the colon and space: for "api key" the value starts at 7 + 2 = 9. The first
    // matching line wins, and no match gives an empty string.
    if (line.starts_with(label + ": ")) return line.substr(label.size() + 2);
  }
  return {};
}

// Polls because waitpid has no time limit of its own. True means the child is reaped and *status
// is set; false leaves it running and unreaped, so the caller must still end it.
bool WaitExit(int pid, std::chrono::milliseconds limit, int* status) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Reads the answer until its head and (by Content-Length) its body are in, or the
// connection ends.
Result<HttpAnswer> ReadAnswer(SSL* ssl) {
  std::string data;
  char buf[16384];
  std::size_t head_end = std::string::npos;
  // -1 means no Content-Length was seen; reading then goes on until the connection ends.
  long length = -1;
  for (;;) {
    // The 4 is the blank line's "\r\n\r\n". With the head ending at 80 and a length of 10, the
    // answer is whole at 94 bytes.
    if (head_end != std::string::npos && length >= 0 &&
        data.size() >= head_end + 4 + static_cast<std::size_t>(length)) {
      break;
    }
    int n = SSL_read(ssl, buf, sizeof buf);
    // Covers a closed connection, an error and the receive timeout set in Send. What has arrived
    // by then is still parsed, provided the head is complete.
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (head_end == std::string::npos) {
      // Searches all data from the start, since the four bytes may be split between two reads.
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = Lower(data.substr(0, head_end));
        // The leading line break makes the name match only at the start of a header line. It and
        // "content-length:" are 2 + 15 = 17 characters; stol then skips the space and stops at the
        // carriage return.
        auto at = head.find("\r\ncontent-length:");
        if (at != std::string::npos) length = std::stol(head.substr(at + 17));
      }
    }
  }
  if (head_end == std::string::npos) return Failf("no answer (read {} bytes)", data.size());
  HttpAnswer answer;
  std::istringstream head(data.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  // In "HTTP/1.1 200" the code takes characters 9 to 11, so 12 is the shortest line that holds
  // one.
  if (line.size() < 12 || !line.starts_with("HTTP/1.")) return Failf("bad status line: {}", line);
  answer.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    // getline splits at the newline and leaves the carriage return, except on the last line, where
    // head_end already cut it off.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    answer.headers.emplace_back(Lower(line.substr(0, colon)), value);
  }
  answer.body = data.substr(head_end + 4);
  // Drops bytes that came in the same read but lie beyond the announced length.
  if (length >= 0 && answer.body.size() > static_cast<std::size_t>(length)) {
    answer.body.resize(static_cast<std::size_t>(length));
  }
  return answer;
}

}  // namespace

const std::string& CloudNetworkProblem() { return network::testing::PrivateNetworkProblem(); }

// Compares exactly, which works because ReadAnswer lowers the stored names; an argument with
// capitals finds nothing. The first of repeated headers wins, and a missing one gives an empty
// string.
std::string HttpAnswer::Header(const std::string& lower_name) const {
  for (const auto& [k, v] : headers) {
    if (k == lower_name) return v;
  }
  return {};
}

Json HttpAnswer::json() const { return Json::parse(body, nullptr, false); }

void SetHeader(HeaderList& headers, const std::string& name, const std::string& value) {
  // Removes every spelling of the name, so repeated headers collapse into one, and the new one
  // goes to the end of the list.
  std::erase_if(headers, [&](const auto& h) { return Lower(h.first) == Lower(name); });
  if (!value.empty()) headers.emplace_back(name, value);
}

std::string HeaderValue(const HeaderList& headers, const std::string& name) {
  for (const auto& [k, v] : headers) {
    if (Lower(k) == Lower(name)) return v;
  }
  return {};
}

// ---- CloudService ----

Result<std::unique_ptr<CloudService>> CloudService::Start(Options options) {
  // The constructor is private, so make_unique cannot be used. From here an early return destroys
  // the object, which removes the temporary folder.
  std::unique_ptr<CloudService> s(new CloudService());
  NV_ASSIGN_OR_RETURN(s->root_, MakePrivateTempDir("nv-cloud-harness"));
  s->options_ = std::move(options);
  // Only the default folder lies under root_; a folder given by the caller is not removed by the
  // destructor.
  s->data_dir_ = s->options_.data_dir.empty() ? s->root_ / "data" : s->options_.data_dir;
  auto pki = httpclient::testing::MakeCaAndLeaf();
  s->ca_file_ = s->root_ / "ca.pem";
  s->cert_file_ = s->root_ / "service.crt";
  s->key_file_ = s->root_ / "service.key";
  s->clock_file_ = s->root_ / "clock";
  s->log_file_ = s->root_ / "service.log";
  NV_RETURN_IF_ERROR(WriteFileAtomic(s->ca_file_, pki.ca.cert_pem, 0644));
  NV_RETURN_IF_ERROR(WriteFileAtomic(s->cert_file_, pki.leaf.cert_pem, 0644));
  NV_RETURN_IF_ERROR(WriteFileAtomic(s->key_file_, pki.leaf.key_pem, 0600));
  // Cut to milliseconds because the clock file holds milliseconds; otherwise Now() would differ
  // from the time written there.
  s->now_ =
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  // A move by zero writes the clock file, which has to exist before Launch hands its path to the
  // program.
  NV_RETURN_IF_ERROR(s->MoveClock(std::chrono::seconds(0)));
  NV_RETURN_IF_ERROR(s->Launch());
  return s;
}

// On the first start port_ is 0, which asks the system for a free port. The port parsed at the end
// is stored, so a restart asks for that same one.
Status CloudService::Launch() {
  // A restart listens where the first start did, so stations keep their address.
  std::vector<std::string> args = {"serve", "--data", data_dir_.string(), "--listen",
                                   "127.0.0.1:" + std::to_string(port_)};
  if (!options_.self_signed) {
    args.insert(args.end(), {"--cert", cert_file_.string(), "--key", key_file_.string()});
  }
  if (!options_.store_url.empty()) args.insert(args.end(), {"--store", options_.store_url});
  args.insert(args.end(), options_.serve_args.begin(), options_.serve_args.end());
  NV_ASSIGN_OR_RETURN(
      Spawned child,
      Spawn(args, log_file_, {"NORVESSA_CLOUD_TEST_CLOCK_FILE=" + clock_file_.string()}));
  // Set before the wait below, so that Kill can reach the child if the start fails.
  pid_ = child.pid;
  // The three start lines, then nothing more until the end: read them with a deadline.
  std::string printed;
  // The pipe is made non-blocking next; otherwise a silent child would hold the read beyond this
  // deadline.
  auto end = std::chrono::steady_clock::now() + kStartLimit;
  ::fcntl(child.stdout_fd, F_SETFL, O_NONBLOCK);
  while (printed.find("listening on ") == std::string::npos ||
         printed.find('\n', printed.find("listening on ")) == std::string::npos) {
    char buf[512];
    ssize_t n = ::read(child.stdout_fd, buf, sizeof buf);
    if (n > 0) {
      printed.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    int status = 0;
    // Zero bytes means the child closed its output. A negative result is usually just no data yet,
    // so the child's exit and the deadline are checked before sleeping.
    if (n == 0 || ::waitpid(pid_, &status, WNOHANG) == pid_ ||
        std::chrono::steady_clock::now() > end) {
      ::close(child.stdout_fd);
      (void)Kill();
      // The log is read after Kill, so it has all the child wrote. Spawn appends to the file, so
      // after a restart it also holds the earlier runs.
      return Failf("norvessa-cloud did not start; it printed \"{}\" and logged:\n{}", printed,
                   Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(child.stdout_fd);
  public_key_ = LineValue(printed, "public key");
  cert_sha256_ = LineValue(printed, "certificate sha256");
  // 13 is the length of "listening on ". The port is what follows the last colon of that line.
  std::string address = printed.substr(printed.find("listening on ") + 13);
  address = address.substr(0, address.find('\n'));
  port_ = std::stoi(address.substr(address.rfind(':') + 1));
  return Ok();
}

CloudService::~CloudService() {
  (void)Stop();
  // The program is stopped first, as it may still be using files in this folder.
  std::filesystem::remove_all(root_);
}

std::string CloudService::Log() const { return ReadFile(log_file_).value_or(""); }

Result<std::string> CloudService::Command(std::vector<std::string> args) const {
  args.push_back("--data");
  args.push_back(data_dir_.string());
  if (!options_.store_url.empty()) args.insert(args.end(), {"--store", options_.store_url});
  auto err_file = root_ / "command.err";
  // Spawn appends to this file, so the previous command's errors would otherwise show up in this
  // one's.
  std::filesystem::remove(err_file);
  NV_ASSIGN_OR_RETURN(Spawned child, Spawn(args, err_file, {}));
  // The output is drained before waiting: a child that filled the pipe would block in its write
  // and never exit.
  std::string out = ReadAll(child.stdout_fd);
  ::close(child.stdout_fd);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail(MakeError(ReadFile(err_file).value_or("")));
  }
  return out;
}

Result<CloudAccount> CloudService::CreateAccount(const std::string& name) const {
  NV_ASSIGN_OR_RETURN(std::string out, Command({"account", "create", "--name", name}));
  CloudAccount account{LineValue(out, "account id"), LineValue(out, "api key")};
  // LineValue gives an empty string for a missing label, so output in another form is reported
  // here with its text.
  if (account.id.empty() || account.api_key.empty()) return Failf("unexpected output: {}", out);
  return account;
}

Status CloudService::MoveClock(std::chrono::seconds by) {
  // The file gets the absolute time, not the step: 1000 s moved by 5 s is written as 1005000. now_
  // outlives the process, so a restart continues from the moved time.
  now_ += by;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch());
  return WriteFileAtomic(clock_file_, std::to_string(ms.count()), 0600);
}

Status CloudService::Stop() {
  if (pid_ < 0) return Ok();
  ::kill(pid_, SIGTERM);
  int status = 0;
  // After ten seconds the child is killed and reaped, and pid_ is cleared even though an error is
  // returned, so a later Launch or Stop starts from a clean state.
  if (!WaitExit(pid_, std::chrono::seconds(10), &status)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return Failf("norvessa-cloud did not stop on SIGTERM");
  }
  pid_ = -1;
  // Only an exit with status 0 passes. A child that SIGTERM simply kills has not exited by itself
  // and is reported as an error.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Failf("norvessa-cloud ended with status {}", status);
  }
  return Ok();
}

Status CloudService::Kill() {
  if (pid_ < 0) return Ok();
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return Ok();
}

Status CloudService::Restart() {
  // After Kill this returns Ok at once, so Restart also serves to recover from a simulated crash.
  // An error from Stop ends the restart before Launch.
  NV_RETURN_IF_ERROR(Stop());
  return Launch();
}

Result<HttpAnswer> CloudService::Send(const std::string& raw, const std::string& from) const {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(ctx, ca_file_.c_str(), nullptr) != 1) {
    SSL_CTX_free(ctx);
    return Failf("failed to load the test CA");
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Ten seconds for each receive, which also bounds the handshake; in ReadAnswer an expiry looks
  // like the end of the connection.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Result<HttpAnswer> answer = Failf("failed to connect");
  bool bound = true;
  if (!from.empty()) {
    // The port stays 0, so the system picks one and only the source address is fixed.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      answer = Failf("failed to bind {}", from);
      bound = false;
    }
  }
  SSL* ssl = nullptr;
  if (bound && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // The connection goes to an IP address, so the name to check in the certificate must be given
    // here. The next call separately sends that name to the server in the handshake.
    SSL_set1_host(ssl, "localhost");
    SSL_set_tlsext_host_name(ssl, "localhost");
    if (SSL_connect(ssl) != 1) {
      answer = Failf("TLS handshake failed");
    } else if (SSL_write(ssl, raw.data(), static_cast<int>(raw.size())) <= 0) {
      answer = Failf("failed to send the request");
    } else {
      answer = ReadAnswer(ssl);
    }
  }
  if (ssl != nullptr) {
    SSL_shutdown(ssl);
    // SSL_set_fd does not hand over ownership of the socket, so it still needs its own close
    // below.
    SSL_free(ssl);
  }
  ::close(fd);
  SSL_CTX_free(ctx);
  return answer;
}

Result<HttpAnswer> CloudService::Request(const std::string& method, const std::string& target,
                                         const HeaderList& headers, const std::string& body,
                                         const std::string& from) const {
  std::string raw = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n";
  for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
  // An empty POST still announces a length of 0, while other methods without a body send no such
  // header.
  if (!body.empty() || method == "POST") {
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  // Asks the service to close after answering, which is what ends ReadAnswer when the answer
  // carries no Content-Length.
  raw += "Connection: close\r\n\r\n" + body;
  return Send(raw, from);
}

// ---- CloudStation ----

CloudStation::CloudStation(const CloudService& service, CloudAccount account,
                           std::string installation_id)
    : service_(service),
      account_(std::move(account)),
      installation_id_(std::move(installation_id)),
      dir_(*MakePrivateTempDir("nv-cloud-station")),
      clock_(std::make_shared<FakeClock>(service.Now())) {
  deviceauth::ManagerOptions options;
  // The manager keeps a plain pointer to a member of this station, so a copy of device() must not
  // be used after the station is gone.
  options.protector = &protector_;
  options.clock = clock_;
  options.cloud_public_key = service.public_key();
  // Every station reports the same machine id; what sets their identities apart is the folder each
  // one has.
  options.machine_id = [] { return Result<std::string>("station-machine"); };
  device_ = deviceauth::NewManager(dir_, "https://localhost/", std::move(options));
}

CloudStation::~CloudStation() { std::filesystem::remove_all(dir_); }

std::string CloudStation::public_key() const { return device_->DevicePublicKey().value_or(""); }

std::string CloudStation::Target(const std::string& path) const {
  return path + "?accountId=" + httpclient::QueryEscape(account_.id);
}

HeaderList CloudStation::SignedHeaders(const std::string& method, const std::string& path,
                                       const std::string& body) const {
  auto signed_request =
      device_->SignServerRequest(method, path, account_.id, installation_id_, body);
  HeaderList headers = {{"X-Api-Key", account_.api_key},
                        {"X-Installation-Id", installation_id_},
                        {"X-Device-Public-Key", public_key()},
                        {"X-App-Version", std::string(kStationAppVersion)}};
  // If signing fails, the two signature headers are left out and the request still goes, so the
  // failure shows in the service's answer.
  if (signed_request) {
    headers.emplace_back("X-Device-Timestamp", signed_request->Timestamp);
    headers.emplace_back("X-Device-Signature", signed_request->Signature);
  }
  return headers;
}

Result<HttpAnswer> CloudStation::Call(const std::string& method, const std::string& path,
                                      const std::string& body, const std::string& from) const {
  // The signature takes the bare path and gets the account id separately; only the request itself
  // carries the query from Target. Both use the same body.
  return service_.Request(method, Target(path), SignedHeaders(method, path, body), body, from);
}

}  // namespace norvessa::testing

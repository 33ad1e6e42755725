// The cloud service's own duties, through HTTPS to the real program: each request is
// checked before anything is read or stored, clinics stay apart, and a station signing as
// stations sign gets through.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>

#include "core/base/files.h"
#include "core/security/base64.h"
#include "modules/deviceauth/crypto.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

// A path of the sync group that no route serves: what passes the guard meets 404 there.
constexpr std::string_view kSyncPath = "/v1/clinics/sync/probe";

// Keeps the permission bits and drops the file type, so the result compares directly with values
// such as 0700. The struct starts zeroed, so a stat that fails and leaves it alone yields 0, which
// no test here expects.
int Mode(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return static_cast<int>(st.st_mode & 0777);
}

// What a request gets once past its guard while no route of its group is mounted.
void ExpectPassed(const Result<HttpAnswer>& answer, const std::string& what) {
  // ASSERT in a helper leaves only the helper. The test goes on, but the lines below never touch
  // an answer that is not there.
  ASSERT_TRUE(answer) << what << ": " << answer.error().message;
  EXPECT_EQ(answer->status, 404) << what << ": " << answer->body;
  // The text matters as much as the status: a mounted route may answer 404 too, with words of its
  // own such as "blob not found".
  EXPECT_EQ(answer->json().value("error", ""), "not found") << what;
}

// Compares the whole error text, so a request turned down for another reason fails even when the
// status is the same. It also serves for refusals that come from a route behind the guard.
void ExpectRefused(const Result<HttpAnswer>& answer, int status, const std::string& error,
                   const std::string& what) {
  ASSERT_TRUE(answer) << what << ": " << answer.error().message;
  EXPECT_EQ(answer->status, status) << what << ": " << answer->body;
  EXPECT_EQ(answer->json().value("error", ""), error) << what;
}

// Every test gets a service and an account of its own, so enrolments, lockouts and clock moves
// never carry over from one test to the next.
class CloudServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    // The service starts from `options_` as they stand now, so a derived fixture has to fill them
    // in its constructor.
    auto started = CloudService::Start(options_);
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
  }

  // Asks the program's own command for the list and keeps the first tab-separated field of each
  // line. Revoked installations are listed too. A failed command is reported and gives an empty
  // list.
  std::vector<std::string> Installations(const std::string& account_id) {
    auto listed = service_->Command({"installation", "list", "--account", account_id});
    EXPECT_TRUE(listed) << listed.error().message;
    std::vector<std::string> ids;
    std::istringstream in(listed.value_or(""));
    for (std::string line; std::getline(in, line);) ids.push_back(line.substr(0, line.find('\t')));
    return ids;
  }

  // Read once, in SetUp; a change made in a test body comes too late for the running service.
  CloudService::Options options_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
};

// The first request enrols inst-1 with this station's device key. Each case then sends a freshly
// signed request with one thing changed, and the list of installations at the end shows whether
// any of them enrolled something.
TEST_F(CloudServiceTest, EveryRefusalHasItsTextAndEnrolsNothing) {
  CloudStation station(*service_, account_, "inst-1");
  ExpectPassed(station.Call("POST", std::string(kSyncPath), "{}"), "first request enrols");
  // Same account and installation id, but a device key of its own. It must not send anything
  // before inst-1 is enrolled, or its key would be the one that counts.
  CloudStation other_device(*service_, account_, "inst-1");
  auto disabled = service_->CreateAccount("Closed clinic");
  ASSERT_TRUE(disabled);
  // The account is closed through the program's own command, while the service is running.
  ASSERT_TRUE(service_->Command({"account", "disable", "--account", disabled->id}));

  // Kept in parts so that a case can change the target, one header or the body after signing and
  // leave the rest as signed.
  struct Request {
    std::string target;
    HeaderList headers;
    std::string body = "{\"push\":{}}";
  };
  // Signs exactly the body it puts in the request. A case that later changes `body` alone
  // therefore breaks the signature.
  auto signed_request = [&](const CloudStation& s, const std::string& body = "{\"push\":{}}") {
    return Request{s.Target(std::string(kSyncPath)),
                   s.SignedHeaders("POST", std::string(kSyncPath), body), body};
  };
  auto with_header = [&](std::string name, std::string value) {
    // Copies the name and the value, because the returned function runs long after the parameters
    // are gone.
    return [name, value](Request& r) { SetHeader(r.headers, name, value); };
  };
  auto skewed = [&](std::chrono::seconds by) {
    // Moves the station's clock, signs the request anew and moves the clock back. The signature is
    // right for the shifted time, so only the age of the timestamp can decide, and later cases
    // sign at the normal time again.
    return [&station, by, &signed_request](Request& r) {
      station.clock().Advance(by);
      r = signed_request(station);
      station.clock().Advance(-by);
    };
  };
  struct Case {
    std::string name;
    std::function<void(Request&)> change;
    std::string error;  // empty: passes
  };
  // The skew cases sit on both sides of the limit: 900 seconds either way still passes and 901
  // does not. The 31-byte key is proper base64, so it is its length that is refused and not its
  // encoding.
  const std::vector<Case> cases = {
      {"as signed", [](Request&) {}, ""},
      {"wrong API key", with_header("X-Api-Key", std::string(64, 'f')), "invalid API key"},
      {"no API key", with_header("X-Api-Key", ""), "missing X-Api-Key header"},
      {"unknown account",
       [](Request& r) { r.target = std::string(kSyncPath) + "?accountId=0190aaaa-no-such"; },
       "unknown account"},
      {"disabled account",
       [&](Request& r) { r.target = std::string(kSyncPath) + "?accountId=" + disabled->id; },
       "account is disabled"},
      {"no account id", [](Request& r) { r.target = std::string(kSyncPath); }, "missing accountId"},
      {"no installation id", with_header("X-Installation-Id", ""),
       "missing X-Installation-Id header"},
      {"installation id of 65 characters", with_header("X-Installation-Id", std::string(65, 'i')),
       "invalid X-Installation-Id header"},
      {"installation id with a space", with_header("X-Installation-Id", "inst 1"),
       "invalid X-Installation-Id header"},
      {"no device key", with_header("X-Device-Public-Key", ""),
       "missing X-Device-Public-Key header"},
      {"device key not base64", with_header("X-Device-Public-Key", "not*base64"),
       "invalid X-Device-Public-Key header"},
      {"device key of 31 bytes",
       with_header("X-Device-Public-Key",
                   security::Base64Encode(std::string(31, 'k'), security::Padding::kPadded)),
       "invalid X-Device-Public-Key header"},
      {"another device key for the enrolled installation",
       [&](Request& r) { r = signed_request(other_device); },
       "device key does not match this installation"},
      {"no timestamp", with_header("X-Device-Timestamp", ""), "missing X-Device-Timestamp header"},
      {"timestamp not decimal", with_header("X-Device-Timestamp", "17e8"),
       "invalid X-Device-Timestamp header"},
      {"negative timestamp", with_header("X-Device-Timestamp", "-1700000000"),
       "invalid X-Device-Timestamp header"},
      {"timestamp 900 s old", skewed(std::chrono::seconds(-900)), ""},
      {"timestamp 900 s ahead", skewed(std::chrono::seconds(900)), ""},
      {"timestamp 901 s old", skewed(std::chrono::seconds(-901)),
       "device clock is off by 901 seconds"},
      {"timestamp 901 s ahead", skewed(std::chrono::seconds(901)),
       "device clock is off by 901 seconds"},
      {"no signature", with_header("X-Device-Signature", ""), "missing X-Device-Signature header"},
      {"signature over another body", [](Request& r) { r.body = "{\"push\":{\"x\":1}}"; },
       "invalid device signature"},
      {"signature over another path",
       [&](Request& r) {
         // Takes only the signature from a request signed for another path. The other headers stay
         // as they were, so nothing but the signature can be at fault.
         SetHeader(r.headers, "X-Device-Signature",
                   HeaderValue(station.SignedHeaders("POST", "/v1/clinics/sync/other", r.body),
                               "X-Device-Signature"));
       },
       "invalid device signature"},
      {"signature over another installation",
       [&](Request& r) {
         // The id is changed only while signing. The request still names inst-1, and the id is put
         // back because later cases sign with the same station.
         station.set_installation_id("inst-9");
         SetHeader(r.headers, "X-Device-Signature",
                   HeaderValue(station.SignedHeaders("POST", std::string(kSyncPath), r.body),
                               "X-Device-Signature"));
         station.set_installation_id("inst-1");
       },
       "invalid device signature"},
      {"signature in capitals",
       [](Request& r) {
         // The same signature in capital letters is refused, so its letters have to come as the
         // station writes them.
         for (auto& [k, v] : r.headers) {
           if (k == "X-Device-Signature") {
             // toupper is defined only for values of an unsigned char, hence the inner cast.
             for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
           }
         }
       },
       "invalid device signature"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Signed anew for each case, so no change leaks into the next one.
    Request r = signed_request(station);
    c.change(r);
    // Each case from its own address, so the failures never add up to a lockout.
    std::string from = "127.0.1." + std::to_string(++n);
    auto answer = service_->Request("POST", r.target, r.headers, r.body, from);
    if (c.error.empty()) {
      ExpectPassed(answer, c.name);
    } else {
      // Whatever check fails, the status is 401; the text alone says which one it was.
      ExpectRefused(answer, 401, c.error, c.name);
    }
    // A station whose clock is off also gets the service's time, in the 24-character UTC form that
    // ends in Z.
    if (c.error.starts_with("device clock is off")) {
      auto server_time = answer->json().value("serverTime", "");
      EXPECT_EQ(server_time.size(), 24u) << c.name << ": " << answer->body;
      EXPECT_TRUE(server_time.ends_with("Z")) << server_time;
    }
  }
  // Only the first request's installation is there, although cases were sent with other ids, keys
  // and accounts.
  EXPECT_EQ(Installations(account_.id), std::vector<std::string>{"inst-1"});
  EXPECT_TRUE(Installations(disabled->id).empty());
}

// Failures are counted for an account and an address together. The test fills one such pair, then
// changes one half at a time to show that neither the address nor the account is shut out alone.
TEST_F(CloudServiceTest, TenFailuresLockOutTheAccountFromThatAddressForFiveMinutes) {
  CloudStation station(*service_, account_, "inst-1");
  // Names the same account and installation as the good station, so its failures count against
  // that station's account.
  CloudStation wrong_key(*service_, CloudAccount{account_.id, std::string(64, '0')}, "inst-1");
  auto other = service_->CreateAccount("Other clinic");
  ASSERT_TRUE(other);
  CloudStation other_clinic(*service_, *other, "inst-1");
  const std::string path(kSyncPath);
  const std::string shared_address = "127.0.2.1";

  // All ten failures still get the plain 401. Only the request after the tenth meets the lockout.
  for (int i = 0; i < 10; ++i) {
    ExpectRefused(wrong_key.Call("POST", path, "{}", shared_address), 401, "invalid API key",
                  "failure " + std::to_string(i + 1));
  }
  const std::string locked = "Too many attempts. Please wait a moment and try again.";
  // During the lockout the right key does not help: the answer is 429 and not a pass.
  ExpectRefused(station.Call("POST", path, "{}", shared_address), 429, locked,
                "right key after ten failures");
  ExpectPassed(other_clinic.Call("POST", path, "{}", shared_address),
               "another clinic behind the same address");
  ExpectPassed(station.Call("POST", path, "{}", "127.0.2.2"), "the same clinic elsewhere");
  // The pass from the second address enrolled the installation; the locked-out requests added
  // nothing.
  EXPECT_TRUE(Installations(account_.id) == std::vector<std::string>{"inst-1"});

  // The service's clock moves; the station's follows, so its timestamps stay fresh.
  auto move = [&](std::chrono::seconds by) {
    // Both clocks move by the same amount. If only the service's did, the station's timestamp
    // would fall behind by that much as well, and the test would mix skew with lockout.
    ASSERT_TRUE(service_->MoveClock(by));
    station.clock().Advance(by);
  };
  // 290 seconds is 10 short of the five minutes.
  move(std::chrono::seconds(290));
  ExpectRefused(station.Call("POST", path, "{}", shared_address), 429, locked, "within 5 min");
  // 290 + 11 = 301 seconds, just past the 300. The refused tries in between did not start the wait
  // again.
  move(std::chrono::seconds(11));
  ExpectPassed(station.Call("POST", path, "{}", shared_address), "after the lockout");
}

// Walks through the guards from the strictest to none: device and key, key alone, and public. A
// path with no route answers "not found" once its guard lets the request through, and a mounted
// one answers with its own text.
TEST_F(CloudServiceTest, StationSignedRequestsPassEachGuardLevel) {
  CloudStation station(*service_, account_, "0190d0a0-station-a");
  ExpectPassed(station.Call("POST", std::string(kSyncPath), "{\"push\":{},\"pull\":{}}"),
               "device guard (sync)");
  // This path has a route, so a GET that passes the guard is answered by the route itself, which
  // finds no such blob.
  ExpectRefused(station.Call("GET",
                             "/v1/clinics/sync/uploads/0190d1e2-7a4b-7c3d-8e9f-"
                             "0a1b2c3d4e5f/blob"),
                404, "blob not found", "device guard (a GET of the blob route)");
  ExpectPassed(station.Call("POST", "/v1/clinics/support/unmounted", "{\"text\":\"hi\"}"),
               "device guard (support)");
  // The log submission and the update check carry the account and its key only.
  HeaderList key_only = {{"X-Api-Key", account_.api_key},
                         {"Content-Type", "application/json"},
                         {"X-App-Version", std::string(kStationAppVersion)}};
  // No installation, device key, timestamp or signature is sent, and the request still gets
  // through to the 404.
  ExpectPassed(service_->Request("POST", station.Target("/v1/clinics/logs/unmounted"), key_only,
                                 "{\"deviceId\":\"d\",\"entries\":[]}"),
               "account key guard (logs)");
  // Past the guard, the update check reads its query.
  ExpectRefused(service_->Request("GET", station.Target("/v1/clinics/updates/latest"), key_only),
                400, "platform is required", "account key guard (updates)");
  // The update check is not public: with no headers at all it stops at the missing key.
  ExpectRefused(service_->Request("GET", station.Target("/v1/clinics/updates/latest"), {}), 401,
                "missing X-Api-Key header", "updates without a key");
  // The same headers that were enough for logs and updates fail for sync at the first device
  // header.
  ExpectRefused(service_->Request("POST", station.Target(std::string(kSyncPath)), key_only, "{}"),
                401, "missing X-Installation-Id header", "sync with the key alone");
  // A package names itself by its digest and is signed: no account needed.
  ExpectRefused(service_->Request("GET", "/v1/updates/packages/abc", {}), 404, "package not found",
                "public (packages)");
  // The requests that carried the key alone enrolled nothing.
  EXPECT_EQ(Installations(account_.id), std::vector<std::string>{"0190d0a0-station-a"});

  // Never in the log: the API key, a signature, a body or a query; the account id is.
  std::string log = service_->Log();
  EXPECT_EQ(log.find(account_.api_key), std::string::npos);
  // Signs the first call's method, path and body again. The station's clock has not moved since,
  // and the search relies on this giving the signature that was sent.
  std::string signature = HeaderValue(
      station.SignedHeaders("POST", std::string(kSyncPath), "{\"push\":{},\"pull\":{}}"),
      "X-Device-Signature");
  EXPECT_EQ(log.find(signature), std::string::npos);
  EXPECT_EQ(log.find("\"text\":\"hi\""), std::string::npos);
  EXPECT_EQ(log.find("accountId="), std::string::npos);
  // The one thing that must be found. It shows that the log does record requests, so the searches
  // above did not come up empty on a blank log.
  EXPECT_NE(log.find("account=" + account_.id), std::string::npos) << log;
}

// An installation belongs to its account: the same id may be enrolled in two of them, each with a
// device key of its own, and revoking one leaves the other alone.
TEST_F(CloudServiceTest, InstallationsAreKeptApartPerAccountAndRevocationEndsOne) {
  auto other = service_->CreateAccount("Other clinic");
  ASSERT_TRUE(other);
  CloudStation in_a(*service_, account_, "inst-1");
  ExpectPassed(in_a.Call("POST", std::string(kSyncPath), "{}"), "enrols in account A");
  // The enrolment in A must not show up in B's list.
  EXPECT_TRUE(Installations(other->id).empty());
  // Account B knows nothing of it: the same id enrols there under another key.
  CloudStation in_b(*service_, *other, "inst-1");
  ExpectPassed(in_b.Call("POST", std::string(kSyncPath), "{}"), "same id in account B");
  // B's enrolment under the same id did not replace the key that A has on record.
  ExpectPassed(in_a.Call("POST", std::string(kSyncPath), "{}"), "A still on its own key");

  ASSERT_TRUE(service_->Command(
      {"installation", "revoke", "--account", account_.id, "--installation", "inst-1"}));
  // Key, device and signature are all still right, so the revocation is the only reason left to
  // refuse.
  ExpectRefused(in_a.Call("POST", std::string(kSyncPath), "{}"), 401,
                "installation has been revoked", "revoked");
  ExpectPassed(in_b.Call("POST", std::string(kSyncPath), "{}"), "B's installation unaffected");
  // The revoked installation's key enrols again under a new installation id.
  in_a.set_installation_id("inst-2");
  ExpectPassed(in_a.Call("POST", std::string(kSyncPath), "{}"), "its key as a new installation");
  // The revoked installation stays in the list and is not deleted, so both ids appear.
  EXPECT_EQ(Installations(account_.id), (std::vector<std::string>{"inst-1", "inst-2"}));
  auto listed = service_->Command({"installation", "list", "--account", account_.id});
  ASSERT_TRUE(listed);
  // Pins the layout of a line: the id, the device's public key and then the enrolment, separated
  // by tabs. `Installations` depends on the id coming first.
  EXPECT_NE(listed->find("inst-1\t" + in_a.public_key() + "\tenrolled "), std::string::npos);
  EXPECT_NE(listed->find("\trevoked "), std::string::npos) << *listed;
}

// Rotation takes effect at once in the running service: the very next request with the old key is
// refused.
TEST_F(CloudServiceTest, ANewApiKeyEndsTheOldOne) {
  CloudStation station(*service_, account_, "inst-1");
  ExpectPassed(station.Call("POST", std::string(kSyncPath), "{}"), "before");
  auto rotated = service_->Command({"account", "rotate-key", "--account", account_.id});
  ASSERT_TRUE(rotated) << rotated.error().message;
  // The key is cut out by position below, so the test stops here if the output does not begin as
  // expected.
  ASSERT_TRUE(rotated->starts_with("api key: "));
  // "api key: " is 9 characters long, and the key is the 64 that follow.
  std::string key = rotated->substr(9, 64);
  EXPECT_NE(key, account_.api_key);
  ExpectRefused(station.Call("POST", std::string(kSyncPath), "{}"), 401, "invalid API key",
                "old key");
  // A new CloudStation has a device key of its own, which inst-1 would refuse as a mismatch. A new
  // installation id leaves the API key as the only thing under test.
  CloudStation renewed(*service_, CloudAccount{account_.id, key}, "inst-2");
  ExpectPassed(renewed.Call("POST", std::string(kSyncPath), "{}"), "new key");
  // An unknown account makes the command fail with a text that names it.
  auto missing = service_->Command({"account", "rotate-key", "--account", "no-such"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("no account no-such"), std::string::npos);
}

// A blob is stored by one station, read by another of the same account and hidden from a second
// account. Bad uploads must leave it as it was, and its being there is what makes a key rotation
// need --force.
TEST_F(CloudServiceTest, ImageBlobsComeBackToTheirAccountOnlyAndHoldBackAKeyRotation) {
  auto other = service_->CreateAccount("Other clinic");
  ASSERT_TRUE(other);
  CloudStation station(*service_, account_, "inst-1");
  CloudStation colleague(*service_, account_, "inst-2");
  CloudStation elsewhere(*service_, *other, "inst-1");
  const std::string uuid = "0190d1e2-7a4b-7c3d-8e9f-0a1b2c3d4e5f";
  const std::string path = "/v1/clinics/sync/uploads/" + uuid + "/blob";
  // The length is given because the data starts with a NUL, at which a plain C string would end: 2
  // bytes, the 6 letters of "sealed" and 1 more make 9. Bytes that are not text show that the blob
  // is carried as it is.
  const std::string sealed =
      security::Base64Encode(std::string("\x00\x01sealed\xff", 9), security::Padding::kPadded);

  auto stored = station.Call("POST", path, Json{{"data", sealed}}.dump());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200) << stored->body;
  auto fetched = colleague.Call("GET", path);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200) << fetched->body;
  // The reader is another installation with another device key, so a blob belongs to the account
  // and not to the station that stored it.
  EXPECT_EQ(fetched->json().value("data", ""), sealed);
  // Another account gets the same answer as for a blob that was never stored, so the reply does
  // not tell that one exists.
  ExpectRefused(elsewhere.Call("GET", path), 404, "blob not found", "another account's blob");
  ExpectRefused(station.Call("GET",
                             "/v1/clinics/sync/uploads/0190d1e2-7a4b-7c3d-8e9f-"
                             "000000000000/blob"),
                404, "blob not found", "never stored");

  struct Case {
    std::string name, path, body, error;
  };
  // All but the first case aim at the uuid that already holds a blob, so a bad upload that was
  // stored after all would show in the read that follows. A body that is not JSON is reported as
  // missing data, just like an empty object.
  const std::vector<Case> refused = {
      {"not a uuid", "/v1/clinics/sync/uploads/not-a-uuid/blob", Json{{"data", sealed}}.dump(),
       "invalid upload uuid"},
      {"no data", path, "{}", "invalid blob request: data: missing"},
      {"not JSON", path, "data", "invalid blob request: data: missing"},
      {"data not base64", path, Json{{"data", "***"}}.dump(),
       "invalid blob request: data: not standard base64"},
      {"data unpadded", path, Json{{"data", "YWJj ZA"}}.dump(),
       "invalid blob request: data: not standard base64"},
  };
  for (const auto& c : refused)
    ExpectRefused(station.Call("POST", c.path, c.body), 400, c.error, c.name);
  fetched = colleague.Call("GET", path);
  ASSERT_TRUE(fetched);
  // Still the first upload's data after every refused one.
  EXPECT_EQ(fetched->json().value("data", ""), sealed) << "a refused request changed nothing";

  // A new API key would make the stored blob unreadable: refused unless forced.
  auto rotated = service_->Command({"account", "rotate-key", "--account", account_.id});
  // Without --force the command fails and says what would be lost.
  ASSERT_FALSE(rotated);
  EXPECT_NE(rotated.error().message.find("a new key makes every stored image and every earlier "
                                         "transferable backup unrecoverable"),
            std::string::npos)
      << rotated.error().message;
  // The refused command must not have changed the key halfway.
  ExpectPassed(station.Call("POST", std::string(kSyncPath), "{}"), "the old key still works");
  // The same command with --force goes through although the blob is still there.
  rotated = service_->Command({"account", "rotate-key", "--account", account_.id, "--force"});
  ASSERT_TRUE(rotated) << rotated.error().message;
  ExpectRefused(station.Call("POST", std::string(kSyncPath), "{}"), 401, "invalid API key",
                "after a forced rotation");
  // The other account, with no blob, rotates without being asked.
  ASSERT_TRUE(service_->Command({"account", "rotate-key", "--account", other->id}));
}

// Runs the service with a minimum station version and adds a way to send a request without its
// body, for answers that have to come from the head alone.
class GatedCloudServiceTest : public CloudServiceTest {
 protected:
  // Set in the constructor because GoogleTest calls SetUp right after it, and that is where the
  // service starts.
  GatedCloudServiceTest() { options_.serve_args = {"--min-app-version", "1.0.17"}; }

  // The head of a request whose body of `length` bytes is never sent: an answer can only
  // come from a service that did not wait for it.
  Result<HttpAnswer> HeadOnly(const std::string& target, const HeaderList& headers,
                              std::size_t length) {
    // Written by hand because an ordinary request would send the body its Content-Length promises.
    std::string raw = "POST " + target + " HTTP/1.1\r\nHost: localhost\r\n";
    for (const auto& [k, v] : headers) raw += k + ": " + v + "\r\n";
    // The empty line ends the head. With a length above 0 the service is now owed a body that
    // never comes.
    raw += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    return service_->Send(raw);
  }
};

// The version is looked at before the body is read and before the device is checked, and only for
// the sync and restore paths. A station that is too old can still fetch its update, send logs and
// reach support.
TEST_F(GatedCloudServiceTest, OldStationsAreTurnedAwayFromSyncAndRestoreOnly) {
  CloudStation station(*service_, account_, "inst-1");
  const std::string required = "app update required before sync can continue";
  struct Case {
    std::string path;
    std::string version;  // empty: no header
    bool gated;
  };
  // Versions compare by number, part by part: 1.0.9 is older than 1.0.17 although it sorts after
  // it as text, and 1.1 is newer with only two parts. A missing or unreadable version counts as
  // too old.
  const std::vector<Case> cases = {
      {std::string(kSyncPath), "1.0.16", true},
      {std::string(kSyncPath), "", true},
      {std::string(kSyncPath), "not a version", true},
      {std::string(kSyncPath), "1.0.17", false},
      {std::string(kSyncPath), "1.1", false},
      {"/v1/clinics/sync/patients/restore", "1.0.9", true},
      {"/v1/clinics/updates/latest", "1.0.16", false},
      {"/v1/clinics/updates/latest", "", false},
      {"/v1/clinics/logs/unmounted", "0.1", false},
      {"/v1/clinics/support/unmounted", "0.1", false},
  };
  for (const auto& c : cases) {
    std::string name = c.path + " at version \"" + c.version + "\"";
    HeaderList headers = station.SignedHeaders("POST", c.path, "");
    // Changed after signing, and the cases that pass show that the signature does not cover the
    // version.
    SetHeader(headers, "X-App-Version", c.version);
    // A gated request announces 1 MiB and sends none of it, so an answer proves that the service
    // did not wait. The others announce 0 bytes, which makes them complete requests that can go on
    // to the guard.
    auto answer = HeadOnly(station.Target(c.path), headers, c.gated ? 1024 * 1024 : 0);
    if (c.gated) {
      ExpectRefused(answer, 426, required, name);
      // The refusal also carries the version that the station needs, as given to the service at
      // its start.
      EXPECT_EQ(answer->json().value("minAppVersion", ""), "1.0.17") << name;
    } else {
      // The update path is passed here too: it is sent a POST, which has no route there, so it
      // ends in the same 404.
      ExpectPassed(answer, name);
    }
  }
  // The gate answers before the checks: a turned-away station is not enrolled.
  EXPECT_TRUE(Installations(account_.id) == std::vector<std::string>{"inst-1"});
}

// The limit depends on the path, and the announced length alone is enough to refuse.
TEST_F(GatedCloudServiceTest, BodiesOverTheirGroupsLimitAreRefusedUnread) {
  CloudStation station(*service_, account_, "inst-1");
  struct Case {
    std::string path;
    std::size_t length;
    int status;
  };
  // Each length is one byte over its group's limit: 64 MiB for sync, 16 MiB for a blob, 1 MiB for
  // a restore and 64 KiB for anything else. The blob and restore paths lie under the sync prefix,
  // yet their own smaller limits apply.
  const std::vector<Case> cases = {
      {std::string(kSyncPath), 64u * 1024 * 1024 + 1, 413},
      {"/v1/clinics/sync/uploads/0190d1e2-7a4b-7c3d-8e9f-0a1b2c3d4e5f/blob",
       16u * 1024 * 1024 + 1, 413},
      {"/v1/clinics/sync/patients/restore", 1024 * 1024 + 1, 413},
      {"/v1/somewhere/else", 64 * 1024 + 1, 413},
  };
  for (const auto& c : cases) {
    // The signature is made for an empty body and does not fit the announced one. That plays no
    // part, because the size is refused first.
    auto answer =
        HeadOnly(station.Target(c.path), station.SignedHeaders("POST", c.path, ""), c.length);
    ExpectRefused(answer, c.status, "request body too large", c.path);
  }
}

// The shape of the request is judged before the account, the key or the signature, so these get
// 400 and not 401, and nothing is enrolled.
TEST_F(GatedCloudServiceTest, MalformedRequestsAreRefusedBeforeAnyCheck) {
  CloudStation station(*service_, account_, "inst-1");
  const std::string path(kSyncPath);
  struct Case {
    std::string name;
    std::string target;
    std::string error;
  };
  // Target already holds one account id, so adding the same one again makes two, and even equal
  // values are refused. The escaped dots mix upper and lower case to show that the path is decoded
  // before it is searched for "..".
  const std::vector<Case> cases = {
      {"two account ids", station.Target(path) + "&accountId=" + account_.id,
       "accountId given more than once"},
      {"dot-dot segment", "/v1/clinics/sync/../logs/submit?accountId=" + account_.id,
       "path must not contain .. segments"},
      {"escaped dot-dot segment", "/v1/clinics/sync/%2E%2e/batch?accountId=" + account_.id,
       "path must not contain .. segments"},
  };
  for (const auto& c : cases) {
    // Signed for the plain sync path, which the targets with dots do not match. A 400 therefore
    // shows that the signature was never reached.
    auto answer =
        service_->Request("POST", c.target, station.SignedHeaders("POST", path, "{}"), "{}");
    ExpectRefused(answer, 400, c.error, c.name);
  }
  // A NUL in a header never reaches a check: refused by the listener or by the service.
  std::string raw = "POST " + station.Target(path) + " HTTP/1.1\r\nHost: localhost\r\n" +
                    std::string("X-Api-Key: a\0b\r\n", 16) +
                    "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
  // The header line was built with its length, 16 bytes, because a plain C string would have ended
  // at the NUL and sent a harmless header.
  auto answer = service_->Send(raw);
  // The listener may drop the connection without a word, which counts as refused as well. Only an
  // answer that does come has to be a 400.
  if (answer) {
    EXPECT_EQ(answer->status, 400) << answer->body;
  }
  EXPECT_TRUE(Installations(account_.id).empty());
}

// Uses no fixture, because it needs its own folder and options. The public key and the certificate
// must stay the same across a restart and a kill, since a new pair would mean that the folder had
// been set up a second time.
TEST(CloudProgramTest, AFreshFolderIsSetUpOnceAndReusedAfterACrash) {
  if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
  auto folder = MakePrivateTempDir("nv-cloud-fresh");
  ASSERT_TRUE(folder);
  CloudService::Options options;
  // Only the parent folder has been made. The service has to create this one, so the modes checked
  // below are its own doing.
  options.data_dir = *folder / "service";
  options.self_signed = true;
  auto service = CloudService::Start(options);
  ASSERT_TRUE(service) << service.error().message;
  std::string key = (*service)->public_key();
  std::string cert = (*service)->certificate_sha256();
  // 32 bytes in padded base64 take 44 characters: 11 groups of 4, the last one with padding.
  EXPECT_EQ(key.size(), 44u) << key;
  auto raw_key = security::Base64Decode(key, security::Padding::kPadded);
  ASSERT_TRUE(raw_key);
  EXPECT_EQ(raw_key->size(), 32u);
  // A SHA-256 digest is 32 bytes, so 64 characters in hex.
  EXPECT_EQ(cert.size(), 64u) << cert;
  // The folder and the key file are open to their owner alone.
  EXPECT_EQ(Mode(options.data_dir), 0700);
  EXPECT_EQ(Mode(options.data_dir / "service.key"), 0600);

  ASSERT_TRUE((*service)->Restart());
  EXPECT_EQ((*service)->public_key(), key);
  EXPECT_EQ((*service)->certificate_sha256(), cert);
  // Killed outright, it needs nothing to start again.
  ASSERT_TRUE((*service)->Kill());
  // Starts again on what the killed process left behind, with no repair step in between.
  ASSERT_TRUE((*service)->Restart());
  EXPECT_EQ((*service)->public_key(), key);
  EXPECT_EQ((*service)->certificate_sha256(), cert);
  // The service goes before its folder, so it is not left running on files that are being deleted.
  service->reset();
  std::filesystem::remove_all(*folder);
}

}  // namespace
}  // namespace norvessa::testing

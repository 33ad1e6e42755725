#include "modules/sync/account_check.h"

#include <fmt/format.h>

#include "modules/sync/restore_client.h"

namespace norvessa::sync {
namespace {

AccountCheck Unchecked(std::string why) { return {std::string(kAccountUnchecked), std::move(why)}; }

// The `error` of a refusal's JSON body; empty when it has none.
std::string RefusalText(const std::string& body) {
  Json refusal = Json::parse(body, nullptr, false);
  if (!refusal.is_object() || !refusal.contains("error") || !refusal["error"].is_string())
    return {};
  return refusal["error"].get<std::string>();
}

}  // namespace

AccountCheck CheckAccount(Client& client, const CallCredentials& creds) {
  if (!client.Configured()) return Unchecked(std::string(kNoCloudServiceText));
  auto exchanged = client.Exchange("GET", kRestoreStatusCallPath, {}, creds, std::nullopt);
  if (!exchanged) return Unchecked(exchanged.error().message);
  if (exchanged->error) return Unchecked(exchanged->error->message);
  const httpclient::Response& res = exchanged->response;
  if (res.status < 300) return {std::string(kAccountAccepted), {}};
  if (res.status == 426) return Unchecked(std::string(kUpdateRequiredText));
  std::string text = RefusalText(res.body);
  if (text.empty())
    text = fmt::format("GET {} returned HTTP {}", kRestoreStatusCallPath, res.status);
  // A stale timestamp says nothing of the credentials: the service refused the clock.
  if (res.status == 401 && text.starts_with(kClockRefusalStart)) return Unchecked(std::move(text));
  // Refused credentials, and the wait imposed after too many refusals.
  if (res.status == 401 || res.status == 403 || res.status == 429) {
    return {std::string(kAccountRefused), std::move(text)};
  }
  return Unchecked(std::move(text));
}

}  // namespace norvessa::sync

#pragma once

// Set-up's check of the clinic account's id and API key before the station keeps them:
// one signed call that the cloud service answers for any valid account, whether it holds a
// copy of the clinic or not (the restore status).

#include <string>
#include <string_view>

#include "core/base/json_record.h"
#include "modules/sync/client.h"

namespace norvessa::sync {

inline constexpr std::string_view kAccountAccepted = "accepted";
// The service would not accept these credentials (or this station under them).
inline constexpr std::string_view kAccountRefused = "refused";
// No verdict on the credentials: the service could not be reached, the device's clock is
// off, or this program is too old for the service.
inline constexpr std::string_view kAccountUnchecked = "unchecked";
inline constexpr std::string_view kNoCloudServiceText =
    "no cloud service is set up for this program";

struct AccountCheck {
  std::string verdict;
  // The service's refusal as it wrote it, or why no verdict came; empty when accepted.
  std::string error;
  NV_JSON_FIELDS(AccountCheck, NV_FIELD("verdict", verdict), NV_FIELD("error", error))
};

AccountCheck CheckAccount(Client& client, const CallCredentials& creds);

}  // namespace norvessa::sync

#include "modules/sync/blobs.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/security/security.h"
#include "modules/imagestore/imagestore.h"
#include "modules/sync/engine.h"

namespace norvessa::sync {

void BlobBackoff::BeginRound(const std::set<std::string, std::less<>>& pending) {
  ++round_;
  std::erase_if(waits_, [&](const auto& w) { return !pending.contains(w.first); });
}

bool BlobBackoff::Waiting(std::string_view uuid) const {
  auto it = waits_.find(uuid);
  return it != waits_.end() && it->second.next_round > round_;
}

void BlobBackoff::Failed(std::string_view uuid) {
  auto it = waits_.find(uuid);
  if (it == waits_.end()) it = waits_.emplace(std::string(uuid), Wait{}).first;
  Wait& w = it->second;
  ++w.failures;
  const std::int64_t skip =
      std::min<std::int64_t>(std::int64_t{1} << std::min(w.failures - 1, 6), kLongestBlobWait);
  w.next_round = round_ + skip + 1;
}

void BlobBackoff::Sent(std::string_view uuid) {
  if (auto it = waits_.find(uuid); it != waits_.end()) waits_.erase(it);
}

bool SharedFetches::Run(const std::string& name, const std::function<bool()>& fetch) {
  std::promise<bool> done;
  {
    std::unique_lock lock(mu_);
    if (auto it = running_.find(name); it != running_.end()) {
      std::shared_future<bool> other = it->second.answer;
      ++it->second.waiting;
      lock.unlock();
      return other.get();
    }
    running_.emplace(name, Running{done.get_future().share()});
  }
  bool fetched = false;
  struct Finish {
    SharedFetches& self;
    const std::string& name;
    std::promise<bool>& done;
    bool& fetched;
    ~Finish() {
      {
        std::lock_guard lock(self.mu_);
        self.running_.erase(name);
      }
      done.set_value(fetched);
    }
  } finish{*this, name, done, fetched};
  fetched = fetch();
  return fetched;
}

int SharedFetches::Waiting(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = running_.find(name);
  return it == running_.end() ? 0 : it->second.waiting;
}

namespace {

std::string BlobKey(const CallCredentials& creds) {
  return security::DeriveRecoveryWrapKey(creds.account_id, creds.api_key,
                                         security::kCloudImageBlobLabel);
}

bool Complete(const CallCredentials& c) {
  return !c.account_id.empty() && !c.api_key.empty() && !c.installation_id.empty();
}

}  // namespace

void Engine::pushImageBlobs(models::Queries& q, const CallCredentials& creds) {
  if (!images_) return;
  auto pending = q.GetPendingSyncUploadsWithLimit(kPendingBlobsRead);
  if (!pending) {
    LOG("sync: failed to list uploads pending a cloud copy: {}", pending.error().message);
    return;
  }
  std::set<std::string, std::less<>> pending_ids;
  for (const auto& u : *pending) pending_ids.insert(u.Uuid);
  blob_waits_.BeginRound(pending_ids);

  // A round sends at most kBlobsPerRound blobs; an upload whose own file cannot be read or
  // sealed takes no turn from the uploads behind it.
  std::optional<std::string> key;
  std::size_t requests = 0;
  for (const models::Upload& u : *pending) {
    if (requests == kBlobsPerRound) break;
    if (blob_waits_.Waiting(u.Uuid)) continue;
    if (!key) key = BlobKey(creds);
    auto fail = [&](std::string_view pattern, const Error& e) {
      log::Write(fmt::format(fmt::runtime(pattern), u.Uuid, e.message));
      blob_waits_.Failed(u.Uuid);
    };
    auto plain = images_->ReadAndDecryptLocalImage(u.Filename);
    if (!plain) {
      fail("sync: failed to read local file for upload {}: {}", plain.error());
      continue;
    }
    auto sealed = security::EncryptBytes(*key, *plain);
    if (!sealed) {
      fail("sync: failed to encrypt upload {} for the cloud: {}", sealed.error());
      continue;
    }
    ++requests;
    if (auto st = client_.PutUploadBlob(creds, u.Uuid, *sealed); !st) {
      fail("sync: failed to upload blob {}: {}", st.error());
      continue;
    }
    if (auto marked = q.MarkUploadAsSynced({"cloud:" + u.Uuid, u.Uuid}); !marked) {
      fail("sync: failed to record cloud copy for upload {}: {}", marked.error());
      continue;
    }
    blob_waits_.Sent(u.Uuid);
  }
}

bool Engine::FetchAndCacheImageBlob(const std::string& file_name) {
  if (!images_ || !client_.Configured() || !credentials_) return false;
  auto creds = credentials_();
  if (!creds || !Complete(*creds)) return false;
  // Names come from upload rows that other stations send: only a name that stays inside
  // the image folder is ever asked for.
  if (!images_->ImagePath(file_name)) return false;
  return fetches_.Run(file_name, [&] {
    models::Queries q(db_);
    auto upload = q.GetUploadByFilename(file_name);
    if (!upload || !upload->Url) return false;
    auto sealed = client_.GetUploadBlob(*creds, upload->Uuid);
    if (!sealed) {
      LOG("sync: failed to fetch cloud blob for upload {}: {}", upload->Uuid,
          sealed.error().message);
      return false;
    }
    auto plain = security::DecryptBytes(BlobKey(*creds), *sealed);
    if (!plain) {
      LOG("sync: failed to decrypt cloud blob for upload {}: {}", upload->Uuid,
          plain.error().message);
      return false;
    }
    if (plain->size() > imagestore::kMaxImageBytes) {
      LOG("sync: failed to cache cloud blob for upload {}: image too large: {} bytes (max {} MB)",
          upload->Uuid, plain->size(), imagestore::kMaxImageBytes >> 20);
      return false;
    }
    if (auto written = images_->SealAndWrite(file_name, *plain); !written) {
      LOG("sync: failed to cache cloud blob for upload {}: {}", upload->Uuid,
          written.error().error.message);
      return false;
    }
    return true;
  });
}

}  // namespace norvessa::sync

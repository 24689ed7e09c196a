#pragma once

#include <functional>
#include <optional>
#include <string>

#include "features/mister_saves_sync/mister_saves_client.h"
#include "features/save_sync_session/card_saves.h"
#include "features/save_sync_session/sync_records.h"

namespace tessary::save_sync_session {

// The request loop's work: one request at a time, to its end. A failing step
// writes one "Error: " line and answers nothing.
class SyncRequests {
 public:
  using Log = std::function<void(std::string line)>;
  // Hands a reply to the emitter: a text for the log when it was lost.
  using Reply = std::function<std::optional<std::string>(SaveSyncReply reply)>;

  SyncRequests(mister_saves_sync::MisterSavesClient& client, CardRoot card_root, Log log, Reply reply)
      : client_(client), card_root_(std::move(card_root)), log_(std::move(log)), reply_(std::move(reply)) {}

  void handle(const SaveSyncRequest& request);

 private:
  void find(const PocketSaveInfo& info);
  void copy_to_mister(const Transfer& transfer);
  void copy_to_pocket(const Transfer& transfer);
  void list_platforms();
  void heartbeat();
  void error(const Error& error) { log_("Error: " + error.text()); }
  void reply(SaveSyncReply answer);

  mister_saves_sync::MisterSavesClient& client_;
  CardRoot card_root_;
  Log log_;
  Reply reply_;
};

}  // namespace tessary::save_sync_session

/*
 * Carries out one save request at a time over the MiSTer client and the card. handle picks the
 * method by the request's type; that method runs its steps in order, and the first failing step
 * logs a line and returns without a reply. Replies leave through reply, which logs the ones that
 * could not be delivered.
 */
#include "features/save_sync_session/sync_requests.h"

#include <fmt/format.h>

#include "support/atomic_file.h"
#include "support/card_path.h"
#include "support/digest.h"
#include "support/read_file.h"

namespace tessary::save_sync_session {

void SyncRequests::handle(const SaveSyncRequest& request) {
  std::visit(
      [this](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, Find>) {
          find(item.info);
        } else if constexpr (std::is_same_v<T, PocketToMiSTer>) {
          copy_to_mister(item.transfer);
        } else if constexpr (std::is_same_v<T, MiSTerToPocket>) {
          copy_to_pocket(item.transfer);
        } else if constexpr (std::is_same_v<T, ListPlatformsOnMiSTer>) {
          list_platforms();
        } else {
          // HeartBeat is the only alternative left here; a new request type without a branch of
          // its own would also end up here.
          heartbeat();
        }
      },
      request);
}

void SyncRequests::find(const PocketSaveInfo& info) {
  auto found = client_.find_save(info.file, info.platforms);
  if (!found) return error(found.error());
  MiSTerSaveInfo answer;
  answer.pocket_save = info;
  // A save that was not found is still answered, with only pocket_save filled in. A failure while
  // reading a found one gives no answer at all.
  if (*found) {
    auto modified = client_.modified_ms(**found);
    if (!modified) return error(modified.error());
    auto bytes = client_.read_file(**found);
    if (!bytes) return error(bytes.error());
    answer.path = **found;
    answer.timestamp = *modified;
    answer.crc32 = digest::crc32(*bytes);
  } else {
    fmt::print("Save not found\n");
  }
  reply(FoundSave{std::move(answer)});
}

void SyncRequests::copy_to_mister(const Transfer& transfer) {
  // The root is asked for on every copy, because the card may have changed since the last one.
  auto from = saves_file_path(card_root_(), transfer.from);
  if (!from) return error(from.error());
  auto content = read_whole_file(*from);
  if (!content) return error(content.error());
  // The span only views the bytes of `content`, which must therefore live until the write is done.
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(content->data()), content->size());
  if (auto written = client_.write_file(transfer.to, bytes); !written) return error(written.error());
  log_(fmt::format("Copied {} Pocket -> {} MiSTer", plain_path(*from), transfer.to));
  reply(MovedSave{transfer});
}

void SyncRequests::copy_to_pocket(const Transfer& transfer) {
  // The card side is checked first, so a refused target downloads nothing.
  auto to = saves_file_path(card_root_(), transfer.to);
  if (!to) return error(to.error());
  auto bytes = client_.read_file(transfer.from);
  if (!bytes) return error(bytes.error());
  // The download is complete in memory by now, so a broken transfer leaves the existing save
  // untouched.
  if (auto written = write_file_atomically(*to, *bytes); !written) return error(written.error());
  log_(fmt::format("Copied {} MiSTer -> {} Pocket", transfer.from, plain_path(*to)));
  reply(MovedSave{transfer});
}

void SyncRequests::list_platforms() {
  auto names = client_.list_platforms();
  if (!names) return error(names.error());
  reply(PlatformList{std::move(*names)});
}

void SyncRequests::reply(SaveSyncReply answer) {
  if (auto undelivered = reply_(std::move(answer))) log_("Error: " + *undelivered);
}

void SyncRequests::heartbeat() {
  // A successful ping sends no reply and logs nothing.
  if (auto alive = client_.ping(); !alive) error(alive.error());
}

}  // namespace tessary::save_sync_session

#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace tessary::platform {

// The one answer to an invocation. Settles once, from any thread; later
// calls are ignored. The page receives {"ok": value} or {"err": value}.
class InvokeReply {
 public:
  virtual ~InvokeReply() = default;

  // Values keep their key order on the way to the page.
  void resolve(const nlohmann::ordered_json& value) { settle_once(nlohmann::ordered_json{{"ok", value}}); }
  void reject(const nlohmann::ordered_json& error) { settle_once(nlohmann::ordered_json{{"err", error}}); }
  bool settled() const { return settled_.load(); }

 protected:
  virtual void settle(std::string envelope) = 0;

 private:
  void settle_once(const nlohmann::ordered_json& envelope) {
    if (!settled_.exchange(true)) settle(envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
  std::atomic<bool> settled_{false};
};

struct Invocation {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  bool bytes_payload = false;  // the page sent raw bytes instead of an object
  std::string window_label;
  std::shared_ptr<InvokeReply> reply;
};

}  // namespace tessary::platform

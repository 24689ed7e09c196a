#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "platform/json_bytes.h"

namespace tessary::platform {

// The one answer to an invocation. Settles once, from any thread; later
// calls are ignored. The page receives {"ok": value} or {"err": value}.
// Values may hold binary nodes (file bytes): a backend that can carry them
// as typed arrays overrides settle_value, every other caller reads them as
// arrays of numbers in the text form.
class InvokeReply {
 public:
  virtual ~InvokeReply() = default;

  // Values keep their key order on the way to the page.
  void resolve(nlohmann::ordered_json value) {
    nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
    envelope["ok"] = std::move(value);
    settle_once(std::move(envelope));
  }
  void reject(const nlohmann::ordered_json& error) { settle_once(nlohmann::ordered_json{{"err", error}}); }
  bool settled() const { return settled_.load(); }

 protected:
  virtual void settle(std::string envelope) = 0;
  virtual void settle_value(nlohmann::ordered_json envelope) { settle(envelope_text(envelope)); }

  static std::string envelope_text(const nlohmann::ordered_json& envelope) {
    constexpr auto replace = nlohmann::ordered_json::error_handler_t::replace;
    if (contains_binary(envelope)) return binary_as_arrays(envelope).dump(-1, ' ', false, replace);
    return envelope.dump(-1, ' ', false, replace);
  }

 private:
  void settle_once(nlohmann::ordered_json envelope) {
    if (!settled_.exchange(true)) settle_value(std::move(envelope));
  }
  std::atomic<bool> settled_{false};
};

struct Invocation {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  bool bytes_payload = false;  // the page sent raw bytes instead of an object
  std::string window_label;
  std::string page_url;  // the address of the calling page, for the access check
  std::shared_ptr<InvokeReply> reply;
};

}  // namespace tessary::platform

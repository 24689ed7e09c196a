#pragma once

// A temporary card, core zips built in memory and recorders for the run's
// events and log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakes/log_recorder.h"
#include "fakes/temp_card.h"
#include "platform/application.h"
#include "support/log.h"
#include "support/zip_writer.h"

namespace tessary::testing {

namespace fs = std::filesystem;

// A zip of these entries in this order; a name ending in "/" is a folder.
inline std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  TempCard scratch("core_updates_zip");
  scratch.zip("built.zip", entries);
  return scratch.read("built.zip");
}

inline std::string core_json(const std::string& author, const std::string& shortname, const std::string& platform) {
  return R"({"core":{"magic":"APF_VER_1","metadata":{"platform_ids":[")" + platform + R"("],"shortname":")" +
         shortname + R"(","author":")" + author +
         R"(","version":"1.0"},"framework":{"target_product":"Pocket","version_required":"1.1"},"cores":[]}})";
}

// Data slots whose files lie in the platform's common folder.
inline std::string data_json(const std::vector<std::string>& file_names) {
  std::string slots;
  int id = 0;
  for (const std::string& name : file_names) {
    if (!slots.empty()) slots += ",";
    slots += R"({"name":"slot","id":)" + std::to_string(++id) + R"(,"required":true,"parameters":0,"filename":")" +
             name + R"("})";
  }
  return R"({"data":{"magic":"APF_VER_1","data_slots":[)" + slots + "]}}";
}

// The events the application emits under the given names, in order.
class EventRecorder {
 public:
  struct Recorded {
    std::string name;
    nlohmann::ordered_json payload;
  };

  EventRecorder(platform::Application& app, const std::vector<std::string>& names) : app_(app) {
    for (const std::string& name : names) {
      ids_.push_back(app.listen(name, [this](const platform::Event& event) {
        if (!event.source_window.empty()) return;  // from the page, not the run
        std::lock_guard lock(mutex_);
        events_.push_back({event.name, event.payload});
      }));
    }
  }
  ~EventRecorder() {
    for (auto id : ids_) app_.unlisten(id);
  }

  std::vector<Recorded> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // "pause true", "pause false", the update events' types and "progress" for
  // the required-files progress, in order.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const Recorded& event : events()) {
      if (event.name == "pocket-fs-pause") {
        out.push_back(event.payload.get<bool>() ? "pause true" : "pause false");
      } else if (event.payload.is_object() && event.payload.contains("type")) {
        out.push_back(event.payload["type"].get<std::string>());
      } else {
        out.push_back("progress");
      }
    }
    return out;
  }
  std::vector<nlohmann::ordered_json> of_type(const std::string& type) const {
    std::vector<nlohmann::ordered_json> out;
    for (const Recorded& event : events()) {
      if (event.payload.is_object() && event.payload.value("type", "") == type) out.push_back(event.payload);
    }
    return out;
  }

 private:
  platform::Application& app_;
  std::vector<platform::EventId> ids_;
  mutable std::mutex mutex_;
  std::vector<Recorded> events_;
};

}  // namespace tessary::testing

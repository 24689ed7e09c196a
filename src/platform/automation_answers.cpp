/*
 * Supplies test answers and a certificate path from environment variables, using the answer file
 * itself as the queue.
 */
#include "platform/automation_answers.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tessary::platform {

std::optional<nlohmann::json> take_automation_answer() {
  static std::mutex mutex;
  // Covers both the read and the rewrite, so two threads cannot take the same answer.
  std::lock_guard lock(mutex);
  const char* file = std::getenv("TESSARY_AUTOMATION_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed text yields a discarded value, which fails the array test.
  auto answers = nlohmann::json::parse(text.str(), nullptr, false);
  if (!answers.is_array() || answers.empty()) return std::nullopt;
  nlohmann::json answer = answers.front();
  answers.erase(answers.begin());
  std::ofstream(file, std::ios::trunc) << answers.dump();
  return answer;
}

std::string automation_ca_file() {
  const char* file = std::getenv("TESSARY_AUTOMATION_CA_FILE");
  return file ? file : "";
}

}  // namespace tessary::platform

/*
 * Sends log records from every target through one shared sink to a size-limited file, standard
 * output and the page. Callers get a registered logger from target(), or use record() for a
 * one-off target; both apply level_for's cap. The sink formats each record once and reuses that
 * line for all outputs. Outputs and page callback can be replaced at any time, each under its own
 * lock.
 */
#include "support/log.h"

#include <fmt/chrono.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace tessary::log {

namespace {

constexpr std::uintmax_t kMaxFileBytes = 40'000;

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    default: return "ERROR";
  }
}

// Numbers rise with severity; critical falls into the default and counts as 5, just as level_name
// calls it ERROR.
int level_number(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return 1;
    case spdlog::level::debug: return 2;
    case spdlog::level::info: return 3;
    case spdlog::level::warn: return 4;
    default: return 5;
  }
}

// One sink behind every logger: formats the line once and hands it to the
// file, standard output and the page.
class TessarySink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void set_outputs(const Outputs& outputs) {
    // The base sink holds this same mutex while it calls sink_it_, so the file cannot be swapped
    // in the middle of a record.
    std::lock_guard lock(mutex_);
    outputs_ = outputs;
    file_.close();
    if (outputs_.file.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(outputs_.file.parent_path(), error);
    // This overwrites the error from create_directories. A file that does not exist yet sets it
    // too, so the size test is skipped and open_file creates the file.
    const auto size = std::filesystem::file_size(outputs_.file, error);
    if (!error && size >= kMaxFileBytes) std::filesystem::remove(outputs_.file, error);
    open_file();
  }

  void set_page(PageSink sink) {
    std::lock_guard lock(page_mutex_);
    page_ = std::move(sink);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string line = format_line(std::string_view(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                                         std::string_view(msg.payload.data(), msg.payload.size()), msg.time);
    if (outputs_.standard_output) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    }
    write_file(line);
    // The page sink only queues an event for the main loop; it never logs.
    std::lock_guard lock(page_mutex_);
    if (page_) page_(line, level_number(msg.level));
  }

  void flush_() override {
    std::fflush(stdout);
    if (file_.is_open()) file_.flush();
  }

 private:
  // Appends, so the running size must start from what the file already holds.
  void open_file() {
    file_.open(outputs_.file, std::ios::binary | std::ios::app);
    std::error_code error;
    const auto size = std::filesystem::file_size(outputs_.file, error);
    file_size_ = error ? 0 : size;
  }

  void write_file(const std::string& line) {
    if (!file_.is_open()) return;
    const std::uintmax_t bytes = line.size() + 1;
    // A write may fill the limit exactly: at 39,990 bytes, a line of 9 characters plus its newline
    // still fits, and one more character starts a new file. The old content is deleted, not kept
    // aside. A single line longer than the limit is still written whole into the fresh file.
    if (file_size_ + bytes > kMaxFileBytes) {
      file_.close();
      std::error_code error;
      std::filesystem::remove(outputs_.file, error);
      open_file();
      if (!file_.is_open()) return;
    }
    file_ << line << '\n';
    file_.flush();
    file_size_ += bytes;
  }

  Outputs outputs_;
  std::ofstream file_;
  std::uintmax_t file_size_ = 0;
  std::mutex page_mutex_;
  PageSink page_;
};

std::shared_ptr<TessarySink> shared_sink() {
  static auto sink = std::make_shared<TessarySink>();
  return sink;
}

}  // namespace

std::string format_line(std::string_view target, spdlog::level::level_enum level, std::string_view message,
                        std::chrono::system_clock::time_point when) {
  const std::tm utc = fmt::gmtime(std::chrono::system_clock::to_time_t(when));
  return fmt::format("[{:%Y-%m-%d}][{:%H:%M:%S}][{}][{}] {}", utc, utc, target, level_name(level), message);
}

spdlog::level::level_enum level_for(std::string_view target) {
  for (std::string_view http : {"http_client", "curl"}) {
    // Matches the name itself or a path below it: "curl" and "curl::easy" are capped at info,
    // "curly" is not.
    if (target == http || target.starts_with(std::string(http) + "::")) return spdlog::level::info;
  }
  return spdlog::level::debug;
}

std::shared_ptr<spdlog::logger> target(std::string_view name) {
  // Lookup and registration must happen as one step, because spdlog throws when a name is
  // registered twice.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const std::string key(name);
  if (auto existing = spdlog::get(key)) return existing;
  auto logger = std::make_shared<spdlog::logger>(key, shared_sink());
  logger->set_level(level_for(name));
  logger->flush_on(spdlog::level::trace);
  spdlog::register_logger(logger);
  return logger;
}

void record(std::string_view target, spdlog::level::level_enum level, std::string_view message) {
  // Trace records are dropped for every target here, debug ones only for the HTTP targets.
  if (level < level_for(target)) return;
  // This logger is not registered, so varied target names do not pile up in spdlog's registry. Its
  // level is opened to trace because spdlog starts loggers at info, which would drop debug records
  // that passed the cap.
  spdlog::logger logger(std::string(target), shared_sink());
  logger.set_level(spdlog::level::trace);
  logger.log(level, message);
}

void configure(const Outputs& outputs) { shared_sink()->set_outputs(outputs); }

void set_page_sink(PageSink sink) { shared_sink()->set_page(std::move(sink)); }

}  // namespace tessary::log

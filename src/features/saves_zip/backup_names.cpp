#include "features/saves_zip/backup_names.h"

#include "services/app_context.h"

namespace tessary {

bool BackupNames::claim(const std::filesystem::path& archive) {
  std::lock_guard lock(mutex_);
  return claimed_.insert(archive.lexically_normal()).second;
}

std::shared_ptr<BackupNames> shared_backup_names(AppContext* app) {
  if (!app) return std::make_shared<BackupNames>();
  if (auto existing = app->state<BackupNames>()) return existing;
  // Only the first of racing registrations is kept; everyone then uses that one.
  app->manage(std::make_shared<BackupNames>());
  return app->state<BackupNames>();
}

}  // namespace tessary

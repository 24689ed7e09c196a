// The credential store service: the page's secrets (the code-hosting token,
// the MiSTer password) live in the Secret Service's default collection, one
// item per name. Without a reachable store nothing is kept anywhere else.
//
//   plugin:credentials|get    {name}         -> the secret, or null when none is stored
//   plugin:credentials|set    {name, secret} -> null; rejects when the store is unavailable
//   plugin:credentials|delete {name}         -> null, also when none was stored
#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>

#include "platform/application.h"
#include "platform/service.h"
#include "platform/services.h"
#include "support/error.h"

namespace tessary::platform {

namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

// The schema's name outlives every call: libsecret keeps only the pointer.
class CredentialStore {
 public:
  CredentialStore(std::string schema_name, std::string product_name)
      : schema_name_(std::move(schema_name)), product_name_(std::move(product_name)) {
    schema_.name = schema_name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }

  ServiceReply get(const std::string& name) const {
    GError* raw = nullptr;
    gchar* secret = secret_password_lookup_sync(&schema_, nullptr, &raw, "name", name.c_str(), nullptr);
    OwnedError error(raw);
    if (error) return std::unexpected(unavailable(error->message));
    if (!secret) return nullptr;
    std::string value(secret);
    secret_password_free(secret);
    return value;
  }

  ServiceReply set(const std::string& name, const std::string& secret) const {
    GError* raw = nullptr;
    const std::string label = fmt::format("{} {}", product_name_, name);
    const gboolean stored = secret_password_store_sync(&schema_, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret.c_str(), nullptr, &raw, "name", name.c_str(), nullptr);
    OwnedError error(raw);
    if (error || !stored) {
      return std::unexpected(
          fmt::format("{}; the secret was not stored", unavailable(error ? error->message : "refused")));
    }
    return nullptr;
  }

  ServiceReply remove(const std::string& name) const {
    GError* raw = nullptr;
    secret_password_clear_sync(&schema_, nullptr, &raw, "name", name.c_str(), nullptr);
    OwnedError error(raw);
    if (error) return std::unexpected(unavailable(error->message));
    return nullptr;
  }

 private:
  static std::string unavailable(const char* why) { return fmt::format("the credential store is unavailable: {}", why); }

  std::string schema_name_;
  std::string product_name_;
  SecretSchema schema_{};
};

std::expected<std::string, std::string> secret_name(const ServiceArgs& args) {
  auto name = args.get<std::string>("name");
  if (!name) return name;
  if (name->empty()) return std::unexpected(std::string("a credential needs a name"));
  return name;
}

}  // namespace

void register_credentials_service(Application& app) {
  auto store = std::make_shared<CredentialStore>(app.config().identifier + ".Credential", app.config().product_name);
  // The store talks to D-Bus and may wait for the keyring: never on the main thread.
  app.register_service_command("plugin:credentials|get", on_task_pool([store](const ServiceArgs& args) -> ServiceReply {
    auto name = TRY(secret_name(args));
    return store->get(name);
  }));
  app.register_service_command("plugin:credentials|set", on_task_pool([store](const ServiceArgs& args) -> ServiceReply {
    auto name = TRY(secret_name(args));
    auto secret = TRY(args.get<std::string>("secret"));
    return store->set(name, secret);
  }));
  app.register_service_command("plugin:credentials|delete",
                               on_task_pool([store](const ServiceArgs& args) -> ServiceReply {
                                 auto name = TRY(secret_name(args));
                                 return store->remove(name);
                               }));
}

}  // namespace tessary::platform

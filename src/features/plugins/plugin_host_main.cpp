/*
 * Serves one application over one socket, a frame at a time: a load frame brings in a plug-in, a
 * call frame runs one of its functions, and each gets one reply. The loop and the link share the
 * channel, so a host function called during a plug-in's run reads the next frame itself. The
 * application must therefore answer it before sending anything else.
 */
#include "features/plugins/plugin_host_main.h"

#include <memory>

#include "features/plugins/host_protocol.h"
#include "features/plugins/jsc_plugin.h"

namespace tessary::plugins {

namespace {

using protocol::BodyReader;
using protocol::BodyWriter;
using protocol::Kind;

// Host functions and log lines go to the application over the socket; a
// host function waits for its answer.
class SocketLink final : public HostLink {
 public:
  explicit SocketLink(const protocol::Channel& channel) : channel_(channel) {}

  std::expected<std::string, std::string> call_host_function(std::string_view name,
                                                             std::string_view argument) override {
    if (auto sent = channel_.write(Kind::HostCall, BodyWriter().bytes(name).rest(argument).body()); !sent) {
      return std::unexpected(sent.error().text());
    }
    auto frame = channel_.read();
    if (!frame || frame->kind != Kind::HostReturn) return std::unexpected(std::string("the application went away"));
    BodyReader in(frame->body);
    // The first body byte is 1 for success; an empty body reads as 0 and so fails with an empty
    // text.
    const bool ok = in.u8().value_or(0) == 1;
    const std::string_view rest = in.rest();
    if (!ok) return std::unexpected(std::string(rest));
    return std::string(rest);
  }

  void log(int32_t level, std::string_view text) override {
    (void)channel_.write(Kind::Log, BodyWriter().u8(static_cast<uint8_t>(level)).rest(text).body());
  }

 private:
  const protocol::Channel& channel_;
};

}  // namespace

int plugin_host_main() {
  const protocol::Channel channel(kPluginHostFd);
  // Declared before the plug-in, which is handed the link: locals are destroyed in reverse order,
  // so the plug-in goes first.
  SocketLink link(channel);
  std::unique_ptr<JscPlugin> plugin;
  for (;;) {
    auto frame = channel.read();
    if (!frame) return 0;  // the application closed its end
    if (frame->kind == Kind::Load) {
      auto request = protocol::decode_load(frame->body);
      auto loaded = request ? JscPlugin::load(std::move(*request), link)
                            : std::expected<std::unique_ptr<JscPlugin>, Error>(std::unexpected(request.error()));
      if (!loaded) {
        if (!channel.write(Kind::LoadFailed, loaded.error().text())) return 1;
        continue;
      }
      // Only a successful load gets here, so after a failed one the earlier plug-in stays loaded
      // and callable.
      plugin = std::move(*loaded);
      if (!channel.write(Kind::Loaded, {})) return 1;
    } else if (frame->kind == Kind::Call) {
      BodyReader in(frame->body);
      auto name = in.bytes();
      const std::string_view input = in.rest();
      // A name that cannot be read, or a call before any load, becomes an ordinary failed outcome,
      // so the application still gets its reply and the loop goes on.
      std::expected<std::string, std::string> outcome =
          !name ? std::unexpected(std::string("malformed call"))
          : plugin ? plugin->call(*name, input)
                   : std::unexpected(std::string("no plug-in is loaded"));
      BodyWriter out;
      out.u8(outcome ? 1 : 0).rest(outcome ? *outcome : outcome.error());
      if (!channel.write(Kind::CallDone, out.body())) return 1;
    } else {
      return 2;
    }
  }
}

}  // namespace tessary::plugins

// The GTK 3 + WebKitGTK 4.1 backend: windows, the application scheme that
// serves the embedded front end, the script-message bridge and file drops.
#include <fmt/format.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/app_scheme.h"
#include "platform/application.h"
#include "platform/asset_server.h"
#include "platform/byte_drop.h"
#include "platform/gtk_dialogs.h"
#include "platform/gtk_guard.h"
#include "platform/gtk_window_geometry.h"
#include "platform/memory_file.h"
#include "platform/outside_pictures.h"
#include "platform/permissions.h"
#include "platform/render_mode.h"
#include "platform/scheme_routes.h"
#include "support/log.h"
#include "support/task_pool.h"

namespace tessary::platform {

namespace {

constexpr const char* kScheme = kAppScheme;
constexpr const char* kHandlerName = "tessary";

// Drops one leading slash, so "/index.html" and "index.html" give the same address under the
// localhost host.
std::string page_url(const std::string& relative) {
  return std::string(kScheme) + "://localhost/" + (relative.starts_with('/') ? relative.substr(1) : relative);
}

// Runs `task` on the main loop, from any thread. It needs no backend object:
// a reply settled or let go on a worker after the window and its backend are
// gone (a command that ends while the application quits or restarts) must not
// reach into them; once the loop has stopped, the task is simply never run.
void post_to_main_loop(std::function<void()> task) {
  // The task is boxed to pass through C as a plain pointer. GLib calls the notifier below once the
  // source is done with, so the box is freed there and not in the callback.
  auto* boxed = new std::function<void()>(std::move(task));
  // On the thread that already owns the main context the task runs at once, inside this call; from
  // a worker it is queued. Callers must therefore not count on it being deferred.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded("a task on the main loop", [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Answers a script message once the command is done; the settle call may come
// from any thread, the reply itself is made on the main thread. For a page
// that fetches bytes, the reply's byte arrays wait in the drop as one block
// and the JSON names its token; any other page gets them as numbers.
class ScriptReply final : public InvokeReply {
 public:
  // Holds its own references to the reply and its context, because the command may finish long
  // after the signal handler that received the message has returned.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

  // The page fetches this reply's bytes from the drop.
  void send_bytes_through(ByteDrop& drop) { drop_ = &drop; }

  ~ScriptReply() override {
    // The pointers are copied out because the posted task may run when this object is gone. The
    // release is posted since the last share of a reply may be dropped on a worker, while these
    // objects belong to the main thread.
    auto* reply = reply_;
    auto* context = context_;
    post_to_main_loop([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 protected:
  void settle(std::string envelope) override {
    // Takes fresh references for the task, so the answer does not depend on this object still
    // being there when the main loop gets to it.
    auto* reply = webkit_script_message_reply_ref(reply_);
    auto* context = JSC_CONTEXT(g_object_ref(context_));
    post_to_main_loop([reply, context, envelope = std::move(envelope)] {
      JSCValue* value = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  void settle_value(nlohmann::ordered_json envelope) override {
    // The right side is evaluated first, so the bytes are gathered before the "bytes" key is
    // added. The token must be in the envelope before it is turned into text below. Without a
    // drop, or without binary values, the envelope goes out as it is.
    if (drop_ && contains_binary(envelope)) envelope["bytes"] = drop_->put(gather_binary(envelope));
    settle(envelope_text(envelope));
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  ByteDrop* drop_ = nullptr;
};

// Declared ahead because the two classes need each other: the view keeps a reference to its
// backend, and the backend creates views.
class GtkWebkitBackend;

// One window with its web view. The GTK window owns the widgets and can go before this object
// does, so methods that touch them check destroyed_ first, and the last known geometry is still
// answered afterwards.
class GtkWebkitView final : public Webview {
 public:
  GtkWebkitView(GtkWebkitBackend& backend, Application& app, const WindowConfig& config);
  // The signal handlers hold a plain pointer to this object, so a window that is still open is
  // destroyed here, while the members its destroy handler uses still exist.
  ~GtkWebkitView() override {
    if (window_ && !destroyed_) gtk_widget_destroy(window_);
  }

  WebKitWebView* view() const { return view_; }
  // Null once the window is destroyed, so a dialog opened after that gets no parent instead of a
  // dead one.
  GtkWindow* gtk_window() const { return destroyed_ ? nullptr : GTK_WINDOW(window_); }

 protected:
  // Events reach the page through its bridge's world; a page that is not ours has none.
  void do_evaluate_script(const std::string& script) override {
    if (destroyed_) return;
    // The length -1 means that the script ends at its null byte. No callback is given, so the
    // script's result and its errors are not reported here.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  }
  void do_navigate(const std::string& url) override {
    if (!destroyed_) webkit_web_view_load_uri(view_, url.c_str());
  }
  void do_set_title(const std::string& title) override {
    if (!destroyed_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  }
  void do_set_size(int width, int height) override {
    if (!destroyed_) gtk_window_resize(GTK_WINDOW(window_), width, height);
  }
  void do_clear_browsing_data() override;
  void do_close() override {
    // Goes through the delete event, as the title bar's button does, so the page may still keep
    // the window open. do_destroy skips that question.
    if (!destroyed_) gtk_window_close(GTK_WINDOW(window_));
  }
  void do_destroy() override {
    if (!destroyed_) gtk_widget_destroy(window_);
  }
  WindowGeometry do_geometry() const override {
    // After the window is gone, the geometry saved by on_destroy is returned.
    return destroyed_ ? geometry_ : gtk::read_geometry(GTK_WINDOW(window_), fullscreen_, geometry_);
  }
  void do_apply_geometry(const WindowGeometry& geometry, unsigned flags) override {
    if (!destroyed_) gtk::apply_geometry(GTK_WINDOW(window_), geometry, flags);
  }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  void hand_over_bytes(WebKitUserMessage* message, bool own_page);
  void keep_put_bytes(WebKitUserMessage* message, bool own_page);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                    guint, guint time, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  void add_bridge_script(WebKitUserContentManager* content);
  static void on_close_request(WebKitWebView*, gpointer self);

  // The backend and the application are held by reference and must outlive the view.
  GtkWebkitBackend& backend_;
  Application& app_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Set once by on_destroy and never reset; from then on window_ and view_ must not be used.
  bool destroyed_ = false;
  // True from a drop on the view until its data arrives, so that on_drag_data_received takes only
  // the data that on_drag_drop asked for.
  bool awaiting_drop_ = false;
  bool fullscreen_ = false;
  // The size last reported to the page, so that a mere move of the window sends no resize event.
  int last_width_ = 0;
  int last_height_ = 0;
  WindowGeometry geometry_;  // kept up to date, so that it outlives the window
};

GtkWindow* gtk_window_of(Webview* view);

// Owns what the windows share: one web context, made with the first window, the byte drop, and the
// handler that serves the application scheme. GTK and WebKit are used on the main thread only;
// workers come back to it through post_to_main_loop.
class GtkWebkitBackend final : public Backend {
 public:
  explicit GtkWebkitBackend(bool automation) : automation_(automation) {
    choose_render_mode();
    // GTK must be initialised before any widget is made; gtk_init ends the process when no display
    // can be opened.
    gtk_init(nullptr, nullptr);
  }

  void post(std::function<void()> task) override { post_to_main_loop(std::move(task)); }

  std::unique_ptr<Webview> create_window(Application& app, const WindowConfig& config) override {
    // The context must exist before the view, which takes it as a construction property.
    ensure_context(app);
    auto view = std::make_unique<GtkWebkitView>(*this, app, config);
    // The first window is the one that a WebDriver session will drive; later windows do not
    // replace it.
    if (automation_ && !automation_view_) automation_view_ = view->view();
    return view;
  }

  void run_loop() override { gtk_main(); }
  void quit() override {
    // gtk_main_quit is valid only inside a running loop, so a quit before run_loop does nothing.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    FileDialogOptions options;
    options.directory = true;
    // Reuses the file dialog without a parent. A cancelled dialog gives an empty list, which
    // becomes no folder.
    show_file_dialog(nullptr, options, [done = std::move(done)](std::vector<std::string> paths) {
      done(paths.empty() ? std::nullopt : std::optional<std::string>(paths.front()));
    });
  }

  void show_file_dialog(Webview* parent, const FileDialogOptions& options,
                        std::function<void(std::vector<std::string>)> done) override {
    gtk::show_file_dialog(gtk_window_of(parent), options, automation_, std::move(done));
  }

  void show_message_dialog(Webview* parent, const MessageDialogOptions& options,
                           std::function<void(std::string)> done) override {
    gtk::show_message_dialog(gtk_window_of(parent), options, automation_, std::move(done));
  }

  std::expected<void, std::string> write_clipboard_text(const std::string& text) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return std::unexpected(std::string("no clipboard"));
    gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    // Asks the desktop's clipboard manager to keep the text, so that it can outlast the
    // application.
    gtk_clipboard_store(clipboard);
    return {};
  }

  WebKitWebContext* context() const { return context_; }
  bool automation() const { return automation_; }
  ByteDrop& byte_drop() { return byte_drop_; }

 private:
  void ensure_context(Application& app) {
    // Runs in full for the first window only; every later window shares the same context, and with
    // it the stored website data.
    if (context_) return;
    app_ = &app;
    // Shared and constant, so that a picture read on a worker can keep its own share without
    // reaching into the backend.
    outside_scope_ = std::make_shared<const FetchScope>(app.config().hosts);
    if (automation_) {
      // No state may leak between test runs, and WebDriver must be let in.
      context_ = webkit_web_context_new_ephemeral();
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
    } else {
      std::string data_dir;
      std::string cache_dir;
      if (auto dir = app.paths().webview_data_dir()) data_dir = dir->string();
      if (auto dir = app.paths().webview_cache_dir()) cache_dir = dir->string();
      auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                               "base-data-directory", data_dir.c_str(),
                                                               "base-cache-directory", cache_dir.c_str(), nullptr));
      context_ = webkit_web_context_new_with_website_data_manager(manager);
      // The context keeps its own reference to the manager.
      g_object_unref(manager);
    }
    // The scheme is registered before any view exists, since a view starts loading from it in its
    // constructor.
    webkit_web_context_register_uri_scheme(context_, kScheme, on_scheme_request, this, nullptr);
    load_web_process_module();
    auto* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  }

  // Every answer names its type for good (no sniffing) and carries the
  // policy its route allows: ours for our documents and scripts, none at
  // all for the inert routes.
  static void finish(WebKitURISchemeRequest* request, std::vector<uint8_t> bytes, const char* content_type,
                     const char* policy) {
    // The size is read first, because the next line moves the bytes away and leaves nothing to
    // count.
    const auto size = static_cast<gint64>(bytes.size());
    auto* owned = new std::vector<uint8_t>(std::move(bytes));
    // Wraps the vector without copying it. The bytes stay valid until WebKit drops its last
    // reference to the body, perhaps well after this function returns; the free function then
    // deletes the vector.
    GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); },
                                              owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    // The engine takes the type from these headers once they are given.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "Content-Security-Policy", policy);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes ownership of the headers, so unlike the other objects they are not
    // released below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
  }

  static void fail(WebKitURISchemeRequest* request, const std::string& why) {
    // Every failure is reported as "not found", and the reason is carried only in the text. The
    // request makes its own copy of the error.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // A POST to the drop keeps its body and answers the token; a GET of a
  // token hands its block over once.
  void serve_byte_drop(WebKitURISchemeRequest* request, std::string_view token, bool& finished) {
    // The caller's finished flag tells whether the request has been answered. It is set just
    // before each answer, so an exception earlier on still gets the fallback answer and no request
    // is answered twice.
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "POST") {
      std::vector<uint8_t> body;
      if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
        uint8_t chunk[1 << 16];
        gssize read = 0;
        // A read returns at most 65,536 bytes and may return fewer, so a body of 150,000 bytes
        // takes at least three. Zero ends the body and a negative count is an error, in which case
        // the part already read is not stored.
        while ((read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0) {
          body.insert(body.end(), chunk, chunk + read);
        }
        g_object_unref(stream);
        if (read < 0) {
          finished = true;
          return fail(request, "the bytes could not be read");
        }
      }
      const std::string stored = byte_drop_.put(std::move(body));
      finished = true;
      return finish(request, std::vector<uint8_t>(stored.begin(), stored.end()), "text/plain", kInertPolicy);
    }
    // Any method other than POST counts as a fetch, and so does a missing one.
    auto bytes = byte_drop_.take(std::string(token));
    finished = true;
    if (!bytes) return fail(request, "no bytes wait under this token");
    finish(request, std::move(*bytes), "application/octet-stream", kInertPolicy);
  }

  // Read off the main thread; the request, held until then, is answered on it.
  void serve_outside_picture(WebKitURISchemeRequest* request, std::string_view encoded_url, bool& finished) {
    // This reference keeps the request alive while the worker reads. It is released by the main
    // loop task after the answer, or below when the read could not be started.
    g_object_ref(request);
    // The URL is copied because the view passed in points into the request's path. The capture has
    // no backend pointer, so the read does not depend on the backend's lifetime.
    auto read = [request, scope = outside_scope_, url = std::string(encoded_url)] {
      auto picture = read_outside_picture(*scope, url);
      post_to_main_loop([request, picture = std::move(picture)]() mutable {
        if (picture) {
          finish(request, std::move(picture->bytes), picture->content_type.c_str(), kInertPolicy);
        } else {
          log::target("tessary::pictures")->debug("{}", picture.error());
          fail(request, picture.error());
        }
        g_object_unref(request);
      });
    };
    auto spawned = TaskPool::shared().spawn(std::move(read));
    // From here the request is answered either by the posted task or by the failure branch, so the
    // caller's fallback must stay out.
    finished = true;
    if (!spawned) {
      fail(request, spawned.error().text());
      g_object_unref(request);
    }
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* backend = static_cast<GtkWebkitBackend*>(self);
    bool finished = false;
    guarded(
        "serving an asset",
        [&] {
          const char* path = webkit_uri_scheme_request_get_path(request);
          const std::string_view wanted = path ? path : "";
          // The two special routes are tried before the assets, so an asset under either prefix
          // could never be reached. What follows the prefix is the token or the encoded URL: the
          // prefix followed by "abc" gives the token "abc".
          if (wanted.starts_with(ByteDrop::kPath)) {
            backend->serve_byte_drop(request, wanted.substr(std::string_view(ByteDrop::kPath).size()), finished);
            return;
          }
          if (wanted.starts_with(kOutsidePicturePath)) {
            backend->serve_outside_picture(request, wanted.substr(kOutsidePicturePath.size()), finished);
            return;
          }
          auto served = serve_asset(*backend->app_->config().assets, std::string(wanted));
          // Set before the answer, so that a failure while answering does not lead to a second
          // one.
          finished = true;
          if (!served) return fail(request, served.error());
          finish(request, std::move(served->bytes), served->content_type.c_str(), kPagePolicy);
        },
        [&] {
          if (!finished) fail(request, "the asset could not be served");
        });
  }

  // The page process's module beside the executable passes bytes in one
  // piece both ways; without it the page fetches and posts them at the scheme.
  void load_web_process_module() {
    std::error_code error;
    // For an executable at /opt/app/bin/tool the module folder is looked for directly inside
    // /opt/app/bin. Following the link makes this independent of the working directory.
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / kWebProcessFolder;
    if (error || !std::filesystem::is_directory(folder, error)) {
      log::target("tessary")->debug("no page process module in {}: bytes cross through the scheme",
                                    folder.string());
      return;
    }
    // Takes effect only for page processes started later, which is why it is done while the
    // context is set up and before any view loads. The origin is handed to the module as its
    // start-up data.
    webkit_web_context_set_web_extensions_directory(context_, folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context_, g_variant_new_string(kAppOrigin));
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* backend = static_cast<GtkWebkitBackend*>(self);
    guarded("starting automation", [&] {
      WebKitApplicationInfo* info = webkit_application_info_new();
      // The driver compares this name and version with the capabilities that a test run asks for.
      webkit_application_info_set_name(info, backend->app_->config().product_name.c_str());
      webkit_application_info_set_version(info, 7, 2, 1);
      webkit_automation_session_set_application_info(session, info);
      webkit_application_info_unref(info);
    });
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       // Hands the session the first window's existing view instead of opening a
                       // new one, so the tests drive the real application window.
                       return static_cast<GtkWebkitBackend*>(data)->automation_view_;
                     }),
                     backend);
  }

  bool automation_;
  ByteDrop byte_drop_;
  Application* app_ = nullptr;
  std::shared_ptr<const FetchScope> outside_scope_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* automation_view_ = nullptr;
};

// The order matters: the content manager gets its handler and scripts first, then the view is
// built around it, then the signals are connected, and only then does loading begin.
GtkWebkitView::GtkWebkitView(GtkWebkitBackend& backend, Application& app, const WindowConfig& config)
    : Webview(config.label), backend_(backend), app_(app) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registered in the bridge's world, so scripts in the page's own world do not see this handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, kBridgeWorld);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_script_message), this);
  add_bridge_script(content);
  // What the page needs to know before its first script runs: its window and the platform's separator.
  const std::string startup = fmt::format(
      "window.__tessaryStartup = Object.freeze({});",
      nlohmann::json{{"windowLabel", config.label}, {"pathSeparator", "/"}, {"pathDelimiter", ":"}}.dump());
  WebKitUserScript* startup_script = webkit_user_script_new(
      startup.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, startup_script);
  webkit_user_script_unref(startup_script);
  if (backend.automation()) {
    // Tells the page to expose its bridge to the end-to-end tests.
    WebKitUserScript* flag = webkit_user_script_new("window.__tessaryAutomation = true;",
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, flag);
    webkit_user_script_unref(flag);
  }

  // The context, the content manager and the automation flag can be given only at construction.
  // The new view's floating reference is taken by the window's container below, so the view lives
  // as long as the window.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.context(), "user-content-manager",
                                       content, "is-controlled-by-automation", backend.automation() ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(content);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
  gtk_window_set_keep_above(GTK_WINDOW(window_), config.always_on_top);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // Starts from the configured size, so that a geometry exists before the first configure event.
  geometry_.width = config.width;
  geometry_.height = config.height;
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close_request), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     auto* view = static_cast<GtkWebkitView*>(self);
                     // An ending requested through the API is deliberate and not a crash; after
                     // the window is destroyed there is nothing left to report.
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || view->destroyed_) return;
                     guarded("a page's process ending", [view] { view->app_.handle_page_crashed(view->label()); });
                   }),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* view = static_cast<GtkWebkitView*>(self);
                     // A load reports several stages; reacting to the first alone tells the
                     // application once per load, before the new document's scripts run.
                     if (event != WEBKIT_LOAD_STARTED) return;
                     guarded("a page load", [view] { view->app_.handle_page_load(view->label()); });
                   }),
                   this);

  // Comes last, so that the handlers above see the very first load too.
  webkit_web_view_load_uri(view_, page_url(config.url).c_str());
  gtk_widget_show_all(window_);
}

// The handler lives in a world of its own, and the relay that the page
// talks to is injected there in the top frame of our own pages only: no
// frame, no page of another origin and no route that is no page has it.
void GtkWebkitView::add_bridge_script(WebKitUserContentManager* content) {
  const AssetTable* assets = app_.config().assets;
  // A missing script, or no asset table at all, is logged and the window opens anyway, but without
  // a bridge.
  auto source = assets ? assets->get(kBridgeWorldScript) : std::nullopt;
  if (!source) {
    log::target("tessary")->error("the bridge's script {} is missing: the page has no bridge", kBridgeWorldScript);
    return;
  }
  const std::string own = std::string(kAppOrigin) + "/*";
  const std::string outside = std::string(kAppOrigin) + std::string(kOutsidePicturePath) + "*";
  const std::string bytes = std::string(kAppOrigin) + ByteDrop::kPath + "*";
  const char* allowed[] = {own.c_str(), nullptr};
  const char* blocked[] = {outside.c_str(), bytes.c_str(), nullptr};
  // Copied into a string because WebKit needs text that ends in a null byte.
  const std::string text(source->begin(), source->end());
  WebKitUserScript* script =
      webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allowed, blocked);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

GtkWindow* gtk_window_of(Webview* view) {
  // Gives null for a null view too, so a dialog without a parent view passes through here.
  auto* gtk_view = dynamic_cast<GtkWebkitView*>(view);
  return gtk_view ? gtk_view->gtk_window() : nullptr;
}

void GtkWebkitView::do_clear_browsing_data() {
  if (destroyed_) return;
  auto* manager = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view_));
  // Clears every kind of data, and the time span 0 means from all time. The manager belongs to the
  // shared context, so this affects all windows. It runs in the background and nothing here waits
  // for its end.
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
}

// The title bar's close button: the page decides when it listens for that.
gboolean GtkWebkitView::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* view = static_cast<GtkWebkitView*>(self);
  bool keep_open = false;
  guarded("a close request", [&] {
    // The geometry is saved first, while the window is certainly still there.
    view->geometry_ = view->do_geometry();
    keep_open = view->app_.handle_close_request(view->label());
  });
  // TRUE stops GTK from destroying the window. If the application's handler throws, keep_open is
  // still false and the window closes, so an error cannot leave it impossible to close.
  return keep_open ? TRUE : FALSE;
}

gboolean GtkWebkitView::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* view = static_cast<GtkWebkitView*>(self);
  guarded("a window change", [&] {
    // Comes before the size check, because a move changes the geometry without changing the size.
    view->geometry_ = gtk::read_geometry(GTK_WINDOW(view->window_), view->fullscreen_, view->geometry_);
    // Going from 800x600 to 900x600 sends an event, while moving the 900x600 window sends none.
    // The stored size starts at 0x0, so the first real size is reported as well.
    if (event->width == view->last_width_ && event->height == view->last_height_) return;
    view->last_width_ = event->width;
    view->last_height_ = event->height;
    (void)view->app_.emit_to(view->label(), kWindowResizedEvent,
                             nlohmann::ordered_json{{"width", event->width}, {"height", event->height}});
  });
  // Lets GTK go on with its own handling of the event.
  return FALSE;
}

gboolean GtkWebkitView::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* view = static_cast<GtkWebkitView*>(self);
  // Remembered here because GTK 3 offers no call to ask a window whether it is fullscreen. It must
  // be updated before the geometry is read, which depends on it.
  view->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  view->geometry_ = gtk::read_geometry(GTK_WINDOW(view->window_), view->fullscreen_, view->geometry_);
  return FALSE;
}

void GtkWebkitView::on_destroy(GtkWidget*, gpointer self) {
  auto* view = static_cast<GtkWebkitView*>(self);
  // The last reading of the window; it must come before destroyed_ is set, after which do_geometry
  // returns this saved value.
  view->geometry_ = gtk::read_geometry(GTK_WINDOW(view->window_), view->fullscreen_, view->geometry_);
  view->destroyed_ = true;
  // The application is told last, when the view already counts as destroyed, so calls it makes
  // back into the view leave the widgets alone.
  guarded("closing a window", [view] { view->app_.handle_window_closed(view->label()); });
}

void GtkWebkitView::on_close_request(WebKitWebView*, gpointer self) {
  auto* view = static_cast<GtkWebkitView*>(self);
  // Sent when the page closes itself, for example with window.close(). The window is destroyed
  // directly, without the question that on_delete asks, since the page has already decided.
  if (!view->destroyed_) gtk_widget_destroy(view->window_);
}

gboolean GtkWebkitView::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                          gpointer self) {
  auto* view = static_cast<GtkWebkitView*>(self);
  std::shared_ptr<ScriptReply> answer;
  guarded(
      "a bridge message",
      [&] {
        // Made first, so that any later failure in this body can still reject the page's call
        // instead of leaving it waiting.
        answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
        gchar* text = jsc_value_to_json(value, 0);
        // Parsing does not throw: bad text gives a discarded value, which is not an object. A
        // value that has no JSON form, such as undefined, is read as null.
        nlohmann::json message = nlohmann::json::parse(text ? text : "null", nullptr, false);
        g_free(text);
        ByteDrop& drop = view->backend_.byte_drop();
        // Must come before the message is handed on, as it deals with the bytes that were posted
        // ahead of it. When it fails, the application receives null instead of the message.
        if (!take_posted_bytes(message, drop)) message = nullptr;
        if (message.is_object() && message.contains("fetchBytes") && message["fetchBytes"] == true) {
          answer->send_bytes_through(drop);
        }
        // The access check looks at the page the window shows now.
        const char* page = webkit_web_view_get_uri(view->view_);
        // The answer is shared with the application, which may settle it later and from another
        // thread.
        view->app_.handle_message(view->label(), std::move(message), answer, page ? page : "");
      },
      [&] {
        if (answer) answer->reject("invalid bridge message");
      });
  // Tells WebKit that the message is handled and that its reply may come later.
  return TRUE;
}

// The page's process takes a reply's block and sends a message's, each as one
// memory file; only a view that shows our own page is answered.
gboolean GtkWebkitView::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* view = static_cast<GtkWebkitView*>(self);
  const std::string_view name = webkit_user_message_get_name(message);
  // Read anew for each message, because the view may have moved to another page since. Before any
  // load there is no address, and the page does not count as ours.
  const char* page = webkit_web_view_get_uri(view->view_);
  const bool own = page && is_own_page(page);
  if (name == kTakeBytesMessage) {
    guarded("handing a page its bytes", [&] { view->hand_over_bytes(message, own); });
  } else if (name == kPutBytesMessage) {
    guarded("keeping a page's bytes", [&] { view->keep_put_bytes(message, own); });
  } else {
    // Leaves messages with other names to WebKit's default handling.
    return FALSE;
  }
  return TRUE;
}

// The drop's block for the message's token, as a sealed memory file and its
// size, or the reason there is none.
void GtkWebkitView::hand_over_bytes(WebKitUserMessage* message, bool own_page) {
  const auto answer = [message](uint64_t size, const char* refusal, GUnixFDList* files) {
    // The reply is a size and a refusal text, and an empty text means success. The new message
    // takes over the floating variant.
    GVariant* parameters = g_variant_new("(ts)", static_cast<guint64>(size), refusal);
    webkit_user_message_send_reply(message, files ? webkit_user_message_new_with_fd_list(kTakeBytesMessage, parameters, files)
                                                  : webkit_user_message_new(kTakeBytesMessage, parameters));
  };
  GVariant* token = webkit_user_message_get_parameters(message);
  // Checked before the drop is touched, so a refused request does not use up a waiting block.
  if (!own_page || !token || !g_variant_is_of_type(token, G_VARIANT_TYPE_STRING)) {
    return answer(0, "no bytes for this page", nullptr);
  }
  auto bytes = backend_.byte_drop().take(g_variant_get_string(token, nullptr));
  if (!bytes) return answer(0, "no bytes wait under this token", nullptr);
  // An empty block is a success without a file: size 0 with an empty refusal, whereas an unknown
  // token gives size 0 with a reason.
  if (bytes->empty()) return answer(0, "", nullptr);
  auto fd = sealed_memory_file(*bytes);
  if (!fd) return answer(0, fd.error().c_str(), nullptr);
  // The list takes over the descriptor, so it is not closed here; releasing the list is enough.
  GUnixFDList* files = g_unix_fd_list_new_from_array(&*fd, 1);
  answer(bytes->size(), "", files);
  g_object_unref(files);
}

// A message's bytes from the page's process, as one memory file: kept in the
// drop, which answers their token (or, in its place, why there is none).
void GtkWebkitView::keep_put_bytes(WebKitUserMessage* message, bool own_page) {
  const auto answer = [message](const std::string& token, const std::string& refusal) {
    // On success the token is set and the refusal is empty; on failure it is the other way round.
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kPutBytesMessage, g_variant_new("(ss)", token.c_str(), refusal.c_str())));
  };
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  if (!own_page) return answer("", "no bytes are taken from this page");
  if (!files || g_unix_fd_list_get_length(files) != 1) return answer("", "the bytes came without their memory file");
  // Returns a duplicate of the descriptor, which this method must close; the list still owns the
  // original.
  const int fd = g_unix_fd_list_get(files, 0, nullptr);
  if (fd < 0) return answer("", "the bytes' memory file did not arrive");
  auto bytes = read_memory_file(fd);
  ::close(fd);
  if (!bytes) return answer("", bytes.error());
  answer(backend_.byte_drop().put(std::move(*bytes)), "");
}

// Dropped files go to the native side; the page never navigates to them.
gboolean GtkWebkitView::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                     gpointer self) {
  auto* view = static_cast<GtkWebkitView*>(self);
  // Set before the data is requested, since the answer arrives through a separate signal. Data
  // that WebKit requests itself while a drag hovers finds the flag down and passes on to WebKit.
  view->awaiting_drop_ = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void GtkWebkitView::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                          GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* view = static_cast<GtkWebkitView*>(self);
  if (!view->awaiting_drop_) return;
  view->awaiting_drop_ = false;
  // Keeps the handlers that come after this one from treating the drop as page content.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    guarded("reading dropped files", [&] {
      for (gchar** uri = uris; *uri; ++uri) {
        // Gives null for anything but a local file URI, and such entries are skipped. Escapes are
        // decoded, so %20 becomes a space in the path.
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
          paths.emplace_back(path);
          g_free(path);
        }
      }
    });
    g_strfreev(uris);
  }
  // Called even when no path was found, because the drag's source waits for the outcome. FALSE
  // means that the source must not delete the dropped files.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (paths.empty()) return;
  guarded("a file drop", [&] { view->app_.handle_drop(view->label(), std::move(paths)); });
}

// The window and its frames show our own documents only; other pages, the
// routes that are no page and data: or blob: documents open nowhere. An
// empty document (about:blank, a srcdoc frame) inherits our policy and runs nothing.
gboolean GtkWebkitView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  // Responses are left to WebKit's default; what may open has been decided at the navigation
  // before them.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* view = static_cast<GtkWebkitView*>(self);
  // Stays false for requests for a new window, when the check throws, and for our own addresses
  // when there is no asset table, so all of these are refused.
  bool allowed = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    guarded("a navigation", [&] {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string_view address = uri ? uri : "";
      const AssetTable* assets = view->app_.config().assets;
      allowed = address == "about:blank" || address == "about:srcdoc" ||
                (assets && is_own_document(address, *assets));
    });
  }
  // FALSE leaves the decision to WebKit, which then goes on with the navigation.
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

std::unique_ptr<Backend> make_gtk_webkit_backend(bool automation) {
  return std::make_unique<GtkWebkitBackend>(automation);
}

}  // namespace tessary::platform

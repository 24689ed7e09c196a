// Loaded by the page's process. WebKit hands a custom scheme's answer to the
// page in pieces of 8 KiB, each a message of its own, which holds a reply's
// bytes to some 20 MB/s on a small machine. Here the application sends a
// block as one memory file instead, read at once into an ArrayBuffer.
// The other way, a message's bytes go as one memory file into the drop. Only
// the top frame of our own pages gets the functions, and the first takes
// only blocks the drop holds for a token the page was given.
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <cstring>
#include <string>
#include <string_view>

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include "platform/app_scheme.h"
#include "platform/memory_file.h"

namespace {

using tessary::platform::kPutBytesFunction;
using tessary::platform::kPutBytesMessage;
using tessary::platform::kTakeBytesFunction;
using tessary::platform::kTakeBytesMessage;

std::string own_origin;

struct Pending {
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(Pending* pending, JSCValue* value, const char* error) {
  if (error) {
    JSCValue* result = jsc_value_function_call(pending->reject, G_TYPE_STRING, error, G_TYPE_NONE);
    if (result) g_object_unref(result);
  } else {
    JSCValue* result = jsc_value_function_call(pending->resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  g_object_unref(pending->resolve);
  g_object_unref(pending->reject);
  delete pending;
}

// A block of `size` bytes in a buffer of JavaScript's own, read from the
// reply's memory file: memory from outside its heap would turn off a
// protection the page's process must keep. Null, with `failure` set, when
// the bytes cannot be had.
JSCValue* received_block(JSCContext* context, GUnixFDList* files, guint64 size, std::string& failure) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, static_cast<gsize>(size));
  JSCValue* buffer = array ? jsc_value_typed_array_get_buffer(array) : nullptr;
  if (array) g_object_unref(array);
  gsize length = 0;
  auto* into = buffer ? static_cast<uint8_t*>(jsc_value_array_buffer_get_data(buffer, &length)) : nullptr;
  if (!buffer || length != size || (size > 0 && !into)) {
    failure = "the page has no room for the bytes";
  } else if (size > 0 && (!files || g_unix_fd_list_get_length(files) != 1)) {
    failure = "the application's answer has no memory file";
  } else if (size > 0) {
    const int fd = g_unix_fd_list_get(files, 0, nullptr);
    auto read = fd < 0 ? std::unexpected(std::string("the memory file did not arrive"))
                       : tessary::platform::read_memory_file_into(fd, {into, length});
    if (fd >= 0) close(fd);
    if (!read) failure = read.error();
    else if (*read != length) failure = "the memory file is shorter than its size";
  }
  if (failure.empty()) return buffer;
  if (buffer) g_object_unref(buffer);
  return nullptr;
}

// The reply names the block's size and carries its memory file, or names why there is none.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  guint64 size = 0;
  const char* refusal = reply ? "the application's answer has no size"
                              : (error ? error->message : "the application did not answer");
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ts)"))) g_variant_get(parameters, "(t&s)", &size, &refusal);
  std::string failure = refusal;
  JSCValue* block = failure.empty()
                        ? received_block(jsc_value_get_context(pending->resolve), webkit_user_message_get_fd_list(reply),
                                         size, failure)
                        : nullptr;
  settle(pending, block, block ? nullptr : failure.c_str());
  if (block) g_object_unref(block);
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
}

void take(const char* token, JSCValue* resolve, JSCValue* reject, gpointer page) {
  auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  WebKitUserMessage* message = webkit_user_message_new(kTakeBytesMessage, g_variant_new_string(token ? token : ""));
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, on_reply, pending);
}

// The application keeps the block in its drop and answers its token.
void on_put_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  const char* token = "";
  const char* refusal = error ? error->message : "the application did not answer";
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) g_variant_get(parameters, "(&s&s)", &token, &refusal);
  if (*token) {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(pending->resolve), token);
    settle(pending, value, nullptr);
    g_object_unref(value);
  } else {
    settle(pending, nullptr, *refusal ? refusal : "the application kept no bytes");
  }
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
}

void put(JSCValue* bytes, JSCValue* resolve, JSCValue* reject, gpointer page) {
  auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  gsize length = 0;
  const void* data = nullptr;
  if (jsc_value_is_typed_array(bytes)) {
    data = jsc_value_typed_array_get_data(bytes, &length);
  } else if (jsc_value_is_array_buffer(bytes)) {
    data = jsc_value_array_buffer_get_data(bytes, &length);
  } else {
    return settle(pending, nullptr, "only bytes can be sent");
  }
  auto fd = tessary::platform::sealed_memory_file({static_cast<const uint8_t*>(data), length});
  if (!fd) return settle(pending, nullptr, fd.error().c_str());
  GUnixFDList* files = g_unix_fd_list_new_from_array(&*fd, 1);
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(kPutBytesMessage, g_variant_new_uint64(length), files);
  g_object_unref(files);
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), message, nullptr, on_put_reply, pending);
}

// Defines window[name] as a promise over `native`, which takes its argument,
// resolve and reject. Neither writable nor configurable: the page's scripts
// cannot put another in its place.
void define(JSCContext* context, const char* name, JSCValue* native) {
  static constexpr const char* kWrapper =
      "(native) => (argument) => new Promise((resolve, reject) => native(argument, resolve, (why) => reject(new "
      "Error(why))))";
  JSCValue* wrapper = jsc_context_evaluate(context, kWrapper, -1);
  JSCValue* function = jsc_value_function_call(wrapper, JSC_TYPE_VALUE, native, G_TYPE_NONE);
  JSCValue* window = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(window, name, JSC_VALUE_PROPERTY_ENUMERABLE, function);
  g_object_unref(window);
  g_object_unref(function);
  g_object_unref(wrapper);
}

bool is_own_document(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri) return false;
  const std::string_view document(uri);
  return document.starts_with(own_origin) && document.size() > own_origin.size() && document[own_origin.size()] == '/';
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !is_own_document(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* take_native = jsc_value_new_function(context, nullptr, G_CALLBACK(take), g_object_ref(page), g_object_unref,
                                                 G_TYPE_NONE, 3, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  define(context, kTakeBytesFunction, take_native);
  g_object_unref(take_native);
  JSCValue* put_native = jsc_value_new_function(context, nullptr, G_CALLBACK(put), g_object_ref(page), g_object_unref,
                                                G_TYPE_NONE, 3, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  define(context, kPutBytesFunction, put_native);
  g_object_unref(put_native);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                                const GVariant* data) {
  auto* origin = const_cast<GVariant*>(data);
  if (!origin || !g_variant_is_of_type(origin, G_VARIANT_TYPE_STRING)) return;
  own_origin = g_variant_get_string(origin, nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

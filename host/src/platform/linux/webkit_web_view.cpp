#include "platform/linux/webkit_web_view.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/linux/memory_pressure.hpp"

namespace zentick::platform::linux_host {
namespace {

// Name of the script message handler the injected bridge posts to.
constexpr const char* bridge_handler_name = "zentick";

// The card's backdrop filter can only blur the page's own content behind the card, and that is
// the transparent page background: it changes no pixel in this transparent web view, yet WebKit
// redoes it every frame. The menu's blur over the card is a different rule and stays.
constexpr const char* card_backdrop_off_css =
    "#widget.widget { -webkit-backdrop-filter: none !important; backdrop-filter: none !important; "
    "}";

// The seconds' value, the one text that changes every second, paints into a layer of its own: a
// tick then repaints only its glyphs and their shadow, not the card's gradients and the ghost
// digits under them. Measured idle CPU: WebKitGTK 2.54 about 0.08 s/min less; 2.50 about 0.2 s/min
// MORE (it composites the extra layer dearly), hence the version gate. The composited glyph edges
// differ from the flat paint by 2/255 at most.
constexpr const char* seconds_layer_css =
    "#clock-seconds.time-card-value { will-change: transform !important; }";

bool seconds_layer_pays() {
  return webkit_get_major_version() > 2 ||
         (webkit_get_major_version() == 2 && webkit_get_minor_version() >= 54);
}

void add_style_sheet(WebKitUserContentManager* manager, const char* css,
                     const char* const* allow_list) {
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
      css, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, allow_list, nullptr);
  webkit_user_content_manager_add_style_sheet(manager, sheet);
  webkit_user_style_sheet_unref(sheet);
}

// The two WebKit objects that one answer needs, released when the last copy of its responder
// goes (on the main thread: the session runs and drops responders there).
struct PendingMessage {
  PendingMessage(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingMessage() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingMessage(const PendingMessage&) = delete;
  PendingMessage& operator=(const PendingMessage&) = delete;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

Result<std::unique_ptr<WebView>> WebKitView::create(GtkHostWindow& window,
                                                    const WebViewSetup& setup,
                                                    const WebKitViewOptions& options) {
  std::unique_ptr<WebKitView> self(new WebKitView(setup.session, options));
  // The session's scripts, then the build's own, into the top frame of the own origin only.
  const std::string own_pages = std::string(bridge::own_origin) + "/*";
  const char* const allow_list[] = {own_pages.c_str(), nullptr};
  self->content_manager_ =
      GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  std::vector<std::string> sources = setup.session.scripts();
  sources.push_back(options.extra_script);
  for (const std::string& source : sources) {
    if (source.empty()) continue;
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(self->content_manager_.get(), script);
    webkit_user_script_unref(script);
  }
  if (options.card_backdrop_off) {
    add_style_sheet(self->content_manager_.get(), card_backdrop_off_css, allow_list);
  }
  if (options.seconds_layer && seconds_layer_pays()) {
    add_style_sheet(self->content_manager_.get(), seconds_layer_css, allow_list);
  }
  g_signal_connect(self->content_manager_.get(), "script-message-with-reply-received::zentick",
                   G_CALLBACK(on_message), self.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      self->content_manager_.get(), bridge_handler_name, nullptr);

  // The profile (local storage) and caches live in folders named by the identifier, so the
  // page's storage carries over from one run to the next.
  MemoryPressureSettingsPtr pressure;
  if (options.lean_memory) pressure = make_memory_pressure_settings(lean_memory_pressure);
  if (pressure) {
    // The network process takes its settings from here, before the first data manager exists.
    webkit_website_data_manager_set_memory_pressure_settings(pressure.get());
  }
  const std::string data_dir = setup.profile_folder.string();
  const std::string cache_dir = setup.cache_folder.string();
  auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  self->web_context_ = GObjectPtr<WebKitWebContext>::adopt(
      pressure ? WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                 data_manager.get(), "memory-pressure-settings",
                                                 pressure.get(), nullptr))
               : webkit_web_context_new_with_website_data_manager(data_manager.get()));
  if (options.lean_memory) {
    // One page, never navigated away from: no memory cache or back-forward cache to keep.
    webkit_web_context_set_cache_model(self->web_context_.get(),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  const std::string scheme(bridge::own_origin.substr(0, bridge::own_origin.find(':')));
  webkit_web_context_register_uri_scheme(self->web_context_.get(), scheme.c_str(),
                                         on_scheme_request, self.get(), nullptr);

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->web_context_.get(),
                                   "user-content-manager", self->content_manager_.get(), nullptr));
  self->view_ = view;
  const GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &transparent);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.console_to_stdout);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   self.get());
  if (options.report_load_finished) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self.get());
  }
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), self.get());
  window.set_content(GTK_WIDGET(view), setup.context.window.width, setup.context.window.height);
  return std::unique_ptr<WebView>(std::move(self));
}

WebKitView::~WebKitView() {
  g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
}

void WebKitView::on_view_destroyed(GtkWidget*, gpointer self) {
  static_cast<WebKitView*>(self)->view_ = nullptr;
}

void WebKitView::load_page() {
  if (!view_) return;
  const std::string page(bridge::own_page);
  webkit_web_view_load_uri(view_, page.c_str());
}

gboolean WebKitView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // one window only
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Top-level and frame navigations alike.
    if (!bridge::Session::allows(uri ? uri : "")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// WebKitGTK names no sender here: the signal carries only a value (in a context of this process,
// not of the sending frame) and the reply, so a message from a subframe cannot be told from one
// of the main frame. The view's own address stands for the sender (no navigation leaves the own
// origin), and the launch token, which only the top frame's injected script holds, is what tells
// the frames apart.
gboolean WebKitView::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  auto pending = std::make_shared<PendingMessage>(reply, jsc_value_get_context(value));
  const bridge::Respond respond = [pending](bridge::PageAnswer answer) {
    if (answer.ok) {
      // The answer crosses as JSON text, which the bridge script parses: WebKit's copy of an
      // object value between processes does not keep the order of its keys.
      auto text =
          GObjectPtr<JSCValue>::adopt(jsc_value_new_string(pending->context, answer.text.c_str()));
      webkit_script_message_reply_return_value(pending->reply, text.get());
    } else {
      webkit_script_message_reply_return_error_message(pending->reply, answer.text.c_str());
    }
  };
  const char* address = view->view_ ? webkit_web_view_get_uri(view->view_) : nullptr;
  const std::string_view sender = address ? address : "";
  if (!jsc_value_is_string(value)) {
    view->session_.receive({std::nullopt, sender}, respond);
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  view->session_.receive({std::string_view(text.get()), sender}, respond);
  return TRUE;
}

void WebKitView::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                           gpointer) {
  // The page holds all of its state in local storage; bring it back.
  webkit_web_view_reload(view);
}

void WebKitView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("ZENTICK load-finished %lld\n", static_cast<long long>(g_get_real_time() / 1000));
  std::fflush(stdout);
}

void WebKitView::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* view = static_cast<WebKitView*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto served = view->session_.serve(uri ? uri : "");
  if (!served.ok()) return finish_with_error(request, served.error());
  bridge::PageFile& file = served.value();
  const auto size = static_cast<gint64>(file.bytes.size());
  GBytes* bytes = g_bytes_new(file.bytes.data(), file.bytes.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), file.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!file.content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                file.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace zentick::platform::linux_host

#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "common/result.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/gtk_host_window.hpp"
#include "platform/web_view.hpp"

namespace zentick::platform::linux_host {

// What a build may change about the web view; the shipped program keeps the defaults.
struct WebKitViewOptions {
  // Test probe builds echo the page's console to standard output.
  bool console_to_stdout = false;
  // Benchmark builds print "ZENTICK load-finished <ms since 1970>" when the page has loaded and
  // inject one more script of their own (after the bridge).
  bool report_load_finished = false;
  std::string extra_script{};
  bool card_backdrop_off = true;  // the card's backdrop filter, invisible here, is not drawn
  bool lean_memory = true;        // small caches and memory-pressure limits
  bool seconds_layer = true;      // the seconds' value in a layer of its own, where that pays
};

// The WebKitGTK 4.1 view in the widget window: the platform::WebView duties over WebKit's
// user content manager, URI scheme, policy decisions and script messages. Main thread only.
class WebKitView final : public WebView {
 public:
  static Result<std::unique_ptr<WebView>> create(GtkHostWindow& window, const WebViewSetup& setup,
                                                 const WebKitViewOptions& options);
  ~WebKitView() override;
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  void load_page() override;

 private:
  WebKitView(const bridge::Session& session, const WebKitViewOptions& options)
      : session_(session), options_(options) {}

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_view_destroyed(GtkWidget* widget, gpointer self);

  const bridge::Session& session_;
  const WebKitViewOptions options_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<WebKitWebContext> web_context_;
  WebKitWebView* view_ = nullptr;  // owned by the window; null once destroyed
};

}  // namespace zentick::platform::linux_host

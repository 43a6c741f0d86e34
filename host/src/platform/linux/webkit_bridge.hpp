#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "bridge/answer.hpp"

namespace zentick::platform::linux_host {

// Name of the script message handler the injected bridge posts to.
inline constexpr const char* bridge_handler_name = "zentick";

// A Reply that answers one WebKit script message. It may be called from any thread: the answer
// hops to the main context. Only the first call counts; a reply dropped without an answer still
// settles the page's promise, so no call is ever left pending.
bridge::Reply make_webkit_reply(WebKitScriptMessageReply* reply, JSCContext* context);

// A fresh random token for this launch, as 64 hex digits.
std::string make_launch_token();

// The bridge script with the launch token spliced in.
std::string bridge_script_with_token(std::string_view script, std::string_view token);

// The CSP hash source ("'sha256-…'") of a script's exact text.
std::string script_hash_source(std::string_view script);

}  // namespace zentick::platform::linux_host

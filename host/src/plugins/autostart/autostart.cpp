#include "plugins/autostart/autostart.hpp"

#include <asio/post.hpp>

#include <variant>

namespace zentick::plugins {
namespace {

using platform::StartupError;
using platform::StartupScope;
using Kind = StartupError::Kind;

}  // namespace

Status Autostart::enable() const {
  if (entry_.program.empty()) return Status::failure("the path of the running program is unknown");
  StartupScope scope = StartupScope::machine;
  auto error = store_.set_entry(scope, entry_);
  if (error && error->kind == Kind::access_denied) {
    scope = StartupScope::user;
    error = store_.set_entry(scope, entry_);
  }
  if (error) return Status::failure(error->message);
  // In the scope that took the entry; a store without a separate approval place skips this.
  error = store_.set_approved(scope, entry_.name);
  if (error && error->kind != Kind::not_found) return Status::failure(error->message);
  return Status::success();
}

Status Autostart::disable() const {
  // An entry this user may not remove from the machine scope stays; that is not a failure.
  if (auto error = store_.remove_entry(StartupScope::machine, entry_.name);
      error && error->kind != Kind::not_found && error->kind != Kind::access_denied) {
    return Status::failure(error->message);
  }
  if (auto error = store_.remove_entry(StartupScope::user, entry_.name);
      error && error->kind != Kind::not_found) {
    return Status::failure(error->message);
  }
  return Status::success();
}

Result<bool> Autostart::is_enabled() const {
  bool registered = false;
  for (const auto scope : {StartupScope::machine, StartupScope::user}) {
    auto found = store_.read_entry(scope, entry_.name);
    if (const auto* error = std::get_if<StartupError>(&found)) return Error{error->message};
    if (std::get<bool>(found)) {
      registered = true;
      break;
    }
  }
  if (!registered) return false;
  for (const auto scope : {StartupScope::machine, StartupScope::user}) {
    auto approved = store_.read_approval(scope, entry_.name);
    if (const auto* error = std::get_if<StartupError>(&approved)) return Error{error->message};
    if (!std::get<bool>(approved)) return false;
  }
  return true;
}

void register_autostart_commands(bridge::Router& commands, runtime::Runtime& runtime,
                                 std::shared_ptr<const Autostart> autostart) {
  const auto task = [&runtime, autostart](auto body) {
    return [&runtime, autostart, body](const bridge::Json&, bridge::Reply reply) {
      asio::post(runtime.workers(),
                 [autostart, body, reply = std::move(reply)] { reply(body(*autostart)); });
    };
  };
  commands.add("plugin:autostart|enable", task([](const Autostart& a) {
                 const Status status = a.enable();
                 return status.ok() ? bridge::Answer::success()
                                    : bridge::Answer::failure(status.error());
               }));
  commands.add("plugin:autostart|disable", task([](const Autostart& a) {
                 const Status status = a.disable();
                 return status.ok() ? bridge::Answer::success()
                                    : bridge::Answer::failure(status.error());
               }));
  commands.add("plugin:autostart|is_enabled", task([](const Autostart& a) {
                 const Result<bool> enabled = a.is_enabled();
                 if (!enabled.ok()) return bridge::Answer::failure(enabled.error());
                 return bridge::Answer::success(enabled.value());
               }));
}

}  // namespace zentick::plugins

#include "time/ntp_offset_command.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "time/date_header.hpp"
#include "time/sntp_client.hpp"

namespace zentick::time {
namespace {

// One call. The SNTP result and the deadline meet on the strand; the first of them decides.
// A blocking task that outlives its deadline still holds the call, but finds it settled and
// its result is dropped.
struct Call : std::enable_shared_from_this<Call> {
  Call(runtime::Runtime& rt, std::shared_ptr<const NtpSettings> ntp, net::HttpClientFactory factory,
       bridge::Reply answer)
      : strand(asio::make_strand(rt.workers())),
        deadline(strand),
        settings(std::move(ntp)),
        make_client(std::move(factory)),
        reply(std::move(answer)) {}

  void start(asio::any_io_executor blocking) {
    deadline.expires_after(settings->sntp_deadline);
    deadline.async_wait([self = shared_from_this()](const asio::error_code& error) {
      if (!error) self->sntp_settled(std::nullopt);
    });
    asio::post(blocking, [self = shared_from_this()] {
      std::optional<std::int64_t> offset;
      try {
        offset = query_ntp_offset(*self->settings);
      } catch (...) {
        offset.reset();  // a task that ended abnormally counts as no answer
      }
      asio::post(self->strand, [self, offset] { self->sntp_settled(offset); });
    });
  }

  void sntp_settled(std::optional<std::int64_t> offset) {
    if (sntp_over) return;
    sntp_over = true;
    deadline.cancel();
    if (offset) {
      answer(offset);
      return;
    }
    date_header_offset(strand, make_client, settings->fallback_url, settings->fallback_timeout,
                       settings->clock,
                       [self = shared_from_this()](std::optional<std::int64_t> fallback) {
                         self->answer(fallback);
                       });
  }

  void answer(std::optional<std::int64_t> offset) {
    auto deliver = std::move(reply);
    reply = nullptr;
    if (!deliver) return;
    deliver(offset ? bridge::Answer::success(*offset)
                   : bridge::Answer::failure(std::string(ntp_failure_text)));
  }

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer deadline;
  std::shared_ptr<const NtpSettings> settings;
  net::HttpClientFactory make_client;
  bridge::Reply reply;
  bool sntp_over = false;
};

}  // namespace

bridge::AsyncCommand make_ntp_offset_command(runtime::Runtime& runtime, NtpSettings settings,
                                             net::HttpClientFactory make_client) {
  auto shared = std::make_shared<const NtpSettings>(std::move(settings));
  return [&runtime, shared, make_client = std::move(make_client)](bridge::Reply reply) {
    auto call = std::make_shared<Call>(runtime, shared, make_client, std::move(reply));
    call->start(runtime.blocking());
  };
}

}  // namespace zentick::time

#include "location/locate_direct.hpp"

#include <chrono>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "location/city_choice.hpp"
#include "location/form_encoding.hpp"
#include "location/service_answers.hpp"

namespace zentick::location {

net::HttpSettings direct_location_http_settings() {
  net::HttpSettings settings;
  settings.user_agent = "Zentick/1.0";
  settings.accept = "*/*";
  settings.total_timeout = std::chrono::seconds(8);
  settings.max_redirects = 10;
  settings.use_proxy = false;
  return settings;
}

std::optional<std::string> city_from_ip_lookup(std::string_view body) {
  const std::optional<IpLookupResponse> response = read_ip_lookup_response(body);
  if (!response || response->ret != "ok") return std::nullopt;
  if (!response->data || !response->data->location) return std::nullopt;
  return choose_city(*response->data->location);
}

std::string geocode_request_url(std::string_view search_url, std::string_view city) {
  return std::string(search_url) + "?" +
         form_query({{"name", city}, {"count", "1"}, {"language", "zh"}, {"format", "json"}});
}

std::optional<DirectLocation> location_from_geocode(std::string city, std::string_view body) {
  const std::optional<GeocodeResponse> response = read_geocode_response(body);
  if (!response || !response->results || response->results->empty()) return std::nullopt;
  // The first match counts whatever place or country it names.
  const GeocodeResult& first = response->results->front();
  if (!first.latitude || !first.longitude) return std::nullopt;
  return DirectLocation{std::move(city), *first.latitude, *first.longitude};
}

bridge::Json to_json(const std::optional<DirectLocation>& location) {
  if (!location) return nullptr;
  // bridge::Json keeps keys sorted, which is the required order here.
  return bridge::Json{{"city", location->city},
                      {"latitude", location->latitude},
                      {"longitude", location->longitude}};
}

namespace {

// One call of the command. Everything runs on the call's strand. While a request is out, the
// pending deadline wait owns the call; the client's completion holds only a weak reference, so
// the call (and with it the client) goes away once it has answered, or with the runtime.
class DirectLocationCall : public std::enable_shared_from_this<DirectLocationCall> {
 public:
  DirectLocationCall(asio::any_io_executor executor, const DirectLocationSettings& settings,
                     bridge::Reply reply)
      : strand_(asio::make_strand(std::move(executor))),
        deadline_(strand_),
        settings_(settings),
        reply_(std::move(reply)) {}

  void start(net::HttpClientFactory make_client) {
    asio::post(strand_, [self = shared_from_this(), make_client = std::move(make_client)] {
      auto built = make_client(self->settings_.http);
      if (auto* error = std::get_if<net::HttpError>(&built)) {
        self->finish(bridge::Answer::failure(std::move(error->message)));
        return;
      }
      self->client_ = std::move(std::get<std::unique_ptr<net::HttpClient>>(built));
      self->fetch(self->settings_.ip_lookup_url, &DirectLocationCall::on_ip_lookup);
    });
  }

 private:
  using Next = void (DirectLocationCall::*)(std::string_view body);

  void on_ip_lookup(std::string_view body) {
    city_ = city_from_ip_lookup(body);
    if (!city_) return finish_with(std::nullopt);
    fetch(geocode_request_url(settings_.geocode_search_url, *city_),
          &DirectLocationCall::on_geocode);
  }

  void on_geocode(std::string_view body) { finish_with(location_from_geocode(*city_, body)); }

  // GET `url` within the total timeout, then `next` with the body; any failure ends the call
  // with null. The status is not looked at.
  void fetch(const std::string& url, Next next) {
    const unsigned step = ++step_;
    deadline_.expires_after(settings_.http.total_timeout);
    deadline_.async_wait([self = shared_from_this(), step](const std::error_code& error) {
      if (!error && self->current(step)) self->finish_with(std::nullopt);
    });
    client_->send(net::HttpRequest{net::HttpMethod::get, url},
                  [call = weak_from_this(), step, next](net::HttpResult result) {
                    const auto self = call.lock();
                    if (!self) return;
                    asio::post(self->strand_, [self, step, next, result = std::move(result)] {
                      if (!self->current(step)) return;
                      self->deadline_.cancel();
                      const auto* response = std::get_if<net::HttpResponse>(&result);
                      if (response == nullptr) return self->finish_with(std::nullopt);
                      ((*self).*next)(response->body);
                    });
                  });
  }

  bool current(unsigned step) const { return !finished_ && step == step_; }

  void finish_with(const std::optional<DirectLocation>& location) {
    finish(bridge::Answer::success(to_json(location)));
  }

  void finish(bridge::Answer answer) {
    finished_ = true;
    deadline_.cancel();
    // Nothing outlives the call: dropping the client ends whatever it still has in flight.
    client_.reset();
    bridge::Reply reply = std::move(reply_);
    reply(std::move(answer));
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer deadline_;
  const DirectLocationSettings settings_;
  bridge::Reply reply_;
  std::optional<std::string> city_;  // chosen from the IP service's answer
  unsigned step_ = 0;                // the request in flight
  bool finished_ = false;
  // Last, so it goes first: its destructor ends the requests still in flight, whose completions
  // then find the call gone.
  std::unique_ptr<net::HttpClient> client_;
};

}  // namespace

bridge::AsyncCommand make_locate_direct_command(runtime::Runtime& runtime,
                                                DirectLocationSettings settings,
                                                net::HttpClientFactory make_client) {
  return [executor = runtime.workers(), settings = std::move(settings),
          make_client = std::move(make_client)](bridge::Reply reply) {
    std::make_shared<DirectLocationCall>(executor, settings, std::move(reply))->start(make_client);
  };
}

}  // namespace zentick::location

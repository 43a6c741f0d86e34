#include "time/sntp_client.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "time/sntp_packet.hpp"

namespace zentick::time {
namespace {

using asio::ip::udp;

// The first IPv4 address in resolver order, else the first address of any family.
udp::endpoint choose_target(const std::vector<udp::endpoint>& addresses) {
  const auto v4 = std::find_if(addresses.begin(), addresses.end(),
                               [](const udp::endpoint& e) { return e.address().is_v4(); });
  return v4 != addresses.end() ? *v4 : addresses.front();
}

// One request and one reply with one server. The socket lives only inside this call, so every
// way out of it closes the socket.
std::optional<std::int64_t> ask(asio::io_context& io, const udp::endpoint& target,
                                const NtpSettings& settings) {
  asio::error_code error;
  udp::socket socket(io);
  socket.open(target.protocol(), error);
  if (error) return std::nullopt;
  socket.bind(udp::endpoint(target.protocol(), 0), error);  // 0.0.0.0:0 or [::]:0
  if (error) return std::nullopt;
  // Connected: only datagrams from the target are received from now on.
  socket.connect(target, error);
  if (error) return std::nullopt;

  const SntpPacket request = sntp_request();
  const std::uint64_t sent_ms = settings.clock();
  socket.send(asio::buffer(request), 0, error);
  if (error) return std::nullopt;

  // A receive with a timeout: Asio's blocking receive would wait past a socket-level receive
  // timeout, so the wait is an asynchronous receive raced against a timer on this thread.
  SntpPacket reply{};
  std::size_t received = 0;
  asio::error_code receive_error = asio::error::timed_out;
  asio::steady_timer timer(io, settings.receive_timeout);
  socket.async_receive(asio::buffer(reply), [&](const asio::error_code& e, std::size_t n) {
    receive_error = e;
    received = n;
    timer.cancel();
  });
  timer.async_wait([&](const asio::error_code& e) {
    if (!e) socket.cancel();
  });
  io.restart();
  io.run();
  const std::uint64_t received_ms = settings.clock();
  if (receive_error) return std::nullopt;
  return sntp_offset(std::span(reply.data(), received), sent_ms, received_ms);
}

}  // namespace

std::vector<udp::endpoint> system_resolve(const std::string& host, std::uint16_t port) {
  asio::io_context io;
  udp::resolver resolver(io);
  asio::error_code error;
  const auto results = resolver.resolve(host, std::to_string(port), udp::resolver::flags(), error);
  std::vector<udp::endpoint> addresses;
  if (error) return addresses;
  for (const auto& entry : results) addresses.push_back(entry.endpoint());
  return addresses;
}

std::optional<std::int64_t> query_ntp_offset(const NtpSettings& settings) {
  asio::io_context io;
  for (const std::string& host : settings.servers) {
    const std::vector<udp::endpoint> addresses = settings.resolve(host, settings.port);
    if (addresses.empty()) continue;
    if (const auto offset = ask(io, choose_target(addresses), settings)) return offset;
  }
  return std::nullopt;
}

}  // namespace zentick::time

#include "location/system_location.hpp"

#include <cmath>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

namespace zentick::location {
namespace {

using platform::GeoPosition;
using platform::LocationAccess;
using Strand = asio::strand<asio::any_io_executor>;
using Clock = std::chrono::steady_clock;

bridge::Json coordinate(double degrees) {
  return std::isfinite(degrees) ? bridge::Json(degrees) : bridge::Json(nullptr);
}

// What the service's completion handlers hold instead of the call. A handler may run on any
// thread after the call has settled, or after the runtime is gone, so it must not own the call
// (whose timer belongs to the runtime) nor keep anything of the runtime once the call has ended:
// while the call lives, a result goes to the call's strand; afterwards it is dropped.
class Mailbox {
 public:
  explicit Mailbox(Strand strand) : strand_(std::move(strand)) {}

  template <typename Handler>
  void post(Handler&& handler) {
    std::lock_guard lock(mutex_);
    if (strand_) asio::post(*strand_, std::forward<Handler>(handler));
  }

  // Drops the strand while the runtime still exists: the mailbox itself may live on in a handler
  // that the service never calls.
  void close() {
    std::lock_guard lock(mutex_);
    strand_.reset();
  }

 private:
  std::mutex mutex_;
  std::optional<Strand> strand_;
};

// One `locate_system` call. Everything but the mailbox is touched only on the strand. The pending
// deadline wait owns the call; handlers reach it through weak references, so the call ends as soon
// as it has settled and its timer has been cancelled.
class LocateCall : public std::enable_shared_from_this<LocateCall> {
 public:
  LocateCall(const asio::any_io_executor& executor, bridge::Reply reply, Clock::time_point deadline)
      : strand_(asio::make_strand(executor)),
        deadline_(strand_),
        deadline_at_(deadline),
        reply_(std::move(reply)),
        mailbox_(std::make_shared<Mailbox>(strand_)) {}

  ~LocateCall() { mailbox_->close(); }

  LocateCall(const LocateCall&) = delete;
  LocateCall& operator=(const LocateCall&) = delete;

  void start(std::shared_ptr<const LocationServiceFactory> factory) {
    asio::post(strand_,
               [self = shared_from_this(), factory = std::move(factory)] { self->run(*factory); });
  }

 private:
  enum class Stage { starting, awaiting_access, awaiting_position, settled };

  void run(const LocationServiceFactory& factory) {
    deadline_.expires_at(deadline_at_);
    deadline_.async_wait([self = shared_from_this()](const std::error_code& error) {
      if (!error) self->settle(nullptr);
    });
    if (factory) service_ = factory();
    if (!service_) return settle(nullptr);
    stage_ = Stage::awaiting_access;
    service_->request_access([mailbox = mailbox_, call = weak_from_this()](LocationAccess access) {
      mailbox->post([call, access] {
        if (auto self = call.lock()) self->on_access(access);
      });
    });
  }

  void on_access(LocationAccess access) {
    if (stage_ != Stage::awaiting_access) return;
    if (access != LocationAccess::allowed) return settle(nullptr);
    locator_ = service_->create_locator(platform::PositionAccuracy::standard);
    if (!locator_) return settle(nullptr);
    stage_ = Stage::awaiting_position;
    locator_->read_position(
        [mailbox = mailbox_, call = weak_from_this()](std::optional<GeoPosition> position) {
          mailbox->post([call, position] {
            if (auto self = call.lock()) self->on_position(position);
          });
        });
  }

  void on_position(const std::optional<GeoPosition>& position) {
    if (stage_ != Stage::awaiting_position) return;
    settle(position ? system_location_json(*position) : bridge::Json(nullptr));
  }

  void settle(bridge::Json value) {
    if (stage_ == Stage::settled) return;
    stage_ = Stage::settled;
    deadline_.cancel();
    // Released, not cancelled: whatever is still outstanding may complete later into a closed
    // mailbox.
    locator_.reset();
    service_.reset();
    auto reply = std::move(reply_);
    reply(bridge::Answer::success(std::move(value)));
  }

  Strand strand_;
  asio::steady_timer deadline_;
  Clock::time_point deadline_at_;
  bridge::Reply reply_;
  std::shared_ptr<Mailbox> mailbox_;
  std::unique_ptr<platform::LocationService> service_;
  std::unique_ptr<platform::Locator> locator_;
  Stage stage_ = Stage::starting;
};

}  // namespace

bridge::Json system_location_json(const GeoPosition& position) {
  // Json keeps object members sorted by name, which is the order the page expects.
  bridge::Json value = bridge::Json::object();
  value["latitude"] = coordinate(position.latitude);
  value["longitude"] = coordinate(position.longitude);
  return value;
}

bridge::AsyncCommand make_locate_system_command(runtime::Runtime& runtime,
                                                LocationServiceFactory service_factory,
                                                Clock::duration deadline) {
  return [executor = runtime.workers(),
          factory = std::make_shared<const LocationServiceFactory>(std::move(service_factory)),
          deadline](bridge::Reply reply) {
    auto call = std::make_shared<LocateCall>(executor, std::move(reply), Clock::now() + deadline);
    call->start(factory);
  };
}

}  // namespace zentick::location

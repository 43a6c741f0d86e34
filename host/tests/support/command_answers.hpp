#pragma once

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/answer.hpp"

namespace zentick::testing {

// Collects the answers of one async command call, from whatever thread they come.
class CommandAnswers {
 public:
  bridge::Reply reply() {
    return [this](bridge::Answer answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
      if (answers_.size() == 1) first_.set_value();
    };
  }

  // The first answer, waiting at most `limit` for it.
  std::optional<bridge::Answer> first(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    if (first_future_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    std::lock_guard lock(mutex_);
    return answers_.front();
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<bridge::Answer> answers_;
  std::promise<void> first_;
  std::future<void> first_future_ = first_.get_future();
};

}  // namespace zentick::testing

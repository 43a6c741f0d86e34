#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/windows/winrt_await.hpp"

namespace zentick::platform::windows::winrt {
namespace {

using Operation = wf::IAsyncOperation<boolean>;
using Handler = wf::IAsyncOperationCompletedHandler<boolean>;

// E_ILLEGAL_METHOD_CALL, which mingw's headers do not name: results asked of an unfinished
// operation.
constexpr HRESULT illegal_method_call = static_cast<HRESULT>(0x8000000EL);

// An operation as the system hands one out: it finishes when the test says, on any thread.
class FakeOperation final
    : public ComObject<Implements<Operation, __uuidof(IInspectable), __uuidof(Operation)>,
                       Implements<IAsyncInfo, __uuidof(IAsyncInfo)>> {
 public:
  static ComPtr<FakeOperation> make(AsyncStatus status, boolean value = 0) {
    ComPtr<FakeOperation> op;
    op.Attach(new FakeOperation(status, value));
    return op;
  }

  // Finishes; the registered handler, if any, hears of it.
  void finish(AsyncStatus status, boolean value) {
    value_ = value;
    status_ = status;
    ComPtr<Handler> handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler) handler->Invoke(this, status);
  }
  // Finishes without calling the handler, as when the operation ended before the handler took.
  void finish_unheard(AsyncStatus status, boolean value) {
    value_ = value;
    status_ = status;
  }
  ComPtr<Handler> handler() {
    std::lock_guard lock(mutex_);
    return handler_;
  }
  std::function<void()> on_registered;  // runs inside put_Completed

  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override {
    {
      std::lock_guard lock(mutex_);
      if (handler_) return E_FAIL;  // one handler per operation
      handler_ = handler;
    }
    ++registrations;
    if (on_registered) on_registered();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Completed(Handler** handler) override {
    return handler_.CopyTo(handler);
  }
  HRESULT STDMETHODCALLTYPE GetResults(boolean* results) override {
    if (status_ != AsyncStatus::Completed) return illegal_method_call;
    *results = value_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
    *id = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
    *code = status_ == AsyncStatus::Error ? E_FAIL : S_OK;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

  std::atomic<int> registrations{0};

 private:
  FakeOperation(AsyncStatus status, boolean value) : status_(status), value_(value) {}
  ~FakeOperation() override = default;

  std::atomic<AsyncStatus> status_;
  std::atomic<boolean> value_;
  std::mutex mutex_;
  ComPtr<Handler> handler_;
};

// Every answer `await` gave, in order.
struct Answers {
  std::mutex mutex;
  std::vector<std::optional<boolean>> values;
  std::function<void(std::optional<boolean>)> sink() {
    return [this](std::optional<boolean> v) {
      std::lock_guard lock(mutex);
      values.push_back(v);
    };
  }
  std::vector<std::optional<boolean>> taken() {
    std::lock_guard lock(mutex);
    return values;
  }
};

TEST(WinRtAwait, AFinishedOperationAnswersAtOnceWithoutAHandler) {
  const struct {
    AsyncStatus status;
    std::optional<boolean> answer;
  } cases[] = {
      {AsyncStatus::Completed, boolean{1}},
      {AsyncStatus::Error, std::nullopt},
      {AsyncStatus::Canceled, std::nullopt},
  };
  for (const auto& c : cases) {
    auto op = FakeOperation::make(c.status, 1);
    Answers answers;
    await<boolean, boolean>(op, answers.sink());
    EXPECT_EQ(answers.taken(), std::vector<std::optional<boolean>>{c.answer})
        << static_cast<int>(c.status);
    EXPECT_EQ(op->registrations, 0);
  }
}

TEST(WinRtAwait, ARunningOperationAnswersOnceFromTheServicesThread) {
  for (const auto final_status : {AsyncStatus::Completed, AsyncStatus::Error}) {
    auto op = FakeOperation::make(AsyncStatus::Started);
    Answers answers;
    await<boolean, boolean>(op, answers.sink());
    EXPECT_TRUE(answers.taken().empty());
    EXPECT_EQ(op->registrations, 1);
    std::thread([op, final_status] { op->finish(final_status, 1); }).join();
    // A second delivery (a confused service) changes nothing.
    op->finish(final_status, 0);
    const auto expected =
        final_status == AsyncStatus::Completed ? std::optional<boolean>(1) : std::nullopt;
    EXPECT_EQ(answers.taken(), std::vector<std::optional<boolean>>{expected});
  }
}

TEST(WinRtAwait, ACompletionWhileTheHandlerIsRegisteredIsNotLost) {
  auto op = FakeOperation::make(AsyncStatus::Started);
  FakeOperation* raw = op.Get();
  // The operation ends while the handler is being registered, and the handler is never called:
  // only the second look at the status finds the result.
  raw->on_registered = [raw] { raw->finish_unheard(AsyncStatus::Completed, 1); };
  Answers answers;
  await<boolean, boolean>(op, answers.sink());
  EXPECT_EQ(answers.taken(), std::vector<std::optional<boolean>>{boolean{1}});
  // A handler call arriving after all is not a second answer.
  raw->finish(AsyncStatus::Completed, 0);
  EXPECT_EQ(answers.taken(), std::vector<std::optional<boolean>>{boolean{1}});
}

TEST(WinRtAwait, TheHandlerIsAgileAndFreeThreaded) {
  auto op = FakeOperation::make(AsyncStatus::Started);
  Answers answers;
  await<boolean, boolean>(op, answers.sink());
  const ComPtr<Handler> handler = op->handler();
  ASSERT_TRUE(handler);
  ComPtr<IAgileObject> agile;
  ComPtr<IMarshal> marshal;
  ComPtr<IAsyncInfo> unrelated;
  EXPECT_EQ(handler.As(&agile), S_OK);
  EXPECT_EQ(handler.As(&marshal), S_OK);
  EXPECT_EQ(handler.As(&unrelated), E_NOINTERFACE);
  // The handler outlives the caller's interest: a late completion after the operation is
  // released still reaches the (kept) answer exactly once.
  op.Reset();
  handler->Invoke(nullptr, AsyncStatus::Completed);
  EXPECT_EQ(answers.taken(), std::vector<std::optional<boolean>>{std::nullopt});
}

}  // namespace
}  // namespace zentick::platform::windows::winrt

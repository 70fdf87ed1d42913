#include "net/winhttp_async_win.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnpro {

namespace {

// How often a wait asks whether the transfer is still in time.
constexpr std::chrono::milliseconds kWaitSlice(100);
// How long a closed request may take to be let go of before the caller goes
// on without it (the state stays WinHTTP's until then).
constexpr std::chrono::milliseconds kCloseWait(1000);

}  // namespace

// What the status callback reports, shared with WinHTTP's threads. WinHTTP
// may call back after a closed request's last wait has been given up, up to
// WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING, so the state (and the buffer a read
// fills) lives until then through its own reference.
struct AsyncRequest::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool pending = false;
  DWORD error = 0;
  DWORD bytes = 0;
  DWORD secure_failure = 0;
  bool closing = false;
  std::shared_ptr<State> held_for_winhttp;
  std::vector<char> buffer;

  // Ends the pending call; the caller holds the mutex.
  void Complete(DWORD with_error, DWORD with_bytes) {
    pending = false;
    error = with_error;
    bytes = with_bytes;
  }
};

namespace {

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                       DWORD length) {
  auto* state = reinterpret_cast<AsyncRequest::State*>(context);
  if (state == nullptr) return;
  // Dropped after the notice below, so the last reference may be WinHTTP's.
  std::shared_ptr<AsyncRequest::State> released;
  {
    const std::lock_guard<std::mutex> lock(state->mutex);
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
        if (information != nullptr && length >= sizeof(DWORD)) {
          state->secure_failure = *static_cast<const DWORD*>(information);
        }
        return;
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        state->Complete(0, 0);
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        state->Complete(0, information != nullptr && length >= sizeof(DWORD)
                               ? *static_cast<const DWORD*>(information)
                               : 0);
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        state->Complete(0, length);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
        const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(information);
        state->Complete(result != nullptr ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR, 0);
        break;
      }
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        state->closing = true;
        released = std::move(state->held_for_winhttp);
        break;
      default:
        return;
    }
  }
  state->changed.notify_all();
}

}  // namespace

bool AsyncRequest::Attach(InternetHandle request, std::size_t buffer_size) {
  request_ = std::move(request);
  state_ = std::make_shared<State>();
  state_->buffer.resize(buffer_size);
  // The context is the state's address; HANDLE_CLOSING comes only to a
  // handle that has one.
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state_.get());
  if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)) ||
      WinHttpSetStatusCallback(request_.get(), &OnStatus,
                               WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                   WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                                   WINHTTP_CALLBACK_FLAG_HANDLES,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    const DWORD error = GetLastError();
    request_.reset();
    SetLastError(error);
    return false;
  }
  state_->held_for_winhttp = state_;
  return true;
}

AsyncRequest::~AsyncRequest() { Close(); }

void AsyncRequest::Close() {
  if (!request_) return;
  // Closing cancels what is pending, but a client that reads a head to its
  // end before it looks again (Wine's) would keep the connection, and the
  // server, for as long as the drip lasts: the shortest waits end that read
  // at the next pause.
  WinHttpSetTimeouts(request_.get(), 1, 1, 1, 1);
  DWORD shortest_ms = 1;
  WinHttpSetOption(request_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &shortest_ms,
                   sizeof(shortest_ms));
  WinHttpCloseHandle(request_.release());
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait_for(lock, kCloseWait, [this] { return state_->closing; });
}

void AsyncRequest::Begin() {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  state_->pending = true;
  state_->error = 0;
  state_->bytes = 0;
}

AsyncResult AsyncRequest::Await(bool started, const InTimeQuestion& in_time) {
  if (!started) {
    const DWORD error = GetLastError();
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->pending = false;
    return {AsyncResult::End::kFailed, error, 0};
  }
  std::unique_lock<std::mutex> lock(state_->mutex);
  while (!state_->changed.wait_for(lock, kWaitSlice, [this] { return !state_->pending; })) {
    lock.unlock();
    const bool still_in_time = in_time();
    lock.lock();
    if (!still_in_time && state_->pending) {
      lock.unlock();
      Close();
      return {AsyncResult::End::kTooLate, 0, 0};
    }
  }
  if (state_->error != 0) return {AsyncResult::End::kFailed, state_->error, 0};
  return {AsyncResult::End::kDone, 0, state_->bytes};
}

AsyncResult AsyncRequest::Send(const std::wstring& headers, const InTimeQuestion& in_time) {
  Begin();
  const bool started =
      WinHttpSendRequest(request_.get(),
                         headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                         headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0,
                         0, reinterpret_cast<DWORD_PTR>(state_.get())) != FALSE;
  return Await(started, in_time);
}

AsyncResult AsyncRequest::ReceiveResponse(const InTimeQuestion& in_time) {
  Begin();
  return Await(WinHttpReceiveResponse(request_.get(), nullptr) != FALSE, in_time);
}

AsyncResult AsyncRequest::QueryDataAvailable(const InTimeQuestion& in_time) {
  Begin();
  // In asynchronous mode the count comes with the callback only.
  return Await(WinHttpQueryDataAvailable(request_.get(), nullptr) != FALSE, in_time);
}

AsyncResult AsyncRequest::Read(DWORD wanted, const InTimeQuestion& in_time) {
  Begin();
  const DWORD size = std::min<DWORD>(wanted, static_cast<DWORD>(state_->buffer.size()));
  return Await(WinHttpReadData(request_.get(), state_->buffer.data(), size, nullptr) != FALSE,
               in_time);
}

const char* AsyncRequest::data() const { return state_->buffer.data(); }

DWORD AsyncRequest::secure_failure() const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->secure_failure;
}

}  // namespace tarnpro

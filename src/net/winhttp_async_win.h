// A WinHTTP request on an asynchronous session, each call waited for on the
// calling thread. WinHTTP's own waits restart with every byte that arrives,
// so a server that drips its head or its body would hold a blocking call
// for as long as it likes; here the wait goes a slice at a time and asks
// between slices whether the transfer is still in time, and closing the
// request ends a call it is no longer in time for.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "net/system_proxy_win.h"

namespace tarnpro {

// Asked between the slices of a wait: false gives the call up.
using InTimeQuestion = std::function<bool()>;

// How one call ended.
struct AsyncResult {
  enum class End {
    kDone,     // completed
    kFailed,   // WinHTTP reported error
    kTooLate,  // the transfer's time ran out first; the request is closed
  };
  End end = End::kDone;
  DWORD error = 0;  // for kFailed
  DWORD bytes = 0;  // available or read, for kDone
  bool done() const { return end == End::kDone; }
};

class AsyncRequest {
 public:
  // Takes over a request handle opened on a session made with
  // WINHTTP_FLAG_ASYNC, with a read buffer of buffer_size bytes, and
  // installs its status callback; false (GetLastError set) when WinHTTP
  // refuses it, the handle then closed.
  bool Attach(InternetHandle request, std::size_t buffer_size);
  // Closes the request and waits a moment for WinHTTP to let go of it.
  ~AsyncRequest();
  AsyncRequest() = default;
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  // Null once the request is closed.
  HINTERNET get() const { return request_.get(); }

  // WinHttpSendRequest without a body; headers may be empty.
  AsyncResult Send(const std::wstring& headers, const InTimeQuestion& in_time);
  AsyncResult ReceiveResponse(const InTimeQuestion& in_time);
  // bytes: what can be read without waiting, 0 at the body's end.
  AsyncResult QueryDataAvailable(const InTimeQuestion& in_time);
  // Reads up to wanted bytes (at most the buffer's size) into data().
  AsyncResult Read(DWORD wanted, const InTimeQuestion& in_time);
  const char* data() const;

  // The certificate's faults that the latest send reported (flags of
  // WINHTTP_CALLBACK_STATUS_SECURE_FAILURE), 0 for none.
  DWORD secure_failure() const;

  // What WinHTTP's status callback fills in (defined with it).
  struct State;

 private:
  // Marks a call as started; the WinHTTP call that follows it reports
  // through the callback.
  void Begin();
  // Waits for the call begun, given whether WinHTTP took it.
  AsyncResult Await(bool started, const InTimeQuestion& in_time);
  void Close();

  InternetHandle request_;
  std::shared_ptr<State> state_;
};

}  // namespace tarnpro

#pragma once
// The net-database client's HTTP requests, over libcurl, with the service's header set.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

namespace vt::logic {

// No connection, an error status or no answer within the time-out; the text says which.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// libcurl's process-wide set-up, done once before the first handle of any thread.
void EnsureCurl();

// Runs one transfer of an easy handle (a CURL*), ending it early once `cancel` turns true; the
// transfer's result code (CURLE_ABORTED_BY_CALLBACK when cancelled).
int PerformCancellable(void* easy, const std::atomic<bool>* cancel);

// One client per thread: a handle is never shared between threads.
class NetHttp {
public:
    // `cancel`, when given, ends a transfer in progress once it turns true.
    explicit NetHttp(std::chrono::milliseconds timeout, const std::atomic<bool>* cancel = nullptr);
    ~NetHttp();
    NetHttp(const NetHttp&) = delete;
    NetHttp& operator=(const NetHttp&) = delete;

    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // The answer's body; raises HttpError.
    std::string Get(const std::string& url);
    // The body goes out unchanged with the form content type, as HTTP/1.0 on a new connection.
    std::string Post(const std::string& url, const std::string& body);

private:
    std::string Perform(const std::string& url, const std::string* body);

    void* curl_;
    std::chrono::milliseconds timeout_;
    const std::atomic<bool>* cancel_;
};

}  // namespace vt::logic

#include "logiclayer/NetHttp.h"

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace vt::logic {

namespace {

// What the service expects to see; the odd "Name=" prefixes are what it always received.
constexpr const char* kHeaders[] = {
    "Content-Type: application/x-www-form-urlencoded",
    "Cache-Control: no-cache",
    "User-Agent: User-Agent=Mozilla/5.0 (Windows; U; Windows NT 5.1; zh-CN; rv:1.9.0.1) "
    "Gecko/2008070208 Firefox/3.0.1",
    "Accept: Accept=text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
    "Accept-Encoding: Accept-Encoding=gzip,deflate",
    "Accept-Charset: Accept-Charset=gb2312,utf-8;q=0.7,*;q=0.7",
    "Connection: Connection=keep-alive",
    "Expect:",
};

// The answer is bounded: a service that streams without end must not eat the memory.
constexpr std::size_t kMaxAnswer = 32u << 20;

struct Sink {
    std::string text;
    bool tooLong = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->text.size() + n > kMaxAnswer) {
        sink->tooLong = true;
        return 0;
    }
    sink->text.append(data, n);
    return n;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

}  // namespace

void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

namespace {

// The sockets a cancellable transfer has open, so that a stop can cut them: removing a
// transfer that was stopped half way lets the protocol finish politely first (SMTP ends its
// data and waits for the server's answer), and a peer that never speaks would hold it forever.
struct OpenSockets {
    std::mutex lock;
    std::vector<curl_socket_t> sockets;

    void shutdownAll() {
        std::lock_guard<std::mutex> guard(lock);
        for (curl_socket_t s : sockets) ::shutdown(s, SHUT_RDWR);
    }
};

int noteSocket(void* user, curl_socket_t socket, curlsocktype) {
    auto* open = static_cast<OpenSockets*>(user);
    std::lock_guard<std::mutex> guard(open->lock);
    open->sockets.push_back(socket);
    return CURL_SOCKOPT_OK;
}

int closeSocket(void* user, curl_socket_t socket) {
    auto* open = static_cast<OpenSockets*>(user);
    {
        // Forgotten before the close, so a stop never cuts a number the system hands out again.
        std::lock_guard<std::mutex> guard(open->lock);
        std::erase(open->sockets, socket);
    }
    return ::close(socket);
}

}  // namespace

int PerformCancellable(void* easy, const std::atomic<bool>* cancel) {
    auto* handle = static_cast<CURL*>(easy);
    if (cancel == nullptr) return curl_easy_perform(handle);
    OpenSockets open;
    curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, noteSocket);
    curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &open);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, &open);
    // A waiting peer may never answer: the transfer is polled so that a stop ends it.
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running > 0) {
        if (cancel->load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            open.shutdownAll();
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            result = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), handle);
    // The connection cache of the multi handle may still hold a socket to close: keep the
    // record alive until the multi handle is gone, then stop the handle pointing at it.
    multi.reset();
    curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, nullptr);
    curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, nullptr);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, nullptr);
    return result;
}

NetHttp::NetHttp(std::chrono::milliseconds timeout, const std::atomic<bool>* cancel)
    : curl_(nullptr), timeout_(timeout), cancel_(cancel) {
    EnsureCurl();
    curl_ = curl_easy_init();
    if (curl_ == nullptr) throw std::runtime_error("libcurl gave no handle");
}

NetHttp::~NetHttp() {
    curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::string NetHttp::Get(const std::string& url) {
    return Perform(url, nullptr);
}

std::string NetHttp::Post(const std::string& url, const std::string& body) {
    return Perform(url, &body);
}

std::string NetHttp::Perform(const std::string& url, const std::string* body) {
    auto* curl = static_cast<CURL*>(curl_);
    curl_easy_reset(curl);
    HeaderList headers;
    for (const char* header : kHeaders) {
        curl_slist* next = curl_slist_append(headers.list, header);
        if (next == nullptr) throw std::bad_alloc();
        headers.list = next;
    }
    Sink sink;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    if (body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    auto rc = static_cast<CURLcode>(PerformCancellable(curl, cancel_));
    if (rc != CURLE_OK) {
        if (sink.tooLong) throw HttpError("the answer is longer than the client takes");
        if (rc == CURLE_OPERATION_TIMEDOUT) throw HttpError("no answer within the time-out");
        throw HttpError(error[0] != '\0' ? error : curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) throw HttpError("HTTP status " + std::to_string(status));
    return std::move(sink.text);
}

}  // namespace vt::logic

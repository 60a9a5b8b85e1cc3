#pragma once
// A small SMTP server on loopback that keeps what it receives: envelopes, message data and the
// login. It can refuse recipients, refuse the data, or ask for a login it checks.
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vt::outside {

struct SinkMail {
    std::string from;
    std::vector<std::string> recipients;
    std::string data;  // as received, dot-stuffing undone
    std::string user;  // the login that was accepted; empty without one

    // A header's value, unfolded; empty when absent.
    std::string Header(const std::string& name) const;
    // The subject with its encoded words decoded.
    std::string Subject() const;
    // The body, base64 undone when the message says so; of a multipart message its first part.
    std::string Body() const;
    // The first part of a multipart message (its headers and body), else the message itself.
    SinkMail TextPart() const;
};

class SmtpSink {
public:
    SmtpSink();
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port) and answers the port.
    int Start(int port = 0);
    void Stop();
    int Port() const;

    // A login is asked for before MAIL and checked against these.
    void RequireLogin(std::string user, std::string password);
    // RCPT to this address is refused with 550.
    void RefuseRecipient(std::string address);
    // The data of every mail is refused with 554.
    void RefuseData(bool refuse);

    std::vector<SinkMail> Mails() const;
    // The command lines received (AUTH lines as "AUTH ..." only, never the secret).
    std::vector<std::string> Commands() const;
    // Waits until `count` mails arrived; false after `timeout`.
    bool WaitForMails(std::size_t count, std::chrono::milliseconds timeout) const;

    struct State;

private:
    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace vt::outside

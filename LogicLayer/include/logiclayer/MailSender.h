#pragma once
// The mail sender the mail actions call by name: "SendtoName" and "SendMail". The product ships
// none; this one sends through an SMTP account named in "Veltaro.dat" [Mail].
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vt {
class IniFile;
}

namespace vt::logic {

class IMailSender {
public:
    virtual ~IMailSender() = default;
    // The display name of the next recipient.
    virtual void SendtoName(const std::string& name) = 0;
    // 1 when the mail was sent, 0 when it was not; raises on a mail that cannot be written
    // (an address or title that would break the message's headers).
    virtual int SendMail(const std::string& address, const std::string& copyTo,
                         const std::string& title, const std::string& body, bool isHtml) = 0;
};

// Makes a sender for one mail thread; each thread has its own. `cancel` turns true at shutdown.
using MailSenderFactory =
    std::function<std::unique_ptr<IMailSender>(const std::atomic<bool>* cancel)>;

class MailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MailSettings {
    std::string Host;  // empty: no sender
    int Port = 25;
    std::string From;
    std::string User;
    std::string Password;

    bool Configured() const { return !Host.empty(); }
    // The envelope's sender: From, else User.
    const std::string& Sender() const { return From.empty() ? User : From; }
    // Why no mail could leave with these settings (no usable sender); empty when one can.
    std::string SenderProblem() const;
    static MailSettings Read(const vt::IniFile& ini);
};

class SmtpMailSender final : public IMailSender {
public:
    // `cancel`, when given, ends a transfer in progress once it turns true.
    SmtpMailSender(MailSettings settings, std::chrono::milliseconds timeout,
                   const std::atomic<bool>* cancel = nullptr);

    void SendtoName(const std::string& name) override;
    int SendMail(const std::string& address, const std::string& copyTo, const std::string& title,
                 const std::string& body, bool isHtml) override;

    // The last failure as text (never holding the password); empty after a sent mail.
    const std::string& LastError() const { return lastError_; }

private:
    MailSettings settings_;
    std::chrono::milliseconds timeout_;
    const std::atomic<bool>* cancel_;
    std::string name_;
    std::string namedAddress_;  // the recipient the name was given for
    std::string lastError_;
};

// The message's own headers (Date, From, To, Subject), each folded into lines the message
// format takes, texts beyond plain short ASCII as encoded words; libcurl adds the MIME ones.
std::vector<std::string> MailHeaders(const std::string& from, const std::string& toName,
                                     const std::string& address, const std::string& title,
                                     std::chrono::system_clock::time_point when);

}  // namespace vt::logic

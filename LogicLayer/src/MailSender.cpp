#include "logiclayer/MailSender.h"

#include <curl/curl.h>

#include <ctime>
#include <string_view>

#include "logiclayer/NetHttp.h"
#include "platform/IniFile.h"

namespace vt::logic {

namespace {

std::string Base64(std::string_view data) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                     (static_cast<unsigned char>(data[i + 1]) << 8) |
                     static_cast<unsigned char>(data[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

// A header text as encoded words of whole UTF-8 characters, each within the 75-character limit.
std::string EncodeHeaderText(const std::string& text) {
    if (IsAscii(text)) return text;
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.size(), start + 45);
        while (end < text.size() && end > start + 1 &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + Base64(std::string_view(text).substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

// An address goes into the envelope and a header as it stands, so nothing may break either.
void CheckAddress(const std::string& address) {
    if (address.empty() || address.find('@') == std::string::npos)
        throw MailError("not a mail address: \"" + OneLine(address) + "\"");
    for (char c : address) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == ',' || c == '"')
            throw MailError("not a mail address: \"" + OneLine(address) + "\"");
    }
}

bool IsLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

struct Payload {
    std::string text;
    std::size_t sent = 0;
};

std::size_t ReadPayload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* payload = static_cast<Payload*>(user);
    std::size_t n = std::min(size * count, payload->text.size() - payload->sent);
    payload->text.copy(buffer, n, payload->sent);
    payload->sent += n;
    return n;
}

}  // namespace

MailSettings MailSettings::Read(const vt::IniFile& ini) {
    MailSettings settings;
    settings.Host = ini.readString("Mail", "Host");
    settings.Port = ini.readInteger("Mail", "Port", 25);
    settings.From = ini.readString("Mail", "From");
    settings.User = ini.readString("Mail", "User");
    settings.Password = ini.readString("Mail", "Password");
    return settings;
}

std::string ComposeMail(const std::string& from, const std::string& toName,
                        const std::string& address, const std::string& title,
                        const std::string& body, bool isHtml,
                        std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    std::string to = address;
    std::string name = OneLine(toName);
    if (!name.empty()) {
        // Quotes and backslashes would end the quoted name early; they are left out.
        std::string plain;
        for (char c : name) {
            if (c != '"' && c != '\\') plain += c;
        }
        std::string shown = IsAscii(plain) ? "\"" + plain + "\"" : EncodeHeaderText(plain);
        to = shown + " <" + address + ">";
    }
    std::string message = "Date: " + std::string(date) + "\r\n";
    message += "From: <" + from + ">\r\n";
    message += "To: " + to + "\r\n";
    message += "Subject: " + EncodeHeaderText(OneLine(title)) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += std::string("Content-Type: ") + (isHtml ? "text/html" : "text/plain") +
               "; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: base64\r\n\r\n";
    std::string encoded = Base64(body);
    for (std::size_t i = 0; i < encoded.size(); i += 76) message += encoded.substr(i, 76) + "\r\n";
    return message;
}

SmtpMailSender::SmtpMailSender(MailSettings settings, std::chrono::milliseconds timeout,
                               const std::atomic<bool>* cancel)
    : settings_(std::move(settings)), timeout_(timeout), cancel_(cancel) {
    EnsureCurl();
}

void SmtpMailSender::SendtoName(const std::string& name) {
    // "$$$" marks the own mailbox, which has no display name.
    name_ = name == "$$$" ? std::string() : name;
}

int SmtpMailSender::SendMail(const std::string& address, const std::string& copyTo,
                             const std::string& title, const std::string& body, bool isHtml) {
    CheckAddress(address);
    if (!copyTo.empty()) CheckAddress(copyTo);
    std::string from = settings_.From.empty() ? settings_.User : settings_.From;
    CheckAddress(from);

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw MailError("libcurl gave no handle");
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + address + ">").c_str());
    if (!copyTo.empty()) recipients = curl_slist_append(recipients, ("<" + copyTo + ">").c_str());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcpt(recipients, curl_slist_free_all);
    Payload payload{ComposeMail(from, name_, address, title, body, isHtml,
                                std::chrono::system_clock::now())};
    char error[CURL_ERROR_SIZE] = {};
    std::string url = "smtp://" + settings_.Host + ":" + std::to_string(settings_.Port);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, ("<" + from + ">").c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadPayload);
    curl_easy_setopt(h, CURLOPT_READDATA, &payload);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    if (!settings_.User.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, settings_.User.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, settings_.Password.c_str());
        // The password crosses the network only inside TLS; a loopback relay is the exception.
        curl_easy_setopt(h, CURLOPT_USE_SSL, IsLoopbackHost(settings_.Host)
                                                 ? static_cast<long>(CURLUSESSL_TRY)
                                                 : static_cast<long>(CURLUSESSL_ALL));
    }
    auto rc = static_cast<CURLcode>(PerformCancellable(h, cancel_));
    if (rc != CURLE_OK) {
        lastError_ = error[0] != '\0' ? error : curl_easy_strerror(rc);
        return 0;
    }
    lastError_.clear();
    return 1;
}

}  // namespace vt::logic

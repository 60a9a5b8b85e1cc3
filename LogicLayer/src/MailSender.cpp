/*
 * Builds a mail from sender, recipient, title and body and hands it to an SMTP server through
 * libcurl. MailSettings supplies server and sender from the [Mail] section, MailHeaders writes the
 * header lines, and SmtpMailSender::SendMail checks the addresses, assembles the message and runs
 * the transfer. Unusable addresses and failures to build the message throw MailError, while a
 * failed transfer returns 0 and leaves its reason in lastError_. SendtoName comes before SendMail,
 * as it sets the display name for the next recipient.
 */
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
    // Each started group of three bytes gives four characters, so 4 bytes need (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // The casts matter: a plain char may be negative, and its sign bits would spill into the
        // other bytes.
        unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                     (static_cast<unsigned char>(data[i + 1]) << 8) |
                     static_cast<unsigned char>(data[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over and the group is padded with =. For "M" (0x4D) v is 0x4D0000,
    // giving indexes 19 and 16 and so "TQ==".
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

// A line break in a name or title would end the header line and let the rest pass as a header of
// its own.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

// Plain ASCII up to this length stays as it is; anything longer is written as encoded words,
// one per folded line, so that no header line grows past the message format's limit.
constexpr std::size_t kPlainHeaderText = 60;

// A header text as encoded words of whole UTF-8 characters, each within the 75-character limit.
std::string EncodeHeaderText(const std::string& text) {
    if (IsAscii(text) && text.size() <= kPlainHeaderText) return text;
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // 42 bytes give 56 Base64 characters, 68 with the 12 of the frame, and 77 after "Subject:
        // ".
        std::size_t end = std::min(text.size(), start + 42);  // "Subject: " and one word within 78
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to that
        // character's first byte. Stopping at start + 1 keeps the outer loop advancing even on
        // text that is not valid UTF-8.
        while (end < text.size() && end > start + 1 &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        // A line break followed by a space continues the header; mail readers join adjacent
        // encoded words without that space.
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

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void Append(Slist& list, const std::string& text) {
    curl_slist* next = curl_slist_append(list.get(), text.c_str());
    if (next == nullptr) throw std::bad_alloc();
    (void)list.release();
    // libcurl returns the head of the list, the same pointer as before unless the list was empty.
    // The old pointer had to be released first, because reset would otherwise free the list it is
    // about to hold.
    list.reset(next);
}

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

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

// Returns an empty text when the sender can be used, so a caller can report bad settings before
// any mail is sent.
std::string MailSettings::SenderProblem() const {
    if (From.empty() && User.empty())
        return "[Mail] has no sender address: set From (or a User that is a mail address)";
    try {
        CheckAddress(Sender());
    } catch (const MailError& e) {
        return std::string("[Mail] ") + (From.empty() ? "User" : "From") +
               " is no sender address: " + e.what();
    }
    return {};
}

std::vector<std::string> MailHeaders(const std::string& from, const std::string& toName,
                                     const std::string& address, const std::string& title,
                                     std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    std::string to = "<" + address + ">";
    std::string name = OneLine(toName);
    if (!name.empty()) {
        // Quotes and backslashes would end the quoted name early; they are left out.
        std::string plain;
        for (char c : name) {
            if (c != '"' && c != '\\') plain += c;
        }
        std::string shown = IsAscii(plain) && plain.size() <= kPlainHeaderText
                                ? "\"" + plain + "\""
                                : EncodeHeaderText(plain);
        // A shown name over 60 characters pushes the address onto a continuation line. An ASCII
        // name of 59 characters is already 61 with its quotes.
        to = shown + (shown.size() > kPlainHeaderText ? "\r\n <" : " <") + address + ">";
    }
    return {"Date: " + std::string(date), "From: <" + from + ">", "To: " + to,
            "Subject: " + EncodeHeaderText(OneLine(title))};
}

SmtpMailSender::SmtpMailSender(MailSettings settings, std::chrono::milliseconds timeout,
                               const std::atomic<bool>* cancel)
    : settings_(std::move(settings)), timeout_(timeout), cancel_(cancel) {
    EnsureCurl();
}

void SmtpMailSender::SendtoName(const std::string& name) {
    // "$$$" marks the own mailbox, which has no display name.
    name_ = name == "$$$" ? std::string() : name;
    // Cleared so that the next SendMail ties the name to its own address.
    namedAddress_.clear();
}

int SmtpMailSender::SendMail(const std::string& address, const std::string& copyTo,
                             const std::string& title, const std::string& body, bool isHtml) {
    CheckAddress(address);
    if (!copyTo.empty()) CheckAddress(copyTo);
    const std::string& from = settings_.Sender();
    CheckAddress(from);

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw MailError("libcurl gave no handle");
    Slist recipients;
    Append(recipients, "<" + address + ">");
    // The copy goes into the envelope only; the To header made below names just the main address.
    if (!copyTo.empty()) Append(recipients, "<" + copyTo + ">");
    // The name belongs to the next recipient (and its retries), never to the clinic's copies.
    if (namedAddress_.empty()) namedAddress_ = address;
    // After SendtoName, mails to A, to B and again to A show the name on both mails to A and not
    // on the one to B.
    const std::string& name = address == namedAddress_ ? name_ : std::string();
    Slist headers;
    for (const std::string& header :
         MailHeaders(from, name, address, title, std::chrono::system_clock::now()))
        Append(headers, header);
    // libcurl writes the MIME structure and the body's transfer encoding.
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(curl.get()));
    curl_mimepart* part = mime ? curl_mime_addpart(mime.get()) : nullptr;
    if (part == nullptr || curl_mime_data(part, body.data(), body.size()) != CURLE_OK ||
        curl_mime_type(part, isHtml ? "text/html; charset=UTF-8" : "text/plain; charset=UTF-8") !=
            CURLE_OK ||
        curl_mime_encoder(part, "base64") != CURLE_OK)
        throw MailError("libcurl could not build the message");
    char error[CURL_ERROR_SIZE] = {};
    std::string url = "smtp://" + settings_.Host + ":" + std::to_string(settings_.Port);
    CURL* h = curl.get();
    // libcurl copies string options but keeps only pointers to the lists and the error buffer, so
    // those have to live until the transfer is over.
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Without this libcurl may use signals for timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, ("<" + from + ">").c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    if (!settings_.User.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, settings_.User.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, settings_.Password.c_str());
        // The password crosses the network only inside TLS; a loopback relay is the exception.
        curl_easy_setopt(h, CURLOPT_USE_SSL,
                         IsLoopbackHost(settings_.Host) ? static_cast<long>(CURLUSESSL_TRY)
                                                        : static_cast<long>(CURLUSESSL_ALL));
    }
    auto rc = static_cast<CURLcode>(PerformCancellable(h, cancel_));
    if (rc != CURLE_OK) {
        // The buffer may stay empty, so the general text for the code stands in.
        lastError_ = error[0] != '\0' ? error : curl_easy_strerror(rc);
        return 0;
    }
    lastError_.clear();
    return 1;
}

}  // namespace vt::logic

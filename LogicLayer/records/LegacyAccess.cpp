/*
 * Moves clients, fittings and hearing curves from a legacy database file into staging rows.
 * ImportLegacyAccess reads both source tables through the reader, shortens the client ids the same
 * way in each so that fittings still match their clients, and gives every fitting six audiogram
 * rows. LegacyCurveJson turns each binary curve into the JSON text stored with them.
 */
#include "LegacyAccess.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>

namespace vt::records {

namespace {

// Ends exactly with the last point: for k = 10 the value starts at 19 + 220 = 239 and fills bytes
// 239 to 246.
constexpr std::size_t kCurveBytes = 247;
constexpr std::size_t kCurvePoints = 11;

// Assembles the double from little-endian bytes, whatever the host's byte order. The offset is not
// checked, so it must be at most kCurveBytes - 8.
double readDouble(const std::array<unsigned char, kCurveBytes>& bytes, std::size_t offset) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) bits |= std::uint64_t{bytes[offset + i]} << (8 * i);
    return std::bit_cast<double>(bits);
}

std::string number(double value) {
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// A null id stays null instead of becoming empty text.
std::optional<std::string> rightOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return RightChars(*text, 6);
}

}  // namespace

std::string LegacyCurveJson(const std::optional<std::string>& curve, std::string_view kind,
                            char side) {
    // Zero-filled so that a null or short curve reads as frequency 0 in its absent points; a null
    // curve thus yields an empty "items" object.
    std::array<unsigned char, kCurveBytes> bytes{};
    if (curve) {
        for (std::size_t i = 0; i < curve->size() && i < kCurveBytes; ++i) {
            bytes[i] = static_cast<unsigned char>((*curve)[i]);
        }
    }
    std::string json = "{\"pointType\":\"" + std::string(kind) + "_" + side + "\"";
    if (kind == "BCL") json += ",\"lineType\":\"dashed\"";
    json += ",\"items\":{";
    bool first = true;
    for (std::size_t k = 0; k < kCurvePoints; ++k) {
        double frequency = readDouble(bytes, 11 + 22 * k);
        // Frequency 0 marks an unused slot; later slots are still read.
        if (frequency == 0) continue;
        if (!first) json += ',';
        first = false;
        json += "\"" + number(frequency) + "\":" + number(readDouble(bytes, 19 + 22 * k));
    }
    return json + "}}";
}

// Counts UTF-8 characters, not bytes, so a multi-byte character is never split. Text with fewer
// characters than the count comes back whole.
std::string RightChars(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    while (count > 0 && start > 0) {
        --start;
        // Step back over continuation bytes to the start of the character.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        --count;
    }
    return std::string(text.substr(start));
}

void ImportLegacyAccess(LegacyDatabaseReader& reader, const std::filesystem::path& file,
                        StagingTables& staging) {
    auto clients = reader.ReadTable(file, "ClientInfo",
                                    {{"Clientid"},
                                     {"firstname"},
                                     {"surname"},
                                     {"birthday"},
                                     {"sex"},
                                     {"city"},
                                     {"address"},
                                     {"zipcode"},
                                     {"phone"}});
    for (auto& c : clients) {
        // id, names, birthday, sex, country (empty), city, address, zip code, telephone.
        staging.AddRow(
            kCustomer,
            {rightOf(c[0]), c[1], c[2], c[3], c[4], std::string(), c[5], c[6], c[7], c[8]}, {0});
    }

    // The order matters: the loop below derives kind and side from the position in this list.
    static const char* const kCurves[] = {"audioCurveAL", "audioCurveAR", "audioCurveBL",
                                          "audioCurveBR", "audioCurveUL", "audioCurveUR"};
    std::vector<LegacyColumn> columns = {{"id"}, {"Clientid"}};
    for (const char* curve : kCurves) columns.push_back({curve, true});
    auto fittings = reader.ReadTable(file, "fittingRecord", columns);
    // Client ids are text: "A01234" is as good an id as "001234".
    for (const auto& f : fittings) staging.AddRow(kSession, {f[0], rightOf(f[1])}, {1});

    // Runs on across fittings to keep audiogram ids unique: the first fitting takes 1 to 6, the
    // second 7 to 12.
    std::int64_t counter = 0;
    for (const auto& f : fittings) {
        for (std::size_t c = 0; c < 6; ++c) {
            ++counter;
            // For example c = 3 gives BCL and R, side "1", read from f[5], which is audioCurveBR.
            std::string kind = c < 2 ? "ACL" : c < 4 ? "BCL" : "UCL";
            char side = c % 2 == 0 ? 'L' : 'R';
            std::string id = std::to_string(counter);
            staging.AddRow(kSessionAudiogram, {f[0], id, std::string(side == 'L' ? "0" : "1")});
            staging.AddRow(kAudiogram, {id, kind, LegacyCurveJson(f[2 + c], kind, side)});
        }
    }
}

}  // namespace vt::records

/*
 * Exercises the text conversions: UTF-8 validation, finding where a chunk can be cut without
 * splitting a character, conversion between named code pages, and the process-wide system code
 * page behind the ANSI helpers. Text that does not fit is replaced, while an unknown code page
 * name throws.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace cp = vt::codepage;

TEST(CodePage, Utf8ValidationRejectsMalformedSequences) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"plain ascii", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", true},  // two CJK characters
        {"\xF0\x9F\x98\x80", true},          // outside the BMP
        {"\xC0\xAF", false},                 // overlong '/'
        {"\xE0\x80\xAF", false},             // overlong three-byte
        {"\xED\xA0\x80", false},             // UTF-16 surrogate
        {"\xF4\x90\x80\x80", false},         // above U+10FFFF
        {"\xE4\xB8", false},                 // cut sequence
        {"\x80", false},                     // lone continuation
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(cp::isValidUtf8(c.text), c.valid) << c.text;
}

TEST(CodePage, CompletePrefixKeepsACutCharacterForTheNextChunk) {
    std::string chinese = "ab\xE4\xB8\xAD";  // "ab" + one three-byte character
    EXPECT_EQ(cp::completeUtf8Prefix(chinese), 5u);
    // Cutting one or two bytes off the three-byte character gives the same answer, 2: only "ab" is
    // complete, and the rest waits for the next chunk.
    EXPECT_EQ(cp::completeUtf8Prefix(chinese.substr(0, 4)), 2u);
    EXPECT_EQ(cp::completeUtf8Prefix(chinese.substr(0, 3)), 2u);
    EXPECT_EQ(cp::completeUtf8Prefix("\xF0\x9F\x98"), 0u);
    EXPECT_EQ(cp::completeUtf8Prefix(""), 0u);
}

TEST(CodePage, ConversionToANarrowCodePageReplacesWhatItCannotHold) {
    std::string gbk = cp::convert("\xE4\xB8\xAD", "UTF-8", "GBK");
    EXPECT_EQ(gbk, "\xD6\xD0");
    EXPECT_EQ(cp::convert(gbk, "GBK", "UTF-8"), "\xE4\xB8\xAD");
    // An emoji has no GBK form; a broken byte is not a character.
    EXPECT_EQ(cp::convert("a\xF0\x9F\x98\x80"
                          "b",
                          "UTF-8", "GBK"),
              "a?b");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(cp::convert("a\xFF"
                          "b",
                          "UTF-8", "ISO-8859-1"),
              "a?b");
    EXPECT_THROW(cp::convert("x", "UTF-8", "NO-SUCH-CODEPAGE"), cp::CodePageError);
}

TEST(CodePage, SystemCodePageIsASetting) {
    cp::setSystemCodePage("GBK");
    EXPECT_EQ(cp::utf8ToAnsi("\xE4\xB8\xAD"), "\xD6\xD0");
    EXPECT_EQ(cp::ansiToUtf8("\xD6\xD0"), "\xE4\xB8\xAD");
    // Put back at the end, since the setting would otherwise carry over into later tests in the
    // same process.
    cp::setSystemCodePage("");
    EXPECT_EQ(cp::utf8ToAnsi("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
}

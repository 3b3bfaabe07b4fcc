#include <gtest/gtest.h>

#include "mcp/mcp_hidden.h"
#include "mcp/secret_text.h"

using namespace tov;

TEST(SecretText, Table) {
    struct Case {
        std::string text;
        bool secret;
    };
    const std::string letters_digits_40 = "abcdefghij0123456789ABCDEFGHIJ0123456789";
    const Case cases[] = {
        {"sk-", true},
        {"sk-proj-abc", true},
        {"ghp_x", true},
        {"github_pat_11AB", true},
        {"gho_1", true},
        {"xoxb-1", true},
        {"xoxp-1", true},
        {"xoxa-1", true},
        {"xoxr-1", true},
        {"AKIA", true},
        {"akia", false},
        {"  AKIA", true},
        {"\nAKIAXYZ\n", true},
        {"\xE3\x80\x80" "AKIA", true},          // ideographic space
        {"\xC2\xA0" "AKIA" "\xE2\x80\xA8", true},  // no-break space, line separator
        {"xAKIA", false},
        {"AIza", true},
        {"AIZA", false},
        {"sk", false},
        {"  sk  ", false},
        {"-----BEGIN", true},
        {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", true},
        {"-----BEGIN OPENSSH PRIVATE KEY-----", true},
        {"-----BEGI", false},
        {letters_digits_40, false},
        {letters_digits_40 + "x", true},
        {std::string(41, 'a'), false},
        {std::string(41, '7'), false},
        {std::string(25, 'a') + " " + std::string(24, '1'), false},
        {std::string(25, 'a') + "." + std::string(24, '1'), false},
        {std::string(25, 'a') + ":" + std::string(24, '1'), false},
        {std::string(25, 'a') + "+" + std::string(24, '1'), true},
        {std::string(25, 'a') + "/" + std::string(24, '1'), true},
        {std::string(25, 'a') + "=" + std::string(24, '1'), true},
        {std::string(25, 'a') + "-" + std::string(24, '1'), true},
        {std::string(25, 'a') + "_" + std::string(24, '1'), true},
        {"  " + letters_digits_40 + "x\n", true},
        {"hello world", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(looks_like_secret(c.text), c.secret) << "[" << c.text << "]";
}

TEST(SecretText, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode_white_space(" \t\xE2\x80\x83x y\xC2\x85 "), "x y");
    EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not white space
    EXPECT_EQ(trim_unicode_white_space("   "), "");
}

TEST(VisibleToMcp, HiddenIdsAndRedaction) {
    AppState state = default_app_state();
    ClipItem key{1, "-----BEGIN RSA PRIVATE KEY-----\nabc\n-----END RSA PRIVATE KEY-----", false, 0, {}};
    ClipItem plain{2, "plain", false, 0, {}};
    EXPECT_TRUE(is_visible_to_mcp(state, key));  // redaction off
    state.mcp_hidden_ids = {2};
    EXPECT_FALSE(is_visible_to_mcp(state, plain));
    state.mcp_config.redact_secrets = true;
    EXPECT_FALSE(is_visible_to_mcp(state, key));
    state.mcp_hidden_ids.clear();
    EXPECT_TRUE(is_visible_to_mcp(state, plain));
}

#include <gtest/gtest.h>

#include "mcp/mcp_http.h"

using namespace tov;

TEST(OriginCheck, Table) {
    struct Case {
        const char* origin;
        bool ok;
    };
    const Case cases[] = {
        {"http://localhost", true},
        {"http://localhost:5173", true},
        {"https://localhost:1", true},
        {"http://127.0.0.1", true},
        {"http://127.0.0.1:47600", true},
        {"http://[::1]", true},
        {"http://[::1]:8080", true},
        {"chrome-extension://localhost", true},
        {"null", true},
        {"", false},
        {"Null", false},
        {"http://LOCALHOST", false},
        {"http://localhost.evil.example", false},
        {"https://evil.example/?127.0.0.1", false},
        {"http://evil.example#localhost", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://localhost@evil.example", false},
        {"http://evil.example:80@localhost", false},
        {"http://localhost:", false},
        {"http://localhost:80x", false},
        {"http://localhost/", false},
        {"localhost", false},
        {"://localhost", false},
        {"http://[::1", false},
        {"http://[::2]", false},
        {"http://", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_allowed_origin(c.origin), c.ok) << c.origin;
}

TEST(BearerCheck, Table) {
    struct Case {
        const char* value;
        const char* token;
        bool ok;
    };
    const Case cases[] = {
        {"Bearer abc", "abc", true},
        {"bearer abc", "abc", true},
        {"BEARER abc", "abc", true},
        {"Bearer ABC", "abc", false},
        {"Bearerxabc", "abc", false},
        {"Bearer  abc", "abc", false},
        {"Bearer abcd", "abc", false},
        {"Bearer ab", "abc", false},
        {"Bearer abc ", "abc", false},
        {"Bearer ", "", false},
        {"Bearer", "abc", false},
        {"Basic abc", "abc", false},
        {"", "abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(has_bearer_token(c.value, c.token), c.ok) << c.value;
}

TEST(HostCheck, Table) {
    struct Case {
        const char* host;
        bool ok;
    };
    const Case cases[] = {
        {"127.0.0.1", true},       {"127.0.0.1:47600", true}, {"localhost", true},
        {"localhost:47600", true}, {"LOCALHOST:47600", true}, {"[::1]", true},
        {"[::1]:47600", true},     {"127.0.0.1:47601", false}, {"localhost:", false},
        {"evil.com", false},       {"evil.com:47600", false},  {"localhost.evil.com", false},
        {"127.0.0.1.nip.io", false}, {"[::1", false},          {"[::2]:47600", false},
        {"", false},               {"localhost:47600x", false}, {"127.0.0.2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_allowed_host(c.host, 47600), c.ok) << c.host;
}

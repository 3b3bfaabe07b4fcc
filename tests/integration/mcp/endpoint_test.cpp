/*
 * Sends handwritten HTTP requests to the endpoint and compares the answers with exact statuses and
 * bodies. Apart from one test that calls handle_http_request() directly with an empty token, the
 * tests first call start_and_wait() and then talk to the running server over loopback. Tables of
 * cases pin down the order of the checks (origin and host, then token, then method, then body) and
 * how the end of a request is found. For the latter, whole_exchange() returns the raw bytes of one
 * connection, so a second answer on it shows up too. Token and port come from the fixture, so the
 * request bytes are put together at run time.
 */
#include "mcp/mcp_http.h"
#include "mcp_test_server.h"
#include "support/mcp_request.h"

using namespace tov;
using namespace tov::testing;

namespace {

// Exactly 40 bytes (0x28) long. The chunked requests and the handwritten Content-Length fields
// below spell that size out, so a change of this text means changing them as well; the ASSERT_EQ
// checks on its size catch a mismatch.
const std::string kPing = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}";
// Compared byte for byte, so the order of the members (id, jsonrpc, result) and the absence of
// spaces are part of what is tested.
const std::string kPingAnswer = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}";
// The id is null because a body that can't be parsed has no id to send back. The HTTP status that
// goes with it is 200: the error is one of JSON-RPC, not of HTTP.
const std::string kParseError = "{\"error\":{\"code\":-32700,\"message\":\"parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}";
// Expected for the plain refusals and also for the 202 answers, whose body is empty.
const std::string kText = "text/plain; charset=UTF-8";
const std::string kJson = "application/json";

// The id is pasted in as raw JSON text, so a string id has to bring its own quotes. That is what
// lets the table ask for ids such as 1e999 or -0 that would not survive a trip through a number
// type.
std::string ping_with_id(const std::string& id) { return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"ping\"}"; }
// Takes the same raw text as ping_with_id(): the pair states that an id comes back exactly as
// written, so 1.50 must not turn into 1.5, nor 1E3 into 1000.
std::string answer_with_id(const std::string& id) { return "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":{}}"; }

// Every line in headers must end with CRLF, since the text is joined as it stands and the blank
// line that ends the head comes right after it.
std::string http_bytes(const std::string& method, const std::string& headers, const std::string& body,
                    const std::string& target = "/") {
    std::string r = method + " " + target + " HTTP/1.1\r\n" + headers;
    // A POST carries a length even when its body is empty ("Content-Length: 0"), while a GET
    // without a body gets none. Because the length is always added here for a POST, cases that
    // need a missing, wrong or doubled length write their bytes by hand.
    if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

}  // namespace

// Adds nothing to the base fixture and doesn't start the server in SetUp(), so each test calls
// start_and_wait() itself and the empty-token test can do without a server.
class EndpointTest : public McpServerTest {};

TEST_F(EndpointTest, AnswersTable) {
    start_and_wait();
    // Ends with CRLF so that it can be placed before or after other fields. The two "last
    // authorization counts" rows depend on this: they hold the same two fields in opposite order
    // and expect 401 and 200.
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    const std::string p = std::to_string(port);
    std::string upper_token = token;
    // The cast to unsigned char is needed because toupper() is undefined for negative values other
    // than EOF. The row that uses the result expects 401, which presumes that the token holds at
    // least one lower-case letter; otherwise both texts would be equal.
    for (char& c : upper_token) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // 600 opening and 600 closing brackets make well-formed JSON, so the parse error expected for
    // it can come from the depth alone and not from a missing bracket.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    // Rows are filled in by position, so the order of the fields matters. The bytes are a
    // std::string because many rows contain the token or the port, which are known only at run
    // time.
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        std::string content_type;
        std::string body;
    };
    // Rows with two faults fix which check wins. A foreign origin or host without a token gives
    // 403, so those checks come before the token; GET without a token gives 401 but with it 405,
    // so the token comes before the method. Moving a check in the endpoint changes these rows
    // first. Within the body rows, 202 with an empty body stands for input that leaves nothing to
    // answer: an empty batch, notifications, or scalars in a batch.
    const Case cases[] = {
        {"no headers at all", "POST / HTTP/1.1\r\n\r\n", 401, kText, "unauthorized"},
        {"foreign origin wins over a missing token", http_bytes("POST", "Origin: http://evil.example\r\n", kPing), 403,
         kText, "forbidden origin"},
        {"look-alike host", http_bytes("POST", "Origin: http://localhost.evil.example\r\n" + auth, kPing), 403, kText,
         "forbidden origin"},
        {"address in the query", http_bytes("POST", "Origin: https://evil.example/?127.0.0.1\r\n" + auth, kPing), 403,
         kText, "forbidden origin"},
        {"capital localhost", http_bytes("POST", "Origin: http://LOCALHOST\r\n" + auth, kPing), 403, kText,
         "forbidden origin"},
        {"localhost with port", http_bytes("POST", "Origin: http://localhost:5173\r\n" + auth, kPing), 200, kJson,
         kPingAnswer},
        {"loopback address", http_bytes("POST", "Origin: https://127.0.0.1:9\r\n" + auth, kPing), 200, kJson, kPingAnswer},
        {"IPv6 loopback", http_bytes("POST", "Origin: http://[::1]:80\r\n" + auth, kPing), 200, kJson, kPingAnswer},
        {"null origin", http_bytes("POST", "Origin: null\r\n" + auth, kPing), 200, kJson, kPingAnswer},
        {"two origins are refused", http_bytes("POST", "Origin: http://evil.example\r\nOrigin: null\r\n" + auth, kPing), 403,
         kText, "forbidden origin"},
        {"field names in any case", http_bytes("POST", "oRiGiN: null\r\nAUTHORIZATION: Bearer " + token + "\r\n", kPing),
         200, kJson, kPingAnswer},
        {"empty origin", http_bytes("POST", "Origin:\r\n" + auth, kPing), 403, kText, "forbidden origin"},
        {"empty origin after spaces", http_bytes("POST", "Origin:   \r\n" + auth, kPing), 403, kText, "forbidden origin"},
        {"scheme word in lower case", http_bytes("POST", "Authorization: bearer " + token + "\r\n", kPing), 200, kJson,
         kPingAnswer},
        {"scheme word in capitals", http_bytes("POST", "Authorization: BEARER " + token + "\r\n", kPing), 200, kJson,
         kPingAnswer},
        {"token in another case", http_bytes("POST", "Authorization: Bearer " + upper_token + "\r\n", kPing), 401, kText,
         "unauthorized"},
        {"two spaces", http_bytes("POST", "Authorization: Bearer  " + token + "\r\n", kPing), 401, kText, "unauthorized"},
        {"extra characters", http_bytes("POST", "Authorization: Bearer " + token + "x\r\n", kPing), 401, kText,
         "unauthorized"},
        {"wrong token", http_bytes("POST", "Authorization: Bearer nope\r\n", kPing), 401, kText, "unauthorized"},
        {"last authorization counts (wrong)",
         http_bytes("POST", auth + "Authorization: Bearer nope\r\n", kPing), 401, kText, "unauthorized"},
        {"last authorization counts (right)",
         http_bytes("POST", "Authorization: Bearer nope\r\n" + auth, kPing), 200, kJson, kPingAnswer},
        {"GET with token", http_bytes("GET", auth, ""), 405, kText, "method not allowed"},
        {"GET without token", http_bytes("GET", "", ""), 401, kText, "unauthorized"},
        {"OPTIONS with token", http_bytes("OPTIONS", auth, ""), 405, kText, "method not allowed"},
        {"PUT with token and body", http_bytes("PUT", auth, kPing), 405, kText, "method not allowed"},
        {"DELETE without token", http_bytes("DELETE", "", ""), 401, kText, "unauthorized"},
        {"unknown method without token", "BREW / HTTP/1.1\r\n\r\n", 401, kText, "unauthorized"},
        {"unknown method with token", "BREW / HTTP/1.1\r\n" + auth + "\r\n", 405, kText, "method not allowed"},
        {"foreign host", http_bytes("POST", "Host: evil.com\r\n" + auth, kPing), 403, kText, "forbidden host"},
        {"foreign host with our port", http_bytes("POST", "Host: evil.com:" + p + "\r\n" + auth, kPing), 403, kText,
         "forbidden host"},
        {"look-alike host", http_bytes("POST", "Host: localhost.evil.com\r\n" + auth, kPing), 403, kText,
         "forbidden host"},
        {"loopback host on another port", http_bytes("POST", "Host: 127.0.0.1:1\r\n" + auth, kPing), 403, kText,
         "forbidden host"},
        {"empty host", http_bytes("POST", "Host:\r\n" + auth, kPing), 403, kText, "forbidden host"},
        {"two hosts", http_bytes("POST", "Host: localhost\r\nHost: evil.com\r\n" + auth, kPing), 403, kText,
         "forbidden host"},
        {"foreign host wins over a missing token", http_bytes("POST", "Host: evil.com\r\n", kPing), 403, kText,
         "forbidden host"},
        {"loopback host", http_bytes("POST", "Host: 127.0.0.1\r\n" + auth, kPing), 200, kJson, kPingAnswer},
        {"loopback host with our port", http_bytes("POST", "Host: 127.0.0.1:" + p + "\r\n" + auth, kPing), 200, kJson,
         kPingAnswer},
        {"localhost in capitals with our port", http_bytes("POST", "Host: LocalHost:" + p + "\r\n" + auth, kPing), 200,
         kJson, kPingAnswer},
        {"IPv6 loopback host", http_bytes("POST", "Host: [::1]:" + p + "\r\n" + auth, kPing), 200, kJson, kPingAnswer},
        {"id beyond a double", http_bytes("POST", auth, ping_with_id("12345678901234567890123")), 200, kJson,
         answer_with_id("12345678901234567890123")},
        {"id beyond any number", http_bytes("POST", auth, ping_with_id("1e999")), 200, kJson, answer_with_id("1e999")},
        {"id minus zero", http_bytes("POST", auth, ping_with_id("-0")), 200, kJson, answer_with_id("-0")},
        {"id with a trailing zero", http_bytes("POST", auth, ping_with_id("1.50")), 200, kJson, answer_with_id("1.50")},
        {"id with an exponent", http_bytes("POST", auth, ping_with_id("1E3")), 200, kJson, answer_with_id("1E3")},
        {"id string with an escape", http_bytes("POST", auth, ping_with_id("\"\\u0041\"")), 200, kJson,
         answer_with_id("\"\\u0041\"")},
        {"id object as written", http_bytes("POST", auth, ping_with_id("{ \"b\" : 1, \"a\" : 2 }")), 200, kJson,
         answer_with_id("{ \"b\" : 1, \"a\" : 2 }")},
        {"ids in a batch", http_bytes("POST", auth, "[" + ping_with_id("-0") + ", " + ping_with_id("2.0") + "]"), 200, kJson,
         "[" + answer_with_id("-0") + "," + answer_with_id("2.0") + "]"},
        {"error answer keeps the id", http_bytes("POST", auth, "{\"id\":1.0e+2,\"method\":\"nope\"}"), 200, kJson,
         "{\"error\":{\"code\":-32601,\"message\":\"method not found\"},\"id\":1.0e+2,\"jsonrpc\":\"2.0\"}"},
        {"empty body", http_bytes("POST", auth, ""), 200, kJson, kParseError},
        {"not UTF-8", http_bytes("POST", auth, "[\"\xC3\x28\"]"), 200, kJson, kParseError},
        {"malformed", http_bytes("POST", auth, "{\"id\":1,"), 200, kJson, kParseError},
        {"trailing garbage", http_bytes("POST", auth, kPing + " x"), 200, kJson, kParseError},
        {"nested too deeply", http_bytes("POST", auth, deep), 200, kJson, kParseError},
        {"empty batch", http_bytes("POST", auth, "[]"), 202, kText, ""},
        {"notification only", http_bytes("POST", auth, "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}"), 202, kText, ""},
        {"batch of scalars", http_bytes("POST", auth, "[1,\"x\",null]"), 202, kText, ""},
        {"batch of request and notification",
         http_bytes("POST", auth, "[" + kPing + ",{\"method\":\"ping\",\"id\":null}]"), 200, kJson, "[" + kPingAnswer + "]"},
        {"any path and query", http_bytes("POST", auth, kPing, "/some/path?x=1"), 200, kJson, kPingAnswer},
        // Only the declared size is sent: the answer comes without the body being read.
        {"declared body above 8 MiB", "POST / HTTP/1.1\r\n" + auth + "Content-Length: 9000000\r\n\r\n", 413, kText,
         "payload too large"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the name printed
    // with it tells which row it was.
    for (const Case& c : cases) {
        HttpReply r = raw_request(port, c.bytes);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.content_type, c.content_type) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        // Checked on successes and refusals alike. The prefix matches any of the cross-origin
        // headers, for example Access-Control-Allow-Origin, with which a server would let pages of
        // other origins read its answers.
        EXPECT_EQ(r.raw_headers.find("Access-Control"), std::string::npos) << c.name;
    }
}

TEST_F(EndpointTest, ChunkedBodiesAreRead) {
    start_and_wait();
    // Chunk sizes are hexadecimal: "10" announces the first 16 bytes and "18" the other 24,
    // together the 40 of kPing. The cut falls in the middle of the JSON, so the body parses only
    // if the two chunks are joined without their size lines and line ends.
    std::string chunked = "POST / HTTP/1.1\r\nAuthorization: Bearer " + token +
                          "\r\nTransfer-Encoding: chunked\r\n\r\n" + "10\r\n" + kPing.substr(0, 16) + "\r\n" +
                          "18\r\n" + kPing.substr(16) + "\r\n0\r\n\r\n";
    // Guards the sizes written by hand above: with another length of kPing the request itself
    // would be malformed and a failure would say nothing about the server.
    ASSERT_EQ(kPing.size(), 16u + 0x18);
    HttpReply ok = raw_request(port, chunked);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, kPingAnswer);
}

TEST_F(EndpointTest, ChunkedBodyAboveTheLimitIsRefused) {
    start_and_wait();
    // 1024 * 1024 bytes is 0x100000, the size written before each chunk below.
    std::string chunk(1024 * 1024, ' ');
    std::string bytes = "POST / HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Nine chunks of 1,048,576 bytes make 9,437,184, above the limit of 8 MiB (8,388,608); eight
    // would only reach it. Without a Content-Length the server can't know the total from the head,
    // unlike in the table's last row, and has to count while it reads.
    for (int i = 0; i < 9; ++i) bytes += "100000\r\n" + chunk + "\r\n";
    bytes += "0\r\n\r\n";
    HttpReply r = raw_request(port, bytes);
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, "payload too large");
    // The server goes on serving.
    EXPECT_EQ(post(kPing).body, kPingAnswer);
}

TEST_F(EndpointTest, EmptyTokenRefusesEverything) {
    // The endpoint itself, without a server: an empty token never matches.
    HttpRequest request;
    request.method = "POST";
    // Nothing follows the space, so a plain comparison with "Bearer " plus an empty token would
    // succeed. The request is otherwise valid, which leaves the token as the one reason for the
    // 401.
    request.headers = {{"Authorization", "Bearer "}};
    request.body = "{\"id\":1,\"method\":\"ping\"}";
    // The last argument is the token the endpoint expects, here empty.
    HttpAnswer a = handle_http_request(app, app.shared, request, "");
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body, "unauthorized");
}

TEST_F(EndpointTest, KeptAliveClientServesManyRequests) {
    start_and_wait();
    // ASSERT stops at the first bad round, so one fault isn't reported up to fifty times.
    for (int i = 0; i < 50; ++i) {
        HttpReply r = post(kPing);
        ASSERT_EQ(r.status, 200);
        ASSERT_EQ(r.body, kPingAnswer);
        ASSERT_EQ(r.content_type, kJson);
    }
}

TEST_F(EndpointTest, IdleOrSlowClientsDoNotStallOthers) {
    start_and_wait();
    // One client connects and sends nothing, another sends half a request and stops.
    int idle = ::socket(AF_INET, SOCK_STREAM, 0);
    int slow = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Stops in the middle of a header value, with no blank line, so the server has an unfinished
    // head and has to wait for the rest.
    std::string half = "POST / HTTP/1.1\r\nAuthorization: Bear";
    ASSERT_GT(::send(slow, half.data(), half.size(), MSG_NOSIGNAL), 0);
    // The clock starts once both stalled peers are connected, so it measures only the request that
    // has to get past them.
    auto started = std::chrono::steady_clock::now();
    HttpReply r = post(kPing);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kPingAnswer);
    // Well before the read timeout of the stalled connections would have freed anything.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    ::close(idle);
    ::close(slow);
}

TEST_F(EndpointTest, HeadAndContinueRequests) {
    start_and_wait();
    httplib::Client c("127.0.0.1", port);
    // HEAD is refused like GET: 405 with the token, 401 without. An answer to HEAD carries no
    // body, so the status is all there is to compare.
    auto head = c.Head("/", {{"Authorization", "Bearer " + token}});
    // The result is empty when no answer arrived at all, and it must not be dereferenced then;
    // hence ASSERT before the status is read.
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 405);
    auto head_without = c.Head("/");
    ASSERT_TRUE(head_without);
    EXPECT_EQ(head_without->status, 401);

    // A client that asks to continue gets the interim answer before it sends the body.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // Turns a missing interim answer into a failure: after ten seconds recv() returns -1 and the
    // ASSERT_GT in the loop below ends the test instead of letting it hang.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Announces the body but holds it back. Connection: close makes the server end the connection
    // after its final answer, which is what ends the last read loop without waiting for the
    // timeout.
    std::string head_part = "POST / HTTP/1.1\r\nAuthorization: Bearer " + token +
                            "\r\nExpect: 100-continue\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(kPing.size()) + "\r\n\r\n";
    ASSERT_GT(::send(fd, head_part.data(), head_part.size(), MSG_NOSIGNAL), 0);
    std::string in;
    char buf[4096];
    // TCP may deliver the interim answer in pieces, so reading goes on until the blank line that
    // ends it.
    while (in.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        ASSERT_GT(n, 0);
        in.append(buf, static_cast<std::size_t>(n));
    }
    // Twelve characters are "HTTP/1.1 " (nine) and the three digits of the status.
    EXPECT_EQ(in.substr(0, 12), "HTTP/1.1 100");
    ASSERT_GT(::send(fd, kPing.data(), kPing.size(), MSG_NOSIGNAL), 0);
    // Ends when the server closes the connection (0) or on an error or timeout (-1). The buffer
    // still begins with the interim answer, so the final one is searched for instead of being
    // expected at the start.
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_NE(in.find("HTTP/1.1 200"), std::string::npos) << in;
    EXPECT_NE(in.find(kPingAnswer), std::string::npos) << in;
}

namespace {

// Everything the server sends on one connection until it closes it or falls silent.
std::string whole_exchange(std::uint16_t port, const std::string& bytes) {
    int fd = connect_loopback(port);
    // The limit holds for each recv() on its own, not for the whole exchange: a connection left
    // open costs three seconds of silence before the bytes read so far are returned.
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string in;
    char buf[8192];
    // A close, a reset and a timeout all end the loop alike, and what came before is kept. Callers
    // therefore judge by the text alone and get an empty string when nothing was received.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof(buf), 0)) > 0;) in.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return in;
}

}  // namespace

TEST_F(EndpointTest, RequestsWhoseEndIsUnclearAreRefusedAndNothingBehindThemIsServed) {
    start_and_wait();
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    // A ping sent right behind each: were the first request framed another way than its
    // peer meant, this one would be answered.
    const std::string behind = http_bytes("POST", auth, kPing);
    // A complete head for the rows whose fault lies in the chunks themselves.
    const std::string chunked = "POST / HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    };
    // In the first row both readings end at the same byte: "0\r\n\r\n" is five bytes long and also
    // a complete empty chunked body. Whichever one a server picked, the ping behind would be
    // intact and get answered, so only a refusal passes. With the two lengths, 2 covers "[]" and 7
    // covers "[]xxxxx", so the readings disagree on where the next request starts.
    const Case cases[] = {
        {"length and chunks", "POST / HTTP/1.1\r\n" + auth + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
        {"two lengths that differ", "POST / HTTP/1.1\r\n" + auth + "Content-Length: 2\r\nContent-Length: 7\r\n\r\n[]xxxxx", 400},
        {"other coding", "POST / HTTP/1.1\r\n" + auth + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 400},
        {"two codings", "POST / HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
        {"length not a number", "POST / HTTP/1.1\r\n" + auth + "Content-Length: 2x\r\n\r\n[]", 400},
        {"chunk longer than it says", chunked + "2\r\n[]xx\r\n0\r\n\r\n", 400},
        {"chunk size not hex", chunked + "zz\r\n[]\r\n0\r\n\r\n", 400},
        {"field without colon", "POST / HTTP/1.1\r\nX-A\r\n" + auth + "Content-Length: 2\r\n\r\n[]", 400},
        {"head too large", "POST / HTTP/1.1\r\nX-A: " + std::string(70000, 'a') + "\r\n" + auth + "Content-Length: 2\r\n\r\n[]",
         431},
    };
    for (const Case& c : cases) {
        // Both requests go out in a single send, so the ping may already be in the server's buffer
        // when it refuses the first one; it has to drop those bytes as well.
        std::string answer = whole_exchange(port, c.bytes + behind);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.name << ": " << answer.substr(0, 200);
        // Looking through the whole stream, not just the first answer, is what proves that the
        // ping behind was not served.
        EXPECT_EQ(answer.find(kPingAnswer), std::string::npos) << c.name;
    }
    // The same ping alone is served, so the cases above fail for their framing alone.
    EXPECT_NE(whole_exchange(port, http_bytes("POST", auth + "Connection: close\r\n", kPing)).find(kPingAnswer),
              std::string::npos);
}

// Field forms at the edge of the grammar: each request gets exactly one answer; white
// space after a value is not part of it; a name with white space before its colon and a
// folded line on a field that frames the body are refused, as nothing behind them can be
// trusted.
TEST_F(EndpointTest, HeaderFormsGetOneAnswerEach) {
    start_and_wait();
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    // Lets whole_exchange() return as soon as the server closes, without the three seconds of
    // silence.
    const std::string close = "Connection: close\r\n";
    // For rows that write the framing fields themselves; it has no blank line yet, so each row
    // adds its fields, the blank line and the body.
    const std::string head = "POST / HTTP/1.1\r\n" + auth + close;
    // For rows about other fields: http_bytes() adds a correct Content-Length. The token is not
    // included, since several rows vary the Authorization field itself.
    auto with_fields = [&](const std::string& fields) { return http_bytes("POST", fields + close, kPing); };
    const std::string chunked_ping = "28\r\n" + kPing + "\r\n0\r\n\r\n";
    // 0x28 is 40, so this one check covers both the chunk size above and the "Content-Length: 40"
    // in the rows below.
    ASSERT_EQ(kPing.size(), 0x28u);
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    };
    // A line that begins with white space continues the value before it. In "folded length" a
    // reader that ignored the second line would see 4 instead of 40 and take the remaining 36
    // bytes of the ping for another request. The last row splits the token after eight characters,
    // so it presumes a longer token: with exactly eight, the space would merely trail the value
    // and be dropped.
    const Case cases[] = {
        {"space before the colon", head + "Content-Length : 40\r\n\r\n" + kPing, 400},
        {"tab before the colon", head + "Content-Length\t: 40\r\n\r\n" + kPing, 400},
        {"folded coding beside a length",
         head + "Content-Length: 40\r\nTransfer-Encoding: identity\r\n chunked\r\n\r\n" + kPing, 400},
        {"folded coding alone beside a length", head + "Content-Length: 40\r\nTransfer-Encoding:\r\n chunked\r\n\r\n" + kPing,
         400},
        {"folded length", head + "Content-Length: 4\r\n 0\r\n\r\n" + kPing, 400},
        // The library would not read the body as chunks, so the end is unclear.
        {"coding with a space after it", head + "Transfer-Encoding: chunked \r\n\r\n" + chunked_ping, 400},
        {"coding with spaces before it", head + "Transfer-Encoding:   chunked\r\n\r\n" + chunked_ping, 200},
        {"token with a space after it", with_fields("Authorization: Bearer " + token + " \r\n"), 200},
        {"token with a tab after it", with_fields("Authorization: Bearer " + token + "\t\r\n"), 200},
        {"token with spaces around it", with_fields("Authorization:   Bearer " + token + "  \r\n"), 200},
        {"origin with a space after it", with_fields(auth + "Origin: http://localhost \r\n"), 200},
        {"host with a space after it", with_fields(auth + "Host: 127.0.0.1 \r\n"), 200},
        {"foreign host with a space after it", with_fields(auth + "Host: evil.com \r\n"), 403},
        {"space inside the token", with_fields("Authorization: Bearer " + token.substr(0, 8) + " " + token.substr(8) + "\r\n"),
         401},
    };
    for (const Case& c : cases) {
        std::string answer = whole_exchange(port, c.bytes);
        std::size_t status_lines = 0;
        // Each answer begins with one status line, so counting them counts the answers. A second
        // one would mean that left-over body bytes were read as a request of their own; none would
        // mean that the connection was closed without a word.
        for (std::size_t at = answer.find("HTTP/1.1 "); at != std::string::npos; at = answer.find("HTTP/1.1 ", at + 1))
            ++status_lines;
        EXPECT_EQ(status_lines, 1u) << c.name << ": " << answer.substr(0, 400);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.name << ": " << answer.substr(0, 200);
        // A 200 alone could also carry a JSON-RPC parse error, so the body has to show that the
        // ping arrived whole.
        if (c.status == 200) {
            EXPECT_NE(answer.find(kPingAnswer), std::string::npos) << c.name << ": " << answer;
        }
    }
}

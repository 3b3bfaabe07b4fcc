/*
 * Checks tables of compressed page files held inside the program: a small fixture table and the
 * one the program ships. Both go through expect_table_consistent, which finds each file by its
 * path, decodes it, and compares its size and script hash with what the table records. Each
 * table's test then adds checks on names and page text of its own. The last test takes one stored
 * stream, damages copies of it and hands them straight to the decoder.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "context/generated_pages.h"

namespace tov {
// Declared by hand, so the definition linked into the test has to stay in namespace tov with this
// name and no parameters.
EmbeddedPageFiles fixture_page_files();
}

namespace {

// Builds the quoted form a Content-Security-Policy uses for a script hash: the base64 of the
// SHA-256 digest between 'sha256- and a closing quote.
std::string quoted_sha256(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    // EVP_EncodeBlock writes four characters for every three bytes begun, plus a NUL. A 32-byte
    // digest gives 44 characters and the NUL, which fits in 64; the returned count leaves the NUL
    // out, so the resize cuts the string to the 44.
    std::string b64(64, '\0');
    b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(size))));
    return "'sha256-" + b64 + "'";
}

// An ASSERT in here leaves only this helper, so the calling test carries on with its own checks
// after a failure.
void expect_table_consistent(const tov::EmbeddedPageFiles& table) {
    ASSERT_FALSE(table.files.empty());
    std::vector<std::string> script_hashes;
    for (std::size_t i = 0; i < table.files.size(); ++i) {
        const auto& f = table.files[i];
        SCOPED_TRACE(std::string(f.path));
        ASSERT_TRUE(f.path.starts_with("/"));
        if (i > 0) {
            EXPECT_LT(table.files[i - 1].path, f.path) << "the table is sorted and has no duplicate";
        }
        // Compares addresses: the lookup has to return the table's own entry, not an equal one
        // elsewhere.
        EXPECT_EQ(tov::find_embedded_file(table, f.path), &f);
        auto decoded = tov::get_page_file(table, f.path);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->size(), f.decoded_size);
        // Hashes are gathered in table order, which is path order, and compared by index below.
        // The recorded hashes must therefore follow the order of the .js files.
        if (f.path.ends_with(".js")) script_hashes.push_back(quoted_sha256(*decoded));
    }
    // One hash per script, each of the quoted form, each matching its decoded file.
    ASSERT_EQ(table.script_hashes.size(), script_hashes.size());
    for (std::size_t i = 0; i < script_hashes.size(); ++i) {
        // 8 characters for the opening quote and "sha256-", 44 of base64 and 1 closing quote make
        // 53.
        EXPECT_EQ(table.script_hashes[i].size(), 53u);
        EXPECT_EQ(table.script_hashes[i], script_hashes[i]);
    }
    EXPECT_TRUE(table.inline_script_hashes.empty());
    EXPECT_EQ(tov::find_embedded_file(table, "/no-such-file"), nullptr);
}

TEST(EmbeddedPages, FixtureTableDecodesToRecordedSizesWithMatchingHashes) {
    const auto table = tov::fixture_page_files();
    expect_table_consistent(table);
    EXPECT_EQ(table.files.size(), 8u);
    EXPECT_EQ(table.script_hashes.size(), 2u);
    auto index = tov::get_page_file(table, "/index.html");
    ASSERT_TRUE(index);
    EXPECT_NE(std::string(index->begin(), index->end()).find("fixture page shell"), std::string::npos);
}

TEST(EmbeddedPages, ProgramTableDecodesToRecordedSizesWithMatchingHashes) {
    const auto table = tov::generated_page_files();
    expect_table_consistent(table);
    for (const char* path : {"/index.html", "/favicon.png", "/_app/version.json"})
        EXPECT_NE(tov::find_embedded_file(table, path), nullptr) << path;
    EXPECT_FALSE(table.script_hashes.empty());
    auto index = tov::get_page_file(table, "/index.html");
    ASSERT_TRUE(index);
    const std::string html(index->begin(), index->end());
    EXPECT_EQ(html.find("Content-Security-Policy"), std::string::npos);
    // Every page file is carried inside the program: nothing refers to another host.
    EXPECT_EQ(html.find("http://"), std::string::npos);
    EXPECT_EQ(html.find("https://"), std::string::npos);
}

TEST(EmbeddedPages, DamagedStreamsDecodeToNothing) {
    const auto table = tov::fixture_page_files();
    const auto* f = tov::find_embedded_file(table, "/index.html");
    ASSERT_NE(f, nullptr);
    // An entry holds a pointer and a length, so the bytes are copied into a vector that can be cut
    // and extended without touching the table.
    std::vector<std::uint8_t> stored(f->stored, f->stored + f->stored_size);
    // Cut short.
    EXPECT_FALSE(tov::decode_brotli({stored.data(), stored.size() / 2}).has_value());
    // Trailing bytes after the stream.
    auto longer = stored;
    // One extra zero byte is enough: the decoder must accept a stream only when it ends exactly
    // where the input does.
    longer.push_back(0);
    EXPECT_FALSE(tov::decode_brotli(longer).has_value());
    // Not a stream at all.
    const std::vector<std::uint8_t> junk(64, 0xff);
    EXPECT_FALSE(tov::decode_brotli(junk).has_value());
    // The untouched stream still decodes.
    EXPECT_TRUE(tov::decode_brotli(stored).has_value());
}

}  // namespace

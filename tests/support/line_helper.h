// A test helper program driven by lines: what the test writes goes to its standard
// input, and its standard output is read back line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tov::e2e {

class LineHelper {
public:
    explicit LineHelper(std::vector<std::string> argv);
    ~LineHelper();  // closes its input and kills it
    LineHelper(const LineHelper&) = delete;
    LineHelper& operator=(const LineHelper&) = delete;

    bool send(const std::string& line);
    // The next line that starts with prefix, skipping others; nothing after the wait.
    std::optional<std::string> wait_for(const std::string& prefix,
                                        std::chrono::milliseconds wait = std::chrono::seconds(10));

    // Forgets the lines already written and not yet read.
    void drop_pending();

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string pending_;
};

}  // namespace tov::e2e

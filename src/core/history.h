// The history in memory: its entries, their version and the answer made from them.
// Every change goes through edit or replace, which move the version on and drop what
// was made from the old entries, so no cached answer outlives the entries it shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tov {

struct ClipItem {
    std::uint64_t id = 0;
    std::string text;
    bool pinned = false;
    std::uint64_t created_at = 0;
    std::vector<std::string> tags;
    bool operator==(const ClipItem&) const = default;
};

class History {
public:
    using Entries = std::vector<ClipItem>;
    using Copy = std::shared_ptr<const Entries>;

    History() = default;
    History(Entries entries) : entries_(std::move(entries)) {}

    const Entries& items() const { return entries_; }
    // Moves on with every change; an answer made outside the lock is kept only when no
    // change came in between.
    std::uint64_t version() const { return version_; }

    // Runs edit on the entries and answers a copy of them as they are then, for the save
    // made after the lock is released. The same copy serves the next answer, so the
    // history is not copied under the lock a second time.
    template <class Edit>
    Copy edit(Edit&& edit) {
        edit(entries_);
        changed();
        copy_ = std::make_shared<const Entries>(entries_);
        return copy_;
    }
    // Puts other entries in place (the load at start); nothing is copied.
    void replace(Entries entries) {
        entries_ = std::move(entries);
        changed();
    }

    // The answer of "get_history" made for the current entries; null while not made.
    const std::shared_ptr<const std::string>& answer() const { return answer_; }
    // The offset just past each entry in that answer.
    const std::shared_ptr<const std::vector<std::size_t>>& answer_ends() const { return answer_ends_; }
    // The entries to make the answer from: the last edit's copy, else a new one.
    Copy entries_for_answer() const { return copy_ ? copy_ : std::make_shared<const Entries>(entries_); }
    // Keeps an answer made from the entries of that version, unless they changed since.
    void keep_answer(std::uint64_t version, std::shared_ptr<const std::string> answer,
                     std::shared_ptr<const std::vector<std::size_t>> ends = nullptr) {
        if (version != version_) return;
        answer_ = std::move(answer);
        answer_ends_ = std::move(ends);
        copy_.reset();
    }

private:
    void changed() {
        ++version_;
        answer_.reset();
        answer_ends_.reset();
        copy_.reset();
    }

    Entries entries_;
    std::uint64_t version_ = 0;
    std::shared_ptr<const std::string> answer_;
    std::shared_ptr<const std::vector<std::size_t>> answer_ends_;
    Copy copy_;
};

}  // namespace tov

#include "shell/list_delta.h"

#include <cstring>
#include <unordered_map>

namespace tov {
namespace {

std::string_view element(const ListText& list, std::size_t i) {
    // "[a,b,c]": the first element starts after the bracket, each other after a comma.
    const std::size_t begin = i == 0 ? 1 : list.ends[i - 1] + 1;
    return list.text.substr(begin, list.ends[i] - begin);
}

struct Part {
    bool copy;
    std::size_t begin, end;  // elements of the base (copy) or of the next list
};

struct Parts {
    std::vector<Part> list;
    std::size_t added_bytes = 0;

    void copy(std::size_t begin, std::size_t end) {
        if (begin == end) return;
        if (!list.empty() && list.back().copy && list.back().end == begin) list.back().end = end;
        else list.push_back({true, begin, end});
    }
    void add(std::size_t at, std::size_t bytes) {
        added_bytes += bytes;
        if (!list.empty() && !list.back().copy && list.back().end == at) list.back().end = at + 1;
        else list.push_back({false, at, at + 1});
    }
};

}  // namespace

std::optional<std::string> list_delta(const ListText& base, const ListText& next) {
    const std::size_t nb = base.ends.size(), nn = next.ends.size();
    // The common head and tail, element by element.
    std::size_t head = 0;
    while (head < nb && head < nn && element(base, head) == element(next, head)) ++head;
    std::size_t tail = 0;
    while (tail < nb - head && tail < nn - head && element(base, nb - 1 - tail) == element(next, nn - 1 - tail)) ++tail;

    Parts parts;
    parts.copy(0, head);
    // Between them: each element of the next list found where the one before it was
    // found continues the run; else it is looked up among the base's middle elements
    // (indexed only when that is needed), else sent.
    const std::size_t base_end = nb - tail;
    std::unordered_map<std::string_view, std::size_t> index;
    bool indexed = false;
    std::size_t cursor = head;  // the base element after the last one taken
    for (std::size_t j = head; j < nn - tail; ++j) {
        const std::string_view e = element(next, j);
        if (cursor < base_end && element(base, cursor) == e) {
            parts.copy(cursor, cursor + 1);
            ++cursor;
            continue;
        }
        if (!indexed) {
            index.reserve(base_end - head);
            for (std::size_t k = head; k < base_end; ++k) index.emplace(element(base, k), k);
            indexed = true;
        }
        if (auto hit = index.find(e); hit != index.end()) {
            parts.copy(hit->second, hit->second + 1);
            cursor = hit->second + 1;
        } else {
            parts.add(j, e.size());
        }
    }
    parts.copy(base_end, nb);
    // Worth it only when it leaves most of the text behind.
    if (parts.added_bytes > next.text.size() / 2) return std::nullopt;

    std::string out;
    out.reserve(parts.added_bytes + 24 * parts.list.size() + 64);
    out += "{\"base_count\":";
    out += std::to_string(nb);
    out += ",\"parts\":[";
    for (std::size_t i = 0; i < parts.list.size(); ++i) {
        const Part& part = parts.list[i];
        if (i) out.push_back(',');
        if (part.copy) {
            out.push_back('[');
            out += std::to_string(part.begin);
            out.push_back(',');
            out += std::to_string(part.end);
            out.push_back(']');
            continue;
        }
        out += "{\"add\":[";
        for (std::size_t j = part.begin; j < part.end; ++j) {
            if (j > part.begin) out.push_back(',');
            out += element(next, j);
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

}  // namespace tov

/*
 * Builds the lists of types under which text or copied files are offered, with the bytes made at
 * once, so `produce` stays empty. A file list puts its two file types ahead of the text offers it
 * reuses for the paths.
 */
#include "platform/clipboard/clipboard_offers.h"

#include "platform/clipboard/clipboard_text.h"
#include "platform/clipboard/file_uri.h"

namespace tov::platform {

std::vector<SelectionOffer> text_offers(const std::string& text) {
    std::vector<SelectionOffer> offers;
    offers.push_back({"UTF8_STRING", "", text, {}});
    offers.push_back({"text/plain;charset=utf-8", "", text, {}});
    offers.push_back({"TEXT", "UTF8_STRING", text, {}});
    offers.push_back({"STRING", "STRING", utf8_to_latin1(text), {}});
    offers.push_back({"text/plain", "", text, {}});
    return offers;
}

std::vector<SelectionOffer> file_list_offers(const std::vector<std::string>& paths) {
    std::vector<SelectionOffer> offers;
    offers.push_back({kUriListType, "", make_uri_list(paths), {}});
    offers.push_back({kGnomeFilesType, "", make_gnome_copied_files(paths), {}});
    std::string text;
    // The newline goes between paths, not after the last: /a and /b give two lines with no
    // trailing break.
    for (const auto& p : paths) text += (text.empty() ? "" : "\n") + p;
    for (auto& offer : text_offers(text)) offers.push_back(std::move(offer));
    return offers;
}

}  // namespace tov::platform

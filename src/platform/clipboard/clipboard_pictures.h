// Pictures on the clipboard, through GdkPixbuf: what the owner gave checked against the
// size bound from its header alone, turned into a BMP file a row at a time, and the
// picture types offered for a picture the program writes. Shared by the X11 and the
// Wayland clipboards.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/outcome.h"
#include "platform/clipboard/clipboard_offers.h"

namespace tov::platform {

// Pictures above this many pixels are not taken from the clipboard: decoding one costs
// gigabytes and minutes (8000 x 8000 still passes).
inline constexpr std::uint64_t kMaxPicturePixels = 64'000'000;

// Every picture type GdkPixbuf reads, PNG first: the types asked for first.
const std::vector<std::string>& known_picture_types();

enum class OfferedPicture { usable, unreadable, too_large };
// Reads only the header of what an owner gave as a picture: one the library reads and
// within the pixel bound is usable; the pixels are made later, off the watcher's pass.
OfferedPicture check_offered_picture(const std::string& bytes);

// Of the answers to `ask(0)`, `ask(1)`, ... `ask(count - 1)` (one picture type each, best
// first), the first that is a picture the library reads; nothing once one states too
// large a size, as the same picture in another type is just as large.
std::optional<std::string> first_usable_picture(std::size_t count,
                                                const std::function<std::optional<std::string>(std::size_t)>& ask);

// Gives the BMP file of a picture file to `sink` a row at a time; false when it cannot
// be decoded, is too large or the sink said stop.
bool picture_to_bmp(std::string_view encoded, const std::function<bool(std::string_view)>& sink);
// The whole BMP file of a picture file; nothing without one or when it cannot be decoded.
std::optional<std::string> picture_as_bmp(const std::optional<std::string>& encoded);

// The offers of a picture given as a BMP file: PNG made now, every other type the
// library writes made on first request. A failure carries the error text.
Outcome picture_offers(std::string_view bmp, std::vector<SelectionOffer>& offers);

}  // namespace tov::platform

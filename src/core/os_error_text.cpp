/*
 * Puts a numeric error code into one line of text. A code outside the four known ones keeps its
 * number and reads "Unknown error."
 */
#include "core/os_error_text.h"

namespace tov {

std::string os_error_text(std::uint32_t code) {
    const char* message = "Unknown error.";
    switch (code) {
        case kErrorAccessDenied: message = "Access is denied."; break;
        case kErrorNotEnoughMemory: message = "Not enough memory resources are available to process this command."; break;
        case kErrorInvalidParameter: message = "The parameter is incorrect."; break;
        case kErrorIncorrectSize: message = "Incorrect size argument."; break;
        default: break;
    }
    std::string text = message;
    // The limit counts the message alone, without the "OS error 5: " before it.
    if (text.size() > 128) text.resize(128);
    return "OS error " + std::to_string(code) + ": " + text;
}

}  // namespace tov

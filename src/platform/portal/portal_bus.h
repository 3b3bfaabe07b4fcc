// The desktop portals' front end on the session bus, reached from a thread of our own:
// a private connection whose signals are delivered on that thread's main context, and
// the Request/Response round trip that most portal methods use.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tov::platform {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

struct PortalBus {
    GDBusConnection* connection = nullptr;
    GMainContext* context = nullptr;  // the portal thread's; signals arrive there
    std::string sender_part;          // our unique name as request paths spell it
};

// Opens a private session-bus connection; nothing when there is no session bus.
std::optional<PortalBus> open_portal_bus(GMainContext* context);

// A token unique within this process, for handle_token and session_handle_token.
std::string portal_token(const char* prefix);

struct PortalResponse {
    unsigned code = 2;          // 0 done, 1 cancelled by the user, 2 ended otherwise
    GVariant* results = nullptr;  // a{sv}, owned by the caller when set
    std::string error;          // the call's own failure, when it never got a response
};

// Calls a method whose options carry handle_token = token, and waits (iterating the
// bus's context, so the portal thread only) for the Response of its request.
PortalResponse call_with_response(const PortalBus& bus, const char* interface, const char* method, GVariant* args,
                                  const std::string& token, std::chrono::milliseconds wait);

// The version property of a portal interface; nothing when the front end does not
// offer it (or no front end runs); then *error, when given, holds why.
std::optional<unsigned> portal_interface_version(GDBusConnection* connection, const char* interface,
                                                 std::chrono::milliseconds wait, GError** error = nullptr);

}  // namespace tov::platform

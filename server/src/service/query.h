#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrin::query {

// Where a value ends. Raw values are not escaped, so a value may itself hold
// "&key="; each key says which occurrence of the next key ends it.
enum class Cut {
    AtFirst,  // the next key's first occurrence (the value after it may hold anything)
    AtLast,   // the next key's last occurrence (the values after it are plain tokens)
};

enum class Encoding {
    Raw,   // bytes in the client's code page, only "#", blanks and controls escaped
    Form,  // UTF-8, percent-encoded, "+" for a blank
};

struct Key {
    const char* name;
    Encoding encoding;
    Cut cut = Cut::AtFirst;
};

// An action's request: its name and parameters (the service's table of
// actions, actions.h, holds one per action).
struct Action {
    const char* name;
    std::vector<Key> keys;  // in the order the client sends them
};

struct Parsed {
    std::string action;
    std::vector<std::string> values;  // decoded to UTF-8, one per key of the action
    std::string error;                // set when the request is refused
};

// Parses a raw request target "/softconn.aspx?action=NAME&k=v..." as one of
// the actions given. The values are decoded by their key's encoding; a value
// that does not decode refuses the whole request.
Parsed parseSoftconn(std::string_view target, const std::vector<Action>& actions);

// The query of a target (after the first "?"), or empty.
std::string_view queryOf(std::string_view target);

// A plain form-encoded query, as in the service's own links: the value of
// key, decoded as UTF-8, or nothing when absent or malformed.
std::optional<std::string> formValue(std::string_view query, std::string_view key);

}  // namespace quorrin::query

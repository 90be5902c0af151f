/*
 * Splits request targets into decoded values in two ways. parseSoftconn() walks the query once,
 * left to right, with the action's key list as its guide, because raw values may contain "&" and
 * cannot be split on it. formValue() does split on "&", as form encoding escapes it inside values.
 * Both cut first and decode afterwards, so an escaped separator never ends a value.
 */
#include "query.h"

#include "text.h"

#include <optional>
#include <utility>

namespace quorrin::query {

std::string_view queryOf(std::string_view target)
{
    const size_t q = target.find('?');
    return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

namespace {

std::optional<std::string> decode(std::string_view raw, Encoding encoding)
{
    std::optional<std::string> value =
        encoding == Encoding::Raw ? text::decodeGbk(text::unescapeRaw(raw)) : text::decodeUtf8(text::unescapeForm(raw));
    // No stored text may hold NUL: PostgreSQL refuses it and it cuts C strings.
    if (value && value->find('\0') != std::string::npos)
        return std::nullopt;
    return value;
}

}  // namespace

Parsed parseSoftconn(std::string_view target, const std::vector<Action>& actions)
{
    Parsed out;
    std::string_view rest = queryOf(target);
    constexpr std::string_view actionKey = "action=";
    if (rest.substr(0, actionKey.size()) != actionKey) {
        out.error = "missing action";
        return out;
    }
    rest.remove_prefix(actionKey.size());
    const size_t amp = rest.find('&');
    const std::string_view name = rest.substr(0, amp);
    // The "&" stays at the front of rest, since each key is matched as "&name=".
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp);

    const Action* action = nullptr;
    for (const Action& a : actions)
        if (name == a.name)
            action = &a;
    if (!action) {
        out.error = "unknown action";
        return out;
    }
    out.action = action->name;

    for (size_t i = 0; i < action->keys.size(); ++i) {
        const Key& key = action->keys[i];
        const std::string head = std::string("&") + key.name + "=";
        // Keys must come in the table's order with nothing between them. Past the first key this
        // holds already, as the previous round cut exactly at this head.
        if (rest.substr(0, head.size()) != head) {
            out.error = std::string("missing parameter ") + key.name;
            return out;
        }
        rest.remove_prefix(head.size());
        size_t end = rest.size();
        if (i + 1 < action->keys.size()) {
            const std::string next = std::string("&") + action->keys[i + 1].name + "=";
            // With keys a and b, "&a=x&b=1&b=2" gives a "x" and b "1&b=2" under AtFirst, but a
            // "x&b=1" and b "2" under AtLast. The last key takes all that remains.
            end = key.cut == Cut::AtLast ? rest.rfind(next) : rest.find(next);
            if (end == std::string_view::npos) {
                out.error = std::string("missing parameter ") + action->keys[i + 1].name;
                return out;
            }
        }
        std::optional<std::string> value = decode(rest.substr(0, end), key.encoding);
        if (!value) {
            // Action and earlier values stay filled in on an error, so callers must test error
            // before using them.
            out.error = std::string("parameter ") + key.name + " is not valid " +
                        (key.encoding == Encoding::Raw ? "GBK" : "UTF-8");
            return out;
        }
        out.values.push_back(std::move(*value));
        rest.remove_prefix(end);
    }
    return out;
}

std::optional<std::string> formValue(std::string_view query, std::string_view key)
{
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t eq = pair.find('=');
        // Names are compared undecoded, and the first match decides even if its value is
        // malformed. A key without "=" counts as present and empty.
        if (pair.substr(0, eq) != key)
            continue;
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        return text::decodeUtf8(text::unescapeForm(value));
    }
    return std::nullopt;
}

}  // namespace quorrin::query

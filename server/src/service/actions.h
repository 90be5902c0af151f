#pragma once

#include "query.h"
#include "store.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrin {

struct Reply {
    int status = 200;
    std::string body;    // UTF-8
    std::string action;  // for the request log
    std::string code;    // for the request log
};

// The worker lane an action is answered in: the database's, or the password
// hashing's (kept apart so that slow hashes never hold up the database).
enum class ActionLane { Database, Hashing };

// One of the seven actions of /softconn.aspx, described once: the query
// reader takes its parameters from here, the router its lane and whether it
// changes anything, and server/README.md shows the table (a test holds the
// two alike).
struct ServiceAction {
    query::Action request;  // the name and the parameters in order
    ActionLane lane;
    bool changes;        // false: it only reads, so it may be asked again
    const char* answer;  // what the reply body holds
    Reply (*run)(Store& store, const std::vector<std::string>& values, std::string_view linkBase);
};

// Every action, in the order the docs list them.
const std::vector<ServiceAction>& serviceActions();
// The action of that name, or null.
const ServiceAction* findAction(std::string_view name);
// Every action's request, as the query reader takes them.
const std::vector<query::Action>& actionRequests();

// Client codes are at most this long (in UTF-16 units, as the client counts),
// in every action, /go and the command line.
constexpr std::size_t kMaxCodeLength = 32;

// The refusal of a parsed /softconn.aspx request that is not to be answered
// (malformed, a value too long), found without the database; else nothing.
std::optional<Reply> refusal(const query::Parsed& parsed);

// Answers one parsed /softconn.aspx request. linkBase is the scheme and host
// the rebate purchase links point at, e.g. http://127.0.0.1:8088.
Reply answerSoftconn(Store& store, const query::Parsed& parsed, std::string_view linkBase);

// The value of one of the request's keys ("code", "username"), or empty.
std::string valueOf(const query::Parsed& parsed, std::string_view key);

// Purchase links carry the item and the client code.
std::string purchaseLink(std::string_view linkBase, std::string_view itemId, std::string_view code);

// The item id in a marketplace address: its query's "id" parameter, wherever it
// stands; blanks around the address do not count.
std::string itemIdFromAddress(std::string_view address);

// A client code becomes an account's code only if it can travel back in the
// login reply and in later requests unchanged: letters and digits, at most 32.
bool isPlainCode(std::string_view code);

// Item ids are short tokens of letters, digits, "-" and "_".
bool isItemId(std::string_view id);

}  // namespace quorrin

#pragma once

#include "store.h"

#include <QString>
#include <string_view>

namespace quorrin {

struct Reply {
    int status = 200;
    QString body;
    QString action;  // for the request log
    QString code;    // for the request log
};

// Answers one /softconn.aspx request given its raw target. linkBase is the
// scheme and host the rebate purchase links point at, e.g. http://127.0.0.1:8088.
Reply answerSoftconn(Store& store, std::string_view target, const QString& linkBase);

// Purchase links carry the item and the client code.
QString purchaseLink(const QString& linkBase, const QString& itemId, const QString& code);

// The item id in a marketplace address: its query's "id" parameter, wherever it
// stands; blanks around the address do not count.
QString itemIdFromAddress(const QString& address);

// A client code becomes an account's code only if it can travel back in the
// login reply and in later requests unchanged: letters and digits, at most 32.
bool isPlainCode(const QString& code);

// Item ids are short tokens of letters, digits, "-" and "_".
bool isItemId(const QString& id);

}  // namespace quorrin
